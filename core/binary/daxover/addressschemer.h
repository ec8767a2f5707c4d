#pragma once

// Block layout of a DA crossover preset image: device record, outputs, speaker description, channel
// descriptions, name, output biquads (32 each), filters, band-limiter records with four biquads each, and the
// FIR coefficients. No input records; the image CRC stops before the coefficients.

#include "core/binary/abstractaddressschemer.h"

#include <QVector>

namespace Ost {
class PresetDescription;
}

namespace DAXoverBin {

class AddressSchemer : public Ost::AbstractAddressSchemer
{
public:
    static constexpr int biquadsPerOutput = 32;
    static constexpr int biquadsPerBandLimiter = 4;

    // nOut is the number of outFir entries; counts are kept as the image keeps them.
    AddressSchemer(const Ost::PresetDescription &description, QVector<quint16> outFir);

    quint8 inputCount() const override { return 0; }
    quint8 outputCount() const override { return m_outputs; }
    quint16 extraCount() const override { return 0; }
    quint8 inputEqCount() const override { return 0; }
    quint8 outputEqCount() const override { return m_outputEqs; }
    quint8 extraCount2() const override { return 0; }
    quint8 limiterCount() const override { return quint8(m_peaks + m_rmss); }
    quint32 deviceBlockOffset() const override { return m_device; }
    quint32 namesOffset() const override { return m_name; }
    quint32 reservedOffset() const override { return 0; }
    quint32 inputEqOffset(int) const override { return 0; }
    quint32 inputOffsetB(int) const override { return 0; }
    quint32 nameEntryOffset(int) const override { return 0; }
    quint32 inputOffsetC(int) const override { return 0; }
    quint32 checksummedLength() const override { return m_fir; }

    int filtersPerOutput() const { return m_filters; }
    int peakLimitersPerOutput() const { return m_peaks; }
    int rmsLimitersPerOutput() const { return m_rmss; }

    quint32 outputsOffset() const { return m_outputsBlock; }
    quint32 speakerMetaOffset() const { return m_speakerMeta; }
    quint32 firOffset() const { return m_fir; }
    quint32 channelMetaOffset(int k) const { return m_channelMeta + quint32(4 * k); }
    quint32 outputEqOffset(int k) const { return m_outputEqBlock + quint32(12 * m_outputEqs * k); }
    quint32 outputFilterOffset(int k) const { return m_filterBlock + quint32(8 * m_filters * k); }
    quint32 outputPeakOffset(int k) const { return m_peakBlock + quint32(12 * m_peaks * k); }
    quint32 outputRmsOffset(int k) const { return m_rmsBlock + quint32(12 * m_rmss * k); }
    quint32 peakSlotEqOffset(int s) const { return m_peakEqBlock + quint32(48 * s); }
    quint32 rmsSlotEqOffset(int s) const { return m_rmsEqBlock + quint32(48 * s); }
    quint32 outputFirOffset(int k) const;
    quint16 outputFirLength(int k) const { return k < m_outFir.size() ? m_outFir.at(k) : 0; }
    quint16 firTotal() const { return m_firTotal; }

private:
    quint8 m_outputs, m_outputEqs = biquadsPerOutput, m_filters, m_rmss, m_peaks;
    QVector<quint16> m_outFir;
    quint16 m_firTotal = 0;
    quint32 m_device, m_outputsBlock, m_speakerMeta, m_channelMeta, m_name, m_outputEqBlock, m_filterBlock,
        m_peakBlock, m_rmsBlock, m_peakEqBlock, m_rmsEqBlock, m_fir;
};

} // namespace DAXoverBin
