// Firmware files as the upload reads them and file names as the index reads them. Byte 0 even: the rest is a
// stored firmware or bootloader file; odd: the rest is a file name for both name parsers.

#include "fuzz/fuzzinput.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using Tav::FirmwareRepositoryUniversal;
    if (size < 1)
        return 0;
    static FirmwareRepositoryUniversal repository(QStringLiteral("/nonexistent-firmware"),
                                                  QStringLiteral("/nonexistent-presetlib"));
    const QByteArray rest = OstFuzz::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        const QByteArray image = repository.readBootloaderFile(rest);
        // A plain image is the 8 header bytes with the plain mark and at least one byte of payload.
        if (!image.isEmpty() && (image.size() < 9 || image.at(7) != 'U' || image.left(7) != rest.left(7)))
            abort();
        return 0;
    }
    const QString name = QString::fromUtf8(rest);
    const auto parsed = FirmwareRepositoryUniversal::parseFirmwareFileName(name);
    if (parsed.kind == FirmwareRepositoryUniversal::FirmwareFileName::Firmware &&
        (parsed.vendorId < 1 || parsed.vendorId > 254))
        abort();
    FirmwareRepositoryUniversal::parsePresetLibraryName(name);
    return 0;
}
