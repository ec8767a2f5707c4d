/*
 * Checks the reports raised for developer presets whose values contradict each other, the context
 * or the device. consistentPreset builds a tree that raises none, and a test then breaks single
 * values with item()->setValue, which writes past the rules, whereas setValue on the preset lets
 * them adapt other values. The fixture's context supplies the measurements, features and device
 * data that the checks look up. Reports are flattened to text lines, so a test can compare the
 * complete list, order included, or look for a single entry.
 */
#include "logic/presets/developerpresetchecks.h"

#include "core/preset/itemproperties.h"
#include "logic/presets/developerpresetrules.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/presetfixture.h"

using Ost::TIAddr;
using OstTest::fir;
using OstTest::out;

namespace {

// "kind: address address ..." per report, readable in failure messages.
using CheckSummary = std::vector<std::string>;

// Builds both the actual and the expected lines, so the tests do not depend on how an address is
// written out.
std::string reportLine(int kind, const QList<TIAddr> &addresses)
{
    QStringList texts;
    for (const TIAddr &a : addresses)
        texts << a.toString();
    return QStringLiteral("%1: %2").arg(kind).arg(texts.join(' ')).toStdString();
}

CheckSummary checkSummary(const QList<Ost::PresetErrorReport> &reports)
{
    CheckSummary list;
    for (const auto &r : reports)
        list.push_back(reportLine(r.kind, r.addresses));
    return list;
}

// Finds a report of this kind that names this address and no other. One that lists several
// addresses, such as the kind 2 reports below, does not match.
bool hasReport(const CheckSummary &reports, int kind, const TIAddr &address)
{
    return std::find(reports.begin(), reports.end(), reportLine(kind, {address})) != reports.end();
}

const TIAddr kCheckedXoverType{"device", "xover-type"};
const TIAddr kCheckedDelayLock{"device", "delay-locked"};
// Lies in the context and not in the preset's tree. Structure reports name it first, followed by
// the part of the preset that does not fit.
const TIAddr kCheckAC{"context", "amplifier-characteristic"};

class DeveloperChecks : public OstTest::PresetFixture
{
protected:
    DeveloperChecks()
    {
        // The context offers the input types 0 to 25.
        QList<Ost::Inputtype> all;
        for (int t = 0; t < 26; ++t)
            all << Ost::Inputtype(t);
        context->setAvailableInputs(all);
        // Outputs start with measurement id 0. Without this entry each of them would be reported
        // with kind 4, as MeasurementIdsWithoutContextEntries shows.
        context->values.insert(TIAddr{"context", "measurement-delay", 0}, 0.0);
    }

    // The preset's reports through the description, as the preset list collects them.
    static CheckSummary check(const Ost::DPreset &preset)
    {
        return checkSummary(preset.collectFromDescription());
    }

    // Custom crossover and outputs without configurable IIRs: a preset that passes, written past the rules.
    std::unique_ptr<Ost::DPreset> consistentPreset(int type, int outputs)
    {
        auto preset = makePreset(type, outputs);
        // 4 is the custom crossover, which makes no demands on the outputs. The default, Off,
        // would be reported while the IIRs are configurable.
        preset->item(kCheckedXoverType)->setValue(4);
        for (int i = 0; i < outputs; ++i)
            if (preset->contains(out(i, "iirs-configurable")))
                preset->item(out(i, "iirs-configurable"))->setValue(false);
        const TIAddr meta{"device", "speaker-meta"};
        // Applies to types that carry speaker metadata. The product line needs a dot in its name
        // and the component must not have one, see SpeakerMetaIdentifiers.
        if (preset->contains(meta)) {
            preset->item(meta.child("product-line-id"))->setValue(QStringLiteral("line.a"));
            preset->item(meta.child("speaker-component-id"))->setValue(QStringLiteral("comp"));
            preset->item(meta.child("preset-id"))->setValue(QStringLiteral("preset"));
        }
        return preset;
    }
};

} // namespace

// Fresh trees hold the description's defaults: crossover Off and configurable IIRs that are not special.
TEST_F(DeveloperChecks, DefaultTrees)
{
    // Three reports for two outputs: one for the crossover type, then one per output for its flag.
    EXPECT_EQ(check(*makePreset(6500, 2)),
              (CheckSummary{reportLine(1, {kCheckedXoverType}), reportLine(1, {out(0, "is-special")}),
                            reportLine(1, {out(1, "is-special")})}));
    // A fresh tree of type 2000 has the crossover report alone, with none about special outputs.
    EXPECT_EQ(check(*makePreset(2000)), (CheckSummary{reportLine(1, {kCheckedXoverType})}));
    for (const auto &[type, outputs] : {std::pair{6500, 3}, {2000, 3}, {6401, 6}, {4000, 2}})
        EXPECT_EQ(check(*consistentPreset(type, outputs)), CheckSummary()) << type;
}

TEST_F(DeveloperChecks, MeasurementIdsWithoutContextEntries)
{
    const auto preset = consistentPreset(6500, 3);
    // Also removes the entry for id 0 that the fixture added.
    context->values.clear();
    for (int m = 1; m <= 4; ++m)
        context->values.insert(TIAddr{"context", "measurement-delay", m}, 0.0);
    // The context now knows the ids 1 to 4, so 5 is just past the end and 4 is the last one that
    // exists.
    preset->item(out(1, "measurement-id"))->setValue(5);
    preset->item(out(2, "measurement-id"))->setValue(4);
    // Output 0 keeps id 0, which has no entry either.
    const CheckSummary reports = check(*preset);
    EXPECT_TRUE(hasReport(reports, 4, out(0, "measurement-id")));
    EXPECT_TRUE(hasReport(reports, 4, out(1, "measurement-id")));
    EXPECT_FALSE(hasReport(reports, 4, out(2, "measurement-id")));
}

TEST_F(DeveloperChecks, OddFirDelaysWithoutTheLargeFirFeature)
{
    const auto preset = consistentPreset(6500, 2);
    preset->item(out(1, "post-fir-delay"))->setValue(7);
    preset->item(out(1, "pre-fir-delay"))->setValue(3);
    // 7 + 3 = 10: the total is kept right, so that the odd numbers are the only thing to report.
    preset->item(out(1, "delay"))->setValue(10);
    preset->item(TIAddr{"device", "input", 0, "delay"})->setValue(5);
    EXPECT_EQ(check(*preset), (CheckSummary{reportLine(1, {out(1, "post-fir-delay")}),
                                            reportLine(1, {out(1, "pre-fir-delay")}),
                                            reportLine(1, {TIAddr{"device", "input", 0, "delay"}})}));
    // With this feature bit in the context the same odd delays are accepted, at the outputs and at
    // the input.
    context->values.insert(TIAddr{"context", "required-hw-features"}, 0x100);
    EXPECT_EQ(check(*preset), CheckSummary());
    // The delay that is not their sum.
    preset->item(out(1, "delay"))->setValue(12);
    EXPECT_EQ(check(*preset), (CheckSummary{reportLine(1, {out(1, "delay")})}));
}

TEST_F(DeveloperChecks, OutputMapsAndCrossoverLocks)
{
    const auto preset = consistentPreset(2000, 3);
    // With three outputs the valid indices are 0 to 2. So 3 is reported, the unassigned -1 is
    // accepted, and 2 is the last valid one.
    preset->item(TIAddr{"device", "output-map", 0})->setValue(3);
    preset->item(TIAddr{"device", "output-map", 1})->setValue(-1);
    preset->item(TIAddr{"device", "output-map", 2})->setValue(2);
    preset->setChildCount(TIAddr{"device"}, "xover-lock", 2);
    const TIAddr lock0{"device", "xover-lock", 0};
    const TIAddr lock1{"device", "xover-lock", 1};
    // Both ends of the first lock name output 2. The index exists, so the report is not kind 4 for
    // an end but kind 1 for the lock as a whole.
    preset->item(lock0.child("output-map", 0))->setValue(2);
    preset->item(lock0.child("output-map", 1))->setValue(2);
    preset->item(lock1.child("output-map", 0))->setValue(0);
    // The second lock has one valid end and one past the last output, and the report names just
    // that end.
    preset->item(lock1.child("output-map", 1))->setValue(3);
    EXPECT_EQ(check(*preset),
              (CheckSummary{reportLine(4, {lock1.child("output-map", 1)}),
                            reportLine(4, {TIAddr{"device", "output-map", 0}}), reportLine(1, {lock0})}));
}

TEST_F(DeveloperChecks, BrokenDelayLockAndTargetDelayLimits)
{
    const auto preset = consistentPreset(6500, 2);
    // Switched off so that the pre-FIR delay set further down stays as written and is not
    // calculated from the target delay.
    preset->item(TIAddr{"device", "auto-pre-delay"})->setValue(false);
    preset->item(fir(0, "target-delay"))->setValue(5.0);
    // 5.0 against 5.1 under a delay lock that demands equal targets. The lock is reported, not the
    // outputs.
    preset->item(fir(1, "target-delay"))->setValue(5.1);
    preset->item(kCheckedDelayLock)->setValue(true);
    EXPECT_EQ(check(*preset), (CheckSummary{reportLine(1, {kCheckedDelayLock})}));
    preset->item(fir(1, "target-delay"))->setValue(5.0);
    EXPECT_EQ(check(*preset), CheckSummary());

    // Output 1 measured at 10 ms may not aim below 11 ms (pre-fir-delay of 48 samples); under the lock
    // neither may output 0.
    preset->item(kCheckedDelayLock)->setValue(false);
    context->values.insert(TIAddr{"context", "measurement-delay", 2}, 10.0);
    preset->setValue(out(1, "measurement-id"), 2);
    preset->setValue(fir(1, "active"), true);
    preset->setValue(fir(1, "equalize-measurement"), true);
    preset->setValue(fir(1, "taps"), 1024);
    preset->setValue(out(1, "pre-fir-delay"), 48);
    preset->setValue(TIAddr{"device", "measurement-mic-distance"}, 0.0);
    ASSERT_EQ(preset->valueLimits(fir(1, "target-delay")).first, 11.0);
    // Its upper limit: (48 + 1024 taps) samples at 48 kHz, 22.33 ms.
    ASSERT_DOUBLE_EQ(preset->valueLimits(fir(1, "target-delay")).second, 1072.0 / 48.0);
    // 22.5 lies just above the limit of 22.33 and 22.3 just below it.
    preset->item(fir(1, "target-delay"))->setValue(22.5);
    EXPECT_TRUE(hasReport(check(*preset), 3, fir(1, "target-delay")));
    preset->item(fir(1, "target-delay"))->setValue(22.3);
    EXPECT_FALSE(hasReport(check(*preset), 3, fir(1, "target-delay")));
    preset->item(fir(0, "target-delay"))->setValue(12.0);
    preset->item(fir(1, "target-delay"))->setValue(12.0);
    EXPECT_FALSE(hasReport(check(*preset), 3, fir(0, "target-delay")));
    // Output 0 has no limit from a measurement of its own, so 5.0 is fine while the lock is off.
    preset->item(fir(0, "target-delay"))->setValue(5.0);
    EXPECT_FALSE(hasReport(check(*preset), 3, fir(0, "target-delay")));
    preset->item(fir(0, "target-delay"))->setValue(12.0);
    preset->item(kCheckedDelayLock)->setValue(true);
    // Both outputs get the same 5.0, so the lock itself holds. What fails is the lower limit of 11
    // ms, which the lock now extends to output 0 as well.
    preset->item(fir(0, "target-delay"))->setValue(5.0);
    preset->item(fir(1, "target-delay"))->setValue(5.0);
    const CheckSummary locked = check(*preset);
    EXPECT_TRUE(hasReport(locked, 3, fir(0, "target-delay")));
    EXPECT_TRUE(hasReport(locked, 3, fir(1, "target-delay")));
    EXPECT_FALSE(hasReport(locked, 1, kCheckedDelayLock));
}

TEST_F(DeveloperChecks, CrossoverTypeAgainstOutputs)
{
    const auto preset = consistentPreset(6500, 2);
    // Writes the type past the rules, which would otherwise adapt the outputs to it and leave
    // nothing to find. The type stays in the tree after the call, and later whole checks rely on
    // that.
    const auto xoverTypeFails = [&](int type) {
        preset->item(kCheckedXoverType)->setValue(type);
        return !Tav::checkXoverType(*preset);
    };
    EXPECT_FALSE(xoverTypeFails(4));
    EXPECT_FALSE(xoverTypeFails(3));
    // One active FIR is enough to contradict the types 3 and 0, while the custom type 4 accepts
    // it.
    preset->item(fir(1, "active"))->setValue(true);
    EXPECT_TRUE(xoverTypeFails(3));
    EXPECT_TRUE(xoverTypeFails(0));
    EXPECT_FALSE(xoverTypeFails(4));
    // The last call left type 4 in place, so the whole preset passes here.
    EXPECT_TRUE(check(*preset).empty());

    // Plain FIR on every output: automatic windowing, delay and SPL locked, no compensation.
    for (int i = 0; i < 2; ++i) {
        preset->item(fir(i, "active"))->setValue(true);
        preset->item(fir(i, "ir-windowing"))->setValue(1);
        preset->item(fir(i, "equalize-measurement"))->setValue(false);
    }
    preset->item(kCheckedDelayLock)->setValue(true);
    preset->item(TIAddr{"device", "spl-locked"})->setValue(true);
    EXPECT_FALSE(xoverTypeFails(1));
    // Type 2 wants the measurement equalized on the outputs, which was just switched off, so the
    // outputs that fit type 1 do not fit type 2.
    EXPECT_TRUE(xoverTypeFails(2));
    // From here one condition of type 1 is broken at a time and then restored: first the windowing
    // of a single output, then the SPL lock.
    preset->item(fir(1, "ir-windowing"))->setValue(2);
    EXPECT_TRUE(xoverTypeFails(1));
    preset->item(fir(1, "ir-windowing"))->setValue(1);
    preset->item(TIAddr{"device", "spl-locked"})->setValue(false);
    EXPECT_TRUE(xoverTypeFails(1));
    EXPECT_TRUE(hasReport(check(*preset), 1, kCheckedXoverType));

    // A longer value list (as a newer description might have) lets an unknown type into the tree.
    Ost::ItemProperties *types = repository.description(6500)->itemProperties("xover-type");
    QStringList longer = types->valueList();
    types->setValueList(longer << QStringLiteral("Next"));
    // Installed before the check runs, so that its single warning is counted.
    OstTest::LogCapture log;
    EXPECT_TRUE(xoverTypeFails(5));
    EXPECT_EQ(log.count("Unknown xoverType"), 1);
}

TEST_F(DeveloperChecks, SpeakerMetaIdentifiers)
{
    const auto preset = consistentPreset(4000, 2);
    const TIAddr meta{"device", "speaker-meta"};
    // The product line fails for want of a dot and the component fails because it has one.
    // "preset.v12" shows that the preset id may contain a dot.
    preset->item(meta.child("product-line-id"))->setValue(QStringLiteral("line"));
    preset->item(meta.child("speaker-component-id"))->setValue(QStringLiteral("comp.x"));
    preset->item(meta.child("preset-id"))->setValue(QStringLiteral("preset.v12"));
    EXPECT_EQ(check(*preset), (CheckSummary{reportLine(1, {meta.child("product-line-id")}),
                                            reportLine(1, {meta.child("speaker-component-id")})}));
}

TEST_F(DeveloperChecks, StructureAgainstTheDeviceLast)
{
    const Ost::AmplifierCharacteristic two{128, 0};
    // The characteristic has two outputs and the preset three, which is the mismatch the test
    // needs.
    ASSERT_EQ(two.dacOutCount(), 2);
    context->setCharacteristic(&two);
    const auto preset = consistentPreset(6500, 3);
    // The context has no entry for id 1, which adds a report from the other checks and makes the
    // order visible.
    preset->item(out(0, "measurement-id"))->setValue(1);
    const CheckSummary reports = check(*preset);
    // With a single report front() and back() would be the same entry and say nothing about the
    // order.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), reportLine(4, {out(0, "measurement-id")}));
    // "x" is a throwaway tag: the parent of that address is output 0 itself.
    EXPECT_EQ(reports.back(), reportLine(2, {kCheckAC, out(0, "x").parent()}));

    // Now the preset type itself does not suit the device. The report names the whole device node
    // instead of an output, and a log line goes with it.
    const Ost::AmplifierCharacteristic other{134, 0};
    context->setCharacteristic(&other);
    OstTest::LogCapture log;
    EXPECT_EQ(check(*preset).back(), reportLine(2, {kCheckAC, TIAddr{"device"}}));
    EXPECT_EQ(log.count("Unexpected preset type PTI"), 1);
}

TEST_F(DeveloperChecks, LimiterTypesAgainstTheirBands)
{
    const auto preset = consistentPreset(6500, 1);
    preset->setValue(out(0, "limiter-configurable"), true);
    preset->setValue(out(0, "limiter-type"), 1); // the rules lay out two bands of each
    EXPECT_TRUE(Tav::checkLimiterType(*preset, 0));
    Ost::TreeItem *lastRmsEq = preset->item(out(0, "band-rmslimiter", 1).child("eq"));
    // For limiter type 1 the second band of each kind must have EQ type 3. A wrong type in one
    // band is enough to fail.
    lastRmsEq->setChildValue("eqtype", 1);
    EXPECT_FALSE(Tav::checkLimiterType(*preset, 0));
    EXPECT_TRUE(hasReport(check(*preset), 1, out(0, "limiter-type")));
    lastRmsEq->setChildValue("eqtype", 3);
    // The EQ type is right again, but an EQ that is switched off fails as well.
    lastRmsEq->setChildValue("active", false);
    EXPECT_FALSE(Tav::checkLimiterType(*preset, 0));

    // Set through the rules, which lay out the bands anew and so undo the damage done above.
    preset->setValue(out(0, "limiter-type"), 0);
    EXPECT_TRUE(Tav::checkLimiterType(*preset, 0));
    // Type 0 uses the first peak band and wants the second one off.
    preset->item(out(0, "band-peaklimiter", 1))->setChildValue("active", true);
    EXPECT_FALSE(Tav::checkLimiterType(*preset, 0));
    preset->setValue(out(0, "limiter-type"), 2);
    EXPECT_TRUE(Tav::checkLimiterType(*preset, 0));
    // Written past the rules, so the bands still have the layout of type 2 and contradict type 3,
    // which wants them all off.
    preset->item(out(0, "limiter-type"))->setValue(3);
    EXPECT_FALSE(Tav::checkLimiterType(*preset, 0));
}

TEST_F(DeveloperChecks, SpecialFiltersAndFlags)
{
    const auto preset = consistentPreset(6500, 1);
    preset->setChildCount(Tav::outputAddress(0), "filter", 1);
    const TIAddr filter = out(0, "filter");
    Ost::TreeItem *f = preset->item(filter);
    // Set on the tree item so that the rules for orders do not step in and raise max-order to fit.
    // This leaves order 4 above a maximum of 2.
    f->setChildValue("order", 4);
    f->setChildValue("max-order", 2);
    EXPECT_TRUE(Tav::checkFilterMaxOrder(*preset, filter)); // not special
    f->setChildValue("is-special", true);
    EXPECT_FALSE(Tav::checkFilterMaxOrder(*preset, filter));
    const CheckSummary reports = check(*preset);
    EXPECT_TRUE(hasReport(reports, 1, filter.child("max-order")));
    // A special filter on an output whose IIRs are not configurable.
    EXPECT_TRUE(hasReport(reports, 1, out(0, "iirs-configurable")));
    // The maximum may equal the order.
    f->setChildValue("max-order", 4);
    EXPECT_TRUE(Tav::checkFilterMaxOrder(*preset, filter));
    // Settles the flags of the filter against its output, which leaves the output's own flag as
    // the one remaining report.
    preset->item(out(0, "iirs-configurable"))->setValue(true);
    EXPECT_TRUE(Tav::checkSpecialFlags(*preset, Tav::outputAddress(0)));
    // Configurable IIRs need a special output.
    EXPECT_EQ(check(*preset), (CheckSummary{reportLine(1, {out(0, "is-special")})}));
}

TEST_F(DeveloperChecks, FirLatencyFollowsTheFirstOutput)
{
    const auto preset = consistentPreset(4000, 3);
    // Output 0 sets the value the others are compared with: 64 and 64 agree, so output 2 with 32
    // is the one reported.
    preset->item(out(0, "fir-latency"))->setValue(64);
    preset->item(out(1, "fir-latency"))->setValue(64);
    preset->item(out(2, "fir-latency"))->setValue(32);
    EXPECT_EQ(check(*preset), (CheckSummary{reportLine(1, {out(2, "fir-latency")})}));
}
