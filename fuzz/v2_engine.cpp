// The V2 engine fed device datagrams while a command is in flight. Byte 0 picks the command (a write with a
// block transfer, a read, a plain command); then each datagram follows its 16-bit little-endian length. A
// datagram goes where the transports send it: the action-number check for "ANS" without "ERR", the engine for
// "RES"; an empty one cancels the command.

#include "core/device/protocol/v2dataexchangerprotocol.h"
#include "fuzz/nullexchanger.h"

#include <QCoreApplication>

namespace {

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

    OstFuzz::NullExchanger exchanger(12 + 4 + Ost::V2DataExchangerProtocol::BlockSize);
    Ost::V2DataExchangerProtocol engine(&exchanger);
    double lastProgress = 0.0;
    QObject::connect(&engine, &Ost::AbstractDEProtocol::cmdProgressed,
                     [&](const Ost::DeviceCommand &, double progress) { lastProgress = progress; });
    const Ost::DeviceCommand cmd = command(data[0], 1);
    engine.queueCmd(cmd);
    engine.queueCmd(command(data[0] + 1, 2));

    OstFuzz::forEachDatagram(data, size, 1, [&](const QByteArray &datagram) {
        if (datagram.isEmpty()) {
            engine.cancelCmd(engine.currentCommand());
            return;
        }
        const Ost::BasicHeader header(datagram);
        if (header.flag(Ost::BasicHeader::ANS) && !header.isError())
            engine.checkActionNumber(header);
        if (header.flag(Ost::BasicHeader::RES))
            engine.onDatagram(datagram);
        if (!(lastProgress >= 0.0 && lastProgress <= 1.0))
            abort();
    });
    engine.failAll();
    return 0;
}
