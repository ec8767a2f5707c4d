#pragma once

// Every decision that depends on the kind of device goes through these functions: preset types of a device
// type, families, name rules and firmware gates. Pure, stateless and non-throwing; usable on any thread.
//
// The gates read entry 0 of the device data; an empty list reads as an all-zero entry.

#include <QRegularExpression>
#include <QtGlobal>

#include <optional>

namespace Ost {
class DeviceConfigRepo;
class DeviceData;
class PresetDescription;
} // namespace Ost

namespace Tav {

// Developer preset type of a device type; 0 when it has none.
int presetTypeIdForDeviceType(int deviceTypeId);
// 4001 for 176, 251 for 257 and 1025, 252 for 273, else 6501.
int userPresetTypeIdForDeviceType(int deviceTypeId);
// Null when the repository serves no description for the type's preset type. The repository keeps ownership.
Ost::PresetDescription *presetDescriptionForDeviceType(const Ost::DeviceConfigRepo *repository,
                                                       int deviceTypeId);
Ost::PresetDescription *userPresetDescriptionForDeviceType(const Ost::DeviceConfigRepo *repository,
                                                           int deviceTypeId);

// Equal preset types; two types without one count as the same family.
bool sameDeviceFamily(int a, int b);
bool isFamily6500Type(int deviceTypeId);
// Devices that report hardware-feature bits.
bool supportsHwFeatures(int deviceTypeId);
int userPresetVariantForType(int deviceTypeId);
// Fixed delay correction of the type, seconds.
double deviceTypeDelayOffset(int deviceTypeId);

// Patterns for whole-text matching: device names 1 to 31 characters, preset names 1 to 22, no blank at either
// end.
QRegularExpression deviceNameRegex(int deviceTypeId);
QRegularExpression presetNameRegex(int deviceTypeId);
QRegularExpression presetNameRegexForDevice(const Ost::DeviceData &device);

bool fwGate_0_102_0_100(const Ost::DeviceData &device);
// The minimum a project upload needs.
bool fwGate_1_0_0_5(const Ost::DeviceData &device);
// Whether "stereo-link" may be changed by a user preset.
bool fwGate_1_0_3_3(const Ost::DeviceData &device);
// Whether a user preset's name is taken from the device.
bool fwGate_1_0_3_2(const Ost::DeviceData &device);
bool fwGate_1_0_3_4(const Ost::DeviceData &device);
// Whether a device-data notification of the device is taken.
bool fwGate_1_0_2_3(const Ost::DeviceData &device);
// Passing devices take only secure firmware files.
bool fwGate_0_128_0_100(const Ost::DeviceData &device);
bool fwGate176_0_103_1_0(const Ost::DeviceData &device);
// Whether the hardware-feature bit 8 is reported reliably: fw >= 1.0.4.0, whatever the type.
bool fwGate_1_0_4_0(const Ost::DeviceData &device);
bool isOldFirmware6500Device(const Ost::DeviceData &device);
bool alwaysFalseGate(const Ost::DeviceData &device);
bool isType154Or176Or273(const Ost::DeviceData &device);
// Devices whose component records carry a component name.
bool isVendor4Device(const Ost::DeviceData &device);
// 2 for type 176, 1 for 273, else 0.
int inputSelectionScheme(const Ost::DeviceData &device);
int userPresetVariant(const Ost::DeviceData &device);
std::optional<quint32> optionalDeviceValueNone(const Ost::DeviceData &device);

} // namespace Tav
