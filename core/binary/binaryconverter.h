#pragma once

// The one entry point from presets to device binary images and back. It knows no format: every call takes the
// family mapper of the preset type id from the repository and deletes it again, also when it throws. GUI
// thread.

#include "core/binary/cusconvalue.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <memory>
#include <optional>

namespace Ost {

class AbstractPresetPreprocessor;
class DeviceConfigRepo;
class DeviceData;
class DPreset;
class PresetDescription;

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

    // Custom-control values, numbers through the item types of the custom-control description (PTI 6502):
    // "gain", "delay192", and "frequency", "quality", "gain" of the band records. An EQ value of more than
    // MaxCusConEqBands bands is cut to that many, with a warning, so that its length byte stays true.
    static constexpr int CusConPresetTypeId = 6502;
    static constexpr int MaxCusConEqBands = 21;

    // Flag word (1, or 3 with the bypass) and the entries.
    QByteArray cusConValuesToBytes(const CusConValues &values) const;
    QByteArray cusConValueListToBytes(const QVector<CusConValue> &list) const;
    // Type, 0, payload length.
    QByteArray tlvHeader(const CusConValue &value) const;
    // A value that does not convert to its type's content is written as the type's zero.
    QByteArray cusConValueBytes(const CusConValue &value) const;
    // Empty for a message that is not acceptable (logged at debug level); IllegalCusConValue for a bad band
    // record.
    std::optional<CusConValues> parseCusConValues(const QByteArray &bytes) const;
    std::optional<QVector<CusConValue>> parseCusConValueList(const QByteArray &bytes) const;
    // One payload alone, with the item types of the given description; removes what it reads from bytes.
    std::optional<QVariant> parseCusConValue(QByteArray &bytes, CusConCtlType type, int presetTypeId) const;
    QByteArray eqValuesToBytes(const CusConEqValue &eqValue) const;
    // count band records from the front of bytes, removed; SplitOffParseFailed(12, left) when short.
    CusConEqValue parseEqValues(QByteArray &bytes, int count) const;

private:
    // PresetDescriptionError when the repository has no such description.
    const PresetDescription &cusConDescription(int presetTypeId) const;
    const DeviceConfigRepo *m_repository;
};

std::unique_ptr<BinaryConverter> makeBinaryConverter(const DeviceConfigRepo *repository);

} // namespace Ost
