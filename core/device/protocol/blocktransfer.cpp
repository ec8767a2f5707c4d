/*
 * Moves one payload in 504-byte blocks, driven by the device and tracked in a 64-bit field with
 * one bit per missing block. Incoming messages are checked for size and handed to the current
 * state object, which reads and changes the transfer's members through its pointer. A send starts
 * in the sending state and answers a response with the lowest missing block. A request starts in
 * the initial state, learns its block count from the first response, then receives. Both end in
 * the finished state once no bit is left.
 */
#include "core/device/protocol/blocktransfer.h"

#include "core/device/protocol/v1header.h"
#include "core/device/transport/abstractdataexchanger.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>

namespace Ost {

class BlockTransfer::State
{
public:
    explicit State(BlockTransfer *transfer) : t(transfer) {}
    virtual ~State() = default;
    virtual void onBlockTxResponse() = 0;
    virtual void onBlockData(const QByteArray &datagram) = 0;
    virtual bool isFinished() const { return false; }
    // Nothing is missing only before the device's first response: no progress yet.
    virtual double progress() const
    {
        if (t->m_missing == 0)
            return 0.0;
        // Blocks below the lowest missing one count as done: with blocks 1 and 2 of 3 missing,
        // this gives 1/3.
        return std::min(1.0, double(t->lowestMissing()) / double(std::max(1, t->m_nBlocks)));
    }

protected:
    void ignoreData(const char *state) const
    {
        qWarning().noquote() << "Received BlockData from" << t->peer()
                             << QStringLiteral("in %1. Ignoring.").arg(QLatin1String(state));
    }
    void ignoreResponse(const char *state) const
    {
        qWarning().noquote() << "Received BlockTxResponse from" << t->peer()
                             << QStringLiteral("in %1. Ignoring.").arg(QLatin1String(state));
    }

    BlockTransfer *t;
};

class BlockTransfer::FinishedTransferState : public State
{
public:
    using State::State;
    void onBlockTxResponse() override { ignoreResponse("FinishedTransferState"); }
    void onBlockData(const QByteArray &) override { ignoreData("FinishedTransferState"); }
    bool isFinished() const override { return true; }
    double progress() const override { return 1.0; }
};

class BlockTransfer::SendingTransferState : public State
{
public:
    using State::State;
    void onBlockTxResponse() override
    {
        if (t->m_missing == 0) {
            t->setState(std::make_unique<FinishedTransferState>(t));
            return;
        }
        // A field of 0x6 misses blocks 1 and 2, so block 1 goes out, payload bytes 504 to 1007.
        const int i = t->lowestMissing();
        // A block beyond the payload carries nothing: mid() never reads outside it.
        t->send(blockMessage(i, t->m_data.mid(i * BlockSize, BlockSize)));
    }
    void onBlockData(const QByteArray &) override { ignoreData("SendingTransferState"); }
};

class BlockTransfer::ReceivingTransferState : public State
{
public:
    using State::State;
    void onBlockTxResponse() override { ignoreResponse("ReceivingTransferState"); }
    void onBlockData(const QByteArray &datagram) override
    {
        const int i = quint8(datagram.at(7));
        // m_nBlocks is at most 64 in this state, so this check also keeps the shift by i within 64
        // bits.
        if (i >= t->m_nBlocks) {
            qWarning() << "Received block with unexpected index:" << i;
            return;
        }
        QByteArray data = datagram.mid(HeaderSize);
        const bool last = i + 1 == t->m_nBlocks;
        // Only the last block may be shorter than 504 bytes. Cutting an oversized one keeps the
        // copy below from running into the next block or past the buffer.
        if (data.size() > BlockSize || (!last && data.size() != BlockSize)) {
            qWarning() << "Received block with unexpected size:" << data.size() << "(expected" << BlockSize
                       << ")";
            data.truncate(BlockSize);
        }
        const quint64 bit = quint64(1) << i;
        // A repeated block (its acknowledgement was lost) is only acknowledged again.
        if (t->m_missing & bit) {
            // The last block reveals the true length: block 2 of a 3-block transfer with 100 bytes
            // gives 2 * 504 + 100 = 1108. It may arrive before the others, since they lie wholly
            // below the cut.
            if (last && !t->m_sized) {
                t->m_data.resize(i * BlockSize + data.size());
                t->m_sized = true;
            }
            std::copy(data.cbegin(), data.cend(), t->m_data.begin() + i * BlockSize);
            t->m_missing &= ~bit;
        }
        t->send(blockTxResponse(t->m_missing));
        if (t->m_missing == 0)
            t->setState(std::make_unique<FinishedTransferState>(t));
    }
};

class BlockTransfer::InitialTransferState : public State
{
public:
    using State::State;
    double progress() const override { return 0.0; }
    void onBlockTxResponse() override
    {
        const quint64 missing = t->m_missing;
        t->m_nBlocks = 0;
        // Counts up to the highest set bit, not the number of set bits: 0x7 and 0x5 both give 3
        // blocks.
        for (quint64 m = missing; m; m >>= 1)
            ++t->m_nBlocks;
        if (missing == 0) {
            t->setState(std::make_unique<FinishedTransferState>(t));
        } else {
            // Allocated in whole blocks so that each one can be stored at its own offset, whatever
            // the order of arrival.
            t->m_data = QByteArray(t->m_nBlocks * BlockSize, '\0');
            t->setState(std::make_unique<ReceivingTransferState>(t));
        }
        // This object has already been replaced; t is still readable because setState parks the
        // old state in m_retired.
        t->send(blockTxResponse(missing));
    }
    void onBlockData(const QByteArray &) override { ignoreData("InitialTransferState"); }
};

// Dividing and adding one gives a payload that fills its blocks exactly an extra, empty block:
// 1200 bytes make 3 blocks, 504 bytes make 2. For a request the count is replaced at the first
// response.
BlockTransfer::BlockTransfer(const DeviceCommand &command, AbstractDataExchanger *exchanger,
                             AbstractDEProtocol *engine)
    : m_state(std::make_unique<InitialTransferState>(this)), m_command(command), m_data(command.payload()),
      m_exchanger(exchanger), m_engine(engine), m_nBlocks(command.payload().size() / BlockSize + 1)
{
    const AbstractHeaderPtr header = command.header();
    if (!header || !header->isRequest())
        m_state = std::make_unique<SendingTransferState>(this);
}

BlockTransfer::~BlockTransfer() = default;

void BlockTransfer::setState(std::unique_ptr<State> state)
{
    // There is room for one retired state, so an operation may change state at most once; a second
    // change would destroy the state whose method is still running.
    m_retired = std::move(m_state);
    m_state = std::move(state);
}

QString BlockTransfer::peer() const
{
    return m_command.connection().address().toString();
}

int BlockTransfer::lowestMissing() const
{
    // Without this test the loop would find no set bit and shift past 63.
    if (m_missing == 0)
        return MaxBlocks;
    int i = 0;
    while (!((m_missing >> i) & 1u))
        ++i;
    return i;
}

void BlockTransfer::send(const QByteArray &message)
{
    // Stored only on success, so resendLast repeats the last message the exchanger accepted.
    if (m_exchanger->sendData(m_engine, message))
        m_lastSent = message;
    else
        qCritical() << "sendData called while udpSocket unavailable.";
}

QByteArray BlockTransfer::blockTxResponse(quint64 missing)
{
    QByteArray bytes(12, '\0');
    qToLittleEndian(V1BlockTxResponseMarker, bytes.data());
    qToLittleEndian(missing, bytes.data() + 2);
    qToLittleEndian(quint16(0x8000), bytes.data() + 10);
    return bytes;
}

QByteArray BlockTransfer::blockMessage(int index, const QByteArray &data)
{
    return v1BlockMarker() + char(quint8(index)) + data;
}

void BlockTransfer::onBlockTxResponse(const QByteArray &response)
{
    // Two marker bytes plus the 8-byte field; the status behind them is not read.
    if (response.size() < 10)
        return;
    // The states read m_missing, not the response, so it has to be set before they run.
    m_missing = qFromLittleEndian<quint64>(response.constData() + 2);
    m_state->onBlockTxResponse();
    m_retired.reset();
}

void BlockTransfer::onBlockData(const QByteArray &datagram)
{
    if (datagram.size() < HeaderSize)
        return;
    m_state->onBlockData(datagram);
    m_retired.reset();
}

bool BlockTransfer::isFinished() const
{
    return m_state->isFinished();
}

double BlockTransfer::progress() const
{
    return m_state->progress();
}

bool BlockTransfer::resendLast()
{
    if (m_lastSent.isEmpty())
        return false;
    if (!m_exchanger->sendData(m_engine, m_lastSent))
        qCritical() << "sendData called while udpSocket unavailable.";
    return true;
}

bool BlockTransfer::matchesSequenceNumber(quint16 sequenceNumber) const
{
    if (m_command.sequenceNumber() == int(sequenceNumber))
        return true;
    qWarning() << "BlockTransfer: Checksum mismatch";
    return false;
}

} // namespace Ost
