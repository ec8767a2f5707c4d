/*
 * Checks how a signal is carried from its source through DSPs to loudspeakers, and what arrives at
 * a point in space. A test builds DSPs and speakers with the helpers, adds them to a system, joins
 * inputs to outputs in its connections map, which is keyed by input, and then asks for a path
 * response, a headroom, a power or a level. DSP and Speaker are handles: copies share their
 * internal state, so a test can change its local handle after adding it and the system sees the
 * change. Expected values come from hand-worked gains, from numpy, or from direct evaluation when
 * prepared and shared systems are compared.
 */
#include "core/dsp/audiosystem.h"
#include "core/dsp/bypassfilter.h"
#include "core/dsp/compositeradiator.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/measuredradiator.h"
#include "core/dsp/pistonradiator.h"
#include "core/dsp/precomputedaudiosystem.h"
#include "core/dsp/radiatormeasurementdat.h"

#include "tests/core/dsp/radiatortestsupport.h"
#include "tests/core/dsp/errortext.h"

#include <boost/math/constants/constants.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

using namespace Ost;
using Input = AudioSystem::Input;
using Output = AudioSystem::Output;
using Speaker = AudioSystem::Speaker;
using DSP = AudioSystem::DSP;

namespace {

using boost::math::double_constants::two_pi;
// The headroom reported when nothing on the path limits it.
constexpr double kLargest = std::numeric_limits<double>::max();

// The gain is a linear factor. With delay and phase left at 0 the response is a real number, so
// the products along a path can be checked by hand.
std::shared_ptr<GainDelayPhaseFilter> gdp(double gain, double delay = 0.0, double phase = 0.0)
{
    auto f = std::make_shared<GainDelayPhaseFilter>();
    f->gain = gain;
    f->delay = delay;
    f->phase = phase;
    return f;
}

FilterPtr bypass()
{
    return std::make_shared<BypassFilter>();
}

// Each radiator is an object of its own and has its own speaker input, numbered like the list.
// Without a power limit the speaker can radiate, but asking for its headroom is an error.
Speaker pistonSpeaker(std::optional<double> powerLimit = std::nullopt, std::size_t radiators = 1)
{
    std::vector<std::shared_ptr<Radiator>> rs;
    for (std::size_t i = 0; i < radiators; ++i) {
        auto p = std::make_shared<PistonRadiator>(0.1);
        p->powerLimit = powerLimit;
        rs.push_back(p);
    }
    return Speaker(std::move(rs));
}

// A DSP whose single output sums all of its n inputs; every filter a bypass.
DSP summingDsp(std::size_t inputs, std::size_t outputs = 1)
{
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < inputs; ++i)
        all.push_back(i);
    // Each filter list repeats one shared bypass object. Tests therefore replace a list instead of
    // changing a filter in place, which would change the list's other entries too.
    return DSP(std::vector<FilterPtr>(inputs, bypass()), std::vector<FilterPtr>(outputs, bypass()),
               std::vector<std::vector<std::size_t>>(outputs, all));
}

using OstTest::errorText;

// The first n bins of the system's grid, starting at 0. The default of 8193 covers all of it, in
// steps of 48000 / 16384 = 2.93 Hz.
std::vector<double> gridOmegas(std::size_t n = 8193)
{
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = double(i) * FrequencyGrid().step;
    return w;
}

} // namespace

TEST(AudioSystemInconsistency, TextHasPrefixWithoutSpace)
{
    EXPECT_STREQ(AudioSystemInconsistency("Speaker power undefined").what(),
                 "AudioSystemInconsistency:Speaker power undefined");
}

TEST(AudioSystem, UnconnectedSpeakerInputAndGainStage)
{
    AudioSystem sys;
    Speaker s = pistonSpeaker();
    sys.addSpeaker(s);
    // addSpeaker hands the system's own environment to the radiators, so later changes to it reach
    // them without another call.
    EXPECT_EQ(s.radiators[0]->environment(), sys.environment);
    // Without a connection the input takes the source directly. An empty chain answers exactly 1,
    // hence the exact comparison.
    EXPECT_TRUE(sys.pathFilter(s.input(0)).members().empty());
    EXPECT_EQ(sys.pathFilter(s.input(0)).response(1000.0), std::complex<double>(1.0, 0.0));

    // 0 dB must leave no stage behind, not one with a factor of 1.
    s.setGainDb(0.0);
    EXPECT_TRUE(sys.pathFilter(s.input(0)).members().empty());
    s.setGainDb(-6.0);
    const SerialFilter f = sys.pathFilter(s.input(0));
    ASSERT_EQ(f.members().size(), 1u);
    EXPECT_NEAR(f.response(500.0).real(), std::pow(10.0, -6.0 / 20.0), 1e-15);

    int inputs = 0, outputs = 0;
    // Even an unconnected speaker input is visited itself. Outputs appear only once something is
    // connected.
    sys.visit(
        s.input(0), [&](const Input &, const Filter &) { ++inputs; }, [&](const Output &, const Filter &) { ++outputs; });
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 0);
}

// Two DSPs in a chain against numpy's product of the same spectra over the whole grid:
// H = out1 · ((out0 · (in0a + in0b)) · in1a + in1b) · speaker gain.
TEST(AudioSystem, PathCompositionMatchesNumpy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed seed gives the same spectra on each run. They are written in single precision and
    // multiplied in double precision, and the product is rounded once at the end, like the path
    // under test.
    const QString script = QStringLiteral(
        "import numpy as np, sys, os\n"
        "d=sys.argv[1]; n=8193; rng=np.random.default_rng(3)\n"
        "names=['in0a','in0b','out0','in1a','in1b','out1']\n"
        "f={}\n"
        "for k in names:\n"
        "  v=(rng.normal(size=n)+1j*rng.normal(size=n)).astype(np.complex64)\n"
        "  f[k]=v.astype(np.complex128)\n"
        "  v.view(np.float32).astype('<f4').tofile(os.path.join(d,k+'.bin'))\n"
        "g=10**(-3/20)\n"
        "h=f['out1']*((f['out0']*(f['in0a']+f['in0b']))*f['in1a']+f['in1b'])*g\n"
        "h.astype(np.complex64).view(np.float32).astype('<f4').tofile(os.path.join(d,'h.bin'))\n");
    RadiatorTest::python(script, {dir.path()});
    auto load = [&](const char *name) {
        QFile file(QDir(dir.path()).filePath(QString::fromLatin1(name) + QStringLiteral(".bin")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A bin takes 8 bytes: the real and the imaginary part as float32. They are copied as they
        // stand, so the host must be little-endian like the files.
        CxFloatVector v(std::size_t(bytes.size()) / 8);
        std::memcpy(v.data(), bytes.constData(), std::size_t(bytes.size()));
        return v;
    };
    auto measured = [&](const char *name) { return std::make_shared<MeasuredFilter>(load(name), FrequencyGrid()); };

    AudioSystem sys;
    // The routing has one list per output with the inputs it sums. Both inputs of d0 stay
    // unconnected, so each gets the source itself.
    DSP d0({measured("in0a"), measured("in0b")}, {measured("out0")}, {{0, 1}});
    DSP d1({measured("in1a"), measured("in1b")}, {measured("out1")}, {{0, 1}});
    sys.dsps = {d0, d1};
    Speaker s = pistonSpeaker();
    s.setGainDb(-3.0);
    sys.addSpeaker(s);
    // Only input 0 of d1 is fed by d0. Input 1 takes the source directly, which is the separate
    // in1b term of the product.
    sys.connections[d1.input(0)] = d0.output(0);
    sys.connections[s.input(0)] = d1.output(0);

    const CxFloatVector h = sys.pathFilter(s.input(0)).responseOnGrid();
    const CxFloatVector ref = load("h");
    ASSERT_EQ(h.size(), ref.size());
    for (std::size_t i = 0; i < h.size(); ++i)
        // float32 inputs, double products on both sides, one final rounding each: relative 1e-5.
        ASSERT_NEAR(std::abs(h[i] - ref[i]), 0.0f, 1e-5f * (std::abs(ref[i]) + 1e-3f)) << i;

    // Visiting order: upstream first, the start input last; visitors see the path times the excitation.
    std::vector<std::string> order;
    // Inputs and outputs name their DSP by the address of its shared internal state, so they can
    // be told apart by comparing pointers.
    const void *d0i = d0.internal.get();
    auto nameOf = [&](const void *owner) { return owner == d0i ? std::string("d0") : std::string("d1"); };
    sys.visit(
        s.input(0),
        [&](const Input &in, const Filter &) {
            order.push_back(in.isSpeakerInput ? "s" : nameOf(in.owner) + "i" + std::to_string(in.index));
        },
        [&](const Output &out, const Filter &) { order.push_back(nameOf(out.dsp) + "o" + std::to_string(out.index)); });
    EXPECT_EQ(order, (std::vector<std::string>{"d0i0", "d0i1", "d0o0", "d1i0", "d1i1", "d1o0", "s"}));
}

TEST(AudioSystem, TwoSourcesIntoOneOutput)
{
    AudioSystem sys;
    DSP d({gdp(2.0), gdp(3.0)}, {gdp(5.0)}, {{0, 1}});
    // Its one unconnected input feeds both outputs, so the source reaches d as 7 on one input and
    // as 11 on the other.
    DSP up = summingDsp(1, 2);
    up.internal->outputFilters = {gdp(7.0), gdp(11.0)};
    sys.dsps = {d, up};
    Speaker s = pistonSpeaker();
    sys.addSpeaker(s);
    sys.connections[s.input(0)] = d.output(0);
    sys.connections[d.input(0)] = up.output(0);
    sys.connections[d.input(1)] = up.output(1);
    // 5 · (7·2 + 11·3)
    EXPECT_NEAR(sys.pathFilter(s.input(0)).response(123.0).real(), 5.0 * (14.0 + 33.0), 1e-12);
}

// Loops are refused at the output that comes round again; reaching an output twice on separate branches, or a
// DSP feeding its own input through another output, is no loop.
TEST(AudioSystem, CyclicConnectionsAreRefused)
{
    const std::string cyclic = "AudioSystemInconsistency:Cyclic connection";
    {
        AudioSystem sys;
        DSP d = summingDsp(1);
        sys.dsps = {d};
        Speaker s = pistonSpeaker();
        sys.addSpeaker(s);
        sys.connections[s.input(0)] = d.output(0);
        sys.connections[d.input(0)] = d.output(0);
        EXPECT_EQ(errorText([&] { sys.pathFilter(s.input(0)); }), cyclic);
        // The loop is found from any input that leads into it, also when no speaker is involved.
        EXPECT_EQ(errorText([&] { sys.pathFilter(d.input(0)); }), cyclic);
    }
    {
        AudioSystem sys;
        DSP a = summingDsp(1), b = summingDsp(1);
        sys.dsps = {a, b};
        sys.connections[a.input(0)] = b.output(0);
        sys.connections[b.input(0)] = a.output(0);
        EXPECT_EQ(errorText([&] { sys.pathFilter(a.input(0)); }), cyclic);
    }
    {
        // One output feeding both inputs of a summing DSP.
        AudioSystem sys;
        DSP src = summingDsp(1);
        src.internal->outputFilters = {gdp(3.0)};
        DSP sum = summingDsp(2);
        sys.dsps = {src, sum};
        Speaker s = pistonSpeaker();
        sys.addSpeaker(s);
        sys.connections[s.input(0)] = sum.output(0);
        sys.connections[sum.input(0)] = src.output(0);
        sys.connections[sum.input(1)] = src.output(0);
        // The gain of 3 arrives once on each input: 3 + 3 = 6. A check that refused an output
        // merely because it had been seen before would fail here.
        EXPECT_NEAR(sys.pathFilter(s.input(0)).response(10.0).real(), 6.0, 1e-12);
    }
    {
        // Output 0 feeds input 1 of the same DSP; output 1 sums input 1.
        AudioSystem sys;
        DSP d(std::vector<FilterPtr>{gdp(1.0), gdp(2.0)}, std::vector<FilterPtr>{gdp(3.0), gdp(5.0)}, {{0}, {1}});
        sys.dsps = {d};
        Speaker s = pistonSpeaker();
        sys.addSpeaker(s);
        // The walk goes from output 1 to input 1, output 0 and input 0. It passes the DSP twice
        // but no output twice: 5 · 2 · 3 · 1 = 30.
        sys.connections[s.input(0)] = d.output(1);
        sys.connections[d.input(1)] = d.output(0);
        EXPECT_NEAR(sys.pathFilter(s.input(0)).response(10.0).real(), 5.0 * 3.0 * 1.0 * 2.0, 1e-12);
    }
}

TEST(AudioSystem, BrokenRoutingErrors)
{
    AudioSystem sys;
    DSP inSystem = summingDsp(1), stranger = summingDsp(1);
    sys.dsps = {inSystem};
    Speaker s = pistonSpeaker(), foreign = pistonSpeaker();
    sys.addSpeaker(s);
    // A connection may lead only to a DSP in the system's list. This one was never added, so its
    // output cannot be found.
    sys.connections[s.input(0)] = stranger.output(0);
    EXPECT_EQ(errorText([&] { sys.pathFilter(s.input(0)); }), "AudioSystemInconsistency:Broken Output Connection");
    EXPECT_EQ(errorText([&] { sys.pathFilter(foreign.input(0)); }),
              "AudioSystemInconsistency:Input doesn't belong to speaker");
    // findSpeaker wants a speaker's input. One that belongs to a DSP is refused even though that
    // DSP is in the system.
    EXPECT_EQ(errorText([&] { sys.findSpeaker(inSystem.input(0)); }),
              "AudioSystemInconsistency:Input doesn't belong to speaker");
    // minimumOverPaths also accepts a DSP's input as its start, which is why this message speaks
    // of a DSP and not of a speaker.
    EXPECT_EQ(errorText([&] { sys.minimumOverPaths(stranger.input(0)); }),
              "AudioSystemInconsistency:Input doesn't belong to DSP");

    // Indices beyond a DSP's lists are bounds-checked.
    sys.connections[s.input(0)] = inSystem.output(3);
    EXPECT_THROW(sys.pathFilter(s.input(0)), std::out_of_range);
    sys.connections[s.input(0)] = inSystem.output(0);
    // Output 0 now sums input 4 of a DSP that has a single input.
    inSystem.internal->routing = {{4}};
    EXPECT_THROW(sys.pathFilter(s.input(0)), std::out_of_range);
    // Now output 0 has no routing entry at all.
    inSystem.internal->routing.clear();
    EXPECT_THROW(sys.pathFilter(s.input(0)), std::out_of_range);
    // The speaker has one radiator, so index 1 is past the end.
    EXPECT_THROW(s.radiatorPressure(std::vector<double>{1.0}, {1.0, 0.0, 0.0}, 1), std::out_of_range);
    // The routing is mended first, so that the next error comes from the emptied lists. They must
    // be reached before the loudspeaker, whose missing power limit would raise a different error.
    inSystem.internal->routing = {{0}};
    inSystem.internal->inputClips = {};
    inSystem.internal->limiters.clear();
    EXPECT_THROW(sys.minimumOverPaths(s.input(0)), std::out_of_range);
    DSP clipped = summingDsp(2);
    // One clip level for two inputs: input 0 finds its entry, while input 1 is past the end of a
    // list that is not empty.
    clipped.internal->inputClips = {0.0};
    sys.dsps.push_back(clipped);
    EXPECT_NO_THROW(sys.minimumOverPaths(clipped.input(0)));
    EXPECT_THROW(sys.minimumOverPaths(clipped.input(1)), std::out_of_range);
}

TEST(AudioSystemHeadroom, LimitedByWhatComesFirst)
{
    // Σ over 8193 bins of |1|² without an excitation.
    const double bins = 8193.0;
    {
        AudioSystem sys;
        Speaker s = pistonSpeaker();
        sys.addSpeaker(s);
        // A missing power limit is an error, not an unlimited loudspeaker.
        EXPECT_EQ(errorText([&] { sys.minimumOverPaths(s.input(0)); }),
                  "AudioSystemInconsistency:Speaker power undefined");
    }
    AudioSystem sys;
    DSP d = summingDsp(1);
    sys.dsps = {d};
    // A path of 1 in each bin gives a detector power of 8193. The limit is 100 times that, and 10
    // · log10(100) is 20 dB.
    Speaker s = pistonSpeaker(100.0 * bins); // 20 dB
    sys.addSpeaker(s);
    sys.connections[s.input(0)] = d.output(0);

    AudioSystem::Headroom h = sys.minimumOverPaths(s.input(0));
    EXPECT_NEAR(h.value, 20.0, 1e-9);
    // limitedBy tells the stage: 0 an output's limiter, 1 the loudspeaker, 2 a DSP input's clip
    // level.
    EXPECT_EQ(h.limitedBy, 1);

    // Clip levels are given in dB, the other limits as plain power. The signal has 39.13 dB and
    // the clip lies at 44.13 dB, which leaves 5 dB, less than the loudspeaker's 20.
    d.internal->inputClips = {10.0 * std::log10(bins) + 5.0}; // 5 dB
    h = sys.minimumOverPaths(s.input(0));
    EXPECT_NEAR(h.value, 5.0, 1e-9);
    EXPECT_EQ(h.limitedBy, 2);

    // The limiters of one output are judged separately and the lowest counts: 3.01 dB beats 10 dB,
    // and also the clip's 5 dB.
    d.internal->limiters[0] = {AudioSystem::Limiter{false, bins * 10.0, bypass()}, // 10 dB
                               AudioSystem::Limiter{false, bins * 2.0, gdp(1.0)}}; // 3 dB
    h = sys.minimumOverPaths(s.input(0));
    EXPECT_NEAR(h.value, 10.0 * std::log10(2.0), 1e-6);
    EXPECT_EQ(h.limitedBy, 0);
    // The limiter's weighting scales its detector: a weighting of 2 costs 6 dB.
    d.internal->limiters[0] = {AudioSystem::Limiter{false, bins * 2.0, gdp(2.0)}};
    // The weighting of 2 makes the detector read 4 · 8193 against a limit of 2 · 8193. That is
    // -3.01 dB, so a headroom can be negative.
    EXPECT_NEAR(sys.minimumOverPaths(s.input(0)).value, 10.0 * std::log10(0.5), 1e-6);

    // A tie keeps the earlier stage: the input clip is visited before the output's limiter.
    d.internal->inputClips = {10.0 * std::log10(bins)};                     // 0 dB
    d.internal->limiters[0] = {AudioSystem::Limiter{false, bins, bypass()}}; // 0 dB
    h = sys.minimumOverPaths(s.input(0));
    EXPECT_EQ(h.value, 0.0);
    EXPECT_EQ(h.limitedBy, 2);

    // An unconnected DSP input of a DSP without clips limits nothing.
    AudioSystem plain;
    DSP free = summingDsp(1);
    plain.dsps = {free};
    h = plain.minimumOverPaths(free.input(0));
    EXPECT_EQ(h.value, kLargest);
    // With nothing limiting the path, limitedBy keeps the value 1 that also stands for the
    // loudspeaker. Look at the value before relying on it.
    EXPECT_EQ(h.limitedBy, 1);

    // The speaker gain and the excitation enter the loudspeaker's headroom.
    AudioSystem excited;
    Speaker e = pistonSpeaker(bins);
    excited.addSpeaker(e);
    // -10 dB on the speaker cuts the power to a tenth, so a limit equal to the full power leaves
    // 10 dB.
    e.setGainDb(-10.0);
    // The path reaches the loudspeaker's headroom in single precision: 1e-6 dB.
    EXPECT_NEAR(excited.minimumOverPaths(e.input(0)).value, 10.0, 1e-6);
    excited.setExcitationSpectrum(std::make_shared<ExcitationSpectrum>(CxFloatVector(8193, {2.0f, 0.0f}), FrequencyGrid()));
    // Normalised to a total power of 1 over the bins: 10·log10(8193 / (1 · 0.1)).
    EXPECT_NEAR(excited.minimumOverPaths(e.input(0)).value, 10.0 * std::log10(bins) + 10.0, 1e-6);
}

TEST(ExcitationSpectrumFilter, NormalisationAndResponse)
{
    // Before a spectrum is set the filter answers 1 and has no band powers, so an unweighted
    // system needs no special path.
    ExcitationSpectrumFilter f(FrequencyGrid(), defaultBandAxis());
    EXPECT_EQ(f.response(100.0), std::complex<double>(1.0, 0.0));
    EXPECT_TRUE(f.bandPower().empty());
    CxFloatVector v(8193, {0.0f, 0.0f});
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = {float(1.0 + 0.001 * k), float(-0.5)};
    auto spectrum = std::make_shared<ExcitationSpectrum>(v, FrequencyGrid());
    f.setSpectrum(spectrum);
    // The square root turns the power factor 1 / energy into an amplitude, as the filter
    // multiplies pressures and not powers.
    EXPECT_NEAR(f.normalisation(), std::sqrt(1.0 / spectrum->energy), 1e-15);
    EXPECT_EQ(f.amplitude(), f.normalisation());
    const double step = FrequencyGrid().step;
    // The answer is the nearest bin, without interpolation: 2.5 gives bin 3 and 2.4 gives bin 2.
    // The spectrum changes from bin to bin, so a wrong choice shows.
    EXPECT_EQ(f.response(2.5 * step), std::complex<double>(v[3]) * f.amplitude()); // halves away from zero
    EXPECT_EQ(f.response(2.4 * step), std::complex<double>(v[2]) * f.amplitude());
    // The last bin is 8192. A frequency past either end is refused instead of being held at the
    // edge.
    EXPECT_THROW(f.response(8193.0 * step), std::out_of_range);
    EXPECT_THROW(f.response(-step), std::out_of_range);
    EXPECT_EQ(f.bandPower().size(), 241u);

    // A spectrum that stops below the axis' top band is refused and changes nothing.
    const auto narrow = std::make_shared<ExcitationSpectrum>(CxFloatVector(8193, {1.0f, 0.0f}),
                                                             FrequencyGrid{44100.0, 8193, two_pi * 22050.0 / 8192, 0.0});
    // The narrow grid ends at 22050 Hz, while the axis' top edge is 1000 · 10^(0.3 · 108 / 24) =
    // 22387 Hz. The system's own grid reaches 24000 Hz.
    EXPECT_THROW(f.setSpectrum(narrow), std::out_of_range);
    EXPECT_EQ(f.excitation(), spectrum);
    // A single bin has no spacing (step 0): refused without an integer conversion of infinity.
    const auto single = std::make_shared<ExcitationSpectrum>(CxFloatVector(1, {1.0f, 0.0f}),
                                                             FrequencyGrid{48000.0, 1, 0.0, 0.0});
    EXPECT_THROW(f.setSpectrum(single), std::out_of_range);
    // A spectrum without finite energy would make every weighted level NaN: refused, nothing changed.
    for (const std::complex<float> value :
         {std::complex<float>(0.0f, 0.0f), std::complex<float>(std::numeric_limits<float>::quiet_NaN(), 0.0f),
          std::complex<float>(std::numeric_limits<float>::infinity(), 0.0f)}) {
        const auto dead = std::make_shared<ExcitationSpectrum>(CxFloatVector(8193, value), FrequencyGrid());
        EXPECT_EQ(errorText([&] { f.setSpectrum(dead); }),
                  "AudioSystemInconsistency:The excitation spectrum has no finite, non-zero energy.")
            << value;
        // The earlier spectrum has to survive the refusal, so the new one must be checked before
        // anything is stored.
        EXPECT_EQ(f.excitation(), spectrum);
        EXPECT_EQ(f.amplitude(), f.normalisation());
    }
    // Removing the excitation answers 1 again, at any frequency.
    f.setSpectrum(nullptr);
    EXPECT_EQ(f.response(1e9), std::complex<double>(1.0, 0.0));
}

// Band powers: the exact mean of the piecewise-linear |X|² over each band, against numpy's trapezoid over the
// band edges and the bins inside.
TEST(ExcitationSpectrumFilter, BandPowerMatchesNumpy)
{
    QTemporaryDir dir;
    // The 242 edges from -133 to 108 make 241 bands. The lowest is about 0.64 Hz wide against a
    // bin spacing of 2.93 Hz, so a band may hold no bin at all. Hence the interpolation at the
    // edges instead of a mean over bins.
    const QString script = QStringLiteral(
        "import numpy as np, sys, os\n"
        "n=8193; step=2*np.pi*48000/16384; rng=np.random.default_rng(11)\n"
        "v=(rng.normal(size=n)+1j*rng.normal(size=n)).astype(np.complex64)\n"
        "v.view(np.float32).astype('<f4').tofile(os.path.join(sys.argv[1],'x.bin'))\n"
        "p=(v.real*v.real+v.imag*v.imag).astype(np.float32).astype(np.float64)\n"
        "w=np.arange(n)*step\n"
        "e=2*np.pi*1000*10**(0.3*np.arange(-133,109)/24)\n"
        "out=[]\n"
        "for a,b in zip(e[:-1],e[1:]):\n"
        "  x=np.concatenate(([a],w[(w>a)&(w<b)],[b]))\n"
        "  out.append(np.trapz(np.interp(x,w,p),x)/(b-a))\n"
        "print(' '.join(repr(o) for o in out))\n");
    const std::vector<double> ref = RadiatorTest::numbers(RadiatorTest::python(script, {dir.path()}));
    ASSERT_EQ(ref.size(), 241u);
    QFile file(QDir(dir.path()).filePath(QStringLiteral("x.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    CxFloatVector v(8193);
    // The size is checked before the copy, which would otherwise read past the end of a short
    // file.
    ASSERT_EQ(bytes.size(), 8193 * 8);
    std::memcpy(v.data(), bytes.constData(), std::size_t(bytes.size()));

    ExcitationSpectrumFilter f(FrequencyGrid(), defaultBandAxis());
    f.setSpectrum(std::make_shared<ExcitationSpectrum>(v, FrequencyGrid()));
    ASSERT_EQ(f.bandPower().size(), 241u);
    for (std::size_t i = 0; i < 241; ++i)
        EXPECT_NEAR(f.bandPower()[i], ref[i], 1e-10 * std::abs(ref[i])) << i;

    // Weights of a part of the axis are amplitude² times its bands; another resolution has none.
    const LogBandAxis part(10, -133 + 50, 24);
    const std::vector<double> w = f.bandWeights(part);
    ASSERT_EQ(w.size(), 9u);
    // The part starts 50 edges above the full axis, so its band 4 is band 54 there. Ten edges
    // enclose nine bands.
    EXPECT_DOUBLE_EQ(w[4], f.amplitude() * f.amplitude() * f.bandPower()[54]);
    EXPECT_TRUE(f.bandWeights(LogBandAxis(10, 0, 12)).empty());
}

// The normalisation counts the excitation's own bins: a flat spectrum of twice the resolution and another height
// weights the levels exactly as one on the system's grid.
TEST(ExcitationSpectrumFilter, LevelDoesNotDependOnTheSpectrumResolution)
{
    const LogBandAxis &axis = defaultBandAxis();
    const std::vector<double> power(axis.edges.size(), 2.0);
    // Half the step and 16385 bins cover the same frequencies with twice the density.
    const FrequencyGrid system, fine{48000.0, 16385, system.step / 2, 0.0};
    double reference = 0.0;
    // The first pair sets the reference that the others are held to. A normalisation that ignored
    // the bin density would put the second about 3 dB off, and one that ignored the height would
    // fail on both.
    for (const auto &[grid, height] : {std::pair{system, 1.0f}, std::pair{fine, 3.0f}, std::pair{system, 0.25f}}) {
        AudioSystem sys;
        sys.setExcitationSpectrum(
            std::make_shared<ExcitationSpectrum>(CxFloatVector(grid.binCount, {height, 0.0f}), grid));
        const double level = AudioSystemCore::levelDb(sys.meanPower(axis, power));
        if (reference == 0.0)
            reference = level;
        EXPECT_NEAR(level, reference, 1e-9) << grid.binCount << " bins of " << height;
    }
    // Mean over the bins the axis spans, 2 each, out of 8193 bins of the system grid.
    const double span = (axis.edges.back() - axis.edges.front()) / system.step;
    // About 7634 of the 8193 bins lie within the axis, so the mean is about 1.86 and not 2: what
    // the excitation has outside the axis still counts in its total.
    EXPECT_NEAR(reference, AudioSystemCore::levelDb(2.0 * span / 8193.0), 1e-9);
}

TEST(AudioSystemPressure, OneSpeakerIsPathTimesRadiator)
{
    AudioSystem sys;
    DSP d = summingDsp(1);
    d.internal->outputFilters = {gdp(0.5, 0.002, 0.3)};
    sys.dsps = {d};
    Speaker s = pistonSpeaker();
    // The radiator's own filter is part of the radiator pressure, not of the path. The product
    // below would count it twice if the path held it too.
    s.radiators[0]->setFilter(gdp(2.0, 0.001));
    s.setPosition(1.0, 2.0, 0.0);
    s.setRotation(0.4);
    sys.addSpeaker(s);
    sys.connections[s.input(0)] = d.output(0);
    const std::vector<double> omegas{two_pi * 50, two_pi * 250, two_pi * 4000};
    const Point at{6.0, -1.0, 1.5};
    // At 0 the three frequencies are summed as powers, at 1e9 as pressures. With a single radiator
    // both must give the same.
    for (double limit : {0.0, 1e9}) {
        sys.coherenceLimit = limit;
        const std::vector<double> p = sys.powerAt(omegas, at);
        const CxDoubleVector q = s.radiatorPressure(omegas, at, 0);
        const SerialFilter path = sys.pathFilter(s.input(0));
        for (std::size_t j = 0; j < omegas.size(); ++j)
            EXPECT_NEAR(p[j], std::norm(path.response(omegas[j]) * q[j]), 1e-12 * p[j]);
    }
    // The radiator pressure applies the speaker's placement and the radiator's filter.
    Placement placed(0.0, 0.4, 0.0, {1.0, 2.0, 0.0}, false);
    const CxDoubleVector q = s.radiatorPressure(omegas, at, 0);
    // The radiator works in its own coordinates, so the point is first moved and turned into the
    // speaker's frame.
    const CxDoubleVector bare = s.radiators[0]->response(omegas, placed.toLocal(at));
    for (std::size_t j = 0; j < omegas.size(); ++j)
        EXPECT_NEAR(std::abs(q[j] - bare[j] * s.radiators[0]->filter()->response(omegas[j])), 0.0, 1e-12);
    // The axis form evaluates at the edges.
    const LogBandAxis axis(4, 0, 3);
    EXPECT_EQ(sys.powerAt(axis, at), sys.powerAt(axis.edges, at));
}

TEST(AudioSystemPressure, CoherentBelowIncoherentAboveTheLimit)
{
    AudioSystem sys;
    sys.addSpeaker(pistonSpeaker());
    sys.addSpeaker(pistonSpeaker());
    const double limit = sys.coherenceLimit;
    EXPECT_EQ(limit, two_pi * 250);
    // nextafter gives the smallest double above the limit, which pins the switch to the limit
    // itself.
    const std::vector<double> omegas{limit / 2, limit, std::nextafter(limit, 1e9), limit * 4};
    const Point at{3.0, 0.5, 0.0};
    AudioSystem one;
    one.addSpeaker(pistonSpeaker());
    const std::vector<double> p2 = sys.powerAt(omegas, at), p1 = one.powerAt(omegas, at);
    // Two equal speakers in the same place: summed as pressures they give (2p)² = 4p², summed as
    // powers 2p². In dB that is 6.02 and 3.01.
    EXPECT_NEAR(p2[0] / p1[0], 4.0, 1e-12);
    EXPECT_NEAR(p2[1] / p1[1], 4.0, 1e-12); // at the limit: still coherent
    EXPECT_NEAR(p2[2] / p1[2], 2.0, 1e-12);
    EXPECT_NEAR(p2[3] / p1[3], 2.0, 1e-12);
    const std::vector<double> l2 = sys.splCurveDb(omegas, at), l1 = one.splCurveDb(omegas, at);
    EXPECT_NEAR(l2[0] - l1[0], 6.0206, 1e-4);
    EXPECT_NEAR(l2[3] - l1[3], 3.0103, 1e-4);
}

TEST(AudioSystemPressure, LevelsInDbSpl)
{
    // levelDb takes a squared pressure, so the reference of 20 µPa enters squared and 1 Pa² is
    // about 94 dB.
    EXPECT_NEAR(AudioSystemCore::levelDb(2e-5 * 2e-5), 0.0, 1e-12);
    EXPECT_NEAR(AudioSystemCore::levelDb(1.0), 93.9794, 1e-4);
    // The ratio is held at the smallest normal double, so silence gives about -3076.5 dB instead
    // of minus infinity. The same finite value is the answer of a system without speakers.
    EXPECT_EQ(AudioSystemCore::levelDb(0.0), 10.0 * std::log10(2.2250738585072014e-308));
    EXPECT_NEAR(AudioSystemCore::levelDb(0.0), -3076.5, 0.1);
    const AudioSystem empty;
    const std::vector<double> l = empty.splCurveDb({100.0, 1000.0}, {1.0, 0.0, 0.0});
    EXPECT_EQ(l, std::vector<double>(2, AudioSystemCore::levelDb(0.0)));
    AudioSystem atCentre; // the piston's own centre is on axis at r = 0: infinite pressure, not a crash
    atCentre.addSpeaker(pistonSpeaker());
    EXPECT_TRUE(std::isinf(atCentre.splCurveDb({1000.0}, {0.0, 0.0, 0.0})[0]) ||
                std::isnan(atCentre.splCurveDb({1000.0}, {0.0, 0.0, 0.0})[0]));
}

TEST(AudioSystemPressure, MeanPowerAndTotalLevel)
{
    AudioSystem sys;
    const LogBandAxis &axis = defaultBandAxis();
    const std::vector<double> constant(axis.edges.size(), 3.5);
    EXPECT_NEAR(sys.meanPower(axis, constant), 3.5, 1e-12);
    // A single edge encloses no band, so there is nothing to average and the answer is NaN, not an
    // exception.
    EXPECT_TRUE(std::isnan(sys.meanPower(LogBandAxis(1, 0, 24), {1.0})));
    // The powers belong to the edges of the axis, and a list of another length is refused.
    EXPECT_THROW(sys.meanPower(axis, std::vector<double>(5, 1.0)), std::out_of_range);

    // A flat excitation of 8193 bins: each bin weighs 1/8193, so a constant power counts for the bins the axis
    // spans.
    sys.setExcitationSpectrum(std::make_shared<ExcitationSpectrum>(CxFloatVector(8193, {1.0f, 0.0f}), FrequencyGrid()));
    const double step = FrequencyGrid().step;
    const double span = (axis.edges.back() - axis.edges.front()) / step;
    EXPECT_NEAR(sys.meanPower(axis, constant), 3.5 * span / 8193.0, 1e-9);
    const LogBandAxis part(20, -100, 24);
    EXPECT_NEAR(sys.meanPower(part, std::vector<double>(20, 1.0)), (part.edges.back() - part.edges.front()) / step / 8193.0,
                1e-9);
    // Twelve bands per octave do not fit the excitation's 24, so the axis is refused even though
    // its frequencies are covered.
    EXPECT_EQ(errorText([&] { sys.meanPower(LogBandAxis(10, 0, 12), std::vector<double>(10, 1.0)); }),
              "AudioSystemInconsistency:Band axis not covered by excitation");
    // The resolution fits here, but the ten edges run from 105 to 114 and the excitation's bands
    // end at edge 108.
    EXPECT_EQ(errorText([&] { sys.meanPower(LogBandAxis(10, 105, 24), std::vector<double>(10, 1.0)); }),
              "AudioSystemInconsistency:Band axis not covered by excitation");

    Speaker s = pistonSpeaker();
    sys.addSpeaker(s);
    const Point at{4.0, 1.0, 0.0};
    EXPECT_EQ(sys.totalSplDb(axis, at), AudioSystemCore::levelDb(sys.meanPower(axis, sys.powerAt(axis, at))));
}

TEST(PrecomputedAudioSystem, CachedPathsGiveTheSameCurves)
{
    AudioSystem sys;
    DSP d = summingDsp(1, 2);
    d.internal->outputFilters = {gdp(0.5, 0.001), gdp(2.0, 0.0, 1.0)};
    sys.dsps = {d};
    Speaker a = pistonSpeaker(std::nullopt, 2), b = pistonSpeaker();
    a.setPosition(0.0, 1.0, 0.0);
    b.setGainDb(-4.0);
    sys.addSpeaker(a);
    sys.addSpeaker(b);
    sys.connections[a.input(0)] = d.output(0);
    sys.connections[a.input(1)] = d.output(1);
    sys.connections[b.input(0)] = d.output(1);
    const std::vector<double> omegas = gridOmegas(200);
    const Point at{5.0, -2.0, 1.0};
    // Evaluated before the system is moved from, since the move leaves it empty.
    const std::vector<double> direct = sys.splCurveDb(omegas, at);

    std::vector<double> list = omegas;
    PrecomputedAudioSystem pre(std::move(sys), std::move(list));
    // The emptied state of the source is checked on purpose: a system left half filled could still
    // be evaluated by mistake.
    EXPECT_TRUE(sys.speakers.empty());
    EXPECT_TRUE(sys.dsps.empty());
    EXPECT_TRUE(sys.connections.empty());
    EXPECT_FALSE(sys.environment);
    EXPECT_TRUE(list.empty());
    // One cached path per speaker input: two for a and one for b.
    EXPECT_EQ(pre.pathCache().size(), 3u);
    const std::vector<double> cached = pre.splCurveDb(at);
    ASSERT_EQ(cached.size(), direct.size());
    for (std::size_t j = 0; j < cached.size(); ++j)
        EXPECT_NEAR(cached[j], direct[j], 1e-9) << j;

    // Moving a speaker changes the pressures, a new gain does not reach the cache.
    const std::vector<double> before = pre.powerAt(at);
    // The speaker gain is part of the path, which was worked out on construction. The position is
    // read on each evaluation through the handle's shared state, so moving b takes effect at once.
    b.setGainDb(20.0);
    EXPECT_EQ(pre.powerAt(at), before);
    b.setPosition(0.0, 0.0, 3.0);
    EXPECT_NE(pre.powerAt(at), before);

    const Speaker stranger = pistonSpeaker();
    // Its input has no entry in the cache, and no path is worked out afterwards.
    EXPECT_THROW(pre.speakerPressure(stranger, at), std::out_of_range);
}

namespace {

// A full sphere at 45° on a third-octave axis whose values change with band, H and V.
std::shared_ptr<const RadiatorMeasurement> precomputedSphere()
{
    const LogBandAxis axis(30, -15, 3);
    std::vector<float> values;
    // 45° steps give 8 positions round the full circle and 5 from 0 to 180°. With 30 bands and two
    // parts that makes 2400 floats, the band running fastest. The reader takes them in file order,
    // so the nesting must stay as it is.
    for (int part = 0; part < 2; ++part)
        for (int t = 0; t < 8; ++t)
            for (int h = 0; h < 5; ++h)
                for (int k = 0; k < 30; ++k)
                    values.push_back(part == 0 ? 2.0f / (1.0f + 0.1f * h + 0.01f * k) + 0.05f * t
                                               : -0.02f * k * h + 0.1f * t);
    // The floats go into the stream as raw bytes, so the measurement reads them as it would read a
    // file.
    const std::string bytes(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
    return std::make_shared<RadiatorMeasurementDat<0, 360>>(std::make_unique<std::istringstream>(bytes), 45, 45,
                                                            2.0f, axis, 0.0002);
}

// A radiator that answers with a single value whatever the list.
class PrecomputedShortPiston : public PistonRadiator
{
public:
    using PistonRadiator::PistonRadiator;
    CxDoubleVector localResponse(const std::vector<double> &frequencies, const Point &local) const override
    {
        return {PistonRadiator::localResponse(frequencies, local).front()};
    }
};

// A radiator whose first value is (∞, NaN): its product with a path is NaN in both parts by the plain formula,
// (∞, ∞) by std::complex.
class PrecomputedWildPiston : public PistonRadiator
{
public:
    using PistonRadiator::PistonRadiator;
    CxDoubleVector localResponse(const std::vector<double> &frequencies, const Point &local) const override
    {
        CxDoubleVector p = PistonRadiator::localResponse(frequencies, local);
        p.front() = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
        return p;
    }
};

} // namespace

// Measured radiators, their own filters and composites of filtered, placed members: the prepared system gives
// the direct numbers bit for bit, coherent and incoherent, also at a point on a radiator.
TEST(PrecomputedAudioSystem, MeasuredAndCompositeRadiatorsGiveTheDirectNumbers)
{
    const std::shared_ptr<const RadiatorMeasurement> sphere = precomputedSphere();
    AudioSystem sys;
    DSP d = summingDsp(1, 2);
    d.internal->outputFilters = {gdp(0.5, 0.001), gdp(2.0, 0.0, 1.0)};
    sys.dsps = {d};
    // One radiator has a filter and its neighbour has none, while both use the same measurement.
    // Work shared between them must not carry the filter over.
    auto filtered = std::make_shared<MeasuredRadiator>(sphere);
    filtered->setFilter(gdp(1.5, 0.0005));
    Speaker a({filtered, std::make_shared<MeasuredRadiator>(sphere)});
    auto composite = std::make_shared<CompositeRadiator>();
    auto member = std::make_unique<MeasuredRadiator>(sphere);
    member->setFilter(gdp(0.7, 0.0001, 0.2));
    member->placement = Placement(0.1, 0.2, 0.3, {0.0, 0.1, 0.2}, false);
    composite->addRadiator(std::move(member));
    composite->addRadiator(std::make_unique<PistonRadiator>(0.1));
    composite->setGainDb(-3.0);
    Speaker b({composite});
    b.setPosition(0.0, 1.0, 0.0);
    b.setRotation(0.3);
    b.setGainDb(-4.0);
    sys.addSpeaker(a);
    sys.addSpeaker(b);
    sys.connections[a.input(0)] = d.output(0);
    sys.connections[a.input(1)] = d.output(1);
    sys.connections[b.input(0)] = d.output(1);
    sys.environment->airAbsorption = true;
    // Bin 85 lies at 249 Hz and bin 86 at 252 Hz, so bins 0 to 85 are summed as pressures and the
    // rest as powers.
    const std::vector<double> omegas = gridOmegas(300); // across the coherence limit
    const std::vector<Point> points{{5.0, -2.0, 1.0}, {-3.0, 4.0, -1.0}, {0.0, 0.0, 0.0}};
    std::vector<std::vector<double>> direct;
    std::vector<CxDoubleVector> directB;
    for (const Point &at : points) {
        direct.push_back(sys.splCurveDb(omegas, at));
        directB.push_back(sys.speakerPressure(omegas, at, b));
    }

    PrecomputedAudioSystem pre(std::move(sys), omegas);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::vector<double> levels = pre.splCurveDb(points[i]);
        const CxDoubleVector pb = pre.speakerPressure(b, points[i]);
        ASSERT_EQ(levels.size(), omegas.size());
        ASSERT_EQ(pb.size(), omegas.size());
        // Bytes are compared, not values: a NaN then equals the same NaN, which == denies, and 0
        // differs from -0.
        EXPECT_EQ(std::memcmp(levels.data(), direct[i].data(), levels.size() * sizeof(double)), 0) << i;
        EXPECT_EQ(std::memcmp(pb.data(), directB[i].data(), pb.size() * sizeof(pb[0])), 0) << i;
    }
    // A handle of b with other radiators is evaluated as it stands.
    Speaker other = b;
    // The radiator list belongs to the handle, so b itself keeps its composite. The input is still
    // b's, and the cached path is found through it.
    other.radiators = {std::make_shared<PistonRadiator>(0.2)};
    // This radiator was never added to a system, so it has to be given its environment by hand.
    other.radiators[0]->setEnvironment(pre.environment);
    const CxDoubleVector po = pre.speakerPressure(other, points[0]);
    const CxDoubleVector q = other.radiatorPressure(omegas, points[0], 0);
    for (std::size_t j = 0; j < omegas.size(); j += 37)
        EXPECT_EQ(po[j], pre.pathCache().at(b.input(0))[j] * q[j]) << j;

    // Products that only std::complex keeps infinite.
    AudioSystem wild;
    DSP turned = summingDsp(1);
    // The phase makes the path complex, so real and imaginary parts mix in the product and the NaN
    // part can reach both.
    turned.internal->outputFilters = {gdp(1.0, 0.0, 0.7)};
    wild.dsps = {turned};
    Speaker w({std::make_shared<MeasuredRadiator>(sphere), std::make_shared<PrecomputedWildPiston>(0.1)});
    wild.addSpeaker(w);
    wild.connections[w.input(0)] = turned.output(0);
    wild.connections[w.input(1)] = turned.output(0);
    const std::vector<double> wildDirect = wild.splCurveDb(omegas, points[0]);
    // Makes sure that the direct sum really is infinite, or the comparison below would not reach
    // the case in question.
    ASSERT_TRUE(std::isinf(wildDirect[0]));
    const PrecomputedAudioSystem wildPre(std::move(wild), omegas);
    const std::vector<double> wildLevels = wildPre.splCurveDb(points[0]);
    EXPECT_EQ(std::memcmp(wildLevels.data(), wildDirect.data(), wildLevels.size() * sizeof(double)), 0);

    // A radiator that answers fewer values than the list fails the point.
    AudioSystem shortSys;
    shortSys.addSpeaker(Speaker({std::make_shared<PrecomputedShortPiston>(0.1)}));
    // Building the system succeeds. The short answer is noticed only when a point is evaluated,
    // where the loop would otherwise read past its end.
    const PrecomputedAudioSystem shortPre(std::move(shortSys), omegas);
    EXPECT_THROW(shortPre.splCurveDb(points[0]), std::out_of_range);
}

TEST(AudioSystemSharedCopy, EvaluatesLikeItsSourceAndSharesItsModels)
{
    AudioSystem sys;
    DSP d = summingDsp(2);
    d.internal->outputFilters = {gdp(0.5, 0.002, 0.3)};
    d.internal->inputClips = {12.0, 12.0};
    sys.dsps = {d};
    Speaker s = pistonSpeaker(50.0, 2);
    s.setPosition(1.0, 2.0, 0.0);
    sys.addSpeaker(s);
    sys.connections[s.input(0)] = d.output(0);
    sys.connections[s.input(1)] = d.output(0);
    // The limit is moved away from its default of 250 Hz, so a copy that fell back to the default
    // would sum the 63 Hz value differently.
    sys.coherenceLimit = two_pi * 50.0;
    sys.environment->setTemperature(31.0);
    sys.environment->airAbsorption = true;
    sys.setExcitationSpectrum(
        std::make_shared<ExcitationSpectrum>(CxFloatVector(8193, {2.0f, 0.0f}), FrequencyGrid()));

    const AudioSystem copy = sys.sharedCopy();
    const std::vector<double> omegas{two_pi * 40, two_pi * 50, two_pi * 63, two_pi * 4000};
    const Point at{6.0, -1.0, 1.5};
    const std::vector<double> ours = sys.powerAt(omegas, at);
    const std::vector<double> theirs = copy.powerAt(omegas, at);
    for (std::size_t j = 0; j < omegas.size(); ++j)
        EXPECT_EQ(std::memcmp(&ours[j], &theirs[j], sizeof(double)), 0) << j;
    const AudioSystem::Headroom h = sys.minimumOverPaths(s.input(1));
    // Asked through the copy's own handle, whose input must lead to the copied connections just as
    // the original's does.
    const AudioSystem::Headroom hc = copy.minimumOverPaths(copy.speakers[0].input(1));
    EXPECT_EQ(std::memcmp(&h.value, &hc.value, sizeof(double)), 0);
    EXPECT_EQ(h.limitedBy, hc.limitedBy);

    // These compare pointers, not content: the copy refers to the same models, which makes it
    // cheap, but it is no snapshot of them.
    EXPECT_EQ(copy.dsps.at(0).internal, d.internal);
    EXPECT_EQ(copy.speakers.at(0).internal, s.internal);
    EXPECT_EQ(copy.speakers.at(0).radiators, s.radiators);
    EXPECT_EQ(copy.environment, sys.environment);
    EXPECT_EQ(copy.excitationFilter, sys.excitationFilter);
    EXPECT_EQ(copy.coherenceLimit, sys.coherenceLimit);
    EXPECT_EQ(copy.grid.binCount, sys.grid.binCount);

    // Its lists and connections are its own.
    AudioSystem other = sys.sharedCopy();
    // Removing a connection, clearing the DSPs and adding a speaker change this copy's containers
    // only, so the source must keep both connections, its DSP and its speaker.
    other.connections.erase(s.input(1));
    other.dsps.clear();
    other.speakers.push_back(pistonSpeaker());
    EXPECT_EQ(sys.connections.size(), 2u);
    EXPECT_EQ(sys.dsps.size(), 1u);
    EXPECT_EQ(sys.speakers.size(), 1u);
    // A shared model's change shows in both.
    d.internal->outputFilters = {gdp(0.25)};
    EXPECT_EQ(sys.powerAt(omegas, at), copy.powerAt(omegas, at));
}
