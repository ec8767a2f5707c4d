/*
 * Drives the V2 exchange engine without a network: tests queue commands, a device helper builds
 * the datagrams a device would send, and a fake exchanger records what the engine sends. Block
 * transfers are a dialogue. When the engine sends, the device asks for each block by number; when
 * it receives, the engine asks, and asking for block n + 1 acknowledges block n. Signals recorded
 * by the fixture tell whether a command was answered, refused or timed out. The engine works on
 * one command at a time, so a queued command leaves only after the current one has ended, and many
 * tests depend on that order.
 */
#include "core/device/protocol/v2dataexchangerprotocol.h"

#include "tests/core/device/support/enginefixture.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"

#include <cmath>

using Ost::BasicHeader;
using Ost::DeviceCommand;
using OstTest::LogCapture;

namespace {

class V2Engine : public OstTest::EngineTest
{
protected:
    // i * 7 repeats every 256 bytes, which alone would make all 512-byte blocks equal. Adding i /
    // 512 tells them apart: byte 0 is 0, byte 512 is 1 and byte 1024 is 2, so a block sent or
    // stored in the wrong place is noticed.
    static QByteArray data(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 512);
        return bytes;
    }

    // Every progress reported so far lies in [0, 1].
    void expectSaneProgress() const
    {
        // The second signal argument is the progress. A division by a block count of 0 would give
        // infinity or NaN, which the check rejects.
        for (const QList<QVariant> &args : progressed) {
            const double p = args.at(1).toDouble();
            EXPECT_TRUE(std::isfinite(p) && p >= 0.0 && p <= 1.0) << p;
        }
    }

    QList<double> progressValues() const
    {
        QList<double> values;
        for (const QList<QVariant> &args : progressed)
            values << args.at(1).toDouble();
        return values;
    }
};

} // namespace

TEST_F(V2Engine, SendsBlocksAsTheDeviceAsks)
{
    const QByteArray payload = data(1300);
    const DeviceCommand cmd = command(0x21, {BasicHeader::EXP}, payload);
    engine.queueCmd(cmd);
    ASSERT_EQ(exchanger.sent.size(), 1);
    EXPECT_EQ(exchanger.sent.at(0), wire(cmd));
    // The transfer counts as running from the moment the command is sent, before the device has
    // asked for a block.
    EXPECT_TRUE(engine.isTransferring());

    const int sizes[] = {512, 512, 276};
    for (int a = 0; a < 3; ++a) {
        engine.onDatagram(device.blockRequest(wire(cmd), quint16(a), 3));
        ASSERT_EQ(exchanger.sent.size(), a + 2);
        const QByteArray block = exchanger.sent.last();
        // A copy of the command's header with RES, EXP and BLO, BLS cleared, the block reference, the data.
        const QByteArray expected = OstTest::pyBytes(
            QStringLiteral("struct.pack('<BBHIHBBHH', 6, 1, 0x23, 0, 0x21, 0, 0, %1, 3)").arg(a));
        // The header takes 12 bytes and the block number and count 4 more, so the block data
        // starts at offset 16.
        EXPECT_EQ(block.left(16).toHex(), expected.toHex()) << a;
        EXPECT_EQ(block.mid(16), payload.mid(a * 512, sizes[a])) << a;
    }
    // The request after the last block sends nothing and finishes the transfer.
    engine.onDatagram(device.blockRequest(wire(cmd), 3, 3));
    EXPECT_EQ(exchanger.sent.size(), 4);
    EXPECT_FALSE(engine.isTransferring());
    // The command is still open although all its data is out; only the answer below completes it.
    // Progress is the requested block over the count: 0/3, 1/3, 2/3 and 3/3.
    EXPECT_EQ(responses.size(), 0);
    EXPECT_EQ(progressValues(), (QList<double>{0.0, 1.0 / 3, 2.0 / 3, 1.0}));

    engine.onDatagram(device.answer(wire(cmd)));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_TRUE(responses.at(0).at(2).toByteArray().isEmpty());
}

TEST_F(V2Engine, BlockCountAtTheBoundary)
{
    // The count is the size divided by 512 and rounded up, so 512 bytes make one block and 513
    // make two.
    const std::pair<int, int> cases[] = {{1, 1}, {512, 1}, {513, 2}, {1024, 2}, {1025, 3}};
    for (const auto &[size, blocks] : cases) {
        OstTest::FakeExchanger ex;
        Ost::V2DataExchangerProtocol e(&ex);
        const DeviceCommand cmd = command(1, {BasicHeader::EXP}, data(size));
        e.queueCmd(cmd);
        int a = 0;
        // The limit on a ends the loop if the transfer never finishes. For 513 bytes the requests
        // 0, 1 and 2 leave a at 3, and sent holds the command and two blocks.
        while (e.isTransferring() && a <= blocks + 1)
            e.onDatagram(device.blockRequest(wire(cmd), quint16(a++), quint16(blocks)));
        EXPECT_EQ(a, blocks + 1) << size;
        EXPECT_EQ(ex.sent.size(), blocks + 1) << size;
        EXPECT_EQ(blockRef(ex.sent.last()).nBlocks, blocks) << size;
    }
}

TEST_F(V2Engine, OutOfOrderBlockRequestsAreIgnored)
{
    LogCapture log;
    const DeviceCommand cmd = command(1, {BasicHeader::EXP}, data(1300));
    engine.queueCmd(cmd);
    // Before any block is out only block 0 may be asked for, so request 1 is dropped. The first
    // request 0 is served and its repetition is dropped, which leaves the command and one block in
    // sent and two log lines.
    engine.onDatagram(device.blockRequest(wire(cmd), 1, 3));
    engine.onDatagram(device.blockRequest(wire(cmd), 0, 3));
    engine.onDatagram(device.blockRequest(wire(cmd), 0, 3));
    EXPECT_EQ(exchanger.sent.size(), 2);
    EXPECT_EQ(log.count(QStringLiteral("Received block request from")), 2);
}

TEST_F(V2Engine, LostBlockIsResentAtTheTimeout)
{
    LogCapture log;
    const DeviceCommand cmd = command(1, {BasicHeader::EXP}, data(1300));
    engine.queueCmd(cmd);
    // Created after queueCmd so that the first wait catches the resend and not the first sending.
    // The 20 seconds are an upper bound; wait() returns as soon as the signal comes.
    QSignalSpy sentSpy(&exchanger, &OstTest::FakeExchanger::datagramSent);
    // Before the first request the command itself goes again.
    ASSERT_TRUE(sentSpy.wait(20000));
    EXPECT_EQ(exchanger.sent.last(), wire(cmd));
    engine.onDatagram(device.blockRequest(wire(cmd), 0, 3));
    const QByteArray block0 = exchanger.sent.last();
    // The device stays silent after block 0, so the timeout now repeats that block instead of the
    // command.
    ASSERT_TRUE(sentSpy.wait(20000));
    EXPECT_EQ(exchanger.sent.last(), block0);
    EXPECT_EQ(log.count(QStringLiteral("blk )")), 1);
    EXPECT_EQ(log.count(QStringLiteral("cmd )")), 1);
}

TEST_F(V2Engine, OversizedTransferIsRefusedBeforeSending)
{
    LogCapture log;
    // Block count and number are 16-bit fields, so 65535 blocks of 512 bytes, 33553920 in all, are
    // the limit. One more byte would need a count of 65536, which the field would carry as 0.
    const DeviceCommand big = command(1, {BasicHeader::EXP}, QByteArray(65535 * 512 + 1, 'x'));
    const DeviceCommand next = command(2);
    engine.queueCmd(big);
    engine.queueCmd(next);
    // The refusal has a signal of its own and comes from within queueCmd, with no timeout to wait
    // for, and the next command is sent in its place.
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).value<DeviceCommand>(), big);
    EXPECT_EQ(timedOut.size(), 0);
    EXPECT_EQ(log.count(QStringLiteral("Refusing to send")), 1);
    ASSERT_EQ(exchanger.sent.size(), 1);
    EXPECT_EQ(exchanger.sent.at(0), wire(next));
}

TEST_F(V2Engine, LargestTransferStillGoesOut)
{
    const DeviceCommand cmd = command(1, {BasicHeader::EXP}, QByteArray(65535 * 512, 'x'));
    engine.queueCmd(cmd);
    ASSERT_EQ(exchanger.sent.size(), 1);
    EXPECT_EQ(timedOut.size(), 0);
    engine.onDatagram(device.blockRequest(wire(cmd), 0, 65535));
    // The full 16-bit range is usable as a count here. In a request for a block to receive, the
    // same 0xFFFF stands for a count not yet known.
    EXPECT_EQ(blockRef(exchanger.sent.last()).nBlocks, 65535);
}

TEST_F(V2Engine, ReceivesBlocksAndAcknowledgesThem)
{
    LogCapture log;
    const QByteArray expected = data(1300);
    const DeviceCommand cmd = command(0x30, {BasicHeader::EXP, BasicHeader::REQ});
    engine.queueCmd(cmd);
    // The block start announces the total in bytes. The number of blocks is taken from the first
    // block that arrives, and the requests after it repeat that number.
    engine.onDatagram(device.blockStart(wire(cmd), 1300));
    EXPECT_EQ(log.count(QStringLiteral("Expecting transfer of 1300 bytes from")), 1);
    ASSERT_EQ(exchanger.sent.size(), 2);
    // The first request does not know the count yet.
    EXPECT_EQ(blockRef(exchanger.sent.at(1)).blockNo, 0);
    EXPECT_EQ(blockRef(exchanger.sent.at(1)).nBlocks, 0xFFFF);
    EXPECT_EQ(header(exchanger.sent.at(1)).flags(), 0x27);

    engine.onDatagram(device.block(wire(cmd), 0, 3, expected.mid(0, 512)));
    // The same block again is not stored; the request for the next is repeated.
    engine.onDatagram(device.block(wire(cmd), 0, 3, expected.mid(0, 512)));
    EXPECT_EQ(log.count(QStringLiteral("Repeating request.")), 1);
    engine.onDatagram(device.block(wire(cmd), 1, 3, expected.mid(512, 512)));
    EXPECT_EQ(responses.size(), 0);
    engine.onDatagram(device.block(wire(cmd), 2, 3, expected.mid(1024)));

    // Entry 0 is the command and entry 1 the first request, so the acknowledgements of blocks
    // start at index 2.
    const QList<Ost::tBlock> refs = [&] {
        QList<Ost::tBlock> r;
        for (int i = 2; i < exchanger.sent.size(); ++i)
            r << blockRef(exchanger.sent.at(i));
        return r;
    }();
    ASSERT_EQ(refs.size(), 4);
    // Block 0 arrived twice and is acknowledged twice by asking for 1. Asking for 3, which does
    // not exist, acknowledges the last block.
    const quint16 asked[] = {1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(refs.at(i).blockNo, asked[i]) << i;
        EXPECT_EQ(refs.at(i).nBlocks, 3) << i;
    }
    // The final acknowledgement of a read expects nothing more.
    EXPECT_FALSE(header(exchanger.sent.last()).flag(BasicHeader::EXP));
    EXPECT_TRUE(header(exchanger.sent.at(exchanger.sent.size() - 2)).flag(BasicHeader::EXP));

    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).at(0).value<DeviceCommand>(), cmd);
    EXPECT_EQ(responses.at(0).at(2).toByteArray(), expected);
    EXPECT_FALSE(engine.isBusy());
    // Progress counts the received blocks over the total of 3; the repeated block 0 adds no value.
    EXPECT_EQ(progressValues(), (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
}

TEST_F(V2Engine, EmptyTransferEndsOnItsStart)
{
    const DeviceCommand cmd = command(1, {BasicHeader::EXP, BasicHeader::REQ});
    engine.queueCmd(cmd);
    engine.onDatagram(device.blockStart(wire(cmd), 0));
    // With a total of 0 no block will follow, so the engine answers at once with reference 0 of 0,
    // without EXP, and completes the command with empty data.
    ASSERT_EQ(exchanger.sent.size(), 2);
    EXPECT_EQ(blockRef(exchanger.sent.at(1)).blockNo, 0);
    EXPECT_EQ(blockRef(exchanger.sent.at(1)).nBlocks, 0);
    EXPECT_FALSE(header(exchanger.sent.at(1)).flag(BasicHeader::EXP));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_TRUE(responses.at(0).at(2).toByteArray().isEmpty());
    expectSaneProgress();
}

TEST_F(V2Engine, BlockDataIsBoundedByBlockSizeAndTotal)
{
    // A 600-byte block keeps 512 bytes.
    {
        const DeviceCommand cmd = command(1, {BasicHeader::EXP, BasicHeader::REQ});
        engine.queueCmd(cmd);
        engine.onDatagram(device.blockStart(wire(cmd), 512));
        // The cut to 512 bytes must come before the comparison with the announced total; otherwise
        // 600 against 512 would refuse the transfer.
        engine.onDatagram(device.block(wire(cmd), 0, 1, data(600)));
        ASSERT_EQ(responses.size(), 1);
        EXPECT_EQ(responses.at(0).at(2).toByteArray(), data(512));
    }
    // More than the announced total ends the command at once as refused.
    {
        LogCapture log;
        const DeviceCommand cmd = command(2, {BasicHeader::EXP, BasicHeader::REQ});
        const DeviceCommand next = command(3);
        engine.queueCmd(cmd);
        engine.queueCmd(next);
        engine.onDatagram(device.blockStart(wire(cmd), 700));
        engine.onDatagram(device.block(wire(cmd), 0, 2, data(512)));
        const int before = exchanger.sent.size();
        // The first 512 bytes fit into the announced 700, but a second full block would make 1024.
        engine.onDatagram(device.block(wire(cmd), 1, 2, data(512)));
        EXPECT_EQ(log.count(QStringLiteral("exceeds the announced 700 bytes")), 1);
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(refused.at(0).at(0).value<DeviceCommand>(), cmd);
        EXPECT_EQ(timedOut.size(), 0);
        // This is still the response of the first part; the refused command delivers none of the
        // data it had collected.
        EXPECT_EQ(responses.size(), 1);
        // No acknowledgement; the next command goes out instead.
        ASSERT_EQ(exchanger.sent.size(), before + 1);
        EXPECT_EQ(exchanger.sent.last(), wire(next));
    }
}

TEST_F(V2Engine, ATransferLargerThanTheCommandTakesIsRefusedAtItsStart)
{
    LogCapture log;
    engine.setWaitUnit(1);
    // The command's cap (0: none set), the total the device announces, whether the transfer starts.
    constexpr qint64 unset = DeviceCommand::DefaultMaxAnswerSize;
    // The limit is inclusive: 1000 bytes pass a cap of 1000 and 1001 do not. Without a cap of its
    // own the command takes up to 4194304 bytes, which is 4 << 20, and one more is refused.
    const struct
    {
        qint64 cap, total;
        bool starts;
    } rows[] = {{1000, 1000, true}, {1000, 1001, false}, {0, 4 << 20, true}, {0, unset + 1, false}};
    quint16 seq = 1;
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.cap << " " << row.total);
        DeviceCommand cmd = command(seq++, {BasicHeader::EXP, BasicHeader::REQ});
        if (row.cap > 0)
            cmd.setMaxAnswerSize(row.cap);
        const DeviceCommand next = command(seq++);
        engine.queueCmd(cmd);
        engine.queueCmd(next);
        refused.clear();
        // Counted once the row's command is out and next is still waiting, so exactly one more
        // datagram is expected: the first block request or next.
        const int sent = exchanger.sent.size();
        engine.onDatagram(device.blockStart(wire(cmd), quint32(row.total)));
        EXPECT_EQ(engine.isTransferring(), row.starts);
        if (row.starts) {
            // The first block is asked for.
            EXPECT_EQ(exchanger.sent.size(), sent + 1);
            EXPECT_EQ(refused.size(), 0);
        } else {
            // Asking again would bring the same: the command ends at once, unsent again, and the next goes.
            ASSERT_EQ(refused.size(), 1);
            EXPECT_EQ(refused.at(0).at(0).value<DeviceCommand>(), cmd);
            ASSERT_EQ(exchanger.sent.size(), sent + 1);
            EXPECT_EQ(exchanger.sent.last(), wire(next));
            EXPECT_EQ(engine.currentCommand(), next);
        }
        // Ends what the row left behind, a running transfer or next, so that the following row's
        // command can go out at once.
        engine.failAll();
    }
    EXPECT_EQ(log.count(QStringLiteral("Refusing a transfer of 1001 bytes")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Refusing a transfer of 4194305 bytes")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Resend")), 0);
}

TEST_F(V2Engine, BlockStartDuringATransferIsIgnored)
{
    LogCapture log;
    const DeviceCommand cmd = command(1, {BasicHeader::EXP, BasicHeader::REQ});
    engine.queueCmd(cmd);
    engine.onDatagram(device.blockStart(wire(cmd), 1000));
    const int sent = exchanger.sent.size();
    // Calls parseDatagram directly to see its result: the header is still returned, although the
    // second block start neither changes the transfer nor sends anything.
    const Ost::AbstractHeaderPtr h = engine.parseDatagram(device.blockStart(wire(cmd), 5));
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->isBlockStart());
    EXPECT_EQ(log.count(QStringLiteral("but transfer is already in progress. Ignoring packet.")), 1);
    EXPECT_EQ(exchanger.sent.size(), sent);
    // A short block start starts nothing either.
    OstTest::FakeExchanger ex;
    Ost::V2DataExchangerProtocol fresh(&ex);
    fresh.queueCmd(cmd);
    // The announced total is a 32-bit number, so two bytes cannot hold it. The header still
    // parses, but no transfer begins and the command remains the only datagram sent.
    EXPECT_TRUE(
        fresh.parseDatagram(device.answer(wire(cmd), {BasicHeader::EXP, BasicHeader::BLS}, "\x01\x02")));
    EXPECT_FALSE(fresh.isTransferring());
    EXPECT_EQ(ex.sent.size(), 1);
}

TEST_F(V2Engine, BlocksOutsideATransfer)
{
    LogCapture log;
    const DeviceCommand read = command(1, {BasicHeader::EXP, BasicHeader::REQ});
    engine.queueCmd(read);
    // No block start has come yet, so there is nothing to put the block into and it is dropped,
    // even though its sequence number fits the current command.
    engine.onDatagram(device.block(wire(read), 0, 1, "x"));
    EXPECT_EQ(log.count(QStringLiteral("in NoTransferState. Ignoring.")), 1);
    engine.onDatagram(device.answer(wire(read), {BasicHeader::EXP, BasicHeader::BLO}, "\x01"));

    engine.onDatagram(device.blockStart(wire(read), 1));
    // A block without its reference is only logged.
    engine.onDatagram(device.answer(wire(read), {BasicHeader::EXP, BasicHeader::BLO}, "\x00"));
    // Just one line, although two blocks came without a reference: the one sent before the
    // transfer started is not reported this way.
    EXPECT_EQ(log.count(QStringLiteral("tBlock Request missing in message from")), 1);
    EXPECT_EQ(responses.size(), 0);
}

TEST_F(V2Engine, FinishedTransfersRepeatTheLastAcknowledgement)
{
    LogCapture log;
    // Blocks under another sequence number finish the transfer but answer no command, so it stays finished.
    const DeviceCommand read = command(1, {BasicHeader::EXP, BasicHeader::REQ});
    // 0x99 belongs to no queued command. The test relies on the transfer state following block
    // messages of any sequence number, while a response needs the number of the current command.
    const QByteArray stranger = wire(command(0x99, {BasicHeader::EXP, BasicHeader::REQ}));
    engine.queueCmd(read);
    engine.onDatagram(device.blockStart(stranger, 3));
    engine.onDatagram(device.block(stranger, 0, 1, "abc"));
    EXPECT_EQ(responses.size(), 0);
    const QByteArray lastAck = exchanger.sent.last();
    // A device that missed the last acknowledgement repeats its last block, so the engine has to
    // send that acknowledgement again.
    engine.onDatagram(device.block(stranger, 0, 1, "abc"));
    EXPECT_EQ(log.count(QStringLiteral("although transfer is finished. Repeating last ACK.")), 1);
    EXPECT_EQ(exchanger.sent.last(), lastAck);
    // Its data is there for whatever answer ends the command.
    engine.onDatagram(device.answer(wire(read), {BasicHeader::EXP}));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).at(2).toByteArray(), QByteArray("abc"));

    // Sending: after the last request the state is finished; further requests are only logged.
    const DeviceCommand write = command(2, {BasicHeader::EXP}, data(10));
    engine.queueCmd(write);
    engine.onDatagram(device.blockRequest(wire(write), 0, 1));
    // Asking for block 1 of 1 finishes the sending, but the command is not answered yet. That
    // keeps the finished state in place for the repeated request, which must not send anything.
    engine.onDatagram(device.blockRequest(wire(write), 1, 1));
    const int sent = exchanger.sent.size();
    engine.onDatagram(device.blockRequest(wire(write), 1, 1));
    EXPECT_EQ(log.count(QStringLiteral("in FinishedTransferState (Sending). Ignoring.")), 1);
    EXPECT_EQ(exchanger.sent.size(), sent);
}

TEST_F(V2Engine, WaitSetsTheTimeoutInTenMillisecondUnits)
{
    LogCapture log;
    engine.setDefaultWaitTimeout(500);
    const DeviceCommand cmd = command(1);
    engine.queueCmd(cmd);
    // The payload is two 16-bit little-endian numbers, flags and units: 00 00 is no flags, 2C 01
    // is 300 units, and 300 * 10 ms = 3000 ms.
    engine.onDatagram(device.answer(wire(cmd), {BasicHeader::WAI}, QByteArray::fromHex("00002C01")));
    EXPECT_EQ(engine.currentTimeout(), 3000);
    EXPECT_EQ(log.count(QStringLiteral("WAI packet: Setting timeout to 3000 ms")), 1);
    EXPECT_EQ(responses.size(), 0);

    // The first payload has flag 1 set, so its 10 units are not used; the second ends before the
    // units, and the third is empty. None of them may alter the timeout set above.
    const QByteArray unchanged[] = {QByteArray::fromHex("01000A00"), QByteArray::fromHex("0000"),
                                    QByteArray()};
    for (const QByteArray &payload : unchanged) {
        engine.onDatagram(device.answer(wire(cmd), {BasicHeader::WAI}, payload));
        EXPECT_EQ(engine.currentTimeout(), 3000) << payload.toHex().toStdString();
    }
    EXPECT_EQ(log.count(QStringLiteral("Received WAI packet with unsupported flags 1")), 1);

    // The next message without WAI brings the default back.
    engine.onDatagram(device.answer(wire(cmd), {BasicHeader::EXP}));
    EXPECT_EQ(engine.currentTimeout(), 500);
    expectSaneProgress();
}

// Each wait prolongs the command, so that a device may ask without end: the log tells the first of each
// command only.
TEST_F(V2Engine, WaitsAreLoggedOncePerCommand)
{
    LogCapture log;
    const DeviceCommand first = command(1);
    const DeviceCommand second = command(2);
    engine.queueCmd(first);
    engine.queueCmd(second);
    for (quint16 units = 1; units <= 50; ++units)
        engine.onDatagram(device.wait(wire(first), units));
    // The timeout follows each wait, and the last one asks for 50 * 10 = 500 ms, while only the
    // first wait, of 10 ms, is logged.
    EXPECT_EQ(engine.currentTimeout(), 500);
    EXPECT_EQ(log.count(QStringLiteral("WAI packet: Setting timeout to")), 1);
    engine.onDatagram(device.answer(wire(first)));
    ASSERT_EQ(engine.currentCommand(), second);
    engine.onDatagram(device.wait(wire(second), 7));
    engine.onDatagram(device.wait(wire(second), 8));
    EXPECT_EQ(log.count(QStringLiteral("WAI packet: Setting timeout to")), 2);
    // The second command logs its own first wait, 7 units, and not the 8 units after it.
    EXPECT_EQ(log.count(QStringLiteral("WAI packet: Setting timeout to 70 ms")), 1);
}

TEST_F(V2Engine, WaitKeepsACommandAliveAndCountsResendsAfresh)
{
    const DeviceCommand cmd = command(1);
    // One millisecond per unit turns the 20 units below into 20 ms and keeps the test short.
    engine.setWaitUnit(1);
    engine.queueCmd(cmd);
    QSignalSpy sentSpy(&exchanger, &OstTest::FakeExchanger::cmdSent);
    // Three resends, a wait, and three resends again before the command fails.
    ASSERT_TRUE(sentSpy.wait(20000));
    ASSERT_TRUE(sentSpy.wait(20000));
    ASSERT_TRUE(sentSpy.wait(20000));
    engine.onDatagram(device.wait(wire(cmd), 20));
    EXPECT_EQ(engine.currentTimeout(), 20);
    ASSERT_TRUE(timedOut.wait(20000));
    // The first sending, three resends, and three more after the wait make 7. If the wait did not
    // restart the count, the command would fail after 4.
    EXPECT_EQ(exchanger.sent.size(), 7);
}

TEST_F(V2Engine, ProgressStaysInsideZeroToOne)
{
    // A wait before any transfer, a wait while sending at block -1, a block announcing 0 blocks.
    const DeviceCommand write = command(1, {BasicHeader::EXP}, data(100));
    engine.queueCmd(write);
    engine.onDatagram(device.wait(wire(write), 1));
    engine.onDatagram(device.blockRequest(wire(write), 0, 1));
    engine.onDatagram(device.wait(wire(write), 1));
    // Ends the unanswered write so that the read queued next becomes the current command.
    engine.failAll();

    const DeviceCommand read = command(2, {BasicHeader::EXP, BasicHeader::REQ});
    engine.queueCmd(read);
    engine.onDatagram(device.wait(wire(read), 1));
    engine.onDatagram(device.blockStart(wire(read), 2000));
    // A count of 0 must not be divided by, and block 1 of 1 further down would come to 2/1; both
    // have to be kept within the range.
    engine.onDatagram(device.block(wire(read), 0, 0, data(10)));
    engine.onDatagram(device.wait(wire(read), 1));
    engine.onDatagram(device.block(wire(read), 1, 1, data(10)));
    engine.onDatagram(device.wait(wire(read), 1));
    // Makes sure that values were reported at all, since the range check passes on an empty list.
    EXPECT_GE(progressed.size(), 7);
    expectSaneProgress();
}

TEST_F(V2Engine, CancelWhileTransferring)
{
    LogCapture log;
    const DeviceCommand read = command(1, {BasicHeader::EXP, BasicHeader::REQ});
    const DeviceCommand next = command(2);
    engine.queueCmd(read);
    engine.queueCmd(next);
    engine.onDatagram(device.blockStart(wire(read), 2000));
    engine.cancelCmd(read);
    EXPECT_EQ(log.count(QStringLiteral("Successfully aborted")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Sending cancel request to 0x1234")), 1);
    // In order: the read, its request for block 0, the cancel request and the next command.
    ASSERT_GE(exchanger.sent.size(), 4);
    // The cancel request: the command's header with RES alone and no payload; then the next command.
    const BasicHeader cancel = header(exchanger.sent.at(2));
    EXPECT_EQ(cancel.flags(), 1u << BasicHeader::RES);
    EXPECT_TRUE(cancel.payload().isEmpty());
    EXPECT_EQ(cancel.sequenceNumber(), 1);
    EXPECT_EQ(exchanger.sent.at(3), wire(next));
    // A cancelled command ends silently, with neither a response nor a timeout reported.
    EXPECT_EQ(responses.size(), 0);
    EXPECT_EQ(timedOut.size(), 0);
    EXPECT_FALSE(engine.isTransferring());
}

TEST_F(V2Engine, SendingCannotBeCancelledInItsLastBlock)
{
    LogCapture log;
    const DeviceCommand write = command(1, {BasicHeader::EXP}, data(1300));
    engine.queueCmd(write);
    engine.onDatagram(device.blockRequest(wire(write), 0, 3));
    engine.onDatagram(device.blockRequest(wire(write), 1, 3));
    // Block 1 of 3 is out: still cancellable.
    {
        // Uses an engine of its own, because cancelling here would end the transfer that the rest
        // of the test continues.
        OstTest::FakeExchanger ex;
        Ost::V2DataExchangerProtocol e(&ex);
        e.queueCmd(write);
        e.onDatagram(device.blockRequest(wire(write), 0, 3));
        e.onDatagram(device.blockRequest(wire(write), 1, 3));
        e.cancelCmd(write);
        EXPECT_EQ(log.count(QStringLiteral("Successfully aborted")), 1);
    }
    // Block 2 is the last of three, so the whole payload has now been sent. From here on
    // cancelling is turned down and the transfer goes on.
    engine.onDatagram(device.blockRequest(wire(write), 2, 3));
    engine.cancelCmd(write);
    EXPECT_EQ(log.count(QStringLiteral("could not be aborted.")), 1);
    EXPECT_TRUE(engine.isTransferring());
}

TEST_F(V2Engine, ActionNumbers)
{
    LogCapture log;
    // Builds an answer header with the given action number and NTF flag. It goes straight into
    // checkActionNumber, so no command has to be queued for it.
    auto withAction = [&](quint8 action, bool notification) {
        BasicHeader h(device.answer(wire(command(9))));
        h.setAnswer(action);
        h.setFlag(BasicHeader::NTF, notification);
        return h;
    };
    // The first ANS message is a glitch unless it is notification 0.
    {
        OstTest::FakeExchanger ex;
        Ost::V2DataExchangerProtocol e(&ex);
        EXPECT_TRUE(e.checkActionNumber(withAction(0, true)));
        EXPECT_EQ(e.actionNumber(), 0);
    }
    EXPECT_FALSE(engine.checkActionNumber(withAction(6, false)));
    EXPECT_EQ(log.matching(QStringLiteral("Action glitch")),
              QStringList{QStringLiteral(
                  "Action glitch detected in msg of type 0x6 , seqNo: 9 , actionNo: -1 -> 6")});
    // The engine takes over the number even after a glitch, starting from -1 for none seen. A gap
    // is thus reported once and not again for each message after it.
    EXPECT_EQ(engine.actionNumber(), 6);
    // A notification has to bring the next number, as 7 and 8 do after 6. A message that is no
    // notification may repeat the current 8. 10 skips 9 and is a glitch.
    EXPECT_TRUE(engine.checkActionNumber(withAction(7, true)));
    EXPECT_TRUE(engine.checkActionNumber(withAction(8, true)));
    EXPECT_TRUE(engine.checkActionNumber(withAction(8, false)));
    EXPECT_FALSE(engine.checkActionNumber(withAction(10, true)));
    EXPECT_EQ(engine.actionNumber(), 10);
    // Wraps at 256.
    EXPECT_FALSE(engine.checkActionNumber(withAction(255, false)));
    // The step to 255 was a glitch but still set the number, so 0 is now the expected successor.
    EXPECT_TRUE(engine.checkActionNumber(withAction(0, true)));

    // Commands that are not requests carry the action number out; requests do not.
    const DeviceCommand write = command(1);
    const DeviceCommand query = command(2, {BasicHeader::EXP, BasicHeader::REQ});
    engine.queueCmd(write);
    engine.queueCmd(query);
    EXPECT_TRUE(header(exchanger.sent.at(0)).flag(BasicHeader::ANS));
    // 0 is the number taken over from the last check, not a count of commands sent.
    EXPECT_EQ(header(exchanger.sent.at(0)).actionNumber(), 0);
    // The query leaves only after the write has been answered, so the second entry in sent does
    // not exist before this.
    engine.onDatagram(device.answer(wire(write)));
    EXPECT_FALSE(header(exchanger.sent.at(1)).flag(BasicHeader::ANS));
}

TEST_F(V2Engine, RefusedSendsAreLoggedAndRepairedByTheTimeout)
{
    LogCapture log;
    const DeviceCommand write = command(1, {BasicHeader::EXP}, data(100));
    engine.queueCmd(write);
    // Makes the exchanger turn the block down while the engine is in the middle of a transfer. It
    // is switched back on before the timeout so that the repetition gets through.
    exchanger.takesData = false;
    engine.onDatagram(device.blockRequest(wire(write), 0, 1));
    EXPECT_EQ(log.count(QStringLiteral("sendData called while udpSocket unavailable")), 1);
    exchanger.takesData = true;
    QSignalSpy sentSpy(&exchanger, &OstTest::FakeExchanger::datagramSent);
    ASSERT_TRUE(sentSpy.wait(20000));
    // The block that was turned down is still the current one, so the timeout sends it again
    // without a new request from the device.
    EXPECT_EQ(blockRef(exchanger.sent.last()).blockNo, 0);
}
