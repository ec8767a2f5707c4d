/*
 * Finds the name to show for a device from its type id, with fixed texts when there is no device
 * or no name. The Qem class passes its calls to the free function deviceDisplayName().
 */
#include "logic/scenario/devicetypeexpert.h"

#include "core/device/devices/device.h"
#include "logic/presets/presetutils.h"

namespace Tav {

DeviceTypeExpert::~DeviceTypeExpert() = default;

namespace Qem {

QString deviceDisplayName(const Ost::Device *device, const QObject *speakerLibrary, bool withModelKey)
{
    if (!device)
        return QStringLiteral("?");
    const QString name = Tav::deviceTypeName(device->deviceTypeId());
    return name.isEmpty() ? QStringLiteral("-- unknown --") : name;
}

DeviceTypeExpert::DeviceTypeExpert(QObject *speakerLibrary) : m_speakerLibrary(speakerLibrary) {}

DeviceTypeExpert::~DeviceTypeExpert() = default;

QString DeviceTypeExpert::displayName(const Ost::Device *device, bool withModelKey) const
{
    // data() gives null once the library has been destroyed, so no dangling pointer is passed on.
    return deviceDisplayName(device, m_speakerLibrary.data(), withModelKey);
}

} // namespace Qem
} // namespace Tav
