#pragma once

#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"

#include <QByteArray>

namespace Ost {

// Applies a device-data notification of a device to its data and extensions; implemented by the device
// management.
class DeviceNotificationProcessor
{
public:
    virtual ~DeviceNotificationProcessor();
    // True when the payload was understood and applied (in place).
    virtual bool apply(const QByteArray &payload, DeviceData &deviceData, DdeList &extensions) = 0;
};

} // namespace Ost
