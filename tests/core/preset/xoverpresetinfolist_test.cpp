/*
 * Checks the preset list that is built either from a binary block or by inserting rows one at a
 * time. The helpers compose Python struct.pack expressions, pyBytes turns them into the block, and
 * the list's constructor parses it. The tests then look presets up by key and by position, and
 * compare the two ways of building: a duplicate is skipped with a warning when a block is read,
 * but throws on insert. Lookups that miss must give defaults instead of failing.
 */
#include "core/preset/exception.h"
#include "core/preset/xoverpresetinfolist.h"

#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Ost;
using OstTest::pyBytes;
using Index = PresetInfoList::Index;

namespace {

// The id fields hold Python source, not plain text, so a test can put an expression such as b'X' *
// 16 there to fill a field exactly.
struct Rec
{
    int bank = 0, index = 0;
    QString plId = QStringLiteral("b'PL'"), scId = QStringLiteral("b'SC'"), presetId = QStringLiteral("b'P'");
    QVector<quint32> words;
    int claimed = -1; // header byte 2; -1: the number of words
    int rate = 2;
};

// A python expression of one record: the 152-byte header and its channel words.
QString rec(const Rec &r)
{
    QStringList words;
    for (quint32 w : r.words)
        words << QString::number(w);
    // A claimed count that differs from the words really packed makes a malformed record.
    const int n = r.claimed < 0 ? r.words.size() : r.claimed;
    // The header adds up to 152 bytes: four single bytes, two 16-bit numbers, then 144 bytes of
    // text fields that struct.pack pads with zeros. Without words the tail becomes
    // struct.pack('<0I', ), which yields no bytes.
    return QStringLiteral(
               "struct.pack('<BBBBHH16s24s16s24s16s24s24s', %1, %2, %3, %4, 100, 2000, %5, %5 + b' name', "
               "%6, %6 + b' name', %7, %7 + b' shown', b'device ' + %7)"
               " + struct.pack('<%8I', %9)")
        .arg(r.bank)
        .arg(r.index)
        .arg(n)
        .arg(r.rate)
        .arg(r.plId, r.scId, r.presetId)
        .arg(r.words.size())
        .arg(words.join(QLatin1Char(',')));
}

// Quotes plain ids into Python byte literals, so they must not contain a quote or a backslash.
Rec record(const char *pl, const char *sc, const char *preset, int bank, int index,
           QVector<quint32> words = {})
{
    Rec r;
    r.plId = QStringLiteral("b'%1'").arg(QLatin1String(pl));
    r.scId = QStringLiteral("b'%1'").arg(QLatin1String(sc));
    r.presetId = QStringLiteral("b'%1'").arg(QLatin1String(preset));
    r.bank = bank;
    r.index = index;
    r.words = words;
    return r;
}

// The list is built just for the exception its constructor may throw. The text "no error" makes an
// unexpected success show up as a mismatch in the comparison.
QString parseError(const QByteArray &block)
{
    try {
        XoverPresetInfoList list(block);
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// Storing a qint32 makes the location a database row; records read from a block carry an Index
// there instead.
XoverPresetInfo dbInfo(const char *pl, const char *sc, const char *preset, qint32 row)
{
    XoverPresetInfo info;
    info.productLineId = QLatin1String(pl);
    info.speakerComponentId = QLatin1String(sc);
    info.presetId = QLatin1String(preset);
    info.location = row;
    return info;
}

// Global because a Qt message handler is a plain function and cannot carry state of its own. Tests
// must clear it before use.
QStringList s_infoListWarnings;
void collectInfoListWarning(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        s_infoListWarnings.append(msg);
}

} // namespace

TEST(XoverPresetInfoList, ReadsTheBinaryBlock)
{
    // The high bytes of the channel words are set on purpose: the category is the low byte, so
    // 0x00000103 gives 3 and 0xFFFFFF0B gives 11.
    const QByteArray block = pyBytes(rec(record("Line", "Top", "std", 1, 7, {0x00000103, 2, 0xFFFFFF0B})) +
                                     " + " + rec(record("Line", "Sub", "std", 0, 3, {1})) + " + " +
                                     rec(record("Other", "Top", "x", 2, 0)));
    const XoverPresetInfoList list(block);
    EXPECT_EQ(list.toString(), QStringLiteral("XoverPresetInfoList(nPresets=3,nProductLines=2)"));

    // Keys are written as preset, speaker component, product line, the reverse of the order in the
    // record.
    const XoverPresetInfo &top =
        list.find({QStringLiteral("std"), QStringLiteral("Top"), QStringLiteral("Line")});
    EXPECT_EQ(top.productLineId, QStringLiteral("Line"));
    EXPECT_EQ(top.productLineName, QStringLiteral("Line name"));
    EXPECT_EQ(top.speakerComponentId, QStringLiteral("Top"));
    EXPECT_EQ(top.speakerComponentName, QStringLiteral("Top name"));
    EXPECT_EQ(top.presetId, QStringLiteral("std"));
    EXPECT_EQ(top.presetDisplayName, QStringLiteral("std shown"));
    EXPECT_EQ(top.deviceName, QStringLiteral("device std"));
    EXPECT_EQ(top.sampleRateCode, 2);
    EXPECT_EQ(top.channelCategories(), (QVector<int>{3, 2, 11}));
    // The Index starts with the record's index and ends with its bank: index 7 in bank 1 gives {7,
    // 0, 1}.
    EXPECT_EQ(std::get<Index>(top.location), (Index{7, 0, 1}));

    // The same preset id under two speaker components, in the order of first appearance.
    const XoverPresetPosition topPos = list.positionOf(top.key());
    const XoverPresetPosition subPos =
        list.positionOf({QStringLiteral("std"), QStringLiteral("Sub"), QStringLiteral("Line")});
    EXPECT_TRUE(topPos.isValid());
    EXPECT_EQ(topPos.productLine, 0);
    EXPECT_EQ(topPos.speakerComponent, 0);
    EXPECT_EQ(subPos.speakerComponent, 1);
    EXPECT_EQ(list.info(subPos).channelCategories(), (QVector<int>{1}));
    EXPECT_EQ(list.channelEntryCount(topPos), 2);
    EXPECT_EQ(list.presetCount(subPos), 1);
    EXPECT_EQ(list.productLineCount(), 2);
    // Positions use the same order as keys, so {0, 0, 1} is the first preset of the first
    // component in the second product line.
    EXPECT_EQ(list.productLineIdAt({0, 0, 1}), QStringLiteral("Other"));
    EXPECT_EQ(list.speakerComponentIdAt(subPos), QStringLiteral("Sub"));
    EXPECT_EQ(list.presetIdAt({0, 0, 1}), QStringLiteral("x"));
    EXPECT_EQ(list.productLineName(QStringLiteral("Other")), QStringLiteral("Other name"));
    EXPECT_EQ(list.speakerComponentName(QStringLiteral("Line"), QStringLiteral("Sub")),
              QStringLiteral("Sub name"));
    EXPECT_EQ(list.speakerComponentName(QStringLiteral("Line"), QStringLiteral("None")), QString());
    EXPECT_EQ(list.productLineName(QStringLiteral("None")), QString());
    EXPECT_EQ(list.usedPresetIndices(), (QSet<Index>{{7, 0, 1}, {3, 0, 0}, {0, 0, 2}}));

    // The lookup must also work through the provider interface, on a copy of the list.
    const std::unique_ptr<XoverPresetInfoProvider> provider(new XoverPresetInfoList(list));
    EXPECT_EQ(provider->xoverPresetInfo(top.key()).deviceName, QStringLiteral("device std"));
}

TEST(XoverPresetInfoList, ShortBlocksAndEmptyChannelLists)
{
    // Anything shorter than one 152-byte header reads as an empty list, not as an error.
    for (int size : {0, 1, 151}) {
        const XoverPresetInfoList list(QByteArray(size, '\x01'));
        EXPECT_EQ(list.toString(), QStringLiteral("XoverPresetInfoList(nPresets=0,nProductLines=0)")) << size;
    }
    // The first record has no words, so the second must start right after its header. The 100
    // trailing bytes cannot hold another header and are ignored.
    const QByteArray block = pyBytes(rec(record("A", "B", "c", 0, 1)) + " + " +
                                     rec(record("A", "B", "d", 0, 2, {5})) + " + b'\\x07' * 100");
    const XoverPresetInfoList list(block);
    EXPECT_EQ(list.totalPresetCount(), 2);
    EXPECT_TRUE(list.find({QStringLiteral("c"), QStringLiteral("B"), QStringLiteral("A")})
                    .channelCategories()
                    .isEmpty());
    EXPECT_EQ(list.find({QStringLiteral("d"), QStringLiteral("B"), QStringLiteral("A")}).channelCategories(),
              (QVector<int>{5}));
}

TEST(XoverPresetInfoList, MalformedBlocks)
{
    // Three channels need 12 bytes, but the two packed words leave 8.
    Rec claims3 = record("A", "B", "c", 0, 1, {1, 2});
    claims3.claimed = 3;
    // Sixteen characters fill the whole id field and leave no room for the terminating zero. The
    // longer name fields built from the same id still fit in their 24 bytes, so the id alone
    // causes the error.
    Rec longId = record("A", "B", "c", 0, 1);
    longId.plId = QStringLiteral("b'X' * 16");
    Rec longPreset = record("A", "B", "c", 0, 1);
    longPreset.presetId = QStringLiteral("b'P' * 16");
    // In the last case a good record comes first: the error must still surface, and the bytes left
    // are counted behind the second header.
    const struct
    {
        QString block;
        const char *message;
    } cases[] = {
        {rec(claims3), "Failed to parse preset list: 3 channels claimed, 8 bytes left"},
        {rec(longId), "Name misses 0 termination"},
        {rec(longPreset), "Name misses 0 termination"},
        {rec(record("A", "B", "c", 0, 1)) + " + " + rec(claims3),
         "Failed to parse preset list: 3 channels claimed, 8 bytes left"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseError(pyBytes(c.block)), QString::fromUtf8(c.message)) << c.block.toStdString();

    // Fifteen characters are the longest id that keeps its terminator.
    Rec id15 = record("A", "B", "c", 0, 1);
    id15.plId = QStringLiteral("b'X' * 15");
    const XoverPresetInfoList accepted(pyBytes(rec(id15)));
    EXPECT_EQ(accepted.productLineIdAt({0, 0, 0}), QString(15, QLatin1Char('X')));
}

TEST(XoverPresetInfoList, DuplicatesAreSkippedWhenReading)
{
    s_infoListWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectInfoListWarning);
    const XoverPresetInfoList list(pyBytes(rec(record("A", "B", "c", 0, 1, {3})) + " + " +
                                           rec(record("A", "B", "c", 0, 2, {4})) + " + " +
                                           rec(record("A", "B", "d", 0, 3))));
    // Restored before the checks, so that a failing ASSERT, which returns at once, cannot leave
    // the collector installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(list.totalPresetCount(), 2);
    const XoverPresetInfo &kept = list.find({QStringLiteral("c"), QStringLiteral("B"), QStringLiteral("A")});
    // The first record wins: index 1 stays and the duplicate with index 2 is dropped, while the
    // later preset d is still read.
    EXPECT_EQ(std::get<Index>(kept.location).index, 1);
    ASSERT_EQ(s_infoListWarnings.size(), 1);
    EXPECT_TRUE(s_infoListWarnings.first().startsWith(QStringLiteral("Ignoring duplicate meta:")));
    EXPECT_TRUE(s_infoListWarnings.first().contains(QStringLiteral("A.B")));
}

TEST(XoverPresetInfoList, InsertAndLookupsThatMiss)
{
    XoverPresetInfoList list;
    list.insert(dbInfo("A", "B", "c", 0));
    list.insert(dbInfo("A", "B", "d", 1));
    try {
        // The row differs, but the three ids are the same, and they alone decide what is a
        // duplicate.
        list.insert(dbInfo("A", "B", "c", 5));
        ADD_FAILURE() << "duplicate accepted";
    } catch (const DuplicateInfoException &e) {
        // The message is compared letter for letter, including its spelling.
        EXPECT_STREQ(e.what(), "Duplicate xoverPrest encountered: A.B (c)");
        EXPECT_EQ(e.first, QStringLiteral("A.B"));
        EXPECT_EQ(e.second, QStringLiteral("c"));
    }
    EXPECT_EQ(list.totalPresetCount(), 2);
    // The rejected insert must not overwrite the stored row 0 with 5.
    EXPECT_EQ(
        std::get<qint32>(list.find({QStringLiteral("c"), QStringLiteral("B"), QStringLiteral("A")}).location),
        0);
    EXPECT_TRUE(list.usedPresetIndices().isEmpty()); // database rows only

    const XoverPresetInfo &missing =
        list.find({QStringLiteral("c"), QStringLiteral("B"), QStringLiteral("Z")});
    EXPECT_TRUE(missing.productLineId.isEmpty());
    EXPECT_TRUE(missing.deviceName.isEmpty());
    // A default info holds an Index, not a row, so std::get<qint32> on a missed lookup would
    // throw.
    EXPECT_EQ(std::get<Index>(missing.location), Index());
    const XoverPresetPosition none =
        list.positionOf({QStringLiteral("c"), QStringLiteral("B"), QStringLiteral("Z")});
    EXPECT_EQ(none.productLine, -1);
    EXPECT_EQ(none.speakerComponent, -1);
    EXPECT_EQ(none.preset, -1);
    EXPECT_FALSE(none.isValid());
    // The levels that match are still filled in: product line and component are found here, and
    // just the preset stays -1. Callers therefore need to look at the preset too, not at the
    // product line alone.
    const XoverPresetPosition partial =
        list.positionOf({QStringLiteral("x"), QStringLiteral("B"), QStringLiteral("A")});
    EXPECT_EQ(partial.productLine, 0);
    EXPECT_EQ(partial.speakerComponent, 0);
    EXPECT_EQ(partial.preset, -1);

    // Positions outside the list read as defaults.
    const XoverPresetPosition outside{9, 9, 9};
    EXPECT_TRUE(list.info(outside).presetId.isEmpty());
    EXPECT_EQ(list.presetCount(outside), 0);
    // A negative product line must be caught like one that is too large.
    EXPECT_EQ(list.channelEntryCount({0, 0, -1}), 0);
    EXPECT_EQ(list.productLineIdAt(outside), QString());
    EXPECT_EQ(list.speakerComponentIdAt({0, 3, 0}), QString());
    EXPECT_EQ(list.presetIdAt({2, 0, 0}), QString());

    // Row and device name play no part in the key, but the comparison of ids is case-sensitive: B
    // and b differ.
    XoverPresetInfo a = dbInfo("A", "B", "c", 0), b = dbInfo("A", "B", "c", 7);
    b.deviceName = QStringLiteral("other");
    EXPECT_TRUE(a.sameKey(b));
    b.speakerComponentId = QStringLiteral("b");
    EXPECT_FALSE(a.sameKey(b));
}
