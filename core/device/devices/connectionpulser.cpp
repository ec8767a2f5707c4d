/*
 * Keeps a live connection to a device by sending a pulse at once and then on each timer tick, and
 * turns the outcome of the pulses into connection states. The first pulse that succeeds moves
 * Connecting to Connected; a failure other than an abort, or a glitch while connected, goes
 * through stop(). That function halts the timer, releases the IP lock and aborts the pulse in
 * flight before it announces Disconnected.
 */
#include "core/device/devices/connectionpulser.h"

#include "core/device/devices/device.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/requests/simplecommandrequest.h"

#include <QDebug>

namespace Ost {

namespace {

// Its start is logged once ("Start pulsing"), not every pulse.
SimpleCommandRequest *pulseRequest(Device *device, quint16 timeoutMs, quint8 period, bool force)
{
    auto *request =
        new SimpleCommandRequest(device, [timeoutMs, period, force](AbstractDeviceCommandFactory *f) {
            return QList<DeviceCommand>{f->pulse(timeoutMs, period, force)};
        });
    request->setRoutine(true);
    return request;
}

} // namespace

ConnectionPulser::ConnectionPulser(Device *device) : QObject(device), m_device(device)
{
    // The static initialiser runs once per process, however many pulsers exist. Qt needs the
    // registered names to carry these enums through queued connections.
    static const bool registered = [] {
        qRegisterMetaType<Ost::ConnectionPulser::ConnectionState>("Ost::ConnectionPulser::ConnectionState");
        qRegisterMetaType<Ost::ConnectionPulser::ErrorCode>("Ost::ConnectionPulser::ErrorCode");
        return true;
    }();
    Q_UNUSED(registered)
    connect(&m_timer, &QTimer::timeout, this, &ConnectionPulser::pulse);
    connect(device, &Device::actionGlitch, this, &ConnectionPulser::onGlitch);
}

SimpleCommandRequest *ConnectionPulser::startPulsing(int pulsePeriodMs, int connectionModeTimeoutMs,
                                                     bool forceTakeOver)
{
    qDebug().noquote() << "Start pulsing" << m_device->toString() << "with pulsePeriod"
                       << pulsePeriodMs / 1000.0 << "s and connectionModeTimeout"
                       << connectionModeTimeoutMs / 1000.0 << "s, forceTakeOver =" << forceTakeOver;
    // A restart while Connected reports Connecting again; a restart while still Connecting emits
    // nothing and just takes over the new settings.
    if (m_state != Connecting)
        setState(Connecting, NoError);
    m_forceTakeOver = forceTakeOver;
    m_connectionModeTimeoutMs = connectionModeTimeoutMs;
    m_timer.start(pulsePeriodMs);
    m_device->lockIp();
    // Read before pulse(), which stores its own request in m_currentPulse; afterwards an old pulse
    // could not be told from a new one.
    const bool inFlight = m_currentPulse;
    pulse();
    return inFlight ? nullptr : m_currentPulse.data();
}

void ConnectionPulser::pulse()
{
    if (m_currentPulse) {
        qDebug() << "Skipping LiveModePulse...";
        // Forcing applies to one attempt only. If that attempt is skipped, the wish is dropped and
        // does not carry over to a later tick.
        m_forceTakeOver = false;
        return;
    }
    // The casts set the ranges: the time-out must lie within 0 to 65535 ms and the monitoring
    // period within 0 to 255 units, so at most 2.55 s.
    SimpleCommandRequest *request = pulseRequest(m_device, quint16(m_connectionModeTimeoutMs),
                                                 quint8(m_monitoringPeriod), m_forceTakeOver);
    connect(request, &AbstractRequest::finished, this, [this] {
        if (m_state != Connected)
            setState(Connected, NoError);
    });
    connect(request, &AbstractRequest::failed, this, [this, request](AbstractRequest::FailureReason reason) {
        switch (reason) {
        // stop() itself aborts the pulse while m_state is not yet Disconnected, so calling stop()
        // from here could enter it a second time.
        case AbstractRequest::Aborted:
            qDebug() << "ConnectionPulse aborted.";
            return;
        case AbstractRequest::TimedOut:
            qDebug() << "ConnectionPulse timed out. Turning it off.";
            stop(PulseTimedOut);
            return;
        case AbstractRequest::Rejected: {
            const DeviceErrorCode code = request->deviceErrorCode();
            // A busy device whose other controller may be displaced.
            m_takeOverAllowed = code.code() == DeviceErrorCode::Busy && code.detailBit(0);
            qDebug().noquote() << "ConnectionPulse rejected:" << code.toString()
                               << "mayTakeOver=" << m_takeOverAllowed << ". Turning pulse off.";
            stop(PulseRejected);
            return;
        }
        default:
            qWarning() << "Received broken answer to connection pulse. Turning it off.";
            stop(BrokenAnswer);
        }
    });
    m_currentPulse = request;
    m_forceTakeOver = false;
    request->send();
}

void ConnectionPulser::onGlitch()
{
    // A glitch while Connecting is ignored; the pending pulse decides the outcome.
    if (m_state == Connected)
        stop(ActionGlitch);
}

void ConnectionPulser::stopPulsing()
{
    stop(NoError);
}

// Repeated calls do nothing once Disconnected. The closing pulse has time-out 0 and is not kept in
// m_currentPulse, so it does not block the first pulse of a later start.
void ConnectionPulser::stop(ErrorCode reason)
{
    if (m_state == Disconnected)
        return;
    qDebug().noquote() << "Stop pulsing" << m_device->name() << "because" << int(reason);
    m_forceTakeOver = false;
    m_timer.stop();
    m_device->unlockIp();
    if (m_currentPulse)
        m_currentPulse->abort();
    // Only a rejection can leave a take-over offer for mayTakeOver(); other reasons clear one left
    // from before.
    if (reason != PulseRejected)
        m_takeOverAllowed = false;
    // After a glitch the device has already dropped the connection.
    if (reason != ActionGlitch)
        pulseRequest(m_device, 0, 0, false)->send();
    // Comes last so that a slot which calls startPulsing() again finds the old run fully ended and
    // its new timer is not stopped here.
    setState(Disconnected, reason);
}

void ConnectionPulser::setState(ConnectionState state, ErrorCode reason)
{
    // Stored before the signal, so slots that ask connectionState() see the new value.
    m_state = state;
    Q_EMIT connectionStateChanged(state, reason);
}

} // namespace Ost
