// A datagram as the TFTP server reads it on its port (cut to 128 bytes) and as a transfer reads an
// acknowledgement.

#include "core/device/transport/tftpserver.h"
#include "fuzz/fuzzinput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray bytes = OstFuzz::bytes(data, size);
    QByteArray buffer = bytes.left(Ost::Tftp::RequestBufferSize);
    const int read = buffer.size();
    buffer.append(QByteArray(Ost::Tftp::RequestBufferSize - buffer.size(), '\0'));
    const Ost::TftpRequest request = Ost::Tftp::parseRequest(buffer, read);
    if (request.accepted && (request.fileName.size() + request.mode.size() > read || request.opcode != 1))
        abort();
    const Ost::TftpAck ack = Ost::Tftp::parseAck(bytes);
    if (ack.header.size() != 4)
        abort();
    return 0;
}
