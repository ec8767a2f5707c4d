/*
 * Checks, by device type, which preset formats, name rules and firmware-dependent features the Tav
 * functions report. The larger tests walk tables whose rows pair a device type with the expected
 * answers, so a new type is covered by adding a row. Devices come from the fixture's device(),
 * built from a type and, where it matters, a packed firmware number from fw(). The tests share no
 * state and can run in any order.
 */
#include "logic/presets/devicetypes.h"

#include "core/preset/devicedata.h"
#include "logic/presets/dcruniversal.h"
#include "tests/logic/presets/devicefixture.h"

#include <gtest/gtest.h>

using OstTest::device;
using OstTest::fw;

namespace {

// The pattern is wrapped so that it has to cover the whole text; an unanchored pattern would
// otherwise accept a bad name for a good part inside it, such as 22 of 23 letters. Only the
// pattern text is carried over, so options set on re play no part.
bool fullMatch(const QRegularExpression &re, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(re.pattern())).match(text).hasMatch();
}

} // namespace

TEST(DeviceTypes, TypeMappings)
{
    const struct
    {
        int type;
        // In these rows the variant follows the family: 1 wherever family is true. User format
        // 6501 serves both variants 1 and 3, so it cannot tell the two apart.
        int preset, user, variant;
        // The two flags are separate: 65 and 154 are in the 6500 family without hardware features,
        // while 128 has both.
        bool family, hwFeatures;
        double delayOffset;
    } cases[] = {
        {64, 6401, 6501, 3, false, false, 0.0},     {65, 6500, 6501, 1, true, false, 0.0},
        {72, 2100, 6501, 3, false, false, 0.0},     {127, 0, 6501, 3, false, false, 0.0},
        {128, 6500, 6501, 1, true, true, 0.0},      {133, 6500, 6501, 1, true, true, 0.0},
        {134, 2000, 6501, 3, false, false, 0.0},    {135, 6500, 6501, 1, true, true, 0.0},
        {154, 6500, 6501, 1, true, false, 0.0},     {157, 6500, 6501, 1, true, true, 0.0},
        {158, 0, 6501, 3, false, false, 0.0},       {176, 4000, 4001, 2, false, false, 0.0},
        {257, 251, 251, 0, false, false, -1.04e-5}, {1025, 251, 251, 0, false, false, -1.04e-5},
        {273, 252, 252, 0, false, false, -1.04e-5}, {300, 0, 6501, 3, false, false, 0.0},
        {0, 0, 6501, 3, false, false, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Tav::presetTypeIdForDeviceType(c.type), c.preset);
        EXPECT_EQ(Tav::userPresetTypeIdForDeviceType(c.type), c.user);
        EXPECT_EQ(Tav::userPresetVariantForType(c.type), c.variant);
        EXPECT_EQ(Tav::isFamily6500Type(c.type), c.family);
        EXPECT_EQ(Tav::supportsHwFeatures(c.type), c.hwFeatures);
        // The doubles are compared exactly, which works as long as the function returns the same
        // literal; a computed offset would need a tolerance.
        EXPECT_EQ(Tav::deviceTypeDelayOffset(c.type), c.delayOffset);
    }
    // The user format alone does not make a family: 64 and 65 both use 6501 but differ in their
    // preset format, 6401 against 6500. In the same way 257 and 1025 share format 251, while 273
    // has 252.
    EXPECT_TRUE(Tav::sameDeviceFamily(300, 301));
    EXPECT_TRUE(Tav::sameDeviceFamily(257, 1025));
    EXPECT_TRUE(Tav::sameDeviceFamily(65, 154));
    EXPECT_FALSE(Tav::sameDeviceFamily(64, 65));
    EXPECT_FALSE(Tav::sameDeviceFamily(257, 273));
}

TEST(DeviceTypes, DescriptionsOfADeviceType)
{
    // The comparisons below are against this repository's own descriptions, so the same instance
    // has to serve both sides.
    const Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    EXPECT_EQ(Tav::presetDescriptionForDeviceType(&repository, 130), repository.description(6500));
    EXPECT_EQ(Tav::presetDescriptionForDeviceType(&repository, 176), repository.description(4000));
    EXPECT_EQ(Tav::userPresetDescriptionForDeviceType(&repository, 176), repository.description(4001));
    // Type 300 has no developer preset but still gets the user format, so the two lookups must not
    // be merged into one.
    EXPECT_EQ(Tav::userPresetDescriptionForDeviceType(&repository, 300), repository.description(6501));
    // 2100 has no description; unlisted types have no developer preset.
    EXPECT_EQ(Tav::presetDescriptionForDeviceType(&repository, 72), nullptr);
    EXPECT_EQ(Tav::presetDescriptionForDeviceType(&repository, 300), nullptr);
    // A null repository gives a null description instead of being dereferenced.
    EXPECT_EQ(Tav::presetDescriptionForDeviceType(nullptr, 130), nullptr);
}

TEST(DeviceTypes, NameRules)
{
    // For types 154, 130 and 300 the pair marks the limit of a preset name: 22 letters pass and 23
    // fail.
    const QString name22(22, QLatin1Char('a'));
    const QString name23(23, QLatin1Char('a'));
    // The hex escape ends at the r, which is no hex digit, so the text has five characters and
    // just the first lies outside ASCII.
    const QString latin1 = QString::fromLatin1("\xc4rger");
    const struct
    {
        int type;
        QString text;
        // Types 154 and 300 take the Latin-1 text, 130 and 176 refuse it. A blank is refused at
        // either end but allowed inside, as in "a b".
        bool preset;
    } presetCases[] = {
        {154, name22, true},  {154, name23, false}, {154, " ab", false},  {154, "ab ", false},
        {154, "a b", true},   {154, latin1, true},  {130, latin1, false}, {130, name22, true},
        {130, name23, false}, {176, "a*b", false},  {176, "*", false},    {176, "a b", true},
        {176, name22, true},  {176, latin1, false}, {300, latin1, true},  {300, name23, false},
        {154, "", false},
    };
    for (const auto &c : presetCases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(fullMatch(Tav::presetNameRegex(c.type), c.text), c.preset);
        // The lookup by device has to agree with the lookup by type.
        EXPECT_EQ(fullMatch(Tav::presetNameRegexForDevice(device(c.type)), c.text), c.preset);
    }
    // Device names have their own limit, 31 letters, so the preset limit of 22 cannot be reused
    // for them.
    const QString name31(31, QLatin1Char('d'));
    const QString name32(32, QLatin1Char('d'));
    const struct
    {
        int type;
        QString text;
        // The character rules differ from those for preset names too: type 130 takes the Latin-1
        // text as a device name but not as a preset name.
        bool valid;
    } deviceCases[] = {
        {176, name31, true}, {176, name32, false}, {176, latin1, false},
        {176, " d", false},  {130, name31, true},  {130, name32, false},
        {130, latin1, true}, {130, "d ", false},   {130, "a*b", true},
    };
    for (const auto &c : deviceCases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(fullMatch(Tav::deviceNameRegex(c.type), c.text), c.valid);
    }
}

TEST(DeviceTypes, FirmwareGates)
{
    using Gate = bool (*)(const Ost::DeviceData &);
    // The position in this array is the position of the digit in the expected strings below. A
    // gate inserted in the middle shifts the digits of every row; one added at the end needs one
    // more digit per row.
    const struct
    {
        const char *name;
        Gate gate;
    } gates[] = {
        {"0_102_0_100", Tav::fwGate_0_102_0_100}, {"1_0_0_5", Tav::fwGate_1_0_0_5},
        {"1_0_3_3", Tav::fwGate_1_0_3_3},         {"1_0_3_2", Tav::fwGate_1_0_3_2},
        {"1_0_3_4", Tav::fwGate_1_0_3_4},         {"1_0_2_3", Tav::fwGate_1_0_2_3},
        {"0_128_0_100", Tav::fwGate_0_128_0_100}, {"176_0_103_1_0", Tav::fwGate176_0_103_1_0},
        {"1_0_4_0", Tav::fwGate_1_0_4_0},         {"old6500", Tav::isOldFirmware6500Device},
        {"alwaysFalse", Tav::alwaysFalseGate},    {"154/176/273", Tav::isType154Or176Or273},
    };
    // Expected results in the order of gates.
    const struct
    {
        int type;
        quint32 firmware;
        const char *expected;
        int variant;
        int scheme;
    } cases[] = {
        {154, fw(0, 101, 0, 0), "011111100001", 1, 0},   {154, fw(0, 100, 255, 255), "011010100001", 1, 0},
        {154, fw(0, 102, 0, 99), "011111100001", 1, 0},  {154, fw(0, 102, 0, 100), "111111100001", 1, 0},
        {130, fw(1, 0, 3, 2), "010101100100", 0, 0},     {130, fw(1, 0, 3, 3), "011101100000", 1, 0},
        {130, fw(1, 0, 3, 4), "011111100000", 1, 0},     {155, fw(1, 0, 3, 9), "011111100000", 1, 0},
        {155, fw(1, 0, 4, 0), "011111101000", 1, 0},     {130, fw(1, 0, 0, 4), "000000100100", 0, 0},
        {130, fw(1, 0, 0, 5), "010000100100", 0, 0},     {130, fw(1, 0, 2, 2), "010000100100", 0, 0},
        {130, fw(1, 0, 2, 3), "010001100100", 0, 0},     {130, fw(0, 128, 0, 99), "000000000100", 0, 0},
        {130, fw(0, 128, 0, 100), "000000100100", 0, 0}, {176, fw(0, 103, 0, 255), "100001100001", 2, 2},
        {176, fw(0, 103, 1, 0), "100001110001", 2, 2},   {257, fw(0, 1, 0, 0), "000010000000", 0, 0},
        {1025, fw(0, 1, 0, 0), "000010000000", 0, 0},    {273, fw(0, 1, 0, 0), "000010000001", 0, 1},
        {273, fw(1, 0, 3, 3), "011011100001", 0, 1},     {64, fw(2, 0, 0, 0), "011001101000", 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Many rows share a type, so the firmware is needed as well to find the failing one.
        SCOPED_TRACE(Ost::FirmwareVersionNumber(c.firmware).toString().toStdString());
        const Ost::DeviceData d = device(c.type, c.firmware);
        // The index runs over the gates, so each expected string must hold at least 12 characters
        // or the read goes past its end.
        for (size_t g = 0; g < std::size(gates); ++g)
            EXPECT_EQ(gates[g].gate(d), c.expected[g] == '1') << gates[g].name;
        EXPECT_EQ(Tav::userPresetVariant(d), c.variant);
        EXPECT_EQ(Tav::inputSelectionScheme(d), c.scheme);
        EXPECT_FALSE(Tav::optionalDeviceValueNone(d).has_value());
    }
}

TEST(DeviceTypes, EmptyDeviceDataReadsAsZero)
{
    // Without any data the type reads as 0, which gives variant 3 as in the type 0 row of
    // TypeMappings. The firmware gates tried here stay closed.
    const Ost::DeviceData none;
    EXPECT_FALSE(Tav::fwGate_1_0_2_3(none));
    EXPECT_FALSE(Tav::fwGate_1_0_3_2(none));
    EXPECT_FALSE(Tav::isVendor4Device(none));
    EXPECT_EQ(Tav::userPresetVariant(none), 3);
    EXPECT_EQ(Tav::inputSelectionScheme(none), 0);
}

TEST(DeviceTypes, Vendor4)
{
    // The vendor is set through the field struct. The type stays at 130 in both checks, so the
    // changed answer comes from the vendor alone.
    OstTest::DeviceFields s;
    s.type = 130;
    s.vendor = 4;
    EXPECT_TRUE(Tav::isVendor4Device(device(s)));
    s.vendor = 5;
    EXPECT_FALSE(Tav::isVendor4Device(device(s)));
}
