#include "logic/persistence/presetcontextdbman.h"

#include "logic/persistence/dbmanager.h"
#include "logic/persistence/projectsettings.h"

namespace Tav {

quint8 projectVendorId(ProjectSettings *settings)
{
    if (!settings || !settings->hasVendorId())
        return 255;
    const uint vendor = uint(settings->vendorId());
    return vendor > 255 ? quint8(255) : quint8(vendor);
}

Ost::DeviceModelKey modelKeyFromProject(ProjectSettings *settings)
{
    if (!settings || !settings->hasVendorId())
        return Ost::DeviceModelKey(Ost::VendorId(255), 0);
    return Ost::DeviceModelKey(Ost::VendorId(projectVendorId(settings)), settings->deviceTypeId(),
                               {quint16(settings->modelId())});
}

PresetContextDbMan::PresetContextDbMan(const VendorTable *vendors, DbManager *manager)
    : m_manager(manager), m_vendors(vendors)
{
}

QVariant PresetContextDbMan::value(const Ost::TIAddr &) const
{
    return {};
}

bool PresetContextDbMan::contains(const Ost::TIAddr &) const
{
    return false;
}

Ost::DeviceModelKey PresetContextDbMan::deviceModelKey() const
{
    return modelKeyFromProject(m_manager->projectSettings());
}

void PresetContextDbMan::watchProjectSettings()
{
    if (ProjectSettings *settings = m_manager->projectSettings())
        connect(settings, &ProjectSettings::somethingChanged, this, &PresetContextDbMan::onColumnChanged);
}

void PresetContextDbMan::onProjectSettingsChanged()
{
    Q_EMIT valueChanged(Ost::TIAddr{"context", "amplifier-characteristic"});
    Q_EMIT valueChanged(Ost::TIAddr{"context", "device-type-id"});
    Q_EMIT valueChanged(Ost::TIAddr{"context", "available-inputs"});
}

void PresetContextDbMan::onColumnChanged(const QString &column)
{
    if (column == QLatin1String("required_hw_features"))
        Q_EMIT valueChanged(Ost::TIAddr{"context", "required-hw-features"});
    if (column == QLatin1String("vendor_id"))
        Q_EMIT valueChanged(Ost::TIAddr{"context", "vendor-prefix"});
}

} // namespace Tav
