// The V2 engine fed device datagrams while a command is in flight. Byte 0 picks the command (a write with a
// block transfer, a read, a plain command); then each datagram follows its 16-bit little-endian length. A
// datagram goes where the transports send it: the action-number check for "ANS" without "ERR", the engine for
// "RES"; an empty one cancels the command.

#include "core/device/protocol/v2dataexchangerprotocol.h"
#include "core/device/transport/abstractdataexchanger.h"
#include "fuzz/fuzzinput.h"

#include <QCoreApplication>

namespace {

class Exchanger : public Ost::AbstractDataExchanger
{
public:
    bool sendData(Ost::AbstractDEProtocol *, const QByteArray &datagram) override
    {
        return !datagram.isEmpty() && datagram.size() <= 12 + 4 + Ost::V2DataExchangerProtocol::BlockSize;
    }
    bool isReady(Ost::AbstractDEProtocol *) override { return true; }
    void reportCmdSent(const Ost::DeviceCommand &) override {}
    void reportCmdTimedOut(const Ost::DeviceCommand &) override {}
    void prepareSend(Ost::AbstractDEProtocol *, const Ost::DeviceCommand &) override {}
};

Ost::DeviceCommand command(quint8 kind, quint16 seq)
{
    auto h = QSharedPointer<Ost::BasicHeader>::create();
    h->setType(6);
    h->setSequenceNumber(seq);
    h->setFlag(Ost::BasicHeader::EXP);
    QByteArray payload;
    if (kind % 3 == 0) {
        payload = QByteArray(1300, 'x');
        h->setFlag(Ost::BasicHeader::BLS);
        h->insertLength(quint32(payload.size()));
    } else if (kind % 3 == 1) {
        h->setFlag(Ost::BasicHeader::REQ);
    }
    return Ost::DeviceCommand(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), h, payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "v2_engine";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 1)
        return 0;

    Exchanger exchanger;
    Ost::V2DataExchangerProtocol engine(&exchanger);
    double lastProgress = 0.0;
    QObject::connect(&engine, &Ost::AbstractDEProtocol::cmdProgressed,
                     [&](const Ost::DeviceCommand &, double progress) { lastProgress = progress; });
    const Ost::DeviceCommand cmd = command(data[0], 1);
    engine.queueCmd(cmd);
    engine.queueCmd(command(data[0] + 1, 2));

    std::size_t pos = 1;
    while (pos + 2 <= size) {
        const std::size_t length = std::size_t(data[pos]) | std::size_t(data[pos + 1]) << 8;
        pos += 2;
        const QByteArray datagram = OstFuzz::bytes(data + pos, std::min(length, size - pos));
        pos += std::size_t(datagram.size());
        if (datagram.isEmpty()) {
            engine.cancelCmd(engine.currentCommand());
            continue;
        }
        const Ost::BasicHeader header(datagram);
        if (header.flag(Ost::BasicHeader::ANS) && !header.isError())
            engine.checkActionNumber(header);
        if (header.flag(Ost::BasicHeader::RES))
            engine.onDatagram(datagram);
        if (!(lastProgress >= 0.0 && lastProgress <= 1.0))
            abort();
    }
    engine.failAll();
    return 0;
}
