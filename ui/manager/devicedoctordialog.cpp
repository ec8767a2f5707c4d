#include "ui/manager/devicedoctordialog.h"

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"

DeviceDoctorDialog::Inconsistency DeviceDoctorDialog::inconsistencies(const Ost::Device *device)
{
    Inconsistency result;
    if (!device)
        return result;
    if (const Ost::PresetListSyncer *syncer = device->presetListSyncer()) {
        if (!syncer->presetList().isUniform())
            result |= PresetLibrary;
    }
    const Ost::DeviceData data = device->deviceData();
    if (!data.isValid())
        return result;
    // Names compare as text up to the first zero byte, as the doctor's name table shows them.
    if (!data.componentConsistency().namesEqual)
        result |= DeviceName;
    // Demo devices and device groups report one firmware for all; only a real device can disagree.
    if (!data.firmwareConsistent() && qobject_cast<const Ost::DirectlyConnectedDevice *>(device))
        result |= Firmware;
    return result;
}

bool DeviceDoctorDialog::needsRepair(const Ost::Device *device)
{
    return device && inconsistencies(device) != Inconsistency();
}
