/*
 * Reads and writes fixed-layout binary records that describe device models, and answers questions
 * about a list of raw entries holding them. The list methods pass an entry through entryOrEmpty()
 * to scanTypeLengthRecord(), and entryAt() wraps the bytes found in a ModelInfoRecord, whose
 * getters decode fields at fixed offsets. Names, ids and the summary build on that path. Numbers
 * are little-endian whatever the host.
 */
#include "core/preset/ddelist.h"

#include "core/preset/devicedata.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/exception.h"
#include "core/preset/typelengthrecord.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Ost {

namespace {
// A text that fills its field has no terminating zero, so the search for one must stop at the
// width.
QString latin1Field(const quint8 *field, int width)
{
    const char *text = reinterpret_cast<const char *>(field);
    return QString::fromLatin1(text, int(qstrnlen(text, uint(width))));
}
} // namespace

// A short source leaves the rest zero, a long one is cut at Size, and a negative size copies
// nothing.
ModelInfoRecord::ModelInfoRecord(const char *data, int size)
{
    m_bytes.fill(0);
    std::memcpy(m_bytes.data(), data, size_t(std::clamp(size, 0, Size)));
}

QString ModelInfoRecord::modelName() const
{
    return latin1Field(m_bytes.data() + 2, 24);
}

quint16 ModelInfoRecord::modelId() const
{
    return qFromLittleEndian<quint16>(m_bytes.data() + 26);
}

quint16 ModelInfoRecord::numericVendorSerial() const
{
    return qFromLittleEndian<quint16>(m_bytes.data() + 30);
}

QString ModelInfoRecord::textVendorSerial() const
{
    return latin1Field(m_bytes.data() + 32, 18);
}

bool ModelInfoRecord::isZero() const
{
    return std::all_of(m_bytes.begin(), m_bytes.end(), [](quint8 b) { return b == 0; });
}

QByteArray ModelInfoRecord::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), Size);
}

void ModelInfoRecord::setHead()
{
    m_bytes[0] = Tag;
    m_bytes[1] = quint8(Size);
}

namespace {
// Clearing the field first keeps the tail of a longer earlier text from showing behind a shorter
// one. A text of exactly width bytes is stored without a terminator, which latin1Field() allows
// for.
void writeLatin1Field(quint8 *field, int width, const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(width);
    std::memset(field, 0, size_t(width));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}
} // namespace

void ModelInfoRecord::setModelName(const QString &name)
{
    setHead();
    writeLatin1Field(m_bytes.data() + 2, 24, name);
}

void ModelInfoRecord::setModelId(quint16 modelId)
{
    setHead();
    qToLittleEndian(modelId, m_bytes.data() + 26);
}

void ModelInfoRecord::setFlags(quint8 flags)
{
    setHead();
    m_bytes[28] = flags;
}

void ModelInfoRecord::setNumericVendorSerial(quint16 serial)
{
    setHead();
    qToLittleEndian(serial, m_bytes.data() + 30);
}

void ModelInfoRecord::setTextVendorSerial(const QString &serial)
{
    setHead();
    writeLatin1Field(m_bytes.data() + 32, 18, serial);
}

// Bytes 2 to 5 hold the flags, 6 and 7 the device type, 8 and 9 the serial number and 10 the
// vendor. The length byte counts the whole record, tag and length included.
QByteArray VendorExtensionRecord::build(quint32 featureFlags, quint16 deviceTypeId, quint16 serialNumber,
                                        quint8 vendorId)
{
    QByteArray record(Size, '\0');
    record[0] = char(Tag);
    record[1] = char(Size);
    qToLittleEndian(featureFlags, record.data() + 2);
    qToLittleEndian(deviceTypeId, record.data() + 6);
    qToLittleEndian(serialNumber, record.data() + 8);
    record[10] = char(vendorId);
    return record;
}

QByteArray DdeList::entryOrEmpty(int index) const
{
    return (index >= 0 && index < size()) ? at(index) : QByteArray();
}

int DdeList::modelInfoLength(int index) const
{
    return scanTypeLengthRecord(entryOrEmpty(index), ModelInfoRecord::Tag, ModelInfoRecord::Size).length;
}

ModelInfoRecord DdeList::entryAt(int index) const
{
    const TypeLengthRecord record =
        scanTypeLengthRecord(entryOrEmpty(index), ModelInfoRecord::Tag, ModelInfoRecord::Size);
    return record.found ? ModelInfoRecord(record.bytes.constData(), record.bytes.size()) : ModelInfoRecord();
}

// 0xFFFF marks an entry without model information, which keeps it apart from a stored id of 0.
quint16 DdeList::modelIdAt(int index) const
{
    return modelInfoLength(index) == 0 ? quint16(0xFFFF) : entryAt(index).modelId();
}

QString DdeList::nameAt(int index) const
{
    return modelInfoLength(index) == 0 ? QString() : entryAt(index).modelName();
}

// Three entries named "Abc" give "Abc (x3)". One differing name among several gives a null string,
// and an entry without model information counts as an empty name.
QString DdeList::summaryName() const
{
    if (size() == 1)
        return nameAt(0);
    const QString first = nameAt(0);
    for (int i = 1; i < size(); ++i) {
        if (nameAt(i) != first)
            return QString();
    }
    return QStringLiteral("%1 (x%2)").arg(first).arg(size());
}

// The result keeps the order of the entries, with 0xFFFF where one has no model information. The
// count is checked for multi-component types alone; on a mismatch no ids are returned rather than
// a partial list.
QVector<quint16> DdeList::modelIds(const DeviceData &deviceData) const
{
    if (isMultiComponentType(deviceData.deviceTypeId()) && size() != deviceData.componentCount()) {
        qDebug() << "DDEs incomplete:" << deviceData.componentCount() << "claimed, " << size() << "received";
        return {};
    }
    QVector<quint16> ids;
    ids.reserve(size());
    for (int i = 0; i < size(); ++i)
        ids.append(modelIdAt(i));
    return ids;
}

// Throws on a bad index, where the other lookups by index answer with an empty or default value.
DdeList DdeList::single(int index) const
{
    if (index < 0 || index >= size())
        throw Exception(QStringLiteral("DdeList: no entry %1 in a list of %2").arg(index).arg(size()));
    return DdeList(QVector<QByteArray>{at(index)});
}

} // namespace Ost
