/*
 * Extracts single values from the type-length records in a device's settings blocks. Each reader
 * picks a block, has scanTypeLengthRecord look for one record type of a given size, and decodes
 * the bytes found at fixed offsets. Results start out with defaults, which remain where a record
 * is absent.
 */
#include "logic/presets/settingsrecords.h"

#include "core/device/devices/device.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/typelengthrecord.h"
#include "logic/presets/devicetypes.h"

#include <QDebug>
#include <QtEndian>

namespace Tav {

namespace {
constexpr int kInputKindRecord = 1;
constexpr int kInputKindRecordSize = 4;
constexpr int kMasterGainRecord = 3;
constexpr int kMasterGainRecordSize = 6;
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
    // The vendor decides before the record's content does: a vendor-4 device gets the text form
    // without a look at the numeric flag. Other devices without a numeric serial stay at kind 0.
    if (isVendor4Device(device)) {
        result.kind = 2;
        result.modelName = record.textVendorSerial();
    } else if (record.hasNumericVendorSerial()) {
        result.kind = 1;
        result.modelNumber = record.numericVendorSerial();
    }
    return result;
}

MasterGain readMasterGainExtension(const Ost::Device *device, const Ost::PresetDescription *description)
{
    MasterGain result;
    if (!device)
        return result;
    const Ost::DdeList blocks = device->deviceDataExtensions();
    // An empty list is scanned as an empty block and so ends in the same warning as a missing
    // record.
    const Ost::TypeLengthRecord scan = Ost::scanTypeLengthRecord(
        blocks.isEmpty() ? QByteArray() : blocks.first(), kMasterGainRecord, kMasterGainRecordSize);
    if (!scan.found) {
        qWarning() << "Received no Master Gain Extension from device" << device->name()
                   << "Assuming defaults.";
        return result;
    }
    const uchar *bytes = reinterpret_cast<const uchar *>(scan.bytes.constData());
    const Ost::ItemProperties *gain =
        description ? description->itemProperties(QStringLiteral("gain")) : nullptr;
    // The raw value is little-endian, so bytes 0x34 0x12 read as 0x1234. Without gain properties
    // it can't be scaled and gain stays 0.0, but mute is still read.
    if (gain)
        result.gain = gain->variantFromBinaryValue(qFromLittleEndian<quint16>(bytes + 2)).toDouble();
    // Only the lowest bit counts: 0x03 is muted, 0x02 is not.
    result.mute = bytes[4] & 1u;
    return result;
}

} // namespace Tav
