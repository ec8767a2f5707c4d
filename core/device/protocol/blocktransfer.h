#pragma once

#include "core/device/protocol/devicecommand.h"

#include <QByteArray>

#include <memory>

namespace Ost {

class AbstractDataExchanger;
class AbstractDEProtocol;

// One V1 block transfer of the current command, either way. The device drives it with block-transfer
// responses whose 64-bit field names the blocks still missing; the program answers with the next block, or
// acknowledges received blocks with its own bit field.
class BlockTransfer
{
public:
    static constexpr int BlockSize = 504;
    static constexpr int MaxBlocks = 64;
    // The most a 64-bit field can name.
    static constexpr int MaxDataSize = MaxBlocks * BlockSize;
    static constexpr int HeaderSize = 8;

    class State;
    class InitialTransferState;
    class SendingTransferState;
    class ReceivingTransferState;
    class FinishedTransferState;

    // A command without header, or whose header is no request, starts out sending; a request waits for the
    // device. Neither the exchanger nor the engine is owned.
    BlockTransfer(const DeviceCommand &command, AbstractDataExchanger *exchanger, AbstractDEProtocol *engine);
    ~BlockTransfer();
    BlockTransfer(const BlockTransfer &) = delete;
    BlockTransfer &operator=(const BlockTransfer &) = delete;

    // The 12 bytes of a response of the device.
    void onBlockTxResponse(const QByteArray &response);
    void onBlockData(const QByteArray &datagram);
    bool isFinished() const;
    // 0 to 1.
    double progress() const;
    // Repeats the last block or acknowledgement; false when nothing was sent yet.
    bool resendLast();
    bool matchesSequenceNumber(quint16 sequenceNumber) const;

    // The payload when sending, the received data when receiving.
    QByteArray data() const { return m_data; }
    int numberOfBlocks() const { return m_nBlocks; }
    quint64 missing() const { return m_missing; }

    // The program's acknowledgement: DC FE, the bit field, status 0x8000.
    static QByteArray blockTxResponse(quint64 missing);
    static QByteArray blockMessage(int index, const QByteArray &data);

private:
    void setState(std::unique_ptr<State> state);
    void send(const QByteArray &message);
    QString peer() const;
    int lowestMissing() const;

    std::unique_ptr<State> m_state;
    DeviceCommand m_command;
    QByteArray m_data;
    QByteArray m_lastSent;
    AbstractDataExchanger *m_exchanger;
    AbstractDEProtocol *m_engine;
    int m_nBlocks;
    quint64 m_missing = 0;
    bool m_sized = false;
    // States replaced from inside their own operations, kept until the operation returns.
    std::unique_ptr<State> m_retired;
};

} // namespace Ost
