#pragma once

// Block layout of a Tobr preset image: device record, the one input, outputs, power-limiter area, input and
// output biquads, filters, band-limiter records and their biquads, component record, name, filterset id, beam
// blob and the FIR coefficients. The image CRC stops before the coefficients; each channel has its own.

#include "core/binary/abstractaddressschemer.h"

#include <QVector>

namespace Ost {
class PresetDescription;
}

namespace TobrBin {

class AddressSchemer : public Ost::AbstractAddressSchemer
{
public:
    static constexpr int biquadsPerOutput = 16;
    static constexpr int maxBlobLength = 4096;

    // Counts are taken as the image keeps them (8 and 16 bits); the mapper refuses what does not fit first.
    AddressSchemer(const Ost::PresetDescription &description, int outputs, QVector<quint16> outFir,
                   quint16 inFir, quint16 blobLength, QVector<quint8> peakEq, QVector<quint8> rmsEq,
                   int outputEqs = biquadsPerOutput);

    quint8 inputCount() const override { return m_inputs; }
    quint8 outputCount() const override { return m_outputs; }
    quint16 extraCount() const override { return 0; }
    quint8 inputEqCount() const override { return m_inputEqs; }
    quint8 outputEqCount() const override { return m_outputEqs; }
    quint8 extraCount2() const override { return 0; }
    quint8 limiterCount() const override { return quint8(m_peaks + m_rmss); }
    quint32 deviceBlockOffset() const override { return m_device; }
    quint32 namesOffset() const override { return m_name; }
    quint32 reservedOffset() const override { return 0; }
    quint32 inputEqOffset(int i) const override { return m_inputEqBlock + quint32(12 * m_inputEqs * i); }
    quint32 inputOffsetB(int) const override { return 0; }
    quint32 nameEntryOffset(int) const override { return 0; }
    quint32 inputOffsetC(int) const override { return m_fir; }
    quint32 checksummedLength() const override { return m_fir; }

    int filtersPerOutput() const { return m_filters; }
    int peakLimitersPerOutput() const { return m_peaks; }
    int rmsLimitersPerOutput() const { return m_rmss; }
    quint16 inputFirLength() const { return m_inFir; }
    quint16 blobLength() const { return m_blobLength; }

    quint32 inputsOffset() const { return m_inputsBlock; }
    quint32 outputsOffset() const { return m_outputsBlock; }
    quint32 powerLimiterOffset() const { return m_powerLimiter; }
    quint32 hardwareOutputOffset() const { return m_hardwareOutput; }
    quint32 componentRecordOffset() const { return m_componentRecord; }
    quint32 filtersetIdOffset() const { return m_filtersetId; }
    quint32 beamBlobOffset() const { return m_beamBlob; }
    quint32 firOffset() const { return m_fir; }

    quint32 outputEqOffset(int k) const { return m_outputEqBlock + quint32(12 * m_outputEqs * k); }
    quint32 outputFilterOffset(int k) const { return m_filterBlock + quint32(8 * m_filters * k); }
    quint32 outputPeakOffset(int k) const { return m_peakBlock + quint32(12 * m_peaks * k); }
    quint32 outputRmsOffset(int k) const { return m_rmsBlock + quint32(12 * m_rmss * k); }
    // Biquads of band-limiter slot s (slot = limiter + output * limiters per output, mod 256); a slot
    // without a list entry has none.
    quint32 peakSlotEqOffset(int s) const { return m_peakEqBlock + 12 * prefix(m_peakEq, s); }
    quint8 peakSlotEqCount(int s) const { return s < m_peakEq.size() ? m_peakEq.at(s) : 0; }
    quint32 rmsSlotEqOffset(int s) const { return m_rmsEqBlock + 12 * prefix(m_rmsEq, s); }
    quint8 rmsSlotEqCount(int s) const { return s < m_rmsEq.size() ? m_rmsEq.at(s) : 0; }
    quint32 outputFirOffset(int k) const;
    quint16 outputFirLength(int k) const { return k < m_outFir.size() ? m_outFir.at(k) : 0; }
    quint16 firTotal() const { return m_firTotal; }

private:
    static quint32 prefix(const QVector<quint8> &list, int n);

    quint8 m_inputs = 1, m_outputs, m_inputEqs, m_outputEqs, m_filters, m_rmss, m_peaks;
    QVector<quint16> m_outFir;
    quint16 m_inFir, m_blobLength;
    QVector<quint8> m_peakEq, m_rmsEq;
    quint16 m_firTotal = 0;
    quint32 m_device, m_inputsBlock, m_outputsBlock, m_powerLimiter, m_hardwareOutput, m_inputEqBlock,
        m_outputEqBlock, m_filterBlock, m_reserved, m_peakBlock, m_rmsBlock, m_peakEqBlock, m_rmsEqBlock,
        m_componentRecord, m_name, m_filtersetId, m_beamBlob, m_fir;
};

} // namespace TobrBin
