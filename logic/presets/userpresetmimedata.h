#pragma once

#include "core/device/devices/presetlistsyncer.h"

// Drag payloads of user presets, recognised by the drop target through their class. GUI thread.

#include "core/preset/devicemodelkey.h"
#include "core/preset/presetinfolist.h"

#include <QList>
#include <QMimeData>
#include <QPointer>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

class UserPresetMimeData : public QMimeData
{
    Q_OBJECT

public:
    using QMimeData::QMimeData;

    // Local preset objects rather than presets on a device.
    virtual bool isLocal() const = 0;
    virtual Ost::DeviceModelKey sourceModelKey() const = 0;
    // Names the source in the log when presets are copied.
    virtual QString sourceText() const = 0;
    virtual QList<Ost::DPreset *> localPresets() const = 0;
    virtual Ost::PresetListSyncer *sourceSyncer() const = 0;
    virtual QList<Ost::PresetInfoList::Index> presetIndices() const = 0;
};

// User presets on a device, by index; the plain text lists their names under the device's name.
class DeviceUserPresetMimeData : public UserPresetMimeData
{
    Q_OBJECT

public:
    // The syncer is not owned; the indices are taken over (the argument is left empty).
    DeviceUserPresetMimeData(Ost::PresetListSyncer *syncer, QList<Ost::PresetInfoList::Index> &indices);

    bool isLocal() const override { return false; }
    Ost::DeviceModelKey sourceModelKey() const override;
    QString sourceText() const override;
    QList<Ost::DPreset *> localPresets() const override { return {}; }
    Ost::PresetListSyncer *sourceSyncer() const override { return m_syncer; }
    QList<Ost::PresetInfoList::Index> presetIndices() const override { return m_indices; }

private:
    QPointer<Ost::PresetListSyncer> m_syncer;
    QList<Ost::PresetInfoList::Index> m_indices;
};

} // namespace Tav
