#pragma once

// Block layout of a Kyr amplifier preset image: device, inputs, outputs, spare, hardware outputs, input and
// output biquads, filters, crossover-FIR records, band limiters with their biquads, the name and last the FIR
// coefficients, which the image CRC leaves out.

#include "core/binary/abstractaddressschemer.h"

#include <QVector>

namespace Ost {
class PresetDescription;
}

namespace KyrBin {

class AddressSchemer : public Ost::AbstractAddressSchemer
{
public:
    static constexpr int outputEqBiquads = 32;

    // Counts of the preset (non-virtual outputs only), limits of the description. TreeExportFailure for
    // counts beyond the 8-bit header fields or FIR counts beyond the 16-bit ones.
    AddressSchemer(const Ost::PresetDescription &description, int nIn, int nOut, int nHw,
                   const QVector<int> &firCounts);

    quint8 inputCount() const override { return quint8(m_nIn); }
    quint8 outputCount() const override { return quint8(m_nOut); }
    quint16 extraCount() const override { return 0; }
    quint8 hardwareOutputCount() const override { return quint8(m_nHw); }
    quint8 inputEqCount() const override { return quint8(m_eqIn); }
    quint8 outputEqCount() const override { return outputEqBiquads; }
    quint8 extraCount2() const override { return 0; }
    quint8 limiterCount() const override { return quint8(m_nPeak + m_nRms); }
    quint32 deviceBlockOffset() const override { return m_device; }
    quint32 namesOffset() const override { return m_name; }
    quint32 reservedOffset() const override { return 0; }
    quint32 inputEqOffset(int i) const override { return m_inputBiquads + quint32(i * m_eqIn * 12); }
    quint32 inputOffsetB(int) const override { return 0; }
    quint32 nameEntryOffset(int) const override { return 0; }
    quint32 checksummedLength() const override { return m_fir; }

    int filtersPerOutput() const { return m_filt; }
    int peakLimitersPerOutput() const { return m_nPeak; }
    int rmsLimitersPerOutput() const { return m_nRms; }
    const QVector<int> &firCounts() const { return m_firCounts; }
    int firTotal() const { return m_firTotal; }

    quint32 inputsOffset() const { return m_inputs; }
    quint32 outputsOffset() const { return m_outputs; }
    quint32 spareOffset() const { return m_spare; }
    quint32 hardwareOutputsOffset() const { return m_hardwareOutputs; }
    quint32 firOffset() const { return m_fir; }
    quint32 outputEqOffset(int j) const { return m_outputBiquads + quint32(j * outputEqBiquads * 12); }
    quint32 filterOffset(int j) const { return m_filters + quint32(j * m_filt * 8); }
    quint32 crossoverFirOffset(int j) const { return m_crossoverFir + quint32(j * 16); }
    quint32 peakLimiterOffset(int j) const { return m_peakLimiters + quint32(j * m_nPeak * 12); }
    quint32 rmsLimiterOffset(int j) const { return m_rmsLimiters + quint32(j * m_nRms * 12); }
    // k counts the records over all outputs: j * per-output count + index.
    quint32 peakLimiterBiquadOffset(int k) const { return m_peakBiquads + quint32(k * 12); }
    quint32 rmsLimiterBiquadOffset(int k) const { return m_rmsBiquads + quint32(k * 12); }
    quint32 firCoefficientOffset(int j) const;

private:
    int m_nIn, m_nOut, m_nHw, m_eqIn, m_filt, m_nRms, m_nPeak;
    QVector<int> m_firCounts;
    int m_firTotal = 0;
    quint32 m_device, m_inputs, m_outputs, m_spare, m_hardwareOutputs, m_inputBiquads, m_outputBiquads,
        m_filters, m_crossoverFir, m_peakLimiters, m_rmsLimiters, m_peakBiquads, m_rmsBiquads, m_name, m_fir;
};

} // namespace KyrBin
