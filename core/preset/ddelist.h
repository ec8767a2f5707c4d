#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>

namespace Ost {

class DeviceData;

// The model-info record (tag 4) of a raw device-data entry, 50 bytes in full; a shorter record leaves the
// rest zero.
class ModelInfoRecord
{
public:
    static constexpr int Size = 50;
    static constexpr quint8 Tag = 4;

    ModelInfoRecord() { m_bytes.fill(0); }
    // Copies the first min(size, Size) bytes.
    ModelInfoRecord(const char *data, int size);

    quint8 tag() const { return m_bytes[0]; }
    quint8 length() const { return m_bytes[1]; }
    // Latin-1, ends at the first zero byte or after 24 bytes.
    QString modelName() const;
    quint16 modelId() const;
    quint8 flags() const { return m_bytes[28]; }
    bool hasNumericVendorSerial() const { return (flags() & 1) != 0; }
    quint16 numericVendorSerial() const;
    // Latin-1, ends at the first zero byte or after 18 bytes.
    QString textVendorSerial() const;

    bool isZero() const;
    QByteArray toByteArray() const;

    // Every writer also sets the head to tag 4, length 50, so that a written record is always whole.
    // Latin-1, zero-padded; 24 characters or more fill all 24 bytes without a terminating zero.
    void setModelName(const QString &name);
    void setModelId(quint16 modelId);
    void setFlags(quint8 flags);
    void setNumericVendorSerial(quint16 serial);
    // Latin-1, zero-padded, cut to 18 bytes.
    void setTextVendorSerial(const QString &serial);

private:
    void setHead();

    std::array<quint8, Size> m_bytes;
};

// The vendor-extension record (tag 2, 18 bytes): feature flags, device type id, serial number and vendor id,
// little-endian, the last seven bytes zero.
struct VendorExtensionRecord
{
    static constexpr int Size = 18;
    static constexpr quint8 Tag = 2;

    static QByteArray build(quint32 featureFlags, quint16 deviceTypeId, quint16 serialNumber,
                            quint8 vendorId);
};

// The raw device-data entries of a device, one per component, each a chain of tagged records
// (tag byte, length byte counting the two, content). An index outside the list reads as an empty entry.
class DdeList : public QVector<QByteArray>
{
public:
    using QVector<QByteArray>::QVector;
    DdeList() = default;
    DdeList(const QVector<QByteArray> &entries) : QVector<QByteArray>(entries) {}

    // Length byte of the entry's model-info record that entryAt reads; 0 when there is none or it does not
    // fit.
    int modelInfoLength(int index) const;
    // The last model-info record that fits, all zero when there is none.
    ModelInfoRecord entryAt(int index) const;
    quint16 modelIdAt(int index) const; // 0xFFFF without a record
    QString nameAt(int index) const;    // empty without a record
    // One name for the device: the name, or "name (xN)" when all N names agree, else empty.
    QString summaryName() const;
    // The model id of every entry; empty when a multi-component device delivered fewer or more entries than
    // it claims.
    QVector<quint16> modelIds(const DeviceData &deviceData) const;
    // Throws Ost::Exception for an index outside the list.
    DdeList single(int index) const;

private:
    QByteArray entryOrEmpty(int index) const;
};

} // namespace Ost
