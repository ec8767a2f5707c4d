/*
 * Exercises the typed readers for JSON configuration files, with most attention to the error text.
 * A parsed object or array carries its JsonPath, and each step into a member or element extends
 * that path, so a reader deep in the document can name the exact place that failed. Strict readers
 * throw ConfigurationError, while the variants with a fallback or an optional result swallow the
 * same problems. The last test covers the numeric verdicts on names, which do not involve JSON.
 */
#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "core/preset/outsidefile.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;

namespace {

JpObject doc(const char *json, const char *name = "f.json")
{
    // The name becomes the start of the path in later reader errors; the text itself does not come
    // from a file.
    return parseJsonObject(QByteArray(json), QString::fromLatin1(name));
}

// The message of what the call throws as ConfigurationError, or "no error".
QString errorOf(const std::function<void()> &call)
{
    // Catches ConfigurationError and the types derived from it. Another exception type would pass
    // through and fail the test.
    try {
        call();
    } catch (const ConfigurationError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

// Builds the full expected message, so the tables below need only a path and a detail.
QString parseError(const QString &path, const QString &detail)
{
    return QStringLiteral("ConfigurationError: Couldn't parse \"%1\": %2").arg(path, detail);
}

} // namespace

TEST(JsonPath, TextForm)
{
    JsonPath root(QStringLiteral("hw.json"));
    EXPECT_EQ(root.toString(), QStringLiteral("hw.json::$"));
    // A text step adds ".name" and an integer step adds "[n]", which is why child(0) and
    // child("amps") look different in the result.
    const JsonPath amps =
        root.child(QStringLiteral("hardware_params")).child(0).child(QStringLiteral("amps"));
    EXPECT_EQ(amps.toString(), QStringLiteral("hw.json::$.hardware_params[0].amps"));
    EXPECT_EQ(root.child(-2).toString(), QStringLiteral("hw.json::$[-2]"));
    EXPECT_EQ(root.toString(), QStringLiteral("hw.json::$")); // child() leaves the receiver alone
    // A default path has no file name but keeps the separator and the root sign. Tests below meet
    // this form when a result has lost its place in the document.
    EXPECT_EQ(JsonPath().toString(), QStringLiteral("::$"));
    EXPECT_STREQ(
        ConfigurationErrorJP(amps, QStringLiteral("Expected an object.")).what(),
        "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params[0].amps\": Expected an object.");
}

TEST(JsonReaders, TypeErrorsNameTheMembersPath)
{
    const JpObject o = doc(R"({"s": "text", "n": 2.5, "b": true, "z": null, "a": [1], "o": {}})");
    // A missing member and a null are reported like a wrong type. The more special readers fail
    // with the message of the step that stops them: a string list asks for an array first, a
    // vendor id for an integer.
    const struct
    {
        const char *key;
        std::function<void(const JpObject &, const QString &)> read;
        const char *detail;
    } cases[] = {
        {"n", [](auto &ob, auto &k) { jsonString(ob, k); }, "Expected a string."},
        {"z", [](auto &ob, auto &k) { jsonString(ob, k); }, "Expected a string."},
        {"missing", [](auto &ob, auto &k) { jsonString(ob, k); }, "Expected a string."},
        {"s", [](auto &ob, auto &k) { jsonDouble(ob, k); }, "Expected a number."},
        {"s", [](auto &ob, auto &k) { jsonInt(ob, k); }, "Expected an integer."},
        {"n", [](auto &ob, auto &k) { jsonBool(ob, k); }, "Expected a boolean."},
        {"a", [](auto &ob, auto &k) { jsonObject(ob, k); }, "Expected an object."},
        {"o", [](auto &ob, auto &k) { jsonArray(ob, k); }, "Expected an array."},
        {"b", [](auto &ob, auto &k) { jsonStringList(ob, k); }, "Expected an array."},
        {"b", [](auto &ob, auto &k) { jsonVendorId(ob, k); }, "Expected an integer."},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(errorOf([&] { c.read(o, key); }),
                  parseError(QStringLiteral("f.json::$.") + key, QString::fromLatin1(c.detail)))
            << c.key << " " << c.detail;
    }
}

TEST(JsonReaders, NestedPathsAndValues)
{
    // Two ways down: through a list, where the index enters the path, and through nested objects,
    // where each member name does.
    const JpObject o = doc(R"({"list": [{"name": "a"}, {"other": 1}], "sub": {"deep": {"x": "y"}}})");
    const QVector<JpObject> items = toObjectList(jsonArray(o, QStringLiteral("list")));
    // Stops the test here if the size is wrong, because the elements are indexed next.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(jsonString(items[0], QStringLiteral("name")), QStringLiteral("a"));
    // The element kept its own path from toObjectList, so the error points to list[1] and not just
    // to the list.
    EXPECT_EQ(errorOf([&] { jsonString(items[1], QStringLiteral("name")); }),
              parseError(QStringLiteral("f.json::$.list[1].name"), QStringLiteral("Expected a string.")));
    const JpObject deep = jsonObject(jsonObject(o, QStringLiteral("sub")), QStringLiteral("deep"));
    EXPECT_EQ(deep.path.toString(), QStringLiteral("f.json::$.sub.deep"));
    EXPECT_EQ(errorOf([&] { jsonDouble(deep, QStringLiteral("x")); }),
              parseError(QStringLiteral("f.json::$.sub.deep.x"), QStringLiteral("Expected a number.")));
}

TEST(JsonReaders, NumberConversionsAndRanges)
{
    const JpObject o = doc(R"({"half": 2.5, "neg": -1, "big": 70000, "minus3": -3, "huge": 1e300,
                              "i": 42, "dti": 65535, "s": "7", "top": 2147483647, "above": 2147483648})");
    // The largest int is accepted; the member "above" is one more and is refused below.
    EXPECT_EQ(jsonInt(o, QStringLiteral("top")), 2147483647);
    EXPECT_EQ(jsonInt(o, QStringLiteral("i")), 42);
    EXPECT_EQ(jsonInt(o, QStringLiteral("neg")), -1);
    // The fallback covers fractions, numbers too large for int and wrong types. A valid -1 is
    // returned as it is and not taken for "no value".
    EXPECT_EQ(jsonIntOr(o, QStringLiteral("half"), 9), 9);
    EXPECT_EQ(jsonIntOr(o, QStringLiteral("huge"), 9), 9);
    EXPECT_EQ(jsonIntOr(o, QStringLiteral("s"), 9), 9);
    EXPECT_EQ(jsonIntOr(o, QStringLiteral("neg"), 9), -1);
    // 65535 is the upper limit of both the device type id and the plain 16-bit reader, and it is
    // inclusive.
    EXPECT_EQ(jsonDeviceTypeId(o, QStringLiteral("dti")), 65535);
    EXPECT_EQ(jsonUInt16(o, QStringLiteral("dti")), 65535);

    // There are two stages: the value must first be a whole number that fits an int, then lie in
    // the 16-bit range. A vendor id of 2.5 fails the first stage with the integer message, while
    // -1 and 70000 pass it and fail the second with the reader's own message.
    const struct
    {
        std::function<void()> call;
        const char *path;
        const char *detail;
    } failures[] = {
        // Read as something else, such a value would pass unnoticed: 2.5 biquads as none.
        {[&] { jsonInt(o, QStringLiteral("half")); }, "f.json::$.half",
         "Expected a whole number from -2147483648 to 2147483647."},
        {[&] { jsonInt(o, QStringLiteral("huge")); }, "f.json::$.huge",
         "Expected a whole number from -2147483648 to 2147483647."},
        {[&] { jsonInt(o, QStringLiteral("above")); }, "f.json::$.above",
         "Expected a whole number from -2147483648 to 2147483647."},
        {[&] { jsonVendorId(o, QStringLiteral("half")); }, "f.json::$.half",
         "Expected a whole number from -2147483648 to 2147483647."},
        {[&] { jsonVendorId(o, QStringLiteral("neg")); }, "f.json::$.neg", "Expected VendorId"},
        {[&] { jsonVendorId(o, QStringLiteral("big")); }, "f.json::$.big", "Expected VendorId"},
        {[&] { jsonDeviceTypeId(o, QStringLiteral("big")); }, "f.json::$.big", "Expected DeviceTypeId"},
        {[&] { jsonDeviceTypeId(o, QStringLiteral("neg")); }, "f.json::$.neg", "Expected DeviceTypeId"},
        {[&] { jsonUInt16(o, QStringLiteral("big")); }, "f.json::$.big",
         "Value 70000 outside allowed range."},
        {[&] { jsonUInt16(o, QStringLiteral("minus3")); }, "f.json::$.minus3",
         "Value -3 outside allowed range."},
    };
    for (const auto &f : failures)
        EXPECT_EQ(errorOf(f.call), parseError(QString::fromLatin1(f.path), QString::fromLatin1(f.detail)));
}

TEST(JsonReaders, DefaultsAndOptionals)
{
    const JpObject o = doc(R"({"s": "t", "n": 1.5, "b": false, "z": null, "a": ["x", "y"], "o": {"k": 1}})");
    // A member of the right type wins over the fallback; null, a wrong type and a missing member
    // give the fallback.
    EXPECT_EQ(jsonStringOr(o, QStringLiteral("s"), QStringLiteral("d")), QStringLiteral("t"));
    EXPECT_EQ(jsonStringOr(o, QStringLiteral("z"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(jsonDoubleOr(o, QStringLiteral("n"), 3.0), 1.5);
    EXPECT_EQ(jsonDoubleOr(o, QStringLiteral("s"), 3.0), 3.0);
    // The stored false must not be mistaken for an absent value, which would give true.
    EXPECT_FALSE(jsonBoolOr(o, QStringLiteral("b"), true));
    EXPECT_TRUE(jsonBoolOr(o, QStringLiteral("missing"), true));
    EXPECT_EQ(jsonStringList(o, QStringLiteral("a")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

    // Has to hold before the next line reads through the optional.
    ASSERT_TRUE(jsonObjectOpt(o, QStringLiteral("o")).has_value());
    EXPECT_EQ(jsonObjectOpt(o, QStringLiteral("o"))->path.toString(), QStringLiteral("f.json::$.o"));
    EXPECT_FALSE(jsonObjectOpt(o, QStringLiteral("a")).has_value());
    ASSERT_TRUE(jsonArrayOpt(o, QStringLiteral("a")).has_value());
    EXPECT_FALSE(jsonArrayOpt(o, QStringLiteral("z")).has_value());
    // The member is an object, so the result is an empty array with a default path. An error
    // reported from it could not name the member, unlike one from the real array two lines below.
    const JpArray none = jsonArrayOrEmpty(o, QStringLiteral("o"));
    EXPECT_TRUE(none.array.isEmpty());
    EXPECT_EQ(none.path.toString(), QStringLiteral("::$"));
    EXPECT_EQ(jsonArrayOrEmpty(o, QStringLiteral("a")).path.toString(), QStringLiteral("f.json::$.a"));
}

TEST(JsonReaders, ArrayConvertersReportTheArraysPath)
{
    const JpObject o = doc(R"({"objs": [{}, 1], "arrs": [[1], [2, 3]], "nums": [1, "2"], "strs": ["a", 2],
                              "v2": [1, 2], "v3": [1, "x", 3], "empty": []})");
    // An unsuitable element is reported with the path of the whole array, not with its index: objs
    // has its bad element at 1, yet the path ends at objs. The coordinate readers check the number
    // of elements, so two values fail for three coordinates and three fail for two.
    const struct
    {
        std::function<void()> call;
        const char *path;
        const char *detail;
    } failures[] = {
        {[&] { toObjectList(jsonArray(o, QStringLiteral("objs"))); }, "f.json::$.objs",
         "Expected an array of objects."},
        {[&] { toArrayList(jsonArray(o, QStringLiteral("nums"))); }, "f.json::$.nums",
         "Expected an array of arrays."},
        {[&] { jsonNumbers(o, QStringLiteral("nums")); }, "f.json::$.nums", "Expected an array of numbers."},
        {[&] { toStringList(jsonArray(o, QStringLiteral("strs"))); }, "f.json::$.strs",
         "Expected an array of strings."},
        {[&] { jsonVec3(o, QStringLiteral("v2")); }, "f.json::$.v2",
         "Expecting an array with 3 coordinates."},
        {[&] { toPoint2(jsonArray(o, QStringLiteral("v3"))); }, "f.json::$.v3",
         "Expecting an array with 2 coordinates."},
    };
    for (const auto &f : failures)
        EXPECT_EQ(errorOf(f.call), parseError(QString::fromLatin1(f.path), QString::fromLatin1(f.detail)));

    const QVector<JpArray> arrs = toArrayList(jsonArray(o, QStringLiteral("arrs")));
    ASSERT_EQ(arrs.size(), 2);
    // Inner arrays carry their index in the path, as the elements of an object list do.
    EXPECT_EQ(arrs[1].path.toString(), QStringLiteral("f.json::$.arrs[1]"));
    EXPECT_EQ(toNumberList(arrs[1]), (QVector<double>{2, 3}));
    // Only the count is checked: the text "x" in the middle reads as 0 and raises no error.
    // jsonNumbers, by contrast, refuses an array with such an element.
    EXPECT_EQ(jsonVec3(o, QStringLiteral("v3")), (JsonVec3{1, 0, 3}));
    EXPECT_EQ(toPoint2(jsonArray(o, QStringLiteral("v2"))), (JsonPoint2{1, 2}));
    const JsonVec3 fallback{7, 8, 9};
    // The fallback is used for a wrong count. An array of three with an unreadable coordinate
    // still counts as present, as the next line shows.
    EXPECT_EQ(jsonVec3Or(o, QStringLiteral("v2"), fallback), fallback);
    EXPECT_EQ(jsonVec3Or(o, QStringLiteral("v3"), fallback), (JsonVec3{1, 0, 3}));
    // An empty array holds no element of a wrong type, so it converts to an empty list without an
    // error.
    EXPECT_TRUE(toObjectList(jsonArray(o, QStringLiteral("empty"))).isEmpty());
}

TEST(JsonReaders, DocumentErrors)
{
    // Errors about the document as a whole have no file name in their path here, even though doc()
    // passes one.
    EXPECT_EQ(errorOf([] { doc("[1, 2]"); }),
              parseError(QStringLiteral("::$"), QStringLiteral("File is not a JSON object.")));
    // Qt's own parser supplies the expected text, so the test does not depend on the wording of a
    // particular Qt version.
    QJsonParseError qtError;
    QJsonDocument::fromJson(QByteArray(), &qtError);
    EXPECT_EQ(
        errorOf([] { doc(""); }),
        parseError(QStringLiteral("::$"), QStringLiteral("Failed parsing JSON:\n") + qtError.errorString()));
    // Checks just the fixed part of the message, since the rest is the parser's description.
    EXPECT_NE(errorOf([] { doc("{\"a\": }"); }).indexOf(QStringLiteral("Failed parsing JSON:\n")), -1);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    // The missing file has its own exception type, which can still be caught as
    // ConfigurationError, as errorOf does next. The path is the bare file name without "::$",
    // because no document exists yet.
    EXPECT_THROW(readJsonFile(missing, maxJsonFileBytes), ConfigFileNotFoundError);
    EXPECT_EQ(errorOf([&] { readJsonFile(missing, maxJsonFileBytes); }),
              parseError(missing, QStringLiteral("Failed to open config file")));

    const QString path = dir.filePath(QStringLiteral("hw.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"list": [1]})");
    // Closing writes out the buffered text; before that the reader could find an empty file.
    f.close();
    const JpObject o = readJsonFile(path, maxJsonFileBytes);
    EXPECT_EQ(o.path.toString(), path + QStringLiteral("::$"));
    // A file's own document errors name the file.
    const struct
    {
        QByteArray text;
        QString detail;
    } fileCases[] = {
        {"not json at all\n", QStringLiteral("Failed parsing JSON:\n")},
        {"[1]", QStringLiteral("File is not a JSON object.")},
    };
    for (const auto &c : fileCases) {
        const QString broken = dir.filePath(QStringLiteral("broken.json"));
        QFile b(broken);
        // Both rounds use the same file name and the second text is shorter, so remains of the
        // first would spoil it.
        ASSERT_TRUE(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
        b.write(c.text);
        b.close();
        const QString error = errorOf([&] { readJsonFile(broken, maxJsonFileBytes); });
        // Compares only the beginning, because the parser's description follows the line break in
        // the first case.
        EXPECT_TRUE(error.startsWith(parseError(broken + QStringLiteral("::$"), c.detail)))
            << error.toStdString();
    }
    // The path starts with the file's path as it was given and goes on with the member, so the
    // object stays traceable after the file is closed.
    EXPECT_EQ(errorOf([&] { jsonString(o, QStringLiteral("list")); }),
              parseError(path + QStringLiteral("::$.list"), QStringLiteral("Expected a string.")));
}

TEST(MatchesNamePattern, Verdicts)
{
    // Verdict 0 accepts the name; the others tell which rule failed. Names are split at dots: an
    // empty part gives 5, a part of 16 characters gives 4, and a first part of 10 gives 6 where 9
    // still pass. A disallowed character, such as a space or line feed, gives 3.
    const struct
    {
        const char *id;
        // An empty prefix accepts any first part. Otherwise the first part must equal it as a
        // whole and in case, so both "vendorx" and "Vendor" give 7.
        const char *prefix;
        // Where several rules fail, the order of the checks decides. The name with spaces has 32
        // characters and gives 1 for its length, not 3 for the spaces. The digits make 31
        // characters, which passes the total length, but as one single part they give 4 and not 6.
        int verdict;
    } cases[] = {
        {"abc", "", 0},
        {"a..b", "", 5},
        {".abc", "", 5},
        {"abc.", "", 5},
        {"abc.0123456789abcdef.x", "", 4},
        {"abcdefghij.x", "", 6},
        {"abcdefghi.x", "", 0},
        {"vendor.speaker", "vendor", 0},
        {"vendorx.speaker", "vendor", 7},
        {"Vendor.speaker", "vendor", 7},
        {"a b", "", 3},
        {"acme.top\n", "", 3},
        {"a+b-c_d.e", "", 0},
        {"", "", 2},
        {"ab cd ef gh ij kl mn op qr st uv", "", 1},
        {"0123456789012345678901234567890", "", 4},
    };
    // The name is printed on failure because the verdict numbers alone would not show which row is
    // wrong.
    for (const auto &c : cases)
        EXPECT_EQ(matchesNamePattern(QString::fromLatin1(c.id), QString::fromLatin1(c.prefix)), c.verdict)
            << c.id;
}
