#pragma once

// Block layout of a DA global preset image: device block, the description's maximum of input records, the
// preset's output records, the maximum of amplifier records, one speaker-preset reference per output, the
// input EQ biquads and the name entries (device, then each input). The CRC covers the whole image.

#include "core/binary/abstractaddressschemer.h"

namespace Ost {
class PresetDescription;
}

namespace DAGlobalBin {

class AddressSchemer : public Ost::AbstractAddressSchemer
{
public:
    // inputs: the description's maximum of inputs; outputs: the preset's outputs. Amplifiers and EQs per
    // input are the description's maxima.
    AddressSchemer(const Ost::PresetDescription &description, int inputs, int outputs);

    quint8 inputCount() const override { return m_inputs; }
    quint8 outputCount() const override { return m_outputs; }
    quint16 extraCount() const override { return 0; }
    quint8 inputEqCount() const override { return m_eqs; }
    quint8 outputEqCount() const override { return 0; }
    quint8 extraCount2() const override { return 0; }
    quint8 limiterCount() const override { return 0; }
    quint32 deviceBlockOffset() const override { return m_device; }
    quint32 namesOffset() const override { return m_names; }
    quint32 reservedOffset() const override { return 0; }
    quint32 inputEqOffset(int i) const override { return m_eqBlock + quint32(i) * m_eqBytes; }
    quint32 inputOffsetB(int) const override { return 0; }
    quint32 nameEntryOffset(int i) const override { return m_names + quint32(24 * (i + 1)); }
    quint32 inputOffsetC(int) const override { return 0; }
    quint32 checksummedLength() const override { return size; }

    int ampCount() const { return m_amps; }
    quint32 inputsOffset() const { return m_inputsBlock; }
    quint32 outputsOffset() const { return m_outputsBlock; }
    quint32 ampsOffset() const { return m_ampsBlock; }
    quint32 referencesOffset() const { return m_refsBlock; }
    quint32 referenceOffset(int i) const { return m_refsBlock + quint32(52 * i); }

private:
    quint8 m_inputs, m_outputs, m_amps, m_eqs;
    quint32 m_eqBytes;
    quint32 m_device, m_inputsBlock, m_outputsBlock, m_ampsBlock, m_refsBlock, m_eqBlock, m_names;
};

} // namespace DAGlobalBin
