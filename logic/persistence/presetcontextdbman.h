#pragma once

#include "core/preset/presetcontext.h"

#include <QtGlobal>

namespace Tav {

class DbManager;
class ProjectSettings;
struct VendorTable;

// vendor_id as one byte: 255 above 255 (compared unsigned), without settings or without the column.
quint8 projectVendorId(ProjectSettings *settings);
// {vendor, device_type_id, {model_id}}; {255, 0, no model ids} without settings or without vendor_id.
Ost::DeviceModelKey modelKeyFromProject(ProjectSettings *settings);

// The context of every preset of a project database; it answers from the project settings, the project's
// amplifier characteristic and its measurements, all reached through the manager. GUI thread only.
class PresetContextDbMan : public Ost::PresetContext
{
    Q_OBJECT

public:
    PresetContextDbMan(const VendorTable *vendors, DbManager *manager);

    QVariant value(const Ost::TIAddr &address) const override;
    bool contains(const Ost::TIAddr &address) const override;
    Ost::DeviceModelKey deviceModelKey() const override;

    void watchProjectSettings();
    // The manager applied the project's device type or bridging mode.
    void onProjectSettingsChanged();

private:
    void onColumnChanged(const QString &column);

    DbManager *m_manager;
    const VendorTable *m_vendors;
};

} // namespace Tav
