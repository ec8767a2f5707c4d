/*
 * Picks the family mapper for a preset type id and hands the conversion on to it. On import and
 * name patch the id comes from the image's own header, on export from the preset. The file
 * variants build on exportPreset: the image or its C text is finished in memory before the target
 * file is touched. With a preprocessor, one device preset can give several images, in the order of
 * its parts.
 */
#include "core/binary/binaryconverter.h"

#include "core/binary/abstractpresetpreprocessor.h"
#include "core/binary/genericbinaryfile.h"
#include "core/binary/presetbinaryfilemapperinterface.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include <QDebug>
#include <QSaveFile>

#include <algorithm>

namespace Ost {

namespace {

using MapperPtr = std::unique_ptr<PresetBinaryFileMapperInterface>;

// Reads the id through the generic file type, since the family is not known until this value has
// selected a mapper.
int presetTypeIdOf(const QByteArray &bytes)
{
    return int(GenericBinaryFile(bytes).fileBlock().presetTypeId());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit. The chain stops
    // at the first failure, so a short write never reaches commit and the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "Could not write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

} // namespace

BinaryConverter::BinaryConverter(const DeviceConfigRepo *repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

DPreset *BinaryConverter::importPreset(const QByteArray &bytes) const
{
    const int pti = presetTypeIdOf(bytes);
    const MapperPtr mapper(m_repository->binaryMapper(pti));
    if (!mapper)
        throw TreeImportFailure(QStringLiteral("Preset has unsupported type id: %1").arg(pti));
    return mapper->importImage(bytes);
}

QByteArray BinaryConverter::exportPreset(const DPreset &preset) const
{
    const MapperPtr mapper(m_repository->binaryMapper(preset.presetTypeId()));
    if (!mapper)
        throw TreeExportFailure(
            QStringLiteral("Unsupported PTI for binary export: %1").arg(preset.presetTypeId()));
    return mapper->exportImage(preset);
}

QByteArray BinaryConverter::patchName(const QByteArray &bytes, const QString &name) const
{
    const int pti = presetTypeIdOf(bytes);
    const MapperPtr mapper(m_repository->binaryMapper(pti));
    if (!mapper)
        throw TreeImportFailure(QStringLiteral("Patch name failed: PTI %1 unsupported").arg(pti));
    return mapper->patchName(bytes, name);
}

QVector<QByteArray> BinaryConverter::exportPresetImages(const DPreset &preset,
                                                        AbstractPresetPreprocessor *preprocessor,
                                                        const DeviceData &deviceData) const
{
    const QList<DPreset *> parts =
        preprocessor ? preprocessor->preprocess(preset, deviceData) : QList<DPreset *>();
    // The parts go on every path, also when an export throws.
    struct Release
    {
        // A reference is enough: parts is declared first and so outlives this guard.
        const QList<DPreset *> &parts;
        ~Release()
        {
            for (DPreset *p : parts)
                p->deleteLater();
        }
    } release{parts};
    // Reached both without a preprocessor and when one finds nothing to split.
    if (parts.isEmpty())
        return {exportPreset(preset)};
    QVector<QByteArray> images;
    for (const DPreset *part : parts)
        images.append(exportPreset(*part));
    return images;
}

bool BinaryConverter::exportPresetToFile(const DPreset &preset, const QString &path) const
{
    return writeFile(path, exportPreset(preset));
}

bool BinaryConverter::exportPresetAsCArray(const DPreset &preset, const QString &path, bool swapWords) const
{
    return writeFile(path, cArrayText(exportPreset(preset), swapWords));
}

QByteArray BinaryConverter::cArrayText(const QByteArray &image, bool swapWords)
{
    // Rounds up, so trailing bytes get a word of their own: 5 bytes give 2 words, the second with
    // just two hex digits.
    const int n = (image.size() + 3) / 4;
    QByteArray text("unsigned int array[] = {\n");
    for (int i = 0; i < n; ++i) {
        QByteArray word = image.mid(4 * i, 4);
        // Bytes 01 02 03 04 print as 0x01020304 unswapped and as 0x04030201 swapped.
        if (swapWords)
            std::reverse(word.begin(), word.end());
        text += "0x" + word.toHex() + (i % 4 == 3 ? " ,\n" : " ,");
    }
    // The length counts words, not bytes: a 64-byte image gives 00000010.
    const QByteArray length = QByteArray::number(n, 16).rightJustified(8, '0');
    text += "}; \n\n unsigned long array_length = 0x" + length + ";\n\n #define ARRAY_LENGTH 0x" + length +
            "\n\n";
    return text;
}

std::unique_ptr<BinaryConverter> makeBinaryConverter(const DeviceConfigRepo *repository)
{
    return std::make_unique<BinaryConverter>(repository);
}

} // namespace Ost
