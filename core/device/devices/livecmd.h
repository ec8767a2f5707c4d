#pragma once

#include "core/preset/tiaddr.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <array>

namespace Ost {

class DPreset;

// One live command: the 16-byte record as it travels (CRT flags, flag byte, five (tag id, index) levels with
// the deepest first, a 32-bit value) and, when CRT bit 0 is set, a Latin-1 text payload ending in a zero
// byte.
class LiveCmd
{
public:
    static constexpr int RecordSize = 16;
    static constexpr int LevelCount = 5;
    static constexpr quint8 TextFollows = 0x01;

    LiveCmd() = default;
    // Levels from the address below its first element ("device" or "matrix"); CRT flags 0, no payload.
    // Ost::TreeItemDataOutOfRange for more than five levels, an index outside 0-255 or a tag without id.
    LiveCmd(const TIAddr &addr, quint32 value, bool flag);
    // The command that sets the preset's current value at the address: its binary form, or its text; for a
    // "matrix" address the packed routing word.
    static LiveCmd fromTreeItem(const TIAddr &addr, DPreset *preset, bool flag);
    // A received record and its payload as they are.
    static LiveCmd fromRecord(const QByteArray &record, const QByteArray &payload);

    // The address a received record denotes: "device" and its levels from the highest down; levels whose tag
    // id the tag table does not name are skipped.
    static TIAddr address(const LiveCmd &cmd);

    quint8 crtFlags() const { return quint8(m_record[0]); }
    bool flag() const { return m_record[1] & 1; }
    quint32 value() const;
    // (tag id, index) of level 1 (deepest) to 5.
    std::pair<quint8, quint8> level(int n) const;
    QByteArray record() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_record.data()), RecordSize);
    }
    QByteArray payload() const { return m_payload; }

    // "[tag, index]…" up to the first unused level, then " -> " and the text or the value.
    QString toString() const;

    bool operator==(const LiveCmd &other) const
    {
        return m_record == other.m_record && m_payload == other.m_payload;
    }

private:
    void setValue(quint32 value);

    std::array<quint8, RecordSize> m_record{};
    QByteArray m_payload;
};

// The commands of one editing step, or of one device notification, in order.
class LiveCmdGroup : public QVector<LiveCmd>
{
public:
    using QVector<LiveCmd>::QVector;

    // The records of a received message; empty, with a warning, when it is malformed. Fewer than 16 trailing
    // bytes are ignored.
    static LiveCmdGroup fromBytes(const QByteArray &data);
    // The records and payloads one after the other, as the message carries them.
    QByteArray toBytes() const;
    // "Cmd…" for one command, else "Group { …; … }".
    QString toString() const;
};

// The one-element address ("device", 0).
TIAddr devicePath();

} // namespace Ost

Q_DECLARE_METATYPE(Ost::LiveCmd)
Q_DECLARE_METATYPE(Ost::LiveCmdGroup)
