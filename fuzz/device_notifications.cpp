// Device-data notifications against a device's data and its settings block: the processor, the record scan
// and the resource record read before and after. Input: a count byte (entries, 0 to 3), that many 68-byte
// data entries, a 16-bit little-endian block size and the block, then the payload.

#include "core/preset/devicedata.h"
#include "core/preset/typelengthrecord.h"
#include "fuzz/fuzzinput.h"
#include "logic/devices/devicenotificationprocuniversal.h"
#include "logic/devices/deviceresourcestate.h"

#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray input = OstFuzz::bytes(data, size);
    if (input.isEmpty())
        return 0;
    int pos = 1;
    QVector<QByteArray> entries;
    for (int i = 0; i < quint8(input.at(0)) % 4 && pos + Ost::DeviceData::EntrySize <= input.size(); ++i) {
        entries << input.mid(pos, Ost::DeviceData::EntrySize);
        pos += Ost::DeviceData::EntrySize;
    }
    if (pos + 2 > input.size())
        return 0;
    const int blockSize = qFromLittleEndian<quint16>(input.constData() + pos);
    pos += 2;
    const QByteArray block = input.mid(pos, blockSize);
    const QByteArray payload = input.mid(pos + block.size());

    const Ost::DeviceData before = Ost::DeviceData::fromEntries(entries);
    Ost::DeviceData deviceData = before;
    Ost::DdeList blocks{block};
    Tav::readResourceRecord(block);
    Tav::DeviceNotificationProcUniversal processor;
    const bool applied = processor.apply(payload, deviceData, blocks);
    // An ignored notification changes nothing; an applied one keeps every size.
    if (!applied && (deviceData != before || blocks.first() != block))
        abort();
    // A data entry replaces entry 0 alone; an empty list never passes the firmware gate.
    if (blocks.size() != 1 || blocks.first().size() != block.size() ||
        deviceData.entryCount() != before.entryCount())
        abort();
    const std::optional<Tav::ResourceWords> words = Tav::readResourceRecord(blocks.first());
    if (words && !Ost::scanTypeLengthRecord(blocks.first(), Tav::DeviceResourceState::RecordTag, 66).found)
        abort();
    return 0;
}
