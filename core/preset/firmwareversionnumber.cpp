/*
 * Converts a four-part version between its 32-bit word, its dotted text and its display text, and
 * orders versions part by part from major down to build. Equality and less-than compare the parts
 * through tied(), and the other four operators are derived from these two, so a change of the
 * order belongs in tied() alone. A version whose text could not be parsed has major -1 and
 * therefore sorts below those with a major of 0 or more.
 */
#include "core/preset/firmwareversionnumber.h"

#include <QStringList>

#include <tuple>

namespace Ost {

namespace {
// Queued signals need the run-time registration, not only the declaration.
const int s_metaTypeId = qRegisterMetaType<FirmwareVersionNumber>("Ost::FirmwareVersionNumber");

auto tied(const FirmwareVersionNumber &v)
{
    return std::tie(v.major, v.minor, v.patch, v.build);
}
} // namespace

FirmwareVersionNumber::FirmwareVersionNumber(qint32 majorPart, qint32 minorPart, qint32 patchPart,
                                             qint32 buildPart)
    : major(majorPart), minor(minorPart), patch(patchPart), build(buildPart)
{
}

// The word 0x01020384 gives 1.2.3.132.
FirmwareVersionNumber::FirmwareVersionNumber(quint32 word)
    : major(qint32(word >> 24)), minor(qint32((word >> 16) & 0xFF)), patch(qint32((word >> 8) & 0xFF)),
      build(qint32(word & 0xFF))
{
}

FirmwareVersionNumber::FirmwareVersionNumber(const QString &text) : major(-1), minor(-1), patch(-1), build(-1)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return;
    bool ok[4];
    major = pieces[0].toInt(&ok[0], 10);
    minor = pieces[1].toInt(&ok[1], 10);
    patch = pieces[2].toInt(&ok[2], 10);
    build = pieces[3].toInt(&ok[3], 10);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        major = -1;
}

quint32 FirmwareVersionNumber::toWord() const
{
    // Unsigned arithmetic: the spill of oversized parts must wrap, not overflow.
    return ((quint32(major) * 256u + quint32(minor)) * 256u + quint32(patch)) * 256u + quint32(build);
}

QString FirmwareVersionNumber::toString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(patch).arg(build);
}

QString FirmwareVersionNumber::toDisplayString() const
{
    // The higher threshold is tested first, since a build of 128 also passes the test for 100.
    if (build >= 128)
        return toString() + QStringLiteral("-DEV");
    if (build >= 100)
        return toString() + QStringLiteral("-beta");
    return toString();
}

bool operator==(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b)
{
    return tied(a) == tied(b);
}

bool operator!=(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b)
{
    return !(a == b);
}

bool operator<(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b)
{
    return tied(a) < tied(b);
}

bool operator<=(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b)
{
    return !(b < a);
}

bool operator>(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b)
{
    return b < a;
}

bool operator>=(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b)
{
    return !(a < b);
}

} // namespace Ost
