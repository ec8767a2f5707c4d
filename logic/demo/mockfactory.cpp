/*
 * Builds demo devices from a description: the setters patch raw fields of its first device-data
 * entry, then a create function picks the device class by type id, gives the device the next
 * unique id and a response delay, and loads a starting live preset. The project path first
 * rewrites the description from the project's tables, then creates the device, and only then feeds
 * it the project's presets. Created devices are handed out as raw pointers that the caller owns.
 * One id counter is shared by all devices built here.
 */
#include "logic/demo/mockfactory.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/demo/amp2mockdevice.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/mockcommon.h"
#include "logic/demo/weqmockdevice.h"
#include "logic/persistence/abstractpresetdb.h"
#include "logic/persistence/binarypresetlistsqlmodel.h"
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/ampmapping.h"
#include "logic/presets/devicetypes.h"

#include <QColor>
#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace Tav {

using Ost::DPreset;
using Ost::TIAddr;

namespace {

constexpr quint32 kFirstMockUniqueId = 0xFFFF0000u;
quint32 g_mockUniqueIdCounter = kFirstMockUniqueId;
constexpr int kMockResponseDelayMs = 500;

// Patches a copy of the entries and rebuilds the data from it, adding a zeroed entry when there is
// none. The writer gets the first entry's bare bytes without a bounds check, so its offsets must
// stay below Ost::DeviceData::EntrySize.
void writeMockEntry(Ost::DeviceData &data, const std::function<void(char *)> &write)
{
    QVector<QByteArray> entries = data.entries();
    if (entries.isEmpty())
        entries << QByteArray(Ost::DeviceData::EntrySize, '\0');
    write(entries.first().data());
    data = Ost::DeviceData::fromEntries(entries);
}

void writeAmp2DemoContent(DPreset &preset)
{
    const TIAddr input0{"device", "input", 0};
    Ost::TreeItem *input = preset.findItem(input0);
    if (!input)
        return;
    // Creates the bands first, so that the lookups by index below have something to find.
    input->setChildCount(QStringLiteral("eq"), 7);
    const TIAddr ref = input0.child(QStringLiteral("speaker-preset-ref"));
    preset.setValue(ref.child(QStringLiteral("product-line-id")), QStringLiteral("mock.sys1"));
    preset.setValue(ref.child(QStringLiteral("speaker-component-id")), QStringLiteral("2way"));
    preset.setValue(ref.child(QStringLiteral("preset-id")), QStringLiteral("default"));
    preset.setValue(input0.child(QStringLiteral("inputtype")), 3);
    preset.setValue(input0.child(QStringLiteral("name")), QStringLiteral("Example Channel"));
    preset.setValue(input0.child(QStringLiteral("colour")), QColor(5, 20, 178, 255));
    for (int k = 0; k < 7; ++k) {
        Ost::TreeItem *eq = preset.findItem(input0.child(QStringLiteral("eq"), k));
        if (!eq)
            continue;
        // k from 0 to 6 gives 25, 75, 225, 675, 2025, 6075 and 18225. The gains follow the cosine
        // of k in radians, from 10 at k = 0 to about -9.9 at k = 3.
        eq->setChildValue(QStringLiteral("frequency"), 25.0 * std::pow(3.0, k));
        eq->setChildValue(QStringLiteral("active"), true);
        eq->setChildValue(QStringLiteral("quality"), 1.4);
        eq->setChildValue(QStringLiteral("gain"), 10.0 * std::cos(double(k)));
    }
    // Input 0 feeds both outputs, which differ in their component channel, 0 and 1.
    for (int n = 0; n < 2; ++n) {
        const TIAddr output{"device", "output", n};
        preset.setValue(output.child(QStringLiteral("input-ref")), 0);
        preset.setValue(output.child(QStringLiteral("speaker-component-channel-id")), n);
    }
}

int mockPresetTypeFor(int deviceTypeId)
{
    const int type = presetTypeIdForDeviceType(deviceTypeId);
    // Without a preset type of its own the mock plays the default Kyr amplifier.
    return type != 0 ? type : 6500;
}

} // namespace

void MockDescription::setDeviceTypeId(quint16 typeId)
{
    writeMockEntry(deviceData, [typeId](char *e) {
        qToLittleEndian<quint16>(typeId, e);
        // Written on each call, so that changing from type 176 to an ordinary one clears the 1
        // again.
        qToLittleEndian<quint16>(typeId == 176 || typeId == 273 ? 1 : 0, e + 12);
    });
}

void MockDescription::setFirmwareVersion(const Ost::FirmwareVersionNumber &version)
{
    const quint32 word = version.toWord();
    writeMockEntry(deviceData, [word](char *e) { qToLittleEndian<quint32>(word, e + 4); });
}

void MockDescription::setFeatureFlags(quint32 flags)
{
    // Overwrites all 32 flags at bytes 22-25, including those set earlier.
    writeMockEntry(deviceData, [flags](char *e) { qToLittleEndian<quint32>(flags, e + 22); });
}

void MockDescription::setName(const QString &name)
{
    if (deviceData.entryCount() == 0)
        deviceData = Ost::DeviceData::fromEntries({QByteArray(Ost::DeviceData::EntrySize, '\0')});
    // Works on a copy, so that the description stays as it was should setName throw.
    Ost::DeviceData copy = deviceData;
    copy.setName(name);
    deviceData = copy;
}

MockDescription defaultMockDescription(const Ost::DeviceConfigRepo *repository)
{
    MockDescription d;
    d.repository = repository;
    d.deviceData = Ost::DeviceData::fromEntries({QByteArray(Ost::DeviceData::EntrySize, '\0')});
    d.setDeviceTypeId(132);
    d.setFirmwareVersion(Ost::FirmwareVersionNumber(0, 9, 10, 0));
    // Each write touches its own bytes, so the results of the setters above survive. Byte 65 is
    // where createDemoDeviceFromProject puts the vendor id.
    writeMockEntry(d.deviceData, [](char *e) {
        qToLittleEndian<quint16>(12345, e + 8);
        qToLittleEndian<quint16>(511, e + 26);
        e[65] = 1;
    });
    d.setName(QStringLiteral("Mock Device"));
    return d;
}

quint32 nextMockUniqueId()
{
    // Starting at 0xFFFF0000, 65536 ids can be given out before the counter wraps to 0.
    return g_mockUniqueIdCounter++;
}

void resetMockUniqueIdCounter()
{
    // Devices built before a reset keep their ids, so those built after it repeat them.
    g_mockUniqueIdCounter = kFirstMockUniqueId;
}

// deviceTypeId only selects the preset type; the device data is passed on as it is, so the caller
// has to keep the two in agreement. description.repository must not be null.
KyrMockDevice *createKyrMockDevice(const MockDescription &description, int deviceTypeId)
{
    const std::unique_ptr<DPreset> preset(
        description.repository->createPreset(mockPresetTypeFor(deviceTypeId)));
    // Held by a unique_ptr until the live preset is in, so an exception on the way frees the
    // device.
    auto device =
        std::make_unique<KyrMockDevice>(description.deviceData, description.repository, nextMockUniqueId());
    device->setResponseDelay(kMockResponseDelayMs);
    device->setLivePreset(*preset);
    return device.release();
}

Ost::MockDevice *createMockDevice(const MockDescription &description, bool withDemoContent)
{
    const int type = int(description.deviceData.deviceTypeId());
    if (type == 176) {
        const std::unique_ptr<DPreset> preset(buildAmpMapping(*description.repository));
        if (withDemoContent)
            writeAmp2DemoContent(*preset);
        // The flag is set on a copy, so the caller's description keeps its own flags.
        Ost::DeviceData data = description.deviceData;
        data.setFeatureFlag(0, true);
        auto device = std::make_unique<Amp2MockDevice>(data, description.repository, nextMockUniqueId(),
                                                       withDemoContent);
        device->setResponseDelay(kMockResponseDelayMs);
        device->setLivePreset(*preset);
        return device.release();
    }
    if (type == 273) {
        const std::unique_ptr<DPreset> preset(description.repository->createPreset(252));
        auto device = std::make_unique<WeqMockDevice>(description.deviceData, description.repository,
                                                      nextMockUniqueId());
        device->setResponseDelay(kMockResponseDelayMs);
        device->setLivePreset(*preset);
        device->writeDeviceDataExtensions({});
        return device.release();
    }
    return createKyrMockDevice(description, type);
}

// description is changed as well as read, and ends up with the data the device was built from.
KyrMockDevice *createDemoDeviceFromProject(MockDescription &description, const AbstractPresetDb *project)
{
    Ost::DeviceData data = description.deviceData;
    if (data.entryCount() == 0)
        data = Ost::DeviceData::fromEntries({QByteArray(Ost::DeviceData::EntrySize, '\0')});
    data.setFeatureFlag(3, true);
    // Without this table flags 0 to 2 and the name stay as the description had them.
    if (DemoDeviceSingletonTable *demo = project->demoDeviceTable()) {
        data.setFeatureFlag(0, demo->value(QStringLiteral("has_analog2")).toBool());
        data.setFeatureFlag(1, demo->value(QStringLiteral("has_aes")).toBool());
        data.setFeatureFlag(2, demo->value(QStringLiteral("has_dante")).toBool());
        const QString name = demo->value(QStringLiteral("name")).toString();
        // An invalid name leaves the one the description had.
        if (Ost::DeviceData::checkName(name) == QValidator::Acceptable)
            data.setName(name);
    }
    description.deviceData = data;
    ProjectSettings *settings = project->projectSettings();
    const int type = settings ? settings->deviceTypeId() : 0;
    writeMockEntry(description.deviceData, [type](char *e) { qToLittleEndian<quint16>(quint16(type), e); });
    if (settings && type == 154)
        description.setFirmwareVersion(Ost::FirmwareVersionNumber(0, 103, 0, 0));
    else if (supportsHwFeatures(type))
        description.setFirmwareVersion(Ost::FirmwareVersionNumber(1, 0, 6, 0));
    else
        description.setFirmwareVersion(Ost::FirmwareVersionNumber(1, 0, 0, 0));
    // 255 serves both for no vendor id and for one out of range. The check must precede the quint8
    // cast, which would turn 256 into 0.
    int vendor = 255;
    if (settings && settings->hasVendorId()) {
        vendor = settings->vendorId();
        if (vendor < 0 || vendor > 255)
            vendor = 255;
    }
    writeMockEntry(description.deviceData, [vendor](char *e) { e[65] = char(quint8(vendor)); });
    // Comes after all writes to the description, because the device receives deviceData in its
    // constructor.
    KyrMockDevice *device = createKyrMockDevice(description, type);
    loadProjectIntoMock(description, device, project);
    return device;
}

void loadProjectIntoMock(const MockDescription &description, KyrMockDevice *device,
                         const AbstractPresetDb *project)
{
    Q_UNUSED(description)
    if (project->hasBinaryPresets()) {
        const std::unique_ptr<BinaryPresetListSqlModel> binaries(project->binaryPresetModel());
        // A null model counts as no binary presets: the loop ends at once and the recall below
        // still runs.
        for (int row = 0; binaries && row < binaries->rowCount(); ++row)
            device->addPreset(binaries->presetData(row), false);
    } else {
        PresetListSqlModel *presets = project->presetListModel();
        // A preset table that does not read counts as broken presets: nothing is recalled or submitted.
        if (!presets || !presets->allPresetsParse()) {
            qCritical().noquote() << "Project file used for MockDevice" << project->databaseName()
                                  << "contains broken presets. Ignoring.";
            return;
        }
        for (int row = 0; row < presets->rowCount(); ++row) {
            if (const std::unique_ptr<DPreset> preset = presets->presetAt(row, true))
                device->addPreset(*preset, false);
        }
    }
    // Follows the adding of presets, so that the recall can find the project's own.
    if (Ost::PresetListSyncer *syncer = device->presetListSyncer())
        syncer->recallPreset(Ost::PresetInfoList::Index{0, 0, 0}, 0);
    device->submitDeviceInfoRequest(QByteArray::fromHex("01040100"), 255);
    ProjectSettings *settings = project->projectSettings();
    if (settings && settings->hasVendorId()) {
        // Only the low 16 bits of the model id are kept, and mockIdentityRecord cuts the name
        // after 24 bytes.
        device->submitDeviceInfoRequest(
            mockIdentityRecord(settings->modelName().toLatin1(), quint16(settings->modelId())), 255);
    }
}

} // namespace Tav
