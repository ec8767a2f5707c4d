#include "core/device/localinterface.h"

#include <QNetworkInterface>

namespace Ost {

bool hasLocalInterface(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    const auto wanted =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &itf : interfaces) {
        if ((itf.flags() & wanted) != wanted)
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
