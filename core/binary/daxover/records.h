/*
 * Gives typed access to a crossover image without copying it into structs. The t-structs hold no
 * data, just record sizes, byte offsets and bit masks; the block classes are views that apply them
 * to the image bytes. Access starts at DeviceBlock and goes through stored pointers to the
 * outputs, and from an output to its filters, limiters and channel record. On a new image
 * applyScheme() must therefore run before the accessors that follow a pointer.
 */
#pragma once

// Records of the DA crossover preset image and their views.

#include "core/binary/fileblock.h"
#include "core/binary/recordblock.h"

namespace Ost {

// The loudspeaker a crossover preset is made for; texts are Latin-1 and 0-terminated in their fields.
struct tSpeakerMeta
{
    static constexpr int size = 408;
    static constexpr const char *typeName = "tSpeakerMeta";
    // A text field ends where the next offset begins, which gives the fieldSize for text() and
    // setText(): ProductLineName at 20 has 24 bytes, up to 44, and Description has the 284 bytes
    // from 124 to the end of the record.
    enum Offset
    {
        NominalBand = 0,
        ProductLineId = 4,
        ProductLineName = 20,
        SpeakerComponentId = 44,
        SpeakerComponentName = 60,
        PresetId = 84,
        PresetDisplayName = 100,
        Description = 124
    };
};

struct tSpeakerChannelMeta
{
    static constexpr int size = 4;
    static constexpr const char *typeName = "tSpeakerChannelMeta";
};

class SpeakerMetaBlock : public RecordBlock<tSpeakerMeta>
{
public:
    using RecordBlock::RecordBlock;
    // offset is relative to the record. It is turned into a pointer value because readTextField()
    // resolves a pointer, not a position; a field without a 0 byte throws TreeImportFailure.
    QString text(int offset, int fieldSize) const
    {
        return readTextField(span(), pointerValue(position() + offset), fieldSize);
    }
    // Text longer than fieldSize - 1 characters is cut without an error, and the rest of the field
    // is zeroed.
    void setText(int offset, int fieldSize, const QString &text)
    {
        writeTextField(span(), pointerValue(position() + offset), fieldSize, text);
    }
};

using SpeakerChannelMetaBlock = RecordBlock<tSpeakerChannelMeta>;

} // namespace Ost

namespace DAXoverBin {

class AddressSchemer;

struct tDevice
{
    static constexpr int size = 40;
    static constexpr const char *typeName = "DAXoverBin::tDevice";
    enum Offset
    {
        NamePointer = 0,
        SpeakerMetaPointer = 4,
        OutputPointer = 8,
        FirPointer = 12,
        FirTotal = 32,
        Status = 34,
        SampleRate = 36
    };
    static constexpr quint16 autoPreDelayBit = 0x0001;
    // The crossover type shares the Status word with the pre-delay bit and fills bits 1 to 4, so
    // it ranges from 0 to 15. Type 5 is stored as 5 << 1 = 0x000A, or 0x000B with autoPreDelayBit
    // set; masking and shifting back gives 5.
    static constexpr int xoverTypeShift = 1;
    static constexpr quint16 xoverTypeMask = 0x001E;
};

struct tOutput
{
    static constexpr int size = 52;
    static constexpr const char *typeName = "DAXoverBin::tOutput";
    enum Offset
    {
        FirPointer = 0,
        ChannelMetaPointer = 4,
        EqPointer = 8,
        FilterPointer = 12,
        PeakPointer = 16,
        RmsPointer = 20,
        Delay = 24,
        FirLatency = 38,
        FirCrc = 40,
        Gain = 42,
        Impedance = 44,
        FirLength = 46,
        Status = 48
    };
    // Bits of tOutput::Status.
    static constexpr quint8 muteBit = 0x01;
    static constexpr quint8 phaseInversionBit = 0x02;
};

struct tBandPeaklimiter
{
    static constexpr int size = 12;
    static constexpr const char *typeName = "DAXoverBin::tBandPeaklimiter";
    enum Offset
    {
        EqPointer = 0,
        AttackRate = 4,
        ReleaseRate = 6,
        PowerThreshold = 8,
        // One byte only, as HoldTime follows directly; a 16-bit write here would overwrite it.
        Status = 10,
        HoldTime = 11
    };
    static constexpr quint8 activeBit = 0x01;
    static constexpr quint8 lookaheadBit = 0x02;
};

struct tBandRmslimiter
{
    static constexpr int size = 12;
    static constexpr const char *typeName = "DAXoverBin::tBandRmslimiter";
    enum Offset
    {
        EqPointer = 0,
        TimeConstant = 4,
        ReleaseRate = 6,
        PowerThreshold = 8,
        // Same place as in tBandPeaklimiter, but this record names no hold time and no lookahead
        // bit.
        Status = 10
    };
    static constexpr quint8 activeBit = 0x01;
};

using BandPeaklimiterBlock = Ost::RecordBlock<tBandPeaklimiter>;
using BandRmslimiterBlock = Ost::RecordBlock<tBandRmslimiter>;

class OutputBlock : public Ost::RecordBlock<tOutput>
{
public:
    using RecordBlock::RecordBlock;
    // Index i is relative to this output, since FilterPointer leads to the output's own run of
    // filters. The limiter accessors below work the same way.
    Ost::FilterBlock filter(int i) const { return recordAt<Ost::FilterBlock>(tOutput::FilterPointer, i); }
    BandPeaklimiterBlock peakLimiter(int i) const
    {
        return recordAt<BandPeaklimiterBlock>(tOutput::PeakPointer, i);
    }
    BandRmslimiterBlock rmsLimiter(int i) const
    {
        return recordAt<BandRmslimiterBlock>(tOutput::RmsPointer, i);
    }
    Ost::SpeakerChannelMetaBlock channelMeta() const
    {
        return recordAt<Ost::SpeakerChannelMetaBlock>(tOutput::ChannelMetaPointer);
    }
};

class DeviceBlock : public Ost::RecordBlock<tDevice>
{
public:
    using RecordBlock::RecordBlock;

    OutputBlock output(int k) const { return recordAt<OutputBlock>(tDevice::OutputPointer, k); }
    Ost::SpeakerMetaBlock speakerMeta() const
    {
        return recordAt<Ost::SpeakerMetaBlock>(tDevice::SpeakerMetaPointer);
    }
    // The name lies outside the device record, in the 24-byte field behind NamePointer, so the
    // pointer must be set before either name method is used.
    QString name() const { return Ost::readNameField(span(), pointerAt(tDevice::NamePointer)); }
    void setName(const QString &name) { Ost::writeNameField(span(), pointerAt(tDevice::NamePointer), name); }

    void applyScheme(const AddressSchemer &scheme);
};

} // namespace DAXoverBin
