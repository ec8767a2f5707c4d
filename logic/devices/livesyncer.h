#pragma once

#include "core/device/devices/livecmd.h"
#include "core/preset/ostnamespace.h"
#include "core/preset/tiaddr.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace Ost {
class Device;
class DPreset;
class SimpleCommandRequest;
} // namespace Ost

namespace Tav {

// Carries the edits of a device's live preset to the device as groups of live commands, and applies the live
// commands the device reports back to the same preset without sending them again. Preset and device are not
// owned and must outlive the syncer. GUI thread.
class LiveSyncer : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        Off = 0,     // changes are not sent
        Live = 1,    // in step, nothing in flight
        Sending = 2, // changes queued or groups in flight
    };
    Q_ENUM(State)

    enum Reason
    {
        Failure = 0,
        EndedByDevice = 1,
        Other = 2,
    };
    Q_ENUM(Reason)

    // A value change (no change type) or a structure change (address: the parent, relAddr: the child).
    struct Change
    {
        Ost::TIAddr address;
        std::optional<Ost::ChangeType> changeType;
        Ost::TIAddr relAddr;

        bool operator==(const Change &o) const
        {
            return address == o.address && changeType == o.changeType && relAddr == o.relAddr;
        }
    };

    // Changes are collected this long after the first of a burst.
    static constexpr int SendDelayMs = 120;
    // Value commands per group at most.
    static constexpr int MaxGroupSize = 10;

    LiveSyncer(Ost::DPreset *preset, Ost::Device *device, QObject *parent = nullptr);
    ~LiveSyncer() override;

    State state() const { return m_state; }
    // Emits syncStateChanged with reason Other when the state differs.
    void setState(State state);
    // Aborts the running groups and drops the queue; the state stays.
    void abortAll();
    // A diagnostic: feeds the device-ended-unexpectedly path as if the device had sent a bad value. Sends
    // nothing.
    void throwSpanner();

    QList<Change> pendingChanges() const { return m_pendingChanges; }
    int runningGroupCount() const { return m_runningRequests.size(); }
    // Milliseconds; SendDelayMs unless a test sets another.
    void setSendDelay(int ms) { m_timer.setInterval(ms); }

Q_SIGNALS:
    void syncStateChanged(Tav::LiveSyncer::State state, Tav::LiveSyncer::Reason reason);

private:
    void onValueChanged(const Ost::TIAddr &addr);
    void onStructureChanged(const Ost::TIAddr &parent, Ost::ChangeType changeType,
                            const Ost::TIAddr &relAddr);
    void onPresetAboutToChange();
    void adjustQueueToRemoval(const Ost::TIAddr &removed);
    void sendQueue();
    void sendGroup(const Ost::LiveCmdGroup &group);
    void onGroupFinished(const Ost::LiveCmdGroup &group, Ost::SimpleCommandRequest *request);
    void onGroupFailed(const Ost::LiveCmdGroup &group, Ost::SimpleCommandRequest *request, int reason);
    void onGroupReceived(const Ost::LiveCmdGroup &group);
    void applyReceived(const Ost::LiveCmd &cmd);
    void applySpecialValue(const Ost::TIAddr &address, quint32 value);
    void fail(Reason reason);
    void changeState(State state, Reason reason);

    Ost::DPreset *m_preset;
    Ost::Device *m_device;
    State m_state = Off;
    QList<Change> m_pendingChanges;
    QList<QPointer<Ost::SimpleCommandRequest>> m_runningRequests;
    QTimer m_timer;
    bool m_processingIncoming = false;
};

} // namespace Tav
