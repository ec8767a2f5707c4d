// Bytes from a serial line: the SLIP decoder, fed in pieces whose sizes byte 0 sets, and the frame check of
// the UDP-like header on every frame it delivers.

#include "core/device/transport/slipdecoder.h"
#include "core/device/transport/slipudpport.h"
#include "fuzz/fuzzinput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = std::size_t(data[0]) + 1;
    Ost::SlipDecoder decoder;
    for (std::size_t pos = 1; pos < size; pos += piece) {
        const QByteArray bytes = OstFuzz::bytes(data + pos, std::min(piece, size - pos));
        for (const QByteArray &frame : decoder.feed(bytes)) {
            if (frame.size() < Ost::SlipDecoder::MinFrameSize ||
                frame.size() > Ost::SlipDecoder::MaxFrameSize)
                abort();
            const auto packet = Ost::SlipUdpPort::checkFrame(frame, 5002);
            if (packet && packet->payload.size() != frame.size() - Ost::SlipUdpPort::HeaderSize)
                abort();
        }
    }
    return 0;
}
