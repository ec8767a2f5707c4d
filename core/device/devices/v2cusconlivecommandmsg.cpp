/*
 * Converts the command head to and from its fixed layout: flags in byte 0, id in bytes 2 to 24,
 * control index and type in bytes 25 and 26. Byte 1 is written as zero and ignored on reading.
 */
#include "core/device/devices/v2cusconlivecommandmsg.h"

namespace Ost {

QByteArray tV2CusConLiveCommandMsg::toBytes() const
{
    QByteArray out(Size, '\0');
    out[0] = char(flags);
    const QByteArray name = id.left(IdSize);
    std::copy(name.cbegin(), name.cend(), out.begin() + 2);
    out[25] = char(ctlIndex);
    out[26] = char(ctlType);
    return out;
}

bool tV2CusConLiveCommandMsg::fromBytes(const QByteArray &bytes, tV2CusConLiveCommandMsg *msg, int offset)
{
    if (!msg || offset < 0 || bytes.size() - offset < Size)
        return false;
    const char *p = bytes.constData() + offset;
    msg->flags = quint8(p[0]);
    // The length is bounded because an id that fills all 23 bytes has no terminating zero.
    msg->id = QByteArray(p + 2, int(qstrnlen(p + 2, IdSize)));
    msg->ctlIndex = quint8(p[25]);
    msg->ctlType = quint8(p[26]);
    return true;
}

} // namespace Ost
