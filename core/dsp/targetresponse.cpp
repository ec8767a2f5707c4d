/*
 * Combines two edge filters, a chain of EQ biquads and a power-law tilt into one response. The
 * constructor builds the parts and turns the tilt into an exponent and a scale factor, which both
 * evaluation paths then share. One path takes a single frequency, the other fills a range of grid
 * bins block by block; they multiply in the same order and replace NaN by the same rule, so a
 * change to one belongs in the other.
 */
#include "core/dsp/targetresponse.h"

#include <algorithm>
#include <cmath>

namespace Ost {

// The exponent is tilt / (20·log10 2). A tilt of 3 gives about 0.498, and 2^0.498 is about 1.41,
// or 3 dB per doubling of frequency. The normalisation is 2π·1000 raised to the negated exponent,
// which makes the gain 1 at 1 kHz. It reads m_tiltExponent, so that member must stay declared
// before it.
TargetResponse::TargetResponse(const TargetResponseSettings &s, const FrequencyGrid &grid)
    : Filter(grid),
      m_highPass(std::make_unique<IirFilter>(s.highPassFrequency, IirFilter::HighPass, s.highPassCharacteristic,
                                             s.highPassOrder, grid)),
      m_lowPass(std::make_unique<IirFilter>(s.lowPassFrequency, IirFilter::LowPass, s.lowPassCharacteristic,
                                            s.lowPassOrder, grid)),
      m_eqChain(std::make_unique<SerialFilter>(grid)),
      m_tiltExponent(0.05 / (std::log10(20.0) - 1.0) * s.tilt),
      m_tiltNormalisation(std::pow(6283.185307179586, -m_tiltExponent))
{
    for (const TargetEq &eq : s.eqs) {
        if (eq.active)
            m_eqChain->append(std::make_shared<BiquadFilter>(eq.param, grid));
    }
}

TargetResponse::~TargetResponse()
{
    // Released in this order: EQ chain, low pass, high pass.
    m_eqChain.reset();
    m_lowPass.reset();
    m_highPass.reset();
}

std::complex<double> TargetResponse::response(double omega) const
{
    const double t = std::pow(omega, m_tiltExponent) * m_tiltNormalisation;
    std::complex<double> h = complexProduct(m_highPass->response(omega), m_lowPass->response(omega));
    h = complexProduct(h, m_eqChain->response(omega));
    h = complexProduct(h, std::complex<double>(t, 0.0));
    // At ω = 0 a negative tilt makes the power infinite, and infinity times a zero response is
    // NaN.
    if (std::isnan(h.real()))
        return {0.0, 0.0};
    return h;
}

void TargetResponse::evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                                   std::complex<double> *out) const
{
    // Scratch space for two factors only; the high pass is written straight into out and
    // multiplied in place.
    std::complex<double> low[blockSize];
    std::complex<double> eqs[blockSize];
    for (std::size_t done = 0; done < count; done += blockSize) {
        // The last block takes just the remainder, so nothing is written past out + count.
        const std::size_t m = std::min(blockSize, count - done);
        std::complex<double> *h = out + done;
        m_highPass->evaluateBlock(g, first + done, m, h);
        m_lowPass->evaluateBlock(g, first + done, m, low);
        m_eqChain->evaluateBlock(g, first + done, m, eqs);
        for (std::size_t k = 0; k < m; ++k) {
            // The tilt needs the bin's absolute position on g, hence first and done are added to
            // k.
            const double omega = static_cast<double>(first + done + k) * g.step;
            const double t = std::pow(omega, m_tiltExponent) * m_tiltNormalisation;
            std::complex<double> v = complexProduct(h[k], low[k]);
            v = complexProduct(v, eqs[k]);
            v = complexProduct(v, std::complex<double>(t, 0.0));
            h[k] = std::isnan(v.real()) ? std::complex<double>(0.0, 0.0) : v;
        }
    }
}

double TargetResponse::magnitudeAt(double omega) const
{
    const std::complex<double> h = response(omega);
    return std::hypot(h.real(), h.imag());
}

} // namespace Ost
