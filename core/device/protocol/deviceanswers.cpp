/*
 * Decodes device answers into plain result structs by fixed byte offsets, with the layout chosen
 * by protocol version. Each reader stores the size first and checks the length before it reads
 * further, so an early return still carries what was known at that point. Callers therefore have
 * to look at error or ok before they use the other fields.
 */
#include "core/device/protocol/deviceanswers.h"

#include "core/device/protocol/protocolversion.h"
#include "core/preset/devicedata.h"

namespace Ost {

namespace {

constexpr int V2DeviceDataHeader = 2;
constexpr int EntryFlagBit = 4;   // 32-byte entries
constexpr int VersionFlagBit = 6; // version information follows
constexpr int MinVersionInfoSize = 4;

// The cast matters where char is signed: 0xFF comes out as 255 instead of -1. The index is not
// tested here, so callers check the size first.
quint8 byteAt(const QByteArray &data, int i)
{
    return quint8(data.at(i));
}

} // namespace

DeviceDataAnswer readDeviceDataAnswer(const QByteArray &data, int protocolVersion)
{
    DeviceDataAnswer answer;
    answer.size = data.size();
    // With the 68-byte entry, V1 needs at least 68 bytes and V2 at least 70.
    const int offset = protocolVersion == V2 ? V2DeviceDataHeader : 0;
    if (data.size() < offset + DeviceData::EntrySize) {
        answer.error = DeviceDataAnswer::TooSmall;
        return answer;
    }
    if (protocolVersion == V2) {
        answer.flags = byteAt(data, 0);
        if (answer.flags != 0) {
            answer.error = DeviceDataAnswer::UnsupportedFlags;
            return answer;
        }
        // mid() past the end gives an empty array, so an answer of exactly 70 bytes has no
        // extension.
        answer.extension = data.mid(offset + DeviceData::EntrySize);
    }
    // The entry is filled before the name is checked, so InvalidName comes with data, while the
    // other errors leave it empty.
    answer.entry = data.mid(offset, DeviceData::EntrySize);
    // The name starts at byte 33 and must end within its 32 bytes.
    if (!answer.entry.mid(33, DeviceData::NameSize).contains('\0'))
        answer.error = DeviceDataAnswer::InvalidName;
    return answer;
}

ActivePresetAnswer readActivePresetAnswer(const QByteArray &payload, int protocolVersion)
{
    ActivePresetAnswer answer;
    answer.size = payload.size();
    if (protocolVersion != V2) {
        if (payload.size() < 2)
            return answer;
        answer.active = {byteAt(payload, 0), 0, 0};
        answer.dirty = byteAt(payload, 1) & 1;
        answer.ok = true;
        return answer;
    }
    if (payload.size() < 4)
        return answer;
    const quint8 flags = byteAt(payload, 1);
    // For example, flags 0x07 with bytes 2 and 3 holding 5 and 9 give active 5 with its second
    // field 1, base 9, and dirty. With bit 2 clear, base is a copy of active.
    answer.active = {byteAt(payload, 2), quint8((flags >> 1) & 1), 0};
    answer.base = (flags & 4) ? PresetInfoList::Index{byteAt(payload, 3), 0, 0} : answer.active;
    answer.dirty = flags & 1;
    // Bit 3 asks for two more bytes. If they are missing, ok stays false although active, base and
    // dirty are already set.
    if (flags & 8) {
        if (payload.size() < 6)
            return answer;
        answer.active.bank = byteAt(payload, 4);
        answer.base.bank = byteAt(payload, 5);
    }
    answer.ok = true;
    return answer;
}

PresetListAnswer readPresetListAnswer(const QByteArray &data, int protocolVersion,
                                      const DeviceData &deviceData)
{
    PresetListAnswer answer;
    answer.size = data.size();
    const bool strip = !presetListCarriesUpFlags(deviceData);
    if (protocolVersion != V2) {
        // The division drops an incomplete record at the end. reportedBank keeps its -2 for V1.
        answer.list.addFromBinary26(data, data.size() / PresetInfoList::Record26Size, -2, strip);
        return answer;
    }
    if (data.size() < 4) {
        answer.error = PresetListAnswer::TooSmall;
        return answer;
    }
    answer.flags = byteAt(data, 0);
    answer.reportedBank = byteAt(data, 3) == 0xFF ? -1 : byteAt(data, 2);
    const int bank = byteAt(data, 2) == 0xFF ? -1 : byteAt(data, 2);
    // Only bits 4 and 6 (mask 0x50) are known; flags of 0x51 are refused before the list is
    // filled.
    if (answer.flags & ~((1 << EntryFlagBit) | (1 << VersionFlagBit))) {
        answer.error = PresetListAnswer::UnsupportedFlags;
        return answer;
    }
    int offset = 4;
    if (answer.flags & (1 << VersionFlagBit)) {
        if (data.size() - offset < MinVersionInfoSize) {
            answer.error = PresetListAnswer::MissingVersionInfo;
            answer.remaining = data.size() - offset;
            return answer;
        }
        const int length = byteAt(data, 4);
        answer.versionInfoSize = length;
        if (length < MinVersionInfoSize) {
            answer.error = PresetListAnswer::BadVersionInfoSize;
            return answer;
        }
        answer.remaining = data.size() - offset - MinVersionInfoSize;
        // The length counts from byte 4 and includes its own byte, so this asks for 4 + length
        // bytes in all. With length 4 the entries start at byte 8.
        if (answer.remaining < length - MinVersionInfoSize) {
            answer.error = PresetListAnswer::ShortVersionInfo;
            return answer;
        }
        answer.versionInfo = quint16(0x100 | byteAt(data, 5));
        offset += length;
    }
    const QByteArray entries = data.mid(offset);
    if (answer.flags & (1 << EntryFlagBit))
        answer.list.addFromBinary32(entries, entries.size() / PresetInfoList::Record32Size, bank);
    else
        answer.list.addFromBinary26(entries, entries.size() / PresetInfoList::Record26Size, bank, strip);
    return answer;
}

} // namespace Ost
