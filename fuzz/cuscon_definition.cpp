// Definition bytes as a device returns them, merged into a definition made from a list entry (the first 64
// bytes), then written again for that device.

#include "core/binary/binaryconverter.h"
#include "core/device/devices/cuscondefinition.h"
#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"

#include "tests/core/binary/binarytestrepo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const Ost::BinaryConverter converter(&binaryTestRepo());
    const QByteArray bytes = OstFuzz::bytes(data, size);
    Ost::CusConDefinition definition(bytes.left(Ost::CusConDefinition::ListEntrySize));
    const QByteArray deviceBytes = bytes.mid(Ost::CusConDefinition::ListEntrySize);
    try {
        definition.mergeDeviceBytes(1, deviceBytes, &converter);
        definition.mergeDeviceBytes(2, deviceBytes, &converter);
    } catch (const Ost::Exception &) {
    }
    try {
        definition.serialize(1, &converter);
    } catch (const Ost::Exception &) {
    }
    definition.defaultValues();
    definition.removeDevice(1);
    return 0;
}
