#pragma once

// For a preset type id: its description, the mapper to the device's binary preset image and the preprocessor
// that prepares a preset for it, plus the per-model hardware parameters. The application derives the concrete
// repository; it is built once at start-up on the GUI thread and read-only afterwards.

#include "core/preset/vendorid.h"

#include <QByteArray>
#include <QHash>
#include <QObject>

namespace Ost {

class AbstractPresetPreprocessor;
class DeviceData;
class DPreset;
class HwParamsRepo;
class PresetBinaryFileMapperInterface;
class PresetDescription;

class DeviceConfigRepo : public QObject
{
    Q_OBJECT

public:
    explicit DeviceConfigRepo(QObject *parent = nullptr);
    ~DeviceConfigRepo() override;

    // Owned by the repository and valid for its lifetime; null for an unknown id.
    virtual PresetDescription *description(int presetTypeId) const = 0;
    // A new mapper the caller owns; null for a type without a binary image.
    virtual PresetBinaryFileMapperInterface *binaryMapper(int presetTypeId) const = 0;
    // Owned by the repository; every device type gets one.
    virtual AbstractPresetPreprocessor *preprocessor(DeviceTypeId deviceTypeId) const = 0;
    // Owned by the repository; the base keeps none.
    virtual HwParamsRepo *hwParams() const;

    // A new preset of the type with its type id set; PresetDescriptionError for an unknown id.
    DPreset *createPreset(int presetTypeId, QObject *parent = nullptr) const;
    // The XML of a fresh preset of the type.
    QByteArray defaultPresetXml(int presetTypeId) const;
    // The count a multi-component device claims, else the count of its type (1 when the type has no entry).
    int componentCount(const DeviceData &deviceData) const;

private:
    QHash<int, int> m_componentCounts;
};

} // namespace Ost
