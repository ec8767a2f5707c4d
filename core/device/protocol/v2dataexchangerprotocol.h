#pragma once

#include "core/device/protocol/abstractdeprotocol.h"
#include "core/device/protocol/basicheader.h"

#include <memory>
#include <vector>

namespace Ost {

// The engine of devices that speak protocol version 2: block transfers both ways in 512-byte blocks, waits
// the device asks for, cancels, and the action-number check that tells when a change on the device was
// missed.
class V2DataExchangerProtocol : public AbstractDEProtocol
{
    Q_OBJECT
public:
    static constexpr int BlockSize = 512;
    static constexpr int DefaultWaitTimeoutMs = 500;
    static constexpr int DefaultWaitUnitMs = 10;
    static constexpr int MaxBlocks = 0xFFFF;

    class BlockTransferState;
    class NoTransferState;
    class SendingTransferState;
    class ReceivingTransferState;
    class FinishedTransferState;

    V2DataExchangerProtocol(AbstractDataExchanger *exchanger, QObject *parent = nullptr);
    ~V2DataExchangerProtocol() override;

    int protocolVersion() const override;
    void startBlockTransfer(const DeviceCommand &cmd) override;
    void resetBlockTransfer() override;
    AbstractHeaderPtr parseDatagram(const QByteArray &datagram) override;
    // The received data once a transfer to the program finished, whatever sequence number is asked.
    QByteArray blockTransferData(quint16 sequenceNumber) override;
    bool tryAbort() override;
    bool resendBlock() override;
    bool isFinalResponse(const AbstractHeaderPtr &header) override;
    int currentTimeout() const override { return m_waitTimeoutMs; }
    int actionNumber() const override { return m_actionNumber; }

    // For a message with "ANS" and without "ERR"; false on an action glitch.
    bool checkActionNumber(const BasicHeader &header);

    // The wait without a "WAI", and the unit of a "WAI" time; injectable for tests.
    void setDefaultWaitTimeout(int ms);
    void setWaitUnit(int ms) { m_waitUnitMs = ms; }

    bool isTransferring() const;

private:
    double progress() const;
    BasicHeader currentHeaderCopy() const;
    void send(const BasicHeader &message);
    void sendBlockRequest();
    void sendBlock();
    void sendCancelRequest();
    void setState(std::unique_ptr<BlockTransferState> state);
    // Runs an operation of the current state, which may replace that state while it runs.
    template<typename Op> auto inState(Op op);
    void failTransfer();

    QByteArray m_blockData;
    int m_blockNo = 0;
    int m_nBlocks = -1;
    int m_waitTimeoutMs = DefaultWaitTimeoutMs;
    int m_actionNumber = -1;
    std::unique_ptr<BlockTransferState> m_state;
    // States replaced from inside their own operations, kept until the outermost operation returns.
    std::vector<std::unique_ptr<BlockTransferState>> m_retiredStates;
    int m_stateCallDepth = 0;
    qint64 m_expectedTotal = 0;
    int m_defaultWaitTimeoutMs = DefaultWaitTimeoutMs;
    int m_waitUnitMs = DefaultWaitUnitMs;
    bool m_failedInParse = false;
    // The current command's first wait was logged.
    bool m_waitTold = false;
};

} // namespace Ost
