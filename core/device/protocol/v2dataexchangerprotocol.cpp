/*
 * Runs one command's block transfer with a version 2 device as a small state machine.
 * parseDatagram() is the way in for messages: it handles waits, opens a receiving transfer, passes
 * block messages to the current state and finishes the transfer once m_blockNo equals m_nBlocks.
 * Sending is set up by startBlockTransfer(). Both directions share m_blockData, m_blockNo and
 * m_nBlocks, so only one transfer can exist at a time. A new block moves only on request: the
 * device asks when the program sends, and the program asks when it receives. After a transfer,
 * resetBlockTransfer() must run before the device can start another.
 */
#include "core/device/protocol/v2dataexchangerprotocol.h"

#include "core/device/protocol/protocolversion.h"
#include "core/device/transport/abstractdataexchanger.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace Ost {

// One state of the block transfer; the back pointer reaches the engine's members.
class V2DataExchangerProtocol::BlockTransferState
{
public:
    // The engine owns its states, current or retired, so this raw pointer stays valid as long as
    // the state exists.
    explicit BlockTransferState(V2DataExchangerProtocol *engine) : e(engine) {}
    virtual ~BlockTransferState() = default;
    virtual void onBlockData(const QByteArray &payload) = 0;
    virtual bool isTransferring() const { return false; }
    virtual bool cancel() { return false; }
    virtual bool resendBlock() { return false; }
    virtual bool hasReceivedData() const { return false; }
    virtual bool isIdle() const { return false; }
    virtual void finish() {}

protected:
    // The block reference at the start of a block message; none, with a warning, when it is missing.
    std::optional<tBlock> blockRef(const QByteArray &payload) const
    {
        if (payload.size() < 4) {
            qWarning().noquote() << "tBlock Request missing in message from" << e->uniqueIdText();
            return std::nullopt;
        }
        // Two little-endian 16-bit numbers: 02 00 05 00 reads as blockNo 2, nBlocks 5.
        return tBlock{qFromLittleEndian<quint16>(payload.constData()),
                      qFromLittleEndian<quint16>(payload.constData() + 2)};
    }

    V2DataExchangerProtocol *e;
};

class V2DataExchangerProtocol::NoTransferState : public BlockTransferState
{
public:
    using BlockTransferState::BlockTransferState;
    void onBlockData(const QByteArray &) override
    {
        qWarning().noquote() << "Received BlockData from" << e->uniqueIdText()
                             << "in NoTransferState. Ignoring.";
    }
    bool isIdle() const override { return true; }
};

// Keeps the result of a transfer until the reset; m_received tells whether m_blockData came from
// the device or was sent to it.
class V2DataExchangerProtocol::FinishedTransferState : public BlockTransferState
{
public:
    FinishedTransferState(V2DataExchangerProtocol *engine, bool received)
        : BlockTransferState(engine), m_received(received)
    {
    }
    void onBlockData(const QByteArray &payload) override
    {
        if (!m_received) {
            qWarning().noquote() << "Received BlockData from" << e->uniqueIdText()
                                 << "in FinishedTransferState (Sending). Ignoring.";
            return;
        }
        const int blockNo = payload.size() >= 2 ? qFromLittleEndian<quint16>(payload.constData()) : -1;
        qDebug().noquote() << "Received tBlock from" << e->uniqueIdText() << "indexed as blockNo" << blockNo
                           << ", although transfer is finished. Repeating last ACK.";
        // m_blockNo and m_nBlocks still hold their end values, for example 3 and 3, so this is the
        // same request that followed the last block.
        e->sendBlockRequest();
    }
    bool hasReceivedData() const override { return m_received; }

private:
    bool m_received;
};

// Sends m_blockData at the device's pace. A payload of 1100 bytes makes 3 blocks: requests 0, 1
// and 2 bring 512, 512 and 76 bytes, and request 3 only reports the end.
class V2DataExchangerProtocol::SendingTransferState : public BlockTransferState
{
public:
    using BlockTransferState::BlockTransferState;
    void onBlockData(const QByteArray &payload) override
    {
        const std::optional<tBlock> ref = blockRef(payload);
        if (!ref)
            return;
        const int requested = ref->blockNo;
        // Only the next number in line is taken. A repeated request for the current block neither
        // sends it again nor restarts the timer; repeating is left to resendBlock().
        if (requested != e->m_blockNo + 1) {
            qDebug().noquote() << "Received block request from" << e->uniqueIdText() << "for blockNo"
                               << requested << ", but we are at" << e->m_blockNo << "Ignoring.";
            return;
        }
        e->m_blockNo = requested;
        e->restartCmdTimer(e->progress());
        // A request for block m_nBlocks asks past the end: nothing is sent, and parseDatagram()
        // then finds the counters equal and finishes.
        if (e->m_blockNo < e->m_nBlocks)
            e->sendBlock();
    }
    bool isTransferring() const override { return true; }
    bool cancel() override
    {
        // The last block is on its way: the device may already act on the data.
        if (e->m_blockNo >= e->m_nBlocks - 1)
            return false;
        // Replaces this very state by NoTransferState; inState() keeps the object alive until the
        // return.
        e->sendCancelRequest();
        return true;
    }
    bool resendBlock() override
    {
        // There is nothing to repeat before the first request, when m_blockNo is -1, or once the
        // device has asked past the last block.
        if (e->m_blockNo < 0 || e->m_blockNo >= e->m_nBlocks)
            return false;
        e->sendBlock();
        return true;
    }
    void finish() override { e->setState(std::make_unique<FinishedTransferState>(e, false)); }
};

// Collects blocks strictly in order. Here m_blockNo is the block wanted next, while in
// SendingTransferState it is the block last asked for.
class V2DataExchangerProtocol::ReceivingTransferState : public BlockTransferState
{
public:
    using BlockTransferState::BlockTransferState;
    void onBlockData(const QByteArray &payload) override
    {
        const std::optional<tBlock> ref = blockRef(payload);
        if (!ref)
            return;
        const tBlock block = *ref;
        if (block.blockNo == e->m_blockNo) {
            if (e->m_nBlocks >= 0 && e->m_nBlocks != block.nBlocks)
                qDebug().noquote() << "nBlocks changed during block transfer from" << e->uniqueIdText() << ":"
                                   << e->m_nBlocks << "->" << block.nBlocks;
            // The start message announces bytes, not blocks, so the count of a non-empty transfer
            // is unknown until its first block arrives.
            e->m_nBlocks = block.nBlocks;
            // A block carries at most 512 bytes, and all of them together no more than the announced total.
            const QByteArray data = payload.mid(4, BlockSize);
            if (e->m_blockData.size() + qint64(data.size()) > e->m_expectedTotal) {
                qWarning().noquote() << "Block data from" << e->uniqueIdText() << "exceeds the announced"
                                     << e->m_expectedTotal << "bytes. Giving up.";
                // Returning right after this keeps a further block request from going out for the
                // failed command.
                e->failTransfer();
                return;
            }
            e->m_blockData.append(data);
            e->m_blockNo = block.blockNo + 1;
            e->restartCmdTimer(e->progress());
        } else {
            qDebug().noquote() << "Received tBlock from" << e->uniqueIdText() << "indexed as blockNo"
                               << block.blockNo << ", but I need blockNo" << e->m_blockNo
                               << ". Repeating request.";
        }
        // After a good block this asks for the next one or, with both counters equal, confirms the
        // last. After a wrong block it asks for the same one again and leaves the timer running.
        e->sendBlockRequest();
    }
    bool isTransferring() const override { return true; }
    bool cancel() override
    {
        e->sendCancelRequest();
        return true;
    }
    void finish() override { e->setState(std::make_unique<FinishedTransferState>(e, true)); }
};

V2DataExchangerProtocol::V2DataExchangerProtocol(AbstractDataExchanger *exchanger, QObject *parent)
    : AbstractDEProtocol(exchanger, parent), m_state(std::make_unique<NoTransferState>(this))
{
}

// Defined here because destroying the state pointers needs the complete BlockTransferState, which
// the header only declares.
V2DataExchangerProtocol::~V2DataExchangerProtocol() = default;

int V2DataExchangerProtocol::protocolVersion() const
{
    return V2;
}

void V2DataExchangerProtocol::setDefaultWaitTimeout(int ms)
{
    // A wait time set by the device stays in force; only a timeout still at the old default
    // follows the new one.
    if (m_waitTimeoutMs == m_defaultWaitTimeoutMs)
        m_waitTimeoutMs = ms;
    m_defaultWaitTimeoutMs = ms;
}

bool V2DataExchangerProtocol::isTransferring() const
{
    return m_state->isTransferring();
}

void V2DataExchangerProtocol::setState(std::unique_ptr<BlockTransferState> state)
{
    // Operations such as finish() and cancel() replace the state they run in. Destroying it at
    // once would pull the object away from under them, so it is parked instead.
    if (m_stateCallDepth > 0)
        m_retiredStates.push_back(std::move(m_state));
    m_state = std::move(state);
}

// Calls may nest, so retired states are freed only when the depth is back at 0. The deduced return
// type requires this definition to stand above its callers.
template<typename Op> auto V2DataExchangerProtocol::inState(Op op)
{
    struct Depth
    {
        V2DataExchangerProtocol *e;
        ~Depth()
        {
            if (--e->m_stateCallDepth == 0)
                e->m_retiredStates.clear();
        }
    } depth{this};
    ++m_stateCallDepth;
    return op(*m_state);
}

double V2DataExchangerProtocol::progress() const
{
    // Unknown or empty counts give 0, so that nothing downstream sees NaN or infinity.
    if (m_nBlocks <= 0)
        return 0.0;
    // Block 3 of 12 gives 0.25; the -1 before the first request of a sending transfer is clamped
    // to 0.
    return std::clamp(double(m_blockNo) / double(m_nBlocks), 0.0, 1.0);
}

BasicHeader V2DataExchangerProtocol::currentHeaderCopy() const
{
    const AbstractHeaderPtr header = currentCommand().header();
    if (header && header->protocolVersion() == V2)
        return BasicHeader(header->toByteArray());
    return BasicHeader();
}

void V2DataExchangerProtocol::send(const BasicHeader &message)
{
    if (!dataExchanger()->sendData(this, message.toByteArray()))
        qCritical() << "sendData called while udpSocket unavailable";
}

void V2DataExchangerProtocol::sendBlockRequest()
{
    BasicHeader request = currentHeaderCopy();
    // 0xFFFF stands for a count not known yet, as in the first request of a non-empty transfer.
    request.makeBlockMessage({quint16(m_blockNo), m_nBlocks < 0 ? quint16(0xFFFF) : quint16(m_nBlocks)}, {});
    send(request);
}

void V2DataExchangerProtocol::sendBlock()
{
    BasicHeader block = currentHeaderCopy();
    block.makeBlockMessage({quint16(m_blockNo), quint16(m_nBlocks)},
                           m_blockData.mid(m_blockNo * BlockSize, BlockSize));
    // The command's header has BLS set when it announced data; a copy that kept it would mark
    // every block as a new start.
    block.setFlag(BasicHeader::BLS, false);
    send(block);
}

void V2DataExchangerProtocol::sendCancelRequest()
{
    BasicHeader cancel = currentHeaderCopy();
    cancel.clearPayload();
    cancel.clearFlags();
    cancel.setFlag(BasicHeader::RES);
    qDebug().noquote() << "Sending cancel request to" << uniqueIdText();
    send(cancel);
    resetBlockTransfer();
}

void V2DataExchangerProtocol::failTransfer()
{
    m_failedInParse = true;
    failCurrentCommand();
}

void V2DataExchangerProtocol::startBlockTransfer(const DeviceCommand &cmd)
{
    // Rounds up: 512 bytes give 1 block and 513 give 2. An empty payload also gives 1, since -1 /
    // 512 truncates to 0.
    const qint64 blocks = (qint64(cmd.payload().size()) - 1) / BlockSize + 1;
    if (blocks > MaxBlocks) {
        // The 16-bit block reference would wrap.
        qWarning().noquote() << "Refusing to send" << cmd.payload().size() << "bytes to" << uniqueIdText()
                             << "in more than" << MaxBlocks << "blocks.";
        failCurrentCommand();
        return;
    }
    m_blockData = cmd.payload();
    m_nBlocks = int(blocks);
    // With -1 the first request that fits is the one for block 0. Nothing is sent until it comes.
    m_blockNo = -1;
    setState(std::make_unique<SendingTransferState>(this));
}

void V2DataExchangerProtocol::resetBlockTransfer()
{
    m_waitTold = false;
    setState(std::make_unique<NoTransferState>(this));
    // The idle counters must differ, because parseDatagram() takes equal ones for a completed
    // transfer.
    m_nBlocks = -1;
    m_blockNo = 0;
    m_blockData.clear();
    m_expectedTotal = 0;
}

AbstractHeaderPtr V2DataExchangerProtocol::parseDatagram(const QByteArray &datagram)
{
    auto header = QSharedPointer<BasicHeader>::create(datagram);
    const QByteArray payload = header->payload();
    // A wait returns before the block handling, so a transfer in progress keeps its state and
    // counters.
    if (header->flag(BasicHeader::WAI)) {
        if (payload.size() < 4) {
            qDebug() << "Received WAI packet without wait time, size" << payload.size();
        } else if (payload.at(0) != 0) {
            qDebug() << "Received WAI packet with unsupported flags" << quint8(payload.at(0));
        } else {
            // With the default unit of 10 ms, a value of 300 gives 3000 ms.
            m_waitTimeoutMs = m_waitUnitMs * qFromLittleEndian<quint16>(payload.constData() + 2);
            // Every wait prolongs the command: told once per command, however often the device asks.
            if (!m_waitTold) {
                m_waitTold = true;
                qDebug() << "WAI packet: Setting timeout to" << m_waitTimeoutMs << "ms";
            }
            restartCmdTimer(progress());
        }
        return header;
    }
    // The first message that is not a wait brings the default timeout back.
    m_waitTimeoutMs = m_defaultWaitTimeoutMs;
    m_failedInParse = false;
    if (header->isBlockStart()) {
        // A finished transfer is not idle either, so its data cannot be overwritten before the
        // reset.
        if (!m_state->isIdle()) {
            qWarning().noquote() << "Received StartBlockTx (BLS) from" << uniqueIdText()
                                 << "but transfer is already in progress. Ignoring packet.";
            return header;
        }
        if (payload.size() < 4) {
            qDebug().noquote() << "Received StartBlockTx (BLS) without length from" << uniqueIdText();
            return header;
        }
        const qint64 total = qFromLittleEndian<quint32>(payload.constData());
        const qint64 cap = currentCommand().maxAnswerSize();
        if (total > cap) {
            // What a transfer brings is held until its command ends: no host may make that more than the
            // answer needs.
            qWarning().noquote() << "Refusing a transfer of" << total << "bytes from" << uniqueIdText()
                                 << ": the answer takes at most" << cap;
            // Asking again would bring the same: the command ends here.
            failTransfer();
            m_failedInParse = false;
            return {};
        }
        m_expectedTotal = total;
        m_blockNo = 0;
        // An empty transfer has no block to wait for: with both counters at 0, the check at the
        // end finishes it on this same message.
        if (m_expectedTotal == 0)
            m_nBlocks = 0;
        qDebug().noquote() << "Expecting transfer of" << m_expectedTotal << "bytes"
                           << "from" << header->toString();
        setState(std::make_unique<ReceivingTransferState>(this));
        sendBlockRequest();
    }
    if (header->flag(BasicHeader::BLO))
        inState([&](BlockTransferState &s) { s.onBlockData(payload); });
    // A command that failed on this message is over; its header must not finish the next one.
    if (m_failedInParse) {
        m_failedInParse = false;
        return {};
    }
    // True after the last block received, or after the request past the last block sent. It stays
    // true until the reset, but finish() does nothing in FinishedTransferState.
    if (m_blockNo == m_nBlocks)
        inState([](BlockTransferState &s) { s.finish(); });
    return header;
}

QByteArray V2DataExchangerProtocol::blockTransferData(quint16)
{
    // Data still being collected is not handed out, nor is data that was sent.
    return m_state->hasReceivedData() ? m_blockData : QByteArray();
}

bool V2DataExchangerProtocol::tryAbort()
{
    return inState([](BlockTransferState &s) { return s.cancel(); });
}

bool V2DataExchangerProtocol::resendBlock()
{
    return inState([](BlockTransferState &s) { return s.resendBlock(); });
}

bool V2DataExchangerProtocol::isFinalResponse(const AbstractHeaderPtr &header)
{
    // A completed transfer to the program ends the command even if this message is not marked
    // final.
    return header->isFinal() || m_state->hasReceivedData();
}

bool V2DataExchangerProtocol::checkActionNumber(const BasicHeader &header)
{
    const int received = header.actionNumber();
    // A message with NTF must carry the next number, any other the current one. After 255 comes 0;
    // from the initial -1 the next is 0 as well.
    if (header.flag(BasicHeader::NTF))
        m_actionNumber = (m_actionNumber + 1) % 256;
    if (received == m_actionNumber)
        return true;
    qDebug().noquote() << "Action glitch detected in msg of type"
                       << QStringLiteral("0x%1").arg(header.messageType(), 0, 16)
                       << ", seqNo:" << header.sequenceNumber() << ", actionNo:" << m_actionNumber << "->"
                       << received;
    // Taking over the device's number reports a gap once instead of on every later message.
    m_actionNumber = received;
    return false;
}

} // namespace Ost
