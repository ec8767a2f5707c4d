#pragma once

#include <QHostAddress>

namespace Ost {

// True when an interface of this machine that is up carries the address in one of its address entries, loopback
// included; false otherwise, also for a null address. Whether the interface can broadcast is the poll's concern.
bool hasLocalInterface(const QHostAddress &address);

} // namespace Ost
