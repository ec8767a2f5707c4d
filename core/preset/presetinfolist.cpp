/*
 * Decodes the preset records a device sends into one list per component, encodes the first list
 * back, and answers questions about the lists. Both decoders check the data length, build a
 * complete list and hand it to addComponentList, which also keeps the smallest reported value.
 * Lookups by name or slot use the first list, which thus stands for the device; stateAt and
 * isUniform compare it with the others. Out-of-range positions give defaults instead of errors, so
 * callers need no prior check.
 */
#include "core/preset/presetinfolist.h"

#include "core/preset/devicedata.h"
#include "core/preset/exception.h"

#include <QDebugStateSaver>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Ost {

namespace {

// A name that fills all 23 bytes has no terminating zero, hence the bounded length.
QString nameField(const char *field)
{
    return QString::fromLatin1(field, int(qstrnlen(field, PresetInfoList::NameSize)));
}

// Latin-1 ("?" for other characters), cut to the field, stopping at a zero byte; the rest stays zero.
void writeName(char *field, const QString &name)
{
    const QByteArray bytes = name.toLatin1();
    const int length = int(qstrnlen(bytes.constData(), uint(qMin(bytes.size(), PresetInfoList::NameSize))));
    // Writes no terminator and does not clear the rest, so the field must be zero-filled
    // beforehand, as both encoders do.
    std::memcpy(field, bytes.constData(), size_t(length));
}

// The guard divides so that count * size cannot overflow.
void checkRecords(const QByteArray &data, int count, int recordSize)
{
    // With 64 bytes and 32-byte records at most 2 fit, so a count of 3 is refused and reported as
    // 96 bytes requested. A negative count is reported as 0.
    if (count < 0 || count > data.size() / recordSize) {
        const qint64 requested = qBound<qint64>(0, qint64(count) * recordSize, INT_MAX);
        throw SplitOffParseFailed(int(requested), data.size());
    }
}

} // namespace

bool PresetInfoList::Index::operator<(const Index &o) const
{
    const bool upA = up != 0, upB = o.up != 0;
    if (upA != upB)
        return !upA;
    if (bank != o.bank)
        return bank < o.bank;
    return index < o.index;
}

void PresetInfoList::addFromBinary32(const QByteArray &data, int count, int reported)
{
    // Must come before the loop, which reads through raw pointers. When it throws, no list has
    // been added.
    checkRecords(data, count, Record32Size);
    ComponentList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Record layout: flags at 0, bank and index at 1 and 2, base bank and base index at 3 and
        // 4, the value in 5 to 8, the name in 9 to 31.
        const char *r = data.constData() + i * Record32Size;
        const quint8 flags = quint8(r[0]);
        Entry e;
        e.index.up = flags & 1;
        e.index.bank = quint8(r[1]);
        e.index.index = quint8(r[2]);
        e.base.bank = quint8(r[3]);
        e.base.index = quint8(r[4]);
        // Bit 4 wins over bit 2: flags 6 give state 2, and flags 3 give state 1 with up set.
        e.state = (flags & 4) ? 2 : (flags & 2) ? 1 : 0;
        e.value = qFromLittleEndian<qint32>(r + 5);
        e.name = nameField(r + 9);
        list.append(e);
    }
    addComponentList(list, reported);
}

void PresetInfoList::addFromBinary26(const QByteArray &data, int count, int reported, bool strip)
{
    checkRecords(data, count, Record26Size);
    ComponentList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Record layout: index at 0, up flag in the lowest bit of byte 1, base index at 2, the
        // name in 3 to 25. There is no bank, state or value, so these keep their defaults of 0, 0
        // and -1.
        const char *r = data.constData() + i * Record26Size;
        Entry e;
        e.index.index = quint8(r[0]);
        e.index.up = strip ? 0 : (quint8(r[1]) & 1);
        e.base.index = strip ? 0 : quint8(r[2]);
        e.name = nameField(r + 3);
        list.append(e);
    }
    addComponentList(list, reported);
}

void PresetInfoList::addComponentList(const ComponentList &list, int reported)
{
    // A negative minimum means none is held yet, so the first value is taken as it is: 40 followed
    // by 32 gives 32.
    m_reportedMinimum = m_reportedMinimum < 0 ? reported : qMin(m_reportedMinimum, reported);
    m_components.append(list);
}

QByteArray PresetInfoList::toBinary32() const
{
    const ComponentList list = firstOrEmpty();
    // Zero-filled so that the unused end of each name field is zero.
    QByteArray out(list.size() * Record32Size, '\0');
    for (int i = 0; i < list.size(); ++i) {
        const Entry &e = list.at(i);
        char *r = out.data() + i * Record32Size;
        // The inverse of the flag decoding in addFromBinary32; any non-zero up is written as 1.
        r[0] = char((e.index.up ? 1 : 0) | (e.state == 1 ? 2 : 0) | (e.state == 2 ? 4 : 0));
        r[1] = char(e.index.bank);
        r[2] = char(e.index.index);
        r[3] = char(e.base.bank);
        r[4] = char(e.base.index);
        qToLittleEndian<qint32>(e.value, r + 5);
        writeName(r + 9, e.name);
    }
    return out;
}

QByteArray PresetInfoList::toBinary26() const
{
    QByteArray out;
    for (const Entry &e : firstOrEmpty()) {
        // The record has no bank byte, so an entry of another bank would read back as a different
        // slot in bank 0. The output can therefore hold fewer records than the list has entries.
        if (e.index.bank != 0 || e.base.bank != 0)
            continue;
        QByteArray r(Record26Size, '\0');
        r[0] = char(e.index.index);
        r[1] = char(e.index.up ? 1 : 0);
        r[2] = char(e.base.index);
        writeName(r.data() + 3, e.name);
        out += r;
    }
    return out;
}

PresetInfoList::ComponentList PresetInfoList::firstOrEmpty() const
{
    return m_components.isEmpty() ? ComponentList() : m_components.first();
}

const PresetInfoList::Entry *PresetInfoList::firstEntry(int position) const
{
    if (m_components.isEmpty() || position < 0 || position >= m_components.first().size())
        return nullptr;
    // Points into the stored list, so it must not be kept across a change of this object.
    return &m_components.first().at(position);
}

QString PresetInfoList::nameAt(int position) const
{
    const Entry *e = firstEntry(position);
    return e ? e->name : QString();
}

PresetInfoList::Index PresetInfoList::indexAt(int position) const
{
    const Entry *e = firstEntry(position);
    return e ? e->index : Index();
}

QString PresetInfoList::nameOf(const Index &index) const
{
    // An absent slot gives position -1, which firstEntry turns into null and so into an empty
    // name.
    const Entry *e = firstEntry(positionOf(index));
    return e ? e->name : QString();
}

int PresetInfoList::positionOf(const Index &index) const
{
    if (m_components.isEmpty())
        return -1;
    const ComponentList &list = m_components.first();
    // Linear search; of duplicate slots the first is found.
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).index == index)
            return i;
    }
    return -1;
}

QString PresetInfoList::baseNameAt(int position) const
{
    const Entry *e = firstEntry(position);
    // The base is itself a slot of the first list; if that slot is not listed, the name is empty.
    return e ? nameOf(e->base) : QString();
}

bool PresetInfoList::containsName(const QString &name) const
{
    const ComponentList list = firstOrEmpty();
    return std::any_of(list.begin(), list.end(), [&](const Entry &e) { return e.name == name; });
}

// Merges the components' states at one position: 1 only if all of them have 1, 2 if one has 2 or
// lacks the position, otherwise 0. So 1 and 1 give 1, 1 and 0 give 0, 1 and 2 give 2. With no
// lists, the first test holds and the answer is 1.
int PresetInfoList::stateAt(int position) const
{
    const auto has = [position](const ComponentList &l) { return position >= 0 && position < l.size(); };
    if (std::all_of(m_components.begin(), m_components.end(),
                    [&](const ComponentList &l) { return has(l) && l.at(position).state == 1; }))
        return 1;
    if (std::any_of(m_components.begin(), m_components.end(),
                    [&](const ComponentList &l) { return !has(l) || l.at(position).state == 2; }))
        return 2;
    return 0;
}

// Compares names and slots position by position, so the same presets in a different order are not
// uniform. Base, state and value are ignored.
bool PresetInfoList::isUniform() const
{
    if (m_components.isEmpty())
        return true;
    const ComponentList &first = m_components.first();
    for (int c = 1; c < m_components.size(); ++c) {
        const ComponentList &other = m_components.at(c);
        if (other.size() != first.size())
            return false;
        for (int i = 0; i < first.size(); ++i) {
            if (other.at(i).name != first.at(i).name || other.at(i).index != first.at(i).index)
                return false;
        }
    }
    return true;
}

// The default returned outside the lists equals the real slot 0 of bank 0; listSize tells the two
// apart.
PresetInfoList::Index PresetInfoList::indexAt(int position, int component) const
{
    if (component < 0 || component >= m_components.size())
        return Index();
    const ComponentList &list = m_components.at(component);
    return (position >= 0 && position < list.size()) ? list.at(position).index : Index();
}

int PresetInfoList::listSize(int component) const
{
    return (component >= 0 && component < m_components.size()) ? m_components.at(component).size() : 0;
}

PresetInfoList::ComponentList PresetInfoList::componentList(int component) const
{
    return (component >= 0 && component < m_components.size()) ? m_components.at(component) : ComponentList();
}

uint qHash(const PresetInfoList::Index &index, uint seed)
{
    // Index fills bits 0 to 7, bank 8 to 15 and up bit 16: index 5, bank 1 with up set gives 5 +
    // 256 + 65536 = 65797 before the seed.
    return (uint(index.index) + 256u * uint(index.bank) + (index.up ? 0x10000u : 0u)) ^ seed;
}

QDebug operator<<(QDebug dbg, const PresetInfoList::Index &index)
{
    // Restores the caller's spacing and quoting settings on return.
    const QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "PIL::Index(" << int(index.index) << ", up=" << (index.up != 0)
                            << ", bank=" << int(index.bank) << ")";
    return dbg;
}

bool presetListCarriesUpFlags(const DeviceData &deviceData)
{
    return deviceData.deviceTypeId() > 21;
}

} // namespace Ost
