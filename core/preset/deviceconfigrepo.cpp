/*
 * Builds presets from the description that a derived repository supplies, and looks up component
 * counts by device type.
 */
#include "core/preset/deviceconfigrepo.h"

#include "core/preset/devicedata.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include <memory>

namespace Ost {

// Maps device type id to component count: type 18 has 16 components, for example. Types not listed
// count as 1 on lookup.
DeviceConfigRepo::DeviceConfigRepo(QObject *parent)
    : QObject(parent),
      m_componentCounts{{4, 2},   {5, 3},   {8, 4},   {9, 5},   {10, 6},  {11, 7},  {12, 8}, {13, 9},
                        {14, 10}, {15, 2},  {16, 4},  {17, 8},  {18, 16}, {19, 24}, {20, 36}}
{
}

DeviceConfigRepo::~DeviceConfigRepo() = default;

HwParamsRepo *DeviceConfigRepo::hwParams() const
{
    return nullptr;
}

DPreset *DeviceConfigRepo::createPreset(int presetTypeId, QObject *parent) const
{
    PresetDescription *d = description(presetTypeId);
    if (!d)
        throw PresetDescriptionError(QStringLiteral("DeviceConfigRepo"),
                                     QStringLiteral("No description for preset type id %1").arg(presetTypeId));
    // Reached only with a description in hand, so an unknown id throws before anything is
    // allocated.
    auto *preset = new DPreset(d, parent);
    preset->setPresetTypeId(presetTypeId);
    return preset;
}

QByteArray DeviceConfigRepo::defaultPresetXml(int presetTypeId) const
{
    // Created without a parent, so the unique_ptr is the sole owner and frees the preset even if
    // toXml throws.
    const std::unique_ptr<DPreset> preset(createPreset(presetTypeId));
    return preset->toXml();
}

int DeviceConfigRepo::componentCount(const DeviceData &deviceData) const
{
    const int type = deviceData.deviceTypeId();
    // The claimed count is returned unchecked, so a multi-component device may yield 0.
    if (isMultiComponentType(type))
        return deviceData.componentCount();
    return m_componentCounts.value(type, 1);
}

} // namespace Ost
