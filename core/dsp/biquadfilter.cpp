/*
 * Turns one EQ band into digital filter coefficients and evaluates them as a complex response, at
 * a single frequency or over a range of grid bins. The coefficients are computed once in the
 * constructor and only read afterwards; the one member that changes later is the cached phasor
 * table, which is exchanged atomically so that threads can share a filter. Single frequencies go
 * through evaluateBiquadSection, blocks and whole grids through SectionProduct with this filter as
 * the only section.
 */
#include "core/dsp/biquadfilter.h"

#include "core/dsp/biquadsection.h"
#include "core/dsp/phasortable.h"
#include "core/dsp/sectionproduct.h"

#include <boost/math/constants/constants.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Ost {

namespace {
using boost::math::double_constants::pi;

bool isCutType(int type)
{
    return type >= 4 && type <= 8;
}

bool isFirstOrder(int type)
{
    return type == 0 || type == 2 || type == 5 || type == 7 || type == 9;
}
} // namespace

BiquadFilter::BiquadFilter(const BiquadParam &param, const FrequencyGrid &grid)
    : Filter(grid), m_param(param), m_coefficients(design(param, grid.sampleRate))
{
}

BiquadFilter::BiquadFilter(double frequency, int type, double quality, double gain, const FrequencyGrid &grid)
    : BiquadFilter(BiquadParam{frequency, type, quality, gain}, grid)
{
}

BiquadFilter::BiquadFilter(const BiquadFilter &other)
    : Filter(other), m_table(std::atomic_load(&other.m_table)), m_param(other.m_param),
      m_coefficients(other.m_coefficients)
{
}

BiquadCoefficients BiquadFilter::design(const BiquadParam &p, double fs)
{
    if (p.type < 0 || p.type > 10)
        throw std::runtime_error("Illegal Biquad Type");

    const double theta = pi * p.frequency / fs;
    const double K = std::tan(theta);
    // The magnitude alone goes in here, so +6 dB and -6 dB both give A of about 1.995; the sign
    // acts only through the swap below.
    const double A = std::pow(10.0, std::fabs(p.gain) / 20.0);
    const double Q = p.quality;
    // Used by the bell only: at 12 kHz and a 48 kHz rate cos(theta) is 0.707, so a quality of 1
    // acts as 0.707 and widens the band.
    const double Qc = p.quality * std::cos(theta);

    // Analogue prototype (h·s² + g·s + b) / (l·s² + f·s + m), s = i at the design frequency.
    double h = 0, g = 0, b = 0, l = 0, f = 0, m = 0;
    switch (p.type) {
    case 0: h = 0; g = 0; b = 1; l = 0; f = 1; m = 1; break;
    case 1: h = 0; g = 0; b = 1; l = 1; f = 1 / Q; m = 1; break;
    case 2: h = 0; g = 1; b = 0; l = 0; f = 1; m = 1; break;
    case 3: h = 1; g = 0; b = 0; l = 1; f = 1 / Q; m = 1; break;
    case 4: h = 1; g = A / Qc; b = 1; l = 1; f = 1 / Qc; m = 1; break;
    case 5: h = 0; g = 1; b = A; l = 0; f = 1; m = 1; break;
    case 6: h = 1; g = std::sqrt(A) / Q; b = A; l = 1; f = 1 / Q; m = 1; break;
    case 7: h = 0; g = A; b = 1; l = 0; f = 1; m = 1; break;
    case 8: h = A; g = std::sqrt(A) / Q; b = 1; l = 1; f = 1 / Q; m = 1; break;
    case 9: h = 0; g = -1; b = 1; l = 0; f = 1; m = 1; break;
    case 10: h = 1; g = -1 / Q; b = 1; l = 1; f = 1 / Q; m = 1; break;
    }
    // A cut is the exact inverse of the boost of the same magnitude.
    if (p.gain < 0 && isCutType(p.type)) {
        std::swap(h, l);
        std::swap(g, f);
        std::swap(b, m);
    }

    const double K2 = K * K;
    // Bilinear substitution s = (1 - z⁻¹) / (K·(1 + z⁻¹)), multiplied out by K²·(1 + z⁻¹)²;
    // dividing by a0 makes the leading denominator coefficient 1.
    const double a0 = m * K2 + f * K + l;
    BiquadCoefficients c;
    c.b0 = (b * K2 + g * K + h) / a0;
    c.b1 = 2 * (b * K2 - h) / a0;
    c.b2 = (b * K2 - g * K + h) / a0;
    c.a1 = 2 * (m * K2 - l) / a0;
    c.a2 = (m * K2 - f * K + l) / a0;

    // With h = l = 0 both polynomials share a factor 1 + z⁻¹, and cancelling it leaves the outer
    // coefficients. Type 0 with K = 1 goes from b = 0.5, 1, 0.5 to 0.5, 0.5. The copies must come
    // before the zeroing.
    if (isFirstOrder(p.type)) {
        c.b1 = c.b2;
        c.a1 = c.a2;
        c.b2 = 0;
        c.a2 = 0;
    }
    if (isCutType(p.type) && std::fabs(p.gain) < 0.01) {
        c.b0 = 1.000000238;
        c.b1 = c.b2 = c.a1 = c.a2 = 0;
    }
    return c;
}

std::complex<double> BiquadFilter::response(double omega) const
{
    const double x = omega / grid().sampleRate;
    double re, im;
    evaluateBiquadSection(m_coefficients, std::cos(x), std::sin(x), std::cos(2.0 * x), std::sin(2.0 * x), re,
                          im);
    return {re, im};
}

std::shared_ptr<const PhasorTable> BiquadFilter::phasors(const FrequencyGrid &g) const
{
    // Threads that miss together may each fetch and store a table; each returns its own local
    // pointer, so a later store cannot change or free what it uses.
    std::shared_ptr<const PhasorTable> table = std::atomic_load(&m_table);
    if (!table || !table->isFor(g, grid().sampleRate)) {
        table = PhasorTable::get(g, grid().sampleRate);
        std::atomic_store(&m_table, table);
    }
    return table;
}

bool BiquadFilter::appendSections(std::vector<const BiquadFilter *> &sections) const
{
    // A bare pointer without ownership: this filter must outlive the list's use.
    sections.push_back(this);
    return true;
}

void BiquadFilter::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                                 std::complex<double> *out) const
{
    const BiquadFilter *self = this;
    SectionProduct::evaluate(&self, 1, nullptr, 0, g, first, count, out);
}

CxFloatVector BiquadFilter::responseOnGrid() const
{
    const BiquadFilter *self = this;
    CxFloatVector r(grid().binCount);
    SectionProduct::evaluate(&self, 1, nullptr, 0, grid(), 0, r.size(), r.data());
    return r;
}

} // namespace Ost
