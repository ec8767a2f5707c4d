/*
 * Finds the name to show for a device, decides whether its preset library is older than the one
 * held, and builds the text ids of signal-flow nodes. The name comes from a chain of sources, each
 * tried only when the one before gives nothing: the device's own entries, a matching system in the
 * speaker library, the device type's name, then a fallback text. The free functions keep no state;
 * the class at the end only supplies them with a guarded library pointer.
 */
#include "logic/scenario/devices/devicetypeexpert.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/devicemodelkey.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QCoreApplication>

#include <optional>

namespace Tav {

DeviceTypeExpert::~DeviceTypeExpert() = default;

bool isPresetLibraryOutdated(const Ost::Device *device, const DspLibrary *,
                             const FirmwareRepositoryUniversal *firmwareRepository)
{
    if (!device)
        return false;
    const std::optional<quint32> kind = optionalDeviceValueNone(device->deviceData());
    if (!kind)
        return false;
    const Ost::PresetListSyncer *syncer = device->presetListSyncer();
    const std::optional<quint8> state = syncer ? syncer->presetLibraryState() : std::nullopt;
    if (!state)
        return false;
    // The DSP library keeps no version of the kind-1 library.
    std::optional<qint32> held;
    // Kind 1 leaves the held version empty, as does a missing repository, and the function then
    // answers false rather than guessing.
    if (*kind != 1 && firmwareRepository)
        held = firmwareRepository->presetLibrary(qint32(*kind));
    if (!held)
        return false;
    // 255 needs its own test because as a plain number it would look new: 255 < 12 is false, yet
    // the library is missing. Otherwise state 3 against held 5 is outdated, and 5 against 5 is
    // not.
    return *state == 255 || qint32(*state) < *held;
}

namespace Qem {

namespace {

// The system of the first setup of a category-4 system of the key's vendor and DSP type whose elements stand
// for the key's model ids.
std::optional<QString> matchingSystem(const SpeakerLibrary &library, const Ost::DeviceModelKey &key)
{
    for (const QString &id : library.speakerSystemIds()) {
        const SpeakerSystemDescription system = library.speakerSystem(id);
        if (system.vendorId() != quint8(key.vendorId) || int(system.dspTypeId) != key.deviceTypeId ||
            system.systemCategory != 4)
            continue;
        for (const SetupDescription &setup : system.setups) {
            // The whole list must match in order and length, so a setup with only some of the
            // device's model ids does not count. The first matching setup ends the search, which
            // makes the order of speakerSystemIds() decide between several candidates.
            if (setup.dspModelIds(library) == key.modelIds)
                return system.id;
        }
    }
    return std::nullopt;
}

} // namespace

QString deviceDisplayName(const Ost::Device *device, const SpeakerLibrary *speakerLibrary, bool withModelKey)
{
    if (!device)
        return QStringLiteral("?");
    const Ost::DdeList entries = device->deviceDataExtensions();
    // Entries without names carry no common name (the summary would be " (xN)").
    const QString entryName = entries.isEmpty() || entries.nameAt(0).isEmpty() ? QString() : entries.summaryName();
    if (!entryName.isEmpty())
        return entryName;
    const Ost::DeviceData data = device->deviceData();
    const Ost::DeviceModelKey key = Ost::DeviceModelKey::fromDeviceData(data, entries);
    // Types up to 255 skip the library search and go straight to the type name; 256 is the first
    // type that is searched for.
    if (speakerLibrary && key.deviceTypeId > 255) {
        if (const std::optional<QString> system = matchingSystem(*speakerLibrary, key)) {
            const QString name = speakerLibrary->speakerSystem(*system).name;
            // A matched system with an empty name still ends the chain here with a placeholder,
            // instead of falling through to the type name.
            return name.isEmpty() ? QStringLiteral("-- unknown --") : name;
        }
    }
    const QString typeName = deviceTypeName(key.deviceTypeId);
    if (!typeName.isEmpty())
        return typeName;
    return withModelKey ? key.toString() : QCoreApplication::translate("DeviceTypeExpert", "unknown");
}

QStringList componentNodeId(int componentIndex, int channelCount)
{
    // Channels count from 0: index 2 with no channels gives "component.2", and with 2 channels
    // "component.2.0" and "component.2.1".
    if (channelCount == 0)
        return {QStringLiteral("component.%1").arg(componentIndex)};
    QStringList ids;
    for (int channel = 0; channel < channelCount; ++channel)
        ids << QStringLiteral("component.%1.%2").arg(componentIndex).arg(channel);
    return ids;
}

QString hardwareInputNodeId(int inputType)
{
    return QStringLiteral("hwi.%1").arg(inputType);
}

QString hardwareOutputNodeId(int output)
{
    return QStringLiteral("hwo.%1").arg(output);
}

QString amplifierNodeId(int output)
{
    return QStringLiteral("amp.%1").arg(output);
}

QString systemNodeId()
{
    return QStringLiteral("system");
}

DeviceTypeExpert::DeviceTypeExpert(QObject *speakerLibrary) : m_speakerLibrary(speakerLibrary) {}

DeviceTypeExpert::~DeviceTypeExpert() = default;

QString DeviceTypeExpert::displayName(const Ost::Device *device, bool withModelKey) const
{
    // The guarded pointer reads as null once the library is destroyed, and the cast also gives
    // null for an object of another type. Either way the speaker system search is skipped.
    return deviceDisplayName(device, qobject_cast<const SpeakerLibrary *>(m_speakerLibrary.data()), withModelKey);
}

} // namespace Qem
} // namespace Tav
