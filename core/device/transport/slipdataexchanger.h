#pragma once

#include "core/device/protocol/abstractdeprotocol.h"
#include "core/device/transport/abstractdataexchanger.h"
#include "core/device/transport/devicecommunicator.h"
#include "core/device/transport/enginetimings.h"
#include "core/device/transport/slipudpport.h"
#include "core/log/senderloglimit.h"

#include <QHash>
#include <QSharedPointer>
#include <QString>

namespace Ost {

// The transport of devices on serial ports, named by their system location. A port opens when the first
// command for it is queued, one V2 engine (never supervised, so silence does not take a device offline)
// serves it, and it closes when the engine reports the device offline. While the port's device answers, a
// frame naming another unique id is dropped, as on UDP: a corrupted frame must not close the port. It neither
// lists ports nor polls. GUI thread.
class SlipDataExchanger : public DeviceCommunicator, public AbstractDataExchanger
{
    Q_OBJECT
    Q_INTERFACES(Ost::AbstractDataExchanger)
public:
    static constexpr quint16 LocalPort = 5002;
    static constexpr quint16 DevicePort = 5001;

    explicit SlipDataExchanger(QObject *parent = nullptr);
    ~SlipDataExchanger() override;

    void setEngineTimings(const EngineTimings &timings) { m_timings = timings; }
    bool isPortBusy(const QString &portLocation) const;
    // The engine of a port, null when none.
    AbstractDEProtocol *engineFor(const QString &portLocation) const;
    bool isPortOpen(const QString &portLocation) const;
    // The limit of what the lines make the program log, per port location (see SenderLogScope): each port is
    // a sender of its own. Answers to the command in flight on an open port are not limited.
    SenderLogLimit *senderLog() const { return m_senderLog; }

    // AbstractDataExchanger
    bool sendData(AbstractDEProtocol *engine, const QByteArray &datagram) override;
    bool isReady(AbstractDEProtocol *engine) override;
    void reportCmdSent(const DeviceCommand &cmd) override;
    // Deferred to the next event-loop turn, then followed by portBusyChanged.
    void reportCmdTimedOut(const DeviceCommand &cmd) override;
    // Deferred as a time-out is.
    void reportCmdRefused(const DeviceCommand &cmd) override;
    void prepareSend(AbstractDEProtocol *engine, const DeviceCommand &cmd) override;

Q_SIGNALS:
    void portBusyChanged(QString portLocation);

public Q_SLOTS:
    void queueCmd(Ost::DeviceCommand cmd) override;
    void cancelCmd(Ost::DeviceCommand cmd) override;

private:
    bool openPort(const QString &location);
    void closePort(const QString &location);
    void onPacketReceived(SlipUdpPort *port, const QByteArray &payload);
    void onEngineOnlineStateChanged(AbstractDEProtocol *engine, uint uniqueId, bool isOnline);
    QString locationOf(const AbstractDEProtocol *engine) const;
    SlipUdpPort *udpPortFor(const AbstractDEProtocol *engine) const;
    void trustOpenPorts();

    QHash<QString, QSharedPointer<SlipUdpPort>> m_ports;
    QHash<QString, QSharedPointer<AbstractDEProtocol>> m_engines;
    EngineTimings m_timings;
    SenderLogLimit *m_senderLog = new SenderLogLimit(this);
};

} // namespace Ost
