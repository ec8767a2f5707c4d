/*
 * Stores and fetches FIR coefficients as little-endian words and writes the layout computed by an
 * AddressSchemer into the device's records. applyScheme has to run before setFirWords, because the
 * latter finds its destination through the FIR pointer that applyScheme sets.
 */
#include "core/binary/kyr/records.h"

#include "core/binary/kyr/addressschemer.h"
#include "core/preset/presetcipher.h"

namespace KyrBin {

QVector<quint32> OutputBlock::firWords() const
{
    const int n = firCount();
    const qint64 pos = arrayPointer<float>(pointerAt(tOutput::FirPointer), n);
    QVector<quint32> words(n);
    for (int i = 0; i < n; ++i)
        words[i] = qFromLittleEndian<quint32>(span().data + pos + 4 * i);
    return words;
}

// The word count is not stored here; it has to equal the FirCount already in the record, which
// firWords uses when reading.
void OutputBlock::setFirWords(const QVector<quint32> &words)
{
    const qint64 pos = arrayPointer<float>(pointerAt(tOutput::FirPointer), words.size());
    for (int i = 0; i < words.size(); ++i)
        qToLittleEndian<quint32>(words.at(i), span().data + pos + 4 * i);
    // The checksum covers the bytes as they lie in the image, scrambled and little-endian, so it
    // is taken after the loop.
    const char *bytes = reinterpret_cast<const char *>(span().data + pos);
    setField(tOutput::FirCrc, Ost::crc16Ccitt(bytes, 4 * words.size()));
}

// Table pointers are set before the entries of those tables are filled; keep that order.
void DeviceBlock::applyScheme(const AddressSchemer &s)
{
    setPointerAt(tDevice::NamePointer, pointerValue(s.namesOffset()));
    setPointerAt(tDevice::InputsPointer, pointerValue(s.inputsOffset()));
    setPointerAt(tDevice::OutputsPointer, pointerValue(s.outputsOffset()));
    setPointerAt(tDevice::SparePointer, pointerValue(s.spareOffset()));
    setPointerAt(tDevice::FirPointer, pointerValue(s.firOffset()));
    setPointerAt(tDevice::HardwareOutputsPointer, pointerValue(s.hardwareOutputsOffset()));
    for (int i = 0; i < s.inputCount(); ++i)
        input(i).setEqPointer(pointerValue(s.inputEqOffset(i)));
    const int nPeak = s.peakLimitersPerOutput();
    const int nRms = s.rmsLimitersPerOutput();
    for (int j = 0; j < s.outputCount(); ++j) {
        OutputBlock o = output(j);
        o.setPointerAt(tOutput::EqPointer, pointerValue(s.outputEqOffset(j)));
        o.setPointerAt(tOutput::FilterPointer, pointerValue(s.filterOffset(j)));
        o.setPointerAt(tOutput::CrossoverFirPointer, pointerValue(s.crossoverFirOffset(j)));
        o.setPointerAt(tOutput::PeakLimiterPointer, pointerValue(s.peakLimiterOffset(j)));
        o.setPointerAt(tOutput::RmsLimiterPointer, pointerValue(s.rmsLimiterOffset(j)));
        // The scheme numbers limiter biquads across all outputs: with 3 peak limiters per output,
        // limiter 1 of output 2 is number 2 * 3 + 1 = 7.
        for (int k = 0; k < nPeak; ++k)
            o.peakLimiter(k).setBiquadPointer(pointerValue(s.peakLimiterBiquadOffset(j * nPeak + k)));
        for (int k = 0; k < nRms; ++k)
            o.rmsLimiter(k).setBiquadPointer(pointerValue(s.rmsLimiterBiquadOffset(j * nRms + k)));
        o.setPointerAt(tOutput::FirPointer, pointerValue(s.firCoefficientOffset(j)));
        // value(j) yields 0 when the list has no entry for this output.
        o.setField(tOutput::FirCount, quint16(s.firCounts().value(j)));
    }
    setField(tDevice::FirTotal, quint16(s.firTotal()));
}

} // namespace KyrBin
