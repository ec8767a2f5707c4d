/*
 * Checks how the JSON filter and limiter definitions of a speaker package turn into filter
 * objects. Small helpers write the JSON, the fixture packs it into a zip package and adds it to a
 * SpeakerLibrary, and the tests then look filters up by package id and filter id. Results are
 * compared with filters built directly from the same numbers, with scipy, or with exact error
 * texts. The library lives for one test and keeps what a failed load had already read, so tests
 * that load repeatedly clear it in between. Measured filters have a further cache, tested last.
 */
#include "core/dsp/biquadfilter.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/spkfile.h"
#include "core/preset/exception.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/filterdefinitions.h"
#include "logic/speakerlib/speakerlibrary.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"
#include "tests/logic/speakerlib/pythonoracle.h"

#include <QFile>

#include <cmath>
#include <sstream>

using OstTest::fileError;
using OstTest::jpError;
using Tav::SpeakerLibrary;

namespace {

// package() writes this id into each definition, and the lookups have to use the same one.
const QString pkg = QStringLiteral("acme.line");

// The type is an index from 0 to 10 into the list LP6, LP12, HP6, HP12, Peak and so on that the
// error texts spell out, so 4 is a peak filter and 1 an LP12.
QJsonObject eq(int type, double freq, double gain, double q)
{
    return {{"strategy", "eq"}, {"type", type}, {"freq", freq}, {"gain", gain}, {"q", q}};
}

// Type 0 is a low pass and 1 a high pass; the characteristic is matched by its exact lower-case
// name.
QJsonObject iir(int type, double freq, const char *characteristic, int order)
{
    return {{"strategy", "iir"}, {"type", type}, {"freq", freq}, {"char", characteristic}, {"order", order}};
}

// The definition holds decibels and milliseconds, while the filter built from it holds a linear
// factor, seconds and a phase in radians.
QJsonObject gainDelay(double gainDb, double delayMs, bool invert)
{
    return {{"strategy", "gain_delay"}, {"gain_db", gainDb}, {"delay_ms", delayMs}, {"phase_invert", invert}};
}

// Adds what an entry of the top-level list needs; members of a serial filter go without an id. The
// class is written just for DSP entries, so the others also cover its absence. The filter comes by
// value, so the caller's object stays as it was.
QJsonObject named(QJsonObject filter, const QString &id, bool dsp = false)
{
    filter["filter_id"] = id;
    if (dsp)
        filter["class"] = "dsp";
    return filter;
}

QJsonObject measured(const QString &file, int channel)
{
    return {{"strategy", "measured"}, {"spk", QJsonObject{{"file", file}, {"channel", channel}}}};
}

// An .spk file of n channels, channel c holding (c + 1) + i·k/1000 at bin k.
QByteArray spkBytes(int channels, double scale = 1.0)
{
    // 513 bins reach from 0 to half the sample rate: 512 steps of π·48000/512 add up to 2π·24000,
    // the angular frequency of 24 kHz.
    const Ost::FrequencyGrid grid{48000.0, 513, M_PI * 48000.0 / 512.0, 0.0};
    // The stream is shared with the writer and read after the inner scope has destroyed it, so
    // that anything the writer adds at its end is included.
    auto out = std::make_shared<std::ostringstream>();
    {
        Ost::SpkWriter writer(out, grid, unsigned(channels));
        for (int c = 0; c < channels; ++c) {
            Ost::CxFloatVector v(513);
            // The scale touches the real part alone: with scale 3, channel 0 holds (3, 0) at bin
            // 0. Tests use it to tell two files apart.
            for (int k = 0; k < 513; ++k)
                v[size_t(k)] = {float((c + 1) * scale), float(k / 1000.0)};
            writer.writeData(v);
        }
    }
    const std::string s = out->str();
    // The length is passed explicitly because the data is binary and would otherwise end at its
    // first zero byte.
    return QByteArray(s.data(), int(s.size()));
}

// Compares without tolerance, which works when both sides run the same arithmetic on the same
// grid; for results from elsewhere, such as scipy's, a tolerance is needed.
bool sameOnGrid(const Ost::Filter &a, const Ost::Filter &b)
{
    return a.responseOnGrid() == b.responseOnGrid();
}

class FilterDefinitionsTest : public OstTest::PersistenceTest
{
protected:
    // Writes a new package file per call, p0.wbx, p1.wbx and so on, so an earlier package is not
    // overwritten. Limiters are left out of the JSON when none are given, and the extra entries
    // follow the definition in the zip.
    QString package(const QJsonArray &filters, const QJsonArray &limiters = {}, OstTest::ZipEntries extra = {})
    {
        QJsonObject definition = OstTest::minimalDefinition(pkg);
        definition["filters"] = filters;
        if (!limiters.isEmpty())
            definition["limiters"] = limiters;
        const QString file = path(QStringLiteral("p%1.wbx").arg(m_packages++));
        OstTest::ZipEntries entries{{"speaker_library", OstTest::encipheredDefinition(definition)}};
        entries += extra;
        OstTest::writeZip(file, entries);
        return file;
    }
    // Loads the definitions and returns the error text, or a null string on success, which
    // compares equal to QString(). Each package gets a two-channel m.spk, so measured filters have
    // something to read. Errors with a JSON path arrive through the same catch. Nothing is cleared
    // here: after a failure the library still holds the entries before the faulty one.
    QString loadError(const QJsonArray &filters, const QJsonArray &limiters = {})
    {
        try {
            library.addWbx(package(filters, limiters, {{"m.spk", spkBytes(2)}}));
            return QString();
        } catch (const Ost::ConfigurationError &e) {
            return QString::fromUtf8(e.what());
        }
    }
    // Shared by all loads of one test and built without a preset repository, as no package here
    // brings presets.
    SpeakerLibrary library{nullptr};
    int m_packages = 0;
};



} // namespace

// Every strategy's filter is the one built directly from the same numbers, bit for bit.
TEST_F(FilterDefinitionsTest, StrategiesBuildTheirFilters)
{
    const QJsonArray filters{
        named(eq(4, 1200.0, -3.5, 2.5), "peak"),
        named(iir(1, 90.0, "butterworth", 3), "hp"),
        named(iir(0, 2000.0, "linkwitz-riley", 4), "lp"),
        named(iir(0, 500.0, "bessel", 0), "flat"),
        named(gainDelay(6.0, 1.5, true), "gd"),
        named(QJsonObject{{"strategy", "gain_delay"}, {"gain_db", -2.0}, {"delay_ms", 0.0}}, "plain"),
        named(QJsonObject{{"strategy", "serial"},
                          {"filters", QJsonArray{eq(1, 300.0, 0.0, 0.7),
                                                 QJsonObject{{"strategy", "serial"},
                                                             {"filters", QJsonArray{gainDelay(1.0, 0.1, false)}}}}}},
              "nested"),
        named(measured("m.spk", 1), "meas"),
    };
    library.addWbx(package(filters, {}, {{"m.spk", spkBytes(2)}}));
    const Ost::FrequencyGrid grid;
    // Looks up the filter used for simulation, which exists for entries with and without the DSP
    // class.
    const auto filter = [&](const char *id) { return library.simulationFilter(pkg, id); };

    // The argument order differs from eq(): frequency, type, quality, gain.
    EXPECT_TRUE(sameOnGrid(*filter("peak"), Ost::BiquadFilter(Ost::BiquadParam{1200.0, 4, 2.5, -3.5}, grid)));
    // The third argument is the number a characteristic's name is translated to: 2 for
    // "butterworth", 3 for "linkwitz-riley" in the next check.
    EXPECT_TRUE(sameOnGrid(*filter("hp"), Ost::IirFilter(90.0, 1, 2, 3, grid)));
    EXPECT_TRUE(sameOnGrid(*filter("lp"), Ost::IirFilter(2000.0, 0, 3, 4, grid)));
    // Order 0 filters nothing: the response is exactly 1 in each of the default grid's 8193 bins.
    EXPECT_EQ(filter("flat")->responseOnGrid(), Ost::CxFloatVector(8193, {1.0f, 0.0f}));
    Ost::GainDelayPhaseFilter gd(grid);
    // The constant is ln(10)/20, so the exponential turns decibels into a factor: 6 dB gives about
    // 1.995. Multiplying by it instead of calling pow() is what makes the exact comparison
    // possible.
    gd.gain = std::exp(6.0 * 0.1151292546497023);
    gd.delay = 0.0015;
    gd.phase = M_PI;
    EXPECT_TRUE(sameOnGrid(*filter("gd"), gd));
    EXPECT_NEAR(gd.gain, 1.995, 1e-3);
    // The raw pointer stays valid because the library keeps the filter; the same holds for the
    // casts below.
    const auto *plain = dynamic_cast<const Ost::GainDelayPhaseFilter *>(filter("plain").get());
    ASSERT_NE(plain, nullptr);
    // This entry has no phase_invert, which counts as not inverted.
    EXPECT_EQ(plain->phase, 0.0);
    EXPECT_EQ(plain->gain, std::exp(-2.0 * 0.1151292546497023));

    const auto *nested = dynamic_cast<const Ost::SerialFilter *>(filter("nested").get());
    ASSERT_NE(nested, nullptr);
    // The inner serial filter stays one member with its own list, so two members are found rather
    // than two flattened ones of other types.
    ASSERT_EQ(nested->members().size(), 2u);
    EXPECT_TRUE(sameOnGrid(*nested->members()[0], Ost::BiquadFilter(Ost::BiquadParam{300.0, 1, 0.7, 0.0}, grid)));
    EXPECT_NE(dynamic_cast<const Ost::SerialFilter *>(nested->members()[1].get()), nullptr);
    EXPECT_EQ(nested->grid().binCount, 8193u);

    const auto *m = dynamic_cast<const Ost::MeasuredFilter *>(filter("meas").get());
    ASSERT_NE(m, nullptr);
    // A measured filter keeps the grid of its file, 513 bins, instead of being moved to the
    // default 8193.
    ASSERT_EQ(m->spectrum().size(), 513u);
    // Channel 1 at bin 10 holds (1 + 1, 10/1000).
    EXPECT_EQ(m->spectrum()[10], std::complex<float>(2.0f, 0.01f));
    EXPECT_EQ(m->grid().sampleRate, 48000.0);
    // Only "dsp" entries are DSP filters.
    EXPECT_FALSE(library.hasDspFilter(pkg, "peak"));
    EXPECT_EQ(library.resolveFilter(pkg, "peak", QString()), nullptr);
}

// Butterworth and Linkwitz-Riley definitions against scipy's digital designs (bilinear, pre-warped).
TEST_F(FilterDefinitionsTest, IirDefinitionsAgreeWithScipy)
{
    library.addWbx(package({named(iir(0, 1000.0, "butterworth", 4), "bw"),
                            named(iir(1, 250.0, "linkwitz-riley", 4), "lr")}));
    // The 8193 frequencies from 0 to π match the bins of the default grid at 48 kHz, about 2.93 Hz
    // apart. A fourth-order Linkwitz-Riley filter is a second-order Butterworth applied twice,
    // hence the doubled section. JSON has no complex numbers, so real and imaginary parts travel
    // as two lists.
    const char *script = R"(
import json, numpy as np
from scipy import signal
w = np.arange(8193) * np.pi / 8192
out = {}
sos = signal.butter(4, 1000, 'lowpass', fs=48000, output='sos')
out['bw'] = signal.sosfreqz(sos, worN=w)[1]
half = signal.butter(2, 250, 'highpass', fs=48000, output='sos')
out['lr'] = signal.sosfreqz(np.vstack([half, half]), worN=w)[1]
print(json.dumps({k: [v.real.tolist(), v.imag.tolist()] for k, v in out.items()}))
)";
    const QJsonObject oracle = OstTest::runPython(script).object();
    for (const char *id : {"bw", "lr"}) {
        const QJsonArray re = oracle[id].toArray()[0].toArray(), im = oracle[id].toArray()[1].toArray();
        ASSERT_EQ(re.size(), 8193) << id;
        const Ost::CxFloatVector r = library.simulationFilter(pkg, id)->responseOnGrid();
        double worst = 0.0;
        for (int i = 1; i < 8193; ++i) {
            // The lower bound on the divisor keeps tiny expected values from inflating the error:
            // at a magnitude of 1e-6 a difference of 1e-8 is still the limit, not 1e-11.
            const std::complex<double> expected(re[i].toDouble(), im[i].toDouble());
            // float32 values: 1e-5 of the value, or of 1e-3 where the filter blocks.
            worst = std::max(worst, std::abs(std::complex<double>(r[size_t(i)]) - expected)
                                        / std::max(std::abs(expected), 1e-3));
        }
        EXPECT_LT(worst, 1e-5) << id;
    }
}

// A DSP entry yields two things, a simulation filter and a channel stack. The stack sorts the
// members by strategy: iir into crossover filters, eq into equalizers, and gain_delay into its own
// gain, delay and phase.
TEST_F(FilterDefinitionsTest, DspEntriesGiveChannelStacks)
{
    const QJsonArray filters{
        named(QJsonObject{{"strategy", "serial"},
                          {"filters", QJsonArray{gainDelay(-1.0, 0.2, false), iir(1, 100.0, "butterworth", 2),
                                                 eq(4, 800.0, 2.0, 1.0), gainDelay(6.0, 2.0, true)}}},
              "chain", true),
        named(iir(0, 3000.0, "critical", 2), "single", true),
        named(gainDelay(3.0, 0.0, false), "gainonly", true),
    };
    library.addWbx(package(filters));
    const std::shared_ptr<Tav::ChannelFilterStack> chain = library.resolveFilter(pkg, "chain", QString());
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->xoverFilters().size(), 1);
    ASSERT_EQ(chain->eqFilters().size(), 1);
    // The second gain_delay replaces the first one's values.
    EXPECT_NEAR(chain->gain(), 6.0, 1e-12);
    // The stack reports its gain in decibels but its delay in seconds, so 2 ms reads 0.002.
    EXPECT_NEAR(chain->delay(), 0.002, 1e-15);
    EXPECT_TRUE(chain->isPhaseInverted());
    EXPECT_TRUE(sameOnGrid(*chain->xoverFilters()[0], Ost::IirFilter(100.0, 1, 2, 2, Ost::FrequencyGrid())));
    EXPECT_TRUE(sameOnGrid(*chain->eqFilters()[0],
                           Ost::BiquadFilter(Ost::BiquadParam{800.0, 4, 1.0, 2.0}, Ost::FrequencyGrid())));
    // Its simulation filter is a serial filter of the four members.
    const auto *serial = dynamic_cast<const Ost::SerialFilter *>(library.simulationFilter(pkg, "chain").get());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->members().size(), 4u);
    EXPECT_TRUE(library.hasDspFilter(pkg, "chain"));
    EXPECT_FALSE(library.hasDspFilter("other.pkg", "chain"));

    const auto single = library.resolveFilter(pkg, "single", QString());
    ASSERT_NE(single, nullptr);
    // A single filter needs no serial wrapper to become a stack; without a gain_delay the gain is
    // 0 dB.
    EXPECT_EQ(single->xoverFilters().size(), 1);
    EXPECT_EQ(single->gain(), 0.0);
    const auto gainOnly = library.resolveFilter(pkg, "gainonly", QString());
    ASSERT_NE(gainOnly, nullptr);
    // Without crossover or equalizer filters the gain stage is the one member left.
    EXPECT_EQ(gainOnly->members().size(), 1u);
    // 3 dB is a factor of 10^(3/20), about 1.413, at whichever frequency is asked for, since
    // nothing else shapes the response.
    EXPECT_NEAR(std::abs(gainOnly->response(5000.0)), std::pow(10.0, 3.0 / 20.0), 1e-12);
    // The same stack each time: the library's, shared.
    EXPECT_EQ(library.resolveFilter(pkg, "single", QString()), single);
}

// A band describes its filters either as a list under "eqs" or with single "eq_" keys for one
// filter. The first limiter uses the list in its peak bands and the single keys in its RMS band;
// the second switches the filter off.
TEST_F(FilterDefinitionsTest, LimitersInBothEqForms)
{
    const QJsonArray limiters{
        QJsonObject{{"limiter_id", "new"},
                    {"amp_max_power", 1200.0},
                    {"speaker_impedance", 8.0},
                    {"bands", QJsonArray{QJsonObject{{"power_threshold", 400.0},
                                                     {"eqs", QJsonArray{eq(3, 60.0, 0.0, 0.7), eq(1, 2000.0, 0.0, 0.7)}}},
                                         QJsonObject{{"power_threshold", 50.0}, {"eqs", QJsonArray()}}}},
                    {"rms_bands", QJsonArray{QJsonObject{{"power_threshold", 200.0},
                                                         {"timeconstant", 0.3},
                                                         {"release_rate", 12.0},
                                                         {"eq_type", 4},
                                                         {"eq_gain", -6.0},
                                                         {"eq_q", 1.4},
                                                         {"eq_freq", 900.0}}}}},
        QJsonObject{{"limiter_id", "old"},
                    {"amp_max_power", 300.0},
                    {"speaker_impedance", 4.0},
                    {"bands", QJsonArray{QJsonObject{{"power_threshold", 100.0}, {"eq_active", false}}}},
                    {"rms_bands", QJsonObject()}},
    };
    // The load has to succeed first; the checks below index into the bands.
    ASSERT_EQ(loadError({}, limiters), QString());
    const auto limiter = library.limiter(pkg, "new");
    ASSERT_NE(limiter, nullptr);
    EXPECT_EQ(limiter->ampMaxPower, 1200.0);
    EXPECT_EQ(limiter->speakerImpedance, 8.0);
    ASSERT_EQ(limiter->bands.size(), 2);
    EXPECT_EQ(limiter->bands[0].powerThreshold, 400.0);
    // The filters keep the order of the list, so index 1 is the one at 2000 Hz.
    ASSERT_EQ(limiter->bands[0].filters.size(), 2);
    EXPECT_TRUE(sameOnGrid(*limiter->bands[0].filters[1],
                           Ost::BiquadFilter(Ost::BiquadParam{2000.0, 1, 0.7, 0.0}, Ost::FrequencyGrid())));
    EXPECT_TRUE(limiter->bands[1].filters.isEmpty());
    ASSERT_EQ(limiter->rmsBands.size(), 1);
    const auto &rms = limiter->rmsBands[0];
    EXPECT_EQ(rms.powerThreshold, 200.0);
    EXPECT_EQ(rms.timeconstant, 0.3);
    EXPECT_EQ(rms.releaseRate, 12.0);
    // The four single keys make one filter. No eq_active is given here, and the filter is still
    // built.
    ASSERT_EQ(rms.filters.size(), 1);
    EXPECT_EQ(rms.filters[0]->param().frequency, 900.0);
    EXPECT_EQ(rms.filters[0]->param().type, 4);
    EXPECT_EQ(rms.filters[0]->param().quality, 1.4);
    EXPECT_EQ(rms.filters[0]->param().gain, -6.0);
    const auto old = library.limiter(pkg, "old");
    ASSERT_NE(old, nullptr);
    // With eq_active false the band has no filter, and the other eq_ keys may be missing.
    EXPECT_TRUE(old->bands[0].filters.isEmpty());
    // An empty object is accepted for rms_bands and means none; for "bands" the same object is an
    // error, as the fault cases show.
    EXPECT_TRUE(old->rmsBands.isEmpty());
    EXPECT_EQ(library.limiter("other.pkg", "old"), nullptr);
}

// Loads one faulty definition at a time and compares the whole message. jpError() expects the JSON
// path of the faulty value, while fileError() expects a bare key or file name, so the table also
// fixes which of the two forms a fault is reported in.
TEST_F(FilterDefinitionsTest, FaultyDefinitionsFailWithTheirTexts)
{
    // The text is compared character by character, including the line break and the missing space
    // after "Peak,".
    const QString biquadTypes = "0..10:\nLP6, LP12, HP6, HP12, Peak,LS6, LS12, HS6, HS12, AP6, AP12";
    const QString iirType = "Allowed values for x_filter.type are 0 (LP) or 1 (HP).";
    const QString dspStrategy = "Allowed values for class dsp filter.strategy are \"iir\", \"gain_delay\", and \"eq\".";
    QJsonObject noStrategy = eq(4, 1, 1, 1);
    noStrategy.remove("strategy");
    QJsonObject noGain = eq(4, 1, 1, 1);
    noGain.remove("gain");
    // Pairs a definition with its expected message; the limiter cases further down put a whole
    // limiter object into the same field.
    struct Case
    {
        QJsonObject filter;
        QString error;
    };
    // The order is checked before the frequency: order 12 at -5 Hz reports the order, while order
    // 64 at 0 Hz gets past that check and reports the frequency. So 64 is the highest Butterworth
    // order accepted here, as 65 fails. Linkwitz-Riley refuses the odd order 3. Characteristics
    // and file names are case-sensitive, hence "Butterworth" and "M.spk" fail. A DSP entry takes
    // iir, gain_delay and eq members, but neither a measured filter nor a serial one inside a
    // serial one.
    const QVector<Case> filterCases = {
        {named(QJsonObject{{"strategy", "fir"}}, "f"),
         fileError("strategy", "Allowed values for x_filter.strategy are \"iir\", \"gain_delay\", \"serial\", "
                               "\"measured\" and \"eq\".")},
        {named(noStrategy, "f"), jpError(".filters[0].strategy", "Expected a string.")},
        {eq(4, 1, 1, 1), jpError(".filters[0].filter_id", "Expected a string.")},
        {named(noGain, "f"), jpError(".filters[0].gain", "Expected a number.")},
        {named(eq(11, 100, 0, 1), "f"), jpError(".filters[0].type", "Allowed values for x_filter.type (biquad) are " + biquadTypes)},
        {named(eq(-1, 100, 0, 1), "f"), jpError(".filters[0].type", "Allowed values for x_filter.type (biquad) are " + biquadTypes)},
        {named(iir(-1, 100, "bessel", 2), "f"), fileError("type", iirType)},
        {named(iir(2, 100, "bessel", 2), "f", true), fileError("type", iirType)},
        {named(iir(0, 100, "Butterworth", 2), "f"), jpError(".filters[0]", "Unknown filter type \"Butterworth\"")},
        {named(QJsonObject{{"strategy", "serial"}, {"filters", QJsonArray{iir(0, 100, "x", 2)}}}, "f"),
         jpError(".filters[0].filters[0]", "Unknown filter type \"x\"")},
        {named(QJsonObject{{"strategy", "serial"}, {"filters", QJsonObject()}}, "f"),
         jpError(".filters[0].filters", "Expected an array.")},
        {named(QJsonObject{{"strategy", "measured"}, {"spk", "m.spk"}}, "f"), jpError(".filters[0].spk", "Expected an object.")},
        {named(measured("absent.spk", 0), "f"), fileError("absent.spk", "cannot be opened")},
        {named(measured("M.spk", 0), "f"), fileError("M.spk", "cannot be opened")},
        // Orders and frequencies the design cannot take.
        {named(iir(0, 100, "bessel", 11), "f"), fileError("order", "Unsupported filter order 11")},
        {named(iir(0, 100, "linkwitz-riley", 3), "f"), fileError("order", "Unsupported filter order 3")},
        {named(iir(0, 100, "butterworth", 65), "f"), fileError("order", "Unsupported filter order 65")},
        {named(iir(0, 100, "critical", 2000000000), "f"), fileError("order", "Unsupported filter order 2000000000")},
        {named(iir(0, 0, "butterworth", 2), "f"), fileError("freq", "Invalid filter frequency 0")},
        {named(iir(1, -5, "butterworth", 2), "f"), fileError("freq", "Invalid filter frequency -5")},
        {named(iir(1, -5, "bessel", 12), "f", true), fileError("order", "Unsupported filter order 12")},
        {named(iir(1, 0, "butterworth", 64), "f"), fileError("freq", "Invalid filter frequency 0")},
        // DSP stacks.
        {named(measured("m.spk", 0), "f", true), fileError("strategy", dspStrategy)},
        {named(QJsonObject{{"strategy", "serial"}, {"filters", QJsonArray{QJsonObject{{"strategy", "serial"}, {"filters", QJsonArray()}}}}},
               "f", true),
         fileError("strategy", dspStrategy)},
        {named(QJsonObject{{"strategy", "serial"}, {"filters", QJsonArray{iir(3, 100, "bessel", 2)}}}, "f", true),
         fileError("type", iirType)},
    };
    for (const Case &c : filterCases) {
        // A failed load leaves its earlier entries behind, so each case starts from an empty
        // library.
        library.clear();
        // Converted to std::string so that a mismatch prints readable text; the definition is
        // added because the case has no name.
        EXPECT_EQ(loadError({c.filter}).toStdString(), c.error.toStdString()) << QJsonDocument(c.filter).toJson().toStdString();
    }
    // Inside a package the simulation filter is read first and reports the IIR type for the file name; the stack
    // itself reports it at the member's path.
    {
        library.clear();
        const QJsonObject wrongType = named(iir(1, 100, "bessel", 2), "f", true);
        QJsonObject serial = named(QJsonObject{{"strategy", "serial"}, {"filters", QJsonArray{gainDelay(0, 0, false)}}}, "g",
                                   true);
        // Shows that both DSP entries are valid, so the errors below come from the stack calls
        // alone.
        ASSERT_EQ(loadError({wrongType, serial}), QString());
        QJsonObject bad = iir(7, 100, "bessel", 2);
        try {
            // Called directly on a stack, without a package; the child "x" of the path must
            // reappear in the message as ".x.type".
            Tav::ChannelFilterStack().addJsonFilter({bad, Ost::JsonPath("speaker_library").child("x")});
            // Reached when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE();
        } catch (const Ost::ConfigurationErrorJP &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), jpError(".x.type", iirType));
        }
        try {
            // Even with a path at hand, a bad frequency is reported under its key alone.
            Tav::ChannelFilterStack().addJsonFilter({iir(0, 0, "critical", 1), Ost::JsonPath("speaker_library")});
            ADD_FAILURE();
        } catch (const Ost::ConfigurationError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), fileError("freq", "Invalid filter frequency 0"));
        }
    }
    // Flat orders take any frequency.
    library.clear();
    // Orders 0 and -2 skip the frequency check, so 0 Hz and -3 Hz load. The second entry is a DSP
    // one and takes the same way through the stack.
    EXPECT_EQ(loadError({named(iir(0, 0, "bessel", 0), "a"), named(iir(1, -3, "linkwitz-riley", -2), "b", true)}), QString());

    const QJsonObject band{{"power_threshold", 1.0}};
    // Builds a limiter around one band, placed under "bands" or under the key given.
    const auto limiterWith = [](const QJsonObject &b, const char *key = "bands") {
        // With the default key, "bands" occurs twice in the list and the later value replaces the
        // empty array; with "rms_bands" the empty array stays, so the RMS band alone is at fault.
        return QJsonObject{{"limiter_id", "l"}, {"amp_max_power", 1.0}, {"speaker_impedance", 8.0},
                           {"bands", QJsonArray()}, {key, QJsonArray{b}}};
    };
    QJsonObject withBoth = band;
    // Merely having "eqs" next to an old key is the conflict; the list may be empty.
    withBoth["eqs"] = QJsonArray();
    withBoth["eq_active"] = true;
    QJsonObject wrongEqType = band;
    wrongEqType["eq_type"] = 11;
    QJsonObject wrongEqsType = band;
    wrongEqsType["eqs"] = QJsonArray{eq(12, 1, 1, 1)};
    QJsonObject noAmp = limiterWith(band);
    noAmp.remove("amp_max_power");
    QJsonObject bandsObject = limiterWith(band);
    bandsObject["bands"] = QJsonObject();
    QJsonObject rmsIncomplete = band;
    // Switching the filter off removes the need for the eq_ keys, so the missing timeconstant is
    // the first fault found.
    rmsIncomplete["eq_active"] = false;
    const QVector<Case> limiterCases = {
        {limiterWith(band), jpError(".limiters[0].bands[0].eq_type", "Expected an integer.")},
        {limiterWith(withBoth), fileError("eqs", "\"eqs\" can't be used together with deprecated \"eq_type\", \"eq_active\"")},
        {limiterWith(wrongEqType), fileError("eq_type", "Allowed values for x_filter.type (limiter.band) are " + biquadTypes)},
        {limiterWith(wrongEqsType), jpError(".limiters[0].bands[0].eqs[0].type", "Allowed values for x_filter.type (biquad) are " + biquadTypes)},
        {noAmp, jpError(".limiters[0].amp_max_power", "Expected a number.")},
        {bandsObject, jpError(".limiters[0].bands", "Expected an array.")},
        {limiterWith(rmsIncomplete, "rms_bands"), jpError(".limiters[0].rms_bands[0].timeconstant", "Expected a number.")},
        {QJsonObject{{"amp_max_power", 1.0}}, jpError(".limiters[0].limiter_id", "Expected a string.")},
    };
    for (const Case &c : limiterCases) {
        library.clear();
        EXPECT_EQ(loadError({}, {c.filter}).toStdString(), c.error.toStdString())
            << QJsonDocument(c.filter).toJson().toStdString();
    }
}

// A load that fails is not rolled back: entries before the fault stay available, later ones are
// never read, and the package is not marked as loaded.
TEST_F(FilterDefinitionsTest, FailedLoadsKeepWhatWasReadBefore)
{
    // The simulation filter of a "dsp" "measured" entry is stored before its DSP filter fails.
    EXPECT_EQ(loadError({named(eq(4, 100, 1, 1), "first"), named(measured("m.spk", 0), "m", true), named(eq(4, 1, 1, 1), "late")}),
              fileError("strategy", "Allowed values for class dsp filter.strategy are \"iir\", \"gain_delay\", and \"eq\"."));
    EXPECT_NE(library.simulationFilter(pkg, "first"), nullptr);
    EXPECT_NE(library.simulationFilter(pkg, "m"), nullptr);
    EXPECT_EQ(library.simulationFilter(pkg, "late"), nullptr);
    EXPECT_FALSE(library.packageInfo(pkg).loaded);
    // Later entries with a repeated id win.
    library.clear();
    ASSERT_EQ(loadError({named(eq(4, 100, 1, 1), "x"), named(eq(4, 200, 1, 1), "x")}), QString());
    // 200 Hz is the second entry's frequency; the first one's 100 Hz is gone.
    EXPECT_EQ(dynamic_cast<Ost::BiquadFilter *>(library.simulationFilter(pkg, "x").get())->param().frequency, 200.0);
}

// Entries naming the same file and channel share one object. The cache does not keep a filter
// alive by itself, so once the last holder lets go, the next request reads the package again.
TEST_F(FilterDefinitionsTest, MeasuredFiltersAreSharedAndReadAnewWhenGone)
{
    const QString file = package({named(measured("m.spk", 1), "a"), named(measured("m.spk", 1), "b"),
                                  named(measured("m.spk", 0), "c"), named(measured("n.spk", 0), "d")},
                                 {}, {{"m.spk", spkBytes(2)}, {"n.spk", spkBytes(1)}});
    library.addWbx(file);
    EXPECT_EQ(library.simulationFilter(pkg, "a"), library.simulationFilter(pkg, "b"));
    EXPECT_NE(library.simulationFilter(pkg, "a"), library.simulationFilter(pkg, "c"));
    // m.spk is used by three entries but listed once.
    EXPECT_EQ(library.referencedFiles(pkg), (QStringList{"m.spk", "n.spk"}));

    // Read directly: cached while held, read again (here from a changed file) once nobody holds it.
    std::shared_ptr<const Ost::MeasuredFilter> first = library.readMeasuredFilter(pkg, "n.spk", 0);
    // Entry "d" has already read this channel, so the direct request gets the library's own
    // object.
    EXPECT_EQ(first.get(), library.simulationFilter(pkg, "d").get());
    library.clear();
    // This package defines no filters, so the library holds no measured filter of it and the
    // test's pointers are the sole holders. That is what makes the release below take effect.
    library.addWbx(package({}, {}, {{"n.spk", spkBytes(1, 3.0)}}));
    const QString second = library.packageFilePath(pkg);
    std::shared_ptr<const Ost::MeasuredFilter> again = library.readMeasuredFilter(pkg, "n.spk", 0);
    // The old filter is still held by first, yet the new package's value 3 is returned for the
    // same package id, file name and channel; first keeps its 1.
    EXPECT_EQ(again->spectrum()[0], std::complex<float>(3.0f, 0.0f));
    EXPECT_EQ(library.readMeasuredFilter(pkg, "n.spk", 0), again);
    EXPECT_EQ(first->spectrum()[0], std::complex<float>(1.0f, 0.0f));
    first.reset();
    // While again holds the filter, a request would return the cached value 3 instead of reading
    // the rewritten file.
    again.reset();
    // Rewrite the package under the same path; the next request reads the new file.
    QFile::remove(second);
    // An empty definition is enough, as the package is not added again: just n.spk is read from
    // the path the library already knows.
    OstTest::writeZip(second, {{"speaker_library", QByteArray()}, {"n.spk", spkBytes(1, 5.0)}});
    EXPECT_EQ(library.readMeasuredFilter(pkg, "n.spk", 0)->spectrum()[0], std::complex<float>(5.0f, 0.0f));

    // Channels outside the file.
    for (int channel : {1, -1}) {
        try {
            library.readMeasuredFilter(pkg, "n.spk", channel);
            ADD_FAILURE();
        } catch (const Ost::ConfigurationError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      fileError("channel", QStringLiteral("Channel %1 not available in spk \"%2::n.spk\"").arg(channel).arg(second)));
        }
    }
    // A damaged .spk entry fails with the reader's error.
    OstTest::writeZip(second, {{"speaker_library", QByteArray()}, {"n.spk", QByteArray("short")}});
    // The earlier results were temporaries, so no filter for this entry is held and the damaged
    // bytes are really read.
    EXPECT_THROW(library.readMeasuredFilter(pkg, "n.spk", 0), Ost::SpkReadError);
}
