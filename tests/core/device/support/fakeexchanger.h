#pragma once

// The transport side of a protocol engine, scripted by the test: it records what the engine sends and
// reports, and can refuse to be ready or to take datagrams.

#include "core/device/protocol/abstractdeprotocol.h"
#include "core/device/transport/abstractdataexchanger.h"

#include <QList>
#include <QObject>

#include <functional>

namespace OstTest {

class FakeExchanger : public QObject, public Ost::AbstractDataExchanger
{
    Q_OBJECT
    Q_INTERFACES(Ost::AbstractDataExchanger)
public:
    bool ready = true;
    bool takesData = true;
    QList<QByteArray> sent;
    QList<Ost::DeviceCommand> prepared;
    // Called for every datagram sent, after it was recorded; a scripted device answers from here.
    std::function<void(const QByteArray &)> onSend;

    bool sendData(Ost::AbstractDEProtocol *, const QByteArray &datagram) override
    {
        sent << datagram;
        Q_EMIT datagramSent(datagram);
        if (onSend)
            onSend(datagram);
        return takesData;
    }
    bool isReady(Ost::AbstractDEProtocol *) override { return ready; }
    void reportCmdSent(const Ost::DeviceCommand &cmd) override { Q_EMIT cmdSent(cmd); }
    void reportCmdTimedOut(const Ost::DeviceCommand &cmd) override { Q_EMIT cmdTimedOut(cmd); }
    void reportCmdRefused(const Ost::DeviceCommand &cmd) override { Q_EMIT cmdRefused(cmd); }
    void prepareSend(Ost::AbstractDEProtocol *, const Ost::DeviceCommand &cmd) override { prepared << cmd; }

Q_SIGNALS:
    void datagramSent(QByteArray datagram);
    void cmdSent(Ost::DeviceCommand cmd);
    void cmdTimedOut(Ost::DeviceCommand cmd);
    void cmdRefused(Ost::DeviceCommand cmd);
};

} // namespace OstTest
