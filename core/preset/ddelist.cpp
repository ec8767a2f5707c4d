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
QString latin1Field(const quint8 *field, int width)
{
    const char *text = reinterpret_cast<const char *>(field);
    return QString::fromLatin1(text, int(qstrnlen(text, uint(width))));
}
} // namespace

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

quint16 DdeList::modelIdAt(int index) const
{
    return modelInfoLength(index) == 0 ? quint16(0xFFFF) : entryAt(index).modelId();
}

QString DdeList::nameAt(int index) const
{
    return modelInfoLength(index) == 0 ? QString() : entryAt(index).modelName();
}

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

DdeList DdeList::single(int index) const
{
    if (index < 0 || index >= size())
        throw Exception(QStringLiteral("DdeList: no entry %1 in a list of %2").arg(index).arg(size()));
    return DdeList(QVector<QByteArray>{at(index)});
}

} // namespace Ost
