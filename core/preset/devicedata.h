#pragma once

#include "core/preset/firmwareversionnumber.h"
#include "core/preset/vendorid.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>
#include <QString>
#include <QValidator>
#include <QVector>

namespace Ost {

// Validator state of a device name: Intermediate when empty, Acceptable when shorter than limit and Latin-1
// encodable, Invalid otherwise.
QValidator::State checkDeviceName(const QString &name, int limit);

// The data entries a device reports, 68 bytes each exactly as sent (little-endian), entry 0 the main unit.
// Implicitly shared; writers detach first. The readers and writers act on entry 0; on an empty list the
// readers answer as for an all-zero entry and the writers throw Ost::Exception, so no call reaches outside
// the list.
class DeviceData
{
public:
    static constexpr int EntrySize = 68;
    static constexpr int NameSize = 32;

    struct ComponentConsistency
    {
        bool namesEqual = true;
        quint16 protectionFlagsDiffer = 0;
        bool currentPresetsEqual = true;
    };

    DeviceData() = default;
    // Each entry must hold exactly EntrySize bytes, else Ost::SplitOffParseFailed.
    static DeviceData fromEntries(const QVector<QByteArray> &entries);
    void appendEntry(const QByteArray &entry);

    int entryCount() const { return m_entries.size(); }
    QByteArray entry(int index) const; // throws Ost::Exception for an index outside the list
    const QVector<QByteArray> &entries() const { return m_entries; }

    bool isValid() const { return !m_entries.isEmpty(); }

    DeviceTypeId deviceTypeId() const;
    void setDeviceTypeId(DeviceTypeId type);
    quint8 netmaskBits() const;
    void setNetmaskBits(int bits);
    quint8 diagnosticState() const;
    FirmwareVersionNumber firmwareVersion() const;
    quint16 serialNumber() const;
    void setSerialNumber(quint16 serial);
    quint16 protectionFlags() const;
    void setProtectionFlag(int bit, bool on); // bit 0..15; other bits change nothing
    quint16 lockFlags() const;
    QHostAddress gateway() const;
    void setGateway(const QHostAddress &address);
    QHostAddress ipAddress() const;
    void setIpAddress(const QHostAddress &address); // the null address selects DHCP (0)
    quint32 featureFlags() const;
    void setFeatureFlag(int bit, bool on); // bit 0..31; other bits change nothing
    void setFeatureFlags(quint32 flags);   // the whole word
    quint8 currentPresetIndex() const;
    quint8 componentCount() const;
    quint8 variantId() const;
    QString name() const;
    void setName(const QString &name); // throws Ost::IllegalDeviceName
    VendorId vendorId() const;
    void setVendorId(VendorId vendor);

    DeviceData component(int index) const; // throws Ost::Exception for an index outside the list
    bool firmwareConsistent() const;
    ComponentConsistency componentConsistency() const;

    static QValidator::State checkName(const QString &name);

    bool operator==(const DeviceData &other) const { return m_entries == other.m_entries; }
    bool operator!=(const DeviceData &other) const { return m_entries != other.m_entries; }

private:
    const uchar *mainEntry() const;
    uchar *mainEntryForWrite();
    quint32 word32(int offset) const;
    void setWord32(int offset, quint32 value);

    QVector<QByteArray> m_entries;
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::DeviceData)
