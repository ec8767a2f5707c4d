/*
 * Keeps one editable preset in step with the device. resyncPreset reads the device's live preset
 * into m_preset and then turns the live syncer on; from there on the syncer's state is mapped onto
 * the Preset link state. m_presetSyncBusy holds Preset at Syncing while a read or upload runs, and
 * m_presetUnreadable turns the Off state into Unreadable after a read that could not be used. An
 * end of live mode by the device, or a new active preset, starts the read again while Preset is
 * wanted. List, recall and device data work goes to the base class, which fills the request slots
 * owned here.
 */
#include "logic/devices/syncmanageramp2.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/globalpresetcontext.h"
#include "logic/presets/userpresets.h"

#include <QDebug>

namespace Tav {

namespace {

constexpr int Amp2PresetTypeId = 4000;
const Ost::TIAddr Amp2NameAddress{"device", "name"};

} // namespace

SyncManagerAmp2::SyncManagerAmp2(Ost::DPreset *preset, Ost::Device *device, const Ost::HwParamsRepo *hwParams,
                                 QObject *parent)
    : SyncManagerBase(device, parent),
      m_syncer(qobject_cast<Ost::PresetListSyncerAmp2 *>(device->presetListSyncer())), m_preset(preset),
      m_liveSyncer(new LiveSyncer(preset, device, this)),
      m_globalContext(std::make_shared<GlobalPresetContext>(hwParams))
{
    if (!isDeviceSupported()) {
        m_liveSyncer->setState(LiveSyncer::Off);
        stopConnectionPulses();
    }
    m_globalContext->setModelKey(Ost::DeviceModelKey::fromDevice(device));
    m_preset->setContext(m_globalContext);
    connect(device, &Ost::Device::deviceDataChanged, this, &SyncManagerAmp2::onDeviceDataChanged);
    followPresetListSyncer();
    // The cast gives null when the device has another kind of list syncer. resyncPreset then
    // reports failure at once and uploadPreset returns null.
    if (m_syncer) {
        connect(m_syncer, &Ost::PresetListSyncer::activePresetChanged, this,
                &SyncManagerAmp2::onActivePresetChanged);
        connect(m_syncer, &Ost::PresetListSyncerAmp2::xoverListSyncStateChanged, this,
                &SyncManagerAmp2::onXoverListStateChanged);
        connect(m_syncer, &Ost::PresetListSyncerAmp2::retrievedXoverList, this,
                &SyncManagerAmp2::xoverPresetInfoListChanged);
    } else {
        qWarning().noquote() << "No Amp2 preset list syncer on" << device->toString();
    }
    connect(m_liveSyncer, &LiveSyncer::syncStateChanged, this, &SyncManagerAmp2::onLiveSyncerStateChanged);
    // Run once by hand to apply the data the device already has; DeviceData therefore starts
    // InSync without a query.
    onDeviceDataChanged();
}

SyncManagerAmp2::~SyncManagerAmp2() = default;

void SyncManagerAmp2::onDeviceDataChanged()
{
    if (!isDeviceSupported()) {
        m_liveSyncer->setState(LiveSyncer::Off);
        stopConnectionPulses();
    }
    m_globalContext->setModelKey(Ost::DeviceModelKey::fromDevice(device()));
    setLinkState(DeviceData, InSync);
}

// The busy flag is set before the live syncer goes Off, so a state change announced by that call
// maps to Syncing and not to OutOfSync. Preset stays Syncing until endPresetSync, resumePresetSync
// or an outcome handler in resyncPreset clears the flag.
void SyncManagerAmp2::beginPresetSync()
{
    m_presetSyncBusy = true;
    m_liveSyncer->setState(LiveSyncer::Off);
    setLinkState(Preset, Syncing);
    Q_EMIT presetSyncStarted();
}

// Leaves the live syncer as it is: if it is still Off from beginPresetSync, Preset becomes
// OutOfSync.
void SyncManagerAmp2::endPresetSync()
{
    m_presetSyncBusy = false;
    m_presetUnreadable = false;
    followLiveSyncer();
}

// Both flags are cleared before the syncer goes Live, so that the state mapped from it is not held
// at Syncing.
void SyncManagerAmp2::resumePresetSync()
{
    m_presetSyncBusy = false;
    m_presetUnreadable = false;
    m_liveSyncer->setState(LiveSyncer::Live);
    followLiveSyncer();
}

void SyncManagerAmp2::followLiveSyncer()
{
    setLinkState(Preset,
                 presetStateFromLiveSyncer(m_liveSyncer->state(), m_presetSyncBusy, m_presetUnreadable));
}

void SyncManagerAmp2::onLiveSyncerStateChanged(LiveSyncer::State state, LiveSyncer::Reason reason)
{
    // An Off with any other reason, or while Preset is not wanted, just goes through the state
    // mapping.
    if (state == LiveSyncer::Off && reason == LiveSyncer::EndedByDevice && isCategoryWanted(Preset)) {
        resyncPreset([] {}, [] {});
        return;
    }
    followLiveSyncer();
}

Ost::AbstractRequest *SyncManagerAmp2::resyncPreset(std::function<void()> onSuccess,
                                                    std::function<void()> onFailure)
{
    // A second caller gets the running read, and its callables follow the end of that read.
    if (joinRunningResync(m_resyncSlot, onSuccess, onFailure))
        return m_resyncSlot.request();
    if (!m_syncer) {
        onFailure();
        return nullptr;
    }
    beginPresetSync();
    Ost::RetrievePresetRequest *read = m_syncer->retrieveLivePreset();
    trackRequest(read, 1.0);
    m_resyncSlot.replace(read, this);
    connect(read, &Ost::AbstractRequest::finished, this, [this, read, onSuccess, onFailure] {
        // Takes ownership of the result, which may be null; it is freed on both paths below.
        const std::unique_ptr<Ost::DPreset> got(read->takeJoinedPreset());
        const int expected = userPresetTypeIdForDeviceType(device()->deviceData().deviceTypeId());
        // Checked before it is taken over: widgets bound to the preset never see another type.
        if (got && got->presetTypeId() == expected) {
            m_preset->assign(*got, true);
            // The state is settled before onSuccess runs. Callers that joined this read connected
            // later, so their handlers run after this one and judge the outcome by the Preset
            // state.
            resumePresetSync();
            onSuccess();
            return;
        }
        qDebug() << "Got Preset PTI" << (got ? got->presetTypeId() : -1) << ", expected" << expected;
        m_presetSyncBusy = false;
        m_presetUnreadable = true;
        followLiveSyncer();
        onFailure();
    });
    connect(read, &Ost::AbstractRequest::failed, this,
            [this, read, onFailure](Ost::AbstractRequest::FailureReason reason) {
                const LinkState state = resyncFailureState(reason, read->deviceErrorCode());
                m_presetSyncBusy = false;
                m_presetUnreadable = state == Unreadable;
                // If the live syncer was turned on again during the read, its state decides and
                // the failure state is not shown.
                if (m_liveSyncer->state() == LiveSyncer::Off)
                    setLinkState(Preset, state);
                else
                    followLiveSyncer();
                onFailure();
            });
    return read;
}

// Clearing the recall flag keeps an upload that is still running from recalling its index over the
// newly active preset. The slot is released first because resyncPreset would otherwise join the
// read of the former preset.
void SyncManagerAmp2::onActivePresetChanged()
{
    m_recallAfterUpload = false;
    m_resyncSlot.release(this);
    if (isCategoryWanted(Preset))
        resyncPreset([] {}, [] {});
    else
        m_liveSyncer->setState(LiveSyncer::Off);
}

Ost::AbstractRequest *SyncManagerAmp2::uploadPreset(const QString &name)
{
    if (!m_syncer)
        return nullptr;
    beginPresetSync();
    setLinkState(PresetList, Syncing);
    // Changes the edited preset itself, after beginPresetSync has turned the live syncer Off and
    // before the upload request is made from it.
    m_preset->setValue(Amp2NameAddress, name);
    Ost::SubmitPresetRequest *upload = m_syncer->uploadPreset(m_preset, true, false);
    // Live editing resumes once the active preset query after the recall has finished, not when
    // the upload has; a failure of either ends in endPresetSync.
    finishUploadWithRecall(
        upload, &m_recallAfterUpload, m_followUpSlot, [this] { resumePresetSync(); },
        [this] { endPresetSync(); });
    trackRequest(upload, 1.0);
    return upload;
}

Ost::AbstractRequest *SyncManagerAmp2::submitDeviceInfo(const DeviceInfo &)
{
    return nullptr;
}

void SyncManagerAmp2::setXoverListWanted()
{
    if (m_syncer)
        m_syncer->setXoverListWanted(isCategoryWanted(XoverList));
}

void SyncManagerAmp2::retrieveXoverList()
{
    if (m_syncer)
        m_syncer->retrieveXoverList();
}

// Reached through the connection made when m_syncer is set, hence no null check.
void SyncManagerAmp2::onXoverListStateChanged()
{
    switch (m_syncer->xoverListSyncState()) {
    case Ost::PresetListSyncerAmp2::InStep:
        setLinkState(XoverList, InSync);
        break;
    case Ost::PresetListSyncerAmp2::Retrieving:
        setLinkState(XoverList, Syncing);
        break;
    default:
        setLinkState(XoverList, OutOfSync);
    }
}

const Ost::PresetDescription *SyncManagerAmp2::presetDescription() const
{
    return m_preset->description();
}

QList<int> SyncManagerAmp2::presetCategories() const
{
    return {Connection, DeviceData, PresetList, XoverList, Preset, Monitoring};
}

QString SyncManagerAmp2::newUserPresetName() const
{
    return Rux::defaultUserPresetName();
}

Ost::AbstractRequest *SyncManagerAmp2::submitUserPreset(Ost::DPreset *preset)
{
    return uploadUserPresetTo(preset, 1);
}

Ost::AbstractRequest *SyncManagerAmp2::submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory)
{
    // Upload category 0 marks XoverList as Syncing; other values mark PresetList.
    return submitToFreeIndexOf(preset, uploadCategory, uploadCategory == 0 ? XoverList : PresetList);
}

bool SyncManagerAmp2::isSupportedPresetType(quint16 deviceTypeId) const
{
    return presetTypeIdForDeviceType(deviceTypeId) == Amp2PresetTypeId;
}

Ost::SimpleCommandRequest *SyncManagerAmp2::recallPresetAt(const Index &index)
{
    return recallAndFollow(index);
}

Ost::AbstractRequest *SyncManagerAmp2::retrievePresetList()
{
    return retrievePresetListInto(m_presetListSlot);
}

void SyncManagerAmp2::resyncDeviceData()
{
    // The one slot both receives the new query and is listed in the log when a query is refused.
    queryDeviceDataInto(m_deviceDataSlot, {&m_deviceDataSlot});
}

} // namespace Tav
