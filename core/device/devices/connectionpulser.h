#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace Ost {

class Device;
class SimpleCommandRequest;

// Holds a live-mode connection with one device by periodic pulses; each pulse tells the device how long to
// keep the connection without a further one. At most one pulse is in flight. GUI thread; the device is the
// parent.
class ConnectionPulser : public QObject
{
    Q_OBJECT
public:
    enum ConnectionState
    {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2
    };
    Q_ENUM(ConnectionState)
    enum ErrorCode
    {
        NoError = 0,
        PulseRejected = 1,
        PulseTimedOut = 2,
        BrokenAnswer = 3,
        ActionGlitch = 4
    };
    Q_ENUM(ErrorCode)

    explicit ConnectionPulser(Device *device);

    // Period and time-out in milliseconds; the first pulse may take a busy connection over. The pulse just
    // started, or null when one was still in flight.
    SimpleCommandRequest *startPulsing(int pulsePeriodMs, int connectionModeTimeoutMs, bool forceTakeOver);
    void stopPulsing();
    // Units of 10 ms, 0 = no monitoring data; for the following pulses.
    void setMonitoringPeriod(int period) { m_monitoringPeriod = period; }
    bool isConnected() const { return m_state == Connected; }
    bool mayTakeOver() const { return m_state == Disconnected && m_takeOverAllowed; }
    ConnectionState connectionState() const { return m_state; }

Q_SIGNALS:
    void connectionStateChanged(Ost::ConnectionPulser::ConnectionState connectionState,
                                Ost::ConnectionPulser::ErrorCode errCode);

private:
    void pulse();
    void onGlitch();
    void stop(ErrorCode reason);
    void setState(ConnectionState state, ErrorCode reason);

    Device *m_device;
    QTimer m_timer;
    QPointer<SimpleCommandRequest> m_currentPulse;
    bool m_takeOverAllowed = false;
    bool m_forceTakeOver = false;
    int m_monitoringPeriod = 0;
    int m_connectionModeTimeoutMs = 0;
    ConnectionState m_state = Disconnected;
};

} // namespace Ost
