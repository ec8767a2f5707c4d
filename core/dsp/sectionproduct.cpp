#include "core/dsp/sectionproduct.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/biquadsection.h"
#include "core/dsp/phasortable.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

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

// N / D by Smith's method, both candidates computed and one selected.
inline void quotient(double nr, double ni, double dr, double di, double &qr, double &qi)
{
    const bool realLarger = std::fabs(dr) >= std::fabs(di);
    const double pivot = realLarger ? dr : di;
    const double other = realLarger ? di : dr;
    const double r = other / pivot;
    const double den = pivot + other * r;
    qr = (realLarger ? nr + ni * r : nr * r + ni) / den;
    qi = (realLarger ? ni - nr * r : ni * r - nr) / den;
}

// acc ·= ∏ N_s / ∏ D_s over the sections at the phasors of bins k < m, or acc = that product when assign is
// set; bad[k] = 1 where a denominator is zero or not finite. Plain loops over split arrays, so that each
// clone vectorises for its instruction set. A group of one section divides in the same pass; a lone section
// assigned to acc divides exactly as its point response does.
__attribute__((target_clones("avx2", "default"))) void
multiplySections(const BiquadCoefficients *c, std::size_t n, const double *__restrict cos1,
                 const double *__restrict sin1, const double *__restrict cos2, const double *__restrict sin2,
                 std::size_t m, bool assign, double *__restrict accRe, double *__restrict accIm,
                 double *__restrict bad)
{
    double nr[kBlock], ni[kBlock], dr[kBlock], di[kBlock];
    for (std::size_t s0 = 0; s0 < n; s0 += kGroup, assign = false) {
        const std::size_t s1 = std::min(n, s0 + kGroup);
        const BiquadCoefficients q0 = c[s0];
        if (s1 == s0 + 1 && assign) {
            // NaN of a bad denominator comes with the section's own response.
            for (std::size_t k = 0; k < m; ++k)
                evaluateBiquadSection(q0, cos1[k], sin1[k], cos2[k], sin2[k], accRe[k], accIm[k]);
            continue;
        }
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
        if (assign) {
            for (std::size_t k = 0; k < m; ++k)
                quotient(nr[k], ni[k], dr[k], di[k], accRe[k], accIm[k]);
            continue;
        }
        for (std::size_t k = 0; k < m; ++k) {
            double qr, qi;
            quotient(nr[k], ni[k], dr[k], di[k], qr, qi);
            const double ar = accRe[k], ai = accIm[k];
            accRe[k] = ar * qr - ai * qi;
            accIm[k] = ar * qi + ai * qr;
        }
    }
}

// The block's product, NaN where a denominator was bad, in the caller's precision.
__attribute__((target_clones("avx2", "default"))) void storeBlock(const double *__restrict re,
                                                                  const double *__restrict im,
                                                                  const double *__restrict bad, std::size_t m,
                                                                  std::complex<float> *__restrict out)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    float *o = reinterpret_cast<float *>(out);
    for (std::size_t k = 0; k < m; ++k) {
        o[2 * k] = bad[k] != 0.0 ? nan : static_cast<float>(re[k]);
        o[2 * k + 1] = bad[k] != 0.0 ? nan : static_cast<float>(im[k]);
    }
}

void storeBlock(const double *re, const double *im, const double *bad, std::size_t m,
                std::complex<double> *out)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = 0; k < m; ++k)
        out[k] = bad[k] != 0.0 ? std::complex<double>(nan, nan) : std::complex<double>(re[k], im[k]);
}

__attribute__((target_clones("avx2", "default"))) void
loneSection(const BiquadCoefficients &c, const double *__restrict cos1, const double *__restrict sin1,
            const double *__restrict cos2, const double *__restrict sin2, std::size_t m,
            std::complex<float> *__restrict out)
{
    float *o = reinterpret_cast<float *>(out);
    for (std::size_t k = 0; k < m; ++k) {
        double re, im;
        evaluateBiquadSection(c, cos1[k], sin1[k], cos2[k], sin2[k], re, im);
        o[2 * k] = static_cast<float>(re);
        o[2 * k + 1] = static_cast<float>(im);
    }
}

template<typename Out>
void evaluateProduct(const BiquadFilter *const *sections, std::size_t sectionCount,
                     const Filter *const *others, std::size_t otherCount, const FrequencyGrid &g,
                     std::size_t first, std::size_t count, Out *out)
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
        Run *run =
            std::find_if(runs.begin(), runs.end(), [&](const Run &r) { return r.table->isFor(g, rate); });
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

    // A lone section straight into single precision, without the block's running product.
    if constexpr (std::is_same_v<Out, std::complex<float>>) {
        if (otherCount == 0 && pointSections.empty() && runs.size() == 1 && runs[0].coefficients.size() == 1) {
            const PhasorTable &t = *runs[0].table;
            loneSection(runs[0].coefficients[0], t.cos1() + first, t.sin1() + first, t.cos2() + first,
                        t.sin2() + first, count, out);
            return;
        }
    }

    Split acc;
    double bad[kBlock];
    std::complex<double> member[kBlock];
    for (std::size_t done = 0; done < count; done += kBlock) {
        const std::size_t m = std::min(kBlock, count - done);
        const std::size_t at = first + done;
        std::fill_n(bad, m, 0.0);
        bool assign = true;
        for (const Run &r : runs) {
            multiplySections(r.coefficients.data(), r.coefficients.size(), r.table->cos1() + at,
                             r.table->sin1() + at, r.table->cos2() + at, r.table->sin2() + at, m, assign,
                             acc.re, acc.im, bad);
            assign = false;
        }
        if (assign) {
            std::fill_n(acc.re, m, 1.0);
            std::fill_n(acc.im, m, 0.0);
        }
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
        storeBlock(acc.re, acc.im, bad, m, out + done);
    }
}

} // namespace

void SectionProduct::evaluate(const BiquadFilter *const *sections, std::size_t sectionCount,
                              const Filter *const *others, std::size_t otherCount, const FrequencyGrid &g,
                              std::size_t first, std::size_t count, std::complex<double> *out)
{
    evaluateProduct(sections, sectionCount, others, otherCount, g, first, count, out);
}

void SectionProduct::evaluate(const BiquadFilter *const *sections, std::size_t sectionCount,
                              const Filter *const *others, std::size_t otherCount, const FrequencyGrid &g,
                              std::size_t first, std::size_t count, std::complex<float> *out)
{
    evaluateProduct(sections, sectionCount, others, otherCount, g, first, count, out);
}

} // namespace Ost
