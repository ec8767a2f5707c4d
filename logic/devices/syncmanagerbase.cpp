#include "logic/devices/syncmanagerbase.h"

#include "core/device/devices/device.h"
#include "core/device/requests/simplecommandrequest.h"

namespace Tav {

SyncManagerBase::SyncManagerBase(Ost::Device *device, QObject *parent)
    : AbstractSyncManager(parent), m_device(device), m_connectionPulser(new Ost::ConnectionPulser(device))
{
    connect(m_connectionPulser, &Ost::ConnectionPulser::connectionStateChanged, this,
            [this](Ost::ConnectionPulser::ConnectionState state) { onConnectionStateChanged(state); });
    connect(m_device, &Ost::Device::onlineStateChanged, this, &SyncManagerBase::ensureLiveConnection);
}

SyncManagerBase::~SyncManagerBase() = default;

bool SyncManagerBase::canTakeOver() const
{
    return isDeviceSupported() && m_connectionPulser->mayTakeOver();
}

void SyncManagerBase::stopConnectionPulses()
{
    m_connectionPulser->stopPulsing();
}

void SyncManagerBase::interestChanged()
{
    m_connectionPulser->setMonitoringPeriod(isCategoryWanted(Monitoring) ? MonitoringPeriod : 0);
    setXoverListWanted();
    followConnection();
}

Ost::AbstractRequest *SyncManagerBase::startConnectionPulses()
{
    return m_connectionPulser->startPulsing(m_pulsePeriodMs, m_connectionModeTimeoutMs, true);
}

void SyncManagerBase::resyncCategory(int category)
{
    switch (category) {
    case Connection:
        ensureLiveConnection();
        break;
    case PresetList:
        retrievePresetList();
        break;
    case DeviceData:
        resyncDeviceData();
        break;
    case XoverList:
        retrieveXoverList();
        break;
    case Preset:
        resyncPreset([] {}, [] {});
        break;
    default:
        // Monitoring follows Connection.
        break;
    }
}

void SyncManagerBase::setXoverListWanted() {}

void SyncManagerBase::retrieveXoverList() {}

void SyncManagerBase::setPulseTimings(int pulsePeriodMs, int connectionModeTimeoutMs)
{
    m_pulsePeriodMs = pulsePeriodMs;
    m_connectionModeTimeoutMs = connectionModeTimeoutMs;
}

void SyncManagerBase::ensureLiveConnection()
{
    if (m_device->isOnline() && !m_connectionPulser->isConnected() && isDeviceSupported())
        m_connectionPulser->startPulsing(m_pulsePeriodMs, m_connectionModeTimeoutMs, false);
}

void SyncManagerBase::onConnectionStateChanged(Ost::ConnectionPulser::ConnectionState state)
{
    if (state == Ost::ConnectionPulser::Disconnected)
        markAllOutOfSync();
    else if (state == Ost::ConnectionPulser::Connecting)
        setLinkState(Connection, Syncing);
    else
        setLinkState(Connection, InSync);
    followConnection();
}

void SyncManagerBase::followConnection()
{
    setLinkState(Monitoring, isCategoryWanted(Monitoring) ? categoryLinkState(Connection) : OutOfSync);
}

} // namespace Tav
