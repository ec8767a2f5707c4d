// V1 datagrams from a device: both classifications, every getter of the response header, and the V1 engine
// with a command in flight. Byte 0 picks the command (a read by block transfer, a write of 1000 bytes, a
// plain command); then each datagram follows its 16-bit little-endian length.

#include "core/device/protocol/dataexchangerprotocol.h"
#include "core/device/protocol/v1header.h"
#include "core/device/transport/ipdataexchanger.h"
#include "fuzz/nullexchanger.h"

#include <QCoreApplication>

namespace {

// The remainder of kind sets the two flags passed to makeV1Record: 0 gives true and true, 1 gives
// true and false with the 1000-byte payload, 2 gives false and false. Only remainder 1 carries a
// payload.
Ost::DeviceCommand command(quint8 kind)
{
    QByteArray payload;
    if (kind % 3 == 1)
        payload = QByteArray(1000, 'x');
    Ost::tV1Record r = Ost::makeV1Record(0x2D, kind % 3 != 2, kind % 3 == 0);
    r.sequenceNumber = 1;
    r.value = quint16(payload.size());
    return Ost::DeviceCommand(Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))),
                              Ost::AbstractHeaderPtr(new Ost::V1CommandHeader(r, 254)), payload);
}

void readHeader(const QByteArray &datagram)
{
    const Ost::ResponseHeader h(datagram);
    // The volatile sum uses the getters' results, so an optimising build cannot drop the calls as
    // unused.
    volatile quint64 sink = h.uniqueId() + h.sequenceNumber() + h.messageType() + h.component() +
                            h.isFinal() + h.isError() + h.flag(15) + uint(h.payload().size()) +
                            uint(h.toString().size()) + h.payloadWord().value_or(0) + h.errorCode().value();
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // Qt allows one application object per process and keeps references to argc and argv, so all
    // of them are static and outlive the repeated calls.
    static int argc = 1;
    static char name[] = "v1_datagram";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 1)
        return 0;

    OstFuzz::NullExchanger exchanger(8 + Ost::BlockTransfer::BlockSize);
    Ost::DataExchangerProtocol engine(&exchanger);
    double lastProgress = 0.0;
    QObject::connect(&engine, &Ost::AbstractDEProtocol::cmdProgressed,
                     [&](const Ost::DeviceCommand &, double progress) { lastProgress = progress; });
    engine.queueCmd(command(data[0]));
    // The sum is cut to 8 bits again: byte 4 queues kinds 1 and 2, while byte 255 becomes 0 and
    // queues kind 0 twice.
    engine.queueCmd(command(data[0] + 1));

    const QHostAddress sender(QStringLiteral("127.0.0.1"));
    OstFuzz::forEachDatagram(data, size, 1, [&](const QByteArray &datagram) {
        Ost::classifyDatagram(datagram);
        Ost::IpDataExchanger::classifyDatagram(datagram, sender);
        readHeader(datagram);
        engine.onDatagram(datagram);
        const Ost::BlockTransfer *transfer = engine.blockTransfer();
        // Written as a negated range so that NaN, which fails both comparisons, aborts too. The
        // transfer pointer may be null and is tested before its size is read.
        if (!(lastProgress >= 0.0 && lastProgress <= 1.0) ||
            (transfer && transfer->data().size() > Ost::BlockTransfer::MaxDataSize))
            abort();
    });
    engine.failAll();
    return 0;
}
