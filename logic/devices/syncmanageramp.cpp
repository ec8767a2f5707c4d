/*
 * Keeps an amplifier's edited preset, preset list and device data in step with the device. Preset
 * work is opened by beginPresetSync, which silences the live syncer, and closed by
 * resumePresetSync, which turns live sending back on, or by endPresetSync, which does not. A
 * changed active preset leads to resyncPreset, which reads the live preset, then its base, and
 * merges both in applyLivePreset. Gain and input travel separately as small records, each with its
 * own request slot, and the link state of the device data depends on those slots and the gain
 * timer.
 */
#include "logic/devices/syncmanageramp.h"

#include "core/binary/presettreeutils.h"
#include "core/device/devices/device.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "logic/devices/submituserpresetrequest.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/settingsrecords.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresets.h"

#include <QDebug>
#include <QtEndian>

#include <cmath>
#include <mutex>

namespace Tav {

namespace {

constexpr int AmpBasePresetTypeId = 6500;
constexpr quint8 AllComponentsOfAmp = 255;
const Ost::TIAddr AmpBaseNameAddress{"device", "base", "name"};
const Ost::TIAddr AmpNameAddress{"device", "name"};

void registerSyncFailOnce()
{
    // Queued connections need their argument types registered; the flag makes this happen once per
    // process, however many managers exist.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Tav::SyncFail>("Tav::SyncFail");
        qRegisterMetaType<Ost::BasicRequest::FailureReason>("Ost::BasicRequest::FailureReason");
    });
}

QString indexText(const Ost::PresetInfoList::Index &index)
{
    return QStringLiteral("(%1, %2, %3)").arg(index.index).arg(index.up).arg(index.bank);
}

} // namespace

SyncManagerAmp::SyncManagerAmp(Ost::DPreset *preset, Ost::Device *device, QObject *parent)
    : SyncManagerBase(device, parent), m_syncer(device->presetListSyncer()), m_preset(preset),
      m_userPresetContext(std::make_shared<UserPresetContext>()),
      m_liveSyncer(new LiveSyncer(preset, device, this))
{
    registerSyncFailOnce();
    readMasterGain();
    readUserInput();
    refreshDeviceContext();
    setLinkState(PresetList, InSync);
    refreshDeviceContext();
    // The context is shared, so a base preset stored later through m_userPresetContext is seen by
    // the edited preset without setting the context again.
    m_preset->setContext(m_userPresetContext);
    m_masterGainTimer.setSingleShot(true);
    m_masterGainTimer.setInterval(MasterGainDelayMs);
    connect(&m_masterGainTimer, &QTimer::timeout, this, &SyncManagerAmp::sendMasterGain);
    connect(m_liveSyncer, &LiveSyncer::syncStateChanged, this, &SyncManagerAmp::followLiveSyncer);
    connect(device, &Ost::Device::deviceDataChanged, this, &SyncManagerAmp::onDeviceDataChanged);
    followPresetListSyncer();
    if (m_syncer)
        connect(m_syncer, &Ost::PresetListSyncer::activePresetChanged, this,
                &SyncManagerAmp::onActivePresetChanged);
}

SyncManagerAmp::~SyncManagerAmp() = default;

// Builds four bytes: input 2 gives 01 04 02 00 in hex. Appending makes the array own its data, as
// fromRawData alone would only point at the literal.
QByteArray SyncManagerAmp::userInputRecord(quint8 inputTypeId)
{
    return QByteArray::fromRawData("\x01\x04", 2) + char(inputTypeId) + '\0';
}

// Both numbers are stored low byte first: a raw gain of 0x0123 with mute on gives 03 06 23 01 01
// 00 in hex.
QByteArray SyncManagerAmp::masterGainRecord(quint16 rawGain, bool mute)
{
    QByteArray record(6, '\0');
    record[0] = 3;
    record[1] = 6;
    qToLittleEndian<quint16>(rawGain, record.data() + 2);
    qToLittleEndian<quint16>(mute ? 1 : 0, record.data() + 4);
    return record;
}

// A call during a busy sync does nothing, so presetSyncStarted comes once per sync. The flag is
// set before the live syncer is switched off, because its state signal runs followLiveSyncer,
// which reads the flag.
void SyncManagerAmp::beginPresetSync()
{
    if (m_presetSyncBusy)
        return;
    m_presetSyncBusy = true;
    m_liveSyncer->setState(LiveSyncer::Off);
    setLinkState(Preset, Syncing);
    Q_EMIT presetSyncStarted();
}

// The way out after a failure: the live syncer stays as it is, which after beginPresetSync is Off,
// so edits are not sent until resumePresetSync runs.
void SyncManagerAmp::endPresetSync()
{
    m_presetSyncBusy = false;
    followLiveSyncer();
}

// The flag is cleared first because switching to Live can run followLiveSyncer at once through the
// signal. The call at the end covers a syncer that was Live already and so emits nothing.
void SyncManagerAmp::resumePresetSync()
{
    m_presetSyncBusy = false;
    m_liveSyncer->setState(LiveSyncer::Live);
    followLiveSyncer();
}

void SyncManagerAmp::followLiveSyncer()
{
    setLinkState(Preset, presetStateFromLiveSyncer(m_liveSyncer->state(), m_presetSyncBusy));
}

// Reads the live preset, then the base preset it rests on, and applies both; the step that ends
// the sync calls onSuccess or onFailure. The result is null without a syncer, otherwise the first
// read alone, so its finished() does not mean that the sync is complete.
Ost::AbstractRequest *SyncManagerAmp::resyncPreset(std::function<void()> onSuccess,
                                                   std::function<void()> onFailure)
{
    if (!m_syncer) {
        qWarning().noquote() << "No preset list syncer on" << device()->toString();
        onFailure();
        return nullptr;
    }
    beginPresetSync();
    Ost::RetrievePresetRequest *liveRead = m_syncer->retrieveLivePresetWithFlags(RetrievalComponent);
    const int token = reserveProgressSlot(1.0);
    const auto fail = [this, token, onFailure] {
        endPresetSync();
        releaseProgressSlot(token);
        onFailure();
    };
    const std::optional<Index> base = m_syncer->baseIndex();
    const bool dirty = m_syncer->isDirty();
    if (!base) {
        qCritical() << "Broken state: No active base preset set";
        fail();
        return liveRead;
    }
    if (base->up != 0) {
        qWarning() << "Broken state: active base preset points to a user preset";
        fail();
        return liveRead;
    }
    connect(liveRead, &Ost::AbstractRequest::failed, this, fail);
    connect(liveRead, &Ost::AbstractRequest::finished, this,
            [this, liveRead, base, dirty, token, fail, onSuccess] {
                // Held here until it is applied, whatever happens to the reads.
                std::shared_ptr<Ost::DPreset> live(liveRead->takeJoinedPreset());
                // The live preset belongs to the base that was active when the read began. If that
                // was index 3 and is now 4, merging would pair the live data with the wrong base.
                const std::optional<Index> now = m_syncer->baseIndex();
                if (now.has_value() != base.has_value() || (now && !(*now == *base))) {
                    qWarning().noquote() << "Active preset state has changed during synchronisation process:"
                                         << indexText(*base) << dirty << "->"
                                         << (now ? indexText(*now) : QStringLiteral("none"))
                                         << m_syncer->isDirty() << ". Considering synchronization failed!";
                    fail();
                    return;
                }
                if (!live) {
                    qWarning() << "Live preset read gave no preset";
                    fail();
                    return;
                }
                qDebug().noquote() << "Getting base preset" << indexText(*base);
                Ost::RetrievePresetRequest *baseRead = m_syncer->retrievePreset(*base, RetrievalComponent);
                attachRequestToSlot(token, baseRead);
                connect(baseRead, &Ost::AbstractRequest::failed, this, fail);
                // The handler has to be copyable, hence the shared pointer to the live preset,
                // which keeps it alive until the second read has ended.
                connect(
                    baseRead, &Ost::AbstractRequest::finished, this, [this, baseRead, live, fail, onSuccess] {
                        std::unique_ptr<Ost::DPreset> basePreset(baseRead->takeJoinedPreset());
                        if (!basePreset) {
                            qWarning() << "Base preset read gave no preset";
                            fail();
                            return;
                        }
                        if (basePreset->presetTypeId() != AmpBasePresetTypeId) {
                            qWarning() << "Base Preset has unrecognised PTI" << basePreset->presetTypeId();
                            fail();
                            return;
                        }
                        // Exceptions must not pass out of a slot into Qt's signal delivery, so
                        // they end here as a failed sync.
                        try {
                            // Should the base index be gone by now, 255 is passed, which
                            // applyLivePreset recognises and then leaves the base name unset.
                            applyLivePreset(std::move(basePreset), *live,
                                            m_syncer->baseIndex().value_or(Index{255, 0, 0}));
                        } catch (const Ost::ChildNotFoundError &e) {
                            qWarning().noquote() << "Updating base preset failed:" << e.what();
                            fail();
                            return;
                        } catch (const Ost::Exception &e) {
                            qWarning().noquote() << "Preparing user preset failed:" << e.what();
                            fail();
                            return;
                        }
                        // Live sending is on again before onSuccess runs, so edits made by the
                        // callback are sent.
                        resumePresetSync();
                        onSuccess();
                    });
            });
    return liveRead;
}

// Merges both presets into the edited one and throws when the live preset's type or structure does
// not fit. The live syncer must be Off, as beginPresetSync leaves it, or the assignment would be
// sent back to the device as edits.
void SyncManagerAmp::applyLivePreset(std::unique_ptr<Ost::DPreset> basePreset, const Ost::DPreset &livePreset,
                                     const Index &baseIndex)
{
    // Edits still queued or in flight refer to the contents about to be replaced.
    m_liveSyncer->abortAll();
    qDebug() << "Updating from live preset, pti=" << livePreset.presetTypeId();
    const QString baseName = Ost::presetDeviceName(*basePreset);
    if (livePreset.presetTypeId() == AmpBasePresetTypeId) {
        // The steps work on a clone, so an exception in one of them leaves the edited preset
        // untouched.
        std::unique_ptr<Ost::DPreset> copy(m_preset->clone());
        if (baseIndex.up != 0 || baseIndex == Index{255, 0, 0})
            qWarning().noquote() << "Illegal base preset:" << indexText(baseIndex);
        else
            Rux::setBasePresetName(*copy, baseName, baseIndex.index);
        Rux::adaptUserPreset(*copy, *basePreset);
        Rux::restoreDefaultValues(*copy, livePreset);
        m_preset->assign(*copy, true);
    } else if (livePreset.presetTypeId() == 6501) {
        // Checked before it is taken over: a preset that does not fit leaves the edited one as it was.
        const QString mismatch = Rux::verifyStructure(livePreset, *basePreset);
        if (!mismatch.isEmpty())
            throw Rux::UserPresetError(mismatch);
        m_preset->assign(livePreset, true);
        // Set after the assignment, so that the name comes from the base preset just read and not
        // from the live one.
        m_preset->setValue(AmpBaseNameAddress, baseName);
    } else {
        throw Rux::UserPresetError(QStringLiteral("Unsupported PTI for live preset"));
    }
    // Comes last because the steps above still read the base preset and this gives it away. A
    // throw before it leaves the former base in the context.
    m_userPresetContext->setBasePreset(std::move(basePreset));
}

void SyncManagerAmp::onActivePresetChanged()
{
    m_recallAfterUpload = false;
    if (!isCategoryWanted(Preset)) {
        // A preset sync left busy would read Syncing, and a later interest would not resync it.
        m_presetSyncBusy = false;
        m_liveSyncer->setState(LiveSyncer::Off);
        followLiveSyncer();
        return;
    }
    Ost::AbstractRequest *query = m_syncer ? m_syncer->activePresetIdRequest() : nullptr;
    // While the active id is still being queried the base index may be outdated, so the sync is
    // marked busy and this method runs again when the query finishes. The beginPresetSync in
    // resyncPreset then returns early, and listeners see one sync.
    if (query && !query->isFinished()) {
        beginPresetSync();
        connect(query, &Ost::AbstractRequest::finished, this, &SyncManagerAmp::onActivePresetChanged);
        connect(query, &Ost::AbstractRequest::failed, this, &SyncManagerAmp::endPresetSync);
        return;
    }
    resyncPreset([] {}, [] {});
}

void SyncManagerAmp::onDeviceDataChanged()
{
    // Device data arriving while a new gain waits for the timer, or while its request is still
    // held, could carry the old value and would overwrite the one just set.
    if (!m_masterGainTimer.isActive() && !m_masterGainSlot.request())
        readMasterGain();
    if (!m_userInputSlot.request())
        readUserInput();
    refreshDeviceContext();
    updateDeviceDataState();
}

void SyncManagerAmp::readMasterGain()
{
    const MasterGain read = readMasterGainExtension(device(), m_preset->description());
    if (read.gain == m_masterGain && read.mute == m_mute)
        return;
    m_masterGain = read.gain;
    m_mute = read.mute;
    Q_EMIT masterGainChanged(m_masterGain, m_mute);
}

void SyncManagerAmp::readUserInput()
{
    const quint8 input = quint8(deviceInputTypeId(device()));
    if (input == m_userInput)
        return;
    m_userInput = input;
    Q_EMIT userInputChanged(Ost::UserInputType(m_userInput));
}

// An unsupported device gets neither live edits nor connection pulses; the context's model key is
// refreshed in either case.
void SyncManagerAmp::refreshDeviceContext()
{
    if (!isDeviceSupported()) {
        m_liveSyncer->setState(LiveSyncer::Off);
        stopConnectionPulses();
    }
    m_userPresetContext->setModelKey(Ost::DeviceModelKey::fromDevice(device()));
}

// The timer is passed as well because between setMasterGain and the timeout no slot holds a
// request for the new gain.
void SyncManagerAmp::updateDeviceDataState()
{
    markDeviceDataInStep({&m_userInputSlot, &m_masterGainSlot, &m_deviceDataSlot},
                         m_masterGainTimer.isActive());
}

// The delay runs from the first call of a burst and is not restarted: calls with -10, -8 and -5
// within it only replace the stored value, and one record made from -5 goes out.
void SyncManagerAmp::setMasterGain(double gain, bool mute)
{
    m_masterGain = gain;
    m_mute = mute;
    if (m_masterGainTimer.isActive())
        return;
    setLinkState(DeviceData, Syncing);
    m_masterGainTimer.start();
}

void SyncManagerAmp::sendMasterGain()
{
    // An older gain request is dropped, so that its end cannot change the link state while the
    // newer one is under way.
    m_masterGainSlot.release(this);
    const Ost::ItemProperties *gain = m_preset->description()->itemProperties(QStringLiteral("gain"));
    // A gain that is not a number goes out as the lower bound. Were the range -60 to 0, a gain of
    // 12 would be sent as 0.
    const QPair<double, double> range = m_preset->description()->valueRange(QStringLiteral("gain"));
    // The record holds 16 bits of the item's binary form: out-of-range values would wrap.
    const double clamped =
        std::isnan(m_masterGain) ? range.first : qBound(range.first, m_masterGain, range.second);
    const quint16 raw = quint16(gain->binaryValue(clamped));
    Ost::SubmitDeviceDataRequest *request =
        device()->submitDeviceInfoRequest(masterGainRecord(raw, m_mute), AllComponentsOfAmp);
    m_masterGainSlot.replace(request, this);
    setLinkState(DeviceData, Syncing);
    connect(request, &Ost::AbstractRequest::finished, this, [this] {
        updateDeviceDataState();
        Q_EMIT masterGainChanged(m_masterGain, m_mute);
    });
    connect(request, &Ost::AbstractRequest::failed, this, [this](Ost::AbstractRequest::FailureReason reason) {
        Q_EMIT syncFailed(SyncFail::SendMasterGain, Ost::BasicRequest::FailureReason(reason));
        setLinkState(DeviceData, OutOfSync);
    });
}

Ost::AbstractRequest *SyncManagerAmp::submitDeviceInfo(const DeviceInfo &info)
{
    if (!std::holds_alternative<quint8>(info)) {
        qWarning() << "Input priorities are not an amplifier's device info: nothing sent";
        return nullptr;
    }
    m_userInput = std::get<quint8>(info);
    m_userInputSlot.release(this);
    Ost::SubmitDeviceDataRequest *request =
        device()->submitDeviceInfoRequest(userInputRecord(m_userInput), AllComponentsOfAmp);
    m_userInputSlot.replace(request, this);
    setLinkState(DeviceData, Syncing);
    connect(request, &Ost::AbstractRequest::finished, this, [this] {
        updateDeviceDataState();
        Q_EMIT userInputChanged(Ost::UserInputType(m_userInput));
    });
    connect(request, &Ost::AbstractRequest::failed, this, [this](Ost::AbstractRequest::FailureReason reason) {
        Q_EMIT syncFailed(SyncFail::SelectInput, Ost::BasicRequest::FailureReason(reason));
        setLinkState(DeviceData, OutOfSync);
    });
    return request;
}

void SyncManagerAmp::resyncDeviceData()
{
    setLinkState(DeviceData, Syncing);
    // Only a directly connected device is queried; for others the data already held is evaluated
    // again.
    if (!qobject_cast<Ost::DirectlyConnectedDevice *>(device())) {
        qDebug().noquote() << "Omitting device data reload for" << device()->name();
        onDeviceDataChanged();
        return;
    }
    m_deviceDataSlot.release(this);
    Ost::RetrieveDeviceDataRequest *request = Ost::Device::queryDeviceData(device());
    // Only the failure is handled here; fresh data comes in through deviceDataChanged, which the
    // constructor connected.
    connect(request, &Ost::AbstractRequest::failed, this, [this] { setLinkState(DeviceData, OutOfSync); });
    m_deviceDataSlot.replace(request, this);
}

void SyncManagerAmp::finishUploadWithRecall(Ost::SubmitPresetRequest *upload)
{
    SyncManagerBase::finishUploadWithRecall(
        upload, &m_recallAfterUpload, m_followUpSlot, [this] { resumePresetSync(); },
        [this] { endPresetSync(); });
}

Ost::AbstractRequest *SyncManagerAmp::uploadPreset(const QString &name)
{
    if (!m_syncer)
        return nullptr;
    beginPresetSync();
    setLinkState(PresetList, Syncing);
    // Renamed only after beginPresetSync has switched the live syncer off, so the new name is not
    // sent as a live edit as well.
    m_preset->setValue(AmpNameAddress, name);
    Ost::SubmitPresetRequest *upload = m_syncer->uploadPreset(m_preset, true, false);
    finishUploadWithRecall(upload);
    trackRequest(upload, 1.0);
    return upload;
}

Ost::AbstractRequest *SyncManagerAmp::storeToActivePreset()
{
    if (!m_syncer)
        return nullptr;
    // Checked before beginPresetSync, so the early return leaves no sync marked busy.
    const std::optional<Index> active = m_syncer->activeIndex();
    if (!active) {
        qWarning().noquote() << "No active preset to store to on" << device()->toString();
        return nullptr;
    }
    beginPresetSync();
    Ost::SubmitPresetRequest *upload = m_syncer->uploadPresetAt(m_preset, *active, false);
    finishUploadWithRecall(upload);
    return upload;
}

void SyncManagerAmp::submitLivePreset()
{
    if (!m_syncer)
        return;
    beginPresetSync();
    Ost::SubmitPresetRequest *request = m_syncer->submitLivePreset(m_preset, 1);
    connect(request, &Ost::AbstractRequest::finished, this, &SyncManagerAmp::resumePresetSync);
    connect(request, &Ost::AbstractRequest::failed, this, &SyncManagerAmp::endPresetSync);
    trackRequest(request, 1.0);
}

Ost::AbstractRequest *SyncManagerAmp::submitUserPreset(Ost::DPreset *preset)
{
    // Ownership is taken first, so the preset is deleted also when no request can be started.
    std::unique_ptr<Ost::DPreset> owned(preset);
    if (!m_syncer) {
        qWarning().noquote() << "No preset list syncer on" << device()->toString();
        return nullptr;
    }
    setLinkState(PresetList, Syncing);
    auto *request = new SubmitUserPresetRequest(std::move(owned), m_syncer);
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request](Ost::AbstractRequest::FailureReason reason) {
                // The request deletes itself only later, so it can still be asked here which of
                // its two steps failed.
                if (request->isUploading()) {
                    qDebug().noquote()
                        << "Failed uploading new preset to" << device()->toString() << ":" << reason;
                    Q_EMIT syncFailed(SyncFail::UploadImportedPreset,
                                      Ost::BasicRequest::FailureReason(reason));
                } else {
                    qDebug().noquote()
                        << "Failed obtaining base preset from" << device()->toString() << ":" << reason;
                    Q_EMIT syncFailed(SyncFail::ObtainBasePreset, Ost::BasicRequest::FailureReason(reason));
                    // The list may have changed.
                    retrievePresetList();
                }
            });
    trackRequest(request, 1.0);
    return request;
}

Ost::AbstractRequest *SyncManagerAmp::importUserPreset(Ost::DPreset *preset)
{
    // The concrete type is needed for targetIndex below; a null from submitUserPreset stays null
    // through the cast.
    auto *request = qobject_cast<SubmitUserPresetRequest *>(submitUserPreset(preset));
    if (!request)
        return nullptr;
    connect(request, &Ost::AbstractRequest::finished, this, [this, request] {
        setLinkState(Preset, Syncing);
        // Only a failed recall is handled here; a change of the active preset is picked up by
        // onActivePresetChanged.
        Ost::SimpleCommandRequest *recall = m_syncer->recallPreset(request->targetIndex(), 0);
        connect(recall, &Ost::AbstractRequest::failed, this,
                [this](Ost::AbstractRequest::FailureReason reason) {
                    Q_EMIT syncFailed(SyncFail::RecallNewPreset, Ost::BasicRequest::FailureReason(reason));
                    setLinkState(Preset, OutOfSync);
                });
    });
    return request;
}

const Ost::PresetDescription *SyncManagerAmp::presetDescription() const
{
    return m_preset->description();
}

QList<int> SyncManagerAmp::presetCategories() const
{
    return {Connection, PresetList, DeviceData, Preset, Monitoring};
}

QString SyncManagerAmp::newUserPresetName() const
{
    // The base name counts only while the preset is in step, as it may otherwise belong to a
    // preset no longer active. A base named Clean gives My Clean; without one the result is My
    // Preset, before translation.
    const QString base = categoryLinkState(Preset) == InSync && m_preset->contains(AmpBaseNameAddress)
                             ? m_preset->value(AmpBaseNameAddress).toString()
                             : tr("Preset");
    return tr("My %1").arg(base);
}

Ost::AbstractRequest *SyncManagerAmp::submitToFreeIndex(const Ost::DPreset *preset, int uploadCategory)
{
    return submitToFreeIndexOf(preset, uploadCategory, PresetList);
}

bool SyncManagerAmp::isSupportedPresetType(quint16 deviceTypeId) const
{
    return presetTypeIdForDeviceType(deviceTypeId) == AmpBasePresetTypeId;
}

Ost::SimpleCommandRequest *SyncManagerAmp::recallPresetAt(const Index &index)
{
    Ost::SimpleCommandRequest *request = recallAndFollow(index);
    // Null when recallAndFollow started nothing; it is passed on to the caller with no handler
    // connected.
    if (request)
        connect(request, &Ost::AbstractRequest::failed, this,
                [this](Ost::AbstractRequest::FailureReason reason) {
                    Q_EMIT syncFailed(SyncFail::RecallPreset, Ost::BasicRequest::FailureReason(reason));
                });
    return request;
}

Ost::AbstractRequest *SyncManagerAmp::retrievePresetList()
{
    return retrievePresetListInto(m_presetListSlot);
}

void SyncManagerAmp::throwSpanner()
{
    m_liveSyncer->throwSpanner();
}

} // namespace Tav
