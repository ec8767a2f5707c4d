#pragma once

// The notification processor the device manager installs on every device it initialises: a device-data
// notification replaces the main unit's data entry and single records of settings block 0.

#include "core/device/devices/devicenotificationprocessor.h"

namespace Tav {

class DeviceNotificationProcUniversal : public Ost::DeviceNotificationProcessor
{
public:
    // Payload: byte 0 flags (bit 0 set: no data entry follows; bit 7 ignored; any other bit makes the payload
    // unreadable), byte 1 unread, then a 68-byte data entry unless bit 0 is set, then a type-length message.
    // False (nothing changed) for devices below the notification firmware, unknown flags and short payloads.
    // True once applied, also when a record could not be replaced: the records before it stay applied.
    // The message's records are taken in the order of tags 1, 3, 4, 2, 5, 10.
    bool apply(const QByteArray &payload, Ost::DeviceData &deviceData, Ost::DdeList &extensions) override;
};

} // namespace Tav
