// Settings blocks as devices report them, one per component: the input-kind record, the component model
// record, the scans of the master-gain and input-routing records and the input-selection mode of the routing.
// A 0xFF byte ends a block, so one input carries several.

#include "core/preset/devicedata.h"
#include "core/preset/inputpriority.h"
#include "core/preset/typelengthrecord.h"
#include "fuzz/fuzzinput.h"
#include "logic/presets/inputselectmodes.h"
#include "logic/presets/settingsrecords.h"

#include <QList>

namespace {

Ost::DeviceData deviceOfVendor(quint8 vendor)
{
    QByteArray entry(Ost::DeviceData::EntrySize, '\0');
    entry[65] = char(vendor);
    return Ost::DeviceData::fromEntries({entry});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const Ost::DeviceData vendor4 = deviceOfVendor(4);
    static const Ost::DeviceData vendor1 = deviceOfVendor(1);
    const Ost::DdeList blocks(OstFuzz::bytes(data, size).split(char(0xFF)).toVector());
    const int kind = Tav::findTlvRecord1(blocks);
    if (kind < 0 || kind > 255)
        abort();
    for (int i = -1; i <= blocks.size(); ++i) {
        const Tav::ComponentRecord4 named = Tav::readComponentRecord4(vendor4, blocks, i);
        if (named.kind != 0 && named.kind != 2)
            abort();
        if (named.modelName.size() > 18)
            abort();
        Tav::readComponentRecord4(vendor1, blocks, i);
        if (blocks.entryAt(i).toByteArray().size() != Ost::ModelInfoRecord::Size)
            abort();
    }
    const int mode = Tav::modeOf(Ost::inputPrioritiesFromBlocks(blocks.toList()));
    if (mode < 0 || mode > Tav::UnknownInputSelectMode)
        abort();
    for (const QByteArray &block : blocks) {
        for (const auto &[type, maxSize] : {std::pair{3, 6}, std::pair{8, 66}, std::pair{1, 4}}) {
            const Ost::TypeLengthRecord record = Ost::scanTypeLengthRecord(block, type, maxSize);
            if (record.bytes.size() != maxSize || (record.found && record.length < 1))
                abort();
        }
    }
    return 0;
}
