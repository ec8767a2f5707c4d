/*
 * Converts single live edits between a preset address with its value and the 16-byte record a
 * device exchanges, and splits or joins whole messages of such records. Outgoing, fromTreeItem
 * picks the number, text or routing form, the constructor lays out the levels, and toBytes joins
 * the results. Incoming, fromBytes cuts the message and checks the flags and text lengths, then
 * address turns the levels back into a path. Both directions must agree on the reversed level
 * order and on the value field holding the text length.
 */
#include "core/device/devices/livecmd.h"

#include "core/binary/binarymapperbase.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/tagcodes.h"
#include "core/preset/treeitem.h"

#include <QDebug>
#include <QStringList>
#include <QtEndian>

namespace Ost {

namespace {

// Bits 0 and 7 pass. A crt byte of 0x02 would leave a bit over after masking and cause the whole
// message to be dropped.
constexpr quint8 AcceptedCrtBits = 0x81;

bool hasBinaryForm(const ItemProperties *p)
{
    const int t = p->type();
    return !p->valueList().isEmpty() || t == ItemProperties::EnumType || t == QMetaType::Bool ||
           t == QMetaType::Int || t == QMetaType::Double || t == QMetaType::QColor;
}

} // namespace

// For a three-element address n is 2: element 1 goes to level 2 (bytes 4 and 5) and element 2 to
// level 1 (bytes 2 and 3). Unused levels stay zero, and level 5 ends at byte 11, just before the
// value.
LiveCmd::LiveCmd(const TIAddr &addr, quint32 value, bool flag)
{
    m_record[1] = flag ? 1 : 0;
    // The element right below the first goes to level n, the deepest to level 1. What the record cannot hold
    // is refused rather than sent to another item: more than five levels, an index above 255, a tag without
    // id.
    const int n = addr.size() - 1;
    if (n > LevelCount)
        throw TreeItemDataOutOfRange(n, addr.at(addr.size() - 1).tag);
    for (int i = 1; i <= n; ++i) {
        const int level = n - i + 1;
        const TIAddr::Element &e = addr.at(i);
        const quint8 id = tagCode(e.tag);
        if (id == 0)
            throw TreeItemDataOutOfRange(0, e.tag);
        if (e.index < 0 || e.index > 0xFF)
            throw TreeItemDataOutOfRange(e.index, e.tag);
        m_record[size_t(2 * level)] = id;
        m_record[size_t(2 * level + 1)] = quint8(e.index);
    }
    setValue(value);
}

LiveCmd LiveCmd::fromTreeItem(const TIAddr &addr, DPreset *preset, bool flag)
{
    // Routing items are packed by the mapper and not through item properties, so they branch off
    // before the item lookup. The caller's flag is dropped here, as it is for text.
    if (addr.size() > 0 && addr.at(0).tag == QLatin1String("matrix")) {
        const QVariant v = preset->value(addr);
        const RoutingItem routing = v.canConvert<RoutingItem>() ? v.value<RoutingItem>() : RoutingItem();
        quint16 word = 0;
        BinaryMapperBase::packRoutingWord(word, routing);
        return LiveCmd(addr, word, false);
    }
    const TreeItem *item = preset->item(addr);
    const ItemProperties *props = item->itemProperties();
    if (hasBinaryForm(props))
        return LiveCmd(addr, quint32(props->binaryValue(item->value())), flag);
    LiveCmd cmd(addr, 0, false);
    // The length counts the closing zero: a four-character text gives a five-byte payload and the
    // value 5, which fromBytes uses to find the next record.
    cmd.m_payload = item->value().toString().toLatin1() + QByteArray(1, '\0');
    cmd.m_record[0] = TextFollows;
    cmd.setValue(quint32(cmd.m_payload.size()));
    return cmd;
}

LiveCmd LiveCmd::fromRecord(const QByteArray &record, const QByteArray &payload)
{
    LiveCmd cmd;
    // A short record leaves the remaining bytes zero, and bytes past the sixteenth are ignored.
    for (int i = 0; i < RecordSize && i < record.size(); ++i)
        cmd.m_record[size_t(i)] = quint8(record.at(i));
    cmd.m_payload = payload;
    return cmd;
}

TIAddr LiveCmd::address(const LiveCmd &cmd)
{
    TIAddr addr = devicePath();
    // Runs from level 5 down because the highest used level lies nearest the root, which undoes
    // the constructor's reversal.
    for (int level = LevelCount; level >= 1; --level) {
        const auto [tagId, index] = cmd.level(level);
        const QString tag = tagForCode(tagId);
        if (!tag.isEmpty())
            addr = addr.child(tag, index);
    }
    return addr;
}

quint32 LiveCmd::value() const
{
    // Bytes 12 to 15 are little-endian whatever the host, so 0x0102 is stored as 02 01 00 00.
    return qFromLittleEndian<quint32>(m_record.data() + 12);
}

void LiveCmd::setValue(quint32 value)
{
    qToLittleEndian(value, m_record.data() + 12);
}

std::pair<quint8, quint8> LiveCmd::level(int n) const
{
    // An out-of-range level reads like an unused one, with tag id 0.
    if (n < 1 || n > LevelCount)
        return {0, 0};
    return {m_record[size_t(2 * n)], m_record[size_t(2 * n + 1)]};
}

QString LiveCmd::toString() const
{
    QString text;
    for (int n = 1; n <= LevelCount; ++n) {
        const auto [tagId, index] = level(n);
        if (tagId == 0)
            break;
        text += QStringLiteral("[%1, %2]").arg(tagId).arg(index);
    }
    return text + QStringLiteral(" -> %1").arg(m_payload.isEmpty() ? QString::number(value())
                                                                   : QString::fromLatin1(m_payload));
}

LiveCmdGroup LiveCmdGroup::fromBytes(const QByteArray &data)
{
    LiveCmdGroup group;
    int pos = 0;
    while (data.size() - pos >= LiveCmd::RecordSize) {
        const QByteArray record = data.mid(pos, LiveCmd::RecordSize);
        pos += LiveCmd::RecordSize;
        const quint8 crt = quint8(record.at(0));
        // One unsupported flag discards the commands already read as well, so a caller gets the
        // whole message or nothing.
        if (crt & ~AcceptedCrtBits) {
            qWarning().noquote() << "Live cmd contains unsupported crt flags"
                                 << QStringLiteral("0b%1").arg(crt, 0, 2);
            return {};
        }
        QByteArray payload;
        if (crt & LiveCmd::TextFollows) {
            const quint32 length = qFromLittleEndian<quint32>(record.constData() + 12);
            const qint64 left = data.size() - pos;
            // Compared in 64 bits because the length is an unsigned 32-bit number from the
            // message. Once it is known to fit in the bytes left, the casts to int below cannot
            // overflow.
            if (qint64(length) > left) {
                qWarning() << "Live cmd advertises string of length" << length << "but only" << left
                           << "bytes are left";
                return {};
            }
            payload = data.mid(pos, int(length));
            // Steps over the text to the next record: with a five-byte text in the first command,
            // the second record starts at 21.
            pos += int(length);
        }
        group.append(LiveCmd::fromRecord(record, payload));
    }
    return group;
}

QByteArray LiveCmdGroup::toBytes() const
{
    QByteArray bytes;
    for (const LiveCmd &cmd : *this)
        bytes += cmd.record() + cmd.payload();
    return bytes;
}

QString LiveCmdGroup::toString() const
{
    if (size() == 1)
        return QStringLiteral("Cmd") + first().toString();
    QStringList texts;
    for (const LiveCmd &cmd : *this)
        texts << cmd.toString();
    return QStringLiteral("Group { ") + texts.join(QStringLiteral("; ")) + QStringLiteral(" }");
}

TIAddr devicePath()
{
    return TIAddr{"device"};
}

} // namespace Ost
