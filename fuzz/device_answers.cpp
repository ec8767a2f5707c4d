// Answers devices send for device data, the active preset and the preset lists, in both protocol versions;
// byte 0 picks the device type (up flags in 26-byte lists or not), the rest is the answer.

#include "core/device/protocol/deviceanswers.h"
#include "core/preset/devicedata.h"
#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray entry(Ost::DeviceData::EntrySize, '\0');
    entry[0] = char(data[0]);
    Ost::DeviceData deviceData;
    deviceData.appendEntry(entry);
    const QByteArray answer = OstFuzz::bytes(data + 1, size - 1);
    for (int version : {0, 1}) {
        const Ost::DeviceDataAnswer d = Ost::readDeviceDataAnswer(answer, version);
        if (d.error == Ost::DeviceDataAnswer::None && d.entry.size() != Ost::DeviceData::EntrySize)
            abort();
        Ost::readActivePresetAnswer(answer, version);
        try {
            const Ost::PresetListAnswer list = Ost::readPresetListAnswer(answer, version, deviceData);
            for (int i = 0; i < list.list.listSize(0); ++i)
                list.list.nameAt(i);
        } catch (const Ost::Exception &) {
            // A refused list is an answer the request fails with.
        }
    }
    return 0;
}
