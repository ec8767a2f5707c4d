#include "logic/presets/settingsrecords.h"

#include "core/preset/typelengthrecord.h"
#include "logic/presets/devicetypes.h"

namespace Tav {

namespace {
constexpr int kInputKindRecord = 1;
constexpr int kInputKindRecordSize = 4;
} // namespace

int findTlvRecord1(const Ost::DdeList &blocks)
{
    if (blocks.isEmpty())
        return 0;
    return quint8(
        Ost::scanTypeLengthRecord(blocks.first(), kInputKindRecord, kInputKindRecordSize).bytes.at(2));
}

ComponentRecord4 readComponentRecord4(const Ost::DeviceData &device, const Ost::DdeList &blocks,
                                      int component)
{
    ComponentRecord4 result;
    const QByteArray block =
        component >= 0 && component < blocks.size() ? blocks.at(component) : QByteArray();
    const Ost::TypeLengthRecord scan =
        Ost::scanTypeLengthRecord(block, Ost::ModelInfoRecord::Tag, Ost::ModelInfoRecord::Size);
    if (!scan.found)
        return result;
    const Ost::ModelInfoRecord record(scan.bytes.constData(), scan.bytes.size());
    if (isVendor4Device(device)) {
        result.kind = 2;
        result.modelName = record.textVendorSerial();
    } else if (record.hasNumericVendorSerial()) {
        result.kind = 1;
        result.modelNumber = record.numericVendorSerial();
    }
    return result;
}

} // namespace Tav
