/*
 * Pins down a two-way table between tag names and the codes 1 to 56, two ordered lists of
 * parameter tags and a text pattern for device strings. The table is checked by a round trip over
 * the codes, by a sample of fixed pairs and by lookups that must fail.
 */
#include "core/preset/tagcodes.h"

#include <gtest/gtest.h>

using namespace Ost;

TEST(TagCodes, TableHoldsFiftySixUniquePairsInOrder)
{
    ASSERT_EQ(tagCodes.size(), 56u);
    // Every code 1 … 56 names a tag and leads back to itself.
    for (int code = 1; code <= 56; ++code) {
        const QString tag = tagForCode(code);
        ASSERT_FALSE(tag.isEmpty()) << code;
        EXPECT_EQ(tagCode(tag), code) << tag.toStdString();
    }
    struct Case
    {
        const char *tag;
        int code;
    };
    // The round trip would still hold if two tags had swapped codes, so these pairs fix the actual
    // numbers.
    const Case known[] = {{"input", 1},    {"output", 2},          {"eq", 3},         {"filter", 13},
                          {"matrix", 16},  {"compressor", 38},     {"colour", 51},    {"inputtype", 52},
                          {"aes-gain", 54}, {"rariza-gain", 55},   {"delay192", 56},  {"phase-inversion", 11}};
    for (const Case &c : known) {
        EXPECT_EQ(tagCode(QString::fromLatin1(c.tag)), c.code) << c.tag;
        EXPECT_EQ(tagForCode(c.code), QString::fromLatin1(c.tag));
    }
}

TEST(TagCodes, UnknownTagsAndCodes)
{
    // Lookup is case sensitive, and 0 means that no tag was found. Code 0 therefore has no name,
    // just like 57 beyond the other end.
    EXPECT_EQ(tagCode("EQ"), 0);
    EXPECT_EQ(tagCode(QString()), 0);
    EXPECT_EQ(tagCode(""), 0);
    EXPECT_EQ(tagCode("ultimo-gain"), 0);
    for (int code : {0, 57, 255, 256, -1}) {
        EXPECT_TRUE(tagForCode(code).isNull()) << code;
    }
}

TEST(ParameterTags, EqAndFilterLists)
{
    EXPECT_EQ(eqParameterTags, QStringList({"eqtype", "frequency", "gain", "quality", "active"}));
    EXPECT_EQ(filterParameterTags, QStringList({"characteristic", "filtertype", "frequency", "order", "active"}));
}

TEST(DeviceStringPattern, WholeTextMatches)
{
    ASSERT_TRUE(deviceStringPattern.isValid()) << deviceStringPattern.errorString().toStdString();
    // Unanchored, the pattern could match a part of the text and hide a leading blank or a 23rd
    // character.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(deviceStringPattern.pattern()));
    struct Case
    {
        QString text;
        bool accepted;
    };
    // At the edges of the character range, U+00C0 and U+00FF are accepted, while U+00BF just below
    // is refused.
    const Case cases[] = {
        {"A", true},
        {"Main Left", true},
        {"Stage left  side FOH 1", true}, // 22 characters with blanks inside
        {QString::fromUtf8("Bühne Süd"), true},
        {QString(QChar(0xC0)), true},
        {QString(QChar(0xFF)), true},
        {"", false},
        {" Left", false},
        {"Left ", false},
        {"Stage left  side FOH 12", false}, // 23 characters
        {QString::fromUtf8("Ω"), false},
        {QString("a\tb"), false},
        {QString(QChar(0xBF)), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(whole.match(c.text).hasMatch(), c.accepted) << c.text.toStdString();
}
