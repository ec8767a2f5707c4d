/*
 * Keeps a preset and a device in step while live syncing is on. Local value changes are queued and
 * sent after a short delay, band additions and removals at once; each group of commands is a
 * request, and when the last one finishes the state goes from Sending to Live. Commands from the
 * device are written into the preset with a flag set that stops them from being sent back. A
 * change that cannot be sent, a failed request or an unusable notification turns the state Off,
 * and only setState leads out of it again.
 */
#include "logic/devices/livesyncer.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/devicetexts.h"
#include "logic/presets/livecommands.h"

#include <QDebug>
#include <QMetaEnum>
#include <QScopedValueRollback>

namespace Tav {

namespace {

const char *changeTypeName(Ost::ChangeType type)
{
    return QMetaEnum::fromType<Ost::ChangeType>().valueToKey(int(type));
}

// The address with the index of element pos replaced.
Ost::TIAddr withIndexAt(const Ost::TIAddr &address, int pos, int index)
{
    Ost::TIAddr out;
    for (int i = 0; i < address.size(); ++i)
        out.append(address.at(i).tag, i == pos ? index : address.at(i).index);
    return out;
}

// The text of a received command: its payload up to the closing zero byte.
QString payloadText(const QByteArray &payload)
{
    // Without a zero byte the whole payload is the text.
    const int end = payload.indexOf('\0');
    return QString::fromLatin1(end < 0 ? payload : payload.left(end));
}

} // namespace

LiveSyncer::LiveSyncer(Ost::DPreset *preset, Ost::Device *device, QObject *parent)
    : QObject(parent), m_preset(preset), m_device(device)
{
    // By name too, for queued connections and spies of the signal.
    qRegisterMetaType<Tav::LiveSyncer::State>("Tav::LiveSyncer::State");
    qRegisterMetaType<Tav::LiveSyncer::Reason>("Tav::LiveSyncer::Reason");
    m_timer.setSingleShot(true);
    m_timer.setInterval(SendDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveSyncer::sendQueue);
    connect(preset, &Ost::DPreset::valueChanged, this, &LiveSyncer::onValueChanged);
    connect(preset, &Ost::DPreset::structureChanged, this, &LiveSyncer::onStructureChanged);
    connect(preset, &Ost::DPreset::presetAboutToChange, this, &LiveSyncer::onPresetAboutToChange);
    // Only a directly connected device reports commands of its own; for another kind, local
    // changes are still sent but nothing comes back.
    if (auto *direct = qobject_cast<Ost::DirectlyConnectedDevice *>(device))
        connect(direct, &Ost::DirectlyConnectedDevice::liveCmdGroupReceived, this,
                &LiveSyncer::onGroupReceived);
}

LiveSyncer::~LiveSyncer() = default;

void LiveSyncer::setState(State state)
{
    changeState(state, Other);
}

// With groups running, their failures take the state to Off. With none running, only the queue and
// the timer are cleared and the state stays as it is.
void LiveSyncer::abortAll()
{
    m_runningRequests.removeAll(nullptr);
    // Each abort fails its request at once, and the failure handling removes it from the list.
    const QList<QPointer<Ost::SimpleCommandRequest>> running = m_runningRequests;
    // Failure handling calls abortAll again, so the loop walks a copy and checks the live list.
    // With three requests running, aborting the first aborts the other two from within, and the
    // outer loop then finds them gone and skips them.
    for (const QPointer<Ost::SimpleCommandRequest> &request : running) {
        if (request && m_runningRequests.contains(request))
            request->abort();
    }
    m_pendingChanges.clear();
    m_timer.stop();
}

// While Off this only logs, because onGroupReceived returns before it looks at the command.
void LiveSyncer::throwSpanner()
{
    qWarning() << "Throwing a spanner in the works...";
    // No device value has this meaning: the path of a bad notification ends live syncing.
    onGroupReceived({Ost::LiveCmd(Ost::TIAddr{"device", "gain", "input"}, 666, false)});
}

void LiveSyncer::onValueChanged(const Ost::TIAddr &addr)
{
    if (m_state == Off || m_processingIncoming)
        return;
    const bool canHandle = isUserPresetAddress(addr, m_device->deviceData());
    qDebug().noquote() << addr.toString() << "changed, canHandle:" << canHandle;
    if (!canHandle) {
        changeState(Off, Other);
        return;
    }
    // The queue holds addresses, not values; the value is read from the preset when the change is
    // sent. Several edits of one item within the delay therefore need one entry and send the
    // latest value.
    const Change change{addr, std::nullopt, {}};
    if (!m_pendingChanges.contains(change))
        m_pendingChanges.append(change);
    changeState(Sending, Other);
    // A burst goes out this long after its first change.
    if (!m_timer.isActive())
        m_timer.start();
}

void LiveSyncer::onStructureChanged(const Ost::TIAddr &parent, Ost::ChangeType changeType,
                                    const Ost::TIAddr &relAddr)
{
    if (m_state == Off || m_processingIncoming)
        return;
    // A whole group resized (position -1) names no band the device could add or remove.
    const bool canHandle =
        isUserEqChange(parent, changeType, relAddr, m_device->deviceData()) && relAddr.last().index >= 0;
    qDebug().noquote() << parent.toString() << "structureChanged:" << changeTypeName(changeType)
                       << relAddr.toString() << ", canHandle:" << canHandle;
    if (!canHandle) {
        changeState(Off, Other);
        return;
    }
    if (changeType == Ost::ChangeType::Remove)
        adjustQueueToRemoval(parent + relAddr);
    // Goes to the head of the queue and out at once. The queued addresses have already been
    // renumbered for the tree without the removed band, so the device has to carry out the removal
    // before it gets them.
    m_pendingChanges.prepend(Change{parent, changeType, relAddr});
    m_timer.stop();
    sendQueue();
}

void LiveSyncer::onPresetAboutToChange()
{
    changeState(Off, Other);
}

// Brings queued changes in line with the tree after a removal. If band 2 goes, value changes
// inside band 2 are dropped, those of band 3 now name band 2, and band 1 is untouched. Dropping
// has to come first: once renumbered, the changes of band 3 would look like those of the removed
// band.
void LiveSyncer::adjustQueueToRemoval(const Ost::TIAddr &removed)
{
    const int pos = removed.size() - 1;
    const QString &tag = removed.last().tag;
    const int index = removed.last().index;
    const Ost::TIAddr parent = removed.parent();
    // Runs backwards so that removing an entry does not shift those still to be looked at.
    for (int i = m_pendingChanges.size() - 1; i >= 0; --i) {
        const Change &c = m_pendingChanges.at(i);
        if (!c.changeType && c.address.startsWith(removed))
            m_pendingChanges.removeAt(i);
    }
    for (Change &c : m_pendingChanges) {
        if (c.address.size() > pos && c.address.startsWith(parent) && c.address.at(pos).tag == tag &&
            c.address.at(pos).index > index)
            c.address = withIndexAt(c.address, pos, c.address.at(pos).index - 1);
    }
}

void LiveSyncer::sendQueue()
{
    Ost::LiveCmdGroup group;
    const auto flush = [&] {
        if (!group.isEmpty())
            sendGroup(group);
        group.clear();
    };
    while (!m_pendingChanges.isEmpty()) {
        // Taken out as a copy, and the loop tests the queue afresh each time, because a failing
        // request can clear the queue through abortAll while this loop is sending.
        const Change change = m_pendingChanges.takeFirst();
        // A full group is closed before the next change is added, so the commands of one change
        // are never split over two groups.
        if (group.size() >= MaxGroupSize)
            flush();
        try {
            if (change.changeType) {
                qDebug().noquote() << "Preparing cmd for" << change.address.toString()
                                   << changeTypeName(*change.changeType) << !change.relAddr.isEmpty();
                const Ost::LiveCmdGroup commands =
                    readEqBand(change.address, *change.changeType, change.relAddr, *m_preset);
                // Commands collected so far go out first, which keeps the order of the queue; the
                // band's commands then form a group of their own.
                flush();
                sendGroup(commands);
                continue;
            }
            // Set while another change to the same EQ band is still waiting. With three changes
            // queued for one band, the first two are built with true and the last with false.
            bool delayRecompute = false;
            if (change.address.size() >= 2 && change.address.parent().last().tag == QLatin1String("eq")) {
                const Ost::TIAddr band = change.address.parent();
                for (const Change &later : qAsConst(m_pendingChanges))
                    delayRecompute = delayRecompute || later.address.startsWith(band);
            }
            qDebug().noquote() << "Preparing cmd for" << change.address.toString()
                               << "delayRecompute=" << delayRecompute << "...";
            const DeviceValueList values = buildDeviceValueList(change.address, *m_preset, delayRecompute);
            if (values.sendAsGroup) {
                flush();
                sendGroup(values.commands);
            } else {
                group += values.commands;
            }
        } catch (const Ost::Exception &e) {
            // An address the live commands cannot hold, or an item gone meanwhile: the device keeps its
            // value.
            qWarning().noquote() << "Cannot send change of" << change.address.toString()
                                 << "live:" << e.what();
            // Ends live syncing but not the loop: the remaining changes are still sent, and the
            // state stays Off meanwhile.
            changeState(Off, Other);
        }
    }
    flush();
}

void LiveSyncer::sendGroup(const Ost::LiveCmdGroup &group)
{
    qDebug() << "Sending group of" << group.size() << "cmds";
    // Off stays Off: what is still sent from before does not bring program and device in step.
    if (m_state == Live)
        changeState(Sending, Other);
    Ost::SimpleCommandRequest *request = Ost::Device::liveCmdsRequest(m_device, group);
    // Listed and connected before it is sent, so that a result arriving during send is handled
    // like a later one.
    m_runningRequests.append(request);
    connect(request, &Ost::AbstractRequest::finished, this,
            [this, group, request] { onGroupFinished(group, request); });
    connect(request, &Ost::AbstractRequest::failed, this,
            [this, group, request](Ost::AbstractRequest::FailureReason reason) {
                onGroupFailed(group, request, reason);
            });
    request->send();
}

void LiveSyncer::onGroupFinished(const Ost::LiveCmdGroup &group, Ost::SimpleCommandRequest *request)
{
    qDebug().noquote() << group.toString() << "finished";
    m_runningRequests.removeAll(request);
    // Entries turn null when their request is deleted. Left in the list, they would keep it from
    // becoming empty and the state from reaching Live.
    m_runningRequests.removeAll(nullptr);
    if (m_runningRequests.isEmpty() && m_state == Sending)
        changeState(Live, Other);
    if (Ost::PresetListSyncer *syncer = m_device->presetListSyncer())
        syncer->markActivePresetDirty();
}

// Takes the failed request off the list before fail aborts the rest, so that it is not aborted in
// turn. One failed group thus ends all the others and drops the queue.
void LiveSyncer::onGroupFailed(const Ost::LiveCmdGroup &group, Ost::SimpleCommandRequest *request, int reason)
{
    qDebug().noquote() << group.toString() << "FAILED, reason:" << reason;
    m_runningRequests.removeAll(request);
    fail(Failure);
}

void LiveSyncer::onGroupReceived(const Ost::LiveCmdGroup &group)
{
    if (m_state == Off)
        return;
    if (m_state == Sending)
        qDebug() << "Received LiveCmdGroup while" << m_pendingChanges.size() << "CmdsQueued...";
    // Every command is applied, also after one of them ended live syncing.
    for (const Ost::LiveCmd &cmd : group)
        applyReceived(cmd);
}

void LiveSyncer::applyReceived(const Ost::LiveCmd &cmd)
{
    // Writing to the preset raises the same signals as an edit by the user. The flag makes
    // onValueChanged and onStructureChanged ignore them, or each notification would be sent back
    // to the device; it is restored on every way out.
    const QScopedValueRollback<bool> incoming(m_processingIncoming, true);
    const Ost::TIAddr address = Ost::LiveCmd::address(cmd);
    // A record without a known level names the device item itself, which no notification may change.
    const Ost::ItemProperties *props =
        address.size() >= 2 ? m_preset->itemProperties(address.last().tag) : nullptr;
    // For an item that can have children, the number is not a value but an operation on the item
    // itself.
    if (props && !props->childRules().empty()) {
        applySpecialValue(address, cmd.value());
    } else if (address.size() >= 2 && m_preset->contains(address)) {
        try {
            if (cmd.crtFlags() & Ost::LiveCmd::TextFollows)
                m_preset->setValue(address, payloadText(cmd.payload()), true);
            else
                m_preset->item(address)->setBinaryValue(int(cmd.value()));
        } catch (const Ost::IllegalItemData &e) {
            qWarning().noquote() << "Received liveCmd contained illegal value:" << e.what();
            fail(Failure);
        }
    } else {
        qWarning().noquote() << "Notification for unknown addr:" << address.toString() << "Losing sync.";
        fail(Failure);
    }
}

// 0 removes the child the address names, 1 adds a child with its tag to the parent, whatever index
// the address has, and 2 means the device ends live syncing. Any other number ends it as a
// failure.
void LiveSyncer::applySpecialValue(const Ost::TIAddr &address, quint32 value)
{
    const QString &tag = address.last().tag;
    try {
        switch (value) {
        case 0: {
            Ost::TreeItem *parent = m_preset->item(address.parent());
            parent->removeChild(parent->child(tag, address.last().index));
            break;
        }
        case 1:
            m_preset->item(address.parent())->addChild(tag);
            break;
        case 2:
            fail(EndedByDevice);
            break;
        default:
            qWarning().noquote() << "Unsupported SpecialVal" << value << "for" << address.toString();
            fail(Failure);
        }
    } catch (const Ost::TreeItemError &e) {
        qWarning().noquote() << "Failed processing EQ notification:" << e.what();
        fail(Failure);
    }
}

void LiveSyncer::fail(Reason reason)
{
    // Aborting running groups already reports Failure.
    abortAll();
    changeState(Off, reason);
}

// Repeating the current state is silent, so the first reason reported for Off stands. If the
// device ends syncing while a group is running, listeners get Failure from the aborted group and
// no EndedByDevice after it.
void LiveSyncer::changeState(State state, Reason reason)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT syncStateChanged(state, reason);
}

} // namespace Tav
