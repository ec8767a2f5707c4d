/*
 * Answers preset context lookups straight from the project database, holding no copy of any value,
 * so every read shows the manager's current state. A lookup is meant to go through contains first
 * and then value, which uses the same address tags. Changes travel the other way: the settings
 * report a changed column by its database name, and it is passed on as valueChanged with the
 * matching context address. The connection for that exists only after watchProjectSettings has run
 * with settings present.
 */
#include "logic/persistence/presetcontextdbman.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/inputtype.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/globalpresetcontext.h"
#include "logic/presets/vendortable.h"

namespace Tav {

quint8 projectVendorId(ProjectSettings *settings)
{
    if (!settings || !settings->hasVendorId())
        return 255;
    // The unsigned cast folds negative ids into the upper range: -1 becomes 4294967295 and so 255,
    // 300 becomes 255 too, and 7 stays 7.
    const uint vendor = uint(settings->vendorId());
    return vendor > 255 ? quint8(255) : quint8(vendor);
}

Ost::DeviceModelKey modelKeyFromProject(ProjectSettings *settings)
{
    if (!settings || !settings->hasVendorId())
        return Ost::DeviceModelKey(Ost::VendorId(255), 0);
    // The model id is cut to 16 bits, so 65537 would become 1, whereas the vendor id is clamped.
    return Ost::DeviceModelKey(Ost::VendorId(projectVendorId(settings)), settings->deviceTypeId(),
                               {quint16(settings->modelId())});
}

PresetContextDbMan::PresetContextDbMan(const VendorTable *vendors, DbManager *manager)
    : m_manager(manager), m_vendors(vendors)
{
    registerContextValueTypes();
}

namespace {

bool isContextKey(const Ost::TIAddr &address, const char *tag)
{
    // Both elements must carry index 0 and nothing may follow them; a context tag with index 1
    // does not match.
    return address.size() == 2 && address.at(0) == Ost::TIAddr::Element{QStringLiteral("context"), 0} &&
           address.at(1) == Ost::TIAddr::Element{QLatin1String(tag), 0};
}

} // namespace

// An address that no branch recognises ends at the hardware features, so the result has a meaning
// only for addresses that contains accepts.
QVariant PresetContextDbMan::value(const Ost::TIAddr &address) const
{
    ProjectSettings *settings = m_manager->projectSettings();
    const Ost::AmplifierCharacteristic *characteristic = m_manager->amplifierCharacteristic();
    if (isContextKey(address, "device-type-id"))
        return settings ? settings->deviceTypeId() : 0;
    if (isContextKey(address, "available-inputs")) {
        QList<Ost::Inputtype> types;
        for (int t : characteristic->availableInputTypes())
            types << Ost::Inputtype(t);
        return QVariant::fromValue(types);
    }
    if (isContextKey(address, "amplifier-characteristic"))
        return QVariant::fromValue(characteristic);
    if (isContextKey(address, "adc-in-dbu"))
        return characteristic->defaultGainDb();
    if (isContextKey(address, "vendor-prefix")) {
        if (!m_vendors)
            return QVariant();
        return m_vendors->prefixes.value(projectVendorId(settings));
    }
    // An empty address gives an empty tag, which matches neither measurement name, so last() is
    // not called on an empty list below.
    const QString &last = address.isEmpty() ? QString() : address.last().tag;
    DefaultFlatMeasurementListModel *measurements = m_manager->measurementModel();
    // Measurement tags match at the end of an address of any length, and their index is the
    // measurement id.
    if (last == QLatin1String("measurement-delay"))
        return measurements ? measurements->offsetMs(address.last().index) : 0.0;
    if (last == QLatin1String("measurement-voltage"))
        return measurements ? measurements->measurementVoltage(address.last().index) : 0.0;
    return settings ? quint32(settings->requiredHwFeatures()) : quint32(0);
}

bool PresetContextDbMan::contains(const Ost::TIAddr &address) const
{
    if (address.isEmpty())
        return false;
    const QString &last = address.last().tag;
    if (last == QLatin1String("measurement-delay") || last == QLatin1String("measurement-voltage")) {
        const int id = address.last().index;
        DefaultFlatMeasurementListModel *measurements = m_manager->measurementModel();
        // Id 0 is accepted even without a measurement model; any other id needs a row, so id 7 is
        // refused once its measurement is gone.
        return id == 0 || (measurements && measurements->rowOfId(id) >= 0);
    }
    // The device type and the hardware features are reported too: the preset rules read them only where the
    // context says it holds them, and a project preset would otherwise always read device type 0.
    for (const char *tag : {"available-inputs", "amplifier-characteristic", "adc-in-dbu", "device-type-id",
                            "required-hw-features"}) {
        if (isContextKey(address, tag))
            return true;
    }
    return isContextKey(address, "vendor-prefix") && m_vendors;
}

Ost::DeviceModelKey PresetContextDbMan::deviceModelKey() const
{
    return modelKeyFromProject(m_manager->projectSettings());
}

// Call once for each settings object: a second call on the same one would connect again and
// announce every change twice.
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
    // Other columns pass silently. A changed device type is announced by onProjectSettingsChanged
    // instead.
    if (column == QLatin1String("required_hw_features"))
        Q_EMIT valueChanged(Ost::TIAddr{"context", "required-hw-features"});
    if (column == QLatin1String("vendor_id"))
        Q_EMIT valueChanged(Ost::TIAddr{"context", "vendor-prefix"});
}

} // namespace Tav
