/*
 * Checks how filters and FIR design settings are built from preset items and written back to them.
 * Tests edit values in a preset tree, hand an item to the factory functions and compare the result
 * with expected numbers, error messages or, for a whole output chain, a response that scipy
 * computes in a child process. The built-in description serves for values it can store, the inline
 * ones for integers outside the legal ranges. Descriptions are loaded once for the suite and the
 * fixture's presets are made anew for each test, so edits in one test don't reach the next.
 */
#include "core/dsp/bypassfilter.h"
#include "core/dsp/firdesignspec.h"
#include "core/dsp/itemfilters.h"

#include "core/preset/exception.h"
#include "core/preset/floatvector.h"

#include "tests/core/dsp/itemfixture.h"

#include <boost/math/constants/constants.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Ost;
using OstTest::setChildren;

namespace {

using boost::math::double_constants::pi;

// The chain's reference: every EQ band as the bilinear transform of its analogue prototype, the IIR passes
// from scipy's own designs, all as second-order sections through one sosfreqz, then gain, polarity and delay.
const char *const kChainOracle = R"PY(
import json, sys
import numpy as np
from scipy import signal
a = json.loads(sys.argv[1])
fs = a["fs"]
sos = []
for e in a["eqs"]:
    t, f0, q, g = e["type"], e["frequency"], e["quality"], e["gain"]
    th = np.pi * f0 / fs
    A = 10.0 ** (abs(g) / 20.0)
    qc = q * np.cos(th)
    num, den = {1: ([0, 0, 1], [1, 1 / q, 1]), 3: ([1, 0, 0], [1, 1 / q, 1]),
                4: ([1, A / qc, 1], [1, 1 / qc, 1]),
                6: ([1, np.sqrt(A) / q, A], [1, 1 / q, 1])}[t]
    num, den = np.array(num, float), np.array(den, float)
    if g < 0 and 4 <= t <= 8:
        num, den = den, num
    wc = 2 * fs * np.tan(th)
    sc = np.array([1 / wc**2, 1 / wc, 1.0])
    b, aa = signal.bilinear(num * sc, den * sc, fs=fs)
    sos.append(np.concatenate([b / aa[0], aa / aa[0]]))
for f in a["butter"]:
    sos.extend(signal.butter(f["order"], f["frequency"], btype=f["btype"], output="sos", fs=fs))
w = np.arange(a["bins"]) * a["step"] / fs
_, h = signal.sosfreqz(np.array(sos), worN=w)
om = np.arange(a["bins"]) * a["step"]
h = h * a["gain"] * np.exp(1j * (a["phase"] - om * a["delay"]))
out = np.empty(2 * h.size)
out[0::2], out[1::2] = h.real, h.imag
sys.stdout.buffer.write(out.astype("<f8").tobytes())
)PY";

// The script gets the arguments as JSON in argv[1] and answers with raw little-endian doubles,
// real and imaginary part in turn for each bin. It writes each band in s/wc with wc =
// 2·fs·tan(pi·f0/fs), so that the bilinear transform puts the band exactly at f0. For types 4 to 8
// a negative gain swaps numerator and denominator: -6 dB gives A = 10^(6/20), about 1.995, and the
// swap turns that boost into a cut by the same factor. An empty result means failure, so the
// caller has to check the size.
std::vector<std::complex<double>> chainOracle(const QJsonObject &args)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c", kChainOracle, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))});
    // The wait returns false both after two minutes and when the interpreter can't be started. It
    // is tested first because an exit code has a meaning only for a process that has finished.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << "oracle failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray bytes = p.readAllStandardOutput();
    // One bin takes 16 bytes. The integer division drops an incomplete tail, so the copy below
    // never reads more than was received.
    std::vector<std::complex<double>> h(std::size_t(bytes.size()) / (2 * sizeof(double)));
    // std::complex<double> holds the real part followed by the imaginary part, the same order in
    // which the script interleaves them. The bytes are not swapped, so this relies on a
    // little-endian host.
    std::memcpy(h.data(), bytes.constData(), h.size() * 2 * sizeof(double));
    return h;
}

// The defaults alone already ask for a manual window: 64 taps, ir-windowing 2, and two window
// types and two parameters. A test can therefore spoil a single value and know that it caused the
// error. Each tag named in a family also needs its own tree-item-properties entry, so a new
// setting has to be added in both places.
QByteArray firSpecXml()
{
    // The FIR settings with plain ints where the built-in files hold enumerations.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="firspec">
  <root-item>configuration</root-item>
  <routing-matrix>false</routing-matrix>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Crossover FIR</name><xml-tag>crossover-fir</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Taps</name><xml-tag>taps</xml-tag><type>int</type><default-value>64</default-value>
  </tree-item-properties>
  <tree-item-properties><name>IR windowing</name><xml-tag>ir-windowing</xml-tag><type>int</type>
    <default-value>2</default-value></tree-item-properties>
  <tree-item-properties><name>Window type</name><xml-tag>window-type</xml-tag><type>int</type></tree-item-properties>
  <tree-item-properties><name>Window parameter</name><xml-tag>window-parameter</xml-tag><type>double</type>
    <min>0</min><max>1</max><default-value>0.5</default-value><transform-factor>1000</transform-factor>
  </tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent><child><xml-tag>crossover-fir</xml-tag></child></family>
  <family>
    <parent>crossover-fir</parent>
    <child><xml-tag>taps</xml-tag></child>
    <child><xml-tag>ir-windowing</xml-tag></child>
    <child><xml-tag>window-parameter</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
    <child><xml-tag>window-type</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child>
  </family>
</configuration>
)";
}

// Holds the descriptions as suite-wide statics and the presets as members of each test's own
// fixture object. A preset is built from a pointer to its description, so the descriptions have to
// outlive the presets; they do, because the fixture object is destroyed after its test and the
// statics are deleted only after the last one.
class ItemFilters : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // release() hands ownership to the raw static pointers, which TearDownTestSuite deletes. A
        // further description needs a line in both functions and a definition below the class.
        s_kyr = OstTest::kyrDescription().release();
        s_loose = descriptionFrom(OstTest::looseItemsXml()).release();
        s_firSpec = descriptionFrom(firSpecXml()).release();
    }
    static void TearDownTestSuite()
    {
        delete s_kyr;
        delete s_loose;
        delete s_firSpec;
    }

    void SetUp() override
    {
        // Fresh presets give each test the default values again, which several expectations depend
        // on, such as the inactive EQ in SingleBlocks.
        kyr = std::make_unique<DPreset>(s_kyr);
        loose = std::make_unique<DPreset>(s_loose);
    }

    // Paths alternate tag and index, so this is the first output of the first device. The item
    // belongs to the preset's tree and must not be used after the preset is gone.
    TreeItem *kyrOutput() { return kyr->item({"device", 0, "output", 0}); }
    TreeItem *looseOutput() { return loose->item({"device", 0, "output", 0}); }

    static PresetDescription *s_kyr;
    static PresetDescription *s_loose;
    static PresetDescription *s_firSpec;
    std::unique_ptr<DPreset> kyr;
    std::unique_ptr<DPreset> loose;
};

PresetDescription *ItemFilters::s_kyr = nullptr;
PresetDescription *ItemFilters::s_loose = nullptr;
PresetDescription *ItemFilters::s_firSpec = nullptr;

} // namespace

TEST_F(ItemFilters, PresetSampleRate)
{
    // A null preset and a preset whose description yields no sample rate both fall back to 48 kHz,
    // so callers get a usable number in either case.
    EXPECT_EQ(presetSampleRate(nullptr), 48000.0);
    EXPECT_EQ(presetSampleRate(kyr.get()), 48000.0);
    kyr->setValue({"device", 0, "samplerate", 0}, "96000");
    EXPECT_EQ(presetSampleRate(kyr.get()), 96000.0);
    // The description is declared before its preset, so it is destroyed after it.
    const auto plain = descriptionFrom(presetTestXml());
    DPreset withoutRate(plain.get());
    EXPECT_EQ(presetSampleRate(&withoutRate), 48000.0);
}

// Two active bands, one inactive band, an active and an inactive filter, gain, delay and polarity at 96 kHz.
TEST_F(ItemFilters, ChannelChainIsTheProductOfItsActiveMembers)
{
    kyr->setValue({"device", 0, "samplerate", 0}, "96000");
    const double fs = presetSampleRate(kyr.get());
    TreeItem *out = kyrOutput();
    // Negative gain on type 4 exercises the cut branch, while the type 6 band below has positive
    // gain and takes the boost branch.
    setChildren(out->addChild("eq"),
                {{"eqtype", 4}, {"frequency", 1000.0}, {"gain", -6.0}, {"quality", 2.0}, {"active", true}});
    setChildren(out->addChild("eq"),
                {{"eqtype", 1}, {"frequency", 5000.0}, {"quality", 0.7}, {"active", false}});
    setChildren(out->addChild("eq"),
                {{"eqtype", 6}, {"frequency", 120.0}, {"gain", 4.5}, {"quality", 0.9}, {"active", true}});
    // Type 1 with characteristic 2 is compared below with a Butterworth high pass from scipy. The
    // order goes in as text and is expected back as the number 4.
    setChildren(
        out->addChild("filter"),
        {{"filtertype", 1}, {"frequency", 80.0}, {"characteristic", 2}, {"order", "4"}, {"active", true}});
    setChildren(
        out->addChild("filter"),
        {{"filtertype", 0}, {"frequency", 300.0}, {"characteristic", 2}, {"order", "2"}, {"active", false}});
    setChildren(out, {{"gain", -3.0}, {"delay", 480}, {"phase-inversion", true}});

    const auto chain = makeSerialFilterFromOutputItem(out, fs);
    // Six items and settings groups go in, but the inactive band and the inactive filter leave no
    // member, not even a bypass. The order is bands, then filters, then one block for gain, delay
    // and polarity. The fatal check protects the indexing below.
    ASSERT_EQ(chain->members().size(), 4u);
    EXPECT_NE(dynamic_cast<const BiquadFilter *>(chain->members()[0].get()), nullptr);
    // A cast to a reference throws std::bad_cast when the member has another type, which fails the
    // test instead of reading through a null pointer.
    EXPECT_EQ(dynamic_cast<const BiquadFilter &>(*chain->members()[1]).param().type, 6);
    EXPECT_EQ(dynamic_cast<const IirFilter &>(*chain->members()[2]).order(), 4);
    const auto &gdp = dynamic_cast<const GainDelayPhaseFilter &>(*chain->members()[3]);
    // The delay setting counts samples of the given rate: 480 / 96000 = 0.005 s.
    EXPECT_DOUBLE_EQ(gdp.delay, 0.005);
    // The chain object itself keeps the 48 kHz grid; its members carry the 96 kHz one. Code that
    // needs the real grid has to ask a member.
    EXPECT_EQ(chain->grid().sampleRate, 48000.0);
    // The step is an angular frequency: 96000·pi / 8192 is about 36.8 rad/s, or 5.86 Hz, so bin
    // 8192 falls on the Nyquist frequency of 48 kHz.
    EXPECT_EQ(chain->members()[0]->grid().step, 96000.0 * pi / 8192.0);

    const FrequencyGrid grid = FrequencyGrid::forSampleRate(fs);
    // Only the active members are listed, since the reference has no notion of inactive ones. Gain
    // is passed as a linear factor, 10^(-3/20) or about 0.708, and inverted polarity as a phase of
    // pi. The script reads each of these keys by name and exits with an error if one is missing.
    const QJsonObject args{
        {"fs", fs},
        {"bins", double(grid.binCount)},
        {"step", grid.step},
        {"eqs", QJsonArray{QJsonObject{{"type", 4}, {"frequency", 1000.0}, {"quality", 2.0}, {"gain", -6.0}},
                           QJsonObject{{"type", 6}, {"frequency", 120.0}, {"quality", 0.9}, {"gain", 4.5}}}},
        {"butter", QJsonArray{QJsonObject{{"order", 4}, {"frequency", 80.0}, {"btype", "highpass"}}}},
        {"gain", std::pow(10.0, -3.0 / 20.0)},
        {"phase", pi},
        {"delay", 480.0 / fs}};
    const auto ref = chainOracle(args);
    // An empty reference would make the loop below pass without comparing anything, so a failed
    // script has to stop the test here.
    ASSERT_EQ(ref.size(), grid.binCount);
    // Double precision on both sides; 1e-7 relative leaves room for the two designs' different rounding near
    // DC, where the poles of the 80 Hz high pass crowd z = 1; the absolute term covers its zero at DC.
    for (std::size_t k = 0; k < ref.size(); ++k) {
        // The response is taken at an angular frequency in rad/s. The script divides the same
        // k·step by fs, because sosfreqz expects radians per sample.
        const std::complex<double> ours = chain->response(double(k) * grid.step);
        ASSERT_LE(std::abs(ours - ref[k]), 1e-7 * std::abs(ref[k]) + 1e-10) << "bin " << k;
    }
}

TEST_F(ItemFilters, SingleBlocks)
{
    TreeItem *out = kyrOutput();
    TreeItem *eq = out->addChild("eq");
    // The active flag is left at its default, which is off, and that is what the bypass check
    // below needs.
    setChildren(eq, {{"eqtype", 4}, {"frequency", 2000.0}, {"gain", 3.0}, {"quality", 1.5}});
    // Inactive: a bypass on the default grid whatever the sample rate.
    const auto bypass = makeFilterFromItem(eq, 96000.0);
    ASSERT_NE(dynamic_cast<const BypassFilter *>(bypass.get()), nullptr);
    EXPECT_EQ(bypass->grid().sampleRate, 48000.0);

    // Once active, the same item gives a real biquad on the grid of the requested rate, 96 kHz,
    // where the bypass stayed at 48 kHz.
    eq->setChildValue("active", true);
    const auto biquad = makeFilterFromItem(eq, 96000.0);
    const auto *b = dynamic_cast<const BiquadFilter *>(biquad.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->grid().sampleRate, 96000.0);
    EXPECT_EQ(b->grid().step, 96000.0 * pi / 8192.0);
    EXPECT_EQ(b->param().frequency, 2000.0);
    EXPECT_EQ(b->param().gain, 3.0);
    EXPECT_EQ(b->param().quality, 1.5);

    TreeItem *filter = out->addChild("filter");
    // Characteristic 3 is Linkwitz-Riley and type 0 a low pass, as the checks below confirm. These
    // stored numbers must keep matching the enumerators of IirFilter.
    setChildren(
        filter,
        {{"filtertype", 0}, {"frequency", 1200.0}, {"characteristic", 3}, {"order", "4"}, {"active", true}});
    const auto iir = makeFilterFromItem(filter, 48000.0);
    const auto *f = dynamic_cast<const IirFilter *>(iir.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->filterType(), IirFilter::LowPass);
    EXPECT_EQ(f->characteristic(), IirFilter::LinkwitzRiley);
    EXPECT_EQ(f->order(), 4);
    EXPECT_EQ(f->frequency(), 1200.0);
}

TEST_F(ItemFilters, WrittenFiltersReadBack)
{
    TreeItem *out = kyrOutput();
    TreeItem *eq = out->addChild("eq");
    const FrequencyGrid grid = FrequencyGrid::forSampleRate(48000.0);
    // The filter is a temporary, so whatever is read back afterwards can come only from the item.
    BiquadFilter(150.0, 8, 0.8, -4.5, grid).writeToItem(eq);
    const auto b = makeBiquadFilterFromItem(eq, 48000.0);
    EXPECT_EQ(b->param().type, 8);
    EXPECT_EQ(b->param().frequency, 150.0);
    EXPECT_DOUBLE_EQ(b->param().gain, -4.5);
    EXPECT_DOUBLE_EQ(b->param().quality, 0.8);
    // Writing also switches the item on. Without that, makeFilterFromItem would turn the freshly
    // written item into a bypass.
    EXPECT_TRUE(eq->childValue("active").toBool());

    TreeItem *filter = out->addChild("filter");
    // Order 3 is accepted for Bessel, while the same order with Linkwitz-Riley is refused in
    // OutOfRangeEnumerationsAndOrders.
    IirFilter(90.0, IirFilter::HighPass, IirFilter::Bessel, 3, grid).writeToItem(filter);
    const auto f = makeIirFilterFromItem(filter, 48000.0);
    EXPECT_EQ(f->filterType(), IirFilter::HighPass);
    EXPECT_EQ(f->characteristic(), IirFilter::Bessel);
    EXPECT_EQ(f->order(), 3);
    EXPECT_EQ(f->frequency(), 90.0);
    EXPECT_TRUE(filter->childValue("active").toBool());
}

TEST_F(ItemFilters, OutOfRangeEnumerationsAndOrders)
{
    TreeItem *out = looseOutput();
    TreeItem *eq = out->addChild("eq");
    // Both items are made active because an inactive one gives a bypass instead of a filter.
    eq->setChildValue("active", true);
    TreeItem *filter = out->addChild("filter");
    filter->setChildValue("active", true);
    struct Case
    {
        TreeItem *item;
        const char *tag;
        int value;
        const char *message;
    };
    const Case cases[] = {
        {eq, "eqtype", 11, "Illegal value 11 on item of tag eqtype"},
        {eq, "eqtype", -1, "Illegal value -1 on item of tag eqtype"},
        {filter, "filtertype", 2, "Illegal value 2 on item of tag filtertype"},
        {filter, "filtertype", -1, "Illegal value -1 on item of tag filtertype"},
    };
    // Each round plants one bad value, expects the exact message and puts the old value back. An
    // exception of another type is not caught here and fails the test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const QVariant before = c.item->childValue(c.tag);
        c.item->setChildValue(c.tag, c.value);
        try {
            makeFilterFromItem(c.item, 48000.0);
            ADD_FAILURE() << "no error";
        } catch (const TreeItemDataOutOfRange &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The error has to pass through the chain builder too, rather than dropping the faulty
        // member and returning a shorter chain.
        EXPECT_THROW(makeSerialFilterFromOutputItem(out, 48000.0), TreeItemDataOutOfRange);
        // Both items hang under the same output. If eqtype stayed at 11, the chain check of the
        // filtertype cases could pass because of the EQ and prove nothing about the filter.
        c.item->setChildValue(c.tag, before);
    }

    // Orders the descriptions offer but the designs do not have meet the IIR filter's guard.
    TreeItem *kyrFilter = kyrOutput()->addChild("filter");
    kyrFilter->setChildValue("active", true);
    // Linkwitz-Riley filters are squared Butterworth filters and so exist in even orders only,
    // which rules out 3 and 5.
    const std::pair<int, const char *> orders[] = {{1, "11"}, {1, "16"}, {3, "3"}, {3, "5"}};
    for (const auto &o : orders) {
        setChildren(kyrFilter, {{"characteristic", o.first}, {"order", o.second}});
        EXPECT_THROW(makeIirFilterFromItem(kyrFilter, 48000.0), std::runtime_error)
            << o.first << "/" << o.second;
    }

    // A missing required child is the tree's error.
    delete eq->child("quality");
    // The type is set to a legal value, so the missing quality is the only thing left to fail on.
    eq->setChildValue("eqtype", 4);
    EXPECT_THROW(makeBiquadFilterFromItem(eq, 48000.0), ChildNotFoundError);
}

TEST_F(ItemFilters, GainDelayAndPolarity)
{
    TreeItem *out = kyrOutput();
    setChildren(out, {{"gain", -6.0}, {"delay", 480}, {"phase-inversion", true}});
    auto gdp = makeGainDelayPhaseFilterFromItem(out, 48000.0);
    // 480 samples at 48 kHz are 0.01 s; the chain test gets half of that from the same setting at
    // 96 kHz.
    EXPECT_DOUBLE_EQ(gdp->delay, 0.01);
    EXPECT_DOUBLE_EQ(gdp->gain, std::pow(10.0, -6.0 / 20.0));
    // Inverted polarity is kept as a phase of pi, as exp(i·pi) = -1, and not as a negative gain.
    EXPECT_EQ(gdp->phase, pi);
    EXPECT_EQ(gdp->grid().sampleRate, 48000.0);

    // Delays with a unit: 0 milliseconds, anything else millimetres of sound path at 20 °C.
    TreeItem *lo = looseOutput();
    TreeItem *du = lo->addChild("delay-with-unit");
    // Speed of sound at 20 °C, about 343.2 m/s. Multiplied by 1000 it becomes mm/s, so 3432.3 mm
    // take about 0.01 s and 686 mm about 0.002 s.
    const double c20 = 331.3 * std::sqrt(1.0 + 20.0 / 273.15);
    const struct
    {
        int unit;
        double number;
        double seconds;
    } delays[] = {{0, 10.0, 0.01}, {1, 3432.3, 3432.3 / (c20 * 1000.0)}, {7, 686.0, 686.0 / (c20 * 1000.0)}};
    for (const auto &d : delays) {
        // These unit numbers are not those of convertDelay, where 0 stands for seconds, 1 for
        // milliseconds and 5 for millimetres. The 96 kHz passed below has no influence, since the
        // delay isn't a count of samples.
        setChildren(du, {{"delay-unit", d.unit}, {"delay-num", d.number}});
        EXPECT_DOUBLE_EQ(makeGainDelayPhaseFilterFromItem(lo, 96000.0)->delay, d.seconds) << d.unit;
    }

    // Neither delay nor gain nor polarity: unity.
    auto none = makeGainDelayPhaseFilterFromItem(kyr->item({"device", 0}), 48000.0);
    EXPECT_EQ(none->delay, 0.0);
    EXPECT_EQ(none->gain, 1.0);
    EXPECT_EQ(none->phase, 0.0);
}

TEST_F(ItemFilters, ConvertDelayUnits)
{
    // At 25 °C sound travels about 346.1 m/s, so 3 m (unit 2) take about 8.67 ms and 3 ft (unit
    // 3), which are 0.9144 m, about 2.64 ms.
    const double c = 331.3 * std::sqrt(1.0 + 25.0 / 273.15);
    const struct
    {
        int unit;
        double seconds;
    } cases[] = {{0, 3.0},           {1, 0.003},
                 {2, 3.0 / c},       {3, 3.0 * 0.3048 / c},
                 {4, 3.0 / 44100.0}, {5, 3.0 / (c * 1000.0)},
                 {6, 0.0},           {-1, 0.0}};
    for (const auto &k : cases) {
        // Units outside 0 to 5 give a delay of zero instead of an error. Temperature and sample
        // rate come back unchanged, even for those units.
        const DelayValue v = convertDelay(3.0, k.unit, 25.0, 44100.0);
        EXPECT_DOUBLE_EQ(v.seconds, k.seconds) << k.unit;
        EXPECT_EQ(v.temperature, 25.0);
        EXPECT_EQ(v.sampleRate, 44100.0);
    }
}

TEST_F(ItemFilters, FirTapsRoundTripThroughTheItem)
{
    TreeItem *fir = kyrOutput()->child("fir");
    const FrequencyGrid grid = FrequencyGrid::forSampleRate(48000.0);
    const auto written = FirFilter::fromTaps({1.0f, 2.0f, 3.0f}, grid, true);
    writeFirTapsToItem(written.get(), fir);
    // The item stores the taps in reverse order and the reader turns them round again. Code that
    // reads the FloatVector directly sees the last tap first.
    EXPECT_EQ(fir->value().value<FloatVector>(), FloatVector({3.0f, 2.0f, 1.0f}));
    const auto back = makeFirFilterFromItem(fir, grid, true);
    EXPECT_EQ(back->taps(), std::vector<float>({1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(back->delaySamples(), 0);
    // The flag changes the reported delay, not the stored data: with false, three taps report 1,
    // the index of the middle one.
    EXPECT_EQ(makeFirFilterFromItem(fir, grid, false)->delaySamples(), 1);

    // A null filter clears the item. Reading the empty list then gives the single tap 1.0, which
    // passes the signal unchanged, and not a filter without taps.
    writeFirTapsToItem(nullptr, fir);
    EXPECT_TRUE(fir->value().value<FloatVector>().isEmpty());
    const auto pass = makeFirFilterFromItem(fir, grid, false);
    EXPECT_EQ(pass->taps(), std::vector<float>({1.0f}));
}

TEST_F(ItemFilters, FirDesignSpecDefaultsAndKeys)
{
    // The device item holds none of these settings, so each field shows its fallback.
    const FirDesignSpec none = FirDesignSpec::fromItem(kyr->item({"device", 0}));
    EXPECT_EQ(none.smoothingOctFraction, 3.0);
    EXPECT_EQ(none.targetDelay, -1.0);
    EXPECT_EQ(none.targetSpl, 0.0);
    EXPECT_EQ(none.taps, 1024);
    EXPECT_TRUE(none.equalizeMeasurement);
    EXPECT_FALSE(none.lowPassOnly);
    EXPECT_EQ(none.irWindowing, 1);
    EXPECT_TRUE(none.window.empty());
    EXPECT_FALSE(none.useOptimizer);

    TreeItem *x = kyrOutput()->child("crossover-fir");
    setChildren(x, {{"target-delay", 5.0}, {"taps", 2048}, {"low-pass-only", true}, {"ir-windowing", 0}});
    const FirDesignSpec designSpec = FirDesignSpec::fromItem(x);
    // The item holds the target delay in milliseconds and the spec in seconds: 5.0 becomes 0.005.
    EXPECT_DOUBLE_EQ(designSpec.targetDelay, 0.005);
    EXPECT_EQ(designSpec.taps, 2048);
    EXPECT_TRUE(designSpec.lowPassOnly);
    EXPECT_EQ(designSpec.irWindowing, 0);
    EXPECT_TRUE(designSpec.window.empty());

    // A manual window from the preset; parameters outside 0 … 1 are clamped.
    x->setChildValue("ir-windowing", 2);
    x->child("window-type", 1)->setValue(1);
    x->child("window-parameter", 0)->setValue(0.25);
    x->child("window-parameter", 1)->setValue(0.75);
    // Window type 0 was never set and is expected as 0. The parameters 0.25 and 0.75 are exact in
    // binary, so the two windows can be compared for equality.
    EXPECT_EQ(FirDesignSpec::fromItem(x).window, taperedWindow(2048, 0, 0.25f, 1, 0.75f));
    x->child("window-parameter", 0)->setValue(5.0);
    x->child("window-parameter", 1)->setValue(-2.0);
    const FirDesignSpec manual = FirDesignSpec::fromItem(x);
    // The preset's 2 means a manual window, but the spec reports 1 and carries the ready-made
    // window. A mode of 1 with an empty window is the default case seen above, so readers have to
    // look at the window as well.
    EXPECT_EQ(manual.irWindowing, 1);
    EXPECT_EQ(manual.window, taperedWindow(2048, 0, 1.0, 1, 0.0));
}

TEST_F(ItemFilters, FirDesignSpecRefusals)
{
    // The fixture builds no preset for this description, so the test makes its own.
    DPreset preset(s_firSpec);
    TreeItem *x = preset.item({"device", 0, "crossover-fir", 0});
    EXPECT_EQ(FirDesignSpec::fromItem(x).window.size(), 64u);

    struct Case
    {
        const char *tag;
        int index;
        int value;
        const char *message;
    };
    const Case cases[] = {
        {"taps", 0, 0, "Illegal value 0 on item of tag taps"},
        {"taps", 0, -1, "Illegal value -1 on item of tag taps"},
        {"taps", 0, 16385, "Illegal value 16385 on item of tag taps"},
        {"ir-windowing", 0, 3, "Illegal value 3 on item of tag ir-windowing"},
        {"ir-windowing", 0, -1, "Illegal value -1 on item of tag ir-windowing"},
        {"window-type", 1, 2, "Illegal value 2 on item of tag window-type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TreeItem *child = x->child(c.tag, c.index);
        // The old value is restored after each case; a leftover illegal tap count could raise its
        // own error in the later cases.
        const QVariant before = child->value();
        child->setValue(c.value);
        try {
            FirDesignSpec::fromItem(x);
            ADD_FAILURE() << "no error";
        } catch (const TreeItemDataOutOfRange &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        child->setValue(before);
    }
    // 16384 taps are accepted and 16385 refused, so the upper limit is inclusive.
    x->setChildValue("taps", 16384);
    EXPECT_EQ(FirDesignSpec::fromItem(x).window.size(), 16384u);
    EXPECT_EQ(windowTypeOf(x, 0), 0);
    // Only indices 0 and 1 exist, as the description fixes the number of window types at two.
    EXPECT_THROW(windowTypeOf(x, 2), ChildNotFoundError);
}
