#pragma once

// Block layout of a Gx preset image: device setup, inputs (the description's maximum), outputs, power
// limiter, extended hardware inputs, EQ and band-limiter biquads, band-limiter records, beam blob, mount
// angles, fixed FIR areas (1024 input, 512 output coefficients) and the name entries. Gx images carry no CRC.

#include "core/binary/abstractaddressschemer.h"

namespace Ost {
class PresetDescription;
}

namespace GxBin {

class AddressSchemer : public Ost::AbstractAddressSchemer
{
public:
    static constexpr int bandLimitersPerOutput = 4;
    static constexpr int biquadsPerBandLimiter = 1;
    static constexpr int inputFirLength = 1024;
    static constexpr int outputFirLength = 512;
    static constexpr int beamBlobSize = 256;

    // TreeExportFailure for counts beyond the 8-bit header fields.
    AddressSchemer(const Ost::PresetDescription &description, int outputs);

    quint8 inputCount() const override { return quint8(m_inputs); }
    quint8 outputCount() const override { return quint8(m_outputs); }
    quint16 extraCount() const override { return 0; }
    quint8 inputEqCount() const override { return quint8(m_inputEqs); }
    quint8 outputEqCount() const override { return quint8(m_outputEqs); }
    quint8 extraCount2() const override { return 0; }
    quint8 limiterCount() const override { return bandLimitersPerOutput; }
    quint32 deviceBlockOffset() const override { return m_device; }
    quint32 namesOffset() const override { return m_names; }
    quint32 reservedOffset() const override { return 0; }
    quint32 inputEqOffset(int i) const override { return m_inputEqBlock + quint32(i * m_inputEqs * 12); }
    quint32 inputOffsetB(int) const override { return m_inputLimiters; }
    quint32 nameEntryOffset(int i) const override { return m_names + quint32(24 * (i + 1)); }
    quint32 inputOffsetC(int i) const override { return m_inputFir + quint32(i * inputFirLength * 4); }

    quint32 outputEqOffset(int i) const { return m_outputEqBlock + quint32(i * m_outputEqs * 12); }
    quint32 outputBandLimiterOffset(int i) const
    {
        return m_bandLimiters + quint32(i * bandLimitersPerOutput * 12);
    }
    quint32 bandLimiterEqOffset(int i, int k) const
    {
        return m_bandBiquads + quint32((bandLimitersPerOutput * i + k) * 12 * biquadsPerBandLimiter);
    }
    quint32 outputFirOffset(int i) const { return m_outputFir + quint32(i * outputFirLength * 4); }
    quint32 outputNameOffset(int i) const { return m_names + quint32(24 * (i + m_inputs + 1)); }

    int hardwareInputCount() const { return m_hardwareInputs; }
    int beamParameterCount() const { return m_beamParameters; }
    // Bytes of the beam-blob block: shorter than the 256-byte text for 1 to 21 beam parameters.
    int beamBlobBytes() const { return m_beamParameters == 0 ? beamBlobSize : 12 * m_beamParameters; }

    quint32 inputsOffset() const { return m_inputsBlock; }
    quint32 outputsOffset() const { return m_outputsBlock; }
    quint32 powerLimiterOffset() const { return m_powerLimiter; }
    quint32 hardwareInputsOffset() const { return m_hardwareInputsBlock; }
    quint32 beamBlobOffset() const { return m_beamBlob; }
    quint32 mountAnglesOffset() const { return m_mountAnglesBlock; }

private:
    int m_inputs, m_outputs, m_inputEqs, m_outputEqs, m_hardwareInputs, m_beamParameters, m_mountAngles;
    quint32 m_device, m_inputsBlock, m_outputsBlock, m_powerLimiter, m_hardwareInputsBlock, m_inputEqBlock,
        m_outputEqBlock, m_bandBiquads, m_inputLimiters, m_bandLimiters, m_beamBlob, m_mountAnglesBlock,
        m_inputFir, m_outputFir, m_names;
};

} // namespace GxBin
