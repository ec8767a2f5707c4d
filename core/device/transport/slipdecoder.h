#pragma once

#include <QByteArray>
#include <QList>

namespace Ost {

// SLIP (RFC 1055) framing as a value object: bytes in, frames out. Frames shorter than 8 bytes (the UDP-like
// header) vanish; a frame may hold at most 65535 bytes, beyond that it is dropped up to the next END.
class SlipDecoder
{
public:
    static constexpr quint8 End = 0xC0;
    static constexpr quint8 Esc = 0xDB;
    static constexpr quint8 EscEnd = 0xDC;
    static constexpr quint8 EscEsc = 0xDD;
    static constexpr int MinFrameSize = 8;
    static constexpr int MaxFrameSize = 65535;

    // The frames that the bytes complete, in order.
    QList<QByteArray> feed(const QByteArray &bytes);

    // END, the frame with END and ESC escaped, END.
    static QByteArray encode(const QByteArray &frame);

private:
    quint8 m_last = 0;
    QByteArray m_frame;
    bool m_overflow = false;
};

} // namespace Ost
