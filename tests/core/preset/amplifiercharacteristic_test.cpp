/*
 * Checks the table data and rules that an amplifier characteristic, a pair of device type id and
 * mode, gives out: DAC outputs, load tables, gains, input types and output maps. Apart from the
 * lookup test, the pairs are built directly with braces, so no fallback to another mode comes
 * between the pair and its answer. Most tests walk a table of cases and name the id in the failure
 * text. The out-of-range test also swaps Qt's message handler for a while to count the warnings.
 */
#include "core/preset/amplifiercharacteristic.h"

#include <QVariant>

#include <cmath>

#include <gtest/gtest.h>

using namespace Ost;

namespace {
// A Qt message handler is a plain function pointer and can capture nothing, so the lines go to a
// static list, which the test must clear before use.
QStringList s_characteristicWarnings;
void collectCharacteristicWarning(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        s_characteristicWarnings.append(msg);
}

// invertedAt holds positions in the list, not output numbers: map({0, 1, 1}, {2}) inverts the
// third entry, which is on output 1. Each position must be below the number of outputs.
QVector<OutputMapEntry> map(std::initializer_list<int> outputs, std::initializer_list<int> invertedAt = {})
{
    QVector<OutputMapEntry> m;
    for (int o : outputs)
        m.append(OutputMapEntry{o, false});
    for (int i : invertedAt)
        m[i].phaseInverted = true;
    return m;
}
} // namespace

TEST(AmplifierCharacteristic, LookupFallsBackToModeZero)
{
    // A mode without an entry becomes 0, as 155/2 does, and so does the mode of an unknown id such
    // as 999/5; the id itself is kept.
    const struct
    {
        int id, mode, expectedMode, dacOuts;
    } cases[] = {
        {145, 2, 2, 3}, {155, 2, 0, 4}, {154, 1, 0, 0}, {137, 2, 2, 3},
        {136, 3, 3, 2}, {176, 0, 0, 6}, {999, 5, 0, 0},
    };
    for (const auto &c : cases) {
        const AmplifierCharacteristic ac = AmplifierCharacteristic::lookup(c.id, c.mode);
        EXPECT_EQ(ac, (AmplifierCharacteristic{c.id, c.expectedMode})) << c.id << "/" << c.mode;
        EXPECT_EQ(ac.dacOutCount(), c.dacOuts) << c.id << "/" << c.mode;
        // Unknown here means no DAC outputs, so 154 counts as unknown although it has input types
        // and an output limit of its own.
        EXPECT_EQ(ac.isUnknown(), c.dacOuts == 0);
    }
    // The id decides the order and the mode only breaks ties: 128/5 comes before 129/-1.
    EXPECT_TRUE((AmplifierCharacteristic{128, 0}) < (AmplifierCharacteristic{128, 1}));
    EXPECT_TRUE((AmplifierCharacteristic{128, 5}) < (AmplifierCharacteristic{129, -1}));
}

TEST(AmplifierCharacteristic, EntriesWithoutLoadTable)
{
    // An id can have DAC levels and yet no load table: the level reads 18.02, while the table
    // values and the interpolated power are zero.
    const AmplifierCharacteristic ac{134, 0};
    EXPECT_EQ(ac.dacOutCount(), 4);
    EXPECT_TRUE(ac.hasNoLoadTable());
    EXPECT_EQ(ac.levelFactor(), 1.0);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(ac.dacOutValue(n), 0.0);
        EXPECT_EQ(ac.dacOutEntry(n), 18.02);
        EXPECT_EQ(ac.interpolateLoadTable(n, 8.0), 0.0);
    }
    EXPECT_TRUE((AmplifierCharacteristic{154, 0}).hasNoLoadTable());
    EXPECT_FALSE((AmplifierCharacteristic{128, 0}).hasNoLoadTable());
}

TEST(AmplifierCharacteristic, DacOutputsOfKnownEntries)
{
    const AmplifierCharacteristic ac{128, 0};
    EXPECT_EQ(ac.dacOutValue(1), 2.0);
    EXPECT_EQ(ac.dacOutSecondValue(1), 26.0);
    EXPECT_EQ(ac.dacOutEntry(0), 10.85);
    // The level is in dB over 0.7746 V, and the level factor is divided out: 0.7746 * 10^(10.85 /
    // 20) is 2.7013, and 2.7013 / 1.1817 is 2.2860. The next line multiplies the factor back in.
    EXPECT_NEAR(ac.dacOutVoltage(0), 2.2860, 5e-5);
    EXPECT_NEAR(ac.dacOutVoltage(0) * ac.levelFactor(), 2.7013, 5e-5);
    EXPECT_EQ((AmplifierCharacteristic{155, 0}).dacOutEntry(3), -0.92);
    EXPECT_EQ((AmplifierCharacteristic{137, 2}).dacOutSecondValue(2), 29.5);
    EXPECT_EQ((AmplifierCharacteristic{156, 1}).dacOutValue(0), 4.0);
}

TEST(AmplifierCharacteristic, OutOfRangeOutputsGiveZero)
{
    s_characteristicWarnings.clear();
    // The handler is in place only for the two calls whose warnings are counted; the out-of-range
    // calls further down run after it is put back.
    const QtMessageHandler previous = qInstallMessageHandler(collectCharacteristicWarning);
    const AmplifierCharacteristic ac{128, 0};
    const double level = ac.dacOutEntry(2);
    const double unknownVoltage = (AmplifierCharacteristic{999, 0}).dacOutVoltage(0);
    qInstallMessageHandler(previous);
    EXPECT_EQ(level, 0.0);
    // A missing output has level 0.0, and 0 dB over 0.7746 V is 0.7746 V, so the voltage is not
    // zero as the other answers are.
    EXPECT_DOUBLE_EQ(unknownVoltage, 0.7746);
    // Stops the test on a wrong count, so that first() is not called on an empty list.
    ASSERT_EQ(s_characteristicWarnings.size(), 2);
    EXPECT_EQ(s_characteristicWarnings.first(), QStringLiteral("Trying to access DAC out 2"));

    EXPECT_EQ(ac.dacOutValue(2), 0.0);
    EXPECT_EQ(ac.dacOutValue(-1), 0.0);
    EXPECT_EQ(ac.dacOutSecondValue(5), 0.0);
    EXPECT_EQ(ac.interpolateLoadTable(2, 8.0), 0.0);
    EXPECT_EQ(ac.interpolateLoadTable(0, 0.0), 0.0);
    EXPECT_EQ(ac.interpolateLoadTable(0, -4.0), 0.0);
    // NaN fails every comparison, so a plain test for zero or less would let it through.
    EXPECT_EQ(ac.interpolateLoadTable(0, std::nan("")), 0.0);
}

TEST(AmplifierCharacteristic, LoadTableInterpolation)
{
    // From 3 ohms up, watts times ohms stays at 1960 for 128/0, as at constant voltage: 4 * 490
    // and 16 * 122.5. Below, it falls a little: 2.7 * 725 is 1957.5, and 2 ohms, outside the
    // lowest point, goes on along that line to 1956.15 / 2 = 978.0769.
    const struct
    {
        AmplifierCharacteristic ac;
        double ohms, watts;
    } cases[] = {
        // kind A
        {{128, 0}, 2.7, 725},
        {{128, 0}, 4, 490},
        {{128, 0}, 6, 326.6667},
        {{128, 0}, 8, 245},
        {{128, 0}, 16, 122.5},
        {{128, 0}, 3, 653.3333},
        {{128, 0}, 2, 978.0769},
        // kind B: four points, peaking at 2.7 ohms
        {{156, 0}, 2, 900},
        {{156, 0}, 12, 273.3333},
        {{156, 0}, 2.7, 1200},
        // kind J: one point, constant voltage
        {{129, 1}, 4, 2800},
        {{129, 1}, 16, 700},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(c.ac.interpolateLoadTable(0, c.ohms), c.watts, 1e-4)
            << c.ac.deviceTypeId << " at " << c.ohms;
}

TEST(AmplifierCharacteristic, DeviceTypeRules)
{
    // 2147483647 is the largest int and means no limit on the outputs; of these ids only 154 has
    // one.
    const struct
    {
        int id;
        double gain, factor;
        bool fewer;
        int limit;
    } cases[] = {
        {64, 0, 1.0, false, 2147483647},         {65, -0.15, 1.1817, true, 2147483647},
        {72, 0, 1.0, true, 2147483647},          {128, 22.88, 1.1817, false, 2147483647},
        {134, 28.47, 1.0, true, 2147483647},     {135, 22.88, 1.1817, true, 2147483647},
        {153, 22.88, 1.1817, false, 2147483647}, {154, 29.8, 1.0, true, 4},
        {157, 22.88, 1.1817, false, 2147483647}, {176, 23.0, 1.0, true, 2147483647},
        {257, 24.2, 1.0, false, 2147483647},     {1025, 24.2, 1.0, false, 2147483647},
        {273, 28.15, 1.0, false, 2147483647},
    };
    for (const auto &c : cases) {
        const AmplifierCharacteristic ac{c.id, 1};
        EXPECT_EQ(ac.defaultGainDb(), c.gain) << c.id;
        // Compared exactly, without a tolerance, so the factor must be the same literal, not a
        // computed value near it.
        EXPECT_EQ(ac.levelFactor(), c.factor) << c.id;
        EXPECT_EQ(ac.allowsFewerOutputs(), c.fewer) << c.id;
        EXPECT_EQ(ac.outputLimit(), c.limit) << c.id;
    }
}

TEST(AmplifierCharacteristic, InputTypes)
{
    // Vectors are equal only in the same order, so these cases fix the order of the input types as
    // well as the set.
    EXPECT_EQ((AmplifierCharacteristic{176, 0}).physicalInputTypes(),
              (QVector<int>{3, 4, 20, 21, 7, 8, 23, 24, 10, 11, 12, 13}));
    EXPECT_EQ((AmplifierCharacteristic{128, 0}).physicalInputTypes(), (QVector<int>{3, 4, 6, 7, 8, 10, 11}));
    EXPECT_EQ((AmplifierCharacteristic{64, 0}).availableInputTypes(),
              (QVector<int>{3, 4, 5, 10, 11, 14, 12, 13, 15, 16}));
    // A list holding just type 0 is not an empty list; the physical types of 72 below are truly
    // empty.
    EXPECT_EQ((AmplifierCharacteristic{134, 0}).availableInputTypes(), (QVector<int>{0}));
    EXPECT_TRUE((AmplifierCharacteristic{72, 0}).physicalInputTypes().isEmpty());
    EXPECT_EQ((AmplifierCharacteristic{154, 0}).availableInputTypes().size(), 24);
    EXPECT_EQ((AmplifierCharacteristic{152, 0}).availableInputTypes().size(), 16);
}

TEST(AmplifierCharacteristic, HardwareOutputMaps)
{
    // Position, output and phase all count: 137/2 gives six entries, the fourth with -1 for its
    // output and only the third inverted. An empty list is a valid answer.
    const struct
    {
        int id, mode;
        QVector<OutputMapEntry> expected;
    } cases[] = {
        {128, 0, map({0, 1})},
        {156, 3, map({0, 0}, {1})},
        {146, 1, map({0})},
        {132, 0, map({0, 1, 2})},
        {132, 1, map({0, 1, 1}, {2})},
        {136, 0, map({0, 1, 2, 3})},
        {145, 1, map({0, 0, 1, 2}, {1})},
        {152, 2, map({0, 1, 2, 2}, {3})},
        {157, 3, map({0, 0, 1, 1}, {1, 3})},
        {155, 4, {}},
        {137, 1, map({0, 1, 1}, {2})},
        {137, 2, map({0, 0, 0, -1, 2, 1}, {2})},
        {144, 0, map({0, 1, -1, 2})},
        {151, 1, map({0, 0, -1, 1}, {1})},
        {149, 1, map({0, 1, 2, 2}, {3})},
        {134, 0, {}},
        {154, 0, {}},
        {176, 0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ((AmplifierCharacteristic{c.id, c.mode}).idSpecificList(), c.expected)
            << c.id << "/" << c.mode;
}

TEST(AmplifierCharacteristic, TravelsAsConstPointer)
{
    const AmplifierCharacteristic ac{128, 1};
    // The variant holds the address, not a copy, so the characteristic must outlive it. As ac is
    // const, the stored type is the pointer to const, and value() must ask for that type.
    const QVariant v = QVariant::fromValue(&ac);
    EXPECT_STREQ(v.typeName(), "const Ost::AmplifierCharacteristic*");
    EXPECT_EQ(v.value<const AmplifierCharacteristic *>(), &ac);
}
