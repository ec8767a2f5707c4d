// Bytes taken as a Kyr preset image, as an image received from a device is read.

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include "tests/core/binary/binarytestrepo.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static const std::unique_ptr<Ost::PresetBinaryFileMapperInterface> mapper = binaryTestRepo().mapper(6500);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    try {
        std::unique_ptr<Ost::DPreset> preset(mapper->importImage(bytes));
        // What was read must be writable again.
        mapper->exportImage(*preset);
    } catch (const Ost::Exception &) {
    }
    return 0;
}
