/*
 * Presents the found devices as table rows, one ManagerDeviceEntry each, in the order they were
 * found; a device that goes offline keeps its row. onDeviceFound() adds or refreshes a row. Later
 * signals from the device, its preset list syncer and its sync manager find the row again by
 * device pointer, bring the menu actions up to date in updateEntry() where they are affected, and
 * tell the views through emitRowChanged(). data() works out texts and colours from the device at
 * each call. Edits and drops mostly leave as signals for others to carry out.
 */
#include "ui/manager/table/deviceoverviewmodel.h"

#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/devicemodelkey.h"
#include "logic/demo/weqmockdevice.h"
#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/devicemanager.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "ui/controller/abstractconwindowfactory.h"
#include "ui/editing/selectablepresets.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/devicedoctordialog.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QWidget>

#include <stdexcept>

namespace {

using Fw = Ost::FirmwareVersionNumber;
using Index = Ost::PresetInfoList::Index;

// The style instance can be null; the icon is then empty and the model still works.
QIcon overviewIcon(const QString &name)
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    return style ? style->icon(name, 1) : QIcon();
}

// Uses a fixed context, the same one that marks the column titles in headerData(), so that all
// texts are looked up in one place of the translation.
QString overviewText(const char *text)
{
    return QCoreApplication::translate("DeviceOverviewModel", text);
}

bool isOneOf(int value, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Changes only the weight and keeps the rest of the action's font. Callers also pass Normal,
// because an action keeps its font between updates and would otherwise stay bold.
void setWeight(QAction *action, int weight)
{
    QFont font = action->font();
    font.setWeight(weight);
    action->setFont(font);
}

bool hasNegativePart(const Fw &v)
{
    return v.major < 0 || v.minor < 0 || v.patch < 0 || v.build < 0;
}

} // namespace

DeviceOverviewModel::DeviceOverviewModel(Tav::DeviceManager *deviceManager,
                                         Tav::ScenarioConfiguration *configuration,
                                         Tav::FirmwareRepositoryUniversal *firmwareRepository,
                                         QWidget *parent)
    : AbstractDeviceOverviewModel(parent), m_deviceManager(deviceManager), m_configuration(configuration),
      m_firmwareRepository(firmwareRepository), m_parentWidget(parent),
      m_syncIcon(overviewIcon(QStringLiteral("exchange32"))),
      m_lockIcon(overviewIcon(QStringLiteral("lock32"))),
      m_unlockIcon(overviewIcon(QStringLiteral("unlock32")))
{
    // These types travel in the variants of data() or as signal arguments. A queued connection can
    // deliver an argument only if its type is registered at run time.
    qRegisterMetaType<SyncAvailable>();
    qRegisterMetaType<QList<int>>();
    qRegisterMetaType<QList<Index>>();
    qRegisterMetaType<QList<QAction *>>();
    qRegisterMetaType<const ManagerDeviceEntry *>();
    qRegisterMetaType<const Tav::XoverPresetMimeData *>();
    // Without a device manager no device is announced; syncManagerFor() and the busy role test the
    // pointer again for this case.
    if (m_deviceManager) {
        connect(m_deviceManager, &Tav::DeviceManager::deviceFound, this, &DeviceOverviewModel::onDeviceFound);
        connect(m_deviceManager, &Tav::DeviceManager::portBusyStateChanged, this,
                &DeviceOverviewModel::onPortBusyStateChanged);
    }
}

DeviceOverviewModel::~DeviceOverviewModel()
{
    // The entries' actions are children of this model; they go before the QObject base cleans up.
    m_entries.clear();
}

// No action depends on the expert, so the entries need no update. Only the type column reads it,
// and its text is empty while the expert is null.
void DeviceOverviewModel::setDeviceTypeExpert(std::shared_ptr<Tav::DeviceTypeExpert> expert)
{
    m_deviceTypeExpert = std::move(expert);
}

// The factory decides whether a device has a controller window and thereby whether
// ControllerAction is visible, so the entries already listed are worked out again.
void DeviceOverviewModel::setConWindowFactory(AbstractConWindowFactory *factory)
{
    m_conWindowFactory = factory;
    for (auto &entry : m_entries)
        updateEntry(entry.get());
}

// 0 means that there is no project yet. A new type can switch the upload action of a row between
// blocked and ready, so each entry is updated.
void DeviceOverviewModel::setProjectDeviceType(int deviceTypeId)
{
    m_projectDeviceType = deviceTypeId;
    for (auto &entry : m_entries)
        updateEntry(entry.get());
}

Ost::Device *DeviceOverviewModel::deviceAt(int row) const
{
    return entryAt(row)->device();
}

const ManagerDeviceEntry *DeviceOverviewModel::entryAt(int row) const
{
    // The negative test has to come before the cast: as a size_t, -1 would be a huge index.
    // Callers can use the result without a null test, since a bad row throws.
    if (row < 0 || row >= int(m_entries.size()))
        throw std::out_of_range("DeviceOverviewModel: row outside the table");
    // Later insertions leave this pointer valid: a growing vector moves the unique_ptrs, not the
    // entries they own.
    return m_entries[size_t(row)].get();
}

// Compares addresses, so two devices with equal data keep separate rows.
int DeviceOverviewModel::rowOf(const Ost::Device *device) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->device() == device)
            return int(i);
    }
    return -1;
}

// Null for a device that isn't listed; the signal handlers below use this to ignore such devices.
ManagerDeviceEntry *DeviceOverviewModel::entryOf(const Ost::Device *device) const
{
    const int row = rowOf(device);
    return row < 0 ? nullptr : m_entries[size_t(row)].get();
}

Tav::AbstractSyncManager *DeviceOverviewModel::syncManagerFor(const Ost::Device *device) const
{
    if (!m_deviceManager || !device)
        return nullptr;
    // The lookup wants a non-const device, while callers such as data() hold const ones; the cast
    // bridges the two. onDeviceFound() takes a null answer as an unsupported device.
    return m_deviceManager->syncManagerForDevice(const_cast<Ost::Device *>(device));
}

// An unlisted device is an error here, unlike in entryOf(), because the caller counts on getting
// an action.
QAction *DeviceOverviewModel::actionFor(const Ost::Device *device, int actionIndex) const
{
    const ManagerDeviceEntry *entry = entryOf(device);
    if (!entry)
        throw std::out_of_range("DeviceOverviewModel: device not listed");
    return entry->action(actionIndex);
}

// Works out the menu state in two halves: first facts about the device as booleans, then the
// visibility, enabling and text of the actions from those facts. No earlier result goes in, so it
// can run after any change and as often as needed. As a rule, visible means that a function suits
// this device, and enabled that it can be used right now. A new action needs its state set here on
// each path, because it keeps what the last run gave it.
void DeviceOverviewModel::updateEntry(ManagerDeviceEntry *entry)
{
    Ost::Device *device = entry->device();
    const Ost::DeviceData data = device->deviceData();
    const int type = device->deviceTypeId();
    const Fw firmware = device->firmwareVersion();
    Tav::AbstractSyncManager *syncManager = entry->syncManager();

    const bool online = device->isOnline();
    // A known serial port keeps some actions usable while the device is offline: custom firmware,
    // firmware update mode and the forced resync.
    const bool serial = !entry->serialPortInfo().isEmpty();
    const bool heldElsewhere = syncManager && syncManager->canTakeOver();
    const bool supported = syncManager && syncManager->isDeviceSupported();
    // Tests a single bit: a state of 0x21 gives true, 0x1F gives false. The result switches off
    // what needs operable and brings up RebootAction.
    const bool emergency = data.diagnosticState() & 0x20;
    const bool firmwareKnown = hasFirmwareVersion(device);
    const bool direct = qobject_cast<Ost::DirectlyConnectedDevice *>(device) != nullptr;
    const int presetType = Tav::presetTypeIdForDeviceType(type);
    const Ost::DeviceConfigRepo *repository = m_configuration ? m_configuration->repository() : nullptr;
    // False without a repository or a description. That hides the firmware update and, through
    // projectCapable, both the DDD and the project upload.
    const bool typeDescribed = repository && repository->description(presetType);
    // Two levels of readiness. Erasing, resetting, model info and the PIN actions need only
    // controllable, so they stay usable in the emergency state. Uploads, vendor id and user
    // presets need operable, which also asks for a supported device without an emergency.
    const bool controllable = online && !heldElsewhere;
    const bool operable = controllable && !emergency && supported;
    const bool projectCapable = typeDescribed && presetType != 251 && presetType != 252 && supported;
    const bool oldFamily6500 = presetType == 6500 && type != 154 && firmware < Fw(1, 0, 3, 3);
    const bool userPresetCapable = Tav::userPresetVariantForType(type) != 3 && !oldFamily6500 && supported;
    const bool monitorCapable = isOneOf(type, {257, 273, 1025}) && supported;
    const bool identifyCapable = isOneOf(type, {154, 176, 273});
    const bool controllerCapable =
        m_conWindowFactory && m_conWindowFactory->supportsController(data, device->deviceDataExtensions()) &&
        supported;
    const bool flashResetCapable = isOneOf(type, {176, 257, 273, 1025});
    const bool audioResetCapable = type == 176 && firmware >= Fw(0, 103, 1, 0);
    const bool genericResetCapable = Tav::supportsHwFeatures(type);
    const bool encoderDemoDevice = qobject_cast<Tav::WeqMockDevice *>(device) != nullptr;
    const Ost::DeviceModelKey key = Ost::DeviceModelKey::fromDevice(device);
    // The test for an empty list has to stand before first(), which must not be called on one. A
    // first model id of 2 qualifies, 4 does not.
    const bool encoderModel = key.vendorId == 29 && key.deviceTypeId == 273 && !key.modelIds.isEmpty() &&
                              isOneOf(key.modelIds.first(), {1, 2, 3});
    // Equal types match. Type 135 also matches, in both directions, any type for which
    // supportsHwFeatures() holds. Two different types of that group, neither of them 135, don't
    // match each other.
    const bool projectTypeMatches = m_projectDeviceType == type ||
                                    (type == 135 && Tav::supportsHwFeatures(m_projectDeviceType)) ||
                                    (m_projectDeviceType == 135 && Tav::supportsHwFeatures(type));
    bool firmwareUpdateAvailable = false;
    if (m_firmwareRepository) {
        // The repository's "none" is -1 in every part.
        const Fw latest = m_firmwareRepository->latestFirmwareVersion(data);
        firmwareUpdateAvailable = !hasNegativePart(latest) && latest > firmware;
    }
    const bool pinCapable = type == 176 && firmware >= Fw(0, 104, 3, 5);
    // Both flags count only on a PIN-capable device. There 0x6 means that a PIN is set and the UI
    // is locked; with older firmware both results are false whatever the flags hold.
    const bool pinSet = pinCapable && (data.protectionFlags() & 0x2);
    const bool uiLocked = pinCapable && (data.protectionFlags() & 0x4);
    const bool needsRepair = DeviceDoctorDialog::needsRepair(device);
    const bool projectUploadReady = operable && projectTypeMatches && firmwareKnown;
    const int scheme = Tav::inputSelectionScheme(data);

    auto act = [entry](int index) { return entry->action(index); };
    using E = ManagerDeviceEntry;

    act(E::SeparatorAction1)->setVisible(true);
    act(E::DeviceSettingsAction)->setEnabled(true);

    QAction *update = act(E::UpdateFirmwareAction);
    update->setVisible(firmwareKnown && typeDescribed);
    // A device that isn't directly connected still shows the update, but can't start it and never
    // gets the bold text.
    update->setEnabled(direct && operable);
    setWeight(update, direct && firmwareUpdateAvailable ? QFont::Bold : QFont::Normal);

    act(E::CustomFirmwareAction)->setVisible(firmwareKnown);
    // The serial port alone is enough here, so a device that is offline or in the emergency state
    // can still be given custom firmware.
    act(E::CustomFirmwareAction)->setEnabled((direct && operable) || serial);
    act(E::FirmwareUpdateModeAction)->setVisible(true);
    act(E::FirmwareUpdateModeAction)->setEnabled(serial);

    // Both preset library actions are switched off for each device. This has to be said outright,
    // since a QAction starts out visible and enabled.
    act(E::UpdatePresetLibAction)->setVisible(false);
    act(E::UpdatePresetLibAction)->setEnabled(false);
    setWeight(act(E::UpdatePresetLibAction), QFont::Normal);
    act(E::CustomPresetLibAction)->setVisible(false);
    act(E::CustomPresetLibAction)->setEnabled(false);

    QAction *ddd = act(E::UploadDddAction);
    ddd->setVisible(firmwareKnown && projectCapable);
    ddd->setEnabled(operable);
    // The abbreviation is put in through %1, which keeps it out of the text to be translated.
    ddd->setText(overviewText("Upload %1...").arg(QStringLiteral("ddd").toUpper()));
    ddd->setStatusTip(QString());

    QAction *project = act(E::UploadProjectAction);
    project->setVisible(projectCapable);
    project->setEnabled(projectUploadReady);
    // The order of the tests picks the reason shown: unknown firmware comes before a missing
    // project, and that before a type mismatch. Text and enabling are separate, so an offline
    // device of a fitting type reads "Upload Designer Project" but stays disabled.
    if (!firmwareKnown) {
        project->setText(overviewText("Upload Project Blocked (HW incompatible)"));
        project->setStatusTip(overviewText("Device hardware is incompatible with this software version."));
    } else if (m_projectDeviceType == 0) {
        // Before the Designer made its first project there is nothing to upload, and nothing incompatible.
        project->setText(overviewText("Upload Project Blocked (no project)"));
        project->setStatusTip(overviewText("No %1 Designer project is opened so far.")
                                  .arg(QCoreApplication::applicationName()));
    } else if (projectTypeMatches) {
        project->setText(overviewText("Upload Designer Project"));
        project->setStatusTip(QString());
    } else {
        project->setText(overviewText("Upload Project Blocked (type incompatible)"));
        // Both names go into one arg() call. With two calls in a row, a "%2" inside the first name
        // would be replaced by the second.
        project->setStatusTip(overviewText("device: %1, project: %2")
                                  .arg(Tav::deviceTypeName(type), Tav::deviceTypeName(m_projectDeviceType)));
    }

    act(E::ForceResyncAction)->setEnabled(online || serial);
    act(E::VendorIdAction)->setVisible(true);
    act(E::VendorIdAction)->setEnabled(operable);
    act(E::VendorDataAction)->setVisible(online);
    act(E::ModelInfoAction)->setVisible(true);
    act(E::ModelInfoAction)->setEnabled(controllable);
    act(E::ControllerAction)->setVisible(firmwareKnown && controllerCapable);
    act(E::ControllerAction)->setEnabled(operable);
    act(E::EraseFlashAction)->setVisible(true);
    act(E::EraseFlashAction)->setEnabled(controllable);
    act(E::ResetFlashAction)->setVisible(firmwareKnown && flashResetCapable);
    act(E::ResetFlashAction)->setEnabled(controllable);
    act(E::ResetAudioAction)->setVisible(firmwareKnown && audioResetCapable);
    act(E::ResetAudioAction)->setEnabled(controllable);
    act(E::EraseCusConsAction)->setVisible(firmwareKnown && audioResetCapable);
    act(E::EraseCusConsAction)->setEnabled(controllable);
    act(E::ResetGenericAction)->setVisible(genericResetCapable);
    act(E::ResetGenericAction)->setEnabled(controllable);
    act(E::RebootAction)->setVisible(emergency);
    // Asks for online and not for controllable, so a reboot stays possible while another control
    // unit holds the device. Identify, monitor and the device doctor follow the same rule.
    act(E::RebootAction)->setEnabled(firmwareKnown && online);
    act(E::UserPresetsAction)->setVisible(firmwareKnown && userPresetCapable);
    act(E::UserPresetsAction)->setEnabled(operable);
    act(E::IdentifyAction)->setVisible(identifyCapable);
    act(E::IdentifyAction)->setEnabled(online);
    act(E::MonitorAction)->setVisible(firmwareKnown && monitorCapable);
    act(E::MonitorAction)->setEnabled(online);
    act(E::ReturnToEncoderAction)->setVisible(firmwareKnown && encoderModel);
    act(E::ReturnToEncoderAction)->setEnabled(operable);
    act(E::EncoderDemoAction)->setVisible(encoderDemoDevice);

    QAction *input = act(E::InputConfigAction);
    // Only scheme 1 enables this action, and its text then names the present input. For scheme 0
    // editorItems() hands out a list of inputs in its place.
    input->setEnabled(online && scheme == 1);
    input->setText(scheme == 1 ? Tav::deviceInputCaption(device) : overviewText("Configure"));

    QAction *doctor = act(E::DeviceDoctorAction);
    doctor->setVisible(firmwareKnown && needsRepair);
    doctor->setEnabled(online);
    setWeight(doctor, firmwareKnown && needsRepair ? QFont::Bold : QFont::Normal);

    QAction *setPin = act(E::SetPinAction);
    setPin->setVisible(pinCapable);
    setPin->setEnabled(controllable);
    setPin->setText(pinSet ? overviewText("Change Device PIN...") : overviewText("Set Device PIN..."));
    act(E::RemovePinAction)->setVisible(pinSet);
    act(E::RemovePinAction)->setEnabled(controllable);
    QAction *lock = act(E::LockUiAction);
    lock->setVisible(pinCapable);
    lock->setEnabled(controllable);
    // Text and icon name what a click will do, not the present state: a locked UI gets "Unlock
    // Device UI" and the unlock icon.
    lock->setText(uiLocked ? overviewText("Unlock Device UI") : overviewText("Lock Device UI"));
    lock->setIcon(uiLocked ? m_unlockIcon : m_lockIcon);
}

// Tells what can be done about a lost link. An online, supported device that is out of sync gives
// MayTakeOver when another unit holds it and MayRetry when none does; anything else gives No. The
// icon in the name column, the tooltips and the text colour all follow this answer.
DeviceOverviewModel::SyncAvailable DeviceOverviewModel::syncAvailable(const Ost::Device *device) const
{
    Tav::AbstractSyncManager *syncManager = syncManagerFor(device);
    if (!device || !device->isOnline() || !syncManager ||
        syncManager->linkState() != Tav::AbstractSyncManager::OutOfSync || !syncManager->isDeviceSupported())
        return SyncAvailable::No;
    return syncManager->canTakeOver() ? SyncAvailable::MayTakeOver : SyncAvailable::MayRetry;
}

// A device without a syncer or with no lists yet counts as consistent, so it isn't offered for
// repair before its lists have been read.
bool DeviceOverviewModel::isPresetListInconsistent(const Ost::Device *device) const
{
    const Ost::PresetListSyncer *syncer = device ? device->presetListSyncer() : nullptr;
    if (!syncer)
        return false;
    const Ost::PresetInfoList lists = syncer->presetList();
    return lists.componentCount() > 0 && !lists.isUniform();
}

bool DeviceOverviewModel::hasFirmwareVersion(const Ost::Device *device)
{
    return device && device->firmwareVersion() != Fw(0, 0, 0, 0);
}

bool DeviceOverviewModel::hasControllerWindow(const Ost::Device *device) const
{
    return m_conWindowFactory && device &&
           m_conWindowFactory->supportsController(device->deviceData(), device->deviceDataExtensions());
}

// Gives "-" when there is no list, no active preset or no name for it, and "inconsistent" when the
// lists are not uniform. With markDirty, a changed preset "Club" reads "Club*"; displayData()
// leaves the mark out for the edit role, so an editor gets the bare name.
QString DeviceOverviewModel::activePresetName(const Ost::Device *device, bool markDirty) const
{
    const Ost::PresetListSyncer *syncer = device ? device->presetListSyncer() : nullptr;
    const Ost::PresetInfoList lists = syncer ? syncer->presetList() : Ost::PresetInfoList();
    // The uses of syncer below rest on this return: a device without a syncer gets a default list,
    // which has to count zero components.
    if (lists.componentCount() == 0) {
        qDebug() << "activePresetName: invalid preset list";
        return QStringLiteral("-");
    }
    if (!lists.isUniform())
        return overviewText("inconsistent");
    const std::optional<Index> active = syncer->activeIndex();
    if (!active)
        return QStringLiteral("-");
    const QString name = lists.nameOf(*active);
    if (name.isEmpty()) {
        qDebug() << "Couldn't find name for active preset idx:" << *active;
        return QStringLiteral("-");
    }
    return markDirty && syncer->isDirty() ? name + QLatin1Char('*') : name;
}

QString DeviceOverviewModel::statusText(const Ost::Device *device) const
{
    const Tav::AbstractSyncManager *syncManager = syncManagerFor(device);
    // This warning takes the place of the usual state text. Both are rich text and go into the
    // tooltip as they are.
    if (syncManager && !syncManager->isDeviceSupported())
        return overviewText("<b>Device category changed unexpectedly. Application restart required.</b>");
    return Tav::htmlListOrSingle(device);
}

// Feeds flags(); an offline device has no enabled cell. The preset cell is open when the first
// list has entries, or when the lists are inconsistent and the firmware is known, since setData()
// then asks for a repair. The input cell depends on the controller window in scheme 2 and
// otherwise on there being a choice.
bool DeviceOverviewModel::isCellEnabled(int column, const Ost::Device *device) const
{
    if (!device || !device->isOnline())
        return false;
    switch (column) {
    case PresetColumn: {
        const Ost::PresetListSyncer *syncer = device->presetListSyncer();
        const bool firstListFilled = syncer && syncer->presetList().listSize(0) > 0;
        return (isPresetListInconsistent(device) && hasFirmwareVersion(device)) || firstListFilled;
    }
    case InputColumn:
        if (Tav::inputSelectionScheme(device->deviceData()) == 2)
            return hasControllerWindow(device);
        return !Tav::inputChoices(device->deviceData()).isEmpty();
    case ControllerColumn:
        return hasFirmwareVersion(device) && hasControllerWindow(device);
    default:
        return true;
    }
}

void DeviceOverviewModel::emitRowChanged(int row, int firstColumn, int lastColumn)
{
    // Callers pass the result of rowOf() unchecked; its -1 for an unlisted device ends here.
    if (row < 0)
        return;
    Q_EMIT dataChanged(index(row, firstColumn), index(row, lastColumn));
}

// Handles a new device as well as one that is reported again. A new one gets a row and its signal
// connections, a known one only fresh actions. The connections belong in the first branch alone:
// made at each report, they would pile up and run the slots several times per signal.
void DeviceOverviewModel::onDeviceFound(Ost::Device *device)
{
    if (!device)
        return;
    int row = rowOf(device);
    if (row < 0) {
        if (Tav::AbstractSyncManager *syncManager = syncManagerFor(device)) {
            syncManager->resyncCategories(true);
            // Held elsewhere and supported change with the link state: the actions follow them too.
            connect(syncManager, &Tav::AbstractSyncManager::linkStateChanged, this, [this, device] {
                // The entry is looked up at each signal rather than captured, so a change that
                // arrives before the row below exists does nothing.
                if (ManagerDeviceEntry *entry = entryOf(device))
                    updateEntry(entry);
                emitRowChanged(rowOf(device), 0, ColumnCount - 1);
            });
        } else {
            // The device gets a row all the same. Without a sync manager updateEntry() takes it as
            // not supported, which leaves uploads disabled.
            qDebug().noquote() << "Detected unsupported device " + device->name() + " (" +
                                      Ost::DeviceModelKey::describeDevice(device) + ")";
        }
        row = int(m_entries.size());
        // Qt wants this call before the row count changes. The actions are set before
        // endInsertRows(), since views may read the new row at that point and two roles of data()
        // ask the actions for their visibility.
        beginInsertRows(QModelIndex(), row, row);
        m_entries.push_back(std::make_unique<ManagerDeviceEntry>(device, this));
        updateEntry(m_entries.back().get());
        endInsertRows();

        connect(device, &Ost::Device::onlineStateChanged, this, &DeviceOverviewModel::onOnlineStateChanged);
        connect(device, &Ost::Device::deviceDataChanged, this, &DeviceOverviewModel::onDeviceDataChanged);
        if (Ost::PresetListSyncer *syncer = device->presetListSyncer()) {
            connect(syncer, &Ost::PresetListSyncer::retrievedPresetList, this,
                    &DeviceOverviewModel::onPresetListRetrieved);
            // A new active preset changes no action, so only the preset cell is refreshed.
            connect(syncer, &Ost::PresetListSyncer::activePresetReferenceChanged, this,
                    [this, device] { updatePresetSelector(device); });
        }
    } else {
        updateEntry(m_entries[size_t(row)].get());
    }
    emitRowChanged(row, 0, ColumnCount - 1);
    Q_EMIT deviceOnlineStateChanged(device);
}

void DeviceOverviewModel::onOnlineStateChanged(Ost::Device *device)
{
    ManagerDeviceEntry *entry = entryOf(device);
    if (!entry)
        return;
    updateEntry(entry);
    Tav::AbstractSyncManager *syncManager = entry->syncManager();
    // A device that comes back online is resynced without a click, but not while another control
    // unit holds it. Taking over is left to the user, through the name cell.
    if (syncManager && device->isOnline() && !syncManager->canTakeOver())
        syncManager->resyncCategories(false);
    emitRowChanged(rowOf(device), 0, ColumnCount - 1);
    Q_EMIT deviceOnlineStateChanged(device);
}

void DeviceOverviewModel::onDeviceDataChanged(Ost::Device *device)
{
    ManagerDeviceEntry *entry = entryOf(device);
    if (!entry)
        return;
    qDebug().noquote() << "Received device data for" << device->toString();
    // The device data feed the emergency, PIN, input and firmware tests, so both the actions and
    // the whole row may be out of date.
    updateEntry(entry);
    emitRowChanged(rowOf(device), 0, ColumnCount - 1);
}

void DeviceOverviewModel::onPresetListRetrieved(Ost::Device *device)
{
    ManagerDeviceEntry *entry = entryOf(device);
    if (!entry)
        return;
    updateEntry(entry);
    // The new list can start or end an inconsistency, which turns the preset cell from a value
    // list into a repair button or back.
    updatePresetSelector(device);
}

void DeviceOverviewModel::updatePresetSelector(Ost::Device *device)
{
    const int row = rowOf(device);
    if (row < 0)
        return;
    qDebug().noquote() << "Updating preset selector for" << device->toString();
    emitRowChanged(row, PresetColumn, PresetColumn);
}

void DeviceOverviewModel::onPortBusyStateChanged(const QString &portLocation)
{
    // Entries without a serial port have an empty location too; an empty argument would match the
    // first of them.
    if (portLocation.isEmpty())
        return;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // The signal names a port and not a device, so the entry is found by its location. The
        // search ends at the first match.
        if (m_entries[i]->serialPortInfo() == portLocation) {
            emitRowChanged(int(i), NameColumn, ConnectionColumn);
            return;
        }
    }
}

// Cells have no children: item views and the model tester read a count under a cell as its children.
int DeviceOverviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int DeviceOverviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Also guards the array below: section is known to be a valid column once this test is passed.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return AbstractDeviceOverviewModel::headerData(section, orientation, role);
    // The macro only marks the titles for translation; the lookup happens on return, at each call,
    // and so follows the language in use.
    static const char *const headers[ColumnCount] = {
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Name"),
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Type"),
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Connection"),
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Current Preset"),
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Input"),
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Controller"),
        QT_TRANSLATE_NOOP("DeviceOverviewModel", "Menu")};
    return overviewText(headers[section]);
}

QVariant DeviceOverviewModel::data(const QModelIndex &index, int role) const
{
    // Has to come before entryAt(), which throws for the row -1 of an invalid index.
    if (!index.isValid())
        return QVariant();
    const ManagerDeviceEntry &entry = *entryAt(index.row());
    const Ost::Device *device = entry.device();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return displayData(entry, column, role);
    case Qt::DecorationRole: {
        const SyncAvailable sync = syncAvailable(device);
        return column == NameColumn && sync != SyncAvailable::No ? QVariant(m_syncIcon) : QVariant();
    }
    case Qt::ToolTipRole:
        return toolTipData(entry, column);
    case Qt::FontRole:
        if (column == PresetColumn && isPresetListInconsistent(device)) {
            QFont font = QApplication::font();
            font.setItalic(true);
            return font;
        }
        return QVariant();
    case Qt::ForegroundRole:
        return foregroundData(entry, column);
    case Qt::SizeHintRole: {
        // Widths in characters, one for each column. 16 gives a size for 16 characters; 0 gives an
        // invalid variant, which means no size hint.
        static const int chars[ColumnCount] = {0, 16, 14, 15, 9, 0, 0};
        return chars[column] ? QVariant(OstGui::itemSizeForChars(chars[column])) : QVariant();
    }
    case ConnectionInfoRole:
        return QVariant::fromValue(device->connectionInfo());
    case CellKindRole:
        // The kind has to agree with what editorItems() returns for the cell: a list of names for
        // "valuelist", one action for "button" and a list of actions for "menu".
        switch (column) {
        case NameColumn:
            return QStringLiteral("warning");
        case ConnectionColumn:
            return QStringLiteral("connection");
        case PresetColumn:
            // With inconsistent lists setData() asks for the device doctor instead of recalling a
            // preset, so the cell is no value list then.
            return isPresetListInconsistent(device) ? QStringLiteral("pseudobutton")
                                                    : QStringLiteral("valuelist");
        case InputColumn:
            return Tav::inputSelectionScheme(device->deviceData()) == 0 ? QStringLiteral("valuelist")
                                                                        : QStringLiteral("button");
        case ControllerColumn:
            return QStringLiteral("button");
        case MenuColumn:
            return QStringLiteral("menu");
        default:
            return QString();
        }
    case EditorItemsRole:
        return editorItems(entry, column);
    case EditorDataRole:
        return editorData(entry, column);
    case BusyRole:
        return device->isOnline() && m_deviceManager &&
               m_deviceManager->isConnectionBusy(device->connectionInfo());
    case SyncAvailableRole:
        return QVariant::fromValue(syncAvailable(device));
    case SyncManagerRole:
        return QVariant::fromValue(syncManagerFor(device));
    case StatusTextRole:
        return statusText(device);
    case CustomFirmwareVisibleRole:
        // Reads what updateEntry() last set, so this role can't differ from the menu.
        return entry.action(ManagerDeviceEntry::CustomFirmwareAction)->isVisible();
    case FirmwareUpdateVisibleRole:
        return entry.action(ManagerDeviceEntry::UpdateFirmwareAction)->isVisible();
    default:
        return QVariant();
    }
}

QVariant DeviceOverviewModel::displayData(const ManagerDeviceEntry &entry, int column, int role) const
{
    const Ost::Device *device = entry.device();
    switch (column) {
    case NameColumn:
        return device->name();
    case TypeColumn:
        return m_deviceTypeExpert ? m_deviceTypeExpert->displayName(device, false) : QString();
    case ConnectionColumn: {
        const Ost::ConnectionInfo connection = device->connectionInfo();
        // A device without a serial port shows its state in place of a port name.
        return connection.hasSerialPort() ? connection.portName() : Tav::deviceStateText(*device);
    }
    case PresetColumn:
        return activePresetName(device, role == Qt::DisplayRole);
    case InputColumn:
        return Tav::deviceInputCaption(device);
    default:
        return QVariant();
    }
}

QVariant DeviceOverviewModel::toolTipData(const ManagerDeviceEntry &entry, int column) const
{
    const Ost::Device *device = entry.device();
    // A lost link comes first in all columns: the texts for single columns are reached only when
    // there is nothing to resync or take over.
    switch (syncAvailable(device)) {
    case SyncAvailable::MayRetry:
        return overviewText("\"%1\" is out of sync - click to resync").arg(device->name());
    case SyncAvailable::MayTakeOver:
        return overviewText("\"%1\" is engaged by another control unit - click to take over connection")
            .arg(device->name());
    case SyncAvailable::No:
        break;
    }
    switch (column) {
    case NameColumn:
        // Device names come from the device: plain text inside the rich-text heading.
        return QStringLiteral("<h3>") + device->name().toHtmlEscaped() + QStringLiteral("</h3>") +
               statusText(device);
    case TypeColumn:
        return m_deviceTypeExpert ? m_deviceTypeExpert->displayName(device, true) : QString();
    case ConnectionColumn:
        return displayData(entry, column, Qt::DisplayRole);
    case PresetColumn:
        if (isPresetListInconsistent(device))
            return overviewText("The preset list on \"%1\" is inconsistent. Click to repair.")
                .arg(device->name());
        return activePresetName(device, true);
    default:
        return QVariant();
    }
}

// The first match wins. The alert colour marks single cells, an unsupported device's name or an
// inconsistent preset; the weaker colour then marks each remaining cell of a row that is out of
// sync. An invalid variant leaves the view's own colour.
QVariant DeviceOverviewModel::foregroundData(const ManagerDeviceEntry &entry, int column) const
{
    GlobalStyleParams *style = GlobalStyleParams::instance();
    if (!style)
        return QVariant();
    const Ost::Device *device = entry.device();
    const Tav::AbstractSyncManager *syncManager = syncManagerFor(device);
    if (column == NameColumn && syncManager && !syncManager->isDeviceSupported())
        return style->alertFontColor();
    if (column == PresetColumn && isPresetListInconsistent(device))
        return style->alertFontColor();
    if (syncAvailable(device) != SyncAvailable::No)
        return style->semiAlertFontColor();
    return QVariant();
}

// The type inside the variant changes with the column. For the preset and input lists these are
// only the names; editorData() has the values that setData() expects.
QVariant DeviceOverviewModel::editorItems(const ManagerDeviceEntry &entry, int column) const
{
    const Ost::Device *device = entry.device();
    switch (column) {
    case PresetColumn:
        return selectablePresetNames(device);
    case InputColumn:
        if (Tav::inputSelectionScheme(device->deviceData()) == 0)
            return Tav::inputChoiceNames(device->deviceData());
        return QVariant::fromValue(entry.action(ManagerDeviceEntry::InputConfigAction));
    case ControllerColumn:
        return QVariant::fromValue(entry.action(ManagerDeviceEntry::ControllerAction));
    case MenuColumn:
        return QVariant::fromValue(entry.menuActions());
    default:
        return QStringList();
    }
}

QVariant DeviceOverviewModel::editorData(const ManagerDeviceEntry &entry, int column) const
{
    const Ost::Device *device = entry.device();
    switch (column) {
    case PresetColumn:
        return QVariant::fromValue(selectablePresetIndices(device));
    case InputColumn: {
        const QVector<int> choices = Tav::inputChoices(device->deviceData());
        // Copied into the list type that the constructor registers, so a reader can ask for
        // QList<int> whatever container inputChoices() uses.
        return QVariant::fromValue(QList<int>(choices.cbegin(), choices.cend()));
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags DeviceOverviewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Ost::Device *device = deviceAt(index.row());
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == PresetColumn || index.column() == InputColumn)
        flags |= Qt::ItemIsEditable;
    // The editable flag may stay: Qt opens no editor on a cell that isn't enabled.
    if (!isCellEnabled(index.column(), device))
        flags &= ~Qt::ItemIsEnabled;
    // Set for each cell of the row, because a drop is meant for the device and not for a column.
    // canDropMimeData() then checks the data itself.
    if (device->isOnline())
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

// Stores nothing in the model and emits no dataChanged(). An edit becomes a signal or a request,
// and the cell shows the new value once the device reports it. True therefore means that the edit
// was passed on, not that it has taken effect.
bool DeviceOverviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    const ManagerDeviceEntry *entry = entryAt(index.row());
    switch (index.column()) {
    case PresetColumn: {
        // Tested before the value is looked at: with inconsistent lists, any edit of this cell
        // asks for a repair.
        if (isPresetListInconsistent(entry->device())) {
            Q_EMIT deviceDoctorRequested(entry);
            return true;
        }
        // A value that is no preset address recalls nothing (not preset 0).
        QVariant presetIndex = value;
        if (presetIndex.userType() != qMetaTypeId<Index>() && !presetIndex.convert(qMetaTypeId<Index>()))
            return false;
        Q_EMIT presetRecallRequested(entry->device(), presetIndex.value<Index>());
        return true;
    }
    case InputColumn:
        return selectInput(*entry, value);
    default:
        return false;
    }
}

bool DeviceOverviewModel::selectInput(const ManagerDeviceEntry &entry, const QVariant &value)
{
    Tav::AbstractSyncManager *syncManager = entry.syncManager();
    if (!syncManager) {
        qCritical().noquote() << "Input Select fail: No syncer for" << entry.device()->toString();
        return false;
    }
    bool ok = false;
    // A value that is no number gives 0 with ok false, so ok has to be tested as well. 256 would
    // turn into 0 in the quint8 cast below.
    const int id = value.toInt(&ok);
    // Input ids travel as one byte; anything else would select another input.
    if (!ok || id < 0 || id > 255)
        return false;
    qDebug().noquote() << "Setting input" << Tav::inputTypeName(id) << "...";
    Ost::AbstractRequest *request =
        syncManager->submitDeviceInfo(Tav::AbstractSyncManager::DeviceInfo(quint8(id)));
    // A kind answers null for a form it does not take.
    if (request) {
        // The request goes along with the reason, so a receiver can tell which one failed.
        connect(request, &Ost::AbstractRequest::failed, this,
                [this, request](Ost::AbstractRequest::FailureReason reason) {
                    Q_EMIT setInputFailed(request, reason);
                });
    }
    // Says only that the id was handed over; a later failure is reported through setInputFailed().
    return true;
}

bool DeviceOverviewModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                          const QModelIndex &) const
{
    // The cast gives null for a null pointer as well as for foreign data. DeviceManagerTableView
    // passes the row of the cell under the pointer, so row stands for a device and the parent
    // isn't needed.
    const auto *presets = qobject_cast<const Tav::XoverPresetMimeData *>(data);
    if (!presets || row < 0 || row >= rowCount() || action != Qt::CopyAction)
        return false;
    const Ost::Device *device = deviceAt(row);
    // Offline devices and presets for another device type are turned down while the drag is still
    // moving.
    return device->isOnline() && presets->isForDeviceType(device);
}

bool DeviceOverviewModel::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                       const QModelIndex &)
{
    const auto *presets = qobject_cast<const Tav::XoverPresetMimeData *>(data);
    if (!presets) {
        qWarning() << "Trying to drop unknown mimeData" << data;
        return false;
    }
    if (row < 0 || row >= rowCount()) {
        qWarning() << "Trying to drop mimeData at unknown row" << row;
        return false;
    }
    // The upload itself is left to the receiver. The mime data still belong to the drag and are
    // not copied here, so a receiver has to take what it needs before the drag ends.
    Q_EMIT uploadSelectionRequested(entryAt(row), presets);
    return true;
}

Qt::DropActions DeviceOverviewModel::supportedDropActions() const
{
    // Matches the test in canDropMimeData(): a dragged preset is copied, never moved out of its
    // list.
    return Qt::CopyAction;
}
