#pragma once

#include <QHostAddress>

namespace Ost {

// True when an interface of this machine that is up, running and able to broadcast carries the address in one
// of its address entries; false otherwise, also for a null address. Loopback cannot broadcast, so 127.0.0.1
// is false.
bool hasLocalInterface(const QHostAddress &address);

} // namespace Ost
