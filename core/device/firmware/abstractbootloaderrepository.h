#pragma once

// Where the firmware uploader finds bootloader files; implemented by the firmware repository of the
// persistence layer, held as a plain pointer and never owned.

#include "core/preset/devicedata.h"
#include "core/preset/firmwareversionnumber.h"

#include <QByteArray>
#include <QString>

namespace Ost {

class AbstractBootloaderRepository
{
public:
    // True when the component's bootloader must be replaced: the versions differ in major, minor or patch, or
    // agree there and the repository has a newer build of the required version for the device.
    virtual bool matchesBootloader(const DeviceData &deviceData, const FirmwareVersionNumber &required,
                                   const FirmwareVersionNumber &current) = 0;
    // Empty when the repository has no bootloader file for the device and version.
    virtual QString bootloaderFilePath(const DeviceData &deviceData,
                                       const FirmwareVersionNumber &version) = 0;
    // The image to send, from a stored file's bytes; empty when the file is not acceptable.
    virtual QByteArray readBootloaderFile(const QByteArray &fileBytes) = 0;
    virtual ~AbstractBootloaderRepository();
};

} // namespace Ost
