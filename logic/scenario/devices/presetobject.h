#pragma once

// One row of the scenario's "preset" table with its preset parsed, bound to the device description it was made for.
// Preset changes are written back into the row, enciphered, 100 ms after the last one; the row reaches the
// file 100 ms after that. Row 1 is the virtual matrix's preset, whose row is never deleted. GUI thread only.

#include "logic/scenario/base/abstractpersistentobject.h"

#include <QTimer>

namespace Ost {
class DPreset;
}

namespace Tav {

class DeviceSpecObject;
class PresetsSystemModel;

class PresetObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    static constexpr int presetWriteDelayMs = 100;

    // Tav::ScenarioDataInconsistency for a row whose preset does not read or whose device identity
    // contradicts its device description.
    PresetObject(PresetsSystemModel *model, const QSqlRecord &row);
    ~PresetObject() override;

    void flushPending() override;
    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void aboutToSetValue(const QString &key, const QVariant &value) override;
    void afterRemoved() override;

    Ost::DPreset *preset() const { return m_preset; }
    // The description of the row's device_spec_id in the scenario's device-description model; null without one.
    DeviceSpecObject *deviceSpec();
    PresetsSystemModel *presetsModel() const { return m_presetsModel; }
    // Serialises, enciphers and stores the preset into the cached row.
    void writePresetBack();

private:
    void supplementDeviceSpec(DeviceSpecObject *target);

    PresetsSystemModel *m_presetsModel;
    Ost::DPreset *m_preset = nullptr;
    QTimer *m_presetTimer;
};

class VirtualMatrixPresetObject : public PresetObject
{
    Q_OBJECT

public:
    using PresetObject::PresetObject;

    // The virtual matrix keeps its preset row.
    void deleteRows() override;
};

} // namespace Tav
