/*
 * Describes the records as byte offsets and bit masks and wraps them in views that work directly
 * on the image. The device record is the root: its pointers lead to the input, output and
 * amplifier records, and each input's own pointers lead on to its name and speaker preset
 * reference. applyScheme has to set those pointers before the accessors can follow them.
 */
#pragma once

// Records of the DA global preset image and their views.

#include "core/binary/fileblock.h"
#include "core/binary/recordblock.h"

namespace Ost {

// A connected amplifier: its id text and operating mode.
struct tAmp
{
    static constexpr int size = 36;
    static constexpr const char *typeName = "tAmp";
    static constexpr int idSize = 32;
    enum Offset
    {
        Id = 0,
        OpMode = 32
    };
};

// The speaker preset an input is set up for: three 16-byte texts.
struct tSpeakerPresetRef
{
    static constexpr int size = 52;
    static constexpr const char *typeName = "tSpeakerPresetRef";
    static constexpr int textSize = 16;
};

// Records whose text fields lie inside them.
template<typename T> class TextRecordBlock : public RecordBlock<T>
{
public:
    using RecordBlock<T>::RecordBlock;
    // The field lies inside the record, so no stored pointer leads to it; its place is computed as
    // record position plus offset and turned into pointer form for the text helper. The second
    // 16-byte text of a speaker preset reference is thus read with offset 16.
    QString text(int offset, int fieldSize) const
    {
        return readTextField(this->span(), this->pointerValue(this->position() + offset), fieldSize);
    }
    void setText(int offset, int fieldSize, const QString &text)
    {
        writeTextField(this->span(), this->pointerValue(this->position() + offset), fieldSize, text);
    }
};

using AmpBlock = TextRecordBlock<tAmp>;
using SpeakerPresetRefBlock = TextRecordBlock<tSpeakerPresetRef>;

} // namespace Ost

namespace DAGlobalBin {

class AddressSchemer;

// Offsets are bytes from the start of the record. The four pointers fill bytes 0 to 15; bytes 16
// to 27 have no name here.
struct tDevice
{
    static constexpr int size = 40;
    static constexpr const char *typeName = "tDevice";
    enum Offset
    {
        NamePointer = 0,
        InputPointer = 4,
        OutputPointer = 8,
        AmpPointer = 12,
        AnalogGain = 28,
        AesGain = 30,
        RarizaGain = 32,
        Flags = 34,
        SampleRate = 36,
        AmpCount = 37
    };
    static constexpr quint16 fallbackToAnalogBit = 0x0001;
    static constexpr quint16 fallbackToAesBit = 0x0002;
};

struct tInput
{
    static constexpr int size = 36;
    static constexpr const char *typeName = "tInput";
    enum Offset
    {
        NamePointer = 0,
        ReferencePointer = 4,
        EqPointer = 8,
        Colour = 12,
        Delay192 = 16,
        Gain = 28,
        Flags = 30,
        InputType = 32
    };
    static constexpr quint16 presentBit = 0x0001;
    static constexpr quint16 routedBit = 0x0040;
};

// Unlike the device and input records, this one gets no pointers from applyScheme.
struct tOutput
{
    static constexpr int size = 20;
    static constexpr const char *typeName = "tOutput";
    enum Offset
    {
        Flags = 12,
        InputRef = 14,
        SpeakerComponentChannelId = 15,
        AmpRef = 16,
        AmpChannel = 17
    };
    static constexpr quint16 muteBit = 0x0001;
    static constexpr quint16 soloBit = 0x0002;
};

class InputBlock : public Ost::RecordBlock<tInput>
{
public:
    using RecordBlock::RecordBlock;
    // The name is stored outside the record, so this works only once NamePointer is set.
    QString name() const { return Ost::readNameField(span(), pointerAt(tInput::NamePointer)); }
    void setName(const QString &name) { Ost::writeNameField(span(), pointerAt(tInput::NamePointer), name); }
    Ost::SpeakerPresetRefBlock reference() const
    {
        return recordAt<Ost::SpeakerPresetRefBlock>(tInput::ReferencePointer);
    }
};

using OutputBlock = Ost::RecordBlock<tOutput>;

// Each indexed accessor goes through a pointer stored in this record and does not compare i with a
// count here; the caller keeps i in range.
class DeviceBlock : public Ost::RecordBlock<tDevice>
{
public:
    using RecordBlock::RecordBlock;

    InputBlock input(int i) const { return recordAt<InputBlock>(tDevice::InputPointer, i); }
    OutputBlock output(int i) const { return recordAt<OutputBlock>(tDevice::OutputPointer, i); }
    Ost::AmpBlock amp(int i) const { return recordAt<Ost::AmpBlock>(tDevice::AmpPointer, i); }
    QString name() const { return Ost::readNameField(span(), pointerAt(tDevice::NamePointer)); }
    void setName(const QString &name) { Ost::writeNameField(span(), pointerAt(tDevice::NamePointer), name); }

    void applyScheme(const AddressSchemer &scheme);
};

} // namespace DAGlobalBin
