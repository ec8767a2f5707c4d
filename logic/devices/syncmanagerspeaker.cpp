/*
 * Keeps one edited speaker preset and a device in step with whole-preset requests, and reports
 * progress as a link state per category. An edit merely marks the preset out of step; an upload
 * sends it under a given name and arranges a recall, while a resync reads the live preset back and
 * copies it into the edited object if it fits. Device signals drive the rest: a changed model
 * renews the preset list, and a changed active preset starts a resync or marks the preset out of
 * step. Running requests sit in slots, through which later calls join, replace or release them.
 */
#include "logic/devices/syncmanagerspeaker.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/inputpriority.h"
#include "core/preset/treeitem.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/userpresets.h"

#include <QDebug>

namespace Tav {

namespace {

constexpr quint8 SpeakerAllComponents = 255;
const Ost::TIAddr SpeakerNameAddress{"device", "name"};

// The device child that names the model a preset was made for: the one carrying the component index. Null
// for descriptions without one.
Ost::TreeItem *modelKeyItem(const Ost::DPreset &preset)
{
    Ost::TreeItem *deviceItem = preset.deviceItem();
    if (!deviceItem)
        return nullptr;
    for (Ost::TreeItem *child : deviceItem->childItems()) {
        if (child->hasChild(QStringLiteral("component-idx")))
            return child;
    }
    return nullptr;
}

} // namespace

SyncManagerSpeaker::SyncManagerSpeaker(Ost::DPreset *preset, Ost::Device *device, QObject *parent)
    : SyncManagerBase(device, parent), m_syncer(device->presetListSyncer()), m_preset(preset),
      m_deviceModelKey(Ost::DeviceModelKey::fromDevice(device))
{
    connect(m_preset, &Ost::DPreset::valueChanged, this, &SyncManagerSpeaker::onPresetEdited);
    connect(device, &Ost::Device::deviceDataChanged, this, &SyncManagerSpeaker::onDeviceDataChanged);
    followPresetListSyncer();
    // A device may come without a syncer; resyncPreset and uploadPreset then warn and return null.
    if (m_syncer)
        connect(m_syncer, &Ost::PresetListSyncer::activePresetChanged, this,
                &SyncManagerSpeaker::onActivePresetChanged);
}

SyncManagerSpeaker::~SyncManagerSpeaker() = default;

void SyncManagerSpeaker::onPresetEdited(const Ost::TIAddr &address)
{
    // uploadPreset sets the name itself.
    if (!(address == SpeakerNameAddress))
        setLinkState(Preset, OutOfSync);
}

void SyncManagerSpeaker::onDeviceDataChanged()
{
    const Ost::DeviceModelKey key = Ost::DeviceModelKey::fromDevice(device());
    // Device data can change while the model stays the same, so the key is compared with the last
    // one seen and the list is read again only for a different model.
    if (key != m_deviceModelKey) {
        m_deviceModelKey = key;
        // A retrieval still waiting to be sent reads the new list anyway.
        const Ost::BasicRequest *queued = m_presetListSlot.request();
        // A request already sent or finished may carry the list as it was before the change, so it
        // does not count as queued and a new retrieval is made.
        if (!queued || queued->state() == Ost::BasicRequest::Sent ||
            queued->state() == Ost::BasicRequest::Finished)
            retrievePresetList();
    }
    updateDeviceDataState();
}

// Also the finish handler of submitDeviceInfo, so a completed write and a change reported by the
// device settle the state in the same way.
void SyncManagerSpeaker::updateDeviceDataState()
{
    markDeviceDataInStep({&m_deviceDataSlot, &m_userInputSlot});
}

void SyncManagerSpeaker::onActivePresetChanged()
{
    // Withdraws the recall an earlier uploadPreset asked for: the predicate it handed to
    // recallAfterUpload reads this flag, and a recall now would replace the preset that has just
    // become active.
    m_recallAfterUpload = false;
    // A read still running may describe the previously active preset. It is let go first, so that
    // resyncPreset starts a fresh one instead of joining it.
    m_resyncSlot.release(this);
    if (isCategoryWanted(Preset))
        resyncPreset([] {}, [] {});
    else
        setLinkState(Preset, OutOfSync);
}

// Returns the running read, new or joined. Without a syncer the result is null and onFailure has
// already run by the time the call returns.
Ost::AbstractRequest *SyncManagerSpeaker::resyncPreset(std::function<void()> onSuccess,
                                                       std::function<void()> onFailure)
{
    if (joinRunningResync(m_resyncSlot, onSuccess, onFailure))
        return m_resyncSlot.request();
    if (!m_syncer) {
        qWarning().noquote() << "No preset list syncer on" << device()->toString();
        onFailure();
        return nullptr;
    }
    setLinkState(Preset, Syncing);
    Ost::RetrievePresetRequest *read = m_syncer->retrieveLivePreset();
    trackRequest(read, 1.0);
    m_resyncSlot.replace(read, this);
    connect(read, &Ost::AbstractRequest::failed, this,
            [this, read, onFailure](Ost::AbstractRequest::FailureReason reason) {
                setLinkState(Preset, resyncFailureState(reason, read->deviceErrorCode()));
                onFailure();
            });
    connect(read, &Ost::AbstractRequest::finished, this, [this, read, onSuccess, onFailure] {
        // A finished request is not yet a success: the preset may be absent or made for another
        // model, which ends as Unreadable and calls onFailure. Ownership of the read preset passes
        // to the unique_ptr, so it is freed whether or not it is taken over.
        if (takeOverReadPreset(std::unique_ptr<Ost::DPreset>(read->takeJoinedPreset()))) {
            setLinkState(Preset, InSync);
            onSuccess();
        } else {
            setLinkState(Preset, Unreadable);
            onFailure();
        }
    });
    return read;
}

bool SyncManagerSpeaker::takeOverReadPreset(std::unique_ptr<Ost::DPreset> read)
{
    if (!read) {
        qWarning() << "Live preset read gave no preset";
        return false;
    }
    // The expected type comes from the device data at this moment, so a read that returns after
    // the device type changed is judged by the new type.
    const int expected = userPresetTypeIdForDeviceType(device()->deviceData().deviceTypeId());
    if (read->presetTypeId() != expected) {
        qDebug() << "Got Preset PTI" << read->presetTypeId() << ", expected" << expected;
        return false;
    }
    const Ost::DeviceModelKey deviceKey = Ost::DeviceModelKey::fromDevice(device());
    // A description without a component index offers no key to compare, so such a preset is
    // accepted on its type alone.
    if (Ost::TreeItem *keyItem = modelKeyItem(*read)) {
        const Ost::DeviceModelKey presetKey = Ost::DeviceModelKey::fromTreeItem(keyItem);
        if (presetKey.isNull()) {
            qWarning().noquote() << "Received preset has no component spec defined. Setting"
                                 << deviceKey.toStringList();
            try {
                // An empty key is filled with the device's own, in the read copy; if writing
                // throws, the edited preset is still untouched.
                deviceKey.writeToTreeItem(keyItem);
            } catch (const Ost::Exception &e) {
                qWarning().noquote() << "Cannot write the device's model key:" << e.what();
                return false;
            }
        } else if (presetKey != deviceKey) {
            qDebug().noquote() << "Got CSM" << presetKey.toStringList() << ", expected"
                               << deviceKey.toStringList();
            return false;
        }
    }
    // Checked first, so that a preset that does not fit leaves the edited one and its widgets alone.
    m_preset->assign(*read);
    return true;
}

Ost::AbstractRequest *SyncManagerSpeaker::uploadPreset(const QString &name)
{
    if (!m_syncer) {
        qWarning().noquote() << "No preset list syncer on" << device()->toString();
        return nullptr;
    }
    setLinkState(PresetList, Syncing);
    // The name has to be in the preset before the request is made from it.
    m_preset->setValue(SpeakerNameAddress, name);
    Ost::SubmitPresetRequest *upload = m_syncer->uploadPreset(m_preset, false, false);
    // Set anew for each upload, since onActivePresetChanged may have cleared it.
    m_recallAfterUpload = true;
    // The follow-up query is kept, not followed: the speaker's preset needs no live state.
    recallAfterUpload(
        upload, [this] { return m_recallAfterUpload; }, m_followUpSlot);
    connect(upload, &Ost::AbstractRequest::failed, this, [this](Ost::AbstractRequest::FailureReason reason) {
        qDebug().noquote() << "Failed uploading preset to" << device()->toString() << ":" << reason;
        setLinkState(Preset, OutOfSync);
    });
    trackRequest(upload, 1.0);
    return upload;
}

Ost::AbstractRequest *SyncManagerSpeaker::submitDeviceInfo(const DeviceInfo &info)
{
    // Guards the std::get below, which would throw for the other form.
    if (!std::holds_alternative<Ost::InputPriorities>(info)) {
        qWarning() << "An input type id is not a speaker's device info: nothing sent";
        return nullptr;
    }
    m_userInputSlot.release(this);
    Ost::SubmitDeviceDataRequest *request = device()->submitDeviceInfoRequest(
        Ost::inputPriorityRecord(std::get<Ost::InputPriorities>(info)), SpeakerAllComponents);
    m_userInputSlot.replace(request, this);
    setLinkState(DeviceData, Syncing);
    // The state is worked out from both slots rather than set to InSync here, since a device data
    // read may be pending too.
    connect(request, &Ost::AbstractRequest::finished, this, &SyncManagerSpeaker::updateDeviceDataState);
    connect(request, &Ost::AbstractRequest::failed, this, [this](Ost::AbstractRequest::FailureReason reason) {
        qDebug().noquote() << "submitUserInput failed:" << Ost::AbstractRequest::failureReasonText(reason);
        setLinkState(DeviceData, OutOfSync);
    });
    return request;
}

const Ost::PresetDescription *SyncManagerSpeaker::presetDescription() const
{
    return m_preset->description();
}

QList<int> SyncManagerSpeaker::presetCategories() const
{
    return {Connection, DeviceData, PresetList, Preset, Monitoring};
}

QString SyncManagerSpeaker::newUserPresetName() const
{
    return Rux::defaultUserPresetName();
}

Ost::AbstractRequest *SyncManagerSpeaker::submitUserPreset(Ost::DPreset *preset)
{
    return uploadUserPresetTo(preset, 0);
}

Ost::AbstractRequest *SyncManagerSpeaker::submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory)
{
    return submitToFreeIndexOf(preset, uploadCategory, PresetList);
}

bool SyncManagerSpeaker::isSupportedPresetType(quint16 deviceTypeId) const
{
    // The argument is a device type id while 251 and 252 are preset type ids, hence the mapping
    // first.
    const int type = presetTypeIdForDeviceType(deviceTypeId);
    return type == 251 || type == 252;
}

Ost::SimpleCommandRequest *SyncManagerSpeaker::recallPresetAt(const Index &index)
{
    return recallAndFollow(index);
}

Ost::AbstractRequest *SyncManagerSpeaker::retrievePresetList()
{
    Ost::RetrievePresetListRequest *request = retrievePresetListInto(m_presetListSlot);
    // Without a request there is nothing to follow, and the caller gets the null.
    if (request) {
        connect(request, &Ost::AbstractRequest::finished, this, [this] { setLinkState(PresetList, InSync); });
        connect(request, &Ost::AbstractRequest::failed, this,
                [this] { setLinkState(PresetList, OutOfSync); });
    }
    return request;
}

void SyncManagerSpeaker::resyncDeviceData()
{
    queryDeviceDataInto(m_deviceDataSlot, {&m_deviceDataSlot, &m_userInputSlot});
}

} // namespace Tav
