#pragma once

// Texts and small tables about a device beyond its DSP preset: vendor names, diagnostics, hardware components
// and which preset changes a user preset may carry live. Pure functions; none throws.

#include "core/preset/devicemodelkey.h"
#include "core/preset/ostnamespace.h"
#include "core/preset/presetinfolist.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace Ost {
class Device;
class DeviceData;
class TIAddr;
} // namespace Ost

namespace Tav {

struct VendorTable;

// The virtual type-176 device of the demo side: vendor 4, type 176, model 1.
extern const Ost::DeviceModelKey amp2DemoModelKey;
// Vendors whose devices carry no model id.
extern const QVector<quint8> vendorsWithoutModelId;
extern const QSet<QString> userPresetTags4001;
extern const QSet<QString> userPresetTags;

// The table's display name wins; else "Quendal" for 1, "NOT SET" for 255, "0x" and lower-case hex. A null
// table is an empty one.
QString vendorName(const VendorTable *vendors, quint8 vendorId);
// The table's vendor prefix, or empty.
QString vendorText(const VendorTable *vendors, quint8 vendorId);

// Diagnostic warnings of the device's state byte and component names, translated.
QStringList deviceDiagnosticTexts(const Ost::DeviceData &device);
// "Virtual" for an online device reached neither by port nor by address, else the connection; "Offline".
QString deviceStateText(const Ost::Device &device);
// The diagnostic texts of the device's data; none for a null device.
QStringList devicePresetLibraryProblems(const Ost::Device *device);
// The problems as one text: empty, the single text, or an HTML list.
QString htmlListOrSingle(const Ost::Device *device);
// The feature flags; bit 8 cleared for types with hardware features below firmware 1.0.4.0. 0 for null.
quint32 deviceHardwareFeatures(const Ost::Device *device);
// "-" without a version, "invalid" for 255, else "v%1".
QString presetLibVersionText(std::optional<quint8> version);
bool type273FlagBit4(const Ost::DeviceData &device);
// The low byte of the single model id of a vendor-29 type-273 key, else 255.
quint8 type273RecordByte(const Ost::DeviceModelKey &key);

struct ComponentName
{
    QString name;
    bool shown = false;
    bool readOnly = false;
    bool listedAsFeature = false;

    bool operator==(const ComponentName &o) const
    {
        return name == o.name && shown == o.shown && readOnly == o.readOnly &&
               listedAsFeature == o.listedAsFeature;
    }
};

// The hardware component behind feature bit 0-31 of a device type; empty and all false when there is none.
ComponentName componentName(int deviceTypeId, int featureBit);
// Whether the index denotes a user preset for the user-preset variant (userPresetVariant).
bool testFlagByKind(const Ost::PresetInfoList::Index &index, int userPresetVariant);

// Whether a change at the address may be sent live as part of the device's user preset.
bool isUserPresetAddress(const Ost::TIAddr &address, const Ost::DeviceData &device);
bool isUserEqChange(const Ost::TIAddr &parent, Ost::ChangeType changeType, const Ost::TIAddr &child,
                    const Ost::DeviceData &device);

} // namespace Tav
