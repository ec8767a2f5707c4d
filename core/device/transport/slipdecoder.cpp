/*
 * Turns serial bytes into frames and back. The partial frame, the last byte and the overflow mark
 * outlive a call to feed, so a frame or an escape pair may be split between reads. The END that
 * encode puts first closes any noise before the frame, and the empty frame between two ENDs is
 * dropped as too short.
 */
#include "core/device/transport/slipdecoder.h"

namespace Ost {

QList<QByteArray> SlipDecoder::feed(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    for (const char c : bytes) {
        const quint8 byte = quint8(c);
        if (byte == End) {
            m_last = End;
            if (!m_overflow && m_frame.size() >= MinFrameSize)
                frames << m_frame;
            m_frame.clear();
            m_overflow = false;
            continue;
        }
        if (byte == Esc) {
            m_last = Esc;
            continue;
        }
        quint8 decoded = byte;
        if (m_last == Esc)
            decoded = byte == EscEnd ? End : byte == EscEsc ? Esc : byte;
        // Keeps the raw byte, not the decoded one: after DB DD the result is DB, and storing that
        // would turn a following plain DC into C0.
        m_last = byte;
        if (m_overflow)
            continue;
        if (m_frame.size() >= MaxFrameSize) {
            // Could never pass the length check: resynchronise at the next END.
            m_frame.clear();
            m_overflow = true;
            continue;
        }
        m_frame.append(char(decoded));
    }
    return frames;
}

QByteArray SlipDecoder::encode(const QByteArray &frame)
{
    QByteArray out;
    out.reserve(frame.size() + 16);
    out.append(char(End));
    for (const char c : frame) {
        if (quint8(c) == End) {
            out.append(char(Esc));
            out.append(char(EscEnd));
        } else if (quint8(c) == Esc) {
            out.append(char(Esc));
            out.append(char(EscEsc));
        } else {
            out.append(c);
        }
    }
    out.append(char(End));
    return out;
}

} // namespace Ost
