/*
 * Describes the Tobr preset image as records with fixed byte offsets and gives typed views that
 * step from one record to the next. DeviceBlock is the root: its pointer fields lead to the input,
 * the outputs, the component record and the text areas, and each OutputBlock leads on to its own
 * filters and limiters. An accessor is only as good as the pointer field it follows, so a fresh
 * image needs applyScheme before the nested records can be used.
 */
#pragma once

// Records of the Tobr preset image and their views.

#include "core/binary/fileblock.h"
#include "core/binary/recordblock.h"

namespace Ost {

// The small component description of a device: up to 32 model ids.
struct tComponentSpecMini
{
    // The id array fills bytes 0 to 63, which gives each of the 32 ids two bytes; raising
    // maxModelIds would run into DeviceTypeId at 64.
    static constexpr int size = 72;
    static constexpr const char *typeName = "tComponentSpecMini";
    static constexpr int maxModelIds = 32;
    enum Offset
    {
        ModelIds = 0,
        DeviceTypeId = 64,
        VendorId = 66,
        ModelIdCount = 67,
        ComponentIdx = 68
    };
};

using ComponentSpecMiniBlock = RecordBlock<tComponentSpecMini>;

} // namespace Ost

namespace TobrBin {

class AddressSchemer;

struct tDevice
{
    static constexpr int size = 56;
    static constexpr const char *typeName = "TobrBin::tDevice";
    enum Offset
    {
        NamePointer = 0,
        InputPointer = 4,
        OutputPointer = 8,
        PowerLimiterPointer = 12,
        FirPointer = 16,
        HardwareOutputPointer = 20,
        BeamBlobPointer = 24,
        FiltersetIdPointer = 28,
        ComponentSpecPointer = 32,
        // The pointers are four bytes apart and end with the one at 32, so bytes 36 to 39 have no
        // named field.
        BeamBlobLength = 40,
        AnalogGain = 42,
        AesGain = 44,
        RarizaGain = 46,
        FirTotal = 48,
        Status = 50,
        // This field and AlgorithmId are one byte apart. A 16-bit write here would overwrite the
        // algorithm id.
        SampleRate = 52,
        AlgorithmId = 53,
        AlgorithmVersion = 54
    };
    static constexpr quint16 fallbackToAnalogBit = 0x0001;
    static constexpr quint16 fallbackToAesBit = 0x0002;
};

struct tInput
{
    static constexpr int size = 36;
    static constexpr const char *typeName = "TobrBin::tInput";
    enum Offset
    {
        FirPointer = 0,
        EqPointer = 4,
        // Bytes 8 to 23 have no named field; the offsets give positions in the image, so new
        // fields must not shift the existing ones.
        FirCrc = 24,
        Gain = 26,
        Delay = 28,
        FirLength = 30,
        Status = 32,
        InputType = 34
    };
};

struct tOutput
{
    static constexpr int size = 52;
    static constexpr const char *typeName = "TobrBin::tOutput";
    enum Offset
    {
        FirPointer = 0,
        EqPointer = 4,
        FilterPointer = 8,
        PeakPointer = 12,
        RmsPointer = 16,
        FirCrc = 32,
        Gain = 34,
        Delay = 36,
        Impedance = 38,
        MaxV = 40,
        MaxW = 42,
        ExtGain = 44,
        FirLength = 46,
        Status = 48,
        InputType = 50
    };
    // Uses the next bit after the two channel bits below, so the three masks can be combined in
    // one status word: all set gives 0x0007.
    static constexpr quint16 ignoredByPowerLimiterBit = 0x0004;
};

// Status bits both channel records share.
constexpr quint16 kMuteBit = 0x0001;
constexpr quint16 kPhaseInversionBit = 0x0002;

struct tBandPeaklimiter
{
    static constexpr int size = 12;
    static constexpr const char *typeName = "TobrBin::tBandPeaklimiter";
    enum Offset
    {
        // Bytes 4 to 7 are unnamed here, while the RMS record keeps its time constant and release
        // rate there. The fields that both limiter records have lie at equal offsets.
        EqPointer = 0,
        PowerThreshold = 8,
        Status = 10,
        EqCount = 11
    };
};

struct tBandRmslimiter
{
    static constexpr int size = 12;
    static constexpr const char *typeName = "TobrBin::tBandRmslimiter";
    enum Offset
    {
        EqPointer = 0,
        TimeConstant = 4,
        ReleaseRate = 6,
        PowerThreshold = 8,
        Status = 10,
        // One byte wide and directly after the one-byte Status, so a limiter can refer to at most
        // 255 EQs.
        EqCount = 11
    };
};

constexpr quint8 kLimiterActiveBit = 0x01;

using BandPeaklimiterBlock = Ost::RecordBlock<tBandPeaklimiter>;
using BandRmslimiterBlock = Ost::RecordBlock<tBandRmslimiter>;
using InputBlock = Ost::RecordBlock<tInput>;

class OutputBlock : public Ost::RecordBlock<tOutput>
{
public:
    using RecordBlock::RecordBlock;
    // The index is relative to this output, because FilterPointer is stored per output: i = 0 is
    // the output's own first filter, not the first of the image.
    Ost::FilterBlock filter(int i) const { return recordAt<Ost::FilterBlock>(tOutput::FilterPointer, i); }
    BandPeaklimiterBlock peakLimiter(int i) const
    {
        return recordAt<BandPeaklimiterBlock>(tOutput::PeakPointer, i);
    }
    BandRmslimiterBlock rmsLimiter(int i) const
    {
        return recordAt<BandRmslimiterBlock>(tOutput::RmsPointer, i);
    }
};

class DeviceBlock : public Ost::RecordBlock<tDevice>
{
public:
    using RecordBlock::RecordBlock;

    InputBlock input() const { return recordAt<InputBlock>(tDevice::InputPointer); }
    // Outputs are indexed from a single device-wide pointer, unlike the limiters, which start from
    // a pointer in their output.
    OutputBlock output(int k) const { return recordAt<OutputBlock>(tDevice::OutputPointer, k); }
    Ost::ComponentSpecMiniBlock componentRecord() const
    {
        return recordAt<Ost::ComponentSpecMiniBlock>(tDevice::ComponentSpecPointer);
    }
    QString name() const { return Ost::readNameField(span(), pointerAt(tDevice::NamePointer)); }
    void setName(const QString &name) { Ost::writeNameField(span(), pointerAt(tDevice::NamePointer), name); }
    QString filtersetId() const
    {
        return Ost::readTextField(span(), pointerAt(tDevice::FiltersetIdPointer), 32);
    }
    // The width 32 has to stay the same as in filtersetId(), or text would be read back from a
    // field of another size.
    void setFiltersetId(const QString &id)
    {
        Ost::writeTextField(span(), pointerAt(tDevice::FiltersetIdPointer), 32, id);
    }
    // The blob area of beamBlobLength bytes; an empty area (blob left out) reads as the empty text.
    QString beamBlob() const;
    void setBeamBlob(const QString &text);

    // Every pointer and count field of a fresh image.
    void applyScheme(const AddressSchemer &scheme);
};

} // namespace TobrBin
