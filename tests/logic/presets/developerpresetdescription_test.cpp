/*
 * Exercises what a change made with DPreset::setValue sets off in a developer preset: derived
 * limits, rescaled and automatic delays, limiter and crossover layouts, rebuilt input lists and
 * locks that tie outputs together. Writes through item()->setValue skip these rules, and the tests
 * use them to prepare a state or to break one on purpose. The order of the setValue calls matters,
 * because each may already change values that the next one reads. A refused change must throw and
 * leave the whole tree as it was.
 */
#include "logic/presets/developerpresetdescription.h"

#include "core/preset/exception.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/lockrules.h"
#include "logic/presets/presetadaptation.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/presetfixture.h"

#include <cmath>
#include <limits>

using Ost::TIAddr;
using OstTest::fir;
using OstTest::out;

namespace {

class DeveloperPreset : public OstTest::PresetFixture
{
protected:
    // Reads the values at all addresses that match the pattern. With AnyIndex in the output's
    // place the list has one entry per output, so a whole row can be compared at once.
    static QList<QVariant> values(const Ost::DPreset &preset,
                                  std::initializer_list<TIAddr::PatternPart> parts)
    {
        return preset.valuesAt(TIAddr::pattern(parts));
    }
    static QList<int> outputInts(const Ost::DPreset &preset, const char *tag)
    {
        return Tav::intValuesAt(preset, TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, tag}))
            .toList();
    }
    // With one tag this reads an item directly below each output. With two, a is a group such as
    // "crossover-fir" and b the item inside it.
    static QList<QVariant> outputValues(const Ost::DPreset &preset, const char *a, const char *b = nullptr)
    {
        return b ? values(preset, {"device", "output", TIAddr::AnyIndex{}, a, b})
                 : values(preset, {"device", "output", TIAddr::AnyIndex{}, a});
    }
    // Output-map pairs of every xover-lock.
    static QList<QPair<int, int>> lockPairs(const Ost::DPreset &preset)
    {
        // The pairs are read in lock order, and the expected lists depend on that order.
        QList<QPair<int, int>> pairs;
        const int n = preset.childCount(TIAddr{"device"}, QStringLiteral("xover-lock"));
        for (int i = 0; i < n; ++i)
            pairs.append({preset.value(TIAddr{"device", "xover-lock", i, "output-map", 0}).toInt(),
                          preset.value(TIAddr{"device", "xover-lock", i, "output-map", 1}).toInt()});
        return pairs;
    }
};

const TIAddr kDelayLocked{"device", "delay-locked"};
const TIAddr kSplLocked{"device", "spl-locked"};

} // namespace

TEST_F(DeveloperPreset, DelaysAndTheirLimits)
{
    // 0.5 s at 96000 samples per second are 48000 samples, which is what unit 4 returns. Unit 6 is
    // not a known one and gives 0.
    EXPECT_DOUBLE_EQ(Tav::delayInUnit({0.5, 20.0, 96000.0}, 4), 48000.0);
    EXPECT_EQ(Tav::delayInUnit({0.5, 20.0, 96000.0}, 6), 0.0);
    // Unit 2 is a distance: in one second sound travels about 343.2 m through air of 20 degrees
    // Celsius.
    EXPECT_NEAR(Tav::delayInUnit({1.0, 20.0, 48000.0}, 2), 343.2146, 1e-4);
    EXPECT_TRUE(Tav::fuzzyEqual(0.0, 0.0));
    // The tolerance is relative to the values, so zero equals nothing but zero, however small the
    // other number is. At 48000 a difference of 1e-9 is lost in it.
    EXPECT_FALSE(Tav::fuzzyEqual(0.0, 1e-300));
    EXPECT_TRUE(Tav::fuzzyEqual(48000.0, 48000.0 + 1e-9));

    const auto preset = makePreset(6500, 3);
    // Off, so that the pre-FIR delay set below stays at 48 and enters the limits.
    preset->item(TIAddr{"device", "auto-pre-delay"})->setValue(false);
    const double largest = std::numeric_limits<double>::max();
    // No measurement: no limit of its own.
    EXPECT_EQ(Tav::targetDelayLimits(*preset, 0), qMakePair(0.0, largest));

    context->values.insert(TIAddr{"context", "measurement-delay", 2}, 10.0);
    preset->setValue(out(1, "measurement-id"), 2);
    preset->setValue(fir(1, "active"), true);
    preset->setValue(fir(1, "equalize-measurement"), true);
    preset->setValue(fir(1, "taps"), 1024);
    preset->setValue(out(1, "pre-fir-delay"), 48);
    preset->setValue(TIAddr{"device", "measurement-mic-distance"}, 0.0);
    // Lower end: 10 ms measured plus 48 samples at 48 kHz, which is 1 ms. Upper end: pre-FIR delay
    // plus taps, 1072 samples or 22.33 ms.
    EXPECT_EQ(Tav::targetDelayLimits(*preset, 1), qMakePair(11.0, (48.0 + 1024.0) / 48.0));
    preset->setValue(TIAddr{"device", "auto-pre-delay"}, true);
    // With the automatic delay on, the limits no longer use the current 48 samples. The upper end
    // assumes the largest possible delay of 65534, about 1386.6 ms, and the lower end is the bare
    // measurement.
    EXPECT_NEAR(Tav::targetDelayLimits(*preset, 1).second, (65534.0 + 1024.0) / 48.0, 1e-9);
    EXPECT_EQ(Tav::targetDelayLimits(*preset, 1).first, 10.0);

    const TIAddr targetOfOutput0 = fir(0, "target-delay");
    // valueLimits also applies the item's own range of 0 to 1000, so the unlimited upper end
    // becomes 1000.
    EXPECT_EQ(preset->valueLimits(targetOfOutput0), qMakePair(0.0, 1000.0));
    preset->setValue(kDelayLocked, true);
    // Under the lock output 0 takes over output 1's lower limit of 10. Output 1's upper limit of
    // about 1386.6 is cut to the item's 1000.
    EXPECT_EQ(preset->valueLimits(targetOfOutput0), qMakePair(10.0, 1000.0));

    preset->setValue(out(2, "post-fir-delay"), 100);
    // The delays before and after the FIR share 65534 samples: with 100 after it, 65434 are left
    // before it. The next check is the same rule in the other direction.
    EXPECT_EQ(preset->valueLimits(out(2, "pre-fir-delay")), qMakePair(0.0, 65434.0));
    EXPECT_EQ(preset->valueLimits(out(2, "post-fir-delay")).second,
              65534.0 - preset->value(out(2, "pre-fir-delay")).toInt());
}

TEST_F(DeveloperPreset, ExtraAddresses)
{
    Ost::PresetDescription *d = repository.description(6500);
    // A change to the sample rate, the automatic delay or the delay lock touches the target delay
    // limits of all outputs at once.
    const QList<TIAddr> all = Tav::firTargetDelayAddresses;
    // For a changed address, the further addresses that depend on it. Changes inside an output
    // keep its index, so output 2 leads to the FIR of output 2. The delay of an input has the same
    // tag as an output's but affects nothing here, and an empty address yields an empty list.
    const struct
    {
        TIAddr changed;
        QList<TIAddr> extra;
    } cases[] = {
        {TIAddr{"device", "samplerate"}, all},
        {TIAddr{"device", "auto-pre-delay"}, all},
        {TIAddr{"device", "delay-locked"}, all},
        {out(2, "delay"), {fir(2, "target-delay")}},
        {fir(1, "taps"), {fir(1, "target-delay")}},
        {out(0, "measurement-id"), {fir(0, "target-delay")}},
        {TIAddr{"device", "input", 0, "delay"}, {}},
        {out(3, "pre-fir-delay"), {out(3, "post-fir-delay")}},
        {out(3, "post-fir-delay"), {out(3, "pre-fir-delay")}},
        {out(3, "gain"), {}},
        {TIAddr(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d->extraAddresses(c.changed), c.extra) << c.changed.toString().toStdString();
}

TEST_F(DeveloperPreset, LimiterTypes)
{
    const auto preset = makePreset(6500);
    const TIAddr o = Tav::outputAddress(0);
    auto band = [&](const char *tag, int i) { return preset->item(o.child(QLatin1String(tag), i)); };
    // Set to true so that the switch back to false, which comes with choosing a limiter type, can
    // be seen below.
    preset->setValue(out(0, "limiter-configurable"), true);

    OstTest::LogCapture log;
    preset->setValue(out(0, "limiter-type"), 1);
    // Type 1 uses two bands of both limiters. The first band gets EQ type 1 and the second EQ type
    // 3, each with the band and its EQ switched on.
    for (const auto &[tag, i, eqType] : {std::tuple{"band-peaklimiter", 0, 1},
                                         {"band-rmslimiter", 0, 1},
                                         {"band-peaklimiter", 1, 3},
                                         {"band-rmslimiter", 1, 3}}) {
        SCOPED_TRACE(tag);
        SCOPED_TRACE(i);
        // Must hold before the lines below ask the band for its EQ.
        ASSERT_EQ(band(tag, i)->childCount("eq"), 1);
        EXPECT_TRUE(band(tag, i)->childValue("active").toBool());
        EXPECT_TRUE(band(tag, i)->child("eq")->childValue("active").toBool());
        EXPECT_EQ(band(tag, i)->child("eq")->childValue("eqtype").toInt(), eqType);
    }
    EXPECT_FALSE(preset->value(out(0, "limiter-configurable")).toBool());
    EXPECT_EQ(log.count("Adapting preset"), 1);

    preset->setValue(out(0, "limiter-type"), 0);
    // Type 0 is a single peak band that works without its EQ. The second bands, left on by type 1,
    // have to be switched off.
    EXPECT_TRUE(band("band-peaklimiter", 0)->childValue("active").toBool());
    EXPECT_FALSE(band("band-peaklimiter", 0)->child("eq")->childValue("active").toBool());
    EXPECT_FALSE(band("band-peaklimiter", 1)->childValue("active").toBool());
    EXPECT_FALSE(band("band-rmslimiter", 1)->childValue("active").toBool());

    preset->setValue(out(0, "limiter-type"), 3);
    // Type 3 switches off both bands of both limiters.
    for (const char *tag : {"band-peaklimiter", "band-rmslimiter"})
        for (int i : {0, 1})
            EXPECT_FALSE(band(tag, i)->childValue("active").toBool());

    // A type outside the list is refused, but only after the log line; nothing else changes.
    log.clear();
    // A copy of the tree to compare with, since the call below must not alter anything.
    const std::unique_ptr<Ost::DPreset> before(preset->clone());
    // Called directly, because setValue would refuse 9 before the adaptation is reached.
    Tav::adaptToLimiterType(*preset, o, 9);
    EXPECT_EQ(log.count("to limiter type 9"), 1);
    EXPECT_TRUE(sameTree(*preset, *before));
}

TEST_F(DeveloperPreset, CrossoverTypes)
{
    const auto preset = makePreset(6500, 3);
    // The start values differ per output so that each effect can be seen: output 0 has the targets
    // to be spread, output 1 an algorithm id to be reset, and output 2 a flag to be cleared.
    preset->setValue(fir(0, "target-spl"), 90);
    preset->setValue(fir(0, "target-delay"), 7.5);
    preset->item(fir(1, "algorithm-id"))->setValue(254);
    preset->setValue(out(2, "iirs-configurable"), true);

    // Type 2 turns on all FIRs with equalization and automatic windowing and sets both locks. The
    // locks then carry output 0's 90 and 7.5 to the other outputs.
    preset->setValue(TIAddr{"device", "xover-type"}, 2);
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "active"), (QList<QVariant>{true, true, true}));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "equalize-measurement"),
              (QList<QVariant>{true, true, true}));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "ir-windowing"), (QList<QVariant>{1, 1, 1}));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "target-spl"), (QList<QVariant>{90.0, 90.0, 90.0}));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "target-delay"), (QList<QVariant>{7.5, 7.5, 7.5}));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "algorithm-id"), (QList<QVariant>{0, 0, 0}));
    EXPECT_EQ(outputValues(*preset, "iirs-configurable"), (QList<QVariant>{false, false, false}));
    EXPECT_TRUE(preset->value(kSplLocked).toBool());
    EXPECT_TRUE(preset->value(kDelayLocked).toBool());

    for (int i = 0; i < 3; ++i) {
        // Written past the rules, to leave values behind that the change to type 0 has to clear:
        // algorithm id and pre-FIR delay both return to 0.
        preset->item(fir(i, "algorithm-id"))->setValue(3);
        preset->item(out(i, "pre-fir-delay"))->setValue(20);
    }
    preset->setValue(TIAddr{"device", "xover-type"}, 0);
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "active"), (QList<QVariant>{false, false, false}));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "algorithm-id"), (QList<QVariant>{0, 0, 0}));
    EXPECT_EQ(outputValues(*preset, "pre-fir-delay"), (QList<QVariant>{0, 0, 0}));
}

TEST_F(DeveloperPreset, SampleRateRescalesFirDelays)
{
    // Expected delays per output, starting from 100 and 10001 after the FIR and 10 and 20000
    // before it. At 96 kHz they double. At 44.1 kHz the factor is 0.91875 and fractions are
    // dropped: 100 becomes 91.875 and is stored as 91.
    const struct
    {
        int rate;
        // With the automatic delay on, the pre-FIR values are not rescaled: the second row keeps
        // 10 and 20000 while the others double.
        bool autoPreDelay;
        QList<int> post, pre;
    } cases[] = {
        {96000, false, {200, 20002}, {20, 40000}},
        {96000, true, {200, 20002}, {10, 20000}},
        {48000, false, {100, 10001}, {10, 20000}},
        // 20000 samples become 80000: clamped to the item's 65534.
        {192000, false, {400, 40004}, {40, 65534}},
        {44100, false, {91, 9188}, {9, 18375}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        const auto preset = makePreset(6500, 2);
        preset->item(TIAddr{"device", "auto-pre-delay"})->setValue(c.autoPreDelay);
        // The new preset runs at 48 kHz, as the 48000 row with its unchanged numbers shows, so
        // these are sample counts at that rate.
        preset->setValue(out(0, "post-fir-delay"), 100);
        preset->setValue(out(1, "post-fir-delay"), 10001);
        preset->setValue(out(0, "pre-fir-delay"), 10);
        preset->setValue(out(1, "pre-fir-delay"), 20000);
        OstTest::LogCapture log;
        preset->setValue(TIAddr{"device", "samplerate"}, c.rate);
        EXPECT_EQ(outputInts(*preset, "post-fir-delay"), c.post);
        EXPECT_EQ(outputInts(*preset, "pre-fir-delay"), c.pre);
        // A single clamp is expected in the 192 kHz row: the other scaled values stay below 65534.
        EXPECT_EQ(log.count("Clamping"), c.rate == 192000 ? 1 : 0);
        // The total has to follow both parts, for example 40000 + 20002 = 60002 at 96 kHz.
        EXPECT_EQ(preset->value(out(1, "delay")).toInt(), c.pre.at(1) + c.post.at(1));
    }
}

TEST_F(DeveloperPreset, TapsOrdersAndSpecialFilters)
{
    const auto preset = makePreset(6500);
    // For type 6500 an odd number of taps is corrected, here 511 to 512. The rule looks at the
    // preset type id: under 2100 the same tree accepts 511. The id is put back for the rest of the
    // test.
    preset->setValue(fir(0, "taps"), 511);
    EXPECT_EQ(preset->value(fir(0, "taps")).toInt(), 512);
    preset->setPresetTypeId(2100);
    preset->setValue(fir(0, "taps"), 511);
    EXPECT_EQ(preset->value(fir(0, "taps")).toInt(), 511);
    preset->setPresetTypeId(6500);

    // Characteristic 1 allows an order of at most 10, so 12 and 11 both become 10. Characteristic
    // 3 raises 5 to 6 and leaves 4 alone, and characteristic 2 accepts the 5.
    const struct
    {
        int characteristic, orderBefore, orderAfter;
    } orders[] = {{1, 12, 10}, {1, 11, 10}, {1, 10, 10}, {3, 5, 6}, {3, 4, 4}, {2, 5, 5}};
    for (const auto &c : orders) {
        // The order is stored past the rules, so that the correction can come from the change of
        // the characteristic.
        preset->item(fir(0, "order", 1))->setValue(c.orderBefore);
        preset->setValue(fir(0, "characteristic", 1), c.characteristic);
        EXPECT_EQ(preset->value(fir(0, "order", 1)).toInt(), c.orderAfter)
            << c.characteristic << " " << c.orderBefore;
        EXPECT_EQ(preset->value(fir(0, "characteristic", 1)).toInt(), c.characteristic);
    }

    // The parent of any output item is the output itself, and the filter address with its index is
    // built from there.
    const TIAddr filter = out(0, "filter").parent().child("filter", 0);
    preset->setChildCount(Tav::outputAddress(0), "filter", 1);
    auto f = [&](const char *tag) { return filter.child(QLatin1String(tag)); };
    preset->setValue(f("max-order"), 4);
    preset->setValue(f("order"), 4);
    preset->setValue(f("order"), 7); // not special: max-order stays
    EXPECT_EQ(preset->value(f("max-order")).toInt(), 4);
    preset->setValue(f("is-special"), true);
    // On becoming special the filter needs a maximum that covers its order 7, and it gets 8.
    EXPECT_EQ(preset->value(f("max-order")).toInt(), 8);
    preset->setValue(f("order"), 4);
    preset->setValue(f("max-order"), 2);
    // The reverse direction: lowering the maximum to 2 pulls the order down from 4 to 2.
    EXPECT_EQ(preset->value(f("order")).toInt(), 2);

    preset->setChildCount(Tav::outputAddress(0), "eq", 2);
    // Making the IIRs configurable marks the existing EQs of the output as special.
    preset->setValue(out(0, "iirs-configurable"), true);
    EXPECT_EQ(values(*preset, {"device", "output", 0, "eq", TIAddr::AnyIndex{}, "is-special"}),
              (QList<QVariant>{true, true}));
    preset->setValue(out(0, "is-special"), true);
    preset->setValue(out(0, "limiter-configurable"), true);
    // Both configurable flags depend on the special flag and fall with it.
    preset->setValue(out(0, "is-special"), false);
    EXPECT_FALSE(preset->value(out(0, "iirs-configurable")).toBool());
    EXPECT_FALSE(preset->value(out(0, "limiter-configurable")).toBool());
}

TEST_F(DeveloperPreset, AutomaticPreFirDelay)
{
    // The delay is the target in samples less half the taps. 5 ms at 48 kHz are 240 samples, fewer
    // than 256, so the result is 0. 10 ms are 480, and 480 - 256 = 224. The last row goes past
    // 65534 and is clamped.
    const struct
    {
        int rate;
        double target;
        int taps;
        int pre;
        int clamped;
    } cases[] = {
        {48000, 5.0, 512, 0, 0},
        {48000, 10.0, 512, 224, 0},
        // 1000 ms at 192 kHz would be about 191700 samples.
        {192000, 1000.0, 512, 65534, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const auto preset = makePreset(6500);
        preset->setValue(TIAddr{"device", "samplerate"}, c.rate);
        preset->setValue(fir(0, "taps"), c.taps);
        preset->setValue(fir(0, "active"), true);
        // Without equalization no measured delay enters the calculation.
        preset->setValue(fir(0, "equalize-measurement"), false);
        preset->setValue(fir(0, "target-delay"), c.target);
        // The capture starts just before the flag is set, so a clamp logged by the preparation is
        // not counted.
        OstTest::LogCapture log;
        preset->setValue(TIAddr{"device", "auto-pre-delay"}, true);
        EXPECT_EQ(preset->value(out(0, "pre-fir-delay")).toInt(), c.pre);
        EXPECT_EQ(log.count("Clamping"), c.clamped);
    }
    // Switching the FIR off clears the pre-FIR delay.
    const auto preset = makePreset(6500);
    preset->setValue(fir(0, "active"), true);
    preset->setValue(out(0, "pre-fir-delay"), 30);
    preset->setValue(fir(0, "active"), false);
    EXPECT_EQ(preset->value(out(0, "pre-fir-delay")).toInt(), 0);
}

TEST_F(DeveloperPreset, RefusedValuesLeaveThePresetUnchanged)
{
    const auto preset = makePreset(6500, 3);
    // Two outputs share an input type and the SPL lock is on, so a refused change would have
    // dependent values to disturb if the rules had begun to apply it.
    preset->setValue(out(0, "inputtype"), 3);
    preset->setValue(out(1, "inputtype"), 3);
    preset->setValue(out(2, "inputtype"), 4);
    preset->setValue(kSplLocked, true);
    preset->setValue(out(1, "post-fir-delay"), 50);
    preset->setChildCount(Tav::outputAddress(0), "filter", 1);
    const auto amp = makePreset(4000, 2);

    // A row without a preset runs on a fresh one with a single output. childCount selects the
    // exception: an illegal number of children instead of an illegal value.
    const struct
    {
        const char *what;
        Ost::DPreset *preset;
        TIAddr address;
        QVariant value;
        bool childCount;
    } cases[] = {
        {"limiter type", preset.get(), out(0, "limiter-type"), 9, false},
        {"crossover type", preset.get(), TIAddr{"device", "xover-type"}, 12, false},
        {"sample rate", preset.get(), TIAddr{"device", "samplerate"}, 12345, false},
        {"no input left", nullptr, out(0, "inputtype"), 16, true},
        {"input type", preset.get(), out(0, "inputtype"), 40, false},
        {"locked value", preset.get(), fir(2, "target-spl"), 1e6, false},
        {"fir latency", amp.get(), out(0, "fir-latency"), 70000, false},
        {"max order", preset.get(), out(0, "filter").parent().child("filter", 0).child("max-order"), 5,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the branch so that the fresh preset lives as long as the pointer to it.
        std::unique_ptr<Ost::DPreset> single;
        Ost::DPreset *target = c.preset;
        if (!target) {
            single = makePreset(6500);
            target = single.get();
        }
        // Taken before the attempt: the comparison below covers the entire tree, so a half-applied
        // change is found wherever it happened.
        const std::unique_ptr<Ost::DPreset> before(target->clone());
        if (c.childCount)
            EXPECT_THROW(target->setValue(c.address, c.value), Ost::IllegalChildArraySizeError);
        else
            EXPECT_THROW(target->setValue(c.address, c.value), Ost::IllegalItemData);
        EXPECT_TRUE(sameTree(*target, *before));
    }

    // Six outputs of one type take the five crossover locks the family allows.
    const auto six = makePreset(6500, 6);
    for (int i = 0; i < 6; ++i)
        six->setValue(out(i, "inputtype"), i < 5 ? 3 : 4);
    // Five outputs of type 3 form a chain with four links. The sixth joins it in the next step and
    // adds the fifth link, which is still allowed.
    ASSERT_EQ(six->childCount(TIAddr{"device"}, "xover-lock"), 4);
    EXPECT_NO_THROW(six->setValue(out(5, "inputtype"), 3));
    EXPECT_EQ(six->childCount(TIAddr{"device"}, "xover-lock"), 5);
}

// The inputs follow the outputs' input types; an input's own type names an input of the list as it was.
TEST_F(DeveloperPreset, InputTypesRebuildTheInputList)
{
    const auto preset = makePreset(6500, 3);
    const TIAddr device{"device"};
    // Reads the types anew at each call, because the number of inputs changes during the test.
    const auto inputTypes = [&] {
        QList<int> types;
        for (int j = 0; j < preset->childCount(device, "input"); ++j)
            types << preset->value(TIAddr{"device", "input", j, "inputtype"}).toInt();
        return types;
    };
    preset->setValue(out(0, "inputtype"), 4);
    preset->setValue(out(1, "inputtype"), 3);
    preset->setValue(out(2, "inputtype"), 4);
    // One input per type in use, in ascending order: the outputs 4, 3, 4 give 3 and 4.
    EXPECT_EQ(inputTypes(), (QList<int>{3, 4}));
    // No output uses type 3 any more, so its input disappears.
    preset->setValue(out(1, "inputtype"), 4);
    EXPECT_EQ(inputTypes(), QList<int>{4});

    // Inputs added beside the rules: a type for the last one rebuilds the list, which no longer has it.
    preset->setChildCount(device, "input", 3);
    // The call reports a change although the input it addressed is gone afterwards, so an address
    // must not be used again without looking at the count.
    EXPECT_TRUE(preset->setValue(TIAddr{"device", "input", 2, "inputtype"}, 3));
    EXPECT_EQ(inputTypes(), QList<int>{4});
    // One the rebuild keeps takes the value.
    preset->setValue(TIAddr{"device", "input", 0, "inputtype"}, 3);
    EXPECT_EQ(inputTypes(), QList<int>{3});
}

TEST_F(DeveloperPreset, Locks)
{
    const auto preset = makePreset(6500, 3);
    preset->setValue(fir(0, "target-delay"), 4.0);
    preset->setValue(fir(1, "target-delay"), 6.0);
    preset->setValue(kDelayLocked, true);
    // Setting the lock copies output 0's value to the others, and 6.0 is lost. Releasing it does
    // not bring the old values back.
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "target-delay"), (QList<QVariant>{4.0, 4.0, 4.0}));
    preset->setValue(kDelayLocked, false);
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "target-delay"), (QList<QVariant>{4.0, 4.0, 4.0}));

    // Without the SPL lock a new value stays with its output. Once the lock is set, a change at
    // any output reaches the others, as 96.0 at output 2 shows.
    EXPECT_TRUE(preset->setValue(fir(2, "target-spl"), 95.0));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "target-spl").at(0),
              preset->value(fir(0, "target-spl")));
    EXPECT_NE(preset->value(fir(0, "target-spl")).toDouble(), 95.0);
    preset->setValue(kSplLocked, true);
    EXPECT_TRUE(preset->setValue(fir(2, "target-spl"), 96.0));
    EXPECT_EQ(outputValues(*preset, "crossover-fir", "target-spl"), (QList<QVariant>{96.0, 96.0, 96.0}));

    // The outputs' input types lay out the crossover locks.
    const struct
    {
        QList<int> types;
        QList<QPair<int, int>> pairs;
    } layouts[] = {
        {{3, 3, 3}, {{0, 1}, {1, 2}}},
        {{3, 4, 3, 4}, {{0, 2}, {1, 3}}},
        {{3, 16, 16, 3}, {{0, 3}}},
        {{16, 16, 7}, {}},
        {{3, 4, 7}, {}},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.types.size());
        const auto p = makePreset(6500, l.types.size());
        for (int i = 0; i < l.types.size(); ++i)
            p->setValue(out(i, "inputtype"), l.types.at(i));
        EXPECT_EQ(lockPairs(*p), l.pairs);
    }
    // Inputs without a type: consecutive outputs are chained.
    const auto amp = makePreset(4000);
    amp->setChildCount(TIAddr{"device"}, "output", 4);
    EXPECT_EQ(lockPairs(*amp), (QList<QPair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    // For 6500 the number of outputs alone creates no locks. They come from the input types set on
    // the outputs.
    const auto dsp = makePreset(6500);
    dsp->setChildCount(TIAddr{"device"}, "output", 4);
    EXPECT_TRUE(lockPairs(*dsp).isEmpty());

    // A frequency lock: output 1's lower edge follows output 0's upper edge.
    const auto p = makePreset(6500, 2);
    p->setValue(out(0, "inputtype"), 3);
    p->setValue(out(1, "inputtype"), 3);
    ASSERT_EQ(lockPairs(*p), (QList<QPair<int, int>>{{0, 1}}));
    p->setValue(fir(0, "frequency", 1), 1200.0);
    // A low-pass has no lower edge for the lock to bind, so setting the lock has to clear this
    // flag.
    p->setValue(fir(1, "low-pass-only"), true);
    const TIAddr frequencyLocked{"device", "xover-lock", 0, "frequency-locked"};
    p->setValue(frequencyLocked, true);
    EXPECT_FALSE(p->value(fir(1, "low-pass-only")).toBool());
    EXPECT_EQ(p->value(fir(1, "frequency", 0)), p->value(fir(0, "frequency", 1)));
    // The lock works both ways: the lower edge of output 1 now moves the upper edge of output 0,
    // whose own lower edge must stay as it is.
    p->setValue(fir(1, "frequency", 0), 800.0);
    EXPECT_EQ(p->value(fir(0, "frequency", 1)).toDouble(), p->value(fir(1, "frequency", 0)).toDouble());
    EXPECT_NE(p->value(fir(0, "frequency", 0)).toDouble(), 800.0);
    EXPECT_FALSE(Tav::isLockBroken(*p, frequencyLocked));
    // Written past the rules, which leaves the lock set while its condition no longer holds.
    p->item(fir(1, "low-pass-only"))->setValue(true);
    EXPECT_TRUE(Tav::isLockBroken(*p, frequencyLocked));
}

TEST_F(DeveloperPreset, CrossoverLocksWithoutOutputsBindNothing)
{
    const auto p = makePreset(6500, 3);
    // Added by hand: the lock's two ends still hold the default and point to no output.
    p->setChildCount(TIAddr{"device"}, "xover-lock", 1);
    const TIAddr lock{"device", "xover-lock", 0};
    const TIAddr flag = lock.child("frequency-locked");
    for (int i = 0; i < 3; ++i) {
        // Distinct edges per output, so a value copied by a lock would be noticed.
        p->setValue(fir(i, "frequency", 0), 100.0 * (i + 1));
        p->setValue(fir(i, "frequency", 1), 1000.0 * (i + 1));
        p->setValue(fir(i, "low-pass-only"), true);
    }
    // -1 (the default) and a missing output: nothing is bound, no condition is written.
    const struct
    {
        // The outputs at the lower and the upper side of the lock. The row with output 2 stands
        // last because it clears that output's flag, and the tree is reused from row to row.
        int a, b;
    } maps[] = {{-1, -1}, {0, 5}, {-1, 2}};
    for (const auto &m : maps) {
        SCOPED_TRACE(m.a);
        SCOPED_TRACE(m.b);
        // Cleared past the rules, so that each row sets the lock anew with its own pair.
        p->item(flag)->setValue(false);
        p->item(lock.child("output-map", 0))->setValue(m.a);
        p->item(lock.child("output-map", 1))->setValue(m.b);
        const std::unique_ptr<Ost::DPreset> before(p->clone());
        p->setValue(flag, true);
        p->setValue(fir(1, "frequency", 1), 1500.0);
        // Puts back the edge that the line before changed, so the next row starts from the same
        // numbers.
        p->item(fir(1, "frequency", 1))->setValue(2000.0);
        // In the last row the upper side exists without a partner. The flag of output 2 is still
        // cleared, although there is no frequency to follow.
        const int expectedLowPassOff = m.b == 2 ? 1 : 0;
        EXPECT_EQ(outputValues(*p, "crossover-fir", "low-pass-only").count(false), expectedLowPassOff);
        if (m.b != 2) {
            EXPECT_EQ(values(*p, {"device", "output", TIAddr::AnyIndex{}, "crossover-fir", "frequency", 0}),
                      (QList<QVariant>{100.0, 200.0, 300.0}));
            // A lock with a missing end counts as intact, since there is nothing it could
            // contradict.
            EXPECT_FALSE(Tav::isLockBroken(*p, flag));
        }
    }
    // An input's type changes no lock.
    const auto q = makePreset(6500, 2);
    q->setValue(out(0, "inputtype"), 3);
    q->setValue(out(1, "inputtype"), 3);
    // Recorded after the outputs have formed their lock, so the comparison below is not between
    // two empty lists.
    const auto pairs = lockPairs(*q);
    q->setValue(TIAddr{"device", "input", 0, "inputtype"}, 4);
    EXPECT_EQ(lockPairs(*q), pairs);
}
