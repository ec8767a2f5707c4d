/*
 * Describes the records of a Gx preset image as sizes, offsets and bit masks, and gives views that
 * read and write them in place. DeviceBlock is the entry point: it follows its stored pointers to
 * the channel, hardware input and limiter records, and the channel views follow theirs to biquads,
 * limiters, FIR coefficients and names. The pointers in the image thus decide where a lookup
 * lands, and applyScheme() fills them for a given layout.
 */
#pragma once

// Records of the Gx preset image and their views.

#include "core/binary/fileblock.h"
#include "core/binary/sharedrecords.h"
#include "core/preset/floatvector.h"

namespace Ost {

// Extended hardware input of a Gx device.
struct tHardwareInput
{
    // The accessors below use bytes 0 to 4; bytes 5 to 7 count towards the size without a name.
    static constexpr int size = 8;
    static constexpr const char *typeName = "tHardwareInput";
};

class HardwareInputBlock : public StructWrapperBase<tHardwareInput>
{
public:
    // Masks for the 16-bit word at offset 2. They are single bits and can be combined: active and
    // right together give 0x0005.
    static constexpr quint16 activeBit = 0x0001;
    static constexpr quint16 aesSpdifSwitchBit = 0x0002;
    static constexpr quint16 rightBit = 0x0004;
    static constexpr quint16 leftRightBit = 0x0008;

    using StructWrapperBase::StructWrapperBase;
    quint16 gain() const { return get<quint16>(0); }
    void setGain(quint16 v) { set<quint16>(0, v); }
    quint16 flags() const { return get<quint16>(2); }
    // The qualified name is needed because this function hides the base template of the same name.
    void setFlag(quint16 mask, bool on) { StructWrapperBase::setFlag<quint16>(2, mask, on); }
    quint8 inputType() const { return get<quint8>(4); }
    void setInputType(quint8 v) { set<quint8>(4, v); }
};

} // namespace Ost

namespace GxBin {

// A forward declaration is enough for the reference taken by applyScheme(); records.cpp includes
// the full type.
class AddressSchemer;

// Seven 4-byte pointers fill bytes 0 to 27, and single-byte fields follow from 29 on. Bytes 28 and
// 32 have no name here.
struct tDeviceSetup
{
    static constexpr int size = 36;
    static constexpr const char *typeName = "tDeviceSetup";
    enum Offset
    {
        MountAnglesPointer = 0,
        NamePointer = 4,
        InputsPointer = 8,
        OutputsPointer = 12,
        BeamBlobPointer = 16,
        PowerLimiterPointer = 20,
        HardwareInputsPointer = 24,
        SampleRate = 29,
        AlgorithmId = 30,
        BeamParameterCount = 31,
        HardwareInputCount = 33,
        BiquadsPerBandLimiter = 34,
        AlgorithmVersion = 35
    };
};

// The named fields end with the flag word in bytes 20 and 21; bytes 22 to 27 still count towards
// the size.
struct tInput
{
    static constexpr int size = 28;
    static constexpr const char *typeName = "tInput";
    enum Offset
    {
        PilotFrequency = 0,
        // One byte wide, as pilotThreshold() reads it. field() reads 16 bits and would take in
        // byte 3 as well.
        PilotThreshold = 2,
        EqPointer = 4,
        LimiterPointer = 8,
        FirPointer = 12,
        Gain = 16,
        Delay = 18,
        Flags = 20
    };
    static constexpr quint16 pilotActiveBit = 0x0001;
    static constexpr quint16 attenuateBit = 0x0400;
    static constexpr quint16 highpassBit = 0x0800;
    static constexpr quint16 phantomPowerBit = 0x1000;
    static constexpr quint16 muteBit = 0x2000;
    static constexpr quint16 phaseInversionBit = 0x4000;
    static constexpr quint16 presentBit = 0x8000;
};

// EQ pointer, FIR pointer, gain and delay have the same offsets as in tInput, but Flags is at 28
// instead of 20. Code for both records must use T::Flags, since offset 20 is ExtGain here.
struct tOutput
{
    static constexpr int size = 32;
    static constexpr const char *typeName = "tOutput";
    enum Offset
    {
        NamePointer = 0,
        EqPointer = 4,
        BandLimiterPointer = 8,
        FirPointer = 12,
        Gain = 16,
        Delay = 18,
        ExtGain = 20,
        MaxV = 22,
        Impedance = 24,
        MaxW = 26,
        Flags = 28
    };
    // The same bit is phantomPowerBit in tInput, so a mask has to come from the record type it is
    // applied to. Mute, phase inversion and present have equal values in both.
    static constexpr quint16 ignoredByPowerLimiterBit = 0x1000;
    static constexpr quint16 muteBit = 0x2000;
    static constexpr quint16 phaseInversionBit = 0x4000;
    static constexpr quint16 presentBit = 0x8000;
};

// Common accessors of the Gx channel records.
template<typename T> class ChannelBlock : public Ost::StructWrapperBase<T>
{
    using Base = Ost::StructWrapperBase<T>;

public:
    using Base::Base;
    // The offset does not carry the width of its field: pointerAt() reads 32 bits and field() 16,
    // so the caller has to pick the accessor that fits.
    quint32 pointerAt(int offset) const { return this->template get<quint32>(offset); }
    void setPointerAt(int offset, quint32 v) { this->template set<quint32>(offset, v); }
    quint16 field(int offset) const { return this->template get<quint16>(offset); }
    void setField(int offset, quint16 v) { this->template set<quint16>(offset, v); }
    quint16 flags() const { return this->template get<quint16>(T::Flags); }
    bool flag(quint16 mask) const { return Base::template flag<quint16>(T::Flags, mask); }
    void setFlag(quint16 mask, bool on) { Base::template setFlag<quint16>(T::Flags, mask, on); }
    // The pointer is read from the image on each call, so EqPointer must be set before a biquad is
    // used.
    Ost::BiquadBlock biquad(int j) const
    {
        return this->template follow<Ost::BiquadBlock>(pointerAt(T::EqPointer), j);
    }
    // count floats behind the FIR pointer.
    Ost::FloatVector firCoefficients(int count) const;
    void setFirCoefficients(const Ost::FloatVector &values);
};

class InputBlock : public ChannelBlock<tInput>
{
public:
    using ChannelBlock::ChannelBlock;
    quint8 pilotThreshold() const { return get<quint8>(tInput::PilotThreshold); }
    void setPilotThreshold(quint8 v) { set<quint8>(tInput::PilotThreshold, v); }
    // n counts within this input, as applyScheme() gives each input its own limiter pointer.
    Ost::LimiterBlock limiter(int n) const
    {
        return follow<Ost::LimiterBlock>(pointerAt(tInput::LimiterPointer), n);
    }
};

class OutputBlock : public ChannelBlock<tOutput>
{
public:
    using ChannelBlock::ChannelBlock;
    // applyScheme() sets biquad pointers for k below AddressSchemer::bandLimitersPerOutput.
    Ost::BandLimiterBlock bandLimiter(int k) const
    {
        return follow<Ost::BandLimiterBlock>(pointerAt(tOutput::BandLimiterPointer), k);
    }
    // The record holds just a pointer to the name, so NamePointer must be set before the name is
    // read or written.
    QString name() const { return Ost::readNameField(span(), pointerAt(tOutput::NamePointer)); }
    void setName(const QString &name) { Ost::writeNameField(span(), pointerAt(tOutput::NamePointer), name); }
};

class DeviceBlock : public Ost::StructWrapperBase<tDeviceSetup>
{
public:
    using StructWrapperBase::StructWrapperBase;
    quint32 pointerAt(int offset) const { return get<quint32>(offset); }
    void setPointerAt(int offset, quint32 v) { set<quint32>(offset, v); }
    quint8 byteAt(int offset) const { return get<quint8>(offset); }
    void setByteAt(int offset, quint8 v) { set<quint8>(offset, v); }

    // The result is a view on the image and not a copy of the record: applyScheme() writes through
    // it. That this method is const therefore does not keep the image bytes from changing.
    InputBlock inputBlock(int i) const
    {
        return follow<InputBlock>(pointerAt(tDeviceSetup::InputsPointer), i);
    }
    OutputBlock outputBlock(int i) const
    {
        return follow<OutputBlock>(pointerAt(tDeviceSetup::OutputsPointer), i);
    }
    Ost::HardwareInputBlock hardwareInput(int i) const
    {
        return follow<Ost::HardwareInputBlock>(pointerAt(tDeviceSetup::HardwareInputsPointer), i);
    }
    // There is one power limiter for the whole device, hence no index.
    Ost::LimiterBlock powerLimiter() const
    {
        return follow<Ost::LimiterBlock>(pointerAt(tDeviceSetup::PowerLimiterPointer));
    }
    QString name() const { return Ost::readNameField(span(), pointerAt(tDeviceSetup::NamePointer)); }
    void setName(const QString &name)
    {
        Ost::writeNameField(span(), pointerAt(tDeviceSetup::NamePointer), name);
    }
    // The 256-byte beam-blob text; "Name misses 0 termination" without a 0 byte in it.
    QString beamBlob() const;
    void setBeamBlob(const QString &text);

    // Overwrites the stored pointers without moving any data, so contents written under a
    // different layout would no longer be found.
    void applyScheme(const AddressSchemer &scheme);
};

} // namespace GxBin
