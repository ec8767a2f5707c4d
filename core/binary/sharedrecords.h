/*
 * Puts named getters and setters over fixed-size records that lie inside a preset image. Nothing
 * is cached: a getter decodes the image bytes on the spot and a setter stores straight back, so
 * two views of one record see each other's changes. Bounds are checked when a view is placed, not
 * per field, which is why the offsets must stay within the size that the record type declares.
 * From a band limiter the path leads on through its pointer field to its biquads.
 */
#pragma once

// Records that several families share: the EQ biquad, the crossover filter, the limiter and the band limiter
// with its own EQ, and their views.

#include "core/binary/structwrapper.h"
#include "core/dsp/biquadrecord.h"

namespace Ost {

class BiquadBlock : public StructWrapperBase<tBiquad>
{
public:
    enum Offset
    {
        Quality = 0,
        Flags = 4,
        Gain = 6,
        Frequency = 8
    };

    using StructWrapperBase::StructWrapperBase;

    quint32 quality() const { return get<quint32>(Quality); }
    void setQuality(quint32 v) { set<quint32>(Quality, v); }
    quint16 flags() const { return get<quint16>(Flags); }
    void setFlags(quint16 v) { set<quint16>(Flags, v); }
    // Can set bits but not clear them, so a value several bits wide has to go into a cleared
    // field: 0x0200 over 0x0100 would read back as 0x0300.
    void orFlags(quint16 bits) { orBits<quint16>(Flags, bits); }
    // The call is qualified because this member hides the base template of the same name.
    void setFlag(quint16 mask, bool on) { StructWrapperBase::setFlag<quint16>(Flags, mask, on); }
    quint16 gain() const { return get<quint16>(Gain); }
    void setGain(quint16 v) { set<quint16>(Gain, v); }
    quint16 frequency() const { return get<quint16>(Frequency); }
    void setFrequency(quint16 v) { set<quint16>(Frequency, v); }
    // Both the valid bit and the EQ mark: a band of an EQ list rather than a filter section.
    bool isMarkedEq() const
    {
        const quint16 f = flags();
        return (f & tBiquad::validBit) && (f & tBiquad::eqMarkBit);
    }
};

struct tFilter
{
    // Also the stride of indexed access: filter 2 behind a pointer lies 16 bytes on. The layout
    // code reserves filter space with a literal 8, so the two must agree.
    static constexpr int size = 8;
    static constexpr const char *typeName = "tFilter";
    static constexpr quint8 activeBit = 0x01;
    static constexpr quint8 validBit = 0x02;
    static constexpr quint8 isSpecialBit = 0x04;
};

class FilterBlock : public StructWrapperBase<tFilter>
{
public:
    enum Offset
    {
        Frequency = 0,
        MaxOrder = 2,
        FilterType = 4,
        Characteristic = 5,
        Order = 6,
        Flags = 7
    };

    using StructWrapperBase::StructWrapperBase;

    quint16 frequency() const { return get<quint16>(Frequency); }
    void setFrequency(quint16 v) { set<quint16>(Frequency, v); }
    quint8 maxOrder() const { return get<quint8>(MaxOrder); }
    void setMaxOrder(quint8 v) { set<quint8>(MaxOrder, v); }
    quint8 filterType() const { return get<quint8>(FilterType); }
    void setFilterType(quint8 v) { set<quint8>(FilterType, v); }
    quint8 characteristic() const { return get<quint8>(Characteristic); }
    void setCharacteristic(quint8 v) { set<quint8>(Characteristic, v); }
    quint8 order() const { return get<quint8>(Order); }
    void setOrder(quint8 v) { set<quint8>(Order, v); }
    quint8 flags() const { return get<quint8>(Flags); }
    void setFlag(quint8 mask, bool on) { StructWrapperBase::setFlag<quint8>(Flags, mask, on); }
};

struct tLimiter
{
    static constexpr int size = 8;
    static constexpr const char *typeName = "tLimiter";
};

struct tBandLimiter
{
    // Four bytes of biquad pointer, then the same eight bytes as tLimiter.
    static constexpr int size = 12;
    static constexpr const char *typeName = "tBandLimiter";
};

// Flags of tLimiter and tBandLimiter: bit 3 active, bit 4 lookahead, bits 5-6 kind, bit 7 valid.
struct LimiterFlags
{
    static constexpr quint8 activeBit = 0x08;
    static constexpr quint8 lookaheadBit = 0x10;
    static constexpr int kindShift = 5;
    // Must cover the bits that kindShift moves down: flags 0xD8 give (0xD8 & 0x60) >> 5 = 2, Peak.
    static constexpr quint8 kindMask = 0x60;
    static constexpr quint8 validBit = 0x80;
    enum Kind
    {
        Other = 1,
        Peak = 2,
        Rms = 3
    };
};

// The fields both limiter records share, from offset At on: time (attack-rate or timeconstant), release-rate,
// powerthreshold, flags.
template<typename T, int At> class LimiterFieldsBlock : public StructWrapperBase<T>
{
    using Base = StructWrapperBase<T>;

public:
    using Base::Base;

    // The base depends on T, so its member templates are found and parsed only through
    // this->template.
    quint16 time() const { return this->template get<quint16>(At); }
    void setTime(quint16 v) { this->template set<quint16>(At, v); }
    quint16 releaseRate() const { return this->template get<quint16>(At + 2); }
    void setReleaseRate(quint16 v) { this->template set<quint16>(At + 2, v); }
    quint16 powerThreshold() const { return this->template get<quint16>(At + 4); }
    void setPowerThreshold(quint16 v) { this->template set<quint16>(At + 4, v); }
    quint8 flags() const { return this->template get<quint8>(At + 6); }
    void orFlags(quint8 bits) { this->template orBits<quint8>(At + 6, bits); }
    void setFlag(quint8 mask, bool on) { Base::template setFlag<quint8>(At + 6, mask, on); }
    int kind() const { return (flags() & LimiterFlags::kindMask) >> LimiterFlags::kindShift; }
};

using LimiterBlock = LimiterFieldsBlock<tLimiter, 0>;

// With At = 4 the shared fields follow the pointer: time at 4, release rate at 6, threshold at 8,
// flags at 10.
class BandLimiterBlock : public LimiterFieldsBlock<tBandLimiter, 4>
{
public:
    using LimiterFieldsBlock::LimiterFieldsBlock;

    quint32 biquadPointer() const { return get<quint32>(0); }
    void setBiquadPointer(quint32 v) { set<quint32>(0, v); }
    // Reads the pointer anew on each call, so it must be set first. The index is checked against
    // the image, not against the number of biquads that belong to this limiter.
    BiquadBlock biquad(int i) const { return follow<BiquadBlock>(biquadPointer(), i); }
};

} // namespace Ost
