// A live-command notification's payload as a device sends it: the records, their texts and addresses; the
// same bytes read as a preset-recall notification.

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/livecmd.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray bytes = OstFuzz::bytes(data, size);
    const Ost::LiveCmdGroup group = Ost::LiveCmdGroup::fromBytes(bytes);
    if (group.toBytes().size() > bytes.size())
        abort();
    group.toString();
    for (const Ost::LiveCmd &cmd : group)
        if (Ost::LiveCmd::address(cmd).size() > 1 + Ost::LiveCmd::LevelCount)
            abort();
    const Ost::PresetRecall recall = Ost::readPresetRecall(bytes);
    if (recall.error == Ost::PresetRecall::None && bytes.size() < 4)
        abort();
    return 0;
}
