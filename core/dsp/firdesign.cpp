#include "core/dsp/firdesign.h"

#include "core/dsp/fft.h"
#include "core/dsp/firdesignerror.h"
#include "core/dsp/magnitudenormalization.h"
#include "core/dsp/parallelwork.h"
#include "core/dsp/simplexminimizer.h"

#include <boost/math/constants/constants.hpp>

#include <armadillo>
#include <boost/math/special_functions/legendre.hpp>
#include <fftw3.h>

#include <QString>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Ost {

namespace FirDesignSteps {

namespace {
using boost::math::double_constants::pi;
constexpr int kBins = 8193;
constexpr int kLength = 16384;

// f(k) for every k < n, in blocks side by side: for loops over bins that do not depend on each other.
template<class F> void forEachBin(std::size_t n, F &&f)
{
    constexpr std::size_t block = 1024;
    ParallelWork::forEach((n + block - 1) / block, [&](std::size_t j) {
        for (std::size_t k = j * block, end = std::min(n, k + block); k < end; ++k)
            f(k);
    });
}

// FFTW transforms of the design in double precision. One set-up per kind and length is kept for the process:
// making one, and the first touch of its tables, costs far more than running it. A set-up runs one transform
// at a time, under its own lock; plans are made under the lock of all FFT set-ups (FFTW's planner is not
// thread-safe).
class DesignTransforms
{
public:
    // Re(IFFT(x)) of a whole spectrum, scaled by 1/n.
    static std::vector<double> inverseRealPart(const Spectrum &x)
    {
        const std::size_t n = x.size();
        if (n == 0)
            return {};
        SetUp &s = setUp(n, false);
        const std::lock_guard<std::mutex> lock(s.mutex);
        for (std::size_t k = 0; k < n; ++k) {
            s.complex[k][0] = x[k].real();
            s.complex[k][1] = x[k].imag();
        }
        fftw_execute(s.plan);
        std::vector<double> out(n);
        const double scale = 1.0 / static_cast<double>(n);
        for (std::size_t t = 0; t < n; ++t)
            out[t] = s.complex[t][0] * scale;
        return out;
    }

    // The length / 2 + 1 bins of the forward real transform of count ≤ length samples followed by zeros.
    static void forwardReal(const float *x, std::size_t count, std::size_t length, double *re, double *im)
    {
        SetUp &s = setUp(length, true);
        const std::lock_guard<std::mutex> lock(s.mutex);
        std::fill(s.real, s.real + length, 0.0);
        std::copy_n(x, std::min(count, length), s.real);
        fftw_execute(s.plan);
        for (std::size_t k = 0; k <= length / 2; ++k) {
            re[k] = s.complex[k][0];
            im[k] = s.complex[k][1];
        }
    }

private:
    struct SetUp
    {
        std::mutex mutex;
        fftw_plan plan = nullptr;
        double *real = nullptr;
        fftw_complex *complex = nullptr;
    };

    static SetUp &setUp(std::size_t n, bool forward)
    {
        if (n > static_cast<std::size_t>(INT_MAX) / 2)
            throw std::invalid_argument("FIR design: spectrum too long for the FFT");
        static std::mutex mutex;
        // Never destroyed: a design may run while the program ends.
        static auto *setUps = new std::map<std::pair<std::size_t, bool>, SetUp>;
        const std::lock_guard<std::mutex> lock(mutex);
        SetUp &s = (*setUps)[{n, forward}];
        if (!s.plan) {
            s.complex = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * n));
            if (forward)
                s.real = static_cast<double *>(fftw_malloc(sizeof(double) * n));
            if (!s.complex || (forward && !s.real))
                throw std::bad_alloc();
            const std::lock_guard<std::mutex> planner(Fft::plannerMutex());
            s.plan = forward ? fftw_plan_dft_r2c_1d(static_cast<int>(n), s.real, s.complex, FFTW_ESTIMATE)
                             : fftw_plan_dft_1d(static_cast<int>(n), s.complex, s.complex, FFTW_BACKWARD,
                                                FFTW_ESTIMATE);
            if (!s.plan)
                throw std::invalid_argument("FIR design: no FFT for this length");
        }
        return s;
    }
};

// The optimiser's nine associated Legendre functions P_l¹ (l = 1 … 9) over n taps, and their spectra on the
// design grid: the same for every design of n taps, so the last ones made are kept.
struct LegendreBasis
{
    std::size_t taps = 0;
    std::vector<std::vector<float>> functions; // [l − 1][tap]
    std::vector<std::vector<double>> re, im;   // [l − 1][bin]

    static std::shared_ptr<const LegendreBasis> of(std::size_t n)
    {
        static std::mutex mutex;
        static std::shared_ptr<const LegendreBasis> last;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (last && last->taps == n)
                return last;
        }
        auto basis = std::make_shared<LegendreBasis>();
        basis->taps = n;
        basis->functions.assign(9, std::vector<float>(n));
        basis->re.assign(9, std::vector<double>(kBins));
        basis->im.assign(9, std::vector<double>(kBins));
        const arma::fvec u = arma::linspace<arma::fvec>(-1.0f, 1.0f, n);
        ParallelWork::forEach(9, [&](std::size_t l) {
            std::vector<float> &f = basis->functions[l];
            for (std::size_t i = 0; i < n; ++i)
                f[i] = static_cast<float>(boost::math::legendre_p(int(l) + 1, 1, static_cast<double>(u(i))));
        });
        for (std::size_t l = 0; l < 9; ++l)
            DesignTransforms::forwardReal(basis->functions[l].data(), n, kLength, basis->re[l].data(),
                                          basis->im[l].data());
        const std::lock_guard<std::mutex> lock(mutex);
        last = basis;
        return basis;
    }
};

// The design error with everything that does not depend on the taps computed once. Bins are kept as split
// real and imaginary arrays, padded with bins of weight 0, for the vector loops of firDesignErrorSquared, and
// summed in blocks of a fixed size, side by side; the blocks' sums are added in their order, so that the
// error does not depend on the threads. Safe to call from several threads at once.
class DesignError
{
public:
    static constexpr std::size_t blockBins = 512; // a multiple of firDesignErrorLanes

    DesignError(const std::vector<double> &a, const Spectrum &g, const FrequencyGrid &design, double tau)
        : m_bins(a.size()),
          m_padded((a.size() + 2 * firDesignErrorLanes - 1) / firDesignErrorLanes * firDesignErrorLanes),
          m_step(design.step), m_tau(tau), m_a(m_padded, 0.0), m_dbA(m_padded, 0.0),
          m_gainOverF(m_padded, 0.0), m_gRe(m_padded, 1.0), m_gIm(m_padded, 0.0)
    {
        forEachBin(m_bins, [&](std::size_t k) {
            m_a[k] = a[k];
            m_dbA[k] = 20.0 * std::log10(std::max(a[k], 1e-4));
            const double f = std::clamp(static_cast<double>(k) * design.step / (2.0 * pi), 20.0, 20000.0);
            m_gainOverF[k] = std::abs(g[k]) / f;
            m_gRe[k] = g[k].real();
            m_gIm[k] = g[k].imag();
        });
    }

    // The error of the spectrum h of the grid's bins.
    double operator()(const std::complex<double> *h) const
    {
        return sum([h](std::size_t from, std::size_t end, double *re, double *im) {
            for (std::size_t k = from; k < end; ++k) {
                re[k - from] = h[k].real();
                im[k - from] = h[k].imag();
            }
        });
    }

    // The error of the spectrum h0 + Σ c[l]·h[l] (added in the order of l) of the grid's bins.
    double operator()(const double *re0, const double *im0, const LegendreBasis &basis,
                      const std::array<double, 9> &c) const
    {
        return sum([&](std::size_t from, std::size_t end, double *re, double *im) {
            const std::size_t count = end - from;
            std::copy_n(re0 + from, count, re);
            std::copy_n(im0 + from, count, im);
            for (std::size_t l = 0; l < c.size(); ++l) {
                const double cl = c[l];
                const double *lr = basis.re[l].data() + from;
                const double *li = basis.im[l].data() + from;
                for (std::size_t i = 0; i < count; ++i) {
                    re[i] += cl * lr[i];
                    im[i] += cl * li[i];
                }
            }
        });
    }

private:
    template<class Bins> double sum(const Bins &bins) const
    {
        const std::size_t blocks = (m_padded + blockBins - 1) / blockBins;
        std::vector<double> sums(blocks);
        ParallelWork::forEach(blocks, [&](std::size_t j) { sums[j] = blockSum(bins, j); });
        double sum = 0.0;
        for (double v : sums)
            sum += v;
        return std::sqrt(sum);
    }

    // bins(from, end, re, im) writes H of the grid's bins from … end − 1.
    template<class Bins> double blockSum(const Bins &bins, std::size_t j) const
    {
        constexpr std::size_t before = firDesignErrorLanes;
        const std::size_t begin = j * blockBins;
        const std::size_t count = std::min(blockBins, m_padded - begin);
        const std::size_t from = j == 0 ? 0 : begin - before;
        // H of the block and the bins before it, split; bins past the grid are 1.
        std::array<double, before + blockBins> hRe, hIm, psi, w;
        const std::size_t first = before - (begin - from);
        const std::size_t inside = std::min(begin + count, m_bins);
        if (inside > from)
            bins(from, inside, hRe.data() + first, hIm.data() + first);
        for (std::size_t k = std::max(inside, from), i = first + (k - from); k < begin + count; ++k, ++i) {
            hRe[i] = 1.0;
            hIm[i] = 0.0;
        }
        FirDesignErrorBlock b;
        b.count = count;
        b.first = j == 0;
        b.step = m_step;
        b.tau = m_tau;
        b.a = m_a.data() + begin;
        b.dbA = m_dbA.data() + begin;
        b.gainOverF = m_gainOverF.data() + begin;
        b.gRe = m_gRe.data() + begin;
        b.gIm = m_gIm.data() + begin;
        b.hRe = hRe.data() + before;
        b.hIm = hIm.data() + before;
        b.psi = psi.data();
        b.w = w.data();
        return firDesignErrorSquared(b);
    }

    std::size_t m_bins;
    std::size_t m_padded;
    double m_step, m_tau;
    std::vector<double> m_a, m_dbA, m_gainOverF, m_gRe, m_gIm;
};

// Refines the taps by nine coefficients of associated Legendre functions P_l¹ over the FIR, which vanish at
// both ends and so leave the window's edges alone. The transform is linear: the spectrum of the perturbed
// taps is that of the start plus the coefficients times the functions' spectra, formed bin by bin inside
// the error's blocks, so that an evaluation transforms nothing.
std::vector<float> optimizeFirTaps(const Spectrum &tlin, const FrequencyGrid &design,
                                   const std::vector<float> &window, const Spectrum &g, double tau)
{
    const std::vector<float> taps0 = frequencySamplingTaps(hermitianSpectrum(tlin), window);
    const std::size_t n = window.size();
    const std::shared_ptr<const LegendreBasis> basis = LegendreBasis::of(n);
    std::vector<double> re0(kBins), im0(kBins);
    DesignTransforms::forwardReal(taps0.data(), n, kLength, re0.data(), im0.data());

    std::vector<double> a(tlin.size());
    forEachBin(tlin.size(), [&](std::size_t k) { a[k] = std::abs(tlin[k]); });
    const DesignError error(a, g, design, tau);

    SimplexSettings settings{1e-4, 1e-4, true, 0.00025, 0.05};
    settings.parallel = true;
    const SimplexResult r = simplexMinimize(
        [&](const arma::vec &p) {
            // The coefficients as the taps take them.
            std::array<double, 9> c;
            for (std::size_t l = 0; l < c.size(); ++l)
                c[l] = static_cast<double>(static_cast<float>(p(l)));
            return error(re0.data(), im0.data(), *basis, c);
        },
        arma::vec(9, arma::fill::zeros), settings);
    std::vector<float> taps = taps0;
    for (std::size_t l = 0; l < basis->functions.size(); ++l) {
        const float c = static_cast<float>(r.x(l));
        const float *column = basis->functions[l].data();
        for (std::size_t i = 0; i < n; ++i)
            taps[i] += c * column[i];
    }
    return taps;
}
} // namespace

FrequencyGrid designGrid(double fs)
{
    return FrequencyGrid{fs, kBins, fs * pi / 8192.0, 0.0};
}

Spectrum linearizeTargetPhase(const Spectrum &target, const FrequencyGrid &design, double tau, int *joinBin)
{
    const int n = static_cast<int>(target.size());
    std::vector<double> phi(n);
    forEachBin(target.size(),
               [&](std::size_t k) { phi[k] = std::atan2(target[k].imag(), target[k].real()); });

    // Group delay over all but the top n/100 + 1 bins, differences wrapped into (−3π/2, π/2].
    const int count = std::max(n - n / 100 - 1, 0);
    std::vector<double> gd(count);
    for (int k = 0; k < count; ++k) {
        double diff = phi[k] - phi[k + 1];
        if (diff > pi / 2.0)
            diff -= 2.0 * pi;
        else if (diff <= -3.0 * pi / 2.0)
            diff += 2.0 * pi;
        gd[k] = diff / design.step;
    }
    int c = count;
    while (c > 0 && gd[c - 1] <= tau)
        --c;
    if (joinBin)
        *joinBin = c;

    Spectrum out(n);
    const double join = c < n ? phi[c] : 0.0;
    forEachBin(target.size(), [&](std::size_t i) {
        const int k = static_cast<int>(i);
        const double p = k < c ? phi[k] - join - c * design.step * tau : -k * design.step * tau;
        out[k] = std::abs(target[k]) * std::complex<double>(std::cos(p), std::sin(p));
    });
    return out;
}

Spectrum resampleMeasurement(const CxFloatVector &measurement, const FrequencyGrid &measurementGrid,
                             const FrequencyGrid &design)
{
    const double r = design.step / measurementGrid.step;
    const double size = static_cast<double>(measurement.size());
    Spectrum out(kBins);
    for (int k = 0; k < kBins && size - 0.5 > r * k; ++k) {
        const std::complex<float> v = measurement[static_cast<std::size_t>(std::round(r * k))];
        out[k] = std::complex<double>(v.real(), v.imag());
    }
    return out;
}

Spectrum hermitianSpectrum(const Spectrum &x)
{
    const std::size_t n = x.size();
    if (n < 2)
        throw std::invalid_argument("hermitianSpectrum: fewer than 2 bins");
    Spectrum y(2 * n - 2);
    for (std::size_t k = 0; k + 1 < n; ++k)
        y[k] = x[k];
    for (std::size_t k = n - 1; k < 2 * n - 2; ++k)
        y[k] = std::conj(x[2 * n - 2 - k]);
    return y;
}

double impulseCentroid(const Spectrum &x)
{
    const std::vector<double> h = DesignTransforms::inverseRealPart(hermitianSpectrum(x));
    double moment = 0.0;
    double energy = 0.0;
    for (std::size_t t = 0; t < h.size(); ++t) {
        const double e = h[t] * h[t];
        moment += static_cast<double>(t) * e;
        energy += e;
    }
    return moment / energy;
}

std::vector<float> frequencySamplingTaps(const Spectrum &full, const std::vector<float> &window)
{
    if (window.size() > full.size())
        throw std::invalid_argument("frequencySamplingTaps: window longer than the impulse response");
    const std::vector<double> x = DesignTransforms::inverseRealPart(full);
    std::vector<float> taps(window.size());
    for (std::size_t i = 0; i < taps.size(); ++i)
        taps[i] = static_cast<float>(static_cast<double>(window[i]) * x[i]);
    return taps;
}

double firDesignError(const std::vector<double> &a, const Spectrum &h, const Spectrum &g,
                      const FrequencyGrid &design, double tau)
{
    if (h.size() != a.size() || g.size() != a.size())
        throw std::invalid_argument("firDesignError: spectra of different lengths");
    const DesignError error(a, g, design, tau);
    return error(h.data());
}

} // namespace FirDesignSteps

std::unique_ptr<FirFilter> FirFilter::design(const CxFloatVector &measurement,
                                             const FrequencyGrid &measurementGrid,
                                             const FirDesignSpec &designSpec, const CrossoverTarget &target,
                                             const FrequencyGrid &resultGrid)
{
    using namespace FirDesignSteps;
    const double fs = resultGrid.sampleRate;
    if (!(fs > 0.0) || !std::isfinite(fs))
        throw std::invalid_argument(
            QStringLiteral("FIR design: sample rate %1 Hz is not a positive number").arg(fs).toStdString());
    // The FIR length is checked before anything of that length is allocated.
    const long long length = designSpec.irWindowing != 0 && !designSpec.window.empty()
                                 ? static_cast<long long>(designSpec.window.size())
                                 : static_cast<long long>(designSpec.taps);
    if (length < 1 || length > FirDesignSpec::maxTaps)
        throw std::invalid_argument(QStringLiteral("FIR design: FIR length %1 outside 1 ... %2")
                                        .arg(length)
                                        .arg(FirDesignSpec::maxTaps)
                                        .toStdString());
    const bool equalize = designSpec.equalizeMeasurement && !measurement.empty();
    if (equalize && (!(measurementGrid.step > 0.0) || !std::isfinite(measurementGrid.step)))
        throw std::invalid_argument("FIR design: the measurement grid's step is not a positive number");

    const FrequencyGrid design = designGrid(fs);
    const double tau = designSpec.targetDelay;

    Spectrum t(kBins);
    forEachBin(kBins, [&](std::size_t k) { t[k] = target.response(static_cast<int>(k) * design.step); });
    Spectrum tlin = linearizeTargetPhase(t, design, tau);

    Spectrum g(kBins, std::complex<double>(1.0, 0.0));
    double v = 0.0;
    if (equalize) {
        const Spectrum mr = resampleMeasurement(measurement, measurementGrid, design);
        v = impulseCentroid(mr);
        std::vector<double> m(kBins);
        forEachBin(kBins, [&](std::size_t k) { m[k] = std::abs(mr[k]); });
        const double binHz = design.step / (2.0 * pi);
        if (designSpec.lowPassOnly) {
            // No boost below the passband: everything under the first bin within 10 dB of the peak is raised
            // to that level.
            const std::vector<double> s = smoothOctaveFraction(m, binHz, 1.0);
            const double t1 = *std::max_element(s.begin(), s.end()) / 3.1627767086029053;
            int k = 1;
            while (k < kBins && !(static_cast<double>(static_cast<float>(m[k])) > t1))
                ++k;
            std::fill(m.begin(), m.begin() + k, t1);
        }
        m = smoothOctaveFraction(m, binHz, designSpec.smoothingOctFraction);
        const double t2 = *std::max_element(m.begin(), m.end()) / 100.0;
        for (double &x : m)
            x = x > t2 ? x : t2;
        forEachBin(kBins, [&](std::size_t k) {
            const double a = std::abs(mr[k]);
            g[k] = a > 0.0 ? m[k] * mr[k] / a : std::complex<double>(m[k], 0.0);
            tlin[k] /= g[k];
        });
    }

    const double d = fs * tau - v; // wanted position of the main impulse, samples
    std::vector<float> window;
    if (designSpec.irWindowing == 0) {
        window.assign(static_cast<std::size_t>(length), 1.0f);
    } else if (!designSpec.window.empty()) {
        window = designSpec.window;
    } else {
        const double c = d / designSpec.taps;
        // Each taper covers about a quarter of the way from the impulse to its end of the FIR.
        const float left = static_cast<float>(0.5 * std::clamp(c, 0.0, 1.0));
        const float right = static_cast<float>(0.5 * std::clamp(1.0 - c, 0.0, 1.0));
        window = taperedWindow(designSpec.taps, CosineTaper, left, CosineTaper, right);
    }

    std::vector<float> taps = designSpec.useOptimizer
                                  ? optimizeFirTaps(tlin, design, window, g, tau)
                                  : frequencySamplingTaps(hermitianSpectrum(tlin), window);
    if (equalize) {
        // 20 µPa times 10^(targetSpl/20): the pressure of targetSpl dB SPL.
        const float scale = static_cast<float>(2e-5 * std::exp(designSpec.targetSpl * 0.1151292546497023));
        for (float &x : taps)
            x *= scale;
    }
    std::unique_ptr<FirFilter> fir = FirFilter::fromTaps(taps, resultGrid, true);
    fir->setWindow(std::move(window));
    return fir;
}

} // namespace Ost
