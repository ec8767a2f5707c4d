#pragma once

// The one entry point from presets to device binary images and back. It knows no format: every call takes the
// family mapper of the preset type id from the repository and deletes it again, also when it throws. GUI
// thread.

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <memory>

namespace Ost {

class AbstractPresetPreprocessor;
class DeviceConfigRepo;
class DeviceData;
class DPreset;

class BinaryConverter : public QObject
{
    Q_OBJECT

public:
    // The repository is not owned and must outlive the converter.
    explicit BinaryConverter(const DeviceConfigRepo *repository, QObject *parent = nullptr);

    // A new preset without parent. TreeImportFailure "Preset has unsupported type id: %1" for a type without
    // mapper, and the mapper's failures.
    DPreset *importPreset(const QByteArray &bytes) const;
    // TreeExportFailure "Unsupported PTI for binary export: %1" for a type without mapper.
    QByteArray exportPreset(const DPreset &preset) const;
    // TreeImportFailure "Patch name failed: PTI %1 unsupported" for a type without mapper.
    QByteArray patchName(const QByteArray &bytes, const QString &name) const;
    // One image per component preset the preprocessor makes (a null one makes none), or the preset's own
    // image.
    QVector<QByteArray> exportPresetImages(const DPreset &preset, AbstractPresetPreprocessor *preprocessor,
                                           const DeviceData &deviceData) const;

    // The image, or its C source, replaces the file only when complete: false and a warning when the file
    // cannot be written; conversion errors propagate and leave the file as it was.
    bool exportPresetToFile(const DPreset &preset, const QString &path) const;
    bool exportPresetAsCArray(const DPreset &preset, const QString &path, bool swapWords) const;

    // The image as an "unsigned int array[]" of 32-bit words (the last one short when the size is no multiple
    // of 4); with swapWords each word's bytes reversed, so that a full word reads as its little-endian value.
    static QByteArray cArrayText(const QByteArray &image, bool swapWords);

private:
    const DeviceConfigRepo *m_repository;
};

std::unique_ptr<BinaryConverter> makeBinaryConverter(const DeviceConfigRepo *repository);

} // namespace Ost
