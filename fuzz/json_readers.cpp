// JSON configuration files: the hardware-parameter file loaded from disk as start-up loads it, then every typed
// member reader of the JSON helpers on every member of the same document, nested objects and arrays included.

#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/jsonreaders.h"
#include "fuzz/fuzzinput.h"

namespace {

// A reader refusing a member of the wrong type is the expected outcome.
template <typename Read> void attempt(Read &&read)
{
    // Only ConfigurationError stops here; another exception type passes through every nested
    // attempt and ends the run.
    try {
        read();
    } catch (const Ost::ConfigurationError &) {
    }
}

// Declared ahead because readMembers and readArray call each other.
void readArray(const Ost::JpArray &arr, int depth);

// Tries the readers on each key whatever type its value has. Each call has its own attempt, so one
// refusal does not keep the next reader from the same member.
void readMembers(const Ost::JpObject &obj, int depth)
{
    // Bounds the recursion: depths 0 to 8 are read, 9 returns. An object inside an array member
    // costs two levels, one for the array and one for the object, so from depth 0 it is read at
    // depth 2.
    if (depth > 8)
        return;
    for (const QString &key : obj.object.keys()) {
        // If jsonObject throws, readMembers is never entered; this is how a refused member ends
        // the descent.
        attempt([&] { readMembers(Ost::jsonObject(obj, key), depth + 1); });
        attempt([&] { Ost::jsonObjectOpt(obj, key); });
        attempt([&] { readArray(Ost::jsonArray(obj, key), depth + 1); });
        attempt([&] { Ost::jsonArrayOpt(obj, key); });
        attempt([&] { Ost::jsonArrayOrEmpty(obj, key); });
        attempt([&] { Ost::matchesNamePattern(Ost::jsonString(obj, key), QStringLiteral("vendor")); });
        attempt([&] { Ost::jsonStringOr(obj, key, QString()); });
        attempt([&] { Ost::jsonStringList(obj, key); });
        attempt([&] { Ost::jsonDouble(obj, key); });
        attempt([&] { Ost::jsonDoubleOr(obj, key, 0.0); });
        attempt([&] { Ost::jsonInt(obj, key); });
        attempt([&] { Ost::jsonIntOr(obj, key, 0); });
        attempt([&] { Ost::jsonBool(obj, key); });
        attempt([&] { Ost::jsonBoolOr(obj, key, false); });
        attempt([&] { Ost::jsonVendorId(obj, key); });
        attempt([&] { Ost::jsonDeviceTypeId(obj, key); });
        attempt([&] { Ost::jsonUInt16(obj, key); });
        attempt([&] { Ost::jsonNumbers(obj, key); });
        attempt([&] { Ost::jsonVec3(obj, key); });
        attempt([&] { Ost::jsonVec3Or(obj, key, {}); });
        attempt([&] { Ost::jsonObject(obj, key).path.toString(); });
    }
}

void readArray(const Ost::JpArray &arr, int depth)
{
    if (depth > 8)
        return;
    // Objects and nested arrays are tried in separate attempts, so an array that toObjectList
    // refuses still reaches toArrayList.
    attempt([&] {
        for (const Ost::JpObject &o : Ost::toObjectList(arr))
            readMembers(o, depth + 1);
    });
    attempt([&] {
        for (const Ost::JpArray &a : Ost::toArrayList(arr))
            readArray(a, depth + 1);
    });
    attempt([&] { Ost::toNumberList(arr); });
    attempt([&] { Ost::toStringList(arr); });
    attempt([&] { Ost::toVec3(arr); });
    attempt([&] { Ost::toPoint2(arr); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral("-hw.json"));
    try {
        Ost::HwParamsRepo repo;
        // The lookups below run only on a file that loads, and they share one try: a throw from
        // limitFor skips the other two.
        repo.load(file.write(data, size));
        const Ost::DeviceModelKey key(Ost::VendorId(1), 134, {3});
        repo.limitFor(100, key, Ost::TIAddr::fromString(QStringLiteral("/device/output[1]/gain")));
        repo.adcInDbu(key);
        repo.ampChannel(key, 1, 0);
    } catch (const Ost::Exception &) {
    }
    // Parses the same bytes from memory in a try of its own, so a document that the repository
    // refuses is still walked member by member.
    try {
        readMembers(Ost::parseJsonObject(OstFuzz::bytes(data, size), QStringLiteral("hw.json")), 0);
    } catch (const Ost::ConfigurationError &) {
    }
    return 0;
}
