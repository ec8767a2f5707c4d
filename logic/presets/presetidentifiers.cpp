/*
 * Turns the speaker identification held in a preset tree into an info structure, a lookup key or a
 * fixed-layout binary record, and checks ids as they are typed. The info and the packed record
 * read the same per-output meta items, the first taking their plain values and the second their
 * binary values. The list functions at the end flatten the product line, component and preset
 * levels into positions and use keys to match one list against another.
 */
#include "logic/presets/presetidentifiers.h"

#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/jsonreaders.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"

#include <QtEndian>

#include <QRegularExpression>
#include <QStringList>

namespace Tav {

namespace {
// The numbering runs opposite to QValidator::State, where 0 is invalid and 2 acceptable, so these
// values must be translated rather than cast.
enum Answer
{
    Valid = 0,
    Incomplete = 1,
    Invalid = 2
};
} // namespace

// Length and forbidden dots are checked first, then the general name pattern, and last the rules
// of the kind. Incomplete means that further typing can still make the text valid.
int checkSystemId(const QString &text, int kind)
{
    const QChar dot('.');
    if (text.size() >= 16 || (kind == 2 && text.contains(dot)))
        return Invalid;
    switch (Ost::matchesNamePattern(text, QString())) {
    case 0:
        break;
    case 2: // empty
    case 5: // an empty part
        return Incomplete;
    case 6: // a first part of 10 or more
        // This answer is final for the other kinds: the kind rules below are not reached.
        return kind == 0 || kind == 3 ? Invalid : Valid;
    default:
        return Invalid;
    }
    // Kind 0 needs at least two parts, so a text without a dot is only a beginning.
    if (kind == 0)
        return text.contains(dot) ? Valid : Incomplete;
    // Kind 3 allows one optional version part: "abc" and "abc.v12" are valid, "abc.v" is
    // incomplete, and "abc.v123" or a second dot is invalid.
    if (kind == 3) {
        const QStringList parts = text.split(dot);
        if (parts.size() > 2)
            return Invalid;
        if (parts.size() == 2) {
            static const QRegularExpression version(QStringLiteral("^v[0-9]{1,2}$"));
            if (parts.at(1) == QLatin1String("v"))
                return Incomplete;
            return version.match(parts.at(1)).hasMatch() ? Valid : Invalid;
        }
    }
    return Valid;
}

namespace {

constexpr int kMaxChannelCategory = 11;

const Ost::TIAddr &speakerMetaAddress()
{
    static const Ost::TIAddr address{"device", "speaker-meta"};
    return address;
}

QString presetMetaText(const Ost::DPreset &preset, const char *tag)
{
    return preset.value(speakerMetaAddress().child(QString::fromLatin1(tag))).toString();
}

// Used for both the info and the packed record, so both list the channels in the same order.
QList<Ost::TreeItem *> channelMetaItems(const Ost::DPreset &preset)
{
    return preset.findItems(
        Ost::TIAddr::pattern({"device", "output", Ost::TIAddr::AnyIndex{}, "speaker-channel-meta"}));
}

// The number the item's properties assign to its current value, which is what binary records carry
// in place of the value itself.
int binaryValueOf(const Ost::TreeItem *item)
{
    return item->itemProperties()->binaryValue(item->value());
}

// Replaces as many bytes as it writes, so the record keeps its size and later offsets stay right.
// Shorter text leaves zeros behind it; text that fills the width has no terminating zero. Offset
// plus width must lie within the record.
void putText(QByteArray &record, int offset, int width, const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(width);
    record.replace(offset, bytes.size(), bytes);
}

} // namespace

Ost::XoverPresetInfo xoverPresetInfoFromPreset(const Ost::DPreset &preset, std::optional<int> row)
{
    Ost::XoverPresetInfo info;
    info.productLineName = presetMetaText(preset, "product-line-name");
    info.speakerComponentName = presetMetaText(preset, "speaker-component-name");
    info.productLineId = presetMetaText(preset, "product-line-id");
    info.speakerComponentId = presetMetaText(preset, "speaker-component-id");
    info.presetId = presetMetaText(preset, "preset-id");
    info.presetDisplayName = presetMetaText(preset, "preset-display-name");
    info.deviceName = preset.value(Ost::TIAddr{"device", "name"}).toString();
    const QString categoryTag = QStringLiteral("speaker-channel-category");
    QVector<int> categories;
    for (const Ost::TreeItem *meta : channelMetaItems(preset)) {
        const int category = meta->childValue(categoryTag).toInt();
        // Categories 0 to 11 pass; one bad channel abandons the whole info with an exception.
        if (category < 0 || category > kMaxChannelCategory)
            throw Ost::TreeItemDataOutOfRange(category, categoryTag);
        categories.append(category);
    }
    info.setChannelCategories(categories);
    info.sampleRateCode = Ost::presetSampleRateCode(preset);
    // Without a row the location keeps the initial value of the structure.
    if (row)
        info.location = qint32(*row);
    return info;
}

QString threeLineTooltip(const Ost::XoverPresetInfo &info)
{
    // The three-argument form of arg substitutes in one pass, so a "%2" inside a name is not taken
    // for a placeholder.
    return QStringLiteral("%1<br/><b>%2</b><br/><i>%3</i>")
        .arg(info.productLineName, info.speakerComponentName, info.presetDisplayName);
}

// Four single bytes come first, then two 16-bit bands, then texts from offset 8. The fields adjoin
// and the last ends at 128 + 24 = 152, which the record size must cover.
QByteArray speakerMetaRecord(const Ost::DPreset &preset, const QByteArray &key)
{
    QByteArray record(speakerMetaRecordSize, '\0');
    // Valid only until the record's buffer changes, so all writes through it come before the
    // putText calls.
    uchar *p = reinterpret_cast<uchar *>(record.data());
    // Byte 2 of the key goes first and byte 0 second; byte 1 is not used. A key too short for
    // either leaves a 0 there.
    p[0] = key.size() > 2 ? quint8(key.at(2)) : 0;
    p[1] = key.isEmpty() ? 0 : quint8(key.at(0));
    p[2] = quint8(preset.childCount(Ost::TIAddr{"device"}, QStringLiteral("output")));
    p[3] = Ost::presetSampleRateCode(preset);
    const Ost::TreeItem *meta = preset.item(speakerMetaAddress());
    const QString band = QStringLiteral("nominal-band");
    // Stored low byte first whatever the host's byte order: 500 is written as F4 01.
    qToLittleEndian<quint16>(quint16(binaryValueOf(meta->child(band, 0))), p + 4);
    qToLittleEndian<quint16>(quint16(binaryValueOf(meta->child(band, 1))), p + 6);
    const struct
    {
        int offset;
        int width;
        const char *tag;
    } texts[] = {
        {8, 16, "product-line-id"},         {24, 24, "product-line-name"}, {48, 16, "speaker-component-id"},
        {64, 24, "speaker-component-name"}, {88, 16, "preset-id"},         {104, 24, "preset-display-name"},
    };
    for (const auto &t : texts)
        putText(record, t.offset, t.width, presetMetaText(preset, t.tag));
    putText(record, 128, 24, preset.value(Ost::TIAddr{"device", "name"}).toString());
    return record;
}

QByteArray packSpeakerChannelCategories(const Ost::DPreset &preset, const QByteArray &key)
{
    QByteArray bytes = speakerMetaRecord(preset, key);
    const QString categoryTag = QStringLiteral("speaker-channel-category");
    for (const Ost::TreeItem *meta : channelMetaItems(preset)) {
        // Each channel takes four bytes, the category followed by three zeros, so two channels
        // lengthen the record by 8.
        QByteArray entry(4, '\0');
        entry[0] = char(binaryValueOf(meta->child(categoryTag)));
        bytes += entry;
    }
    return bytes;
}

Ost::XoverPresetKey speakerMetaIds(const Ost::TreeItem *item)
{
    // The members are filled by position and all are strings, so a changed order would compile and
    // yield keys that match nothing.
    return {item->childValue(QStringLiteral("preset-id")).toString(),
            item->childValue(QStringLiteral("speaker-component-id")).toString(),
            item->childValue(QStringLiteral("product-line-id")).toString()};
}

bool hasNoZeroByte(const QByteArray &bytes)
{
    return !bytes.contains('\0');
}

QVector<Ost::XoverPresetPosition> xoverPresetPositions(const Ost::XoverPresetInfoList &list)
{
    QVector<Ost::XoverPresetPosition> positions;
    Ost::XoverPresetPosition p;
    for (p.productLine = 0; p.productLine < list.productLineCount(); ++p.productLine) {
        const int components = list.channelEntryCount(p);
        for (p.speakerComponent = 0; p.speakerComponent < components; ++p.speakerComponent) {
            const int presets = list.presetCount(p);
            for (p.preset = 0; p.preset < presets; ++p.preset)
                positions << p;
            // Puts the position back to naming only the upper levels, so the next count query does
            // not carry a leftover preset index. The component index is reset likewise after its
            // loop.
            p.preset = -1;
        }
        p.speakerComponent = -1;
    }
    return positions;
}

// Gives at most one pair for each position in the first list, in that list's order. A key that
// occurs twice there yields two pairs with the same partner.
QVector<XoverDuplicate> findXoverDuplicates(const Ost::XoverPresetInfoList &first,
                                            const Ost::XoverPresetInfoList &second)
{
    QVector<XoverDuplicate> pairs;
    for (const Ost::XoverPresetPosition &p : xoverPresetPositions(first)) {
        const Ost::XoverPresetPosition q = second.positionOf(first.info(p).key());
        if (q.isValid())
            pairs << XoverDuplicate(p, q);
    }
    return pairs;
}

} // namespace Tav
