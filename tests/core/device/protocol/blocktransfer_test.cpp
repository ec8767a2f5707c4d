/*
 * Drives one block transfer directly, with no timers or command queue: the tests play the device
 * by handing it block requests and blocks, and a fake exchanger records what it sends. A bit mask
 * of missing blocks steers both directions. When sending, the device's mask picks the next block;
 * when receiving, the first mask sizes the buffer and each accepted block clears its bit and is
 * acknowledged with the remaining mask. A zero mask finishes the transfer. The remaining tests
 * check refused sends, repeats, bad indexes or sizes, and messages that arrive in the wrong state.
 */
#include "core/device/protocol/blocktransfer.h"

#include "core/device/protocol/v1header.h"
#include "tests/core/device/support/blockdata.h"
#include "tests/core/device/support/fakeexchanger.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scripteddevice.h"

#include <gtest/gtest.h>

using Ost::BlockTransfer;
using Ost::DeviceCommand;
using OstTest::LogCapture;
using OstTest::ScriptedDevice;

namespace {

// The request flag sets the direction: true gives a transfer that receives, false one that sends
// payload. The record's value carries the payload size in 16 bits.
DeviceCommand v1Command(bool request, const QByteArray &payload = {})
{
    Ost::tV1Record r = Ost::makeV1Record(0x31, true, request);
    r.value = quint16(payload.size());
    return DeviceCommand(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))),
                         Ost::AbstractHeaderPtr(new Ost::V1CommandHeader(r, 254)), payload);
}

class V1BlockTransfer : public ::testing::Test
{
protected:
    BlockTransfer reading() { return BlockTransfer(v1Command(true), &exchanger, nullptr); }

    // Expected acknowledgements come from the class's own encoder, so they prove which mask was
    // sent but not its byte layout; the literal bytes in ReceivesAndAcknowledgesEveryBlock cover
    // that.
    static QByteArray ack(quint64 missing) { return BlockTransfer::blockTxResponse(missing); }

    OstTest::FakeExchanger exchanger;
};

} // namespace

TEST_F(V1BlockTransfer, SendsTheBlocksTheDeviceNames)
{
    const QByteArray payload = OstTest::blockData(1000, 504);
    BlockTransfer t(v1Command(false, payload), &exchanger, nullptr);
    // 1000 bytes are one full block of 504 and one of 496.
    EXPECT_EQ(t.numberOfBlocks(), 2);
    // Before the device has asked for a block there is nothing to repeat, and resendLast reports
    // that with false.
    EXPECT_FALSE(t.resendLast());
    EXPECT_EQ(t.progress(), 0.0);

    // Each set bit names a block the device still lacks, and one response triggers one block, the
    // lowest: 0b11 sends block 0, then 0b10 sends block 1.
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0b11));
    ASSERT_EQ(exchanger.sent.size(), 1);
    EXPECT_EQ(exchanger.sent.at(0), ScriptedDevice::v1Block(0, payload.left(504)));
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0b10));
    ASSERT_EQ(exchanger.sent.size(), 2);
    EXPECT_EQ(exchanger.sent.at(1), ScriptedDevice::v1Block(1, payload.mid(504)));
    // A block datagram has an 8-byte header, and the last block is not padded to 504 bytes.
    EXPECT_EQ(exchanger.sent.at(1).size(), 8 + 496);
    // Progress counts what the device has confirmed, not what was sent: one of two blocks is still
    // missing, so it is 0.5 although both have gone out.
    EXPECT_EQ(t.progress(), 0.5);

    EXPECT_TRUE(t.resendLast());
    EXPECT_EQ(exchanger.sent.at(2), exchanger.sent.at(1));

    // A block beyond the payload carries no bytes from outside it.
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(quint64(1) << 5));
    EXPECT_EQ(exchanger.sent.last(), ScriptedDevice::v1Block(5, {}));

    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0));
    EXPECT_TRUE(t.isFinished());
    EXPECT_EQ(t.progress(), 1.0);
    // Blocks 0 and 1, the resend and block 5 make four; the zero mask sends nothing.
    EXPECT_EQ(exchanger.sent.size(), 4);
}

TEST_F(V1BlockTransfer, BlockCountAndProgressWhileSending)
{
    struct Case
    {
        int size;
        int blocks;
    };
    // The count is size / 504 + 1, not a rounded-up division: 503 gives 1, 504 gives 2, and even
    // an empty payload gives 1.
    for (const Case &c :
         {Case{0, 1}, Case{503, 1}, Case{504, 2}, Case{1000, 2}, Case{1600, 4}, Case{32256, 65}})
        EXPECT_EQ(BlockTransfer(v1Command(false, OstTest::blockData(c.size, 504)), &exchanger, nullptr)
                      .numberOfBlocks(),
                  c.blocks)
            << c.size;

    BlockTransfer t(v1Command(false, OstTest::blockData(1600, 504)), &exchanger, nullptr);
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0b1100));
    // Two of four blocks are still missing.
    EXPECT_EQ(t.progress(), 0.5);
}

TEST_F(V1BlockTransfer, RefusedSendIsNotKeptForResending)
{
    LogCapture log;
    exchanger.takesData = false;
    BlockTransfer t(v1Command(false, OstTest::blockData(10, 504)), &exchanger, nullptr);
    // The exchanger turns the datagram down, so the block must not be remembered as the last one
    // sent.
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(1));
    EXPECT_EQ(log.count(QStringLiteral("sendData called while udpSocket unavailable.")), 1);
    EXPECT_FALSE(t.resendLast());
}

TEST_F(V1BlockTransfer, ReceivesAndAcknowledgesEveryBlock)
{
    const QByteArray expected = OstTest::blockData(1108, 504);
    // In order, and out of order; the last block is 100 data bytes long.
    for (const std::vector<int> &order : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 0, 1}}) {
        // The exchanger belongs to the fixture and outlives each pass, so its record is cleared to
        // keep the counts below valid.
        exchanger.sent.clear();
        BlockTransfer t = reading();
        t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0b111));
        EXPECT_EQ(t.numberOfBlocks(), 3);
        // The mask tells only the number of blocks, so the buffer starts at 3 * 504 = 1512 bytes
        // and shrinks to 1108 through the short last block, whatever the order of arrival.
        EXPECT_EQ(t.data().size(), 1512);
        ASSERT_EQ(exchanger.sent.size(), 1);
        // Accepting the mask is itself acknowledged with nothing received yet: the mask 0b111 is
        // the 07 in the third byte.
        EXPECT_EQ(exchanger.sent.at(0).toHex(), QByteArray::fromHex("DCFE07000000000000000080").toHex());

        quint64 missing = 0b111;
        for (int i : order) {
            t.onBlockData(ScriptedDevice::v1Block(i, expected.mid(i * 504, 504)));
            missing &= ~(quint64(1) << i);
            EXPECT_EQ(exchanger.sent.last(), ack(missing)) << i;
        }
        EXPECT_TRUE(t.isFinished());
        EXPECT_EQ(t.data(), expected);
        EXPECT_EQ(exchanger.sent.size(), 4);
    }
}

TEST_F(V1BlockTransfer, EmptyReceiveFinishesAndStillAcknowledges)
{
    BlockTransfer t = reading();
    // No block will follow a zero mask, so this response alone has to finish the transfer.
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0));
    EXPECT_TRUE(t.isFinished());
    EXPECT_TRUE(t.data().isEmpty());
    ASSERT_EQ(exchanger.sent.size(), 1);
    EXPECT_EQ(exchanger.sent.at(0), ack(0));
}

TEST_F(V1BlockTransfer, RepeatedLastBlockIsAcknowledgedAgainButNotStoredTwice)
{
    const QByteArray expected = OstTest::blockData(1108, 504);
    BlockTransfer t = reading();
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0b111));
    t.onBlockData(ScriptedDevice::v1Block(0, expected.left(504)));
    t.onBlockData(ScriptedDevice::v1Block(2, expected.mid(1008)));
    // Its acknowledgement was lost: the device sends it again, even with other bytes.
    t.onBlockData(ScriptedDevice::v1Block(2, expected.mid(1008, 10)));
    // Block 1 is still missing, so the repeat gets the same mask as before. Storing its 10 bytes
    // would have cut the data below 1108.
    EXPECT_EQ(exchanger.sent.last(), ack(0b010));
    EXPECT_EQ(exchanger.sent.size(), 4);
    t.onBlockData(ScriptedDevice::v1Block(1, expected.mid(504, 504)));
    EXPECT_TRUE(t.isFinished());
    EXPECT_EQ(t.data(), expected);
}

TEST_F(V1BlockTransfer, BlocksOutOfRangeOrOversizedStayInsideTheBuffer)
{
    LogCapture log;
    BlockTransfer t = reading();
    t.onBlockTxResponse(ScriptedDevice::v1BlockTx(0b11));
    const int acks = exchanger.sent.size();

    // Only blocks 0 and 1 were announced. Other indexes are dropped without an acknowledgement and
    // leave the mask as it was; index 63 is the highest a 64-bit mask could name.
    t.onBlockData(ScriptedDevice::v1Block(2, OstTest::blockData(504, 504)));
    t.onBlockData(ScriptedDevice::v1Block(63, OstTest::blockData(504, 504)));
    EXPECT_EQ(log.count(QStringLiteral("Received block with unexpected index:")), 2);
    EXPECT_EQ(exchanger.sent.size(), acks);
    EXPECT_EQ(t.missing(), 0b11u);

    // A long first block is cut to its 504 bytes, a short one is stored as it is.
    t.onBlockData(ScriptedDevice::v1Block(0, QByteArray(600, 'a')));
    EXPECT_EQ(log.matching(QStringLiteral("Received block with unexpected size:")),
              QStringList{QStringLiteral("Received block with unexpected size: 600 (expected 504 )")});
    // The last block is cut too.
    t.onBlockData(ScriptedDevice::v1Block(1, QByteArray(700, 'b')));
    EXPECT_TRUE(t.isFinished());
    // Neither the 96 surplus bytes of block 0 nor the 196 of block 1 may spill into the result.
    EXPECT_EQ(t.data(), QByteArray(504, 'a') + QByteArray(504, 'b'));
}

TEST_F(V1BlockTransfer, MessagesOutOfStateAreIgnored)
{
    LogCapture log;
    // A sending transfer is in its sending state from construction, while a receiving one stays
    // initial until the first mask arrives.
    BlockTransfer sending(v1Command(false, OstTest::blockData(10, 504)), &exchanger, nullptr);
    sending.onBlockData(ScriptedDevice::v1Block(0, OstTest::blockData(10, 504)));
    const DeviceCommand request = v1Command(true);
    BlockTransfer initial(request, &exchanger, nullptr);
    initial.onBlockData(ScriptedDevice::v1Block(0, OstTest::blockData(10, 504)));
    // The first mask moves the transfer to receiving, so the second is ignored. The first block
    // then completes the one-block mask, and what follows meets the finished state. Of these seven
    // calls two take effect and five are logged.
    initial.onBlockTxResponse(ScriptedDevice::v1BlockTx(1));
    initial.onBlockTxResponse(ScriptedDevice::v1BlockTx(1));
    initial.onBlockData(ScriptedDevice::v1Block(0, OstTest::blockData(10, 504)));
    initial.onBlockData(ScriptedDevice::v1Block(0, OstTest::blockData(10, 504)));
    initial.onBlockTxResponse(ScriptedDevice::v1BlockTx(1));
    EXPECT_EQ(
        log.matching(QStringLiteral(" Ignoring.")),
        (QStringList{
            QStringLiteral("Received BlockData from 127.0.0.1 in SendingTransferState. Ignoring."),
            QStringLiteral("Received BlockData from 127.0.0.1 in InitialTransferState. Ignoring."),
            QStringLiteral("Received BlockTxResponse from 127.0.0.1 in ReceivingTransferState. Ignoring."),
            QStringLiteral("Received BlockData from 127.0.0.1 in FinishedTransferState. Ignoring."),
            QStringLiteral("Received BlockTxResponse from 127.0.0.1 in FinishedTransferState. Ignoring.")}));

    EXPECT_TRUE(initial.matchesSequenceNumber(quint16(request.sequenceNumber())));
    EXPECT_FALSE(initial.matchesSequenceNumber(quint16(request.sequenceNumber() + 1)));
    // Only the failed comparison logs a mismatch; the matching one is silent.
    EXPECT_EQ(log.count(QStringLiteral("BlockTransfer: Checksum mismatch")), 1);
}
