#include "core/dsp/sectionproduct.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/phasortable.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Ost {

namespace {

constexpr std::size_t kBlock = Filter::blockSize;
// Sections whose numerators and denominators are multiplied before one division. A section's factors stay
// far from 2^±64 for any design the biquads make, so eight of them stay within the double range.
constexpr std::size_t kGroup = 8;

struct Split
{
    double re[kBlock];
    double im[kBlock];
};

// N and D of one section at the phasors of bin k; zero marks a denominator that is zero or not finite.
inline void sectionAt(const BiquadCoefficients &q, double c1, double s1, double c2, double s2, double &nr,
                      double &ni, double &dr, double &di, bool &zero)
{
    constexpr double largest = std::numeric_limits<double>::max();
    nr = q.b0 + q.b1 * c1 + q.b2 * c2;
    ni = -(q.b1 * s1 + q.b2 * s2);
    dr = 1.0 + q.a1 * c1 + q.a2 * c2;
    di = -(q.a1 * s1 + q.a2 * s2);
    zero = !(std::fabs(dr) <= largest) | !(std::fabs(di) <= largest) | ((dr == 0.0) & (di == 0.0));
}

// acc ·= ∏ N_s / ∏ D_s over the sections at the phasors of bins k < m; bad[k] = 1 where a denominator is zero
// or not finite. Plain loops over split arrays, so that each clone vectorises for its instruction set.
__attribute__((target_clones("avx2", "default"))) void
multiplySections(const BiquadCoefficients *c, std::size_t n, const double *__restrict cos1,
                 const double *__restrict sin1, const double *__restrict cos2, const double *__restrict sin2,
                 std::size_t m, double *__restrict accRe, double *__restrict accIm, double *__restrict bad)
{
    double nr[kBlock], ni[kBlock], dr[kBlock], di[kBlock];
    for (std::size_t s0 = 0; s0 < n; s0 += kGroup) {
        const std::size_t s1 = std::min(n, s0 + kGroup);
        // The first section of a group is taken as it is, so that a lone section divides exactly as its point
        // response does.
        const BiquadCoefficients q0 = c[s0];
        for (std::size_t k = 0; k < m; ++k) {
            bool zero;
            sectionAt(q0, cos1[k], sin1[k], cos2[k], sin2[k], nr[k], ni[k], dr[k], di[k], zero);
            bad[k] = zero ? 1.0 : bad[k];
        }
        for (std::size_t s = s0 + 1; s < s1; ++s) {
            const BiquadCoefficients q = c[s];
            for (std::size_t k = 0; k < m; ++k) {
                double snr, sni, sdr, sdi;
                bool zero;
                sectionAt(q, cos1[k], sin1[k], cos2[k], sin2[k], snr, sni, sdr, sdi, zero);
                bad[k] = zero ? 1.0 : bad[k];
                const double pnr = nr[k], pni = ni[k], pdr = dr[k], pdi = di[k];
                nr[k] = pnr * snr - pni * sni;
                ni[k] = pnr * sni + pni * snr;
                dr[k] = pdr * sdr - pdi * sdi;
                di[k] = pdr * sdi + pdi * sdr;
            }
        }
        // N / D by Smith's method, both candidates computed and one selected, then into the accumulator.
        for (std::size_t k = 0; k < m; ++k) {
            const bool realLarger = std::fabs(dr[k]) >= std::fabs(di[k]);
            const double pivot = realLarger ? dr[k] : di[k];
            const double other = realLarger ? di[k] : dr[k];
            const double r = other / pivot;
            const double den = pivot + other * r;
            const double qr = (realLarger ? nr[k] + ni[k] * r : nr[k] * r + ni[k]) / den;
            const double qi = (realLarger ? ni[k] - nr[k] * r : ni[k] * r - nr[k]) / den;
            const double ar = accRe[k], ai = accIm[k];
            accRe[k] = ar * qr - ai * qi;
            accIm[k] = ar * qi + ai * qr;
        }
    }
}

} // namespace

void SectionProduct::evaluate(const BiquadFilter *const *sections, std::size_t sectionCount,
                              const Filter *const *others, std::size_t otherCount, const FrequencyGrid &g,
                              std::size_t first, std::size_t count, std::complex<double> *out)
{
    // Sections by the phasor table of their sample rate (a chain has one or two rates); sections beyond a
    // table's bins go point by point.
    struct Run
    {
        std::shared_ptr<const PhasorTable> table;
        QVarLengthArray<BiquadCoefficients, 64> coefficients;
    };
    QVarLengthArray<Run, 2> runs;
    QVarLengthArray<const BiquadFilter *, 4> pointSections;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const BiquadFilter *s = sections[i];
        const double rate = s->grid().sampleRate;
        Run *run = std::find_if(runs.begin(), runs.end(), [&](const Run &r) { return r.table->isFor(g, rate); });
        if (run == runs.end()) {
            std::shared_ptr<const PhasorTable> table = s->phasors(g);
            if (first + count > table->size()) {
                pointSections.append(s);
                continue;
            }
            runs.append(Run{std::move(table), {}});
            run = runs.end() - 1;
        }
        run->coefficients.append(s->coefficients());
    }

    Split acc;
    double bad[kBlock];
    std::complex<double> member[kBlock];
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t done = 0; done < count; done += kBlock) {
        const std::size_t m = std::min(kBlock, count - done);
        const std::size_t at = first + done;
        std::fill_n(acc.re, m, 1.0);
        std::fill_n(acc.im, m, 0.0);
        std::fill_n(bad, m, 0.0);
        for (const Run &r : runs)
            multiplySections(r.coefficients.data(), r.coefficients.size(), r.table->cos1() + at,
                             r.table->sin1() + at, r.table->cos2() + at, r.table->sin2() + at, m, acc.re, acc.im,
                             bad);
        for (std::size_t i = 0; i < otherCount + std::size_t(pointSections.size()); ++i) {
            if (i < otherCount) {
                others[i]->evaluateBlock(g, at, m, member);
            } else {
                for (std::size_t k = 0; k < m; ++k)
                    member[k] = pointSections[int(i - otherCount)]->response(double(at + k) * g.step);
            }
            for (std::size_t k = 0; k < m; ++k) {
                const double ar = acc.re[k], ai = acc.im[k];
                acc.re[k] = ar * member[k].real() - ai * member[k].imag();
                acc.im[k] = ar * member[k].imag() + ai * member[k].real();
            }
        }
        for (std::size_t k = 0; k < m; ++k)
            out[done + k] = bad[k] != 0.0 ? std::complex<double>(nan, nan) : std::complex<double>(acc.re[k], acc.im[k]);
    }
}

} // namespace Ost
