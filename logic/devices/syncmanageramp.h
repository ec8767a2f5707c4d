#pragma once

#include "logic/devices/livesyncer.h"
#include "logic/devices/requestslot.h"
#include "logic/devices/syncmanagerbase.h"

#include "core/device/requests/basicrequest.h"
#include "core/preset/ostnamespace.h"

#include <QMetaType>
#include <QTimer>

#include <memory>

namespace Ost {
class DPreset;
class PresetListSyncer;
} // namespace Ost

namespace Tav {

class UserPresetContext;

// The amplifier operation that failed. Values are compared by the manager window: never renumber.
enum class SyncFail
{
    SelectInput = 0,
    SetName = 1,
    SendMasterGain = 2,
    UploadUserPreset = 3,
    UploadImportedPreset = 4,
    ObtainBasePreset = 5,
    RecallPreset = 6,
    RecallNewPreset = 7,
};

// The sync manager of an amplifier whose active preset is a base preset (type 6500) with a user preset (6501)
// on top. It mirrors the device's active preset in one preset of type 6501, whose context holds the base;
// edits go live through its live syncer. It also keeps master gain, mute and the user input. The preset and
// the device are not owned and outlive the manager. GUI thread.
class SyncManagerAmp : public SyncManagerBase
{
    Q_OBJECT
public:
    static constexpr int MasterGainDelayMs = 100;
    static constexpr quint8 RetrievalComponent = 254;

    SyncManagerAmp(Ost::DPreset *preset, Ost::Device *device, QObject *parent = nullptr);
    ~SyncManagerAmp() override;

    Ost::AbstractRequest *resyncPreset(std::function<void()> onSuccess,
                                       std::function<void()> onFailure) override;
    const Ost::PresetDescription *presetDescription() const override;
    QList<int> presetCategories() const override;
    QString newUserPresetName() const override;
    Ost::AbstractRequest *uploadPreset(const QString &name) override;
    Ost::AbstractRequest *submitUserPreset(Ost::DPreset *preset) override;
    Ost::AbstractRequest *submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory) override;
    // The input type id form only; the priorities of a speaker are refused with a warning (null).
    Ost::AbstractRequest *submitDeviceInfo(const DeviceInfo &info) override;
    bool isSupportedPresetType(quint16 deviceTypeId) const override;
    Ost::SimpleCommandRequest *recallPresetAt(const Index &index) override;
    Ost::AbstractRequest *retrievePresetList() override;
    void resyncDeviceData() override;

    // The whole preset as the device's live preset.
    void submitLivePreset();
    // dB, clamped to the range of the description's "gain" item when sent; at most one record per delay.
    void setMasterGain(double gain, bool mute);
    // Takes the preset; uploads it like submitUserPreset and then recalls it.
    Ost::AbstractRequest *importUserPreset(Ost::DPreset *preset);
    // The preset over the device's active preset index.
    Ost::AbstractRequest *storeToActivePreset();
    void throwSpanner();

    Ost::DPreset *preset() const { return m_preset; }
    LiveSyncer *liveSyncer() const { return m_liveSyncer; }
    double masterGain() const { return m_masterGain; }
    bool mute() const { return m_mute; }
    quint8 userInput() const { return m_userInput; }
    // Milliseconds; MasterGainDelayMs unless a test sets another.
    void setMasterGainDelay(int ms) { m_masterGainTimer.setInterval(ms); }

    // The records this manager writes into the device data.
    static QByteArray userInputRecord(quint8 inputTypeId);
    static QByteArray masterGainRecord(quint16 rawGain, bool mute);

Q_SIGNALS:
    void userInputChanged(Ost::UserInputType input);
    void masterGainChanged(double gain, bool mute);
    void syncFailed(Tav::SyncFail errorCode, Ost::BasicRequest::FailureReason reason);

private:
    void beginPresetSync();
    void endPresetSync();
    void resumePresetSync();
    void followLiveSyncer();
    void applyLivePreset(std::unique_ptr<Ost::DPreset> basePreset, const Ost::DPreset &livePreset,
                         const Index &baseIndex);
    void onActivePresetChanged();
    void onDeviceDataChanged();
    void readMasterGain();
    void readUserInput();
    void refreshDeviceContext();
    void updateDeviceDataState();
    void sendMasterGain();
    void finishUploadWithRecall(Ost::SubmitPresetRequest *upload);

    Ost::PresetListSyncer *m_syncer;
    Ost::DPreset *m_preset;
    std::shared_ptr<UserPresetContext> m_userPresetContext;
    LiveSyncer *m_liveSyncer;
    QTimer m_masterGainTimer;
    bool m_presetSyncBusy = false;
    bool m_recallAfterUpload = false;
    double m_masterGain = 0.0;
    bool m_mute = true;
    quint8 m_userInput = 0;
    RequestSlot m_userInputSlot;
    RequestSlot m_masterGainSlot;
    RequestSlot m_followUpSlot;
    RequestSlot m_presetListSlot;
    RequestSlot m_deviceDataSlot;
};

} // namespace Tav

Q_DECLARE_METATYPE(Tav::SyncFail)
