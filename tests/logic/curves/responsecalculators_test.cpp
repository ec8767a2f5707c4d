/*
 * Checks the calculators that turn a stored measurement into the curves of an output and an input,
 * against oracles computed separately in double precision. Data runs from the measurement through
 * the pre-FIR source (level, and EQs if they come first) to the output's Net curve, which adds
 * crossover filters, FIR, gain, delay and polarity; a sum of outputs then feeds the input's total.
 * The calculators read the fixture's shared preset, so tests fill it before building them. Tests
 * of invalidation expect state 2 for a finished result and 0 once a change has made it stale.
 */
#include "core/dsp/firfilter.h"
#include "core/preset/exception.h"
#include "logic/curves/firsourcecurvecalculator.h"
#include "logic/curves/measurementcurvecalculator.h"
#include "logic/curves/outputcurvecalculator.h"
#include "logic/curves/sumcurvecalculator.h"
#include "logic/curves/totalcurvecalculator.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetutils.h"
#include "tests/core/preset/descriptionfixture.h"
#include "tests/logic/curves/curvetestsupport.h"
#include "tests/logic/curves/responsefixture.h"

#include <cmath>

using namespace OstTest;
using Tav::FullCurveId;
using boost::math::double_constants::pi;

namespace {

const Ost::TIAddr kMicDistance{"device", "measurement-mic-distance"};

// Builds a Hamming-windowed sinc low-pass with its cutoff at 0.15 of the sample rate, 7.2 kHz at
// 48 kHz. The 0.25 shift keeps x off zero, where the quotient would be 0/0: with 64 taps, i = 32
// gives x = 0.25. It also makes the taps asymmetric, so a reversed tap order would show in the
// phase. n must be at least 2, because the window divides by n - 1.
std::vector<float> someTaps(int n)
{
    std::vector<float> taps(std::size_t(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const double x = double(i - n / 2) + 0.25;
        taps[std::size_t(i)] = float(std::sin(0.3 * pi * x) / (pi * x) * (0.54 - 0.46 * std::cos(2 * pi * i / (n - 1))));
    }
    return taps;
}

// configuration > device > measurement-mic-distance (double in steps of 1e-8 m), output > measurement-id.
QByteArray fineDistanceXml()
{
    // The default of 4 m differs from the distance the test sets, so an ignored setting would show
    // up as about 11.65 ms instead of 10. One output is both the minimum and the maximum, which
    // lets the test address output 0 without setting a child count.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="fine">
  <root-item>configuration</root-item>
  <routing-matrix>false</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Distance</name><xml-tag>measurement-mic-distance</xml-tag><type>double</type>
    <min>0</min><max>20</max><default-value>4</default-value><transform-factor>100000000</transform-factor>
  </tree-item-properties>
  <tree-item-properties><name>Measurement Id</name><xml-tag>measurement-id</xml-tag><type>int</type>
    <min>0</min><max>65535</max></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family>
    <parent>device</parent>
    <child><xml-tag>measurement-mic-distance</xml-tag></child>
    <child><xml-tag>output</xml-tag><min-elements>1</min-elements><max-elements>1</max-elements></child>
  </family>
  <family><parent>output</parent><child><xml-tag>measurement-id</xml-tag></child></family>
</configuration>
)";
}

// Provides a preset with two outputs and the helpers that fill output 0. A test stores its
// measurement first, as buildOutput() needs the id, and calls firOf() after buildOutput(), because
// the FIR is made from the taps stored at that moment. The member taps is both what is stored and
// what the oracle transforms, so the two agree.
class ResponseCalculators : public ResponseFixture
{
protected:
    void SetUp() override
    {
        ResponseFixture::SetUp();
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 2);
    }

    // Output 0 with two active EQs and an inactive one, two active crossover filters and an inactive one,
    // gain, delay, polarity and levels; measurement m at 3.4321462268256795 m.
    void buildOutput(int measurement)
    {
        const Ost::TIAddr out = output(0);
        // The children have to exist before their values can be set. The inactive third EQ and
        // third filter would change the curves if a calculator failed to skip them.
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
        set(out, {{"gain", -3.0}, {"delay", 24}, {"phase-inversion", true}, {"maxv", 10.0}, {"extgain", 20.0},
                  {"measurement-id", measurement}});
        ASSERT_TRUE(preset->setValue(kMicDistance, 3.4321462268256795));
        storeFirTaps(out, taps);
    }

    // Makes a stub whose filter is built directly from output 0's fir item, on a grid the test
    // picks, so the FIR may run at another rate than the measurement.
    std::shared_ptr<StubCalculator> firOf(const Ost::FrequencyGrid &grid)
    {
        auto fir = std::make_shared<StubCalculator>();
        fir->fir = Ost::makeFirFilterFromItem(preset->item(output(0).child(QStringLiteral("fir"))), grid, true);
        return fir;
    }

    // The level factor of output 0 measured at volts.
    double levelFactor(double volts) const
    {
        // Converts the maximum level from dBu to volts, 0 dBu being 0.7746 V, and divides by the
        // voltage the measurement was made at. At 20 dBu and 2 V this is 10 * 0.7746 / 2 = 3.873.
        return std::pow(10.0, Tav::outputMaxLevelDbuWithExtGain(*preset, output(0)) / 20.0) * 0.7746 / volts;
    }

    std::vector<float> taps = someTaps(64);
};

} // namespace

TEST_F(ResponseCalculators, MeasurementCarriesTheTimeOfFlight)
{
    const Ost::SampledResponse stored = speakerLike(Ost::FrequencyGrid::forSampleRate(48000));
    const int id = storeMeasurement(stored, 2.0);
    buildOutput(id);
    Tav::MeasurementCurveCalculator m(model, preset.get(), output(0).child("measurement-id"), kMicDistance);
    EXPECT_EQ(m.id(), (FullCurveId{FullCurveId::Measurement, FullCurveId::Output, 0}));
    EXPECT_EQ(m.resultTypes(), QList<Tav::CurveCalculator::ResultType>{Tav::CurveCalculator::CurveResult});
    ASSERT_TRUE(completes(m));
    const Ost::SampledResponse r = m.curve();
    // The built-in item keeps centimetres.
    EXPECT_EQ(preset->value(kMicDistance).toDouble(), 3.43);
    // Distance over the speed of sound, in milliseconds: 3.43 m / 343.2146 m/s is about 9.994 ms.
    EXPECT_NEAR(r.grid.offsetMs, 3.43 / 343.21462268256795 * 1000.0, 1e-12);
    EXPECT_EQ(r.grid.sampleRate, 48000.0);
    EXPECT_EQ(r.grid.binCount, 8193u);
    // The flight time is kept in the grid's offset alone; the values are not rotated by it.
    EXPECT_EQ(r.values, model->response(id).values);

    // Id 0 keeps the model's flat response and its grid, whatever the distance.
    QSignalSpy invalidated(&m, &Tav::CurveCalculator::resultInvalidated);
    preset->setValue(output(0).child("measurement-id"), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(invalidated.count(), 1);
    ASSERT_TRUE(completes(m));
    EXPECT_EQ(m.curve().grid.offsetMs, model->response(0).grid.offsetMs);
    EXPECT_EQ(m.curve().values, model->response(0).values);

    // Without a measurement list every measurement is unknown: an empty response, at once.
    Tav::MeasurementCurveCalculator unlisted(nullptr, preset.get(), output(0).child("measurement-id"), kMicDistance);
    ASSERT_TRUE(completes(unlisted));
    EXPECT_TRUE(unlisted.curve().values.empty());

    // Both items must exist.
    EXPECT_THROW(Tav::MeasurementCurveCalculator(model, preset.get(), output(5).child("measurement-id"), kMicDistance),
                 Ost::ChildNotFoundError);

    // A distance item of finer steps: 3.4321462268256795 m is 10 ms of sound (to within half a step of
    // 1e-8 m, 1.5e-8 ms).
    const auto fine = descriptionFrom(fineDistanceXml());
    Ost::DPreset exactPreset(fine.get());
    exactPreset.setValue(output(0).child("measurement-id"), id);
    exactPreset.setValue(kMicDistance, 3.4321462268256795);
    Tav::MeasurementCurveCalculator exact(model, &exactPreset, output(0).child("measurement-id"), kMicDistance);
    ASSERT_TRUE(completes(exact));
    EXPECT_NEAR(exact.curve().grid.offsetMs, 10.0, 1.5e-8);
    // The step is an angular frequency: 48000 * pi / 8192 is 18.4 rad/s, or 2.93 Hz per bin.
    EXPECT_EQ(exact.curve().grid.step, 48000.0 * pi / 8192.0);
}

// PreFir and Net(Output) as products of the same biquad sections (scipy's sosfreqz), numpy's FIR spectrum, the
// output's gain, delay and polarity, with the EQs before and then after the FIR.
TEST_F(ResponseCalculators, ChainsMatchNumpy)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const int id = storeMeasurement(speakerLike(grid), 2.0);
    buildOutput(id);
    const double fs = 48000.0;
    const std::size_t bins = grid.binCount;
    const Ost::TreeItem *item = preset->item(output(0));
    const Values eq = sectionsOracle(item->children("eq"), fs, grid, bins);
    const Values filters = sectionsOracle(item->children("filter"), fs, grid, bins);
    const Values fir = firOracle(taps, grid);
    ASSERT_EQ(fir.size(), bins);
    const Ost::CxFloatVector measured = model->response(id).values;
    const double level = levelFactor(2.0);
    // gain −3 dB, 24 samples, inverted.
    const auto stage = [&](std::size_t i) {
        // The minus sign is the inverted polarity, and -3 dB is a factor of 0.708. The delay turns
        // the phase by i * 24 * pi / 8192: at bin 1024 that is 3 pi, so the delay's own factor is
        // -1 and the stage comes to +0.708.
        return -std::pow(10.0, -3.0 / 20.0) * std::polar(1.0, -double(i) * grid.step * 24.0 / fs);
    };

    // Net is a plain product, so its expected values are the same in both passes; what tells the
    // two settings apart is PreFir, which holds the EQs in the first pass only.
    for (const bool eqBeforeFir : {true, false}) {
        SCOPED_TRACE(eqBeforeFir ? "EQs before the FIR" : "EQs after the FIR");
        preset->setValue(output(0).child("is-eq-pre-fir"), eqBeforeFir);
        auto m = std::make_shared<Tav::MeasurementCurveCalculator>(model, preset.get(), output(0).child("measurement-id"),
                                                                   kMicDistance);
        auto source = std::make_shared<Tav::FirSourceCurveCalculator>(m, preset.get(), output(0), model);
        Tav::OutputCurveCalculator net(source, firOf(grid), preset.get(), output(0));
        EXPECT_EQ(source->id(), (FullCurveId{FullCurveId::PreFir, FullCurveId::Output, 0}));
        EXPECT_EQ(net.id(), (FullCurveId{FullCurveId::Net, FullCurveId::Output, 0}));
        // Completing net also completes the calculators it depends on: the curves of source and m
        // are read below without a completes() of their own.
        ASSERT_TRUE(completes(net));

        Values preFir(bins), total(bins);
        for (std::size_t i = 0; i < bins; ++i) {
            preFir[i] = std::complex<double>(measured[i]) * level * (eqBeforeFir ? eq[i] : 1.0);
            total[i] = preFir[i] * filters[i] * fir[i] * stage(i) * (eqBeforeFir ? 1.0 : eq[i]);
        }
        expectClose(source->curve().values, preFir, "PreFir");
        EXPECT_EQ(source->curve().grid.offsetMs, m->curve().grid.offsetMs);
        // Two offsets of zero would pass the comparison above, so this makes sure that the 9.994
        // ms really arrived.
        EXPECT_GT(source->curve().grid.offsetMs, 9.99);
        expectClose(net.curve().values, total, "Net");
        expectClose(net.curveOn(grid).values, total, "Net on its own grid");
    }
}

TEST_F(ResponseCalculators, PresetType2100IsNotScaledAndIgnoresTheLevelItems)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const int id = storeMeasurement(speakerLike(grid), 2.0);
    buildOutput(id);
    // Type 6500 is the counterpart for which the level factor applies. The level items and the EQ
    // gain are put back during a pass, since both passes use one preset.
    for (const int type : {2100, 6500}) {
        SCOPED_TRACE(type);
        preset->setPresetTypeId(type);
        auto m = std::make_shared<Tav::MeasurementCurveCalculator>(model, preset.get(), output(0).child("measurement-id"),
                                                                   kMicDistance);
        Tav::FirSourceCurveCalculator source(m, preset.get(), output(0), model);
        ASSERT_TRUE(completes(source));
        const Values eq = sectionsOracle(preset->item(output(0))->children("eq"), 48000, grid, grid.binCount);
        const Ost::CxFloatVector measured = model->response(id).values;
        Values expected(grid.binCount);
        // PreFir holds the EQs here although the test does not set is-eq-pre-fir, so the default
        // puts them before the FIR. Crossover filters, gain and delay are absent from this stage.
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = std::complex<double>(measured[i]) * eq[i] * (type == 2100 ? 1.0 : levelFactor(2.0));
        expectClose(source.curve().values, expected, "PreFir");

        for (const char *tag : {"extgain", "maxv"}) {
            preset->setValue(output(0).child(tag), 3.0);
            EXPECT_EQ(source.state(), type == 2100 ? 2 : 0) << tag;
            if (source.state() == 0) {
                // The curve has to be finished again, or state 0 for the second tag would prove
                // nothing.
                ASSERT_TRUE(completes(source));
            }
        }
        preset->setValue(output(0).child("extgain"), 20.0);
        preset->setValue(output(0).child("maxv"), 10.0);
        // Type 2100 is still finished here; type 6500 went stale when the values were put back and
        // is completed for the checks that follow.
        ASSERT_TRUE(source.state() == 2 || completes(source));
        // Never the limiters or texts; always the EQs.
        preset->setValue(output(0).child("band-peaklimiter").child("active"), true);
        EXPECT_EQ(source.state(), 2);
        preset->setValue(output(0).child("eq", 0).child("gain"), 1.0);
        EXPECT_EQ(source.state(), 0);
        preset->setValue(output(0).child("eq", 0).child("gain"), 6.0);
    }
}

TEST_F(ResponseCalculators, AMutedOutputIsZeroEverywhere)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    buildOutput(storeMeasurement(speakerLike(grid), 2.0));
    set(output(0), {{"mute", true}, {"is-eq-pre-fir", false}});
    auto m = std::make_shared<Tav::MeasurementCurveCalculator>(model, preset.get(), output(0).child("measurement-id"),
                                                               kMicDistance);
    auto source = std::make_shared<Tav::FirSourceCurveCalculator>(m, preset.get(), output(0), model);
    // A FIR at 24 kHz: the bins above its Nyquist are zeroed too.
    Tav::OutputCurveCalculator net(source, firOf(Ost::FrequencyGrid::forSampleRate(24000)), preset.get(), output(0));
    ASSERT_TRUE(completes(net));
    // The result keeps the measurement's 8193 bins, although the FIR's grid reaches only to 12
    // kHz, bin 4096. Without the mute, the bins above that would keep their pre-FIR values.
    ASSERT_EQ(net.curve().values.size(), grid.binCount);
    for (const auto &v : net.curve().values)
        ASSERT_EQ(v, std::complex<float>());
}

// A 96 kHz measurement over a 48 kHz FIR: bins up to 24 kHz get the chain, those above keep the pre-FIR values.
TEST_F(ResponseCalculators, BinsAboveTheFirsNyquistKeepThePreFirValues)
{
    // This grid has the step of the 48 kHz one, 96000 / 32768 = 2.93 Hz, and twice the range. Bin
    // i is therefore the same frequency on both, which lets the loop below index fir with i
    // directly, and bin 8192 is 24 kHz.
    const Ost::FrequencyGrid grid = Tav::linearFrequencyGrid(96000);
    ASSERT_EQ(grid.binCount, 16385u);
    buildOutput(storeMeasurement(speakerLike(grid), 2.0));
    auto m = std::make_shared<Tav::MeasurementCurveCalculator>(model, preset.get(), output(0).child("measurement-id"),
                                                               kMicDistance);
    auto source = std::make_shared<Tav::FirSourceCurveCalculator>(m, preset.get(), output(0), model);
    const Ost::FrequencyGrid firGrid = Ost::FrequencyGrid::forSampleRate(48000);
    Tav::OutputCurveCalculator net(source, firOf(firGrid), preset.get(), output(0));
    ASSERT_TRUE(completes(net));
    const Ost::CxFloatVector pre = source->curve().values;
    const Ost::CxFloatVector out = net.curve().values;
    ASSERT_EQ(out.size(), 16385u);
    const Values fir = firOracle(taps, firGrid);
    // The sections are computed for 48 kHz, not for the measurement's 96 kHz, and only on the bins
    // that the chain covers.
    const Values filters = sectionsOracle(preset->item(output(0))->children("filter"), 48000, grid, 8193);
    Values expected(8193);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = std::complex<double>(pre[i]) * filters[i] * fir[i] * -std::pow(10.0, -3.0 / 20.0) *
                      std::polar(1.0, -double(i) * grid.step * 24.0 / 48000.0);
    expectClose(Ost::CxFloatVector(out.begin(), out.begin() + 8193), expected, "up to 24 kHz");
    // Exact equality, as these bins are passed on rather than multiplied by anything.
    for (std::size_t i = 8193; i < out.size(); ++i)
        ASSERT_EQ(out[i], pre[i]) << i;
}

TEST_F(ResponseCalculators, OnlyTheVoltageOfTheOwnMeasurementInvalidates)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const int used = storeMeasurement(speakerLike(grid), 2.0);
    const int unused = storeMeasurement(speakerLike(grid), 2.0);
    buildOutput(used);
    auto m = std::make_shared<Tav::MeasurementCurveCalculator>(model, preset.get(), output(0).child("measurement-id"),
                                                               kMicDistance);
    auto source = std::make_shared<Tav::FirSourceCurveCalculator>(m, preset.get(), output(0), model);
    Tav::OutputCurveCalculator net(source, firOf(grid), preset.get(), output(0));
    ASSERT_TRUE(completes(net));
    const float before = std::abs(source->curve().values[100]);

    model->setMeasurementVoltage(unused, 4.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(source->state(), 2);
    EXPECT_EQ(net.state(), 2);

    QSignalSpy netInvalidated(&net, &Tav::CurveCalculator::resultInvalidated);
    model->setMeasurementVoltage(used, 4.0);
    // source goes stale at once, without the event loop, because the voltage enters through its
    // level factor. m carries the response without that factor and stays finished.
    EXPECT_EQ(source->state(), 0);
    EXPECT_EQ(m->state(), 2);
    // wait() counts only signals emitted while it runs, so net is expected to hear of the change
    // through the event loop and not during the call above.
    ASSERT_TRUE(netInvalidated.wait(10000));
    ASSERT_TRUE(completes(net));
    // Twice the voltage halves the factor: 0.7746 / 4 against 0.7746 / 2.
    EXPECT_NEAR(std::abs(source->curve().values[100]) / before, 0.5, 1e-6);
}

// The mend: a voltage of 0, and a measurement id without a row (its context answers 0), leave the factor at 1.
TEST_F(ResponseCalculators, AnUnusableVoltageLeavesTheFactorAtOne)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const int id = storeMeasurement(speakerLike(grid), 0.0);
    buildOutput(id);
    set(output(0), {{"is-eq-pre-fir", false}});
    auto m = std::make_shared<Tav::MeasurementCurveCalculator>(model, preset.get(), output(0).child("measurement-id"),
                                                               kMicDistance);
    Tav::FirSourceCurveCalculator source(m, preset.get(), output(0), model);
    {
        LogCapture log;
        ASSERT_TRUE(completes(source));
        EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("Measurement voltage not usable for measurement %1").arg(id)),
                  1)
            << log.lines().join('|').toStdString();
    }
    // Passing 0.7746 V cancels the dBu reference and leaves 10^(level / 20). What stays at 1 is
    // thus the voltage ratio alone; the maximum level still scales the curve.
    const double unscaled = levelFactor(0.7746);
    const Ost::CxFloatVector measured = model->response(id).values;
    Values expected(grid.binCount);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = std::complex<double>(measured[i]) * unscaled;
    expectClose(source.curve().values, expected, "PreFir at 0 V");

    const int missing = id + 10;
    preset->setValue(output(0).child("measurement-id"), missing);
    LogCapture log;
    ASSERT_TRUE(completes(source));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("Measurement voltage not usable for measurement %1").arg(missing)),
              1)
        << log.lines().join('|').toStdString();
    // For the unknown id just finiteness is asked, since a division by the 0 V it answers would
    // give infinities or NaNs.
    for (const auto &v : source.curve().values)
        ASSERT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));
}

TEST_F(ResponseCalculators, SumTakesOutTheTimeOfFlight)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    auto ones = std::make_shared<StubCalculator>(FullCurveId{FullCurveId::Net, FullCurveId::Output, 0});
    ones->response.grid = grid;
    // Two milliseconds of flight on a flat response of 1: taking it out turns bin j by j * 2.93 Hz
    // * 0.002 s. Bin 128 is 375 Hz, three quarters of a turn, which gives -i; bin 256 is 750 Hz,
    // one and a half turns, which gives -1.
    ones->response.grid.offsetMs = 2.0;
    ones->response.values.assign(grid.binCount, {1.0f, 0.0f});
    // A ramp on a grid of twice the step: target bin j lies at source bin j/2, interpolated.
    auto ramp = std::make_shared<StubCalculator>(FullCurveId{FullCurveId::Net, FullCurveId::Output, 1});
    // The last source bin, 999, falls on target bin 1998. A value equals its bin number, so
    // interpolation at target bin j should give j / 2, for example 1.5 at bin 3.
    ramp->response.grid = Ost::FrequencyGrid{48000, 1000, 2 * grid.step, 0.0};
    for (int k = 0; k < 1000; ++k)
        ramp->response.values.push_back({float(k), 0.0f});
    auto empty = std::make_shared<StubCalculator>(FullCurveId{FullCurveId::Net, FullCurveId::Output, 2});

    Tav::SumCurveCalculator onlyOnes({ones}, preset.get(), 0);
    EXPECT_EQ(onlyOnes.id(), (FullCurveId{FullCurveId::Sum, FullCurveId::Input, 0}));
    // The grid is known before the calculation, while the values come only with it.
    EXPECT_EQ(onlyOnes.curve().grid.binCount, 8193u);
    EXPECT_TRUE(onlyOnes.curve().values.empty());
    ASSERT_TRUE(completes(onlyOnes));
    const Ost::CxFloatVector s = onlyOnes.curve().values;
    ASSERT_EQ(s.size(), 8193u);
    EXPECT_EQ(s[0], std::complex<float>()); // bin 0 takes nothing
    EXPECT_LE(std::abs(s[128] - std::complex<float>(0, -1)), 1e-5f);
    EXPECT_LE(std::abs(s[256] - std::complex<float>(-1, 0)), 1e-5f);

    Tav::SumCurveCalculator all({ones, ramp, empty}, preset.get(), 1);
    ASSERT_TRUE(completes(all));
    const Ost::CxFloatVector a = all.curve().values;
    // Several bins surround the ramp's end: 1997 interpolates to 998.5, 1998 meets the last source
    // bin, 1999 still takes its value 999, and from 2000 on, source bin 1000, the ramp adds
    // nothing.
    for (std::size_t j : {1u, 3u, 100u, 1997u, 1998u, 1999u, 2000u, 5000u}) {
        const double angle = 2 * pi * double(j) * 48000.0 / 16384.0 * 0.002;
        const double rampPart = j < 2000 ? (j < 1998 ? double(j) / 2.0 : 999.0) : 0.0;
        const std::complex<double> expected = std::polar(1.0, angle) + rampPart;
        // The tolerance is relative because the sum grows to about 1000, where single precision
        // cannot hold an absolute 1e-5.
        EXPECT_LE(std::abs(std::complex<double>(a[j]) - expected), 1e-5 * std::abs(expected)) << j;
    }

    // Nothing to sum: zeros on the linear grid of the preset's sample rate.
    preset->setValue(Ost::TIAddr{"device", "samplerate"}, 96000);
    Tav::SumCurveCalculator none({}, preset.get(), 2);
    ASSERT_TRUE(completes(none));
    EXPECT_EQ(none.curve().grid.binCount, 16385u);
    for (const auto &v : none.curve().values)
        ASSERT_EQ(v, std::complex<float>());
}

TEST_F(ResponseCalculators, TotalAppliesTheInputChain)
{
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000);
    const Ost::TIAddr in{"device", "input", 0};
    // The second input is there to show that changing its gain leaves this total alone.
    preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 2);
    preset->setChildCount(in, QStringLiteral("eq"), 3);
    set(in.child("eq", 0), {{"eqtype", 4}, {"frequency", 200.0}, {"gain", -5.0}, {"quality", 1.0}, {"active", true}});
    set(in.child("eq", 1), {{"eqtype", 4}, {"frequency", 4000.0}, {"gain", 8.0}, {"quality", 3.0}, {"active", false}});
    set(in.child("eq", 2), {{"eqtype", 5}, {"frequency", 100.0}, {"gain", 3.0}, {"quality", 0.7}, {"active", true}});
    set(in, {{"gain", 4.0}, {"delay", 10}, {"phase-inversion", true}});
    auto sum = std::make_shared<StubCalculator>(FullCurveId{FullCurveId::Sum, FullCurveId::Input, 0});
    sum->response = speakerLike(grid);
    Tav::TotalCurveCalculator total(sum, preset.get(), in);
    // The id has kind Net just like an output's curve; the direction Input tells them apart.
    EXPECT_EQ(total.id(), (FullCurveId{FullCurveId::Net, FullCurveId::Input, 0}));
    ASSERT_TRUE(completes(total));
    const Values eq = sectionsOracle(preset->item(in)->children("eq"), 48000, grid, grid.binCount);
    Values expected(grid.binCount);
    // 4 dB is a factor of 1.585, inverted by the minus sign; 10 samples at 48 kHz delay by 0.208
    // ms.
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = std::complex<double>(sum->response.values[i]) * eq[i] * -std::pow(10.0, 4.0 / 20.0) *
                      std::polar(1.0, -double(i) * grid.step * 10.0 / 48000.0);
    expectClose(total.curve().values, expected, "Total");
    expectClose(total.curveOn(grid).values, expected, "Total on its grid");

    preset->setValue(Ost::TIAddr{"device", "input", 1, "gain"}, 1.0);
    EXPECT_EQ(total.state(), 2);
    preset->setValue(in.child("gain"), 1.0);
    EXPECT_EQ(total.state(), 0);
}
