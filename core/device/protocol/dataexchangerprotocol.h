#pragma once

#include "core/device/protocol/abstractdeprotocol.h"
#include "core/device/protocol/blocktransfer.h"

#include <memory>

namespace Ost {

// The engine of devices that speak protocol version 1 (V1 headers, V1 block transfers). It cannot cancel a
// running exchange and keeps no action number.
class DataExchangerProtocol : public AbstractDEProtocol
{
    Q_OBJECT
public:
    DataExchangerProtocol(AbstractDataExchanger *exchanger, QObject *parent = nullptr);
    ~DataExchangerProtocol() override;

    int protocolVersion() const override;
    // Refuses data a 64-bit field cannot name: the command times out before anything is sent.
    void startBlockTransfer(const DeviceCommand &cmd) override;
    void resetBlockTransfer() override;
    AbstractHeaderPtr parseDatagram(const QByteArray &datagram) override;
    QByteArray blockTransferData(quint16 sequenceNumber) override;
    bool resendBlock() override;
    bool isFinalResponse(const AbstractHeaderPtr &header) override;
    // The command's block time-out once its transfer made progress, else its command time-out.
    int currentTimeout() const override;
    int actionNumber() const override { return -1; }

    const BlockTransfer *blockTransfer() const { return m_transfer.get(); }

private:
    void checkProgress();

    std::unique_ptr<BlockTransfer> m_transfer;
    double m_lastProgress = 0.0;
};

} // namespace Ost
