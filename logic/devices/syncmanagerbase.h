#pragma once

#include "logic/devices/abstractsyncmanager.h"

#include "core/device/devices/connectionpulser.h"

namespace Tav {

// The common implementation of the sync managers: the device, its live-mode connection pulser and the resync
// of each category. The device is not owned; the pulser's parent is the device.
class SyncManagerBase : public AbstractSyncManager
{
    Q_OBJECT
public:
    static constexpr int PulsePeriodMs = 3000;
    static constexpr int ConnectionModeTimeoutMs = 7000;
    // In units of 10 ms, carried by the pulses while monitoring is wanted.
    static constexpr int MonitoringPeriod = 10;

    SyncManagerBase(Ost::Device *device, QObject *parent = nullptr);
    ~SyncManagerBase() override;

    Ost::Device *device() const override { return m_device; }
    bool canTakeOver() const override;
    void stopConnectionPulses() override;
    void interestChanged() override;
    Ost::AbstractRequest *startConnectionPulses() override;
    void resyncCategory(int category) override;

    virtual void setXoverListWanted();
    virtual Ost::AbstractRequest *retrievePresetList() = 0;
    virtual void resyncDeviceData() = 0;
    virtual void retrieveXoverList();

    Ost::ConnectionPulser *connectionPulser() const { return m_connectionPulser; }
    // Milliseconds; the defaults above unless a test sets others.
    void setPulseTimings(int pulsePeriodMs, int connectionModeTimeoutMs);

    void ensureLiveConnection();

private:
    void onConnectionStateChanged(Ost::ConnectionPulser::ConnectionState state);
    void followConnection();

    Ost::Device *m_device;
    Ost::ConnectionPulser *m_connectionPulser;
    int m_pulsePeriodMs = PulsePeriodMs;
    int m_connectionModeTimeoutMs = ConnectionModeTimeoutMs;
};

} // namespace Tav
