#pragma once

// What disagrees between the components of a device: the checks the device table asks before it offers the
// device doctor. The doctor's window itself comes later.

#include <QFlags>

namespace Ost {
class Device;
}

class DeviceDoctorDialog
{
public:
    enum InconsistencyFlag
    {
        PresetLibrary = 1, // the components' preset lists differ
        DeviceName = 2,    // the components carry different names
        Firmware = 4       // the components run different firmware (directly connected devices only)
    };
    Q_DECLARE_FLAGS(Inconsistency, InconsistencyFlag)

    static Inconsistency inconsistencies(const Ost::Device *device);
    // False for a null device.
    static bool needsRepair(const Ost::Device *device);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DeviceDoctorDialog::Inconsistency)
