#include "core/dsp/firdesign.h"

#include "core/dsp/firdesignerror.h"
#include "core/dsp/magnitudenormalization.h"
#include "core/dsp/simplexminimizer.h"

#include <boost/math/constants/constants.hpp>

#include <armadillo>
#include <boost/math/special_functions/legendre.hpp>

#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ost {

namespace FirDesignSteps {

namespace {
using boost::math::double_constants::pi;
constexpr int kBins = 8193;
constexpr int kLength = 16384;

// The design error with everything that does not depend on the taps computed once. Bins are kept as split
// real and imaginary arrays, padded with bins of weight 0, for the vector loops of firDesignErrorSquared. Not
// thread-safe: the candidate's bins and phases live in the object.
class DesignError
{
public:
    DesignError(const std::vector<double> &a, const Spectrum &g, const FrequencyGrid &design, double tau)
        : m_bins(a.size()),
          m_padded((a.size() + 2 * firDesignErrorLanes - 1) / firDesignErrorLanes * firDesignErrorLanes),
          m_a(m_padded, 0.0), m_dbA(m_padded, 0.0), m_gainOverF(m_padded, 0.0), m_gRe(m_padded, 1.0),
          m_gIm(m_padded, 0.0), m_hRe(m_padded, 1.0), m_hIm(m_padded, 0.0), m_psi(m_padded), m_w(m_padded)
    {
        for (std::size_t k = 0; k < m_bins; ++k) {
            m_a[k] = a[k];
            m_dbA[k] = 20.0 * std::log10(std::max(a[k], 1e-4));
            const double f = std::clamp(static_cast<double>(k) * design.step / (2.0 * pi), 20.0, 20000.0);
            m_gainOverF[k] = std::abs(g[k]) / f;
            m_gRe[k] = g[k].real();
            m_gIm[k] = g[k].imag();
        }
        m_view.padded = m_padded;
        m_view.step = design.step;
        m_view.tau = tau;
        m_view.a = m_a.data();
        m_view.dbA = m_dbA.data();
        m_view.gainOverF = m_gainOverF.data();
        m_view.gRe = m_gRe.data();
        m_view.gIm = m_gIm.data();
        m_view.hRe = m_hRe.data();
        m_view.hIm = m_hIm.data();
        m_view.psi = m_psi.data();
        m_view.w = m_w.data();
    }
    // m_view points into the object's own arrays.
    DesignError(const DesignError &) = delete;
    DesignError &operator=(const DesignError &) = delete;

    double operator()(const Spectrum &h)
    {
        for (std::size_t k = 0; k < m_bins; ++k) {
            m_hRe[k] = h[k].real();
            m_hIm[k] = h[k].imag();
        }
        return std::sqrt(firDesignErrorSquared(m_view));
    }

    double operator()(const std::complex<float> *h)
    {
        for (std::size_t k = 0; k < m_bins; ++k) {
            m_hRe[k] = static_cast<double>(h[k].real());
            m_hIm[k] = static_cast<double>(h[k].imag());
        }
        return std::sqrt(firDesignErrorSquared(m_view));
    }

private:
    std::size_t m_bins;
    std::size_t m_padded;
    std::vector<double> m_a, m_dbA, m_gainOverF, m_gRe, m_gIm;
    std::vector<double> m_hRe, m_hIm, m_psi, m_w;
    FirDesignErrorBins m_view;
};

// Refines the taps by nine coefficients of associated Legendre functions P_l¹ (l = 1 … 9) over the FIR, which
// vanish at both ends and so leave the window's edges alone. An evaluation perturbs the taps in one buffer
// and transforms them with one FFT set-up, so that the optimiser's loop allocates nothing.
std::vector<float> optimizeFirTaps(const Spectrum &tlin, const FrequencyGrid &design,
                                   const std::vector<float> &window, const Spectrum &g, double tau)
{
    const std::vector<float> taps0 = frequencySamplingTaps(hermitianSpectrum(tlin), window);
    const std::size_t n = window.size();
    const arma::fvec u = arma::linspace<arma::fvec>(-1.0f, 1.0f, n);
    std::vector<std::vector<float>> legendre(9, std::vector<float>(n));
    for (int l = 1; l <= 9; ++l) {
        for (std::size_t i = 0; i < n; ++i)
            legendre[l - 1][i] = static_cast<float>(boost::math::legendre_p(l, 1, static_cast<double>(u(i))));
    }
    std::vector<float> taps(n);
    const auto perturb = [&](const arma::vec &p) {
        taps = taps0;
        for (std::size_t l = 0; l < legendre.size(); ++l) {
            const float c = static_cast<float>(p(l));
            const float *column = legendre[l].data();
            for (std::size_t i = 0; i < n; ++i)
                taps[i] += c * column[i];
        }
    };

    std::vector<double> a(tlin.size());
    for (std::size_t k = 0; k < tlin.size(); ++k)
        a[k] = std::abs(tlin[k]);
    DesignError error(a, g, design, tau);
    Fft fft(design.binCount);
    std::vector<std::complex<float>> h(design.binCount);

    const SimplexResult r = simplexMinimize(
        [&](const arma::vec &p) {
            perturb(p);
            fft.forwardPadded(taps.data(), n, h.data());
            return error(h.data());
        },
        arma::vec(9, arma::fill::zeros), SimplexSettings{1e-4, 1e-4, true, 0.00025, 0.05});
    perturb(r.x);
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
    for (int k = 0; k < n; ++k)
        phi[k] = std::atan2(target[k].imag(), target[k].real());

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
    for (int k = 0; k < n; ++k) {
        const double p = k < c ? phi[k] - join - c * design.step * tau : -k * design.step * tau;
        out[k] = std::abs(target[k]) * std::complex<double>(std::cos(p), std::sin(p));
    }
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
    const arma::cx_vec h = arma::ifft(arma::cx_vec(hermitianSpectrum(x)));
    double moment = 0.0;
    double energy = 0.0;
    for (arma::uword t = 0; t < h.n_elem; ++t) {
        const double e = h(t).real() * h(t).real();
        moment += static_cast<double>(t) * e;
        energy += e;
    }
    return moment / energy;
}

std::vector<float> frequencySamplingTaps(const Spectrum &full, const std::vector<float> &window)
{
    if (window.size() > full.size())
        throw std::invalid_argument("frequencySamplingTaps: window longer than the impulse response");
    const arma::cx_vec x = arma::ifft(arma::cx_vec(full));
    std::vector<float> taps(window.size());
    for (std::size_t i = 0; i < taps.size(); ++i)
        taps[i] = static_cast<float>(static_cast<double>(window[i]) * x(i).real());
    return taps;
}

double firDesignError(const std::vector<double> &a, const Spectrum &h, const Spectrum &g,
                      const FrequencyGrid &design, double tau)
{
    if (h.size() != a.size() || g.size() != a.size())
        throw std::invalid_argument("firDesignError: spectra of different lengths");
    DesignError error(a, g, design, tau);
    return error(h);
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
    for (int k = 0; k < kBins; ++k)
        t[k] = target.response(k * design.step);
    Spectrum tlin = linearizeTargetPhase(t, design, tau);

    Spectrum g(kBins, std::complex<double>(1.0, 0.0));
    double v = 0.0;
    if (equalize) {
        const Spectrum mr = resampleMeasurement(measurement, measurementGrid, design);
        v = impulseCentroid(mr);
        std::vector<double> m(kBins);
        for (int k = 0; k < kBins; ++k)
            m[k] = std::abs(mr[k]);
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
        for (int k = 0; k < kBins; ++k) {
            const double a = std::abs(mr[k]);
            g[k] = a > 0.0 ? m[k] * mr[k] / a : std::complex<double>(m[k], 0.0);
            tlin[k] /= g[k];
        }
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
