/*
 * Compares the address with the entries of the interfaces that are up and stops at the first
 * match; the interfaces are queried anew on each call, so nothing goes stale.
 */
#include "core/device/localinterface.h"

#include <QNetworkInterface>

namespace Ost {

bool hasLocalInterface(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &itf : interfaces) {
        if (!itf.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const auto entries = itf.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip() == address)
                return true;
        }
    }
    return false;
}

} // namespace Ost
