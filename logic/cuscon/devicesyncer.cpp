/*
 * Keeps one custom controller in step across the devices that hold a part of it. The parts of the
 * definition are merged into one; values are read per device, kept per device and compared with
 * the controller's own set. Edits change the own set at once, gather by index for a short interval
 * and then go out as one command per control and device. A sync state per device is folded into
 * one overall state. Mutes take a second path: they are derived from the devices' presets and
 * written back there. Running requests are listed, so that they can be ended when a device leaves.
 */
#include "logic/cuscon/devicesyncer.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/device.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/requests/cusconrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/cuscon/cusconvaluetext.h"
#include "logic/devices/devicemanager.h"
#include "logic/devices/deviceresourcestate.h"
#include "logic/devices/syncmanageramp2.h"
#include "logic/presets/ampmapping.h"

#include <QDebug>
#include <QMetaEnum>

#include <tuple>

namespace Tav::Cus {

namespace {

constexpr quint8 CusConLiveCmdMsg = 14;
constexpr quint8 AllComponentsByte = 255;

// Values compared by content: QVariant's fallback for unregistered pairs compares raw memory.
bool sameContent(Ost::CusConCtlType type, const QVariant &a, const QVariant &b)
{
    switch (type) {
    case Ost::CusConCtlType::Gain:
        // Both sides must convert; two variants without a gain would otherwise each yield the
        // default value and pass for equal.
        return a.canConvert<Ost::CusConGainValue>() && b.canConvert<Ost::CusConGainValue>() &&
               a.value<Ost::CusConGainValue>() == b.value<Ost::CusConGainValue>();
    case Ost::CusConCtlType::Delay:
        return a.toInt() == b.toInt();
    case Ost::CusConCtlType::EqParametric:
        return a.value<Ost::CusConEqValue>() == b.value<Ost::CusConEqValue>();
    default:
        return a == b;
    }
}

// A mute comes as the enum or as a plain bool. Anything else becomes NoState, which has no weight
// in combineMuteStates and is not written to a preset.
Ost::CusConMuteValue toMuteValue(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<Ost::CusConMuteValue>())
        return v.value<Ost::CusConMuteValue>();
    if (v.userType() == QMetaType::Bool)
        return v.toBool() ? Ost::CusConMuteValue::Muted : Ost::CusConMuteValue::NotMuted;
    return Ost::CusConMuteValue::NoState;
}

const char *stateName(ValueState s)
{
    return QMetaEnum::fromType<ValueState>().valueToKey(int(s));
}

void registerSyncerTypes()
{
    // The initialiser of the static runs once per process, with the first syncer constructed.
    static const bool once = [] {
        qRegisterMetaType<Ost::CusConValueAddress>("Ost::CusConValueAddress");
        Ost::registerCusConMetaTypes();
        return true;
    }();
    Q_UNUSED(once)
}

} // namespace

// Folds several mute states into one. NoState has no vote, agreement gives the common state and a
// mixture PartiallyMuted: {Muted, NoState, Muted} gives Muted, {Muted, NotMuted} gives
// PartiallyMuted, an empty list NoState.
Ost::CusConMuteValue combineMuteStates(const QList<Ost::CusConMuteValue> &states)
{
    bool anyMuted = false, anyNotMuted = false;
    for (Ost::CusConMuteValue s : states) {
        switch (s) {
        case Ost::CusConMuteValue::PartiallyMuted:
            // One partial state settles the result, whatever the others are.
            return Ost::CusConMuteValue::PartiallyMuted;
        case Ost::CusConMuteValue::Muted:
            anyMuted = true;
            break;
        case Ost::CusConMuteValue::NotMuted:
            anyNotMuted = true;
            break;
        case Ost::CusConMuteValue::NoState:
            break;
        }
    }
    if (anyMuted && anyNotMuted)
        return Ost::CusConMuteValue::PartiallyMuted;
    if (anyMuted)
        return Ost::CusConMuteValue::Muted;
    if (anyNotMuted)
        return Ost::CusConMuteValue::NotMuted;
    return Ost::CusConMuteValue::NoState;
}

// Wraps head and payload in one message for the V2 protocol. A factory of another kind yields an
// empty list, not an error.
QList<Ost::DeviceCommand> buildCusConCmd(Ost::AbstractDeviceCommandFactory *factory, const QByteArray &head,
                                         const QByteArray &payload)
{
    auto *v2 = dynamic_cast<Ost::V2DeviceCommandFactory *>(factory);
    if (!v2)
        return {};
    Ost::BasicHeader h;
    h.setFlag(Ost::BasicHeader::EXP);
    h.setComponent(AllComponentsByte);
    h.setType(CusConLiveCmdMsg);
    h.appendBytes(head + payload);
    return {v2->makeCommand(h, {})};
}

// Returns the head and the encoded value separately. Without a converter the payload is empty; an
// Ost::Exception from the encoding is left to the caller, as sendCmd catches it.
std::pair<QByteArray, QByteArray> cusConCtlCommand(const QByteArray &id, int index, const Ost::CusConValue &value,
                                                   const Ost::BinaryConverter *converter)
{
    Ost::tV2CusConLiveCommandMsg head;
    head.id = id;
    if (value.bypass)
        head.flags = Ost::tV2CusConLiveCommandMsg::FlagBypassed;
    // Index and type travel as one byte each, so only the indexes 0 to 255 can be told apart.
    head.ctlIndex = quint8(index);
    head.ctlType = quint8(value.type);
    return {head.toBytes(), converter ? converter->cusConValueBytes(value) : QByteArray()};
}

DeviceSyncer::DeviceSyncer(const QByteArray &entry, Tav::DeviceManager *deviceManager,
                           const Tav::DCRUniversal *repository, QObject *parent)
    : AbstractCusCon(parent), m_deviceManager(deviceManager), m_repository(repository), m_definition(entry)
{
    registerSyncerTypes();
    // Single shot: the first edit starts the interval, later ones within it join the same round of
    // commands.
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setInterval(DefaultSendIntervalMs);
    connect(&m_sendTimer, &QTimer::timeout, this, &DeviceSyncer::sendPendingCmds);
}

DeviceSyncer::~DeviceSyncer()
{
    // The requests would otherwise answer into a syncer that is gone and keep their commands queued.
    for (QList<Ost::DeviceRequest *> *list : {&m_definitionRequests, &m_valueRequests, &m_cmdRequests}) {
        // The list is copied and emptied first and each request disconnected before its abort, so
        // that no handler runs on an object being destroyed or alters a list being walked.
        const QList<Ost::DeviceRequest *> requests = *list;
        list->clear();
        for (Ost::DeviceRequest *r : requests) {
            disconnect(r, nullptr, this, nullptr);
            r->abort();
        }
    }
}

// Called for a new device and again for a known one. Joining, with its connections and
// deviceDiscovered, happens once; the definition is read again on each call unless a read from
// this device is still running.
void DeviceSyncer::addDevice(Ost::Device *device)
{
    if (!m_devices.contains(device)) {
        m_devices.insert(device);
        connect(device, &Ost::Device::onlineStateChanged, this, &DeviceSyncer::onDeviceOnlineStateChanged);
        if (DeviceResourceState *rs = m_deviceManager ? m_deviceManager->resourceStateForDevice(device) : nullptr)
            connect(rs, &DeviceResourceState::changed, this, &DeviceSyncer::onResourceStateChanged);
        // A device without a recorded state counts as OutOfSync, so an online newcomer takes the
        // overall state back to OutOfSync.
        updateValueState();
        emit deviceDiscovered(device);
    }
    // One read of the device's part at a time: a list refresh while it runs brings the same bytes.
    for (const Ost::DeviceRequest *pending : qAsConst(m_definitionRequests))
        if (pending->device() == device)
            return;
    auto *request = new Ost::RetrieveCusConDefinitionRequest(m_definition.name, device);
    connect(request, &Ost::AbstractRequest::finished, this, [this, request, device] {
        onDefinitionReceived(request, device);
    });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request](Ost::AbstractRequest::FailureReason reason) { onDefinitionFailed(request, reason); });
    // Handlers are connected and the request is listed before it is sent, so that an answer
    // arriving at once finds both in place.
    m_definitionRequests << request;
    updateBusy();
    request->send();
}

// Merges one device's part into the definition, then runs what depends on it: the definition
// state, the link to the preset for mutes and, with a watcher present, the reading of the values.
void DeviceSyncer::onDefinitionReceived(Ost::DeviceRequest *request, Ost::Device *device)
{
    m_definitionRequests.removeAll(request);
    // A late answer of a device that left must not bring it back.
    if (!m_devices.contains(device)) {
        updateBusy();
        return;
    }
    const QByteArray bytes = static_cast<Ost::RetrieveCusConDefinitionRequest *>(request)->definitionBytes();
    try {
        m_definition.mergeDeviceBytes(device->uniqueId(), bytes, device->binaryConverter());
    } catch (const Ost::Exception &e) {
        qWarning().noquote() << "Failed reading CusCon definition from" << device->toString() << ":" << e.what();
    }
    emit deviceAddedToDefinition(device);
    updateDefinitionState();
    updateBusy();
    // Asked after the merge, because this device's part may be the one that brings in the mute
    // control.
    if (m_definition.hasMuteControl())
        connectPreset(device);
    // Without a watcher nothing is fetched here; acquireValues starts the read when the first
    // watcher comes and the state is still OutOfSync.
    if (m_watchers > 0)
        requestValues(device);
}

// The device stays in m_devices with its part unread; the next addDevice call for it tries again.
void DeviceSyncer::onDefinitionFailed(Ost::DeviceRequest *request, int reason)
{
    qWarning().noquote() << "RetrieveControllerDefinitionRequest failed:"
                         << Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::FailureReason(reason));
    m_definitionRequests.removeAll(request);
    updateBusy();
}

// Reads the whole value set of one device. It is Syncing until the answer comes and InSync or
// OutOfSync afterwards; while an online device is Syncing, submitValue queues nothing.
void DeviceSyncer::requestValues(Ost::Device *device)
{
    auto *request = new Ost::RetrieveCusConValuesRequest(m_definition.name, device);
    connect(request, &Ost::AbstractRequest::finished, this,
            [this, request, device] { onValuesReceived(request, device); });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request, device](Ost::AbstractRequest::FailureReason reason) {
                onValuesFailed(request, device, reason);
            });
    m_valueRequests << request;
    setValueState(ValueState::Syncing, device);
    updateBusy();
    request->send();
}

void DeviceSyncer::onValuesReceived(Ost::DeviceRequest *request, Ost::Device *device)
{
    m_valueRequests.removeAll(request);
    if (!m_devices.contains(device)) {
        updateBusy();
        return;
    }
    // Stored before the state becomes InSync, since that change can start the comparison in
    // detectConflicts, which has to see the new values.
    storeDeviceValues(static_cast<Ost::RetrieveCusConValuesRequest *>(request)->values(), device);
    updateBusy();
    setValueState(ValueState::InSync, device);
    // The index −1 says that the set as a whole has changed, not a single control.
    emit valuesChangedOnDevice({m_definition.name, -1}, device);
}

void DeviceSyncer::onValuesFailed(Ost::DeviceRequest *request, Ost::Device *device, int reason)
{
    m_valueRequests.removeAll(request);
    qWarning().noquote() << "Ost::RetrieveCusConValuesRequest to" << device->toString() << "failed:"
                         << Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::FailureReason(reason));
    updateBusy();
    // Setting a state for a device that has left would enter it in m_deviceValueStates again.
    if (m_devices.contains(device))
        setValueState(ValueState::OutOfSync, device);
}

// Keeps a copy per device. The first answer after a reload also becomes the controller's own set;
// later ones do not overwrite it, so that differences show as conflicts. If the first device
// reports −3 dB and the second −5 dB, the controller keeps −3 dB and the control counts as in
// conflict. Mutes differ: they are taken from the preset and merged over the devices.
void DeviceSyncer::storeDeviceValues(Ost::CusConValues values, Ost::Device *device)
{
    const bool mute = m_definition.hasMuteControl();
    if (mute)
        patchMuteValues(values, device);
    m_deviceValues.insert(device, values);
    if (m_values.values.isEmpty()) {
        m_values = values;
        emit valuesLoaded();
    } else if (mute) {
        mergeMuteValues();
    }
}

// Changes the own value at once and leaves the sending to submitValue. An index outside the loaded
// values is ignored, which covers every index before the first values have arrived.
void DeviceSyncer::setCtlValue(int index, const QVariant &value)
{
    if (index < 0 || index >= m_values.values.size())
        return;
    m_values.values[index].value = value;
    submitValue(index);
    // The devices' mute values are derived from their presets, so without this step the next
    // refresh would bring the old state back.
    if (m_values.values.at(index).type == Ost::CusConCtlType::Mute)
        writeMuteToPresets(index);
}

void DeviceSyncer::setCtlBypass(int index, bool bypass)
{
    if (index < 0 || index >= m_values.values.size() || m_values.values.at(index).bypass == bypass)
        return;
    m_values.values[index].bypass = bypass;
    submitValue(index);
}

void DeviceSyncer::setBypass(bool bypass)
{
    if (m_values.bypass == bypass)
        return;
    m_values.bypass = bypass;
    // The index −1 queues the controller's overall bypass as if it were a control.
    submitValue(-1);
}

// Queues the index, not the value; sendCmd reads the value when the timer has fired. Two quick
// edits of control 2, to −3 dB and then −4 dB, leave one entry and send only −4 dB.
void DeviceSyncer::submitValue(int index)
{
    // Nothing is queued while an online device is unread or being read; the edit then stands only
    // in m_values.
    if (m_valueState == ValueState::OutOfSync || m_valueState == ValueState::Syncing)
        return;
    qDebug().noquote() << "ctl #" << index << "changed on" << m_definition.toString();
    if (!m_pendingCtls.contains(index))
        m_pendingCtls << index;
    // A copy is walked, because setValueState emits signals whose receivers could change
    // m_devices.
    for (Ost::Device *d : QSet<Ost::Device *>(m_devices))
        setValueState(ValueState::CmdsQueued, d);
    // A running timer is left alone: restarting it on each edit would put the sending off for as
    // long as the edits go on.
    if (!m_sendTimer.isActive())
        m_sendTimer.start();
    updateBusy();
}

// Sends in the order in which the controls were first edited. Each index leaves the queue before
// its commands go out, and the queue is looked at afresh each round, so a failure that empties it
// through abortCmds also ends the loop.
void DeviceSyncer::sendPendingCmds()
{
    while (!m_pendingCtls.isEmpty()) {
        const int i = m_pendingCtls.takeFirst();
        qDebug().noquote() << "Sending cmd for ctl #" << i << "...";
        for (Ost::Device *d : QSet<Ost::Device *>(m_devices))
            sendCmd(i, d);
    }
    updateBusy();
}

// Sends one control to one device, or the overall bypass when the index is negative. For an
// offline device nothing is kept for later: it becomes OutOfSync, and its values are read again
// when it returns.
void DeviceSyncer::sendCmd(int index, Ost::Device *device)
{
    if (!device->isOnline()) {
        setValueState(ValueState::OutOfSync, device);
        return;
    }
    const bool whole = index < 0;
    // The set can have shrunk since the index was queued: triggerValueReload empties m_values and
    // leaves the queue as it is.
    if (!whole && index >= m_values.values.size())
        return;
    QByteArray headBytes;
    QByteArray payload;
    // A record of what goes out. m_values may be edited again before the answer arrives, and only
    // what was really sent may be entered as the device's value.
    SentValue sent{index, {}, m_values.bypass};
    if (whole) {
        Ost::tV2CusConLiveCommandMsg head;
        head.id = m_definition.name;
        head.flags = Ost::tV2CusConLiveCommandMsg::FlagWholeController;
        head.ctlIndex = head.ctlType = Ost::tV2CusConLiveCommandMsg::WholeController;
        headBytes = head.toBytes();
        payload = QByteArray(1, m_values.bypass ? 1 : 0);
    } else {
        sent.value = m_values.values.at(index);
        try {
            std::tie(headBytes, payload) =
                cusConCtlCommand(m_definition.name, index, sent.value, device->binaryConverter());
        } catch (const Ost::Exception &e) {
            qWarning().noquote() << "CusCon" << m_definition.toString() << "cmd for ctl #" << index
                                 << "cannot be encoded:" << e.what();
            // The device keeps its former value while the controller shows the new one, so the two
            // no longer agree.
            setValueState(ValueState::OutOfSync, device);
            return;
        }
    }
    // The bytes are captured by value, because the request may call the builder after this
    // function has returned.
    auto *request = new Ost::SimpleCommandRequest(device, [headBytes, payload](Ost::AbstractDeviceCommandFactory *f) {
        return buildCusConCmd(f, headBytes, payload);
    });
    m_cmdRequests << request;
    connect(request, &Ost::AbstractRequest::finished, this,
            [this, request, device, sent] { onCmdFinished(request, device, sent); });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, request, device](Ost::AbstractRequest::FailureReason reason) {
                onCmdFailed(request, device, reason);
            });
    setValueState(ValueState::CmdsQueued, device);
    updateBusy();
    request->send();
}

// Enters the confirmed value into the device's copy and then settles its state. The copy comes
// first, as going to InSync can start the conflict check.
void DeviceSyncer::onCmdFinished(Ost::DeviceRequest *request, Ost::Device *device, const SentValue &sent)
{
    m_cmdRequests.removeAll(request);
    if (!m_devices.contains(device)) {
        updateBusy();
        return;
    }
    Ost::CusConValues &stored = m_deviceValues[device];
    if (sent.index < 0) {
        stored.bypass = sent.wholeBypass;
    } else if (sent.index < stored.values.size()) {
        stored.values[sent.index] = sent.value;
    }
    bool otherForDevice = false;
    for (Ost::DeviceRequest *r : m_cmdRequests)
        otherForDevice = otherForDevice || r->device() == device;
    // InSync waits for the last command. With controls 1 and 4 sent, the answer for 1 finds the
    // request for 4 still listed and the device stays CmdsQueued. A queued index holds it back
    // too, as it will go to each device.
    if (m_pendingCtls.isEmpty() && !otherForDevice)
        setValueState(ValueState::InSync, device);
    // The signals for overflow and busy state wait until no command is running on any device, so a
    // round of many commands does not raise them for each answer.
    if (m_cmdRequests.isEmpty()) {
        if (m_definitionState == DefinitionState::Complete)
            emit overflowStateChanged();
        updateBusy();
    }
    emit valuesChangedOnDevice({m_definition.name, sent.index}, device);
}

// One failure gives up the whole round: the commands running on all devices are aborted and the
// queue is emptied. The failed request has left the list by then, so abortCmds does not mark its
// device; that is done here.
void DeviceSyncer::onCmdFailed(Ost::DeviceRequest *request, Ost::Device *device, int reason)
{
    qDebug().noquote() << "CusCon" << m_definition.toString() << "cmd to" << device->toString()
                       << "FAILED, reason:" << reason;
    m_cmdRequests.removeAll(request);
    abortCmds();
    if (m_devices.contains(device))
        setValueState(ValueState::OutOfSync, device);
    updateBusy();
}

void DeviceSyncer::abortCmds()
{
    abortRequests(m_cmdRequests);
    m_pendingCtls.clear();
    m_sendTimer.stop();
    updateBusy();
}

// Ends the listed requests, or only those of one device when it is given. Their devices become
// OutOfSync, because after an aborted request it is unknown what the device holds.
void DeviceSyncer::abortRequests(QList<Ost::DeviceRequest *> &requests, const Ost::Device *only)
{
    // A copy is walked, since entries leave the list inside the loop.
    const QList<Ost::DeviceRequest *> all = requests;
    for (Ost::DeviceRequest *r : all) {
        if (only && r->device() != only)
            continue;
        requests.removeAll(r);
        if (m_devices.contains(r->device()))
            setValueState(ValueState::OutOfSync, r->device());
        // Disconnected before the abort, so that it does not come back through the failure
        // handlers; the one for commands would call abortCmds again.
        disconnect(r, nullptr, this, nullptr);
        r->abort();
    }
}

// Records a device's state and recomputes the overall one before valueStateChangedForDevice goes
// out, so that receivers find both up to date. An unchanged state ends here without a signal.
void DeviceSyncer::setValueState(ValueState state, Ost::Device *device)
{
    const ValueState old = m_deviceValueStates.value(device, ValueState::OutOfSync);
    qDebug().noquote() << m_definition.toString() << ": setting state" << stateName(state) << "on"
                       << device->toString() << "(was" << stateName(old) << ")";
    if (old == state)
        return;
    m_deviceValueStates.insert(device, state);
    updateValueState();
    emit valueStateChangedForDevice(device);
}

// The least settled online device decides: OutOfSync before Syncing before CmdsQueued. One device
// InSync, one CmdsQueued and one Syncing give Syncing. Values are compared only when none of the
// three applies, since a copy that is unread or about to change would show false conflicts.
ValueState DeviceSyncer::computeValueState()
{
    bool syncing = false, queued = false;
    for (Ost::Device *d : qAsConst(m_devices)) {
        if (!d->isOnline())
            continue;
        switch (m_deviceValueStates.value(d, ValueState::OutOfSync)) {
        case ValueState::OutOfSync:
            return ValueState::OutOfSync;
        case ValueState::Syncing:
            syncing = true;
            break;
        case ValueState::CmdsQueued:
            queued = true;
            break;
        default:
            break;
        }
    }
    if (syncing)
        return ValueState::Syncing;
    if (queued)
        return ValueState::CmdsQueued;
    return detectConflicts() ? ValueState::InSyncConflict : ValueState::InSync;
}

void DeviceSyncer::updateValueState()
{
    const ValueState s = computeValueState();
    if (s == m_valueState)
        return;
    m_valueState = s;
    // The argument tells the two kinds of state apart: false for the value state here, true for
    // the definition state in updateDefinitionState.
    emit stateChanged(false);
}

// Compares the copies of the online devices with the controller's own set and gathers the indexes
// that differ in m_conflicts, with −1 for the overall bypass.
bool DeviceSyncer::detectConflicts()
{
    m_conflicts.clear();
    for (Ost::Device *d : qAsConst(m_devices)) {
        if (!d->isOnline())
            continue;
        const Ost::CusConValues dv = m_deviceValues.value(d);
        if (dv.bypass != m_values.bypass)
            m_conflicts.insert(-1);
        if (dv.values.size() != m_values.values.size()) {
            qWarning() << "CusConValue size mismatch:" << dv.values.size() << "<->" << m_values.values.size();
            // With different sizes the indexes cannot be matched, so every control of the own set
            // counts as in conflict.
            for (int i = 0; i < m_values.values.size(); ++i)
                m_conflicts.insert(i);
            break;
        }
        for (int i = 0; i < m_values.values.size(); ++i) {
            const Ost::CusConValue &own = m_values.values.at(i);
            // Mutes are left out because mergeMuteValues combines them over the devices instead.
            if (own.type != Ost::CusConCtlType::Gain && own.type != Ost::CusConCtlType::Delay &&
                own.type != Ost::CusConCtlType::EqParametric)
                continue;
            const Ost::CusConValue &other = dv.values.at(i);
            // The types have to agree first, as sameContent reads both variants by the own type.
            if (other.type != own.type || other.bypass != own.bypass ||
                !sameContent(own.type, own.value, other.value)) {
                qDebug().noquote() << "dev" << d->toString() << "has conflict:" << ctlValueText(own) << "vs"
                                   << ctlValueText(other);
                m_conflicts.insert(i);
            }
        }
    }
    return !m_conflicts.isEmpty();
}

// Also false for an empty set, so a controller whose last device has left counts as unreachable in
// endIfUnreachable.
bool DeviceSyncer::anyDeviceOnline() const
{
    for (Ost::Device *d : m_devices)
        if (d->isOnline())
            return true;
    return false;
}

void DeviceSyncer::updateDefinitionState()
{
    // Erased is final: a syncer waiting for its deletion must not come back to life through a late
    // event.
    if (m_definitionState == DefinitionState::Erased)
        return;
    DefinitionState s;
    // The order sets the precedence: an inconsistent definition is reported even when no device is
    // online, and Offline hides whether the controls are complete.
    if (!m_definition.consistent) {
        s = DefinitionState::Inconsistent;
    } else if (!anyDeviceOnline()) {
        s = DefinitionState::Offline;
    } else if (m_definition.controls.isEmpty()) {
        s = DefinitionState::Empty;
    } else if (m_definition.id != int(m_definition.devices.size())) {
        // Byte 0 of the header record counts the devices involved.
        s = DefinitionState::CtlsComplete;
    } else {
        // Reached when the definition's id equals the number of devices merged in, such as 3 of 3;
        // at 2 of 3 the state is CtlsComplete. One offline device is enough for PartiallyOffline.
        bool allOnline = true;
        for (Ost::Device *d : qAsConst(m_devices))
            allOnline = allOnline && d->isOnline();
        s = allOnline ? DefinitionState::Complete : DefinitionState::PartiallyOffline;
    }
    if (s == m_definitionState)
        return;
    m_definitionState = s;
    emit stateChanged(true);
}

// Busy is derived from the queue and the three request lists, not counted, so each path that
// changes one of them has to call this afterwards. The signal comes only when the answer flips.
void DeviceSyncer::updateBusy()
{
    const bool busy = !m_pendingCtls.isEmpty() || !m_definitionRequests.isEmpty() ||
                      !m_valueRequests.isEmpty() || !m_cmdRequests.isEmpty();
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyStateChanged();
}

void DeviceSyncer::onDeviceOnlineStateChanged(Ost::Device *device)
{
    if (!m_devices.contains(device))
        return;
    updateDefinitionState();
    // A returning device may hold other values by now, so they are read again even without a
    // watcher. A device whose part was never merged is passed over.
    if (m_definition.involvesDevice(device->uniqueId()) && device->isOnline())
        requestValues(device);
    // Needed even if no device's own state has changed, since only online devices count in the
    // overall state.
    updateValueState();
}

void DeviceSyncer::onResourceStateChanged()
{
    if (m_definitionState == DefinitionState::Complete)
        emit overflowStateChanged();
}

// Counts the watchers. Only the first one can start a read, and only from OutOfSync; values still
// in sync are used as they are. Each call has to be matched by one releaseValues.
void DeviceSyncer::acquireValues()
{
    if (m_watchers++ == 0 && m_valueState == ValueState::OutOfSync)
        triggerValueReload();
}

void DeviceSyncer::releaseValues()
{
    // Values and running requests stay. At zero watchers only the read after a definition merge
    // and the mute refresh from the presets are left out.
    --m_watchers;
}

void DeviceSyncer::triggerValueReload()
{
    qDebug().noquote() << "triggerValueReload on" << m_definition.toString();
    // Emptied so that storeDeviceValues takes the next answer as the own set; otherwise the old
    // values would stay and the devices would be compared with them. Until then edits by index
    // have no effect.
    m_values = Ost::CusConValues();
    for (Ost::Device *d : QSet<Ost::Device *>(m_devices))
        if (m_definition.involvesDevice(d->uniqueId()))
            requestValues(d);
}

// An empty set for a device whose values have not been stored.
Ost::CusConValues DeviceSyncer::deviceValues(const Ost::Device *device) const
{
    return m_deviceValues.value(device);
}

ValueState DeviceSyncer::valueStateForDevice(const Ost::Device *device) const
{
    return m_deviceValueStates.value(device, ValueState::OutOfSync);
}

// Only a device whose sync manager is a SyncManagerAmp2 has a preset here; callers have to expect
// null.
Ost::DPreset *DeviceSyncer::presetOf(Ost::Device *device) const
{
    auto *sm = m_deviceManager ? qobject_cast<Tav::SyncManagerAmp2 *>(m_deviceManager->syncManagerForDevice(device))
                               : nullptr;
    return sm ? sm->preset() : nullptr;
}

// Ties a device's mutes to its preset. They are refreshed when the preset is replaced, when
// something changes directly below the device node, and when a "mute" or "input-ref" value is
// edited.
void DeviceSyncer::connectPreset(Ost::Device *device)
{
    Ost::DPreset *preset = presetOf(device);
    if (!preset) {
        qWarning().noquote() << "Can't connect preset for" << device->toString();
        return;
    }
    // A reference into the hash: the connections appended below are the ones removeDevice later
    // takes out and cuts.
    QList<QMetaObject::Connection> &c = m_presetConnections[device];
    // Every list refresh reads the definition again; one set of connections per device.
    for (const QMetaObject::Connection &old : qAsConst(c))
        disconnect(old);
    c.clear();
    c << connect(preset, &Ost::DPreset::presetChanged, this, [this, device] { refreshMuteValues(device); });
    c << connect(preset, &Ost::DPreset::structureChanged, this,
                 [this, device](const Ost::TIAddr &parent) {
                     if (parent == Ost::TIAddr{"device"})
                         refreshMuteValues(device);
                 });
    c << connect(preset, &Ost::DPreset::valueChanged, this, [this, device](const Ost::TIAddr &addr) {
        const QString tag = addr.isEmpty() ? QString() : addr.last().tag;
        if (tag == QLatin1String("mute") || tag == QLatin1String("input-ref"))
            refreshMuteValues(device);
    });
}

void DeviceSyncer::refreshMuteValues(Ost::Device *device)
{
    // Before values are loaded there is nothing to patch, and during a read the answer is patched
    // in storeDeviceValues anyway. Without a watcher the work is left out.
    const ValueState s = valueStateForDevice(device);
    if (s == ValueState::OutOfSync || s == ValueState::Syncing || !m_definition.involvesDevice(device->uniqueId()) ||
        m_watchers == 0 || !m_deviceValues.contains(device))
        return;
    patchMuteValues(m_deviceValues[device], device);
    mergeMuteValues();
}

// Overwrites a device's mutes with what its preset says. Values and controls are paired by index
// up to the shorter list; where patchMuteValue gives no result, the device's own value stays.
void DeviceSyncer::patchMuteValues(Ost::CusConValues &values, Ost::Device *device) const
{
    for (int i = 0; i < values.values.size() && i < m_definition.controls.size(); ++i)
        if (values.values.at(i).type == Ost::CusConCtlType::Mute)
            if (const auto mute = patchMuteValue(m_definition.controls.at(i), device))
                values.values[i].value = QVariant::fromValue(*mute);
}

// Derives one control's mute on one device: each of its connections to that device gives a state
// from the channels' mute flags, and combineMuteStates folds them. No result means no preset;
// NoState means that no connection gave a usable flag.
std::optional<Ost::CusConMuteValue> DeviceSyncer::patchMuteValue(const Ost::CusConCtlDefinition &control,
                                                                 Ost::Device *device) const
{
    const Ost::DPreset *preset = presetOf(device);
    if (!preset) {
        qWarning().noquote() << "Can't patch cuscon" << device->toString()
                             << " - no preset access implemented for this type";
        return std::nullopt;
    }
    QList<Ost::CusConMuteValue> states;
    for (const Ost::CusConConnection &c : control.connections) {
        // A control can span several devices; each device's share comes from its own preset, and
        // mergeMuteValues joins the shares.
        if (c.uniqueId != device->uniqueId())
            continue;
        if (!preset->contains(c.address)) {
            states << Ost::CusConMuteValue::NoState;
            continue;
        }
        const QVector<bool> flags = Tav::soloValueFunction(*preset, c.address).channelMute;
        const int muted = int(std::count(flags.begin(), flags.end(), true));
        // Tested first, because an empty list has 0 of 0 muted and would pass for Muted in the
        // next test. With four channels, 4 muted give Muted, 0 NotMuted and 1 to 3 PartiallyMuted.
        if (flags.isEmpty())
            states << Ost::CusConMuteValue::NoState;
        else if (muted == flags.size())
            states << Ost::CusConMuteValue::Muted;
        else if (muted == 0)
            states << Ost::CusConMuteValue::NotMuted;
        else
            states << Ost::CusConMuteValue::PartiallyMuted;
    }
    return combineMuteStates(states);
}

// Combines the devices' mutes into the controller's own set. valuesLoaded goes out once, and only
// after a change, so preset edits that alter no mute do not make the receivers reload.
void DeviceSyncer::mergeMuteValues()
{
    bool changed = false;
    for (int c = 0; c < m_definition.controls.size() && c < m_values.values.size(); ++c) {
        if (m_definition.controls.at(c).type != Ost::CusConCtlType::Mute)
            continue;
        QList<Ost::CusConMuteValue> states;
        for (const Ost::CusConValues &v : qAsConst(m_deviceValues))
            if (c < v.values.size())
                states << toMuteValue(v.values.at(c).value);
        const Ost::CusConMuteValue merged = combineMuteStates(states);
        // The second test also replaces a plain bool of the same meaning, as setCtlValue may have
        // stored, so that the own set ends up holding the enum.
        if (toMuteValue(m_values.values.at(c).value) != merged ||
            m_values.values.at(c).value.userType() != qMetaTypeId<Ost::CusConMuteValue>()) {
            m_values.values[c].value = QVariant::fromValue(merged);
            changed = true;
        }
    }
    if (changed)
        emit valuesLoaded();
}

void DeviceSyncer::writeMuteToPresets(int index)
{
    // Read once before the loop: the writes below can come back through the preset's signals and
    // change m_values. Only Muted and NotMuted go further, as the single flag of an output cannot
    // express a mixture.
    const Ost::CusConMuteValue mute = toMuteValue(m_values.values.at(index).value);
    if (mute == Ost::CusConMuteValue::PartiallyMuted || mute == Ost::CusConMuteValue::NoState) {
        qWarning() << "Trying to patch non-standard mute value"
                   << QMetaEnum::fromType<Ost::CusConMuteValue>().valueToKey(int(mute));
        return;
    }
    if (index >= m_definition.controls.size())
        return;
    for (const Ost::CusConConnection &c : m_definition.controls.at(index).connections) {
        Ost::Device *device = deviceByUniqueId(c.uniqueId);
        Ost::DPreset *preset = device ? presetOf(device) : nullptr;
        // A connection to a device that is unknown or has no preset is passed over; the others are
        // still written.
        if (!preset)
            continue;
        for (const Ost::TIAddr &out : Tav::outputsByComponentChannel(*preset, c.address))
            preset->setValue(out.child("mute"), mute == Ost::CusConMuteValue::Muted, false);
    }
}

// Collects the devices on which the control's connections are flagged, asking by kind for gain,
// delay or EQ. Other kinds and an index out of range give an empty set. As a set it names a device
// once, however many of its channels are flagged.
QSet<Ost::Device *> DeviceSyncer::overflowDevices(int index) const
{
    QSet<Ost::Device *> result;
    if (index < 0 || index >= m_definition.controls.size())
        return result;
    const Ost::CusConCtlDefinition &control = m_definition.controls.at(index);
    if (control.type != Ost::CusConCtlType::Gain && control.type != Ost::CusConCtlType::Delay &&
        control.type != Ost::CusConCtlType::EqParametric)
        return result;
    for (const Ost::CusConConnection &c : control.connections) {
        Ost::Device *device = deviceByUniqueId(c.uniqueId);
        if (!device) {
            qWarning().noquote() << "Device unique id" << QStringLiteral("0x%1").arg(c.uniqueId, 0, 16)
                                 << "cannot be identified";
            continue;
        }
        const DeviceResourceState *rs = m_deviceManager ? m_deviceManager->resourceStateForDevice(device) : nullptr;
        if (!rs) {
            qWarning().noquote() << "Resource state for device" << device->toString() << "cannot be identified";
            continue;
        }
        bool flagged = false;
        switch (control.type) {
        case Ost::CusConCtlType::Gain:
            flagged = rs->gainResource(c.address);
            break;
        case Ost::CusConCtlType::Delay:
            flagged = rs->delayResource(c.address);
            break;
        default:
            flagged = rs->eqResource(c.address);
            break;
        }
        if (flagged)
            result.insert(device);
    }
    return result;
}

Ost::Device *DeviceSyncer::deviceByUniqueId(quint32 uniqueId) const
{
    for (Ost::Device *d : m_devices)
        if (d->uniqueId() == uniqueId)
            return d;
    return nullptr;
}

// Returns true when the departure ended the syncer, which is then due for deletion and must not be
// used any longer.
bool DeviceSyncer::removeDevice(Ost::Device *device)
{
    // Only the leaving device's requests end; the others' reads and the queued controls go on.
    abortRequests(m_definitionRequests, device);
    abortRequests(m_valueRequests, device);
    abortRequests(m_cmdRequests, device);
    updateBusy();
    for (const QMetaObject::Connection &c : m_presetConnections.take(device))
        disconnect(c);
    disconnect(device, nullptr, this, nullptr);
    if (DeviceResourceState *rs = m_deviceManager ? m_deviceManager->resourceStateForDevice(device) : nullptr)
        disconnect(rs, nullptr, this, nullptr);
    m_devices.remove(device);
    // Has to come after the aborts above, which may just have recorded OutOfSync for this device.
    m_deviceValueStates.remove(device);
    m_deviceValues.remove(device);
    m_definition.removeDevice(device->uniqueId());
    // Recomputed after the device has left the set, the maps and the definition, so that its share
    // no longer counts.
    updateDefinitionState();
    updateValueState();
    return endIfUnreachable();
}

bool DeviceSyncer::endIfUnreachable()
{
    // Devices that remain but are offline do not keep the controller alive.
    if (anyDeviceOnline())
        return false;
    qDebug().noquote() << "CusCon" << m_definition.toString() << "is exterminated";
    // Set directly, because updateDefinitionState does not arrive at Erased by itself and from
    // here on returns at once.
    m_definitionState = DefinitionState::Erased;
    emit stateChanged(true);
    updateBusy();
    // Deferred to the event loop, since removeDevice and its caller are still running when this
    // returns.
    deleteLater();
    return true;
}

} // namespace Tav::Cus
