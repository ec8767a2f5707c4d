// Bytes taken as a preset image received from a device: the converter picks the family by the preset type id,
// and what imports is written again.

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include "tests/core/binary/binarytestrepo.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const std::unique_ptr<Ost::BinaryConverter> converter =
        Ost::makeBinaryConverter(&binaryTestRepo());
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    try {
        std::unique_ptr<Ost::DPreset> preset(converter->importPreset(bytes));
        converter->exportPreset(*preset);
    } catch (const Ost::Exception &) {
    }
    return 0;
}
