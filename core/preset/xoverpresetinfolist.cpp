/*
 * Parses a binary block into crossover preset infos and keeps them in three nested vectors:
 * product lines, their speaker components, their presets. The constructor cuts a header and its
 * channel words off the block at a time and hands each info to insert, which appends missing
 * groups at the end. Lookups by key turn the ids into a position of three indices by linear
 * search. Access by position goes through two helpers that check the bounds and return null
 * outside the list.
 */
#include "core/preset/xoverpresetinfolist.h"

#include "core/preset/exception.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Ost {

namespace {

// Static, because info() and find() hand it out by reference when nothing matches.
const XoverPresetInfo &defaultInfo()
{
    static const XoverPresetInfo info;
    return info;
}

// A zero-terminated Latin-1 text inside a fixed field.
QString terminatedText(const char *header, int offset, int width)
{
    // The search for the zero stays inside the field, so a 16-byte id holds at most 15 characters.
    const char *field = header + offset;
    const void *zero = std::memchr(field, 0, size_t(width));
    if (!zero)
        throw TreeImportFailure(QStringLiteral("Name misses 0 termination"));
    return QString::fromLatin1(field, int(static_cast<const char *>(zero) - field));
}

// Splits size bytes off the front of rest.
QByteArray splitOff(QByteArray &rest, int size)
{
    // Checked before anything is cut, so rest is unchanged when this throws.
    if (rest.size() < size)
        throw SplitOffParseFailed(size, rest.size());
    const QByteArray front = rest.left(size);
    rest.remove(0, size);
    return front;
}

// Serves all three nesting levels, since the elements of each are pairs with the id first. Ids are
// compared exactly, including case.
template<typename List> int indexOfKey(const List &list, const QString &key)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).first == key)
            return i;
    }
    return -1;
}

} // namespace

// Names, location and channel categories play no part in the comparison.
bool XoverPresetInfo::sameKey(const XoverPresetInfo &other) const
{
    return productLineId == other.productLineId && speakerComponentId == other.speakerComponentId &&
           presetId == other.presetId;
}

XoverPresetInfoProvider::~XoverPresetInfoProvider() = default;

XoverPresetInfoList::XoverPresetInfoList(QByteArray block)
{
    // The parameter is this constructor's own copy, so cutting from its front leaves the caller's
    // array as it was.
    QByteArray &rest = block;
    // A remainder shorter than a header ends the block without a message.
    while (rest.size() >= HeaderSize) {
        const QByteArray header = splitOff(rest, HeaderSize);
        const char *h = header.constData();
        // Read as unsigned, so that a byte of 0x80 or more does not turn negative: 0xFF claims 255
        // channels and needs 1020 bytes after the header.
        const int channels = quint8(h[2]);
        // Checked once for all channels, so each splitOff in the loop below finds its 4 bytes.
        if (rest.size() < 4 * channels)
            throw PresetListParseFailed(
                QStringLiteral("%1 channels claimed, %2 bytes left").arg(channels).arg(rest.size()));

        XoverPresetInfo info;
        // The seven text fields lie back to back from byte 8 on, and the last, 128 + 24, ends at
        // 152, which is HeaderSize. Each needs its own terminating zero; one without it ends the
        // whole parse.
        info.productLineName = terminatedText(h, 24, 24);
        info.speakerComponentName = terminatedText(h, 64, 24);
        info.productLineId = terminatedText(h, 8, 16);
        info.speakerComponentId = terminatedText(h, 48, 16);
        info.presetId = terminatedText(h, 88, 16);
        info.presetDisplayName = terminatedText(h, 104, 24);
        info.deviceName = terminatedText(h, 128, 24);
        info.sampleRateCode = quint8(h[3]);
        info.location = PresetInfoList::Index{quint8(h[1]), 0, quint8(h[0])};

        QVector<int> categories;
        categories.reserve(channels);
        for (int i = 0; i < channels; ++i) {
            const QByteArray word = splitOff(rest, 4);
            // Only the low byte of the little-endian word is kept: 0x00000103 gives 3.
            categories.append(int(qFromLittleEndian<quint32>(word.constData()) & 0xFF));
        }
        info.setChannelCategories(categories);

        // A duplicate costs only itself: its header and channel words are already cut off, so the
        // loop goes on at the next record. Other exceptions leave the constructor.
        try {
            insert(info);
        } catch (const DuplicateInfoException &e) {
            qWarning() << "Ignoring duplicate meta:" << e.first << e.second;
        }
    }
}

// A duplicate needs both of its groups to exist, so the check comes first and only reads. After
// it, a new group always receives the preset within the same call; the name lookups rely on this
// when they read entry 0 of a group.
void XoverPresetInfoList::insert(const XoverPresetInfo &info)
{
    int pl = indexOfKey(m_productLines, info.productLineId);
    if (pl >= 0) {
        const SpeakerComponents &components = m_productLines.at(pl).second;
        const int sc = indexOfKey(components, info.speakerComponentId);
        if (sc >= 0 && indexOfKey(components.at(sc).second, info.presetId) >= 0)
            throw DuplicateInfoException(info.productLineId + QLatin1Char('.') + info.speakerComponentId,
                                         info.presetId);
    }
    if (pl < 0) {
        m_productLines.append(qMakePair(info.productLineId, SpeakerComponents()));
        pl = m_productLines.size() - 1;
    }
    // Taken only after the append above, which may move the vector's elements.
    SpeakerComponents &components = m_productLines[pl].second;
    int sc = indexOfKey(components, info.speakerComponentId);
    if (sc < 0) {
        components.append(qMakePair(info.speakerComponentId, Presets()));
        sc = components.size() - 1;
    }
    components[sc].second.append(qMakePair(info.presetId, info));
}

// An absent key gives a position containing -1, which info() answers with the default info.
const XoverPresetInfo &XoverPresetInfoList::find(const XoverPresetKey &key) const
{
    return info(positionOf(key));
}

XoverPresetInfo XoverPresetInfoList::xoverPresetInfo(const XoverPresetKey &key) const
{
    return find(key);
}

// Searches from the outermost level inwards and keeps what it found before a miss: a known product
// line with an unknown speaker component gives productLine >= 0 and -1 for the other two.
XoverPresetPosition XoverPresetInfoList::positionOf(const XoverPresetKey &key) const
{
    XoverPresetPosition pos;
    pos.productLine = indexOfKey(m_productLines, key.productLineId);
    if (pos.productLine < 0)
        return pos;
    const SpeakerComponents &components = m_productLines.at(pos.productLine).second;
    pos.speakerComponent = indexOfKey(components, key.speakerComponentId);
    if (pos.speakerComponent < 0)
        return pos;
    pos.preset = indexOfKey(components.at(pos.speakerComponent).second, key.presetId);
    return pos;
}

// The pointer leads into the stored vectors, so an insert may invalidate it.
const XoverPresetInfoList::SpeakerComponents *XoverPresetInfoList::speakerComponentsAt(int productLine) const
{
    if (productLine < 0 || productLine >= m_productLines.size())
        return nullptr;
    return &m_productLines.at(productLine).second;
}

// Leaves the product line check to speakerComponentsAt; a non-null result proves both indices in
// range.
const XoverPresetInfoList::Presets *XoverPresetInfoList::presetsAt(int productLine,
                                                                   int speakerComponent) const
{
    const SpeakerComponents *components = speakerComponentsAt(productLine);
    if (!components || speakerComponent < 0 || speakerComponent >= components->size())
        return nullptr;
    return &components->at(speakerComponent).second;
}

const XoverPresetInfo &XoverPresetInfoList::info(const XoverPresetPosition &position) const
{
    const Presets *presets = presetsAt(position.productLine, position.speakerComponent);
    if (!presets || position.preset < 0 || position.preset >= presets->size())
        return defaultInfo();
    return presets->at(position.preset).second;
}

// Counts the presets of the position's speaker component; position.preset is ignored, so it may be
// -1.
int XoverPresetInfoList::presetCount(const XoverPresetPosition &position) const
{
    const Presets *presets = presetsAt(position.productLine, position.speakerComponent);
    return presets ? presets->size() : 0;
}

// Counts the speaker components of the position's product line; the other two indices are ignored.
int XoverPresetInfoList::channelEntryCount(const XoverPresetPosition &position) const
{
    const SpeakerComponents *components = speakerComponentsAt(position.productLine);
    return components ? components->size() : 0;
}

int XoverPresetInfoList::totalPresetCount() const
{
    int total = 0;
    for (const auto &line : m_productLines) {
        for (const auto &component : line.second)
            total += component.second.size();
    }
    return total;
}

QString XoverPresetInfoList::productLineIdAt(const XoverPresetPosition &position) const
{
    return speakerComponentsAt(position.productLine) ? m_productLines.at(position.productLine).first
                                                     : QString();
}

// The at() calls run only when presetsAt has confirmed both indices.
QString XoverPresetInfoList::speakerComponentIdAt(const XoverPresetPosition &position) const
{
    return presetsAt(position.productLine, position.speakerComponent)
               ? m_productLines.at(position.productLine).second.at(position.speakerComponent).first
               : QString();
}

QString XoverPresetInfoList::presetIdAt(const XoverPresetPosition &position) const
{
    const Presets *presets = presetsAt(position.productLine, position.speakerComponent);
    if (!presets || position.preset < 0 || position.preset >= presets->size())
        return QString();
    return presets->at(position.preset).first;
}

// The name is that of the first preset stored in the line; a different name in a later preset does
// not show here.
QString XoverPresetInfoList::productLineName(const QString &productLineId) const
{
    // The members are in the order preset, speakerComponent, productLine, so this is the first
    // preset of the first component.
    const XoverPresetPosition pos{0, 0, indexOfKey(m_productLines, productLineId)};
    return pos.productLine < 0 ? QString() : info(pos).productLineName;
}

QString XoverPresetInfoList::speakerComponentName(const QString &productLineId,
                                                  const QString &speakerComponentId) const
{
    const int pl = indexOfKey(m_productLines, productLineId);
    if (pl < 0)
        return QString();
    const int sc = indexOfKey(m_productLines.at(pl).second, speakerComponentId);
    return sc < 0 ? QString() : info(XoverPresetPosition{0, sc, pl}).speakerComponentName;
}

// Presets that share a slot leave a single entry, so the set can be smaller than
// totalPresetCount().
QSet<PresetInfoList::Index> XoverPresetInfoList::usedPresetIndices() const
{
    QSet<PresetInfoList::Index> used;
    for (const auto &line : m_productLines) {
        for (const auto &component : line.second) {
            for (const auto &preset : component.second) {
                if (const auto *slot = std::get_if<PresetInfoList::Index>(&preset.second.location))
                    used.insert(*slot);
            }
        }
    }
    return used;
}

QString XoverPresetInfoList::toString() const
{
    return QStringLiteral("XoverPresetInfoList(nPresets=%1,nProductLines=%2)")
        .arg(totalPresetCount())
        .arg(productLineCount());
}

} // namespace Ost
