// Bytes taken as a preset image received from a device: the converter picks the family by the preset type id,
// and what imports is written again.

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "fuzz/fuzzinput.h"

#include "tests/core/binary/binarytestrepo.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const Ost::BinaryConverter *g_importConverter = nullptr;

} // namespace

// The repository (its descriptions read once) and the converter are the same for every input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static const std::unique_ptr<Ost::BinaryConverter> converter =
        Ost::makeBinaryConverter(&binaryTestRepo());
    g_importConverter = converter.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    try {
        std::unique_ptr<Ost::DPreset> preset(g_importConverter->importPreset(bytes));
        g_importConverter->exportPreset(*preset);
    } catch (const Ost::Exception &) {
    }
    // The items an import removes from its tree.
    OstFuzz::deleteDeferred();
    return 0;
}
