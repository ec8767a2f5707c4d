/*
 * Checks how global ids are expanded, validated and reported. Single ids go through a reader that
 * replaces a leading "~." with the owner's id and then validates as far as the requested level
 * asks, while lists are expanded only. When an id breaks several rules, the order of the checks
 * decides which error is reported, so the tests pin that order too. The last test compares the
 * validator with a Python version of the rules over random ids and relies on the numeric values of
 * the result enum.
 */
#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "logic/speakerlib/wbxid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QProcess>

#include <gtest/gtest.h>

using Tav::IdCheck;

namespace {

// Takes any JSON value, so a test can also pass a number where a string is expected. The root name
// and key are the ones that jp() repeats in its expected message.
Ost::JpObject objectWith(const QJsonValue &value)
{
    return Ost::JpObject{QJsonObject{{"component_id", value}}, Ost::JsonPath("speaker_library")};
}

// The message of the reader, or "" when it passes.
QString readError(const QString &text, const QString &own, IdCheck level, QString *read = nullptr)
{
    try {
        const QString id = Tav::readGlobalId(objectWith(text), "component_id", own, level);
        // Written only on success; after an exception the caller's string is unchanged. A null
        // pointer skips it.
        if (read)
            *read = id;
        return QString();
    } catch (const Ost::ConfigurationErrorJP &e) {
        return QString::fromUtf8(e.what());
    }
}

QString jp(const QString &detail)
{
    return "ConfigurationError: Couldn't parse \"speaker_library::$.component_id\": " + detail;
}

} // namespace

TEST(WbxIdTest, ReaderExpandsAndChecksByLevel)
{
    const QString own = "acme.line";
    struct Case
    {
        const char *text;
        const char *own;
        IdCheck level;
        const char *read;  // on success
        const char *error; // detail, "" for success
    };
    // Made of sections of 9, 15 and 6 characters plus two dots, so each section is within its
    // limit and only the total of 32 is too long.
    const QString longId = "aaaaaaaaa.bbbbbbbbbbbbbbb.cccccc"; // 32
    // "~" expands only before a dot, so "~top" keeps its tilde and fails as an illegal character.
    // With an empty owner "~.top" becomes ".top" and has an empty section, and the prefix check is
    // skipped. The owner's id alone, "acme.line", does not count as prefixed. A first section of
    // 16 characters breaks both section limits and reports the general one, because that is tested
    // first; one of 10 breaks only the brand limit of 9.
    const Case cases[] = {
        {"~.top", "acme.line", Tav::CheckSyntaxAndPrefix, "acme.line.top", ""},
        {"acme.line.top", "acme.line", Tav::CheckSyntaxAndPrefix, "acme.line.top", ""},
        {"other.top", "acme.line", Tav::CheckSyntax, "other.top", ""},
        {"other.top", "acme.line", Tav::CheckSyntaxAndPrefix, "", "Global id must start with wbx_id or ~"},
        {"acme.line", "acme.line", Tav::CheckSyntaxAndPrefix, "", "Global id must start with wbx_id or ~"},
        {"~top", "acme.line", Tav::CheckSyntax, "",
         "Id \"~top\" contains illegal characters (allowed are [a-zA-Z0-9_.+-])"},
        {"~top", "acme.line", Tav::CheckSyntaxAndPrefix, "",
         "Id \"~top\" contains illegal characters (allowed are [a-zA-Z0-9_.+-])"},
        {"~.top", "", Tav::CheckSyntax, "", "Id \".top\" contains empty section(s)"},
        {"other.top", "", Tav::CheckSyntaxAndPrefix, "other.top", ""},
        {"a..b", "", Tav::CheckSyntax, "", "Id \"a..b\" contains empty section(s)"},
        {".a", "", Tav::CheckSyntax, "", "Id \".a\" contains empty section(s)"},
        {"a.", "", Tav::CheckSyntax, "", "Id \"a.\" contains empty section(s)"},
        {"", "", Tav::CheckSyntax, "", "Id must not be empty"},
        {"abcdefghijklmnop.x", "", Tav::CheckSyntax, "",
         "Id \"abcdefghijklmnop.x\" contains overly long section(s) (max 15 chars)"},
        {"abcdefghi.x", "", Tav::CheckSyntax, "abcdefghi.x", ""},
        {"abcdefghij.x", "", Tav::CheckSyntax, "",
         "Id \"abcdefghij.x\" has an overly long brand section (max 9 chars)"},
        {"acme.top\n", "", Tav::CheckSyntax, "",
         "Id \"acme.top\n\" contains illegal characters (allowed are [a-zA-Z0-9_.+-])"},
        {"m\u00fcller.top", "", Tav::CheckSyntax, "",
         "Id \"m\u00fcller.top\" contains illegal characters (allowed are [a-zA-Z0-9_.+-])"},
        // Level 0 takes any string.
        {"", "acme.line", Tav::NoCheck, "", ""},
        {"\u00fc..\n", "acme.line", Tav::NoCheck, "\u00fc..\n", ""},
    };
    for (const Case &c : cases) {
        QString read;
        const QString error = readError(QString::fromUtf8(c.text), QString::fromUtf8(c.own), c.level, &read);
        EXPECT_EQ(error.toStdString(), *c.error ? jp(QString::fromUtf8(c.error)).toStdString() : "") << c.text;
        // A failed read has no result to compare.
        if (!*c.error) {
            EXPECT_EQ(read.toStdString(), c.read) << c.text;
        }
    }
    // 31 characters pass the length test; 32 fail it before the illegal character.
    EXPECT_EQ(WbxId::validate(longId.left(31), QString()), WbxId::Okay);
    // This text is 32 characters long and also has an illegal "!", so the message shows that
    // length is tested first.
    EXPECT_EQ(readError(longId.left(31) + "!", QString(), Tav::CheckSyntax),
              jp("Id \"" + longId.left(31) + "!\" too long (max 31 chars)"));
    EXPECT_EQ(WbxId::validate(longId, QString()), WbxId::IdTooLong);
    // A member that is missing or not a string.
    try {
        // Even NoCheck requires a string: the number 3 has to throw. Reaching the next line means
        // that nothing was thrown.
        Tav::readGlobalId(objectWith(3), "component_id", own, Tav::NoCheck);
        ADD_FAILURE();
    } catch (const Ost::ConfigurationErrorJP &e) {
        EXPECT_STREQ(e.what(), qPrintable(jp("Expected a string.")));
    }
    (void)own;
}

TEST(WbxIdTest, ListsExpandWithoutValidating)
{
    // Only "~.a" is expanded, and its repeat is kept. "~b" and "x..y" would fail CheckSyntax in
    // the single reader but pass through here unchanged.
    const Ost::JpArray ids{QJsonArray{"~.a", "~b", "x..y", "~.a"}, Ost::JsonPath("f").child("component_ids")};
    EXPECT_EQ(Tav::readGlobalIdList(ids, "acme"), (QList<QString>{"acme.a", "~b", "x..y", "acme.a"}));
    try {
        // One entry that is no string rejects the whole list, and the error names the list without
        // an index.
        Tav::readGlobalIdList({QJsonArray{"a", 1}, Ost::JsonPath("f").child("component_ids")}, "acme");
        ADD_FAILURE();
    } catch (const Ost::ConfigurationErrorJP &e) {
        EXPECT_STREQ(e.what(), "ConfigurationError: Couldn't parse \"f::$.component_ids\": "
                               "Expected an array of strings.");
    }
}

TEST(WbxIdTest, ValueTypeNamesAndDebugForm)
{
    const QMetaEnum e = QMetaEnum::fromType<WbxId::ValidationResult>();
    // Stops the test before the loop indexes past the known keys. Values and names must stay in
    // this order, since AgreesWithPythonOverRandomIds compares the results as the numbers 0 to 7.
    ASSERT_EQ(e.keyCount(), 8);
    const char *names[] = {"Okay",         "IdTooLong",    "IdEmpty",           "IllegalChars",
                           "SectionTooLong", "SectionEmpty", "BrandSectionTooLong", "MissingPrefix"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(e.valueToKey(i), names[i]);
    QString text;
    // The temporary QDebug is destroyed at the end of the statement, so the text is complete when
    // it is compared. The expected trailing blank comes from QDebug's automatic spacing.
    QDebug(&text) << WbxId("acme.top");
    EXPECT_EQ(text, "WbxId(\"acme.top\") ");
    EXPECT_TRUE(WbxId("a.b") < WbxId("a.c"));
    // The order is case-sensitive by character code: "B" is 66 and "a" is 97.
    EXPECT_TRUE(WbxId("B") < WbxId("a"));
    // Called twice on purpose: a repeated registration must do no harm.
    WbxId::registerMetaTypes();
    WbxId::registerMetaTypes();
    EXPECT_EQ(QMetaType::type("WbxId::Wbx"), qMetaTypeId<WbxId>());
}

// A transcription of the rules in Python decides over random ids: umlauts, dots, lengths around 31 and final
// line feeds.
TEST(WbxIdTest, AgreesWithPythonOverRandomIds)
{
    // The checks return in the order the validator must follow. The fixed seed makes each run draw
    // the same ids. The repeated dots in the alphabet make empty sections likely, and lengths
    // cluster around the limits. Prefixed ids are cut to fit: for "acme.line", 9 characters plus a
    // dot leave 21, which gives at most 31. As a raw string, the escapes reach Python untouched,
    // and fullmatch is needed because a "$" anchor would accept a final line feed.
    const char *script = R"(
import json, random, re
def validate(i, own):
    if len(i) > 31: return 1
    if len(i) == 0: return 2
    if not re.fullmatch(r'[A-Za-z0-9_.+-]+', i): return 3
    parts = i.split('.')
    for s in parts:
        if len(s) > 15: return 4
        if len(s) == 0: return 5
    if len(parts[0]) >= 10: return 6
    if own and not i.startswith(own + '.'): return 7
    return 0
rnd = random.Random(7)
alphabet = 'abcXYZ019_+-....\u00e4\u00f6\u00fc '
out = []
for n in range(3000):
    length = rnd.choice([0, 1, 5, 9, 10, 15, 16, 30, 31, 32, 33, rnd.randrange(40)])
    pool = alphabet if rnd.random() < 0.7 else 'abcXYZ019_+-.'
    i = ''.join(rnd.choice(pool) for _ in range(length))
    if rnd.random() < 0.1: i += '\n'
    own = rnd.choice(['', 'acme', 'acme.line'])
    if own and rnd.random() < 0.5: i = own + '.' + i[:max(0, 30 - len(own))]
    out.append([i, own, validate(i, own)])
print(json.dumps(out))
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script});
    // Also false when the interpreter cannot be started, so the test needs Python at this path.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonArray cases = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_EQ(cases.size(), 3000);
    int counts[8] = {};
    for (const QJsonValue &v : cases) {
        const QJsonArray c = v.toArray();
        const int expected = c[2].toInt();
        // The script returns only 0 to 7, which keeps the index within the array.
        ++counts[expected];
        EXPECT_EQ(int(WbxId::validate(c[0].toString(), c[1].toString())), expected) << c[0].toString().toStdString();
    }
    // Guards the generator: if a change to the script left a rule without ids, the comparison
    // above would still pass while no longer testing that rule.
    for (int r = 0; r < 8; ++r)
        EXPECT_GT(counts[r], 0) << "no case for result " << r;
}
