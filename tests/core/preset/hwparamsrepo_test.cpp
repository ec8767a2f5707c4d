/*
 * Checks how HwParamsRepo reads JSON files and answers from them. The fixture writes each text
 * into a temporary directory and loads it by path. Limits are then asked for by preset type,
 * device model and address, hardware values by device model. A lookup that finds nothing gives an
 * empty result, whereas a malformed file makes load() throw with a message that names the place.
 * Several files can be loaded in turn, and later entries replace earlier ones with the same key.
 */
#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Ost;

namespace {

class HwParamsRepoTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &json, const QString &name = QStringLiteral("hw.json"))
    {
        const QString path = dir.filePath(name);
        // The file is closed, and so flushed, when this object goes out of scope, before the
        // caller loads the returned path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        return path;
    }

    // The message of the load's error, or "no error".
    QString loadError(HwParamsRepo &repo, const QByteArray &json)
    {
        const QString path = write(json);
        try {
            repo.load(path);
        } catch (const Exception &e) {
            // The temporary directory has a different name in each run, so the path is replaced by
            // a fixed one to let the cases compare whole messages.
            return QString::fromUtf8(e.what()).replace(path, QStringLiteral("hw.json"));
        }
        return QStringLiteral("no error");
    }

    QTemporaryDir dir;
};

TIAddr addr(const char *text)
{
    return TIAddr::fromString(QString::fromLatin1(text));
}

// 0x86 is 134, so this key matches the entries below that have vid 1, dti 134 and mid 3.
const DeviceModelKey kModel{VendorId(1), 0x86, {3}};

// Preset type 100 has limits for vendor 1 in general, for one of its models, and for vendor 2. A
// key may list several addresses separated by commas, and an entry in "amps" that doesn't start
// with '#' is skipped.
const QByteArray kFile = R"({
  "preset_limits": [
    {"pti": 100, "vid": 1, "limits": {"/device/output[*]/gain": [-20, 6], "/device/input[*]/delay": [0, 100]}},
    {"pti": 100, "vid": 1, "dti": 134, "mid": 3,
     "limits": {"/device/output[*]/gain": [-10, 3], "/device/output[1]/gain, /device/output[*]/mute": [0, 1]}},
    {"pti": 100, "vid": 2, "limits": {"/device/output[*]/gain": [-1, 1]}}
  ],
  "hardware_params": [
    {"vid": 1, "dti": 134, "mid": 3, "adc_in_dbu": 21.5,
     "amps": {"#2": [{"extgain_db": 26, "dac_out_dbu": 10.85}, {"extgain_db": 32, "dac_out_dbu": 12.06}],
              "note": "ignored"}},
    {"vid": 1, "dti": 134, "mid": 4, "adc_in_dbu": 18}
  ]
})";

} // namespace

TEST_F(HwParamsRepoTest, LimitsByModelThenByVendor)
{
    HwParamsRepo repo;
    repo.load(write(kFile));
    using Range = QPair<double, double>;
    EXPECT_EQ(repo.limitFor(100, kModel, addr("/device/output[2]/gain")), Range(-10, 3));
    // The wildcard key sorts before the other one and is the first that matches.
    EXPECT_EQ(repo.limitFor(100, kModel, addr("/device/output[1]/gain")), Range(-10, 3));
    // This address matches only the second part of a key with two addresses, so the parts have to
    // be tried one by one.
    EXPECT_EQ(repo.limitFor(100, kModel, addr("/device/output[0]/mute")), Range(0, 1));
    // Not covered by the model's list: the vendor's list.
    EXPECT_EQ(repo.limitFor(100, kModel, addr("/device/input[0]/delay")), Range(0, 100));
    // Two model ids never match a per-model entry.
    EXPECT_EQ(repo.limitFor(100, DeviceModelKey(VendorId(1), 0x86, {3, 3}), addr("/device/output[0]/gain")),
              Range(-20, 6));
    EXPECT_EQ(repo.limitFor(100, DeviceModelKey(VendorId(2), 0x86, {3}), addr("/device/output[0]/gain")),
              Range(-1, 1));
    // Neither the model's list nor the vendor's has a gain limit for inputs, and the search ends
    // there without trying another vendor.
    EXPECT_FALSE(repo.limitFor(100, kModel, addr("/device/input[0]/gain")));
    EXPECT_FALSE(repo.limitFor(100, DeviceModelKey(VendorId(9), 0x86, {3}), addr("/device/output[0]/gain")));
    EXPECT_FALSE(repo.limitFor(101, kModel, addr("/device/output[0]/gain")));
}

TEST_F(HwParamsRepoTest, HardwareParameters)
{
    HwParamsRepo repo;
    repo.load(write(kFile));
    EXPECT_EQ(repo.adcInDbu(kModel), 21.5);
    EXPECT_EQ(repo.adcInDbu(DeviceModelKey(VendorId(1), 0x86, {4})), 18.0);
    EXPECT_FALSE(repo.adcInDbu(DeviceModelKey(VendorId(1), 0x86, {5})));
    EXPECT_FALSE(repo.adcInDbu(DeviceModelKey()));

    // The 2 selects the list under "#2" and the 1 is a zero-based index into it, so this is the
    // entry with 32 and 12.06.
    const auto second = repo.ampChannel(kModel, 2, 1);
    // Stops the test here if there is no result, because the next lines dereference it.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->extGainDb, 32);
    EXPECT_EQ(second->dacOutDbu, 12.06);
    EXPECT_EQ(repo.ampChannel(kModel, 2, 0)->dacOutDbu, 10.85);
    EXPECT_FALSE(repo.ampChannel(kModel, 2, 2)); // channel == count
    EXPECT_FALSE(repo.ampChannel(kModel, 2, -1));
    // The file has no list under "#1", so even channel 0 has no data.
    EXPECT_FALSE(repo.ampChannel(kModel, 1, 0));
    EXPECT_FALSE(repo.ampChannel(DeviceModelKey(VendorId(1), 0x86, {4}), 2, 0)); // no "amps"
}

TEST_F(HwParamsRepoTest, EmptyTablesAnswerNone)
{
    HwParamsRepo repo;
    // Both arrays have to be present for load() to succeed, but they may be empty.
    repo.load(write(R"({"preset_limits": [], "hardware_params": []})"));
    EXPECT_FALSE(repo.limitFor(100, kModel, addr("/device/output[0]/gain")));
    EXPECT_FALSE(repo.adcInDbu(kModel));
    EXPECT_FALSE(repo.ampChannel(kModel, 2, 0));
}

TEST_F(HwParamsRepoTest, LoadErrors)
{
    // The form of the message depends on where the problem is noticed. Wrong types and ranges give
    // the full JSON path, a bad interval gives just "limits", and a bad address gives the address
    // error without the ConfigurationError prefix.
    const struct
    {
        const char *json;
        const char *message;
    } cases[] = {
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "mid": 3, "limits": {}}], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"hw.json::$.preset_limits[0].dti\": Expected an integer."},
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "dti": 3, "mid": 70000, "limits": {}}], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"hw.json::$.preset_limits[0].mid\": Value 70000 outside "
         "allowed range."},
        {R"({"preset_limits": [{"pti": 1, "vid": 256, "limits": {}}], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"hw.json::$.preset_limits[0].vid\": Expected VendorId"},
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a": [6, 5]}}], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"limits\": Must be in ascending order"},
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a": [1, 2, 3]}}], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"limits\": Expecting an interval"},
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a": 5}}], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"limits\": Expecting an interval"},
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a, b": [1, 2]}}], "hardware_params": []})",
         "Address \"/a, b\" invalid: must start with a '/'"},
        {R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a[x]": [1, 2]}}], "hardware_params": []})",
         "Address \"a[x]\" invalid: TIBA parse error"},
        {R"({"preset_limits": [1], "hardware_params": []})",
         "ConfigurationError: Couldn't parse \"hw.json::$.preset_limits\": Expected an array of objects."},
        {R"({"hardware_params": []})",
         "ConfigurationError: Couldn't parse \"hw.json::$.preset_limits\": Expected an array."},
        {R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 2, "mid": -1, "adc_in_dbu": 1}]})",
         "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params[0].mid\": Value -1 outside allowed "
         "range."},
        {R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 2, "mid": 1, "adc_in_dbu": "1"}]})",
         "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params[0].adc_in_dbu\": Expected a "
         "number."},
        {R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 2, "mid": 1, "adc_in_dbu": 1,
             "amps": {"#a": []}}]})",
         "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params[0].amps\": Keys must be numeric if "
         "starting with '#'"},
        {R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 2, "mid": 1, "adc_in_dbu": 1,
             "amps": {"#1": [{"extgain_db": 1}]}}]})",
         "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params[0].amps.#1[0].dac_out_dbu\": "
         "Expected a "
         "number."},
        {R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 2, "mid": 1, "adc_in_dbu": 1,
             "amps": null}]})",
         "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params[0].amps\": Expected an object."},
        // A file that is no JSON object is named.
        {R"([])", "ConfigurationError: Couldn't parse \"hw.json::$\": File is not a JSON object."},
    };
    for (const auto &c : cases) {
        // A new object for each case, so that nothing kept from a failed load can influence the
        // next one.
        HwParamsRepo repo;
        EXPECT_EQ(loadError(repo, c.json), QString::fromUtf8(c.message)) << c.json;
    }

    HwParamsRepo repo;
    EXPECT_THROW(repo.load(dir.filePath(QStringLiteral("absent.json"))), ConfigFileNotFoundError);
}

TEST_F(HwParamsRepoTest, BoundsMayBeEqual)
{
    HwParamsRepo repo;
    // The ascending order allows equal bounds: [5, 5] loads and is returned as it is, while [6, 5]
    // is refused above.
    EXPECT_EQ(loadError(repo, R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a": [5, 5]}}],
                                  "hardware_params": []})"),
              QStringLiteral("no error"));
    EXPECT_EQ(repo.limitFor(1, kModel, addr("/a")), qMakePair(5.0, 5.0));
}

TEST_F(HwParamsRepoTest, LimitsStayWhenHardwareParametersFail)
{
    HwParamsRepo repo;
    EXPECT_EQ(loadError(repo, R"({"preset_limits": [{"pti": 1, "vid": 1, "limits": {"/a": [0, 1]}}]})"),
              QStringLiteral(
                  "ConfigurationError: Couldn't parse \"hw.json::$.hardware_params\": Expected an array."));
    // The limits are taken over before the hardware parameters are read, so a failure in the
    // second part doesn't undo the first. Code that catches the error must expect a partly updated
    // object.
    EXPECT_EQ(repo.limitFor(1, kModel, addr("/a")), qMakePair(0.0, 1.0));
}

TEST_F(HwParamsRepoTest, LaterFileReplacesKeyByKey)
{
    // The two tables are replaced at different levels: limits by preset type as a whole, hardware
    // parameters by device model.
    HwParamsRepo repo;
    repo.load(write(kFile));
    repo.load(write(R"({
      "preset_limits": [{"pti": 100, "vid": 3, "limits": {"/x": [1, 2]}}, {"pti": 7, "vid": 1, "limits": {"/y": [3, 4]}}],
      "hardware_params": [{"vid": 1, "dti": 134, "mid": 3, "adc_in_dbu": 9}]
    })",
                    QStringLiteral("second.json")));
    // Preset type 100 of the second file shadows the first's vendor and model lists entirely.
    EXPECT_FALSE(repo.limitFor(100, kModel, addr("/device/output[0]/gain")));
    // Vendor 3 comes from the second file. The key has no model id, which is enough for a vendor's
    // entry.
    EXPECT_EQ(repo.limitFor(100, DeviceModelKey(VendorId(3), 1, {}), addr("/x")), qMakePair(1.0, 2.0));
    EXPECT_EQ(repo.limitFor(7, kModel, addr("/y")), qMakePair(3.0, 4.0));
    EXPECT_EQ(repo.adcInDbu(kModel), 9.0);
    EXPECT_FALSE(repo.ampChannel(kModel, 2, 0)); // the replacing entry has no amplifiers
    // Model 4 doesn't occur in the second file, so its value from the first one stays.
    EXPECT_EQ(repo.adcInDbu(DeviceModelKey(VendorId(1), 0x86, {4})), 18.0);
}
