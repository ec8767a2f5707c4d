/*
 * Runs the protocol engine with commands queued and device datagrams fed in by hand, while a fake
 * exchanger records outgoing datagrams and signal spies catch the outcome. A command with data in
 * either direction gets a block transfer, but it ends only when the device's command response
 * arrives, and that response then delivers the transferred data. Most tests call the engine
 * synchronously; the two about silence let real timers run. Others cover oversized data, stray
 * datagrams, and when transferred data may be read.
 */
#include "core/device/protocol/dataexchangerprotocol.h"

#include "core/device/protocol/v1header.h"
#include "core/device/transport/devicecommunicator.h"
#include "tests/core/device/support/blockdata.h"
#include "tests/core/device/support/fakeexchanger.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scripteddevice.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using Ost::BlockTransfer;
using Ost::DeviceCommand;
using OstTest::LogCapture;
using OstTest::ScriptedDevice;

namespace {

class V1Engine : public ::testing::Test
{
protected:
    // Short, so that tests which wait for a time-out finish quickly.
    static constexpr int CommandMs = 15;
    // Longer, so that a test can tell which of the two is running.
    static constexpr int BlockMs = 40;

    // A command with short time-outs; with a payload it announces the data, with read it asks for data.
    static DeviceCommand command(bool read = false, const QByteArray &payload = {})
    {
        // The second argument marks a data transfer in either direction and the third a read, so a
        // plain command() sets neither and gets no transfer.
        Ost::tV1Record r = Ost::makeV1Record(0x2D, read || !payload.isEmpty(), read);
        r.value = quint16(payload.size());
        DeviceCommand cmd(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))),
                          Ost::AbstractHeaderPtr(new Ost::V1CommandHeader(r, 254)), payload);
        cmd.setCommandTimeout(CommandMs);
        cmd.setBlockTimeout(BlockMs);
        return cmd;
    }
    static QByteArray wire(const DeviceCommand &cmd) { return cmd.header()->toByteArray(); }

    QList<double> progressValues() const
    {
        QList<double> values;
        // The second signal argument is the progress fraction.
        for (const QList<QVariant> &args : progressed)
            values << args.at(1).toDouble();
        return values;
    }

    // Members are initialised in declaration order, so this registers the signal argument types
    // before the spies below are built. The exchanger must likewise come before the engine that
    // takes its address, and both before the spies.
    const bool metaTypes = (Ost::DeviceCommunicator::registerMetaTypes(), true);
    OstTest::FakeExchanger exchanger;
    Ost::DataExchangerProtocol engine{&exchanger};
    ScriptedDevice device;
    QSignalSpy responses{&engine, &Ost::AbstractDEProtocol::receivedResponse};
    QSignalSpy timedOut{&exchanger, &OstTest::FakeExchanger::cmdTimedOut};
    QSignalSpy refused{&exchanger, &OstTest::FakeExchanger::cmdRefused};
    QSignalSpy progressed{&engine, &Ost::AbstractDEProtocol::cmdProgressed};
};

} // namespace

TEST_F(V1Engine, Basics)
{
    // Protocol version 0 identifies this engine, and -1 says it has no action number.
    EXPECT_EQ(engine.protocolVersion(), 0);
    EXPECT_EQ(engine.actionNumber(), -1);
    EXPECT_FALSE(engine.resendBlock());
}

TEST_F(V1Engine, ResponseEndsTheCommandWhateverItsSize)
{
    LogCapture log;
    // Two surplus bytes turn the 12-byte response into 14: that is logged, yet the command still
    // ends, because leaving it open would block the queue.
    for (int extra : {0, 2}) {
        const DeviceCommand cmd = command();
        engine.queueCmd(cmd);
        EXPECT_EQ(exchanger.sent.last(), wire(cmd));
        EXPECT_EQ(engine.currentTimeout(), CommandMs);
        engine.onDatagram(device.v1Response(wire(cmd)) + QByteArray(extra, '\0'));
        EXPECT_FALSE(engine.isBusy());
    }
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses.at(1).at(1).value<Ost::AbstractHeaderPtr>()->protocolVersion(), 0);
    EXPECT_EQ(log.matching(QStringLiteral("Command size differs")),
              QStringList{QStringLiteral("Command size differs from the size of received data: 12 vs. 14")});
    // The engine takes over the device's unique id from the response.
    EXPECT_EQ(engine.uniqueId(), device.uniqueId());
}

TEST_F(V1Engine, ReadsByBlockTransfer)
{
    const QByteArray expected = OstTest::blockData(1600, 504);
    const DeviceCommand cmd = command(true);
    engine.queueCmd(cmd);
    ASSERT_EQ(exchanger.sent.size(), 1);

    engine.onDatagram(ScriptedDevice::v1BlockTx(0b1111));
    // The device's mask is acknowledged at once, before any block comes. That alone is no
    // progress, and the command time-out keeps running until the first block.
    EXPECT_EQ(exchanger.sent.last(), BlockTransfer::blockTxResponse(0b1111));
    EXPECT_TRUE(progressed.isEmpty());
    EXPECT_EQ(engine.currentTimeout(), CommandMs);
    quint64 missing = 0b1111;
    for (int i = 0; i < 4; ++i) {
        // The fourth block holds the remaining 1600 - 3 * 504 = 88 bytes.
        engine.onDatagram(ScriptedDevice::v1Block(i, expected.mid(i * 504, 504)));
        missing &= ~(quint64(1) << i);
        EXPECT_EQ(exchanger.sent.last(), BlockTransfer::blockTxResponse(missing));
        // After the last block the transfer is done and the engine waits for the command response,
        // so the block time-out applies only to the first three.
        if (i < 3) {
            EXPECT_EQ(engine.currentTimeout(), BlockMs);
        }
    }
    EXPECT_EQ(progressValues(), (QList<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(engine.currentTimeout(), CommandMs) << "a finished transfer waits the command time-out";
    // Complete data is not yet an answer: the response signal waits for the device's own response.
    EXPECT_EQ(responses.size(), 0);

    engine.onDatagram(device.v1Response(wire(cmd)));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).at(2).toByteArray(), expected);
    // The transfer is released once its data has gone out with the response.
    EXPECT_EQ(engine.blockTransfer(), nullptr);
}

TEST_F(V1Engine, WritesByBlockTransfer)
{
    const QByteArray payload = OstTest::blockData(1000, 504);
    const DeviceCommand cmd = command(false, payload);
    engine.queueCmd(cmd);
    // Only the command goes out at first; no block is sent until the device asks for it.
    ASSERT_EQ(exchanger.sent.size(), 1);
    engine.onDatagram(ScriptedDevice::v1BlockTx(0b11));
    EXPECT_EQ(exchanger.sent.last(), ScriptedDevice::v1Block(0, payload.left(504)));
    engine.onDatagram(ScriptedDevice::v1BlockTx(0b10));
    EXPECT_EQ(exchanger.sent.last(), ScriptedDevice::v1Block(1, payload.mid(504)));
    engine.onDatagram(ScriptedDevice::v1BlockTx(0));
    // One command and two blocks; the zero mask finishes the transfer without another datagram.
    EXPECT_EQ(exchanger.sent.size(), 3);
    engine.onDatagram(device.v1Response(wire(cmd)));
    ASSERT_EQ(responses.size(), 1);
    // The transfer's data of a write is what was sent.
    EXPECT_EQ(responses.at(0).at(2).toByteArray(), payload);
}

TEST_F(V1Engine, LostAcknowledgementIsResentAtTheTimeout)
{
    LogCapture log;
    const DeviceCommand cmd = command(true);
    engine.queueCmd(cmd);
    engine.onDatagram(ScriptedDevice::v1BlockTx(0b11));
    engine.onDatagram(ScriptedDevice::v1Block(0, OstTest::blockData(504, 504)));
    // This acknowledgement says that block 1 is still missing. With no further block from the
    // device, the block time-out must send the same bytes again.
    const QByteArray lastAck = exchanger.sent.last();
    // The spy is created after the first acknowledgement, so its first entry is the resend.
    QSignalSpy sent(&exchanger, &OstTest::FakeExchanger::datagramSent);
    // The wait returns as soon as the signal comes; the large limit only leaves room for a slow
    // machine.
    ASSERT_TRUE(sent.wait(20000));
    EXPECT_EQ(sent.at(0).at(0).toByteArray(), lastAck);
    EXPECT_EQ(log.count(QStringLiteral("blk )")), 1);
    // Blocks keep flowing: the resend count starts afresh and the command still ends.
    engine.onDatagram(ScriptedDevice::v1Block(1, OstTest::blockData(100, 504)));
    engine.onDatagram(device.v1Response(wire(cmd)));
    EXPECT_EQ(responses.size(), 1);
    EXPECT_EQ(timedOut.size(), 0);
}

TEST_F(V1Engine, SilenceBeforeTheTransferResendsTheCommand)
{
    LogCapture log;
    const DeviceCommand cmd = command(false, OstTest::blockData(10, 504));
    engine.queueCmd(cmd);
    ASSERT_TRUE(timedOut.wait(20000));
    // One original and three resends, after which the command is given up with cmdTimedOut. The
    // whole command is repeated because no block has been exchanged yet.
    EXPECT_EQ(exchanger.sent, (QList<QByteArray>{wire(cmd), wire(cmd), wire(cmd), wire(cmd)}));
    EXPECT_EQ(log.count(QStringLiteral("cmd )")), 3);
}

TEST_F(V1Engine, DataAboveSixtyFourBlocksIsRefusedBeforeSending)
{
    LogCapture log;
    // The limit is 64 * 504 = 32256 bytes, since the 64-bit mask can name only blocks 0 to 63. One
    // byte more is refused.
    const DeviceCommand tooLong = command(false, OstTest::blockData(BlockTransfer::MaxDataSize + 1, 504));
    engine.queueCmd(tooLong);
    EXPECT_TRUE(exchanger.sent.isEmpty());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).value<DeviceCommand>(), tooLong);
    // A refusal has its own signal and is not reported as a time-out, and the engine is free for
    // the next command at once.
    EXPECT_EQ(timedOut.size(), 0);
    EXPECT_EQ(log.count(QStringLiteral("Refusing to send 32257 bytes")), 1);
    EXPECT_FALSE(engine.isBusy());

    const DeviceCommand largest = command(false, OstTest::blockData(BlockTransfer::MaxDataSize, 504));
    engine.queueCmd(largest);
    EXPECT_EQ(exchanger.sent, QList<QByteArray>{wire(largest)});
    // The top bit asks for block 63, the last 504 bytes of the largest payload. It needs a 64-bit
    // shift, as a plain int would overflow.
    engine.onDatagram(ScriptedDevice::v1BlockTx(quint64(1) << 63));
    EXPECT_EQ(exchanger.sent.last(),
              ScriptedDevice::v1Block(63, OstTest::blockData(BlockTransfer::MaxDataSize, 504).right(504)));
}

TEST_F(V1Engine, DatagramsWithoutATransferOrHeader)
{
    LogCapture log;
    const DeviceCommand cmd = command();
    engine.queueCmd(cmd);
    // This command carries no data, so no transfer exists to take the next two datagrams.
    engine.onDatagram(ScriptedDevice::v1BlockTx(1));
    engine.onDatagram(ScriptedDevice::v1Block(0, OstTest::blockData(10, 504)));
    // These are the bytes of an empty version 1 header, which this engine does not recognise. The
    // five zero bytes after it are also unrecognised and end the same way.
    engine.onDatagram(QByteArray::fromHex("000100000000000000000000"));
    engine.onDatagram(QByteArray(5, '\0'));
    EXPECT_EQ(log.count(QStringLiteral("Received BlockTxResponse, but no BlockTransfer going on here.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Received BlockData, but no BlockTransfer going on here.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Failed to determine header type of received data.")), 2);
    EXPECT_EQ(log.matching(QStringLiteral("Ignoring block of size:")),
              (QStringList{QStringLiteral("Ignoring block of size: 12"),
                           QStringLiteral("Ignoring block of size: 5")}));
    EXPECT_EQ(exchanger.sent.size(), 1);
    EXPECT_TRUE(responses.isEmpty());
    // Stray datagrams neither answer the command nor provoke a send, so it goes on waiting for its
    // response.
    EXPECT_TRUE(engine.isBusy());
}

TEST_F(V1Engine, TransferDataOnlyWhenFinishedAndMatching)
{
    LogCapture log;
    const DeviceCommand cmd = command(true);
    const quint16 seq = quint16(cmd.sequenceNumber());
    engine.queueCmd(cmd);
    // The transfer exists as soon as the command is queued, but its data stays closed until the
    // last block is in.
    EXPECT_TRUE(engine.blockTransferData(seq).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral(
                  "Attempt to access blockTransferData, but block transfer isn't finished yet.")),
              1);
    engine.onDatagram(ScriptedDevice::v1BlockTx(1));
    engine.onDatagram(ScriptedDevice::v1Block(0, OstTest::blockData(20, 504)));
    // A finished transfer still gives nothing for another sequence number, which keeps data from
    // being handed to the wrong command. Both the transfer and the engine log the mismatch.
    EXPECT_TRUE(engine.blockTransferData(quint16(seq + 1)).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("BlockTransfer: Checksum mismatch")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Attempt to access blockTranferData, but checksum doesn't match")), 1);
    EXPECT_EQ(engine.blockTransferData(seq), OstTest::blockData(20, 504));
}
