/*
 * Stores device entries as raw bytes and decodes a field on each access, so there is no second
 * copy to keep in step. Getters go through mainEntry and setters through mainEntryForWrite, each
 * adding a fixed field offset. The offsets need no range check because appendEntry, where outside
 * bytes come in, accepts only entries of the exact size. Any new way to fill the list must keep
 * that rule.
 */
#include "core/preset/devicedata.h"

#include "core/preset/exception.h"

#include <QTextCodec>
#include <QtEndian>

#include <cstring>

namespace Ost {

namespace {
// Runs during static initialisation, so both types are known to Qt by name, as queued signals and
// lookups by name require.
const int s_deviceTypeIdMetaType = qRegisterMetaType<DeviceTypeId>("Ost::DeviceTypeId");
const int s_deviceDataMetaType = qRegisterMetaType<DeviceData>("Ost::DeviceData");

// Field offsets of one entry.
enum Offset
{
    // The distance to the next offset bounds a field's width: the name starts at 33 and takes 32
    // bytes, which puts the vendor at 65. Some words are unaligned, such as the gateway at 14, so
    // they are read through the endian helpers and not by a pointer cast.
    OffDeviceType = 0,
    OffNetmask = 2,
    OffDiagnostic = 3,
    OffFirmware = 4,
    OffSerial = 8,
    OffProtection = 10,
    OffLock = 12,
    OffGateway = 14,
    OffIp = 18,
    OffFeatures = 22,
    OffPresetIndex = 26,
    OffComponentCount = 27,
    OffVariant = 28,
    OffName = 33,
    OffVendor = 65,
};

// As long as a real entry, so every field offset stays inside it when the list is empty.
const uchar s_zeroEntry[DeviceData::EntrySize] = {};

// The name field up to its first NUL, or the whole field when it has none.
QByteArray nameField(const uchar *entry)
{
    // The bounded length matters because a device may fill all 32 bytes and leave no terminating
    // zero.
    const char *field = reinterpret_cast<const char *>(entry + OffName);
    return QByteArray(field, int(qstrnlen(field, DeviceData::NameSize)));
}

// An address with no IPv4 form, such as the null address, becomes 0.
quint32 ipv4Number(const QHostAddress &address)
{
    bool ok = false;
    const quint32 number = address.toIPv4Address(&ok);
    return ok ? number : 0;
}
} // namespace

// The limit is exclusive: with 32, the longest accepted name has 31 characters, which leaves room
// for a final zero. Empty text is Intermediate, so an input field can be cleared while typing.
QValidator::State checkDeviceName(const QString &name, int limit)
{
    if (name.isEmpty())
        return QValidator::Intermediate;
    const QTextCodec *latin1 = QTextCodec::codecForName("latin1");
    if (name.size() < limit && latin1 && latin1->canEncode(name))
        return QValidator::Acceptable;
    return QValidator::Invalid;
}

// The first entry of the wrong size throws, and the entries gathered so far are discarded with the
// local object.
DeviceData DeviceData::fromEntries(const QVector<QByteArray> &entries)
{
    DeviceData data;
    for (const QByteArray &e : entries)
        data.appendEntry(e);
    return data;
}

void DeviceData::appendEntry(const QByteArray &entry)
{
    if (entry.size() != EntrySize)
        throw SplitOffParseFailed(EntrySize, entry.size());
    m_entries.append(entry);
}

QByteArray DeviceData::entry(int index) const
{
    if (index < 0 || index >= m_entries.size())
        throw Exception(
            QStringLiteral("DeviceData: no entry %1 in a list of %2").arg(index).arg(m_entries.size()));
    return m_entries.at(index);
}

// The pointer refers to the list's own bytes and is valid only until the list or the entry
// changes.
const uchar *DeviceData::mainEntry() const
{
    return m_entries.isEmpty() ? s_zeroEntry : reinterpret_cast<const uchar *>(m_entries.first().constData());
}

uchar *DeviceData::mainEntryForWrite()
{
    if (m_entries.isEmpty())
        throw Exception(QStringLiteral("DeviceData: cannot write to an empty list"));
    // Both the list and the entry's bytes detach here.
    return reinterpret_cast<uchar *>(m_entries.first().data());
}

quint32 DeviceData::word32(int offset) const
{
    return qFromLittleEndian<quint32>(mainEntry() + offset);
}

void DeviceData::setWord32(int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, mainEntryForWrite() + offset);
}

DeviceTypeId DeviceData::deviceTypeId() const
{
    return qFromLittleEndian<quint16>(mainEntry() + OffDeviceType);
}

void DeviceData::setDeviceTypeId(DeviceTypeId type)
{
    qToLittleEndian<quint16>(type, mainEntryForWrite() + OffDeviceType);
}

quint8 DeviceData::netmaskBits() const
{
    return mainEntry()[OffNetmask];
}

void DeviceData::setNetmaskBits(int bits)
{
    // Only the low byte is stored, so 256 would be written as 0.
    mainEntryForWrite()[OffNetmask] = uchar(bits & 0xFF);
}

quint8 DeviceData::diagnosticState() const
{
    return mainEntry()[OffDiagnostic];
}

FirmwareVersionNumber DeviceData::firmwareVersion() const
{
    return FirmwareVersionNumber(word32(OffFirmware));
}

quint16 DeviceData::serialNumber() const
{
    return qFromLittleEndian<quint16>(mainEntry() + OffSerial);
}

void DeviceData::setSerialNumber(quint16 serial)
{
    qToLittleEndian<quint16>(serial, mainEntryForWrite() + OffSerial);
}

quint16 DeviceData::protectionFlags() const
{
    return qFromLittleEndian<quint16>(mainEntry() + OffProtection);
}

void DeviceData::setProtectionFlag(int bit, bool on)
{
    // Returns before any write, so a bit out of range does not throw even on an empty list.
    if (bit < 0 || bit > 15)
        return;
    quint16 flags = protectionFlags();
    const quint16 mask = quint16(1u << bit);
    // With flags 0x0009 and bit 3, switching off gives 0x0001 and switching on leaves 0x0009. The
    // casts undo the promotion to int.
    flags = on ? quint16(flags | mask) : quint16(flags & ~mask);
    qToLittleEndian<quint16>(flags, mainEntryForWrite() + OffProtection);
}

quint16 DeviceData::lockFlags() const
{
    return qFromLittleEndian<quint16>(mainEntry() + OffLock);
}

QHostAddress DeviceData::gateway() const
{
    return QHostAddress(word32(OffGateway));
}

void DeviceData::setGateway(const QHostAddress &address)
{
    setWord32(OffGateway, ipv4Number(address));
}

QHostAddress DeviceData::ipAddress() const
{
    return QHostAddress(word32(OffIp));
}

void DeviceData::setIpAddress(const QHostAddress &address)
{
    setWord32(OffIp, ipv4Number(address));
}

quint32 DeviceData::featureFlags() const
{
    return word32(OffFeatures);
}

void DeviceData::setFeatureFlag(int bit, bool on)
{
    if (bit < 0 || bit > 31)
        return;
    // The unsigned literal keeps the shift well defined for bit 31.
    const quint32 mask = 1u << bit;
    const quint32 flags = featureFlags();
    setWord32(OffFeatures, on ? (flags | mask) : (flags & ~mask));
}

void DeviceData::setFeatureFlags(quint32 flags)
{
    setWord32(OffFeatures, flags);
}

quint8 DeviceData::currentPresetIndex() const
{
    return mainEntry()[OffPresetIndex];
}

quint8 DeviceData::componentCount() const
{
    return mainEntry()[OffComponentCount];
}

quint8 DeviceData::variantId() const
{
    return mainEntry()[OffVariant];
}

QString DeviceData::name() const
{
    return QString::fromLatin1(nameField(mainEntry()));
}

void DeviceData::setName(const QString &name)
{
    // Checked before the entry is touched, so a rejected name leaves the old one intact.
    if (checkDeviceName(name, NameSize) != QValidator::Acceptable)
        throw IllegalDeviceName(name);
    const QByteArray bytes = name.toLatin1();
    uchar *entry = mainEntryForWrite();
    // Clears the whole field first; otherwise a shorter name would leave the tail of the longer
    // one behind it.
    std::memset(entry + OffName, 0, NameSize);
    std::memcpy(entry + OffName, bytes.constData(), size_t(qMin(bytes.size(), NameSize - 1)));
}

VendorId DeviceData::vendorId() const
{
    return VendorId(mainEntry()[OffVendor]);
}

void DeviceData::setVendorId(VendorId vendor)
{
    mainEntryForWrite()[OffVendor] = vendor.value();
}

// The chosen entry becomes entry 0 of the result, so the ordinary getters then read that
// component. Changes to the result do not reach this list.
DeviceData DeviceData::component(int index) const
{
    DeviceData single;
    single.m_entries.append(entry(index));
    return single;
}

// Compares the raw version words with that of entry 0; an empty list or a single entry counts as
// consistent.
bool DeviceData::firmwareConsistent() const
{
    const quint32 first = word32(OffFirmware);
    for (const QByteArray &e : m_entries) {
        if (qFromLittleEndian<quint32>(e.constData() + OffFirmware) != first)
            return false;
    }
    return true;
}

// Compares each further entry with entry 0. Fewer than two entries give the default result, which
// reports no difference.
DeviceData::ComponentConsistency DeviceData::componentConsistency() const
{
    ComponentConsistency result;
    if (m_entries.size() < 2)
        return result;
    const uchar *first = mainEntry();
    const QByteArray firstName = nameField(first);
    for (int i = 1; i < m_entries.size(); ++i) {
        const uchar *e = reinterpret_cast<const uchar *>(m_entries.at(i).constData());
        // Only the bytes before the first zero are compared, so leftovers behind it do not count
        // as a difference.
        if (nameField(e) != firstName)
            result.namesEqual = false;
        // XOR marks the bits that differ and OR collects them over all entries: 0x0003 against
        // 0x0001 adds 0x0002.
        result.protectionFlagsDiffer |= quint16(qFromLittleEndian<quint16>(first + OffProtection) ^
                                                qFromLittleEndian<quint16>(e + OffProtection));
        if (e[OffPresetIndex] != first[OffPresetIndex])
            result.currentPresetsEqual = false;
    }
    return result;
}

QValidator::State DeviceData::checkName(const QString &name)
{
    return checkDeviceName(name, NameSize);
}

} // namespace Ost
