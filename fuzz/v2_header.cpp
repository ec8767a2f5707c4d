// A V2 message as a device sends it: every getter, the debug text and the payload word, on any bytes.

#include "core/device/protocol/basicheader.h"
#include "fuzz/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray bytes = OstFuzz::bytes(data, size);
    const Ost::BasicHeader h(bytes);
    for (int bit = -1; bit <= 16; ++bit)
        h.flag(bit);
    h.isFinal();
    h.isRequest();
    h.isBlockStart();
    const Ost::DeviceErrorCode code = h.errorCode();
    code.toString();
    for (int n = 0; n < 8; ++n)
        code.detailBit(n);
    h.uniqueId();
    h.sequenceNumber();
    h.component();
    h.messageType();
    h.actionNumber();
    const QByteArray payload = h.payload();
    if (payload.size() != qMax(0, bytes.size() - Ost::BasicHeader::HeaderSize))
        abort();
    h.toString();
    if (const auto word = h.payloadWord(); word && payload.size() < 4)
        abort();
    Ost::DeviceErrorCode::fromPayload(payload).toString();
    if (h.toByteArray() != bytes)
        abort();

    // The engine's copies of a command header: block message and cancel request.
    Ost::BasicHeader block(bytes);
    block.makeBlockMessage({quint16(size), quint16(size >> 16)}, payload.left(512));
    if (block.payload().size() != 4 + qMin(512, payload.size()))
        abort();
    Ost::BasicHeader cancel(bytes);
    cancel.clearPayload();
    cancel.clearFlags();
    if (cancel.toByteArray().size() != Ost::BasicHeader::HeaderSize)
        abort();
    return 0;
}
