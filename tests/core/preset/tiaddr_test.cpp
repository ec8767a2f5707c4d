/*
 * Checks addresses made of nodes with a tag and an index, such as /device[0]/input[2]: how they
 * are built, parsed, printed, ordered, hashed and matched. There are two parsers, one for a single
 * exact address and one for a comma-separated list of patterns in which an index may be a
 * wildcard. Two helpers turn the errors thrown by these parsers into text, so that case tables can
 * compare whole messages.
 */
#include "core/preset/tiaddr.h"

#include "core/preset/exception.h"

#include <QMap>
#include <QVariant>

#include <cstring>

#include <gtest/gtest.h>

using namespace Ost;

namespace {

// Gives the message of the address error, or a marker if parsing succeeds, so that an unexpected
// success shows up as a text mismatch.
QString addressError(const QString &text)
{
    try {
        TIAddr::fromString(text);
    } catch (const TreeItemAddressError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// Same as addressError for the pattern list parser, which has its own syntax and messages.
QString patternError(const QString &text)
{
    try {
        TIAddr::patternsFromString(text);
    } catch (const TreeItemAddressError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(TIAddr, BuildsFromParts)
{
    // Parts are read from left to right: a number is the index of the tag before it, and a tag
    // without a number gets index 0.
    const TIAddr a{"device", "input", 2, "gain"};
    EXPECT_EQ(a.toString(), "/device[0]/input[2]/gain[0]");
    const TIAddr b{a, "x", 3};
    EXPECT_EQ(b.toString(), "/device[0]/input[2]/gain[0]/x[3]");
    EXPECT_EQ((TIAddr{QStringLiteral("device"), TIAddr{"output", 1}}).toString(), "/device[0]/output[1]");

    // The wildcard is held as index -1 and printed that way. Neither parser accepts [-1], so a
    // printed pattern cannot be read back.
    const QList<TIAddr> p = TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"});
    ASSERT_EQ(p.size(), 1);
    EXPECT_EQ(p.first().toString(), "/device[0]/output[-1]/gain[0]");

    // A number with no tag before it has no node to belong to.
    EXPECT_THROW((TIAddr{5, "device"}), TreeItemAddressError);
    EXPECT_TRUE(TIAddr().toString().isEmpty());
}

// Tags given as C strings may come from a buffer that is reused with other contents.
TEST(TIAddr, TagsFromReusedBuffers)
{
    char buffer[16] = "input";
    const TIAddr a{buffer, 1};
    // The pointer stays the same while the text changes. A tag remembered by address alone would
    // still read "input" here and at the longer "inputs" below.
    std::strcpy(buffer, "inp");
    const TIAddr b{buffer, 1};
    std::strcpy(buffer, "inputs");
    const TIAddr c{buffer, 1};
    std::strcpy(buffer, "\xc3\xa9");
    const TIAddr d{buffer};
    EXPECT_EQ(a.toString(), "/input[1]");
    EXPECT_EQ(b.toString(), "/inp[1]");
    EXPECT_EQ(c.toString(), "/inputs[1]");
    // Tags from C strings are decoded as UTF-8, so non-ASCII bytes are not taken one by one as
    // characters.
    EXPECT_EQ(d.first().tag, QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ((TIAddr{"input", 1}), a);
}

TEST(TIAddr, DerivedAddresses)
{
    const TIAddr a = TIAddr::fromString("/device/input[2]/gain");
    EXPECT_EQ(a.child("x", 4).toString(), "/device[0]/input[2]/gain[0]/x[4]");
    EXPECT_EQ(a.parent().toString(), "/device[0]/input[2]");
    // withIndex changes the last node, while withTagIndex looks for the named tag and throws if
    // the address lacks it.
    EXPECT_EQ(a.withIndex(7).toString(), "/device[0]/input[2]/gain[7]");
    EXPECT_EQ(a.withTagIndex("input", 5).toString(), "/device[0]/input[5]/gain[0]");
    EXPECT_EQ(a.withoutFirst(2).toString(), "/gain[0]");
    // Dropping more nodes than there are gives an empty address, whereas parent and withIndex
    // throw on an empty one.
    EXPECT_TRUE(a.withoutFirst(9).isEmpty());
    EXPECT_TRUE(TIAddr().withoutFirst(1).isEmpty());
    EXPECT_EQ((a.parent() + TIAddr{"mute"}).toString(), "/device[0]/input[2]/mute[0]");
    EXPECT_EQ(a.toString(), "/device[0]/input[2]/gain[0]"); // receiver unchanged

    EXPECT_THROW(TIAddr().parent(), TreeItemAddressError);
    EXPECT_THROW(TIAddr().withIndex(1), TreeItemAddressError);
    EXPECT_THROW(a.withTagIndex("output", 1), TreeItemAddressError);

    EXPECT_TRUE(a.startsWith(TIAddr{"device", "input", 2}));
    EXPECT_FALSE(a.startsWith(TIAddr{"device", "input", 1}));
    EXPECT_TRUE(a.startsWith(TIAddr()));
    EXPECT_FALSE(a.parent().startsWith(a));
    EXPECT_TRUE(a.containsTag("input"));
    EXPECT_FALSE(a.containsTag("Input"));
    // The result is the number in brackets, not the position: input[2] is the second node and
    // gives 2. A missing tag gives -1.
    EXPECT_EQ(a.indexOf("input"), 2);
    EXPECT_EQ(a.indexOf("output"), -1);
}

TEST(TIAddr, ParsesAndPrints)
{
    struct Case
    {
        const char *text;
        const char *printed;
    };
    // Printing normalises the text: a missing index becomes [0] and leading zeros go. 2147483647
    // is the largest index that fits an int.
    const Case cases[] = {
        {"/device/input[2]", "/device[0]/input[2]"},
        {"/device[01]", "/device[1]"},
        {"/a-b_c9[2147483647]", "/a-b_c9[2147483647]"},
        {"/Device", "/Device[0]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TIAddr::fromString(c.text).toString(), c.printed) << c.text;
    EXPECT_NE(TIAddr::fromString("/Device"), TIAddr::fromString("/device"));
}

TEST(TIAddr, ParseErrors)
{
    struct Case
    {
        const char *text;
        const char *message;
    };
    // The leading slash is cut off before the nodes are parsed, so parse errors quote the text
    // without it. The check for the slash itself quotes the full text.
    const Case cases[] = {
        {"", "Address \"\" invalid: must begin with '/'"},
        {"device[0]", "Address \"device[0]\" invalid: must begin with '/'"},
        {"/", "Address \"\" invalid: TIA parse error"},
        {"/device//input", "Address \"device//input\" invalid: TIA parse error"},
        {"/device/", "Address \"device/\" invalid: TIA parse error"},
        {"/device[ 1]", "Address \"device[ 1]\" invalid: TIA parse error"},
        {"/device[-1]", "Address \"device[-1]\" invalid: TIA parse error"},
        {"/device[*]", "Address \"device[*]\" invalid: TIA parse error"},
        {"/dévice", "Address \"dévice\" invalid: TIA parse error"},
        // An index that overflows an int names no node.
        {"/device[0]/output[4294967296]", "Address \"device[0]/output[4294967296]\" invalid: TIA parse error"},
        {"/device[2147483648]", "Address \"device[2147483648]\" invalid: TIA parse error"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addressError(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
}

TEST(TIAddr, PatternLists)
{
    // Blanks and tabs around a list item are dropped, but a blank inside one, as in "in put"
    // below, is an error.
    const QList<TIAddr> p = TIAddr::patternsFromString(" /device/output[*]/gain ,\t/device/input[1] ");
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p.at(0).toString(), "/device[0]/output[-1]/gain[0]");
    EXPECT_EQ(p.at(1).toString(), "/device[0]/input[1]");

    struct Case
    {
        const char *text;
        const char *message;
    };
    // A missing slash is reported with the whole list, as for "/a, b". A parse error quotes just
    // the failing item, trimmed and without its slash. A trailing comma leaves an empty last item,
    // which is refused.
    const Case cases[] = {
        {"/device/input[1],", "Address \"/device/input[1],\" invalid: must start with a '/'"},
        {"", "Address \"\" invalid: must start with a '/'"},
        {"/a, b", "Address \"/a, b\" invalid: must start with a '/'"},
        {"/a, /device/in put ", "Address \"device/in put\" invalid: TIBA parse error"},
        {"/device[-1]", "Address \"device[-1]\" invalid: TIBA parse error"},
        {"/device[**]", "Address \"device[**]\" invalid: TIBA parse error"},
        {"/device[99999999999]", "Address \"device[99999999999]\" invalid: TIBA parse error"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(patternError(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
}

TEST(TIAddr, Ordering)
{
    // Listed in the expected order: nodes compare by tag, then by index, and an address comes
    // before its own extensions. So /a[1]/b[0] still precedes /a[2].
    const QList<TIAddr> sorted = {TIAddr::fromString("/a[1]"), TIAddr::fromString("/a[1]/b[0]"),
                                  TIAddr::fromString("/a[2]"), TIAddr::fromString("/b[0]")};
    for (int i = 0; i < sorted.size(); ++i) {
        for (int j = 0; j < sorted.size(); ++j) {
            EXPECT_EQ(sorted.at(i) < sorted.at(j), i < j) << i << " " << j;
            EXPECT_EQ(sorted.at(i) == sorted.at(j), i == j) << i << " " << j;
        }
    }
    EXPECT_TRUE(TIAddr() < sorted.first());
    // QMap iterates in key order, so the values come back as 0 to 3 although they go in as 3, 0,
    // 2, 1.
    QMap<TIAddr, int> map;
    map.insert(sorted.at(3), 3);
    map.insert(sorted.at(0), 0);
    map.insert(sorted.at(2), 2);
    map.insert(sorted.at(1), 1);
    EXPECT_EQ(map.values(), (QList<int>{0, 1, 2, 3}));
}

TEST(TIAddr, PatternMatching)
{
    // The wildcard frees the index of its own node; tags, the other indices and the number of
    // nodes must still agree.
    const QList<TIAddr> p = TIAddr::patternsFromString("/device[0]/output[*]/gain[0]");
    EXPECT_TRUE(anyPatternMatches(p, TIAddr::fromString("/device[0]/output[3]/gain[0]")));
    EXPECT_FALSE(anyPatternMatches(p, TIAddr::fromString("/device[0]/output[3]")));
    EXPECT_FALSE(anyPatternMatches(p, TIAddr::fromString("/device[0]/output[3]/mute[0]")));
    EXPECT_FALSE(anyPatternMatches(p, TIAddr::fromString("/device[1]/output[3]/gain[0]")));
    EXPECT_TRUE(anyPatternMatches({TIAddr()}, TIAddr()));
    EXPECT_FALSE(anyPatternMatches({TIAddr()}, TIAddr::fromString("/device")));

    // Here the address may stop early: it has to be a prefix of a pattern, up to its full length.
    // The empty address is a prefix of p, but an empty list has no pattern to offer.
    EXPECT_TRUE(anyPatternStartsWith(p, TIAddr::fromString("/device[0]")));
    EXPECT_TRUE(anyPatternStartsWith(p, TIAddr::fromString("/device[0]/output[7]")));
    EXPECT_TRUE(anyPatternStartsWith(p, TIAddr::fromString("/device[0]/output[7]/gain[0]")));
    EXPECT_FALSE(anyPatternStartsWith(p, TIAddr::fromString("/device[0]/input[7]")));
    EXPECT_FALSE(anyPatternStartsWith(p, TIAddr::fromString("/device[0]/output[7]/gain[0]/x[0]")));
    EXPECT_TRUE(anyPatternStartsWith(p, TIAddr()));
    EXPECT_FALSE(anyPatternStartsWith({}, TIAddr()));
}

TEST(TIAddr, TravelsInQVariantAndHashes)
{
    const TIAddr a = TIAddr::fromString("/device/input[3]");
    const QVariant v = QVariant::fromValue(a);
    EXPECT_EQ(v.value<TIAddr>(), a);
    EXPECT_EQ(QMetaType::type("Ost::TIAddr"), qMetaTypeId<TIAddr>());
    // Equal addresses must hash alike however they were made, here by parsing and from parts, or
    // lookups in a QHash would miss.
    EXPECT_EQ(qHash(a), qHash(TIAddr{"device", "input", 3}));
}
