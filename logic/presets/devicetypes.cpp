/*
 * Turns a device type number, often together with the firmware version, into decisions: preset
 * types, families, name patterns, variants and gates. Functions taking a plain number are the
 * base; those taking device data mostly reduce it through typeOf and build on them. The table in
 * presetTypeIdForDeviceType also defines the families, so moving a type there changes
 * sameDeviceFamily, isFamily6500Type and, through the latter, preset name patterns, user preset
 * variants and several gates. Where type 154 has a threshold of its own it is 0.101 or 0.102, so
 * it has to be tested before the general comparison.
 */
#include "logic/presets/devicetypes.h"

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/devicedata.h"
#include "core/preset/firmwareversionnumber.h"

namespace Tav {

namespace {

using Fw = Ost::FirmwareVersionNumber;

// Firmware thresholds of the gates.
const Fw kFw_0_101_0_0(0, 101, 0, 0);
const Fw kFw_0_102_0_100(0, 102, 0, 100);
const Fw kFw_0_103_1_0(0, 103, 1, 0);
const Fw kFw_0_128_0_100(0, 128, 0, 100);
const Fw kFw_1_0_0_5(1, 0, 0, 5);
const Fw kFw_1_0_2_3(1, 0, 2, 3);
const Fw kFw_1_0_3_2(1, 0, 3, 2);
const Fw kFw_1_0_3_3(1, 0, 3, 3);
const Fw kFw_1_0_3_4(1, 0, 3, 4);
const Fw kFw_1_0_4_0(1, 0, 4, 0);

bool isGxType(int dti)
{
    return dti == 257 || dti == 273 || dti == 1025;
}

int typeOf(const Ost::DeviceData &device)
{
    return int(device.deviceTypeId());
}

} // namespace

int presetTypeIdForDeviceType(int dti)
{
    if (dti == 64)
        return 6401;
    // The second and third ranges leave out 134, which the switch maps to 2000. Type 154 lies
    // inside the third range and so gets 6500.
    if (dti == 65 || (dti >= 128 && dti <= 133) || (dti >= 135 && dti <= 157))
        return 6500;
    switch (dti) {
    case 72:
        return 2100;
    case 134:
        return 2000;
    case 176:
        return 4000;
    case 257:
    case 1025:
        return 251;
    case 273:
        return 252;
    default:
        return 0;
    }
}

// There is no "none" result here: types with a developer preset of another kind, such as 64, 72
// and 134, end at 6501 just as unknown numbers do.
int userPresetTypeIdForDeviceType(int dti)
{
    switch (dti) {
    case 176:
        return 4001;
    case 257:
    case 1025:
        return 251;
    case 273:
        return 252;
    default:
        return 6501;
    }
}

// A null repository gives null. A type without a developer preset is looked up under 0.
Ost::PresetDescription *presetDescriptionForDeviceType(const Ost::DeviceConfigRepo *repository, int dti)
{
    return repository ? repository->description(presetTypeIdForDeviceType(dti)) : nullptr;
}

Ost::PresetDescription *userPresetDescriptionForDeviceType(const Ost::DeviceConfigRepo *repository, int dti)
{
    return repository ? repository->description(userPresetTypeIdForDeviceType(dti)) : nullptr;
}

// 257 and 1025 match through their common 251, while 273 yields 252 and matches neither.
bool sameDeviceFamily(int a, int b)
{
    return presetTypeIdForDeviceType(a) == presetTypeIdForDeviceType(b);
}

// Both early answers agree with the table, where 154 yields 6500 and the Gx types 251 or 252; they
// hold even if the table is changed.
bool isFamily6500Type(int dti)
{
    if (dti == 154)
        return true;
    if (isGxType(dti))
        return false;
    return presetTypeIdForDeviceType(dti) == 6500;
}

// Narrower than the 6500 family: 65 and 154 belong to the family but are refused here.
bool supportsHwFeatures(int dti)
{
    return dti >= 128 && dti <= 157 && dti != 134 && dti != 154;
}

// Types outside the three groups, such as 64, 72 and 134, get 3. userPresetVariant lowers the 1 of
// the 6500 family to 0 for old firmware.
int userPresetVariantForType(int dti)
{
    if (dti == 176)
        return 2;
    if (isGxType(dti))
        return 0;
    return isFamily6500Type(dti) ? 1 : 3;
}

double deviceTypeDelayOffset(int dti)
{
    return isGxType(dti) ? -1.04e-5 : 0.0;
}

// One visible character is enough because the tail is optional; with it, 1 + 29 + 1 gives the
// limit of 31. No anchors are included, so a plain search would also accept an overlong name by
// finding a valid piece of it.
QRegularExpression deviceNameRegex(int dti)
{
    static const QRegularExpression ascii(QStringLiteral("[[:graph:]](?:[[:print:]]{0,29}[[:graph:]])?"));
    if (dti == 176)
        return ascii;
    static const QRegularExpression latin1(
        QStringLiteral("[[:graph:]\\xc0-\\xff](?:[[:print:]\\xc0-\\xff]{0,29}[[:graph:]\\xc0-\\xff])?"));
    return latin1;
}

QRegularExpression presetNameRegex(int dti)
{
    static const QRegularExpression latin1(
        QStringLiteral("[[:graph:]\\xc0-\\xff](?:[[:print:]\\xc0-\\xff]{0,20}[[:graph:]\\xc0-\\xff])?"));
    // Printable ASCII without "*".
    static const QRegularExpression noStar(QStringLiteral(
        "[\\x21-\\x29\\x2b-\\x7e](?:[\\x20-\\x29\\x2b-\\x7e]{0,20}[\\x21-\\x29\\x2b-\\x7e])?"));
    static const QRegularExpression ascii(QStringLiteral("[[:graph:]](?:[[:print:]]{0,20}[[:graph:]])?"));
    // Has to precede the family test: 154 is in the 6500 family and would otherwise get the ASCII
    // pattern.
    if (dti == 154)
        return latin1;
    if (dti == 176)
        return noStar;
    return isFamily6500Type(dti) ? ascii : latin1;
}

QRegularExpression presetNameRegexForDevice(const Ost::DeviceData &device)
{
    return presetNameRegex(typeOf(device));
}

// Types other than 154 and 176 fail whatever their firmware.
bool fwGate_0_102_0_100(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    if (dti == 176)
        return true;
    return dti == 154 && device.firmwareVersion() >= kFw_0_102_0_100;
}

bool fwGate_1_0_0_5(const Ost::DeviceData &device)
{
    return typeOf(device) == 154 || device.firmwareVersion() >= kFw_1_0_0_5;
}

bool fwGate_1_0_3_3(const Ost::DeviceData &device)
{
    return typeOf(device) == 154 || device.firmwareVersion() >= kFw_1_0_3_3;
}

bool fwGate_1_0_3_2(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    if (dti == 154)
        return device.firmwareVersion() >= kFw_0_101_0_0;
    return isFamily6500Type(dti) && device.firmwareVersion() >= kFw_1_0_3_2;
}

bool fwGate_1_0_3_4(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    if (dti == 154 || isGxType(dti))
        return true;
    return isFamily6500Type(dti) && device.firmwareVersion() >= kFw_1_0_3_4;
}

bool fwGate_1_0_2_3(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    if (dti == 154)
        return device.firmwareVersion() >= kFw_0_101_0_0;
    if (dti == 176)
        return true;
    return device.firmwareVersion() >= kFw_1_0_2_3;
}

bool fwGate_0_128_0_100(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    return dti == 154 || dti == 176 || device.firmwareVersion() >= kFw_0_128_0_100;
}

bool fwGate176_0_103_1_0(const Ost::DeviceData &device)
{
    return typeOf(device) == 176 && device.firmwareVersion() >= kFw_0_103_1_0;
}

bool fwGate_1_0_4_0(const Ost::DeviceData &device)
{
    return device.firmwareVersion() >= kFw_1_0_4_0;
}

bool isOldFirmware6500Device(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    return dti != 154 && isFamily6500Type(dti) && device.firmwareVersion() < kFw_1_0_3_3;
}

bool alwaysFalseGate(const Ost::DeviceData &)
{
    return false;
}

bool isType154Or176Or273(const Ost::DeviceData &device)
{
    const int dti = typeOf(device);
    return dti == 154 || dti == 176 || dti == 273;
}

bool isVendor4Device(const Ost::DeviceData &device)
{
    return quint8(device.vendorId()) == 4;
}

int inputSelectionScheme(const Ost::DeviceData &device)
{
    switch (typeOf(device)) {
    case 176:
        return 2;
    case 273:
        return 1;
    default:
        return 0;
    }
}

int userPresetVariant(const Ost::DeviceData &device)
{
    if (isOldFirmware6500Device(device))
        return 0;
    return userPresetVariantForType(typeOf(device));
}

std::optional<quint32> optionalDeviceValueNone(const Ost::DeviceData &)
{
    return std::nullopt;
}

} // namespace Tav
