/*
 * Writes a few chosen values into a zero-filled byte entry at fixed offsets and lets
 * DeviceData::fromEntries turn it into the object a test needs. Tests fill a DeviceFields, or use
 * the shorter overload, which keeps the defaults for everything else.
 */
#pragma once

// Device-data entries built field by field, for the device-type rules.

#include "core/preset/devicedata.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace OstTest {

struct DeviceFields
{
    int type = 0;
    quint32 firmware = 0; // 32-bit word, major in the top byte
    quint32 features = 0;
    quint8 vendor = 1;
    quint8 diagnostic = 0;
    QString name = QStringLiteral("dev");
};

inline quint32 fw(int major, int minor, int patch, int build)
{
    // Nothing is masked, so each part must fit in 0 to 255 or it spills into its neighbour; fw(1,
    // 0, 3, 2) gives 0x01000302.
    return quint32(major) << 24 | quint32(minor) << 16 | quint32(patch) << 8 | quint32(build);
}

inline QByteArray deviceEntry(const DeviceFields &s)
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    uchar *p = reinterpret_cast<uchar *>(e.data());
    qToLittleEndian<quint16>(quint16(s.type), p + 0);
    p[3] = s.diagnostic;
    qToLittleEndian<quint32>(s.firmware, p + 4);
    qToLittleEndian<quint32>(s.features, p + 22);
    const QByteArray name = s.name.toLatin1().left(Ost::DeviceData::NameSize);
    // Equal lengths out and in keep the entry size, so later offsets still hold.
    e.replace(33, name.size(), name);
    p[65] = s.vendor;
    return e;
}

inline Ost::DeviceData device(const DeviceFields &s)
{
    return Ost::DeviceData::fromEntries({deviceEntry(s)});
}

inline Ost::DeviceData device(int type, quint32 firmware = 0, quint32 features = 0)
{
    DeviceFields s;
    s.type = type;
    s.firmware = firmware;
    s.features = features;
    return device(s);
}

} // namespace OstTest
