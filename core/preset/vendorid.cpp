/*
 * Prints a vendor number as two-digit hexadecimal and restores the debug stream's formatting
 * afterwards.
 */
#include "core/preset/vendorid.h"

#include <QDebugStateSaver>
#include <QString>

namespace Ost {

QDebug operator<<(QDebug dbg, VendorId id)
{
    const QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << QStringLiteral("VendorId(0x%1)").arg(id.value(), 2, 16, QLatin1Char('0'));
    return dbg;
}

} // namespace Ost
