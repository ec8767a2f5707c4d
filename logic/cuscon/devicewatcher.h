#pragma once

// A controller window's view of the custom controllers that involve its device: a value watch on each one's
// syncer, their changes re-emitted for this device only, and what they add to one channel of the device
// (delay, gain, mute, EQ bands). GUI thread.

#include "core/binary/cusconeqvalue.h"
#include "core/device/devices/cusconvalueaddress.h"
#include "core/preset/tiaddr.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVector>

namespace Ost {
class Device;
class SerialFilter;
} // namespace Ost

namespace Tav::Cus {

class DeviceSyncer;
class Manager;

// A handle that holds one value watch on a syncer while the syncer lives: made or copied it acquires, destroyed
// it releases. A handle whose syncer has gone does nothing.
class SyncerWatch
{
public:
    SyncerWatch() = default;
    explicit SyncerWatch(DeviceSyncer *syncer);
    SyncerWatch(const SyncerWatch &other);
    SyncerWatch &operator=(const SyncerWatch &other);
    ~SyncerWatch();

    // Null once the syncer is gone.
    DeviceSyncer *syncer() const { return m_guard.data(); }
    // The syncer it was made for, for comparison only; may dangle.
    const DeviceSyncer *made() const { return m_syncer; }

private:
    void acquire();
    void release();

    DeviceSyncer *m_syncer = nullptr;
    QPointer<DeviceSyncer> m_guard;
};

enum class CusConGainKind
{
    NoGainControl = 0,
    MuteOnly = 1,
    GainControl = 2
};

struct CusConGain
{
    bool muted = false;
    double gainDb = 0.0;
};

class DeviceWatcher : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        NoCusCons = 0,
        InSync = 1,
        Syncing = 2,
        Broken = 3
    };
    Q_ENUM(State)

    // Neither the manager nor the device is owned; both outlive the watcher.
    DeviceWatcher(Manager *manager, Ost::Device *device, QObject *parent = nullptr);
    ~DeviceWatcher() override;

    // Samples at 192 kHz.
    int cusConDelay(const Ost::TIAddr &channel) const;
    CusConGain cusConGain(const Ost::TIAddr &channel) const;
    CusConGainKind gainControlKind(const Ost::TIAddr &channel) const;
    bool hasDelayControl(const Ost::TIAddr &channel) const;
    bool delayControlAffects(const Ost::CusConValueAddress &addr, const Ost::TIAddr &channel) const;
    bool gainControlAffects(const Ost::CusConValueAddress &addr, const Ost::TIAddr &channel) const;
    bool eqControlAffects(const Ost::CusConValueAddress &addr, const Ost::TIAddr &channel) const;
    // Owned by the caller; null when no band reaches the channel, an empty cascade when none is active.
    Ost::SerialFilter *cusConEqFilter(const Ost::TIAddr &channel) const;
    // The bands the controllers reserve at the channel, whatever their values.
    int cusConEqBandCount(const Ost::TIAddr &channel) const;
    State state() const;

    QList<QByteArray> watchedIds() const { return m_watches.keys(); }

Q_SIGNALS:
    void cusConDefinitionsChanged();
    void cusConValueStateChanged();
    void cusConValuesChanged(Ost::CusConValueAddress ccvAddr);

private:
    void updateCusCons();
    void unwatch(const QByteArray &id);
    QList<DeviceSyncer *> controllers() const;
    DeviceSyncer *watched(const QByteArray &id) const;

    Manager *m_manager;
    Ost::Device *m_device;
    QHash<QByteArray, SyncerWatch> m_watches;
};

// The bands of the device's EqParametric controls at the channel, once per connection reaching it, inactive
// where the controller or the control value is bypassed. Empty as soon as one controller has no values for
// the device.
QVector<Ost::CusConEqBand> cusConEqBands(Manager *manager, Ost::Device *device, const Ost::TIAddr &channel);

} // namespace Tav::Cus
