#pragma once

#include "logic/devices/requestslot.h"
#include "logic/devices/syncmanagerbase.h"

#include "core/preset/devicemodelkey.h"

#include <memory>

namespace Ost {
class DPreset;
class PresetListSyncer;
class TIAddr;
} // namespace Ost

namespace Tav {

// The sync manager of a speaker processor (preset types 251 and 252). Speakers have no live editing: the
// preset goes out of step with the first edit and reaches the device only by an upload. A read-back is taken
// over only when its type and its model key fit the device. It also sends the input priorities. The
// preset and the device are not owned and outlive the manager. GUI thread.
class SyncManagerSpeaker : public SyncManagerBase
{
    Q_OBJECT
public:
    SyncManagerSpeaker(Ost::DPreset *preset, Ost::Device *device, QObject *parent = nullptr);
    ~SyncManagerSpeaker() override;

    Ost::AbstractRequest *resyncPreset(std::function<void()> onSuccess,
                                       std::function<void()> onFailure) override;
    const Ost::PresetDescription *presetDescription() const override;
    QList<int> presetCategories() const override;
    QString newUserPresetName() const override;
    Ost::AbstractRequest *uploadPreset(const QString &name) override;
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *preset) override;
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory) override;
    // The priorities form only; an input type id is refused with a warning (null).
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &info) override;
    bool isSupportedPresetType(quint16 deviceTypeId) const override;
    Ost::SimpleCommandRequest *recallPresetAt(const Index &index) override;
    Ost::AbstractRequest *retrievePresetList() override;
    void resyncDeviceData() override;

    Ost::DPreset *preset() const { return m_preset; }
    Ost::DeviceModelKey deviceModelKey() const { return m_deviceModelKey; }

private:
    void onPresetEdited(const Ost::TIAddr &address);
    void onDeviceDataChanged();
    void onActivePresetChanged();
    // Takes the read preset over when it fits the device; the edited preset stays as it was otherwise.
    bool takeOverReadPreset(std::unique_ptr<Ost::DPreset> read);
    void updateDeviceDataState();

    Ost::PresetListSyncer *m_syncer;
    Ost::DPreset *m_preset;
    Ost::DeviceModelKey m_deviceModelKey;
    RequestSlot m_deviceDataSlot;
    RequestSlot m_userInputSlot;
    RequestSlot m_resyncSlot;
    RequestSlot m_followUpSlot;
    RequestSlot m_presetListSlot;
    bool m_recallAfterUpload = false;
};

} // namespace Tav
