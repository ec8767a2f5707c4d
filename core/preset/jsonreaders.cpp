/*
 * Turns JSON bytes into Qt values that travel with the place they were found, so that a refusal
 * can name it. Both entry points go through parseDocument, which makes the root object; from there
 * a reader looks up one key, tests its JSON type and, for an object or array, hands it on with the
 * path extended by that key. Strict readers end in fail, while the Opt and Or ones give nothing or
 * a default, also for a member that is present with the wrong type. The list converters test each
 * element and stop at the first bad one. matchesNamePattern stands apart and reports by number
 * instead of throwing.
 */
#include "core/preset/jsonreaders.h"

#include "core/preset/exception.h"
#include "core/preset/outsidefile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace Ost {

// Works on a copy, so one parent path can serve many members and keeps its own steps.
JsonPath JsonPath::child(const QString &key) const
{
    JsonPath p(*this);
    p.steps.append(Step(key));
    return p;
}

JsonPath JsonPath::child(int index) const
{
    JsonPath p(*this);
    p.steps.append(Step(index));
    return p;
}

// Keys are written as they are, without quoting, so a key holding a dot looks like two steps. A
// path without file and steps gives "::$".
QString JsonPath::toString() const
{
    QString text = file + QStringLiteral("::$");
    for (const Step &step : steps) {
        if (const QString *key = std::get_if<QString>(&step))
            text += QLatin1Char('.') + *key;
        else
            text += QLatin1Char('[') + QString::number(std::get<int>(step)) + QLatin1Char(']');
    }
    return text;
}

namespace {

// Must not return: the readers use the value right after their test, and jsonInt would otherwise
// dereference an empty optional.
[[noreturn]] void fail(const JsonPath &path, const QString &detail)
{
    throw ConfigurationErrorJP(path, detail);
}

// Qt's conversion with default 0, without the undefined cast of an out-of-range double.
std::optional<int> wholeInt(const QJsonValue &v)
{
    // A value that is not a number becomes 0 here and would pass as whole, so callers test
    // isDouble first.
    const double d = v.toDouble();
    // Both int limits are exact as doubles, so 2147483647 passes and 2147483648 does not; 3.0
    // counts as whole, 3.5 does not.
    if (!std::isfinite(d) || d < double(INT_MIN) || d > double(INT_MAX) || std::trunc(d) != d)
        return std::nullopt;
    return int(d);
}

// Negative numbers wrap to large unsigned ones, so callers need only an upper limit: -1 becomes
// 4294967295 and fails their test.
quint32 rangedInt(const JpObject &obj, const QString &key)
{
    return quint32(jsonInt(obj, key));
}

JsonVec3 vec3Of(const QJsonArray &a)
{
    // An index beyond the end would silently read as 0, so callers check for three elements first.
    return {a.at(0).toDouble(0), a.at(1).toDouble(0), a.at(2).toDouble(0)};
}

} // namespace

namespace {

// Syntax errors and a top level that is not an object are reported with errorPath.
JpObject parseDocument(const QByteArray &bytes, const QString &name, const JsonPath &errorPath)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        fail(errorPath, QStringLiteral("Failed parsing JSON:\n%1").arg(error.errorString()));
    if (!doc.isObject())
        fail(errorPath, QStringLiteral("File is not a JSON object."));
    // The root takes name, not errorPath: after parseJsonObject a syntax error has no place, yet
    // later member errors still start with name.
    return JpObject{doc.object(), JsonPath(name)};
}

} // namespace

JpObject readJsonFile(const QString &path, qint64 maxBytes)
{
    QByteArray bytes;
    QString why;
    if (!tryReadOutsideFile(path, maxBytes, &bytes, &why)) {
        // The reason is only text, so the file is looked at again to pick the exception. exists()
        // follows links, so a link to a missing target is told apart by isSymLink and reported as
        // refused instead of not found.
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            throw ConfigFileNotFoundError(path);
        throw OutsideFileRefused(path, why);
    }
    // A user handed this file in: the message names it.
    return parseDocument(bytes, path, JsonPath(path));
}

JpObject parseJsonObject(const QByteArray &bytes, const QString &name)
{
    return parseDocument(bytes, name, JsonPath());
}

JpObject jsonObject(const JpObject &obj, const QString &key)
{
    // A missing key gives an undefined value, which fails the type test just as null does, so no
    // separate contains() is needed.
    const QJsonValue v = obj.object.value(key);
    if (!v.isObject())
        fail(obj.path.child(key), QStringLiteral("Expected an object."));
    return JpObject{v.toObject(), obj.path.child(key)};
}

std::optional<JpObject> jsonObjectOpt(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isObject())
        return std::nullopt;
    return JpObject{v.toObject(), obj.path.child(key)};
}

JpArray jsonArray(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isArray())
        fail(obj.path.child(key), QStringLiteral("Expected an array."));
    return JpArray{v.toArray(), obj.path.child(key)};
}

std::optional<JpArray> jsonArrayOpt(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isArray())
        return std::nullopt;
    return JpArray{v.toArray(), obj.path.child(key)};
}

JpArray jsonArrayOrEmpty(const JpObject &obj, const QString &key)
{
    return jsonArrayOpt(obj, key).value_or(JpArray{});
}

QString jsonString(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isString())
        fail(obj.path.child(key), QStringLiteral("Expected a string."));
    return v.toString();
}

QString jsonStringOr(const JpObject &obj, const QString &key, const QString &defaultValue)
{
    const QJsonValue v = obj.object.value(key);
    return v.isString() ? v.toString() : defaultValue;
}

QStringList jsonStringList(const JpObject &obj, const QString &key)
{
    // Two failures can come from here with the same path: the member is no array, or one of its
    // elements is no string.
    return toStringList(jsonArray(obj, key));
}

double jsonDouble(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isDouble())
        fail(obj.path.child(key), QStringLiteral("Expected a number."));
    return v.toDouble();
}

double jsonDoubleOr(const JpObject &obj, const QString &key, double defaultValue)
{
    const QJsonValue v = obj.object.value(key);
    return v.isDouble() ? v.toDouble() : defaultValue;
}

int jsonInt(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isDouble())
        fail(obj.path.child(key), QStringLiteral("Expected an integer."));
    // The number may still be 2.5 or 1e10, for which wholeInt gives an empty optional.
    const std::optional<int> value = wholeInt(v);
    if (!value)
        fail(obj.path.child(key),
             QStringLiteral("Expected a whole number from %1 to %2.").arg(INT_MIN).arg(INT_MAX));
    return *value;
}

int jsonIntOr(const JpObject &obj, const QString &key, int defaultValue)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isDouble())
        return defaultValue;
    // A fraction or a number beyond int falls back too: 2.5 gives the default, not 2.
    return wholeInt(v).value_or(defaultValue);
}

bool jsonBool(const JpObject &obj, const QString &key)
{
    const QJsonValue v = obj.object.value(key);
    if (!v.isBool())
        fail(obj.path.child(key), QStringLiteral("Expected a boolean."));
    return v.toBool();
}

bool jsonBoolOr(const JpObject &obj, const QString &key, bool defaultValue)
{
    const QJsonValue v = obj.object.value(key);
    return v.isBool() ? v.toBool() : defaultValue;
}

VendorId jsonVendorId(const JpObject &obj, const QString &key)
{
    const quint32 v = rangedInt(obj, key);
    // 300 and -5 both end here, as -5 has wrapped to 4294967291.
    if (v > 255)
        fail(obj.path.child(key), QStringLiteral("Expected VendorId"));
    return VendorId(quint8(v));
}

DeviceTypeId jsonDeviceTypeId(const JpObject &obj, const QString &key)
{
    const quint32 v = rangedInt(obj, key);
    if (v > 65535)
        fail(obj.path.child(key), QStringLiteral("Expected DeviceTypeId"));
    return DeviceTypeId(v);
}

quint16 jsonUInt16(const JpObject &obj, const QString &key)
{
    const int value = jsonInt(obj, key);
    // The cast folds the lower limit into the upper one, while value keeps its sign for the
    // message: -1 is reported as -1.
    if (quint32(value) > 65535)
        fail(obj.path.child(key), QStringLiteral("Value %1 outside allowed range.").arg(value));
    return quint16(value);
}

QVector<double> jsonNumbers(const JpObject &obj, const QString &key)
{
    return toNumberList(jsonArray(obj, key));
}

JsonVec3 jsonVec3(const JpObject &obj, const QString &key)
{
    return toVec3(jsonArray(obj, key));
}

JsonVec3 jsonVec3Or(const JpObject &obj, const QString &key, const JsonVec3 &defaultValue)
{
    const QJsonValue v = obj.object.value(key);
    // The size counts, the element types do not: [1, "x", 3] gives {1, 0, 3}, not the default.
    if (!v.isArray() || v.toArray().size() != 3)
        return defaultValue;
    return vec3Of(v.toArray());
}

QVector<JpObject> toObjectList(const JpArray &arr)
{
    QVector<JpObject> list;
    list.reserve(arr.array.size());
    for (int i = 0; i < arr.array.size(); ++i) {
        const QJsonValue v = arr.array.at(i);
        if (!v.isObject())
            fail(arr.path, QStringLiteral("Expected an array of objects."));
        // The index goes into the element's path, so an error in a member read from it later names
        // the element.
        list.append(JpObject{v.toObject(), arr.path.child(i)});
    }
    return list;
}

QVector<JpArray> toArrayList(const JpArray &arr)
{
    QVector<JpArray> list;
    list.reserve(arr.array.size());
    for (int i = 0; i < arr.array.size(); ++i) {
        const QJsonValue v = arr.array.at(i);
        if (!v.isArray())
            fail(arr.path, QStringLiteral("Expected an array of arrays."));
        list.append(JpArray{v.toArray(), arr.path.child(i)});
    }
    return list;
}

QVector<double> toNumberList(const JpArray &arr)
{
    QVector<double> list;
    list.reserve(arr.array.size());
    for (const QJsonValue &v : arr.array) {
        if (!v.isDouble())
            fail(arr.path, QStringLiteral("Expected an array of numbers."));
        list.append(v.toDouble());
    }
    return list;
}

QStringList toStringList(const JpArray &arr)
{
    QStringList list;
    list.reserve(arr.array.size());
    for (const QJsonValue &v : arr.array) {
        if (!v.isString())
            fail(arr.path, QStringLiteral("Expected an array of strings."));
        list.append(v.toString());
    }
    return list;
}

JsonVec3 toVec3(const JpArray &arr)
{
    if (arr.array.size() != 3)
        fail(arr.path, QStringLiteral("Expecting an array with 3 coordinates."));
    return vec3Of(arr.array);
}

JsonPoint2 toPoint2(const JpArray &arr)
{
    if (arr.array.size() != 2)
        fail(arr.path, QStringLiteral("Expecting an array with 2 coordinates."));
    return {arr.array.at(0).toDouble(0), arr.array.at(1).toDouble(0)};
}

int matchesNamePattern(const QString &id, const QString &prefix)
{
    // Anchored as a whole: "$" alone would also match before a final line feed.
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[[:word:].+-]+")));
    // The first hit decides, so an id with several faults gets a single code.
    if (id.size() > 31)
        return 1;
    // Tested before the pattern, which needs at least one character and would give 3 for an empty
    // id.
    if (id.isEmpty())
        return 2;
    if (!allowed.match(id).hasMatch())
        return 3;
    // Empty parts are kept so that a leading, trailing or doubled dot shows up: "a..b" splits into
    // "a", "" and "b" and gives 5.
    const QStringList pieces = id.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString &piece : pieces) {
        if (piece.size() > 15)
            return 4;
        if (piece.isEmpty())
            return 5;
    }
    // The first piece has the tighter limit of nine; from 16 on the loop has already returned 4.
    // first() is valid because splitting a non-empty id yields at least one piece.
    if (pieces.first().size() >= 10)
        return 6;
    // The dot is part of the comparison: with prefix "ab", "ab.c" passes while "abc" and "ab" give
    // 7. An empty prefix skips the test.
    if (!prefix.isEmpty() && !id.startsWith(prefix + QLatin1Char('.')))
        return 7;
    return 0;
}

} // namespace Ost
