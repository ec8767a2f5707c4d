/*
 * Gives protocol tests an engine whose transport is a fake and whose results are caught by signal
 * spies. Commands built by the helper go into the engine, which hands its datagrams to the
 * exchanger. The fixture does not link the scripted device to the exchanger; a test does that
 * through onSend. Responses and progress are spied on the engine, timeouts and refusals on the
 * exchanger.
 */
#pragma once

// A V2 engine on a fake exchanger with short timings, and the scripted device that answers it.

#include "core/device/protocol/v2dataexchangerprotocol.h"
#include "core/device/transport/devicecommunicator.h"
#include "tests/core/device/support/fakeexchanger.h"
#include "tests/core/device/support/scripteddevice.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace OstTest {

class EngineTest : public ::testing::Test
{
protected:
    static constexpr int WaitMs = 15;
    static constexpr int ConnectionMs = 400;

    EngineTest()
    {
        engine.setDefaultWaitTimeout(WaitMs);
        engine.setConnectionTimeout(ConnectionMs);
    }

    // A V2 command of the given type and sequence number; "BLS" and the length word when it carries a
    // payload.
    static Ost::DeviceCommand command(quint16 seq, std::initializer_list<int> flags = {Ost::BasicHeader::EXP},
                                      const QByteArray &payload = {}, quint8 type = 6)
    {
        auto h = QSharedPointer<Ost::BasicHeader>::create();
        h->setType(type);
        h->setSequenceNumber(seq);
        for (int f : flags)
            h->setFlag(f);
        if (!payload.isEmpty()) {
            h->setFlag(Ost::BasicHeader::BLS);
            h->insertLength(quint32(payload.size()));
        }
        return Ost::DeviceCommand(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), h, payload);
    }

    static QByteArray wire(const Ost::DeviceCommand &cmd) { return cmd.header()->toByteArray(); }

    static Ost::BasicHeader header(const QByteArray &datagram) { return Ost::BasicHeader(datagram); }
    // Reads the first two little-endian words of the payload, so 02 00 05 00 gives {2, 5}. The
    // payload must hold at least four bytes.
    static Ost::tBlock blockRef(const QByteArray &datagram)
    {
        const QByteArray p = Ost::BasicHeader(datagram).payload();
        return {qFromLittleEndian<quint16>(p.constData()), qFromLittleEndian<quint16>(p.constData() + 2)};
    }

    // Members are initialised in order of declaration, so the meta types are registered before the
    // spies below connect to signals that carry them.
    const bool metaTypes = (Ost::DeviceCommunicator::registerMetaTypes(), true);
    FakeExchanger exchanger;
    Ost::V2DataExchangerProtocol engine{&exchanger};
    ScriptedDevice device;
    QSignalSpy responses{&engine, &Ost::AbstractDEProtocol::receivedResponse};
    QSignalSpy timedOut{&exchanger, &FakeExchanger::cmdTimedOut};
    QSignalSpy refused{&exchanger, &FakeExchanger::cmdRefused};
    QSignalSpy progressed{&engine, &Ost::AbstractDEProtocol::cmdProgressed};
};

} // namespace OstTest
