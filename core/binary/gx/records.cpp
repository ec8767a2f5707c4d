/*
 * Implements the bulk accessors of the Gx views and applyScheme(), which writes the offsets and
 * counts of a layout into the device and channel records. In a new image applyScheme() has to run
 * before channels, filters or names are accessed, since the views find them through these stored
 * pointers.
 */
#include "core/binary/gx/records.h"

#include "core/binary/gx/addressschemer.h"

#include <cstring>

namespace GxBin {

// The record's named fields give the position of the coefficients but not their number, so count
// has to come from the caller.
template<typename T> Ost::FloatVector ChannelBlock<T>::firCoefficients(int count) const
{
    const qint64 pos = this->template arrayPointer<float>(pointerAt(T::FirPointer), count);
    Ost::FloatVector values(count);
    for (int i = 0; i < count; ++i) {
        // Each float is read as a little-endian 32-bit word, so the result is the same on a
        // big-endian host; memcpy then moves the bits without breaking the aliasing rules.
        const quint32 w = qFromLittleEndian<quint32>(this->span().data + pos + 4 * i);
        std::memcpy(&values[i], &w, 4);
    }
    return values;
}

template<typename T> void ChannelBlock<T>::setFirCoefficients(const Ost::FloatVector &values)
{
    const qint64 pos = this->template arrayPointer<float>(pointerAt(T::FirPointer), values.size());
    for (int i = 0; i < values.size(); ++i) {
        quint32 w = 0;
        std::memcpy(&w, &values[i], 4);
        qToLittleEndian<quint32>(w, this->span().data + pos + 4 * i);
    }
}

// The FIR bodies are not in the header, so both record types are instantiated here. Another
// channel record type would need its own line, or its FIR calls would not link.
template class ChannelBlock<tInput>;
template class ChannelBlock<tOutput>;

QString DeviceBlock::beamBlob() const
{
    return Ost::readTextField(span(), pointerAt(tDeviceSetup::BeamBlobPointer), AddressSchemer::beamBlobSize);
}

void DeviceBlock::setBeamBlob(const QString &text)
{
    Ost::writeTextField(span(), pointerAt(tDeviceSetup::BeamBlobPointer), AddressSchemer::beamBlobSize, text);
}

void DeviceBlock::applyScheme(const AddressSchemer &s)
{
    setPointerAt(tDeviceSetup::MountAnglesPointer, pointerValue(s.mountAnglesOffset()));
    setPointerAt(tDeviceSetup::InputsPointer, pointerValue(s.inputsOffset()));
    setPointerAt(tDeviceSetup::OutputsPointer, pointerValue(s.outputsOffset()));
    setPointerAt(tDeviceSetup::PowerLimiterPointer, pointerValue(s.powerLimiterOffset()));
    setPointerAt(tDeviceSetup::BeamBlobPointer, pointerValue(s.beamBlobOffset()));
    setByteAt(tDeviceSetup::BeamParameterCount, quint8(s.beamParameterCount()));
    setByteAt(tDeviceSetup::HardwareInputCount, quint8(s.hardwareInputCount()));
    setPointerAt(tDeviceSetup::NamePointer, pointerValue(s.namesOffset()));
    setPointerAt(tDeviceSetup::HardwareInputsPointer, pointerValue(s.hardwareInputsOffset()));
    setByteAt(tDeviceSetup::BiquadsPerBandLimiter, AddressSchemer::biquadsPerBandLimiter);
    // inputBlock() and outputBlock() follow InputsPointer and OutputsPointer, so both must be
    // written before these loops.
    for (int i = 0; i < s.inputCount(); ++i) {
        InputBlock in = inputBlock(i);
        in.setPointerAt(tInput::EqPointer, pointerValue(s.inputEqOffset(i)));
        // The layout's offsets B and C of an input are the places of its limiters and its FIR
        // coefficients.
        in.setPointerAt(tInput::LimiterPointer, pointerValue(s.inputOffsetB(i)));
        in.setPointerAt(tInput::FirPointer, pointerValue(s.inputOffsetC(i)));
    }
    for (int i = 0; i < s.outputCount(); ++i) {
        OutputBlock out = outputBlock(i);
        out.setPointerAt(tOutput::EqPointer, pointerValue(s.outputEqOffset(i)));
        out.setPointerAt(tOutput::BandLimiterPointer, pointerValue(s.outputBandLimiterOffset(i)));
        out.setPointerAt(tOutput::NamePointer, pointerValue(s.outputNameOffset(i)));
        out.setPointerAt(tOutput::FirPointer, pointerValue(s.outputFirOffset(i)));
        // bandLimiter(k) follows the BandLimiterPointer set just above; the loop would write
        // elsewhere if it came first.
        for (int k = 0; k < AddressSchemer::bandLimitersPerOutput; ++k)
            out.bandLimiter(k).setBiquadPointer(pointerValue(s.bandLimiterEqOffset(i, k)));
    }
}

} // namespace GxBin
