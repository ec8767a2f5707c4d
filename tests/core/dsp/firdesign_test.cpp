#include "core/dsp/firdesign.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/serialfilter.h"

#include <boost/math/constants/constants.hpp>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

using namespace Ost;
using namespace Ost::FirDesignSteps;

namespace {
using boost::math::double_constants::pi;

class FilterTarget final : public CrossoverTarget
{
public:
    explicit FilterTarget(std::vector<BiquadParam> bands) : m_chain(std::make_shared<SerialFilter>())
    {
        for (const BiquadParam &p : bands)
            m_chain->append(std::make_shared<BiquadFilter>(p, FrequencyGrid{}));
    }
    std::complex<double> response(double omega) const override { return m_chain->response(omega); }

private:
    std::shared_ptr<SerialFilter> m_chain;
};

// Linkwitz–Riley band-pass of 4th order, 100 Hz … 4 kHz.
const FilterTarget &bandPass()
{
    static const FilterTarget t({{100, 3, 0.70710678, 0},
                                 {100, 3, 0.70710678, 0},
                                 {4000, 1, 0.70710678, 0},
                                 {4000, 1, 0.70710678, 0}});
    return t;
}

CxFloatVector responseOf(const std::vector<BiquadParam> &bands)
{
    SerialFilter s;
    for (const BiquadParam &p : bands)
        s.append(std::make_shared<BiquadFilter>(p, FrequencyGrid{}));
    return s.responseOnGrid();
}

double db(double x)
{
    return 20.0 * std::log10(x);
}

std::size_t peakTap(const std::vector<float> &taps)
{
    return static_cast<std::size_t>(
        std::max_element(taps.begin(), taps.end(),
                         [](float a, float b) { return std::abs(a) < std::abs(b); }) -
        taps.begin());
}

// Largest deviation in dB of |fir·measurement|/scale from |target| between lo and hi Hz, on the default grid.
double worstDeviation(const FirFilter &fir, const CxFloatVector &measurement, double scale, double lo,
                      double hi)
{
    const FrequencyGrid g;
    double worst = 0.0;
    for (std::size_t k = 1; k < g.binCount; ++k) {
        const double f = k * g.step / (2 * pi);
        if (f < lo || f > hi)
            continue;
        const double m = measurement.empty() ? 1.0 : std::abs(std::complex<double>(measurement[k]));
        const double got = std::abs(std::complex<double>(fir.spectrum()[k])) * m / scale;
        worst = std::max(worst, std::abs(db(got) - db(std::abs(bandPass().response(k * g.step)))));
    }
    return worst;
}
} // namespace

// Without a measurement, 5 ms at 48 kHz and 1024 taps: the impulse sits near sample 240, the automatic window
// tapers samples 0–59 and 828–1023, and the taps follow the target in magnitude.
TEST(DesignFirFilter, TargetAloneWithAutomaticWindow)
{
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.005;
    const auto fir = FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    ASSERT_EQ(fir->taps().size(), 1024u);
    EXPECT_EQ(fir->delaySamples(), 0);
    const std::vector<float> &w = fir->window();
    ASSERT_EQ(w.size(), 1024u);
    EXPECT_LT(w[59], 1.0f);
    EXPECT_EQ(w[60], 1.0f);
    EXPECT_EQ(w[827], 1.0f);
    EXPECT_LT(w[828], 1.0f);
    EXPECT_NEAR(static_cast<double>(peakTap(fir->taps())), 240.0, 3.0);
    EXPECT_LT(worstDeviation(*fir, {}, 1.0, 300.0, 3000.0), 0.2);
}

// The measured loudspeaker is equalised to the target, at the level of targetSpl.
TEST(DesignFirFilter, EqualisesTheMeasurement)
{
    const CxFloatVector speaker = responseOf({{60, 3, 0.7, 0}, {2000, 4, 1.0, -6.0}, {9000, 8, 0.7, 4.0}});
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.01;
    designSpec.taps = 4096;
    designSpec.smoothingOctFraction = 24;
    designSpec.targetSpl = 94.0;
    const auto fir = FirFilter::design(speaker, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    const double scale = 2e-5 * std::pow(10.0, 94.0 / 20.0);
    EXPECT_LT(worstDeviation(*fir, speaker, scale, 200.0, 3000.0), 0.5);

    // Without equalising, the same designSpec designs the target alone and does not scale.
    designSpec.equalizeMeasurement = false;
    const auto plain = FirFilter::design(speaker, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    EXPECT_LT(worstDeviation(*plain, {}, 1.0, 200.0, 3000.0), 0.5);
}

// A negative delay (the default −1 s): the whole target but its top bins keeps its phase, and the automatic
// window has no left taper and a right taper over the last quarter.
TEST(DesignFirFilter, NegativeDelay)
{
    const FrequencyGrid d = designGrid(48000);
    Spectrum t(8193);
    for (int k = 0; k < 8193; ++k)
        t[k] = bandPass().response(k * d.step);
    int c = -1;
    const Spectrum lin = linearizeTargetPhase(t, d, -1.0, &c);
    EXPECT_EQ(c, 8111);
    // Below c: the target's own phase, shifted by −φ[c] − c·step·τ; from c on: −k·step·τ.
    for (int k : {100, 4000, 8110})
        EXPECT_NEAR(
            std::remainder(std::arg(lin[k]) - std::arg(t[k]) + std::arg(t[8111]) - 8111 * d.step, 2 * pi),
            0.0, 1e-6)
            << k;
    for (int k : {8111, 8192})
        EXPECT_NEAR(std::remainder(std::arg(lin[k]) - k * d.step, 2 * pi), 0.0, 1e-6) << k;

    const auto fir = FirFilter::design({}, FrequencyGrid{}, FirDesignSpec{}, bandPass(), FrequencyGrid{});
    const std::vector<float> &w = fir->window();
    EXPECT_EQ(w[1], 1.0f);
    EXPECT_EQ(w[767], 1.0f);
    EXPECT_LT(w[768], 1.0f);
}

// Only the top bins follow a pure delay when the target's group delay exceeds the requested one; where it
// stays below, the phase is −ω·τ from the first bin of that stretch.
TEST(DesignFirFilter, LinearPhaseJoinsAtTheGroupDelay)
{
    const FrequencyGrid d = designGrid(48000);
    Spectrum t(8193);
    for (int k = 0; k < 8193; ++k)
        t[k] = bandPass().response(k * d.step);
    int c = -1;
    const Spectrum lin = linearizeTargetPhase(t, d, 0.002, &c);
    ASSERT_GT(c, 0);
    ASSERT_LT(c, 8111);
    // The band-pass delays less than 2 ms above some hundred hertz.
    EXPECT_LT(c * d.step / (2 * pi), 400.0);
    for (int k = c; k < 8193; k += 997) {
        EXPECT_NEAR(std::abs(lin[k]), std::abs(t[k]), 1e-12 * (1 + std::abs(t[k])));
        EXPECT_NEAR(std::remainder(std::arg(lin[k]) + k * d.step * 0.002, 2 * pi), 0.0, 1e-6) << k;
    }
}

TEST(DesignFirFilter, RectangularAndPresetWindows)
{
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.005;
    designSpec.irWindowing = 0;
    designSpec.taps = 700;
    const auto rect = FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    ASSERT_EQ(rect->taps().size(), 700u);
    EXPECT_EQ(rect->window(), std::vector<float>(700, 1.0f));

    designSpec.irWindowing = 1;
    designSpec.window = taperedWindow(512, 0.3);
    const auto preset = FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    EXPECT_EQ(preset->taps().size(), 512u);
    EXPECT_EQ(preset->window(), designSpec.window);
    // A rectangular mode ignores the preset's window.
    designSpec.irWindowing = 0;
    EXPECT_EQ(FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{})->taps().size(),
              700u);
}

// A measurement that rises slowly (6 dB/octave below 2 kHz): equalised in full, the FIR boosts the bass by
// tens of decibels; with lowPassOnly nothing below the first bin within 10 dB of the peak is boosted further.
TEST(DesignFirFilter, LowPassOnlyDoesNotBoostBelowThePassband)
{
    const CxFloatVector speaker = responseOf({{2000, 2, 0.7, 0}});
    const FilterTarget flat({});
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.02;
    designSpec.taps = 4096;
    const FrequencyGrid g;
    const auto boost = [&](const FirFilter &fir) {
        const auto at = [&](double hz) { return std::abs(fir.response(2 * pi * hz)); };
        return db(at(100.0) / at(10000.0));
    };
    const double full = boost(*FirFilter::design(speaker, g, designSpec, flat, g));
    designSpec.lowPassOnly = true;
    const double limited = boost(*FirFilter::design(speaker, g, designSpec, flat, g));
    EXPECT_GT(full, 20.0);
    EXPECT_LT(limited, 11.0);
    EXPECT_GT(limited, 8.0);
}

// The optimiser starts from the plain design and can only lower the design error; the Legendre corrections
// vanish at both ends of the FIR.
TEST(DesignFirFilter, OptimiserImprovesTheErrorAndKeepsTheEnds)
{
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.005;
    designSpec.taps = 256;
    const auto plain = FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    designSpec.useOptimizer = true;
    const auto optimised = FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});

    const FrequencyGrid d = designGrid(48000);
    std::vector<double> a(8193);
    for (int k = 0; k < 8193; ++k)
        a[k] = std::abs(bandPass().response(k * d.step));
    const Spectrum ones(8193, 1.0);
    const auto widen = [](const CxFloatVector &s) { return Spectrum(s.begin(), s.end()); };
    const double before = firDesignError(a, widen(plain->spectrum()), ones, d, 0.005);
    const double after = firDesignError(a, widen(optimised->spectrum()), ones, d, 0.005);
    EXPECT_LT(after, before);
    EXPECT_EQ(optimised->taps().front(), plain->taps().front());
    EXPECT_EQ(optimised->taps().back(), plain->taps().back());
    EXPECT_NE(optimised->taps()[128], plain->taps()[128]);
}

// An optimised design of a measured loudspeaker, pinned. The error's last bits depend on the instruction set
// (AVX2 or not), which could end the simplex search a step apart, so the taps are compared to 1e-5 of the
// largest; a changed weight or floor of the error term moves some of them by 1e-4 of it and more. Pinned
// again when the search came to see the exact error of the perturbed taps (their spectrum formed in double
// precision instead of by a float FFT of float taps): the taps moved by up to 6e-4 of the largest, and the
// design error fell from 1.229853 to 1.229653.
TEST(DesignFirFilter, OptimisedDesignIsPinned)
{
    const CxFloatVector speaker = responseOf({{60, 3, 0.7, 0}, {2000, 4, 1.0, -6.0}, {9000, 8, 0.7, 4.0}});
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.005;
    designSpec.taps = 256;
    designSpec.useOptimizer = true;
    const auto fir = FirFilter::design(speaker, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{});
    const std::vector<float> &taps = fir->taps();
    ASSERT_EQ(taps.size(), 256u);
    const std::pair<int, double> pinned[] = {{0, 0.0},
                                             {31, 6.66327864e-08},
                                             {62, 3.10608534e-08},
                                             {93, 2.67649973e-08},
                                             {124, -3.38088668e-08},
                                             {155, -1.05467045e-07},
                                             {186, -2.13928629e-07},
                                             {217, -3.98421207e-07},
                                             {241, 4.86371073e-06},
                                             {248, -1.28170575e-06},
                                             {255, 0.0}};
    for (const auto &[i, value] : pinned)
        EXPECT_NEAR(taps[i], value, 1e-5 * 4.86371073e-06) << i;
}

// The optimiser evaluates side by side and sums the error in fixed blocks: one thread and eight give the same
// taps bit for bit.
TEST(DesignFirFilter, OptimisedDesignOnAnyNumberOfThreads)
{
    const CxFloatVector speaker = responseOf({{60, 3, 0.7, 0}, {2000, 4, 1.0, -6.0}, {9000, 8, 0.7, 4.0}});
    FirDesignSpec designSpec;
    designSpec.targetDelay = 0.005;
    designSpec.taps = 256;
    designSpec.useOptimizer = true;
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    std::vector<std::vector<float>> taps;
    for (int n : {1, 8}) {
        pool->setMaxThreadCount(n);
        taps.push_back(FirFilter::design(speaker, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{})->taps());
    }
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(taps[0], taps[1]);
}

TEST(DesignFirFilter, RefusesWhatCannotBeDesigned)
{
    struct Case
    {
        const char *name;
        std::function<void(FirDesignSpec &, FrequencyGrid &, FrequencyGrid &)> spoil;
    };
    const Case cases[] = {
        {"no taps", [](auto &s, auto &, auto &) { s.taps = 0; }},
        {"negative taps", [](auto &s, auto &, auto &) { s.taps = -5; }},
        {"rectangular beyond the impulse",
         [](auto &s, auto &, auto &) {
             s.irWindowing = 0;
             s.taps = 16385;
         }},
        {"built window beyond the impulse", [](auto &s, auto &, auto &) { s.taps = 2000000000; }},
        {"preset window beyond the impulse", [](auto &s, auto &, auto &) { s.window.assign(16385, 1.0f); }},
        {"no sample rate", [](auto &, auto &, auto &r) { r.sampleRate = 0.0; }},
        {"measurement without step", [](auto &, auto &m, auto &) { m.step = 0.0; }},
    };
    const CxFloatVector speaker = responseOf({{60, 3, 0.7, 0}});
    for (const Case &c : cases) {
        FirDesignSpec designSpec;
        FrequencyGrid measurementGrid, resultGrid;
        c.spoil(designSpec, measurementGrid, resultGrid);
        EXPECT_THROW(FirFilter::design(speaker, measurementGrid, designSpec, bandPass(), resultGrid),
                     std::invalid_argument)
            << c.name;
    }
    // The largest FIR is fine.
    FirDesignSpec designSpec;
    designSpec.taps = 16384;
    EXPECT_EQ(FirFilter::design({}, FrequencyGrid{}, designSpec, bandPass(), FrequencyGrid{})->taps().size(),
              16384u);
}

TEST(FirDesignSteps, SpectraAndResampling)
{
    const Spectrum x = {{1, 0}, {2, 3}, {4, 5}};
    const Spectrum y = hermitianSpectrum(x);
    EXPECT_EQ(y, (Spectrum{{1, 0}, {2, 3}, {4, -5}, {2, -3}}));

    const FrequencyGrid d = designGrid(48000);
    Spectrum delayed(8193);
    for (int k = 0; k < 8193; ++k)
        delayed[k] = std::polar(1.0, -2 * pi * k * 100.0 / 16384.0);
    EXPECT_NEAR(impulseCentroid(delayed), 100.0, 1e-6);

    // A shorter measurement leaves the bins above it 0; a finer one is picked at the nearest bin.
    CxFloatVector m(4097);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = {static_cast<float>(i), 0.0f};
    const Spectrum same = resampleMeasurement(m, d, d);
    EXPECT_EQ(same[4096], std::complex<double>(4096, 0));
    EXPECT_EQ(same[4097], std::complex<double>(0, 0));
    FrequencyGrid fine = d;
    fine.step = d.step / 2.5;
    const Spectrum picked = resampleMeasurement(m, fine, d);
    EXPECT_EQ(picked[1], std::complex<double>(3, 0)); // 2.5 rounds away from zero
    EXPECT_EQ(picked[1638], std::complex<double>(4095, 0));
    EXPECT_EQ(picked[1639], std::complex<double>(0, 0)); // 4097.5 would be past the end
}

// The error against its definition, term by term in plain double arithmetic, on grids that end inside a block
// and past several, with phase jumps on both sides of block edges (every 512 bins).
TEST(FirDesignSteps, DesignErrorFollowsItsDefinition)
{
    for (int bins : {8193, 1500, 9}) {
        SCOPED_TRACE(bins);
        const FrequencyGrid d = designGrid(48000);
        std::vector<double> a(bins);
        Spectrum h(bins), g(bins);
        for (int k = 0; k < bins; ++k) {
            a[k] = k % 97 == 3 ? 1e-6 : 1.0 + 0.5 * std::sin(0.01 * k);
            // Fast phase turns, steps of more than π near the block edges, and a zero bin.
            const double phase = -0.02 * k * k / bins - (k % 512 == 0 || k % 512 == 511 ? 2.5 : 0.0);
            const double m = k == 700 ? 0.0 : (k % 101 == 7 ? 1e-7 : 0.8 + 0.3 * std::cos(0.003 * k));
            h[k] = std::polar(m, phase);
            g[k] = std::polar(1.0 + 0.1 * std::sin(0.002 * k), 0.3 * std::sin(0.001 * k));
        }
        const double tau = 0.004;
        double magnitude = 0.0, delay = 0.0, previous = 0.0;
        for (int k = 0; k < bins; ++k) {
            const double f = std::clamp(k * d.step / (2 * pi), 20.0, 20000.0);
            const double hk = std::abs(h[k]);
            const double w = std::abs(g[k]) * std::max(a[k], hk) / f;
            const double dbDiff = 20.0 * std::log10(std::max(a[k], 1e-4)) - 20.0 * std::log10(std::max(hk, 1e-4));
            magnitude += w * dbDiff * dbDiff;
            const double psi = std::arg(h[k] * g[k]);
            if (k > 0) {
                double diff = psi - previous;
                if (diff > pi)
                    diff -= 2 * pi;
                else if (diff <= -pi)
                    diff += 2 * pi;
                const double gd = -diff / d.step - tau;
                delay += w * gd * gd;
            }
            previous = psi;
        }
        const double want = std::sqrt(magnitude + 1000.0 * delay);
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const double one = firDesignError(a, h, g, d, tau);
        pool->setMaxThreadCount(8);
        const double eight = firDesignError(a, h, g, d, tau);
        pool->setMaxThreadCount(threads);
        EXPECT_NEAR(one, want, 1e-12 * want);
        EXPECT_EQ(eight, one);
    }
}
