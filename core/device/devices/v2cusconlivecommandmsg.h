#pragma once

// The 27-byte head of a custom-control live command (message type 14), shared by the syncer that sends it
// and the demo devices that answer it. The command's payload follows the head.

#include <QByteArray>
#include <QtGlobal>

namespace Ost {

struct tV2CusConLiveCommandMsg
{
    static constexpr int Size = 27;
    static constexpr int IdSize = 23;
    static constexpr quint8 FlagBypassed = 0x01;
    static constexpr quint8 FlagWholeController = 0x02;
    static constexpr quint8 WholeController = 0xFF; // control index and type of the whole-controller command

    quint8 flags = 0;
    QByteArray id; // the controller's id; at most IdSize bytes are written, the rest padded with zeros
    quint8 ctlIndex = 0;
    quint8 ctlType = 0;

    bool bypassed() const { return flags & FlagBypassed; }
    bool wholeController() const { return flags & FlagWholeController; }

    // Always Size bytes.
    QByteArray toBytes() const;
    // Reads the head at offset; false (msg untouched) when fewer than Size bytes remain there. The id ends at
    // its first zero byte.
    static bool fromBytes(const QByteArray &bytes, tV2CusConLiveCommandMsg *msg, int offset = 0);
};

} // namespace Ost
