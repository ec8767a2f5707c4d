/*
 * Describes the image's records as byte offsets and reads and writes them in place. The t-structs
 * hold nothing but constants, and the block classes built on StructWrapperBase turn these into
 * typed getters and setters. Navigation starts at DeviceBlock and follows the 32-bit pointers
 * stored in the records: from the device to inputs, outputs and hardware outputs, and from there
 * to biquads, filters, limiters and the crossover record. The pointer fields must therefore be
 * filled, which is the job of applyScheme, before a child record is reached. Blocks may be passed
 * by value, since their setters change the image and not the block.
 */
#pragma once

// Records of the Kyr amplifier preset image and their views. Resolvers check every record against the image.

#include "core/binary/fileblock.h"
#include "core/binary/sharedrecords.h"
#include "core/binary/structwrapper.h"

#include <QVector>

namespace KyrBin {

// A declaration is enough here, because applyScheme takes the scheme by reference.
class AddressSchemer;

// The struct has no data members, so sizeof does not give the record's length; use size instead.
// Bytes 24 to 35, 50 and 51 of the record have no name here.
struct tDevice
{
    static constexpr int size = 52;
    static constexpr const char *typeName = "tDevice";
    // The first six fields are 32-bit pointers, Gain to Flags are 16 bits wide, and SampleRate and
    // StereoLinks take one byte each. The enum does not carry the width, so an accessor has to
    // pick the matching type.
    enum Offset
    {
        NamePointer = 0,
        InputsPointer = 4,
        OutputsPointer = 8,
        SparePointer = 12,
        FirPointer = 16,
        HardwareOutputsPointer = 20,
        Gain = 36,
        AnalogGain = 38,
        AesGain = 40,
        RarizaGain = 42,
        FirTotal = 44,
        Flags = 46,
        SampleRate = 48,
        StereoLinks = 49
    };
    static constexpr quint16 autoPreDelayBit = 0x0001;
    // The type fills bits 1 to 4 (mask 0x001E), between autoPreDelayBit and fallbackToAnalogBit. A
    // value must stay within 0 to 15: 16 << 1 is 0x0020, which is already the analog fallback bit.
    static constexpr int xoverTypeShift = 1; // 4 bits
    static constexpr quint16 fallbackToAnalogBit = 0x0020;
    static constexpr quint16 fallbackToAesBit = 0x0040;
};

// Gain, Delay and Flags are 16-bit fields and InputType is the single byte at 26. Bytes 4 to 19
// and byte 27 are not named, so the length of 28 cannot be worked out from the fields.
struct tInput
{
    static constexpr int size = 28;
    static constexpr const char *typeName = "tInput";
    enum Offset
    {
        EqPointer = 0,
        Gain = 20,
        Delay = 22,
        Flags = 24,
        InputType = 26
    };
    static constexpr quint16 muteBit = 0x0001;
    static constexpr quint16 phaseInversionBit = 0x0002;
};

// Six 32-bit pointers come first, then 16-bit fields from offset 36 to Flags at 56, and one byte
// for InputType. Bytes 24 to 35 and byte 59 have no name here.
struct tOutput
{
    static constexpr int size = 60;
    static constexpr const char *typeName = "tOutput";
    enum Offset
    {
        FirPointer = 0,
        EqPointer = 4,
        FilterPointer = 8,
        CrossoverFirPointer = 12,
        PeakLimiterPointer = 16,
        RmsLimiterPointer = 20,
        FirCrc = 36,
        PostFirDelay = 38,
        MeasurementId = 40,
        Gain = 42,
        Delay = 44,
        Impedance = 46,
        MaxV = 48,
        MaxW = 50,
        ExtGain = 52,
        FirCount = 54,
        Flags = 56,
        InputType = 58
    };
    static constexpr quint16 activeBit = 0x0001;
    static constexpr quint16 muteBit = 0x0002;
    static constexpr quint16 phaseInversionBit = 0x0004;
    static constexpr quint16 ignoredByPowerLimiterBit = 0x0008;
    // The type fills bits 4 to 7 (mask 0x00F0), just below isSpecialBit, so it must stay within 0
    // to 15; 16 << 4 would set 0x0100.
    static constexpr int limiterTypeShift = 4; // 4 bits
    static constexpr quint16 isSpecialBit = 0x0100;
    static constexpr quint16 limiterConfigurableBit = 0x0200;
};

// tBandPeaklimiter and tBandRmslimiter share one layout: a single band biquad, active bit 0, lookahead bit 1.
struct tBandPeaklimiter
{
    static constexpr int size = 12;
    static constexpr const char *typeName = "tBandPeaklimiter";
};
// Being a type of its own, although laid out like tBandPeaklimiter, it makes BandPeaklimiterBlock
// and BandRmslimiterBlock distinct C++ types.
struct tBandRmslimiter
{
    static constexpr int size = 12;
    static constexpr const char *typeName = "tBandRmslimiter";
};

// There is no Offset enum for this record; HardwareOutputBlock spells the positions out as byte 0
// for the map and bit 0 of byte 1 for the phase inversion.
struct tHardwareOutput
{
    static constexpr int size = 4;
    static constexpr const char *typeName = "tHardwareOutput";
};

struct tCrossoverFir
{
    static constexpr int size = 16;
    static constexpr const char *typeName = "tCrossoverFir";
    enum Offset
    {
        Frequency = 0,      // uint16 × 2
        Characteristic = 4, // uint8 × 2
        Order = 6,          // uint8 × 2
        TargetDelay = 8,
        TargetSpl = 10,
        SmoothingOctFraction = 11,
        AlgorithmId = 12,
        Flags = 13
    };
    static constexpr quint8 activeBit = 0x01;
    static constexpr quint8 equalizeMeasurementBit = 0x02;
    static constexpr quint8 useOptimizerBit = 0x04;
    static constexpr quint8 lowPassOnlyBit = 0x08;
};

// One view serves both limiter kinds: T supplies the size and the type name, while the offsets
// stand here because they are the same for both. The base class depends on T, so its members have
// to be named through this-> or Base::, and its member templates need the template keyword.
template<typename T> class KyrBandLimiterBlock : public Ost::StructWrapperBase<T>
{
    using Base = Ost::StructWrapperBase<T>;

public:
    enum Offset
    {
        BiquadPointer = 0,
        Time = 4, // attack-rate or timeconstant
        ReleaseRate = 6,
        PowerThreshold = 8,
        Flags = 10
    };
    static constexpr quint8 activeBit = 0x01;
    static constexpr quint8 lookaheadBit = 0x02;

    using Base::Base;

    quint32 biquadPointer() const { return this->template get<quint32>(BiquadPointer); }
    void setBiquadPointer(quint32 v) { this->template set<quint32>(BiquadPointer, v); }
    quint16 time() const { return this->template get<quint16>(Time); }
    void setTime(quint16 v) { this->template set<quint16>(Time, v); }
    quint16 releaseRate() const { return this->template get<quint16>(ReleaseRate); }
    void setReleaseRate(quint16 v) { this->template set<quint16>(ReleaseRate, v); }
    quint16 powerThreshold() const { return this->template get<quint16>(PowerThreshold); }
    void setPowerThreshold(quint16 v) { this->template set<quint16>(PowerThreshold, v); }
    // The call goes through Base because this flag hides the base's template of the same name; a
    // lookup through this-> would stop at the one-argument version. The other blocks qualify their
    // flag and setFlag calls for the same reason.
    bool flag(quint8 mask) const { return Base::template flag<quint8>(Flags, mask); }
    void setFlag(quint8 mask, bool on) { Base::template setFlag<quint8>(Flags, mask, on); }
    // Follows the pointer as it stands in the record at the time of the call, so setBiquadPointer
    // has to come first.
    Ost::BiquadBlock biquad() const { return this->template follow<Ost::BiquadBlock>(biquadPointer()); }
};

using BandPeaklimiterBlock = KyrBandLimiterBlock<tBandPeaklimiter>;
using BandRmslimiterBlock = KyrBandLimiterBlock<tBandRmslimiter>;

class HardwareOutputBlock : public Ost::StructWrapperBase<tHardwareOutput>
{
public:
    using StructWrapperBase::StructWrapperBase;
    quint8 outputMap() const { return get<quint8>(0); }
    void setOutputMap(quint8 v) { set<quint8>(0, v); }
    bool phaseInversion() const { return flag<quint8>(1, 0x01); }
    void setPhaseInversion(bool on) { setFlag<quint8>(1, 0x01, on); }
};

// The paired fields step by the width of one entry: frequency(1) reads offset 0 + 2 * 1 = 2, while
// order(1) reads 6 + 1 = 7. The slot must be 0 or 1, since a higher one lands in the next field:
// frequency slot 2 is offset 4, where the characteristics start.
class CrossoverFirBlock : public Ost::StructWrapperBase<tCrossoverFir>
{
public:
    using StructWrapperBase::StructWrapperBase;
    // slot 0 or 1
    quint16 frequency(int slot) const { return get<quint16>(tCrossoverFir::Frequency + 2 * slot); }
    void setFrequency(int slot, quint16 v) { set<quint16>(tCrossoverFir::Frequency + 2 * slot, v); }
    quint8 characteristic(int slot) const { return get<quint8>(tCrossoverFir::Characteristic + slot); }
    void setCharacteristic(int slot, quint8 v) { set<quint8>(tCrossoverFir::Characteristic + slot, v); }
    quint8 order(int slot) const { return get<quint8>(tCrossoverFir::Order + slot); }
    void setOrder(int slot, quint8 v) { set<quint8>(tCrossoverFir::Order + slot, v); }
    quint16 targetDelay() const { return get<quint16>(tCrossoverFir::TargetDelay); }
    void setTargetDelay(quint16 v) { set<quint16>(tCrossoverFir::TargetDelay, v); }
    quint8 targetSpl() const { return get<quint8>(tCrossoverFir::TargetSpl); }
    void setTargetSpl(quint8 v) { set<quint8>(tCrossoverFir::TargetSpl, v); }
    quint8 smoothingOctFraction() const { return get<quint8>(tCrossoverFir::SmoothingOctFraction); }
    void setSmoothingOctFraction(quint8 v) { set<quint8>(tCrossoverFir::SmoothingOctFraction, v); }
    quint8 algorithmId() const { return get<quint8>(tCrossoverFir::AlgorithmId); }
    void setAlgorithmId(quint8 v) { set<quint8>(tCrossoverFir::AlgorithmId, v); }
    bool flag(quint8 mask) const { return StructWrapperBase::flag<quint8>(tCrossoverFir::Flags, mask); }
    void setFlag(quint8 mask, bool on) { StructWrapperBase::setFlag<quint8>(tCrossoverFir::Flags, mask, on); }
};

class InputBlock : public Ost::StructWrapperBase<tInput>
{
public:
    using StructWrapperBase::StructWrapperBase;
    quint32 eqPointer() const { return get<quint32>(tInput::EqPointer); }
    void setEqPointer(quint32 v) { set<quint32>(tInput::EqPointer, v); }
    quint16 gain() const { return get<quint16>(tInput::Gain); }
    void setGain(quint16 v) { set<quint16>(tInput::Gain, v); }
    quint16 delay() const { return get<quint16>(tInput::Delay); }
    void setDelay(quint16 v) { set<quint16>(tInput::Delay, v); }
    bool flag(quint16 mask) const { return StructWrapperBase::flag<quint16>(tInput::Flags, mask); }
    void setFlag(quint16 mask, bool on) { StructWrapperBase::setFlag<quint16>(tInput::Flags, mask, on); }
    quint8 inputType() const { return get<quint8>(tInput::InputType); }
    void setInputType(quint8 v) { set<quint8>(tInput::InputType, v); }
    // Goes to the i-th biquad behind EqPointer. No named field of the record tells how many there
    // are, so the caller has to bound i, as the user preset mapper does with the header's
    // inputEqCount.
    Ost::BiquadBlock biquad(int i) const { return follow<Ost::BiquadBlock>(eqPointer(), i); }
};

class OutputBlock : public Ost::StructWrapperBase<tOutput>
{
public:
    using StructWrapperBase::StructWrapperBase;
    // Meant for the six pointer fields. The enum type also admits the others, but the read takes 4
    // bytes, so pointerAt(Gain) would join Gain at 42 with Delay at 44.
    quint32 pointerAt(tOutput::Offset o) const { return get<quint32>(o); }
    void setPointerAt(tOutput::Offset o, quint32 v) { set<quint32>(o, v); }
    // Meant for the 16-bit fields. InputType is one byte wide and has its own accessor, because a
    // 16-bit read at 58 would take in byte 59 as well.
    quint16 field(tOutput::Offset o) const { return get<quint16>(o); }
    void setField(tOutput::Offset o, quint16 v) { set<quint16>(o, v); }
    quint16 flags() const { return get<quint16>(tOutput::Flags); }
    bool flag(quint16 mask) const { return StructWrapperBase::flag<quint16>(tOutput::Flags, mask); }
    void setFlag(quint16 mask, bool on) { StructWrapperBase::setFlag<quint16>(tOutput::Flags, mask, on); }
    void orFlags(quint16 bits) { orBits<quint16>(tOutput::Flags, bits); }
    // With flags 0x0235 the shift gives 0x0023 and the mask keeps 3. Without the mask,
    // isSpecialBit and limiterConfigurableBit would end up in the result.
    int limiterType() const { return (flags() >> tOutput::limiterTypeShift) & 0xF; }
    quint8 inputType() const { return get<quint8>(tOutput::InputType); }
    void setInputType(quint8 v) { set<quint8>(tOutput::InputType, v); }
    int firCount() const { return get<quint16>(tOutput::FirCount); }

    Ost::BiquadBlock biquad(int i) const
    {
        return follow<Ost::BiquadBlock>(pointerAt(tOutput::EqPointer), i);
    }
    // A record that can be reached is not necessarily in use; the reader has to test validBit in
    // the filter's own flags.
    Ost::FilterBlock filter(int k) const
    {
        return follow<Ost::FilterBlock>(pointerAt(tOutput::FilterPointer), k);
    }
    CrossoverFirBlock crossoverFir() const
    {
        return follow<CrossoverFirBlock>(pointerAt(tOutput::CrossoverFirPointer));
    }
    BandPeaklimiterBlock peakLimiter(int k) const
    {
        return follow<BandPeaklimiterBlock>(pointerAt(tOutput::PeakLimiterPointer), k);
    }
    BandRmslimiterBlock rmsLimiter(int k) const
    {
        return follow<BandRmslimiterBlock>(pointerAt(tOutput::RmsLimiterPointer), k);
    }
    // The stored (scrambled) words of the output's coefficients.
    QVector<quint32> firWords() const;
    // Stores the words and the CRC of their bytes at offset 36.
    void setFirWords(const QVector<quint32> &words);
};

class DeviceBlock : public Ost::StructWrapperBase<tDevice>
{
public:
    using StructWrapperBase::StructWrapperBase;

    quint32 pointerAt(tDevice::Offset o) const { return get<quint32>(o); }
    void setPointerAt(tDevice::Offset o, quint32 v) { set<quint32>(o, v); }
    quint16 field(tDevice::Offset o) const { return get<quint16>(o); }
    void setField(tDevice::Offset o, quint16 v) { set<quint16>(o, v); }
    quint16 flags() const { return get<quint16>(tDevice::Flags); }
    bool flag(quint16 mask) const { return StructWrapperBase::flag<quint16>(tDevice::Flags, mask); }
    void setFlag(quint16 mask, bool on) { StructWrapperBase::setFlag<quint16>(tDevice::Flags, mask, on); }
    void orFlags(quint16 bits) { orBits<quint16>(tDevice::Flags, bits); }
    quint8 sampleRate() const { return get<quint8>(tDevice::SampleRate); }
    void setSampleRate(quint8 v) { set<quint8>(tDevice::SampleRate, v); }
    // One bit per stereo link, with bit 0 for the first, so the byte has room for eight links.
    quint8 stereoLinks() const { return get<quint8>(tDevice::StereoLinks); }
    void setStereoLinks(quint8 v) { set<quint8>(tDevice::StereoLinks, v); }

    QString name() const { return Ost::readNameField(span(), pointerAt(tDevice::NamePointer)); }
    // NamePointer is read to find where the text goes, so it has to be set before this call.
    void setName(const QString &name) { Ost::writeNameField(span(), pointerAt(tDevice::NamePointer), name); }
    InputBlock input(int i) const { return follow<InputBlock>(pointerAt(tDevice::InputsPointer), i); }
    OutputBlock output(int j) const { return follow<OutputBlock>(pointerAt(tDevice::OutputsPointer), j); }
    HardwareOutputBlock hardwareOutput(int k) const
    {
        return follow<HardwareOutputBlock>(pointerAt(tDevice::HardwareOutputsPointer), k);
    }

    // Every pointer of the device, input, output and limiter records the scheme places.
    void applyScheme(const AddressSchemer &scheme);
};

} // namespace KyrBin
