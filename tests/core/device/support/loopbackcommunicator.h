#pragma once

// A communicator whose one V2 engine talks to a scripted device in the same process: what the engine sends
// the device serves, and its answers come back on the next turn of the event loop, routed as the transports
// route them (action-number check, "RES" to the engine, the rest as non-responses).

#include "core/device/protocol/v2dataexchangerprotocol.h"
#include "core/device/transport/abstractdataexchanger.h"
#include "core/device/transport/devicecommunicator.h"
#include "tests/core/device/support/scripteddevice.h"

#include <QTimer>

namespace OstTest {

class LoopbackCommunicator : public Ost::DeviceCommunicator, public Ost::AbstractDataExchanger
{
    Q_OBJECT
    Q_INTERFACES(Ost::AbstractDataExchanger)
public:
    explicit LoopbackCommunicator(int waitMs = 200) : engine(this, this)
    {
        engine.setDefaultWaitTimeout(waitMs);
        connect(&engine, &Ost::AbstractDEProtocol::receivedResponse, this,
                &DeviceCommunicator::receivedResponse);
        connect(&engine, &Ost::AbstractDEProtocol::cmdProgressed, this, &DeviceCommunicator::cmdProgressed);
    }

    ScriptedDevice device;
    Ost::V2DataExchangerProtocol engine;
    QList<Ost::DeviceCommand> queued;
    QList<Ost::DeviceCommand> cancelled;

    void queueCmd(Ost::DeviceCommand cmd) override
    {
        queued << cmd;
        engine.queueCmd(cmd);
    }
    void cancelCmd(Ost::DeviceCommand cmd) override
    {
        cancelled << cmd;
        engine.cancelCmd(cmd);
    }

    bool sendData(Ost::AbstractDEProtocol *, const QByteArray &datagram) override
    {
        const QList<QByteArray> answers = device.serve(datagram);
        for (const QByteArray &a : answers)
            QTimer::singleShot(0, this, [this, a] { deliver(a); });
        return true;
    }
    bool isReady(Ost::AbstractDEProtocol *) override { return true; }
    void reportCmdSent(const Ost::DeviceCommand &cmd) override { Q_EMIT cmdSent(cmd); }
    void reportCmdTimedOut(const Ost::DeviceCommand &cmd) override { Q_EMIT cmdTimedOut(cmd); }
    void reportCmdRefused(const Ost::DeviceCommand &cmd) override { Q_EMIT cmdRefused(cmd); }
    void prepareSend(Ost::AbstractDEProtocol *, const Ost::DeviceCommand &) override {}

    // A device datagram as the transport routes it.
    void deliver(const QByteArray &datagram)
    {
        const Ost::BasicHeader header(datagram);
        if (header.flag(Ost::BasicHeader::ANS) && !header.isError() && !engine.checkActionNumber(header))
            Q_EMIT actionGlitch(header);
        if (header.flag(Ost::BasicHeader::RES))
            engine.onDatagram(datagram);
        else
            Q_EMIT receivedNonResponse(header);
    }
};

} // namespace OstTest
