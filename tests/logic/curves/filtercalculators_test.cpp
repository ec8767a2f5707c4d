/*
 * Checks the curve calculators for IIR filters, crossover, net filter and amplified net filter
 * against products computed independently from the same preset items. A test edits the preset,
 * lets completes() run a calculator, and compares extraCurveData() in double precision at the
 * fixture's frequencies; curveOn() gives the float counterpart on a linear grid. A StubCalculator
 * takes the place of the FIR, and the amplified curve depends on the net filter, so finishing the
 * first also finishes the second. The preset and the vector hz are shared by the helpers and the
 * references, so both must match what the calculators were given.
 */
#include "core/binary/presettreeutils.h"
#include "core/dsp/logspace.h"
#include "core/preset/treeitem.h"
#include "logic/curves/crossovercurvecalculator.h"
#include "logic/curves/iircurvecalculator.h"
#include "logic/curves/netfiltercurvecalculator.h"
#include "logic/curves/netfilterpluscurvecalculator.h"
#include "logic/presets/outputlayout.h"
#include "tests/core/preset/descriptionfixture.h"
#include "tests/logic/curves/curvetestsupport.h"
#include "tests/logic/curves/responsefixture.h"

#include <cmath>

using namespace OstTest;
using Tav::FullCurveId;
using boost::math::double_constants::pi;
using boost::math::double_constants::two_pi;

namespace {

// The calculators with their preset filter in view.
class OpenIir : public Tav::IirCurveCalculator
{
public:
    using IirCurveCalculator::IirCurveCalculator;
    using IirCurveCalculator::isAffectedBy;
};

// The inherited constructor and the re-declared isAffectedBy() let a test put an address to the
// calculator directly, without an edit and without a computation.
class OpenCrossover : public Tav::CrossoverCurveCalculator
{
public:
    using CrossoverCurveCalculator::CrossoverCurveCalculator;
    using CrossoverCurveCalculator::isAffectedBy;
};

// Opened apart from the amplified curve below, since the two answer differently for the same
// address, "extgain" for example.
class OpenNetFilter : public Tav::NetFilterCurveCalculator
{
public:
    using NetFilterCurveCalculator::isAffectedBy;
    using NetFilterCurveCalculator::NetFilterCurveCalculator;
};

// Its own isAffectedBy() covers only what the amplifier stage adds; changes to the net filter
// arrive through the dependency.
class OpenNetFilterPlus : public Tav::NetFilterPlusCurveCalculator
{
public:
    using NetFilterPlusCurveCalculator::isAffectedBy;
    using NetFilterPlusCurveCalculator::NetFilterPlusCurveCalculator;
};

// Double results against scipy's: 1e-9 of the value, 1e-12 of the peak.
void expectCloseDouble(const Values &ours, const Values &ref, const char *what)
{
    // The sizes must agree before the loop indexes both. A failure returns from this helper only,
    // and the test goes on.
    ASSERT_EQ(ours.size(), ref.size()) << what;
    // The peak is taken from the reference, so a wrong value of ours cannot widen the tolerance.
    double peak = 0.0;
    for (const auto &v : ref)
        peak = std::max(peak, std::abs(v));
    // The relative part alone would demand the impossible where the response is almost zero. For a
    // reference of 0.5 under a peak of 2 the limit is 5e-10 + 2e-12 = 5.02e-10. A NaN on our side
    // fails as well, since no comparison with it holds.
    for (std::size_t i = 0; i < ref.size(); ++i)
        ASSERT_LE(std::abs(ours[i] - ref[i]), 1e-9 * std::abs(ref[i]) + 1e-12 * peak)
            << what << ", frequency " << i << ": " << ours[i] << " against " << ref[i];
}

// configuration > device > output (2) > eq (0..4) > eqtype (an int that reaches past the known types), frequency,
// gain, quality, active.
QByteArray looseEqTypeXml()
{
    // The range of "eqtype" ends at 99, so the preset accepts a type such as 42 and the error
    // shows up only in the computation. Outputs are fixed at two, while EQs start at none and must
    // be added before they are addressed.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="loose">
  <root-item>configuration</root-item>
  <routing-matrix>false</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>EQ</name><xml-tag>eq</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Type</name><xml-tag>eqtype</xml-tag><type>int</type><min>0</min><max>99</max>
    <default-value>4</default-value></tree-item-properties>
  <tree-item-properties><name>Frequency</name><xml-tag>frequency</xml-tag><type>double</type><min>10</min>
    <max>30000</max><default-value>1000</default-value></tree-item-properties>
  <tree-item-properties><name>Gain</name><xml-tag>gain</xml-tag><type>double</type><min>-30</min><max>30</max>
    <default-value>3</default-value></tree-item-properties>
  <tree-item-properties><name>Quality</name><xml-tag>quality</xml-tag><type>double</type><min>0.1</min>
    <max>20</max><default-value>1</default-value></tree-item-properties>
  <tree-item-properties><name>Active</name><xml-tag>active</xml-tag><type>bool</type>
    <default-value>true</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>output</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
  </family>
  <family><parent>output</parent><child><xml-tag>eq</xml-tag><min-elements>0</min-elements><max-elements>4</max-elements></child></family>
  <family>
    <parent>eq</parent>
    <child><xml-tag>eqtype</xml-tag></child><child><xml-tag>frequency</xml-tag></child>
    <child><xml-tag>gain</xml-tag></child><child><xml-tag>quality</xml-tag></child><child><xml-tag>active</xml-tag></child>
  </family>
</configuration>
)";
}

class FilterCalculators : public ResponseFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, as the lines below already work on its preset.
        ResponseFixture::SetUp();
        // Two of each, because the tests address index 1 as well as 0: a second output for copying
        // and removal, a second input for mixing.
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 2);
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 2);
        // 1000 points spaced logarithmically from 20 Hz to 24 kHz, which is half the sample rate
        // of 48 kHz used by the references.
        const QVector<double> f = Ost::logSpace(1000, 20.0, 24000.0);
        frequencies = f;
        hz.assign(f.begin(), f.end());
    }

    // Output 0: two active EQs and an inactive one, two active crossover filters and an inactive one.
    void buildOutputFilters()
    {
        const Ost::TIAddr out = output(0);
        // The items must exist before set() can address them, so the counts come first.
        preset->setChildCount(out, QStringLiteral("eq"), 3);
        preset->setChildCount(out, QStringLiteral("filter"), 3);
        set(out.child("eq", 0), {{"eqtype", 4}, {"frequency", 1000.0}, {"gain", 6.0}, {"quality", 2.0}, {"active", true}});
        set(out.child("eq", 1), {{"eqtype", 8}, {"frequency", 8000.0}, {"gain", -4.0}, {"quality", 0.7}, {"active", true}});
        set(out.child("eq", 2), {{"eqtype", 1}, {"frequency", 300.0}, {"quality", 0.7}, {"active", false}});
        set(out.child("filter", 0),
            {{"filtertype", 1}, {"frequency", 80.0}, {"characteristic", 2}, {"order", "2"}, {"active", true}});
        set(out.child("filter", 1),
            {{"filtertype", 0}, {"frequency", 2500.0}, {"characteristic", 3}, {"order", "4"}, {"active", true}});
        set(out.child("filter", 2),
            {{"filtertype", 0}, {"frequency", 200.0}, {"characteristic", 2}, {"order", "2"}, {"active", false}});
    }

    // A FIR stand-in: a smooth response of its own at the frequencies, ones on the grid given.
    std::shared_ptr<StubCalculator> firStandIn(const Ost::FrequencyGrid &grid, bool flat = false)
    {
        // The stub reports StateComplete from the start, so calculators that depend on it need not
        // wait for a signal.
        auto fir = std::make_shared<StubCalculator>();
        fir->extra.frequencies = hz;
        // Magnitude and phase both drift with the index, so a missing or shifted factor shows. At
        // index 100 the value has magnitude 1.01 and phase -1 radian. With flat set it is exactly
        // 1 throughout.
        for (std::size_t i = 0; i < hz.size(); ++i)
            fir->extra.values.push_back(flat ? std::complex<double>(1.0) : std::polar(1.0 + 1e-4 * i, -0.01 * i));
        fir->response.grid = grid;
        // On the grid the FIR is 1 whatever flat says, so references on the grid leave the FIR
        // factor out.
        fir->response.values.assign(grid.binCount, {1.0f, 0.0f});
        return fir;
    }

    // The reference for one input: its EQs times gain, polarity and delay. Only the EQs are read
    // from the preset; the other three are passed in and must repeat what the test has set there.
    // For 4 dB the factor is about 1.585, and 10 samples at 1200 Hz are a quarter turn, a factor
    // of -i.
    Values itemChainAt(const Ost::TIAddr &channel, double gainDb, int delaySamples, bool inverted)
    {
        const Values eq = sectionsOracleAt(preset->item(channel)->children("eq"), 48000.0, hz);
        Values v(hz.size());
        for (std::size_t i = 0; i < hz.size(); ++i)
            v[i] = eq[i] * std::pow(10.0, gainDb / 20.0) * (inverted ? -1.0 : 1.0) *
                   std::polar(1.0, -two_pi * hz[i] * delaySamples / 48000.0);
        return v;
    }

    // Handed to the calculators that take their frequencies from outside.
    QVector<double> frequencies;
    // The same values for the references. One test replaces them with bin frequencies; as each
    // test gets a fixture of its own, that reaches no other test.
    std::vector<double> hz;
};

} // namespace

// Master EQs are the input's EQs whose "is-special" is false or missing, room EQs those where it is true; the
// Iir curve holds all of them. Output Iir curves hold the EQs and then the filters.
TEST_F(FilterCalculators, IirKindsMatchScipyAndSplitByIsSpecial)
{
    const Ost::TIAddr in = Ost::inputPath(0);
    // Four EQs cover the cases: special, not special, without the mark, and special but inactive.
    preset->setChildCount(in, QStringLiteral("eq"), 4);
    set(in.child("eq", 0), {{"eqtype", 4}, {"frequency", 200.0}, {"gain", -5.0}, {"quality", 1.0}, {"active", true},
                            {"is-special", true}});
    set(in.child("eq", 1), {{"eqtype", 4}, {"frequency", 4000.0}, {"gain", 8.0}, {"quality", 3.0}, {"active", true},
                            {"is-special", false}});
    set(in.child("eq", 2), {{"eqtype", 5}, {"frequency", 100.0}, {"gain", 3.0}, {"quality", 0.7}, {"active", true}});
    set(in.child("eq", 3), {{"eqtype", 4}, {"frequency", 1000.0}, {"gain", 6.0}, {"quality", 2.0}, {"active", false},
                            {"is-special", true}});
    // The child is removed outright, since leaving it unset in set() would not make it missing.
    // The assertion after it makes sure that the case is really present.
    preset->item(in.child("eq", 2))->removeChildren(QStringLiteral("is-special"));
    ASSERT_FALSE(preset->item(in.child("eq", 2))->hasChild(QStringLiteral("is-special")));
    buildOutputFilters();

    // Three kinds on one input and one on an output. The channel path decides between Input and
    // Output in the id, the last argument decides which items count.
    Tav::IirCurveCalculator master(frequencies, preset.get(), in, FullCurveId::MasterEq);
    Tav::IirCurveCalculator room(frequencies, preset.get(), in, FullCurveId::RoomEq);
    Tav::IirCurveCalculator all(frequencies, preset.get(), in, FullCurveId::Iir);
    Tav::IirCurveCalculator out(frequencies, preset.get(), output(0), FullCurveId::Iir);
    EXPECT_EQ(master.id(), (FullCurveId{FullCurveId::MasterEq, FullCurveId::Input, 0}));
    EXPECT_EQ(room.id(), (FullCurveId{FullCurveId::RoomEq, FullCurveId::Input, 0}));
    EXPECT_EQ(all.id(), (FullCurveId{FullCurveId::Iir, FullCurveId::Input, 0}));
    EXPECT_EQ(out.id(), (FullCurveId{FullCurveId::Iir, FullCurveId::Output, 0}));
    EXPECT_EQ(out.resultTypes(), (QList<Tav::CurveCalculator::ResultType>{Tav::CurveCalculator::ExtraDataResult,
                                                                          Tav::CurveCalculator::CurveOnGridResult}));
    // Construction computes nothing: until the calculator has been asked, its result is empty.
    EXPECT_TRUE(master.extraCurveData().values.empty());
    EXPECT_EQ(out.filter(), nullptr);
    for (Tav::IirCurveCalculator *c : {&master, &room, &all, &out})
        ASSERT_TRUE(completes(*c));

    // The list follows the item order, so indices 1 and 2 are the master EQs and 0 and 3 the room
    // EQs. The pointers belong to the preset and are used here only while its items stay as they
    // are.
    const QList<Ost::TreeItem *> eqs = preset->item(in)->children("eq");
    const Values masterRef = sectionsOracleAt({eqs[1], eqs[2]}, 48000.0, hz);
    expectCloseDouble(master.extraCurveData().values, masterRef, "MasterEq");
    expectCloseDouble(room.extraCurveData().values, sectionsOracleAt({eqs[0], eqs[3]}, 48000.0, hz), "RoomEq");
    expectCloseDouble(all.extraCurveData().values, sectionsOracleAt(eqs, 48000.0, hz), "Iir of the input");
    const Ost::TreeItem *outItem = preset->item(output(0));
    const Values outRef = sectionsOracleAt(outItem->children("eq") + outItem->children("filter"), 48000.0, hz);
    expectCloseDouble(out.extraCurveData().values, outRef, "Iir of the output");
    EXPECT_EQ(out.extraCurveData().frequencies, hz);
    // The free function takes the channel item itself and must agree with the calculator, so
    // callers can get the same curve without one.
    expectCloseDouble(Tav::iirResponse(hz, preset->item(in), FullCurveId::MasterEq, 48000.0), masterRef,
                      "iirResponse");

    // The float twin on a linear grid.
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const Ost::SampledResponse onGrid = out.curveOn(grid);
    EXPECT_EQ(onGrid.grid.binCount, grid.binCount);
    // The grid values are single precision and computed for the grid asked for, not interpolated
    // from the 1000 frequencies, hence a reference of their own.
    expectClose(onGrid.values,
                sectionsOracle(outItem->children("eq") + outItem->children("filter"), 48000.0, grid, grid.binCount),
                "Iir of the output on the grid");
}

// The comparison is exact, without a tolerance: a channel with nothing to apply must not pick up
// even a rounding error.
TEST_F(FilterCalculators, AChannelWithoutActiveItemsIsExactlyOne)
{
    // Only EQ 0 is set below; EQ 1 keeps the values the preset gives it, so an item nobody touched
    // is covered too.
    preset->setChildCount(output(1), QStringLiteral("eq"), 2);
    preset->setChildCount(output(1), QStringLiteral("filter"), 1);
    set(output(1).child("eq", 0), {{"eqtype", 4}, {"frequency", 1000.0}, {"gain", 6.0}, {"active", false}});
    set(output(1).child("filter", 0), {{"filtertype", 1}, {"frequency", 80.0}, {"active", false}});
    Tav::IirCurveCalculator quiet(frequencies, preset.get(), output(1), FullCurveId::Iir);
    // This input gets no EQs from the test, which adds the case of an empty channel to that of
    // switched-off items.
    Tav::IirCurveCalculator bare(frequencies, preset.get(), Ost::inputPath(1), FullCurveId::RoomEq);
    for (Tav::IirCurveCalculator *c : {&quiet, &bare}) {
        ASSERT_TRUE(completes(*c));
        // The size is asserted first, because the loop over an empty result would pass without
        // checking anything.
        ASSERT_EQ(c->extraCurveData().values.size(), 1000u);
        for (const auto &v : c->extraCurveData().values)
            ASSERT_EQ(v, std::complex<double>(1.0, 0.0));
        for (const auto &v : c->curveOn(Ost::FrequencyGrid::forSampleRate(48000)).values)
            ASSERT_EQ(v, std::complex<float>(1.0f, 0.0f));
    }
}

TEST_F(FilterCalculators, CrossoverIsTheFirTimesTheActiveFilters)
{
    buildOutputFilters();
    auto fir = firStandIn(Ost::FrequencyGrid::forSampleRate(48000));
    OpenCrossover crossover(fir, preset.get(), output(0));
    EXPECT_EQ(crossover.id(), (FullCurveId{FullCurveId::Crossover, FullCurveId::Output, 0}));
    EXPECT_EQ(crossover.resultTypes(),
              QList<Tav::CurveCalculator::ResultType>{Tav::CurveCalculator::ExtraDataResult});
    ASSERT_TRUE(completes(crossover));
    // Only the "filter" items enter the reference. The output's EQs are active at this point, so a
    // crossover curve that included them would fail.
    const Values filters = sectionsOracleAt(preset->item(output(0))->children("filter"), 48000.0, hz);
    Values expected(hz.size());
    for (std::size_t i = 0; i < hz.size(); ++i)
        expected[i] = fir->extra.values[i] * filters[i];
    expectCloseDouble(crossover.extraCurveData().values, expected, "Crossover");
    EXPECT_EQ(crossover.extraCurveData().frequencies, hz);
    // The one result type is ExtraDataResult, so a request for the curve on a grid yields an empty
    // response instead of an error.
    EXPECT_TRUE(crossover.curveOn(Ost::FrequencyGrid::forSampleRate(48000)).values.empty());

    EXPECT_FALSE(crossover.isAffectedBy(output(0).child("speaker-channel-meta").child("name")));
    // A gain edit counts as a change here although the gain is no factor of this curve, so it
    // costs a new computation but leaves the values alone.
    EXPECT_TRUE(crossover.isAffectedBy(output(0).child("gain")));
    EXPECT_TRUE(crossover.isAffectedBy(output(0).child("filter", 1).child("frequency")));
}

// The net filter on the 97-bin grid at 48 kHz: bin 2 lies at 500 Hz, where 24 samples are a quarter turn.
TEST_F(FilterCalculators, NetFilterOfAFlatChainIsDelayGainAndPolarity)
{
    // The step is an angular frequency: pi * 48000 / 96 is 250 Hz times two pi. Bin 2 is thus 500
    // Hz and bin 96 is 24 kHz.
    const Ost::FrequencyGrid coarse{48000.0, 97, pi * 48000.0 / 96.0, 0.0};
    auto fir = firStandIn(coarse, true);
    set(output(0), {{"post-fir-delay", 24}, {"phase-inversion", true}, {"gain", 0.0}});
    // Reads the delay back, so that a value the preset did not take shows here and not as a
    // puzzling phase below.
    ASSERT_EQ(preset->value(output(0).child("post-fir-delay")).toInt(), 24);
    Tav::NetFilterCurveCalculator net(fir, preset.get(), output(0), {Ost::inputPath(0)});
    EXPECT_EQ(net.id(), (FullCurveId{FullCurveId::NetFilter, FullCurveId::Output, 0}));
    // No request has been made: curveOn() works from the preset as it stands at the call. That is
    // why the polarity edit below shows in the next call at once.
    Ost::SampledResponse r = net.curveOn(coarse);
    ASSERT_EQ(r.values.size(), 97u);
    // 24 samples are 0.5 ms, a quarter of the 2 ms period at 500 Hz, which gives -i; the inverted
    // polarity turns it into +i.
    EXPECT_LE(std::abs(r.values[2] - std::complex<float>(0.0f, 1.0f)), 1e-6f) << r.values[2];
    preset->setValue(output(0).child("phase-inversion"), false);
    r = net.curveOn(coarse);
    EXPECT_LE(std::abs(r.values[2] - std::complex<float>(0.0f, -1.0f)), 1e-6f) << r.values[2];

    preset->setValue(output(0).child("gain"), 6.0);
    ASSERT_TRUE(completes(net));
    // Delay and polarity do not touch the magnitude, so only the gain is left: 10^(6/20) =
    // 1.9952623. The grid values below get a wider tolerance because they are floats.
    for (const auto &v : net.extraCurveData().values)
        ASSERT_NEAR(std::abs(v), 1.9952623, 1e-7);
    for (const auto &v : net.curveOn(coarse).values)
        ASSERT_NEAR(std::abs(v), 1.9952623, 1e-6);
}

// The output's FIR, filters, EQs, post-FIR delay, gain and polarity times the sum of two feeding inputs'
// chains; and the same at the maximum output level.
TEST_F(FilterCalculators, NetFilterMatchesScipyWithTwoFeedingInputs)
{
    // Fills output 0 with active and inactive items, so the net filter has to leave some out on
    // the output side as well as on the second input.
    buildOutputFilters();
    set(output(0), {{"post-fir-delay", 24}, {"phase-inversion", true}, {"gain", -3.0}, {"maxv", 10.0},
                    {"extgain", 20.0}});
    const Ost::TIAddr in0 = Ost::inputPath(0);
    const Ost::TIAddr in1 = Ost::inputPath(1);
    preset->setChildCount(in0, QStringLiteral("eq"), 1);
    preset->setChildCount(in1, QStringLiteral("eq"), 2);
    set(in0.child("eq", 0), {{"eqtype", 4}, {"frequency", 200.0}, {"gain", -5.0}, {"quality", 1.0}, {"active", true}});
    set(in1.child("eq", 0), {{"eqtype", 5}, {"frequency", 100.0}, {"gain", 3.0}, {"quality", 0.7}, {"active", true}});
    set(in1.child("eq", 1), {{"eqtype", 4}, {"frequency", 3000.0}, {"gain", 9.0}, {"quality", 4.0}, {"active", false}});
    set(in0, {{"gain", 4.0}, {"delay", 10}});
    set(in1, {{"gain", -2.0}, {"delay", 3}, {"phase-inversion", true}});

    auto fir = firStandIn(Ost::FrequencyGrid::forSampleRate(48000));
    // Held by a shared pointer because the amplified curve takes it as its dependency and the test
    // goes on reading it.
    auto net = std::make_shared<Tav::NetFilterCurveCalculator>(fir, preset.get(), output(0),
                                                               QVector<Ost::TIAddr>{in0, in1});
    Tav::NetFilterPlusCurveCalculator plus(net, preset.get(), output(0));
    EXPECT_EQ(plus.id(), (FullCurveId{FullCurveId::NetFilterPlusAmp, FullCurveId::Output, 0}));
    // Only the amplified curve is asked; it has to bring the net filter to completion on the way,
    // as the next check confirms.
    ASSERT_TRUE(completes(plus));
    EXPECT_EQ(net->state(), Tav::CurveCalculator::StateComplete);

    const Ost::TreeItem *out = preset->item(output(0));
    const Values filtersAndEqs = sectionsOracleAt(out->children("filter") + out->children("eq"), 48000.0, hz);
    // Gain, delay and polarity repeat the values set on the inputs above: 4 dB and 10 samples,
    // then -2 dB and 3 samples inverted.
    const Values chain0 = itemChainAt(in0, 4.0, 10, false);
    const Values chain1 = itemChainAt(in1, -2.0, 3, true);
    Values expected(hz.size());
    // The inputs are added first and the output's chain applies to their sum, so their phases
    // matter. The minus sign before the power is the output's inverted polarity, and -3 dB is a
    // factor of about 0.708.
    for (std::size_t i = 0; i < hz.size(); ++i)
        expected[i] = fir->extra.values[i] * filtersAndEqs[i] * std::polar(1.0, -two_pi * hz[i] * 24.0 / 48000.0) *
                      -std::pow(10.0, -3.0 / 20.0) * (chain0[i] + chain1[i]);
    expectCloseDouble(net->extraCurveData().values, expected, "NetFilter");
    EXPECT_EQ(net->extraCurveData().frequencies, hz);

    // The level comes in decibels and becomes a plain factor, as 20 dB would become 10.
    const double level = std::pow(10.0, Tav::outputMaxLevelDbuWithExtGain(*preset, output(0)) / 20.0);
    // A level near 1 would hide an amplifier stage that does nothing, so a clearly larger one is
    // demanded first.
    EXPECT_GT(level, 5.0);
    Values amplified = expected;
    for (auto &v : amplified)
        v *= level;
    expectCloseDouble(plus.extraCurveData().values, amplified, "NetFilterPlusAmp");

    // The float twins on the linear grid, where the FIR stand-in is 1.
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    // The grid counts in angular frequency, the references in Hz, hence the division by two pi;
    // bin 0 is 0 Hz.
    std::vector<double> binHz(grid.binCount);
    for (std::size_t k = 0; k < binHz.size(); ++k)
        binHz[k] = double(k) * grid.step / two_pi;
    hz = binHz;
    const Values gridFiltersAndEqs = sectionsOracleAt(out->children("filter") + out->children("eq"), 48000.0, hz);
    const Values gridChain0 = itemChainAt(in0, 4.0, 10, false);
    const Values gridChain1 = itemChainAt(in1, -2.0, 3, true);
    Values onGrid(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k)
        onGrid[k] = gridFiltersAndEqs[k] * std::polar(1.0, -two_pi * hz[k] * 24.0 / 48000.0) *
                    -std::pow(10.0, -3.0 / 20.0) * (gridChain0[k] + gridChain1[k]);
    expectClose(net->curveOn(grid).values, onGrid, "NetFilter on the grid");
    // Scaled in place, so the comparison with the net filter has to come before this loop.
    for (auto &v : onGrid)
        v *= level;
    expectClose(plus.curveOn(grid).values, onGrid, "NetFilterPlusAmp on the grid");
}

// With one flat input, the net filter is the crossover curve times the output's EQs, delay, gain and polarity.
TEST_F(FilterCalculators, NetFilterOfAFlatInputIsTheCrossoverTimesTheOutputsChain)
{
    // The phase inversion is left alone here, so the reference below carries no minus sign.
    buildOutputFilters();
    set(output(0), {{"post-fir-delay", 7}, {"gain", 2.5}});
    auto fir = firStandIn(Ost::FrequencyGrid::forSampleRate(48000));
    Tav::CrossoverCurveCalculator crossover(fir, preset.get(), output(0));
    Tav::NetFilterCurveCalculator net(fir, preset.get(), output(0), {Ost::inputPath(1)});
    ASSERT_TRUE(completes(crossover));
    ASSERT_TRUE(completes(net));
    const Values eqs = sectionsOracleAt(preset->item(output(0))->children("eq"), 48000.0, hz);
    // FIR and filters are already in the crossover curve, so the EQs, a factor of about 1.334 for
    // 2.5 dB, and 7 samples of delay remain. They must not be applied twice.
    Values expected(hz.size());
    for (std::size_t i = 0; i < hz.size(); ++i)
        expected[i] = crossover.extraCurveData().values[i] * eqs[i] * std::pow(10.0, 2.5 / 20.0) *
                      std::polar(1.0, -two_pi * hz[i] * 7.0 / 48000.0);
    expectCloseDouble(net.extraCurveData().values, expected, "NetFilter");
}

// Asks the calculators directly which addresses matter. An address wrongly refused would leave an
// outdated curve standing; one wrongly accepted costs a needless computation.
TEST_F(FilterCalculators, WhatEachCalculatorWatches)
{
    auto fir = firStandIn(Ost::FrequencyGrid::forSampleRate(48000));
    OpenIir iir(frequencies, preset.get(), output(0), FullCurveId::Iir);
    auto net = std::make_shared<OpenNetFilter>(fir, preset.get(), output(0), QVector<Ost::TIAddr>{Ost::inputPath(0)});
    OpenNetFilterPlus plus(net, preset.get(), output(0));
    const Ost::TIAddr out = output(0);

    EXPECT_TRUE(iir.isAffectedBy(out.child("eq", 0).child("gain")));
    EXPECT_TRUE(iir.isAffectedBy(out.child("filter", 1)));
    // The channel's own address has to count, because whole items added to or removed from it are
    // reported there.
    EXPECT_TRUE(iir.isAffectedBy(out));
    EXPECT_FALSE(iir.isAffectedBy(out.child("gain")));
    EXPECT_FALSE(iir.isAffectedBy(out.child("crossover-fir").child("taps")));

    // The first address ends like an EQ gain of the channel but lies below a limiter, so the part
    // directly under the channel must decide, not the end of the path.
    for (const Ost::TIAddr &a : {out.child("band-peaklimiter", 0).child("eq", 0).child("gain"),
                                 out.child("band-rmslimiter", 1).child("active"),
                                 out.child("speaker-protection").child("active"),
                                 out.child("speaker-channel-meta").child("name"), out.child("extgain"),
                                 out.child("impedance"), out.child("maxv"), out.child("maxw"),
                                 out.child("description")})
        EXPECT_FALSE(net->isAffectedBy(a)) << a.toString().toStdString();
    // The input's delay belongs in the list because the net filter also multiplies in the chains
    // of the inputs that feed it.
    for (const Ost::TIAddr &a : {out.child("gain"), out.child("eq", 0).child("gain"), out.child("post-fir-delay"),
                                 Ost::inputPath(0).child("delay"), out})
        EXPECT_TRUE(net->isAffectedBy(a)) << a.toString().toStdString();

    EXPECT_TRUE(plus.isAffectedBy(out.child("extgain")));
    EXPECT_TRUE(plus.isAffectedBy(out.child("maxv")));
    // The gain is refused here but not lost: it invalidates the net filter, and that invalidation
    // reaches the amplified curve as its dependency.
    EXPECT_FALSE(plus.isAffectedBy(out.child("gain")));
    EXPECT_FALSE(plus.isAffectedBy(out.child("maxw")));
}

// "extgain" reaches the curve at the amplifier's output, not the net filter; "gain" reaches both.
TEST_F(FilterCalculators, ExtGainInvalidatesTheAmplifiedCurveOnly)
{
    auto fir = firStandIn(Ost::FrequencyGrid::forSampleRate(48000));
    auto net = std::make_shared<Tav::NetFilterCurveCalculator>(fir, preset.get(), output(0),
                                                               QVector<Ost::TIAddr>{Ost::inputPath(0)});
    Tav::NetFilterPlusCurveCalculator plus(net, preset.get(), output(0));
    ASSERT_TRUE(completes(plus));
    ASSERT_EQ(net->state(), Tav::CurveCalculator::StateComplete);
    // Kept as a magnitude at the first frequency, so that the later check is a plain ratio in
    // which the net filter cancels out.
    const double before = std::abs(plus.extraCurveData().values[0]);

    QSignalSpy netInvalidated(net.get(), &Tav::CurveCalculator::resultInvalidated);
    // The assertion on the return value makes sure that the edit was accepted; otherwise an
    // unchanged net filter would prove nothing.
    ASSERT_TRUE(preset->setValue(output(0).child("extgain"), 10.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(net->state(), Tav::CurveCalculator::StateComplete);
    EXPECT_EQ(netInvalidated.count(), 0);
    EXPECT_EQ(plus.state(), Tav::CurveCalculator::StateInvalid);
    ASSERT_TRUE(completes(plus));
    // The new "extgain" is expected to lie 16 dB below the one the preset starts with, which is a
    // factor of about 0.158. A different starting value or level rule changes this number.
    EXPECT_NEAR(std::abs(plus.extraCurveData().values[0]) / before, std::pow(10.0, -16.0 / 20.0), 1e-9);

    ASSERT_TRUE(preset->setValue(output(0).child("gain"), 1.0));
    // The net filter turns invalid inside setValue(), while the amplified curve learns of it from
    // a posted signal, so events run before it is checked.
    EXPECT_EQ(net->state(), Tav::CurveCalculator::StateInvalid);
    QCoreApplication::processEvents();
    EXPECT_EQ(plus.state(), Tav::CurveCalculator::StateInvalid);
}

// EQs adopted as whole items ("Copy EQs to siblings") are a structure change at the channel's own address.
TEST_F(FilterCalculators, AdoptedEqsInvalidateTheChannelsIirCurve)
{
    buildOutputFilters();
    // The source is completed as well, to show that reading and cloning its EQs does not disturb
    // it.
    Tav::IirCurveCalculator source(frequencies, preset.get(), output(0), FullCurveId::Iir);
    Tav::IirCurveCalculator target(frequencies, preset.get(), output(1), FullCurveId::Iir);
    ASSERT_TRUE(completes(source));
    ASSERT_TRUE(completes(target));
    QSignalSpy invalidated(&target, &Tav::CurveCalculator::resultInvalidated);
    Ost::TreeItem *to = preset->item(output(1));
    // Clones are adopted, so output 0 keeps its own EQs, which the last comparison still reads.
    for (const Ost::TreeItem *eq : preset->item(output(0))->children(QStringLiteral("eq")))
        to->adoptChild(eq->clone());
    QCoreApplication::processEvents();
    // Three EQs are adopted but one announcement is made: the first makes the complete curve
    // invalid, and the others find it invalid already.
    EXPECT_EQ(invalidated.count(), 1);
    EXPECT_EQ(source.state(), Tav::CurveCalculator::StateComplete);
    ASSERT_TRUE(completes(target));
    // The reference holds the EQs of output 0 without its filters, because only EQs were carried
    // over.
    expectCloseDouble(target.extraCurveData().values,
                      sectionsOracleAt(preset->item(output(0))->children("eq"), 48000.0, hz), "adopted EQs");
}

// A channel gone from the preset and a type out of range meet the computation guard: logged, the result
// empty, the calculator complete.
TEST_F(FilterCalculators, ComputationErrorsAreLoggedAndComplete)
{
    auto fir = firStandIn(Ost::FrequencyGrid::forSampleRate(48000));
    // The calculators are built while their channels exist, and the channels go afterwards. The
    // first loses its own output, the second keeps its output but loses the input that feeds it.
    Tav::IirCurveCalculator iir(frequencies, preset.get(), output(1), FullCurveId::Iir);
    Tav::NetFilterCurveCalculator net(fir, preset.get(), output(0), {Ost::inputPath(1)});
    preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 1);
    preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 1);
    {
        LogCapture log;
        // A failed computation must still count as finished; otherwise completes() would fail and
        // dependants would wait without end.
        ASSERT_TRUE(completes(iir));
        ASSERT_TRUE(completes(net));
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Curve computation failed: FullCurveId(Iir, Output, 1)")), 1)
            << log.lines().join('|').toStdString();
        // The logged id is that of the calculator that failed, Output 0, although the thing gone
        // is an input.
        EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Curve computation failed: FullCurveId(NetFilter, Output, 0)")),
                  1)
            << log.lines().join('|').toStdString();
    }
    EXPECT_EQ(iir.state(), Tav::CurveCalculator::StateComplete);
    EXPECT_TRUE(iir.extraCurveData().values.empty());
    EXPECT_TRUE(net.extraCurveData().values.empty());

    const auto loose = descriptionFrom(looseEqTypeXml());
    // The preset gets a plain pointer to the description, which is declared before it and so is
    // destroyed after it.
    Ost::DPreset odd(loose.get());
    odd.setChildCount(output(0), QStringLiteral("eq"), 1);
    // 42 lies within the description's range of 0 to 99, so the preset takes it and the calculator
    // is the one to reject it.
    ASSERT_TRUE(odd.setValue(output(0).child("eq", 0).child("eqtype"), 42));
    Tav::IirCurveCalculator outOfRange(frequencies, &odd, output(0), FullCurveId::Iir);
    // A new capture, since the first ended with its block; its count covers this computation
    // alone.
    LogCapture log;
    ASSERT_TRUE(completes(outOfRange));
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Curve computation failed: FullCurveId(Iir, Output, 0)")), 1)
        << log.lines().join('|').toStdString();
    EXPECT_TRUE(outOfRange.extraCurveData().values.empty());
}
