#pragma once

// Builds the demo devices: the mock class by device type, a unique id of its own for each mock, a live
// preset; and Kyr demo devices from a project database. Built devices belong to the caller. GUI thread.

#include "core/preset/devicedata.h"
#include "core/preset/firmwareversionnumber.h"

#include <QString>

namespace Ost {
class DeviceConfigRepo;
class MockDevice;
} // namespace Ost

namespace Tav {

class AbstractPresetDb;
class KyrMockDevice;

// What kind of device to build: one device-data entry (the main unit) and the repository presets come from
// (not owned). Copies are independent.
struct MockDescription
{
    Ost::DeviceData deviceData;
    const Ost::DeviceConfigRepo *repository = nullptr;

    // Also writes entry offset 12: 1 for types 176 and 273, else 0.
    void setDeviceTypeId(quint16 typeId);
    void setFirmwareVersion(const Ost::FirmwareVersionNumber &version);
    void setFeatureFlags(quint32 flags);
    // Ost::IllegalDeviceName ("Illegal device name \"%1\".") for anything but 1 to 31 Latin-1 characters;
    // the entry is unchanged then.
    void setName(const QString &name);
};

// Type 132, firmware 0.9.10.0, serial 12345, offset 26 = 511, "Mock Device", vendor 1.
MockDescription defaultMockDescription(const Ost::DeviceConfigRepo *repository);

// Type 176: an Amp2 mock (demo content in its live preset and crossover list when withDemoContent), 273: a
// Weq mock, any other: a Kyr mock. Answer delay 500 ms. The description is not changed.
Ost::MockDevice *createMockDevice(const MockDescription &description, bool withDemoContent);

// A Kyr mock of the description with a new preset of the type's preset type (type 0 and types without one:
// the default preset of type 6500) as its live preset.
KyrMockDevice *createKyrMockDevice(const MockDescription &description, int deviceTypeId);

// A Kyr mock with the project's identity and presets. The description takes the project's identity and can
// be handed to the next call.
KyrMockDevice *createDemoDeviceFromProject(MockDescription &description, const AbstractPresetDb *project);

// The project's presets added to the mock, preset 0 recalled, and the input-selection and identity records
// submitted (they arrive after the answer delay).
void loadProjectIntoMock(const MockDescription &description, KyrMockDevice *device,
                         const AbstractPresetDb *project);

// Unique ids of mocks count up from 0xFFFF0000 in creation order, whatever the kind; only tests reset it.
quint32 nextMockUniqueId();
void resetMockUniqueIdCounter();

} // namespace Tav
