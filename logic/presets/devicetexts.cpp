/*
 * Derives display texts and yes/no answers from device data, model keys and preset addresses.
 * Texts are translated at the time of the call, so callers must ask again after a language change.
 * The diagnostic path runs from the state byte through deviceDiagnosticTexts to a list and, in
 * htmlListOrSingle, to one string. The user preset tests choose their rules by the preset type
 * that belongs to the device type, with 4001 treated apart from the rest. Nothing here changes a
 * device or a preset.
 */
#include "logic/presets/devicetexts.h"

#include "core/device/devices/device.h"
#include "core/preset/devicedata.h"
#include "core/preset/tiaddr.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/vendortable.h"

#include <QCoreApplication>

namespace Tav {

namespace {

QString deviceText(const char *text)
{
    return QCoreApplication::translate("Ost::Device", text);
}

// The context must match the one in the QT_TRANSLATE_NOOP entries of componentName; with another
// context the lookup fails and the source text is shown.
QString componentText(const char *text)
{
    return QCoreApplication::translate("Tav", text);
}

} // namespace

const Ost::DeviceModelKey amp2DemoModelKey(Ost::VendorId(4), 176, {1});
const QVector<quint8> vendorsWithoutModelId = {255, 1};

// Tags allowed anywhere on the path of a type 4001 user preset change. isUserPresetAddress needs
// every tag of the path in the set, so a new leaf also needs its parent tags here.
const QSet<QString> userPresetTags4001 = {
    "input", "output", "eq",       "gain",         "eqtype",    "frequency",       "quality", "active",
    "mute",  "solo",   "delay192", "bypass-delay", "bypass-eq", "phase-inversion", "colour",  "name",
};

const QSet<QString> userPresetTags = {
    "input",           "output",         "eq",     "filter",      "gain",  "eqtype",
    "frequency",       "quality",        "active", "mute",        "delay", "post-fir-delay",
    "phase-inversion", "characteristic", "order",  "stereo-link",
};

QString vendorName(const VendorTable *vendors, quint8 vendorId)
{
    QString fallback;
    if (vendorId == 1)
        fallback = QStringLiteral("Quendal");
    else if (vendorId == 255)
        fallback = QStringLiteral("NOT SET");
    else
        fallback = QStringLiteral("0x") + QString::number(vendorId, 16);
    if (vendors) {
        const auto it = vendors->names.constFind(vendorId);
        if (it != vendors->names.constEnd())
            return *it;
    }
    return fallback;
}

QString vendorText(const VendorTable *vendors, quint8 vendorId)
{
    return vendors ? vendors->prefixes.value(vendorId) : QString();
}

// Several bits can be set at once, and each adds its own text in this fixed order. The name check
// is independent of the state byte, so a state of 0 can still give one text.
QStringList deviceDiagnosticTexts(const Ost::DeviceData &device)
{
    const quint8 state = device.diagnosticState();
    QStringList texts;
    if (state & 0x01)
        texts << deviceText("Device failed to discover other components.");
    if (state & 0x04)
        texts << deviceText("The current preset on device is not appropriate for its type.");
    if (state & 0x08)
        texts << deviceText("Device reports an inconsistent flash state.");
    if (state & 0x10)
        texts << deviceText("Device is currently set to maintenance mode.");
    if (state & 0x20)
        texts << deviceText("Device is in emergency mode.");
    if (!device.componentConsistency().namesEqual)
        texts << deviceText("Device name is inconsistent among components.");
    // 0xC2 covers bits 1, 6 and 7, which have no text of their own. The whole byte is printed, not
    // just these bits: 0x46 adds the preset text above and then "0b01000110" here.
    if (state & 0xC2)
        texts << deviceText("Device reports diagnostic state 0b%1").arg(state, 8, 2, QLatin1Char('0'));
    return texts;
}

QString deviceStateText(const Ost::Device &device)
{
    if (!device.isOnline())
        return deviceText("Offline");
    const Ost::ConnectionInfo connection = device.connectionInfo();
    if (!connection.hasSerialPort() && connection.address().isNull())
        return deviceText("Virtual");
    return connection.toString();
}

QStringList devicePresetLibraryProblems(const Ost::Device *device)
{
    return device ? deviceDiagnosticTexts(device->deviceData()) : QStringList();
}

QString htmlListOrSingle(const Ost::Device *device)
{
    const QStringList problems = devicePresetLibraryProblems(device);
    // value(0) gives an empty string for an empty list, so this one return serves both no problem
    // and a single one.
    if (problems.size() <= 1)
        return problems.value(0);
    QString html = QStringLiteral("<ul>");
    for (const QString &problem : problems)
        html += QStringLiteral("<li>") + problem + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

quint32 deviceHardwareFeatures(const Ost::Device *device)
{
    if (!device)
        return 0;
    const Ost::DeviceData data = device->deviceData();
    // Only this local copy is masked: flags of 0x105 come back as 0x005 while the device's data
    // keeps bit 8.
    quint32 features = data.featureFlags();
    // Older firmware reports bit 8 without the hardware behind it.
    if (supportsHwFeatures(data.deviceTypeId()) && !fwGate_1_0_4_0(data))
        features &= ~quint32(0x100);
    return features;
}

QString presetLibVersionText(std::optional<quint8> version)
{
    // The missing version must be handled before the value is read. The last argument of translate
    // is the disambiguation, part of the lookup key, so changing it loses the existing
    // translation.
    if (!version)
        return QCoreApplication::translate("Ost::PresetListSyncer", "-", "no preset lib version");
    if (*version == 255)
        return QCoreApplication::translate("Ost::PresetListSyncer", "invalid", "preset lib version");
    return QCoreApplication::translate("Ost::PresetListSyncer", "v%1", "preset lib version").arg(*version);
}

// The type test matters because bit 4 stands for another component in the 6500 family, as the
// tables in componentName show.
bool type273FlagBit4(const Ost::DeviceData &device)
{
    return device.deviceTypeId() == 273 && (device.featureFlags() & 0x10u);
}

// A model id of 0x1234 gives 0x34, which is 52. An id whose low byte is 0xFF gives 255 as well, so
// callers cannot tell it from a key that does not match.
quint8 type273RecordByte(const Ost::DeviceModelKey &key)
{
    if (quint8(key.vendorId) == 29 && key.deviceTypeId == 273 && key.modelIds.size() == 1)
        return quint8(key.modelIds.first() & 0xFF);
    return 255;
}

// The same bit names different components by type: bit 0 is Dante for 176, Analog for 273 and
// Analog 2 for the 6500 family, so a bit must never be looked up without its type. Type 273 with
// bit 3 gives "AES Out", shown, neither read-only nor listed as a feature.
ComponentName componentName(int deviceTypeId, int featureBit)
{
    struct Row
    {
        int bit;
        const char *name;
        bool readOnly;
        bool feature;
    };
    static const Row type176[] = {{0, QT_TRANSLATE_NOOP("Tav", "Dante"), true, true}};
    static const Row type273[] = {
        {0, QT_TRANSLATE_NOOP("Tav", "Analog"), false, true},
        {1, QT_TRANSLATE_NOOP("Tav", "AES"), false, true},
        {2, QT_TRANSLATE_NOOP("Tav", "Dante"), true, true},
        {3, QT_TRANSLATE_NOOP("Tav", "AES Out"), false, false},
        {4, QT_TRANSLATE_NOOP("Tav", "Analog|AES Switch"), false, false},
        {5, QT_TRANSLATE_NOOP("Tav", "ADC8to4Mode"), false, false},
        {6, QT_TRANSLATE_NOOP("Tav", "Analog 2"), false, true},
    };
    static const Row family6500[] = {
        {0, QT_TRANSLATE_NOOP("Tav", "Analog 2"), false, true},
        {1, QT_TRANSLATE_NOOP("Tav", "AES"), false, true},
        {2, QT_TRANSLATE_NOOP("Tav", "Dante"), true, true},
        {3, QT_TRANSLATE_NOOP("Tav", "SR Converter"), false, true},
        {4, QT_TRANSLATE_NOOP("Tav", "IntShiftReg"), false, false},
        {5, QT_TRANSLATE_NOOP("Tav", "ExtShiftReg"), false, false},
        {6, QT_TRANSLATE_NOOP("Tav", "Ext MCU"), false, false},
        {7, QT_TRANSLATE_NOOP("Tav", "Input Shift"), false, false},
        {8, QT_TRANSLATE_NOOP("Tav", "DSP v4"), true, false},
    };
    // Both pointers stay null for a type without a table; the loop then does not run and the empty
    // result is returned.
    const Row *begin = nullptr;
    const Row *end = nullptr;
    if (deviceTypeId == 176) {
        begin = std::begin(type176);
        end = std::end(type176);
    } else if (deviceTypeId == 273) {
        begin = std::begin(type273);
        end = std::end(type273);
    } else if (isFamily6500Type(deviceTypeId)) {
        begin = std::begin(family6500);
        end = std::end(family6500);
    }
    for (const Row *row = begin; row != end; ++row) {
        if (row->bit == featureBit)
            return {componentText(row->name), true, row->readOnly, row->feature};
    }
    return {};
}

// The variants test different fields: an index with bank 3 and up 0 fails variants 0 and 1 but
// passes variant 2. An unknown variant accepts nothing.
bool testFlagByKind(const Ost::PresetInfoList::Index &index, int userPresetVariant)
{
    switch (userPresetVariant) {
    case 0:
        return index.bank == 0;
    case 1:
        return index.up != 0;
    case 2:
        return index.bank < 16;
    default:
        return false;
    }
}

bool isUserPresetAddress(const Ost::TIAddr &address, const Ost::DeviceData &device)
{
    if (address.isEmpty())
        return false;
    const bool amplifier = userPresetTypeIdForDeviceType(device.deviceTypeId()) == 4001;
    const QSet<QString> &tags = amplifier ? userPresetTags4001 : userPresetTags;
    // Tree addresses begin with the device item, which every change lies below.
    const int first = address.first().tag == QLatin1String("device") ? 1 : 0;
    // The device item alone is refused; without this test the loop would have nothing to check and
    // the address would pass.
    if (first == address.size())
        return false;
    // One foreign tag anywhere refuses the address: output/eq/gain passes for both sets,
    // output/crossover-fir/gain for neither.
    for (int i = first; i < address.size(); ++i) {
        if (!tags.contains(address.at(i).tag))
            return false;
    }
    // The set lists stereo-link for all types other than 4001 kinds, so the firmware condition has
    // to be applied separately here.
    if (!amplifier && !fwGate_1_0_3_3(device) && address.last().tag == QLatin1String("stereo-link"))
        return false;
    return true;
}

// Covers adding or removing a whole eq item on devices with preset type 4001. The parent is tested
// only for being non-empty; its tags are not compared with the user preset set.
bool isUserEqChange(const Ost::TIAddr &parent, Ost::ChangeType changeType, const Ost::TIAddr &child,
                    const Ost::DeviceData &device)
{
    return !parent.isEmpty() && userPresetTypeIdForDeviceType(device.deviceTypeId()) == 4001 &&
           (changeType == Ost::ChangeType::Add || changeType == Ost::ChangeType::Remove) &&
           !child.isEmpty() && child.last().tag == QLatin1String("eq");
}

} // namespace Tav
