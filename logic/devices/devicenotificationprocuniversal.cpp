/*
 * Applies a device-data notification in place to the device data and settings blocks it is given.
 * Firmware, size and flags are checked before anything is changed; then the main unit's entry is
 * put in if the payload carries one, and the rest is searched for known records. Records with
 * identity or lock state end up in the device data, the others replace their counterpart in
 * settings block 0. What was written before a failing record is not rolled back.
 */
#include "logic/devices/devicenotificationprocuniversal.h"

#include "core/preset/ddelist.h"
#include "core/preset/exception.h"
#include "core/preset/typelengthrecord.h"
#include "logic/presets/devicetypes.h"

#include <QDebug>
#include <QtEndian>

namespace Tav {

namespace {

constexpr quint8 NoEntryFlag = 0x01;
// Bits 0 and 7. A flags byte of 0x81 passes the check in apply, while 0x02 or 0x83 is turned away
// because bit 1 is not covered.
constexpr quint8 KnownFlags = 0x81;
constexpr int EntryOffset = 2;

// The length counts the whole record, its tag and length bytes included: tag 1 with length 4
// carries two bytes of data, starting at offset 2.
struct ExtensionTag
{
    quint8 tag;
    int length;
};
// In the order they are applied.
constexpr ExtensionTag kExtensionTags[] = {{1, 4}, {3, 6}, {4, 50}, {2, 18}, {5, 66}, {10, 14}};

QString hexText(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

QString binText(quint32 value)
{
    return QStringLiteral("0b%1").arg(value, 0, 2);
}

quint16 le16At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// An empty block list raises the same exception as a failed replacement, so apply has a single
// place that reports both.
void replaceInBlock0(Ost::DdeList &extensions, const QByteArray &record)
{
    if (extensions.isEmpty())
        throw Ost::ExtensionReplaceFailed(QStringLiteral("not available"));
    Ost::replaceExtensionRecord(extensions[0], record);
}

// Setters for single fields need an entry to write into. A payload without an entry can arrive
// while the device data are still invalid; such a record is then skipped with a warning and the
// loop goes on.
bool hasMainEntry(const Ost::DeviceData &deviceData, quint8 tag)
{
    if (deviceData.isValid())
        return true;
    qWarning() << "No device data entry for extension tag" << tag;
    return false;
}

// Ost::ExtensionReplaceFailed stops at the record that could not be replaced into settings block 0; tag then
// names it.
void applyExtensionMessage(const QByteArray &message, Ost::DeviceData &deviceData, Ost::DdeList &extensions,
                           quint8 &tag);

} // namespace

bool DeviceNotificationProcUniversal::apply(const QByteArray &payload, Ost::DeviceData &deviceData,
                                            Ost::DdeList &extensions)
{
    // Judged by the device data held before this payload, since an entry it may carry has not been
    // read yet.
    if (!fwGate_1_0_2_3(deviceData)) {
        qDebug().noquote() << "Ignoring Ost::DeviceData notification from dti"
                           << hexText(deviceData.deviceTypeId())
                           << "FW version:" << deviceData.firmwareVersion().toString();
        return false;
    }
    if (payload.size() < EntryOffset) {
        qWarning() << "Ignoring short device data notification:" << payload.size();
        return false;
    }
    const quint8 flags = quint8(payload.at(0));
    if (flags & ~KnownFlags) {
        qWarning().noquote() << "Skipping device data notification due to unknown crt flags:"
                             << binText(flags);
        return false;
    }
    int messageOffset = EntryOffset;
    if (!(flags & NoEntryFlag)) {
        // With an entry the payload needs at least 2 + 68 = 70 bytes. The message then starts at
        // offset 70, otherwise at offset 2.
        if (payload.size() < EntryOffset + Ost::DeviceData::EntrySize) {
            qWarning() << "Ignoring short device data notification:" << payload.size();
            return false;
        }
        qDebug() << "Setting device data.";
        // Only the main unit's entry is sent; the other components' entries stay.
        QVector<QByteArray> entries = deviceData.entries();
        const QByteArray entry = payload.mid(EntryOffset, Ost::DeviceData::EntrySize);
        if (entries.isEmpty())
            entries.append(entry);
        else
            entries[0] = entry;
        deviceData = Ost::DeviceData::fromEntries(entries);
        messageOffset += Ost::DeviceData::EntrySize;
    }
    quint8 tag = 0;
    try {
        // A payload that ends here gives an empty message: no record is found, and the
        // notification still counts as applied.
        applyExtensionMessage(payload.mid(messageOffset), deviceData, extensions, tag);
    } catch (const Ost::ExtensionReplaceFailed &e) {
        qWarning().noquote() << QString::fromUtf8(e.what()) +
                                    QStringLiteral(" - Message may have been partially applied!")
                             << "Extension tag:" << tag;
    }
    return true;
}

namespace {

void applyExtensionMessage(const QByteArray &message, Ost::DeviceData &deviceData, Ost::DdeList &extensions,
                           quint8 &tag)
{
    // The table sets the order, not the message, and a tag missing from the table is passed over
    // silently.
    for (const ExtensionTag &t : kExtensionTags) {
        tag = t.tag;
        Ost::TypeLengthRecord found = Ost::scanTypeLengthRecord(message, t.tag, t.length);
        if (!found.found)
            continue;
        QByteArray &item = found.bytes;
        // A record of another length in the message still goes in with the length the block expects, so
        // that the block stays walkable.
        item[1] = char(t.length);
        switch (t.tag) {
        case 1:
            qDebug() << "Setting input to" << int(quint8(item.at(2)));
            break;
        case 3:
            qDebug().noquote() << "Setting master gain to" << le16At(item, 2)
                               << ", status:" << hexText(le16At(item, 4));
            break;
        case 4: {
            const Ost::ModelInfoRecord model(item.constData(), item.size());
            qDebug().noquote() << "Setting modelName:" << model.modelName() << "modelId:" << model.modelId();
            break;
        }
        // Features take bytes 2 to 5, the type 6 and 7, the serial number 8 and 9, the vendor byte
        // 10. These values live in the device data, so the record skips the replacement in block
        // 0.
        case 2: {
            const quint32 features = qFromLittleEndian<quint32>(item.constData() + 2);
            const quint16 type = le16At(item, 6);
            const quint16 serial = le16At(item, 8);
            const quint8 vendor = quint8(item.at(10));
            qDebug().noquote() << "Setting vendorId:" << hexText(vendor) << "hwFeatures:" << binText(features)
                               << "deviceTypeId:" << hexText(type) << "serial:" << serial;
            if (hasMainEntry(deviceData, t.tag)) {
                deviceData.setDeviceTypeId(type);
                deviceData.setSerialNumber(serial);
                deviceData.setFeatureFlags(features);
                deviceData.setVendorId(Ost::VendorId(vendor));
            }
            continue;
        }
        // The two low bits choose which protection flags change, the next two give their values.
        // 0x05 sets flag 1 and leaves flag 2 alone; 0x02 clears flag 2 and leaves flag 1 alone.
        case 10: {
            const quint8 lock = quint8(item.at(2));
            if (!hasMainEntry(deviceData, t.tag))
                continue;
            if (lock & 0x01)
                deviceData.setProtectionFlag(1, lock & 0x04);
            if (lock & 0x02)
                deviceData.setProtectionFlag(2, lock & 0x08);
            qDebug().noquote() << "Setting PW/locking state. flags:" << binText(lock);
            continue;
        }
        default:
            break;
        }
        // Reached by tags 1, 3, 4 and 5. A throw here ends the loop: if tag 4 fails, 1 and 3 stay
        // replaced, and 2, 5 and 10 are not applied.
        replaceInBlock0(extensions, item);
    }
}

} // namespace

} // namespace Tav
