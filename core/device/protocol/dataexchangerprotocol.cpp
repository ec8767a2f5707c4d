/*
 * Sorts incoming V1 datagrams by kind and drives at most one outgoing or incoming block transfer.
 * parseDatagram hands a response back as a header, while block traffic goes to m_transfer and
 * yields a null header. Progress made there restarts the command timer through checkProgress, and
 * blockTransferData gives out the bytes once the transfer has finished. m_transfer is null while
 * no transfer exists, so the public methods test it before use.
 */
#include "core/device/protocol/dataexchangerprotocol.h"

#include "core/device/protocol/protocolversion.h"
#include "core/device/protocol/v1header.h"

#include <QDebug>

namespace Ost {

DataExchangerProtocol::DataExchangerProtocol(AbstractDataExchanger *exchanger, QObject *parent)
    : AbstractDEProtocol(exchanger, parent)
{
}

DataExchangerProtocol::~DataExchangerProtocol() = default;

int DataExchangerProtocol::protocolVersion() const
{
    return V1;
}

void DataExchangerProtocol::startBlockTransfer(const DeviceCommand &cmd)
{
    if (cmd.payload().size() > BlockTransfer::MaxDataSize) {
        qWarning().noquote() << "Refusing to send" << cmd.payload().size() << "bytes to" << uniqueIdText()
                             << "in more than" << BlockTransfer::MaxBlocks << "blocks.";
        // Drops an earlier transfer as well, so that later block datagrams find nothing to feed
        // and blockTransferData returns empty.
        m_transfer.reset();
        failCurrentCommand();
        return;
    }
    m_transfer = std::make_unique<BlockTransfer>(cmd, dataExchanger(), this);
}

void DataExchangerProtocol::resetBlockTransfer()
{
    m_transfer.reset();
    // Without this, the next transfer would have to pass the progress of the last one before
    // checkProgress restarted the timer.
    m_lastProgress = 0.0;
}

void DataExchangerProtocol::checkProgress()
{
    // Callers must have tested m_transfer. The comparison is strict: going from 0.25 to 0.5
    // restarts the timer, but another datagram that leaves progress at 0.5 does not, so repeats
    // cannot keep a stalled command alive.
    const double p = m_transfer->progress();
    if (p > m_lastProgress) {
        m_lastProgress = p;
        restartCmdTimer(p);
    }
}

AbstractHeaderPtr DataExchangerProtocol::parseDatagram(const QByteArray &datagram)
{
    const int n = datagram.size();
    // -1 means no size check. BlockData keeps it, as its length varies.
    int expected = -1;
    AbstractHeaderPtr header;
    switch (classifyDatagram(datagram)) {
    case DatagramKind::CommandHeader:
        qDebug() << "Received cmdHeader. Not supported.";
        expected = 0;
        break;
    case DatagramKind::ResponseHeader:
        header = AbstractHeaderPtr(new ResponseHeader(datagram));
        expected = ResponseHeader::Size;
        break;
    case DatagramKind::BlockTxResponse:
        if (m_transfer) {
            // classifyDatagram accepts 12 bytes or more for this kind, so any surplus is cut off
            // here and then logged as a size mismatch below.
            m_transfer->onBlockTxResponse(datagram.left(12));
            checkProgress();
        } else {
            qDebug() << "Received BlockTxResponse, but no BlockTransfer going on here.";
        }
        expected = 12;
        break;
    case DatagramKind::BlockData:
        if (m_transfer) {
            m_transfer->onBlockData(datagram);
            checkProgress();
        } else {
            qDebug() << "Received BlockData, but no BlockTransfer going on here.";
        }
        break;
    case DatagramKind::V2Message:
    case DatagramKind::Invalid:
        qDebug() << "Failed to determine header type of received data.";
        qDebug() << "Ignoring block of size:" << n;
        break;
    }
    if (expected >= 0 && expected != n)
        qDebug() << "Command size differs from the size of received data:" << expected << "vs." << n;
    return header;
}

QByteArray DataExchangerProtocol::blockTransferData(quint16 sequenceNumber)
{
    if (!m_transfer)
        return {};
    if (!m_transfer->isFinished()) {
        qWarning() << "Attempt to access blockTransferData, but block transfer isn't finished yet.";
        return {};
    }
    // Keeps the data of one exchange from being taken as the answer to another.
    if (!m_transfer->matchesSequenceNumber(sequenceNumber)) {
        qWarning() << "Attempt to access blockTranferData, but checksum doesn't match";
        return {};
    }
    return m_transfer->data();
}

bool DataExchangerProtocol::resendBlock()
{
    return m_transfer && m_transfer->resendLast();
}

bool DataExchangerProtocol::isFinalResponse(const AbstractHeaderPtr &header)
{
    // The header must not be null, which parseDatagram returns for everything but a response.
    return header->isFinal();
}

int DataExchangerProtocol::currentTimeout() const
{
    const DeviceCommand cmd = currentCommand();
    // A finished transfer falls back to the command time-out.
    if (m_transfer && !m_transfer->isFinished() && m_transfer->progress() > 0.0)
        return cmd.blockTimeout();
    return cmd.commandTimeout();
}

} // namespace Ost
