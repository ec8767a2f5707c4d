#pragma once

// Typed readers of JSON configuration files. Every reader hands out a value of the requested type (or the
// caller's default) or throws Ost::ConfigurationErrorJP naming the exact place of the faulty value, such as
// hw.json::$.hardware_params[2].mid. Reentrant; usable on any thread.

#include "core/preset/vendorid.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>
#include <variant>

namespace Ost {

class JsonPath
{
public:
    // An object key or an array index.
    using Step = std::variant<QString, int>;

    JsonPath() = default;
    explicit JsonPath(const QString &fileName) : file(fileName) {}

    JsonPath child(const QString &key) const;
    JsonPath child(int index) const;
    // file + "::$" + ".key" / "[index]" per step.
    QString toString() const;

    QString file;
    QVector<Step> steps;
};

// A JSON object or array together with the place it was found; copies share the Qt JSON data.
struct JpObject
{
    QJsonObject object;
    JsonPath path;
};

struct JpArray
{
    QJsonArray array;
    JsonPath path;
};

using JsonVec3 = std::array<double, 3>;
using JsonPoint2 = std::array<double, 2>;

// Throws Ost::ConfigFileNotFoundError when the file does not exist, Ost::OutsideFileRefused when it is not a
// regular file of at most maxBytes (outsidefile.h), else as parseJsonObject(bytes, path), except that syntax
// errors and a top level that is not an object name the file (path::$).
JpObject readJsonFile(const QString &path, qint64 maxBytes);
// Syntax errors and a top level that is not an object throw with an empty path.
JpObject parseJsonObject(const QByteArray &bytes, const QString &name);

// Member readers. A missing member counts as one of the wrong type; null is not a value of any type here.
JpObject jsonObject(const JpObject &obj, const QString &key);
std::optional<JpObject> jsonObjectOpt(const JpObject &obj, const QString &key);
JpArray jsonArray(const JpObject &obj, const QString &key);
std::optional<JpArray> jsonArrayOpt(const JpObject &obj, const QString &key);
// An empty array with an empty path when the member is not an array.
JpArray jsonArrayOrEmpty(const JpObject &obj, const QString &key);
QString jsonString(const JpObject &obj, const QString &key);
QString jsonStringOr(const JpObject &obj, const QString &key, const QString &defaultValue);
QStringList jsonStringList(const JpObject &obj, const QString &key);
double jsonDouble(const JpObject &obj, const QString &key);
double jsonDoubleOr(const JpObject &obj, const QString &key, double defaultValue);
// A whole number in the int range; any other value throws with the member's path.
int jsonInt(const JpObject &obj, const QString &key);
// A whole number in the int range, else the default.
int jsonIntOr(const JpObject &obj, const QString &key, int defaultValue);
bool jsonBool(const JpObject &obj, const QString &key);
bool jsonBoolOr(const JpObject &obj, const QString &key, bool defaultValue);
VendorId jsonVendorId(const JpObject &obj, const QString &key);
DeviceTypeId jsonDeviceTypeId(const JpObject &obj, const QString &key);
quint16 jsonUInt16(const JpObject &obj, const QString &key);
QVector<double> jsonNumbers(const JpObject &obj, const QString &key);
JsonVec3 jsonVec3(const JpObject &obj, const QString &key);
// The default also for an array of another size; elements that are not numbers read as 0.
JsonVec3 jsonVec3Or(const JpObject &obj, const QString &key, const JsonVec3 &defaultValue);

// Array converters; an element of the wrong type throws with the path of the array itself.
QVector<JpObject> toObjectList(const JpArray &arr);
QVector<JpArray> toArrayList(const JpArray &arr);
QVector<double> toNumberList(const JpArray &arr);
QStringList toStringList(const JpArray &arr);
// Exactly three (two) elements; elements that are not numbers read as 0.
JsonVec3 toVec3(const JpArray &arr);
JsonPoint2 toPoint2(const JpArray &arr);

// Id syntax check: 0 acceptable; 1 longer than 31; 2 empty; 3 characters outside letters, digits, "_.+-";
// 4 a dot-separated piece longer than 15; 5 an empty piece; 6 first piece of 10 or more; 7 missing "prefix.".
int matchesNamePattern(const QString &id, const QString &prefix);

} // namespace Ost
