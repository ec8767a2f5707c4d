#pragma once

#include "core/dsp/biquadparam.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/serialfilter.h"

#include <memory>
#include <vector>

namespace Ost {

// One user EQ section of a target.
struct TargetEq
{
    BiquadParam param;
    bool active = true;
};

// The target of a loudspeaker channel: two edges, user EQs and a spectral tilt; plus the auto-EQ settings that
// travel with it.
struct TargetResponseSettings
{
    qint32 highPassCharacteristic = IirFilter::Butterworth;
    double highPassFrequency = 20.0;   // Hz
    qint32 highPassOrder = 0;
    qint32 lowPassCharacteristic = IirFilter::Butterworth;
    double lowPassFrequency = 20000.0; // Hz
    qint32 lowPassOrder = 0;
    double tilt = 0.0;                 // dB per octave, 0 dB at 1 kHz
    double smoothingFraction = 3.0;    // octave fraction of the magnitude normalisation
    double maxBoostDb = 6.0;           // largest boost of the magnitude normalisation
    qint32 tapCount = 0;               // FIR length of the auto-EQ
    std::vector<TargetEq> eqs;
};

// highPass · lowPass · active EQs · (ω/(2π·1000))^p with p the tilt in octaves of 6.02 dB; 0 where the product is
// not a number. Edges with an order below 1 are flat. Immutable after construction.
class TargetResponse : public Filter
{
public:
    // Errors of the edge filters and biquads propagate; no target is built then.
    TargetResponse(const TargetResponseSettings &settings, const FrequencyGrid &grid);
    ~TargetResponse() override;

    std::complex<double> response(double omega) const override;
    // The edges and EQs on the grid's tables, block by block: within about 1e-14 relative of response.
    void evaluateBlock(const FrequencyGrid &g, std::size_t first, std::size_t count,
                       std::complex<double> *out) const override;
    double magnitudeAt(double omega) const;

    const IirFilter &highPass() const { return *m_highPass; }
    const IirFilter &lowPass() const { return *m_lowPass; }
    const SerialFilter &eqChain() const { return *m_eqChain; }
    double tiltExponent() const { return m_tiltExponent; }
    double tiltNormalisation() const { return m_tiltNormalisation; }

private:
    std::unique_ptr<IirFilter> m_highPass;
    std::unique_ptr<IirFilter> m_lowPass;
    std::unique_ptr<SerialFilter> m_eqChain;
    double m_tiltExponent;
    double m_tiltNormalisation;
};

} // namespace Ost
