#pragma once

// One custom controller kept in step with the devices that hold it: its definition assembled from the parts
// each device keeps, one set of own values compared with what each device holds, changes sent to every device
// as live commands in batches, Mute states derived from and written to the devices' presets. Made and fed by
// the custom-control manager; deletes itself when none of its devices is online any more. GUI thread.

#include "core/device/devices/cusconvalueaddress.h"
#include "logic/cuscon/abstractcuscon.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

#include <optional>
#include <utility>

namespace Ost {
class AbstractDeviceCommandFactory;
class BinaryConverter;
class DeviceCommand;
class DeviceRequest;
class DPreset;
} // namespace Ost

namespace Tav {
class DCRUniversal;
class DeviceManager;
} // namespace Tav

namespace Tav::Cus {

// The Mute states of several connections as one: NoState dropped; none left NoState; any PartiallyMuted or a
// mix of NotMuted and Muted PartiallyMuted; else the one state all share.
Ost::CusConMuteValue combineMuteStates(const QList<Ost::CusConMuteValue> &states);

// One V2 live custom-control command (type 14, component 255, EXP) with the 27-byte head and the payload;
// nothing for a factory of another protocol version.
QList<Ost::DeviceCommand> buildCusConCmd(Ost::AbstractDeviceCommandFactory *factory, const QByteArray &head,
                                         const QByteArray &payload);

// The 27-byte head and the payload of the live command that sets control `index` of controller `id` to
// `value` (its bypass flag included), the value encoded by the device's converter (no payload without one).
// Throws Ost::Exception when the value cannot be encoded.
std::pair<QByteArray, QByteArray> cusConCtlCommand(const QByteArray &id, int index, const Ost::CusConValue &value,
                                                   const Ost::BinaryConverter *converter);

class DeviceSyncer : public AbstractCusCon
{
    Q_OBJECT
public:
    static constexpr int DefaultSendIntervalMs = 140;

    // entry: the 64-byte list entry the controller was found under. Neither the device manager nor the
    // repository (kept, not used) is owned.
    DeviceSyncer(const QByteArray &entry, Tav::DeviceManager *deviceManager, const Tav::DCRUniversal *repository,
                 QObject *parent = nullptr);
    ~DeviceSyncer() override;

    // The device's list names this controller: its definition part is read (again), unless a read of it is
    // still pending.
    void addDevice(Ost::Device *device);
    // The device's list no longer names it. True when the syncer ended itself (no device online is left): it
    // is Erased then and deleted from the event loop.
    bool removeDevice(Ost::Device *device);

    void acquireValues();
    void releaseValues();
    int watcherCount() const { return m_watchers; }

    Ost::CusConValues deviceValues(const Ost::Device *device) const;
    ValueState valueStateForDevice(const Ost::Device *device) const;
    QSet<Ost::Device *> devices() const { return m_devices; }
    bool isBusy() const { return m_busy; }
    QSet<int> conflicts() const { return m_conflicts; }
    // Control indices waiting for the next batch, -1 for the whole-controller bypass.
    QList<int> pendingCtls() const { return m_pendingCtls; }

    // Time from the first queued change to the commands, ms.
    void setSendInterval(int ms) { m_sendTimer.setInterval(ms); }
    int sendInterval() const { return m_sendTimer.interval(); }

    const Ost::CusConDefinition &definition() const override { return m_definition; }
    const Ost::CusConValues &values() const override { return m_values; }
    void setCtlValue(int index, const QVariant &value) override;
    void setCtlBypass(int index, bool bypass) override;
    void setBypass(bool bypass) override;
    DefinitionState definitionState() const override { return m_definitionState; }
    ValueState valueState() const override { return m_valueState; }
    QSet<Ost::Device *> overflowDevices(int index) const override;
    Ost::Device *deviceByUniqueId(quint32 uniqueId) const override;

public Q_SLOTS:
    void triggerValueReload();

Q_SIGNALS:
    void stateChanged(bool hasDefinitionStateChanged);
    void valueStateChangedForDevice(const Ost::Device *device);
    void valuesChangedOnDevice(Ost::CusConValueAddress addr, Ost::Device *device);
    void busyStateChanged();
    void deviceDiscovered(Ost::Device *device);

private:
    struct SentValue
    {
        int index;
        Ost::CusConValue value;
        bool wholeBypass;
    };

    void onDefinitionReceived(Ost::DeviceRequest *request, Ost::Device *device);
    void onDefinitionFailed(Ost::DeviceRequest *request, int reason);
    void requestValues(Ost::Device *device);
    void onValuesReceived(Ost::DeviceRequest *request, Ost::Device *device);
    void onValuesFailed(Ost::DeviceRequest *request, Ost::Device *device, int reason);
    void storeDeviceValues(Ost::CusConValues values, Ost::Device *device);
    void submitValue(int index);
    void sendPendingCmds();
    void sendCmd(int index, Ost::Device *device);
    void onCmdFinished(Ost::DeviceRequest *request, Ost::Device *device, const SentValue &sent);
    void onCmdFailed(Ost::DeviceRequest *request, Ost::Device *device, int reason);
    void abortCmds();
    void abortRequests(QList<Ost::DeviceRequest *> &requests, const Ost::Device *only = nullptr);
    void setValueState(ValueState state, Ost::Device *device);
    ValueState computeValueState();
    void updateValueState();
    bool detectConflicts();
    void updateDefinitionState();
    void updateBusy();
    void onDeviceOnlineStateChanged(Ost::Device *device);
    void onResourceStateChanged();
    void connectPreset(Ost::Device *device);
    Ost::DPreset *presetOf(Ost::Device *device) const;
    void refreshMuteValues(Ost::Device *device);
    void patchMuteValues(Ost::CusConValues &values, Ost::Device *device) const;
    // Nothing without preset access: the device's own report stays.
    std::optional<Ost::CusConMuteValue> patchMuteValue(const Ost::CusConCtlDefinition &control,
                                                       Ost::Device *device) const;
    void mergeMuteValues();
    void writeMuteToPresets(int index);
    bool endIfUnreachable();
    bool anyDeviceOnline() const;

    int m_watchers = 0;
    Tav::DeviceManager *m_deviceManager;
    const Tav::DCRUniversal *m_repository;
    Ost::CusConDefinition m_definition;
    QSet<Ost::Device *> m_devices;
    QSet<int> m_conflicts;
    Ost::CusConValues m_values;
    DefinitionState m_definitionState = DefinitionState::Empty;
    bool m_busy = false;
    QHash<const Ost::Device *, Ost::CusConValues> m_deviceValues;
    QHash<const Ost::Device *, ValueState> m_deviceValueStates;
    ValueState m_valueState = ValueState::OutOfSync;
    QList<int> m_pendingCtls;
    QList<Ost::DeviceRequest *> m_definitionRequests;
    QList<Ost::DeviceRequest *> m_valueRequests;
    QList<Ost::DeviceRequest *> m_cmdRequests;
    QHash<Ost::Device *, QList<QMetaObject::Connection>> m_presetConnections;
    QTimer m_sendTimer;
};

} // namespace Tav::Cus
