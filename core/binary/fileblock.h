/*
 * Maps header fields to fixed byte offsets and gives them typed getters and setters that work
 * directly on the image bytes. A writer lets applyScheme() fill in counts and block offsets, then
 * sets type, version and flags itself. A reader starts here too, as deviceBlockOffset() leads to
 * the device record and the counts say how many records to visit. The text helpers serve the names
 * and descriptions stored elsewhere in the image.
 */
#pragma once

// The 60-byte header at offset 0 of every binary preset image, its view, and the image CRC.

#include "core/binary/structwrapper.h"

#include <QByteArray>

namespace Ost {

class AbstractAddressSchemer;

struct tFile
{
    static constexpr int size = 60;
    static constexpr const char *typeName = "tFile";

    // Field widths follow from the accessors in FileBlock. Bytes 12 to 15, 32 to 43 and 46 belong
    // to no named field, and nothing in FileBlock writes them.
    enum Offset
    {
        // Has to stay at offset 0: GenericBinaryFile::fileBlock() reads these four bytes directly,
        // before there is a view.
        BaseAddress = 0,
        PayloadSize = 4,
        FormatVersion = 8,
        NamesOffset = 16,
        ReservedOffset = 20,
        DeviceBlockOffset = 24,
        PresetTypeId = 28,
        Crc = 44,
        PresetIndex = 47,
        ExtraCount = 48,
        FileFlags = 50,
        InputEqCount = 52,
        OutputEqCount = 53,
        ExtraCount2 = 54,
        LimiterCount = 55,
        InputCount = 56,
        OutputCount = 57,
        HeaderMark = 58,
        HardwareOutputCount = 59
    };

    // Bits of FileFlags. The Gx reader demands validFlag and refuses an image that has
    // biquadsCalculatedFlag: 0x8000 is accepted, 0xC000 is not.
    static constexpr quint16 validFlag = 0x8000;
    static constexpr quint16 biquadsCalculatedFlag = 0x4000;
};

// A view, not a copy: setters change the image at once, and the view must not outlive it.
class FileBlock : public StructWrapperBase<tFile>
{
public:
    using StructWrapperBase::StructWrapperBase;

    quint32 baseAddress() const { return get<quint32>(tFile::BaseAddress); }
    quint32 payloadSize() const { return get<quint32>(tFile::PayloadSize); }
    quint32 formatVersion() const { return get<quint32>(tFile::FormatVersion); }
    // Call after applyScheme(), which would set the version back to 1.
    void setFormatVersion(quint32 v) { set<quint32>(tFile::FormatVersion, v); }
    quint32 namesOffset() const { return get<quint32>(tFile::NamesOffset); }
    quint32 deviceBlockOffset() const { return get<quint32>(tFile::DeviceBlockOffset); }
    void setDeviceBlockOffset(quint32 v) { set<quint32>(tFile::DeviceBlockOffset, v); }
    quint32 presetTypeId() const { return get<quint32>(tFile::PresetTypeId); }
    void setPresetTypeId(quint32 v) { set<quint32>(tFile::PresetTypeId, v); }
    quint16 crc() const { return get<quint16>(tFile::Crc); }
    void setCrc(quint16 v) { set<quint16>(tFile::Crc, v); }
    quint8 presetIndex() const { return get<quint8>(tFile::PresetIndex); }
    void setPresetIndex(quint8 v) { set<quint8>(tFile::PresetIndex, v); }
    quint16 extraCount() const { return get<quint16>(tFile::ExtraCount); }
    quint16 fileFlags() const { return get<quint16>(tFile::FileFlags); }
    // Replaces the whole word, so a validFlag set earlier is lost unless v contains it.
    void setFileFlags(quint16 v) { set<quint16>(tFile::FileFlags, v); }
    // Adds the bit and keeps the others: 0x4000 becomes 0xC000.
    void setValid() { orBits<quint16>(tFile::FileFlags, tFile::validFlag); }
    quint8 inputEqCount() const { return get<quint8>(tFile::InputEqCount); }
    quint8 outputEqCount() const { return get<quint8>(tFile::OutputEqCount); }
    quint8 extraCount2() const { return get<quint8>(tFile::ExtraCount2); }
    quint8 limiterCount() const { return get<quint8>(tFile::LimiterCount); }
    quint8 inputCount() const { return get<quint8>(tFile::InputCount); }
    void setInputCount(quint8 v) { set<quint8>(tFile::InputCount, v); }
    quint8 outputCount() const { return get<quint8>(tFile::OutputCount); }
    void setOutputCount(quint8 v) { set<quint8>(tFile::OutputCount, v); }
    quint8 headerMark() const { return get<quint8>(tFile::HeaderMark); }
    quint8 hardwareOutputCount() const { return get<quint8>(tFile::HardwareOutputCount); }

    // The header fields a scheme fixes; formatVersion 1 until the family writer sets its own.
    void applyScheme(const AbstractAddressSchemer &scheme);
};

// The 24-byte name fields: Latin-1, at most 23 characters, 0-terminated and 0-padded.
constexpr int nameFieldSize = 24;
// TreeImportFailure "Name misses 0 termination" when none of the field's bytes is 0.
QString readTextField(const ImageSpan &span, quint32 pointer, int fieldSize);
// At most fieldSize - 1 characters, 0-padded.
void writeTextField(const ImageSpan &span, quint32 pointer, int fieldSize, const QString &text);
inline QString readNameField(const ImageSpan &span, quint32 pointer)
{
    return readTextField(span, pointer, nameFieldSize);
}
inline void writeNameField(const ImageSpan &span, quint32 pointer, const QString &name)
{
    writeTextField(span, pointer, nameFieldSize, name);
}

// CRC of the first length bytes of an image (0xFFFF for none).
quint16 imageCrc(const QByteArray &image, quint32 length);

} // namespace Ost
