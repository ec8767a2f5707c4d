/*
 * Follows the custom controllers a manager lists for one device and answers what they contribute
 * to a channel. A list received for the device leads to updateCusCons, which compares its ids with
 * m_watches, adds or drops watches and connects the syncers' signals. Those are passed on filtered
 * for the device, and a receiver then asks again for delay, gain, EQ or state. Contributions are
 * worked out anew from the manager's current syncers at each question, so no total is cached;
 * m_watches serves the signals, the Affects questions and state().
 */
#include "logic/cuscon/devicewatcher.h"

#include "core/device/devices/device.h"
#include "core/dsp/biquadfilter.h"
#include "core/dsp/serialfilter.h"
#include "logic/cuscon/cusconvaluetext.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/manager.h"

#include <QDebug>

#include <stdexcept>

namespace Tav::Cus {

SyncerWatch::SyncerWatch(DeviceSyncer *syncer) : m_syncer(syncer), m_guard(syncer)
{
    acquire();
}

// A copy takes a watch of its own. Inserting a temporary handle into a hash thus goes from one
// watch to two and back to one when the temporary dies, never through zero.
SyncerWatch::SyncerWatch(const SyncerWatch &other) : m_syncer(other.m_syncer), m_guard(other.m_guard)
{
    acquire();
}

// The old syncer's watch is given back before the pointers change, since afterwards the handle
// could no longer reach it.
SyncerWatch &SyncerWatch::operator=(const SyncerWatch &other)
{
    if (this != &other) {
        release();
        m_syncer = other.m_syncer;
        m_guard = other.m_guard;
        acquire();
    }
    return *this;
}

SyncerWatch::~SyncerWatch()
{
    release();
}

void SyncerWatch::acquire()
{
    if (m_guard)
        m_guard->acquireValues();
}

void SyncerWatch::release()
{
    if (m_guard)
        m_guard->releaseValues();
}

namespace {

bool isOfType(Ost::CusConCtlType t, std::initializer_list<Ost::CusConCtlType> types)
{
    return std::find(types.begin(), types.end(), t) != types.end();
}

// Controllers whose values count: a definition that is neither empty nor inconsistent, values not bypassed.
bool valuesCount(const DeviceSyncer *s, const Ost::CusConValues &values)
{
    const DefinitionState d = s->definitionState();
    return d != DefinitionState::Empty && d != DefinitionState::Inconsistent && !values.bypass &&
           !values.values.isEmpty();
}

// A negative index in the address stands for the whole controller, so one matching control is
// enough. Otherwise the index picks one control, and an index past the definition's end, such as 3
// with three controls, gives false.
bool affects(const DeviceSyncer *s, const Ost::CusConValueAddress &addr, const Ost::Device *device,
             const Ost::TIAddr &channel, std::initializer_list<Ost::CusConCtlType> types)
{
    if (!s)
        return false;
    const QVector<Ost::CusConCtlDefinition> &controls = s->definition().controls;
    const auto reaches = [&](const Ost::CusConCtlDefinition &c) {
        return isOfType(c.type, types) && c.countConnections(device, channel) > 0;
    };
    if (addr.index < 0)
        return std::any_of(controls.begin(), controls.end(), reaches);
    return addr.index < controls.size() && reaches(controls.at(addr.index));
}

} // namespace

// A list received before construction raises no further signal, so the first update is made here
// by hand. Its own signal reaches nobody, as no one can have connected yet; the creator has to ask
// for the starting state.
DeviceWatcher::DeviceWatcher(Manager *manager, Ost::Device *device, QObject *parent)
    : QObject(parent), m_manager(manager), m_device(device)
{
    connect(m_manager, &Manager::receivedListFromDevice, this, [this](Ost::Device *d) {
        if (d == m_device)
            updateCusCons();
    });
    updateCusCons();
}

// The connections are cut before the watches are released, so nothing a syncer emits during the
// release reaches a half-destroyed watcher.
DeviceWatcher::~DeviceWatcher()
{
    for (const SyncerWatch &w : qAsConst(m_watches))
        if (DeviceSyncer *s = w.syncer())
            disconnect(s, nullptr, this, nullptr);
    m_watches.clear();
}

void DeviceWatcher::unwatch(const QByteArray &id)
{
    // The local handle keeps the watch until the method ends, after the disconnect.
    const SyncerWatch w = m_watches.take(id);
    if (DeviceSyncer *s = w.syncer())
        disconnect(s, nullptr, this, nullptr);
}

// With watches on B and C and a list of A and B, B is left alone if its syncer is still the same,
// A gets a watch and connections, and C is dropped. One signal at the end covers the whole update.
void DeviceWatcher::updateCusCons()
{
    const QList<QByteArray> ids = m_manager->cusConIds(m_device);
    bool added = false, removed = false;
    for (const QByteArray &id : ids) {
        DeviceSyncer *s = m_manager->syncer(id);
        const auto it = m_watches.constFind(id);
        if (it != m_watches.constEnd()) {
            // A watch on a syncer the manager no longer serves for the id (ended, or replaced) is renewed.
            if (it->syncer() && it->syncer() == s)
                continue;
            unwatch(id);
            removed = true;
        }
        if (!s)
            continue;
        m_watches.insert(id, SyncerWatch(s));
        // When destroyed is emitted the guard is already null, so the handle is recognised by the
        // address it was made for. An id that has meanwhile got a watch on another syncer must
        // keep it.
        connect(s, &QObject::destroyed, this, [this, id, s] {
            const auto w = m_watches.constFind(id);
            if (w == m_watches.constEnd() || w->made() != s)
                return;
            m_watches.remove(id);
            emit cusConDefinitionsChanged();
        });
        connect(s, &DeviceSyncer::stateChanged, this, [this](bool definitionChanged) {
            if (definitionChanged)
                emit cusConDefinitionsChanged();
        });
        connect(s, &DeviceSyncer::valuesChangedOnDevice, this,
                [this](const Ost::CusConValueAddress &addr, Ost::Device *d) {
                    if (d == m_device)
                        emit cusConValuesChanged(addr);
                });
        connect(s, &DeviceSyncer::valueStateChangedForDevice, this, [this](const Ost::Device *d) {
            if (d == m_device)
                emit cusConValueStateChanged();
        });
        added = true;
    }
    // The keys are copied first, as unwatch changes the hash during the loop.
    const QList<QByteArray> watched = m_watches.keys();
    for (const QByteArray &id : watched) {
        if (ids.contains(id))
            continue;
        unwatch(id);
        removed = true;
    }
    if (removed || added)
        emit cusConDefinitionsChanged();
}

// Keeps the device's list order and leaves out ids whose syncer is missing or has ended. It asks
// the manager and not m_watches, so the sums below rest on the syncers served at the moment.
QList<DeviceSyncer *> DeviceWatcher::controllers() const
{
    QList<DeviceSyncer *> result;
    for (const QByteArray &id : m_manager->cusConIds(m_device))
        if (DeviceSyncer *s = m_manager->syncer(id))
            result << s;
    return result;
}

DeviceSyncer *DeviceWatcher::watched(const QByteArray &id) const
{
    const auto it = m_watches.constFind(id);
    return it == m_watches.constEnd() ? nullptr : it->syncer();
}

// A control counts once per connection to the channel: 480 samples over two connections and 96
// over one give 2 * 480 + 96 = 1056. Bypass is checked at two levels, the controller's in
// valuesCount and the control's own in the loop.
int DeviceWatcher::cusConDelay(const Ost::TIAddr &channel) const
{
    int sum = 0;
    for (const DeviceSyncer *s : controllers()) {
        const Ost::CusConValues values = s->deviceValues(m_device);
        if (!valuesCount(s, values))
            continue;
        const QVector<Ost::CusConCtlDefinition> &controls = s->definition().controls;
        // Definition and values are separate lists matched by position, so the shorter one sets
        // the end.
        for (int i = 0; i < controls.size() && i < values.values.size(); ++i) {
            const Ost::CusConCtlDefinition &c = controls.at(i);
            if (c.type != Ost::CusConCtlType::Delay)
                continue;
            const int n = c.countConnections(m_device, channel);
            const Ost::CusConValue &v = values.values.at(i);
            if (n > 0 && !v.bypass)
                sum += n * v.value.toInt();
        }
    }
    return sum;
}

// Gains in dB add up, once per connection, while a single mute that is not bypassed is enough: -3
// dB over two connections and +1.5 dB over one give -4.5 dB.
CusConGain DeviceWatcher::cusConGain(const Ost::TIAddr &channel) const
{
    CusConGain g;
    for (const DeviceSyncer *s : controllers()) {
        const Ost::CusConValues values = s->deviceValues(m_device);
        if (!valuesCount(s, values))
            continue;
        const QVector<Ost::CusConCtlDefinition> &controls = s->definition().controls;
        for (int i = 0; i < controls.size() && i < values.values.size(); ++i) {
            const Ost::CusConCtlDefinition &c = controls.at(i);
            if (!isOfType(c.type, {Ost::CusConCtlType::Gain, Ost::CusConCtlType::Mute}))
                continue;
            const int n = c.countConnections(m_device, channel);
            const Ost::CusConValue &v = values.values.at(i);
            if (n <= 0 || v.bypass)
                continue;
            if (c.type == Ost::CusConCtlType::Mute) {
                g.muted = g.muted || isMuted(v.value);
            } else {
                // A value of another type counts as unmuted with 0 dB and so leaves the result
                // unchanged.
                const Ost::CusConGainValue gv = v.value.canConvert<Ost::CusConGainValue>()
                                                    ? v.value.value<Ost::CusConGainValue>()
                                                    : Ost::CusConGainValue(false, 0.0);
                g.gainDb += n * gv.second;
                g.muted = g.muted || gv.first;
            }
        }
    }
    return g;
}

// Asks the definitions alone, so a bypassed control still counts as present. A gain control
// decides at once; a mute is just remembered, because a gain control may still follow.
CusConGainKind DeviceWatcher::gainControlKind(const Ost::TIAddr &channel) const
{
    bool mute = false;
    for (const DeviceSyncer *s : controllers())
        for (const Ost::CusConCtlDefinition &c : s->definition().controls) {
            if (c.countConnections(m_device, channel) == 0)
                continue;
            if (c.type == Ost::CusConCtlType::Gain)
                return CusConGainKind::GainControl;
            mute = mute || c.type == Ost::CusConCtlType::Mute;
        }
    return mute ? CusConGainKind::MuteOnly : CusConGainKind::NoGainControl;
}

bool DeviceWatcher::hasDelayControl(const Ost::TIAddr &channel) const
{
    for (const DeviceSyncer *s : controllers())
        for (const Ost::CusConCtlDefinition &c : s->definition().controls)
            if (c.type == Ost::CusConCtlType::Delay && c.countConnections(m_device, channel) > 0)
                return true;
    return false;
}

bool DeviceWatcher::delayControlAffects(const Ost::CusConValueAddress &addr, const Ost::TIAddr &channel) const
{
    return affects(watched(addr.id), addr, m_device, channel, {Ost::CusConCtlType::Delay});
}

// Mute belongs here because cusConGain merges both types into one result.
bool DeviceWatcher::gainControlAffects(const Ost::CusConValueAddress &addr, const Ost::TIAddr &channel) const
{
    return affects(watched(addr.id), addr, m_device, channel, {Ost::CusConCtlType::Gain, Ost::CusConCtlType::Mute});
}

bool DeviceWatcher::eqControlAffects(const Ost::CusConValueAddress &addr, const Ost::TIAddr &channel) const
{
    return affects(watched(addr.id), addr, m_device, channel, {Ost::CusConCtlType::EqParametric});
}

// A control's bands are appended once per connection as a full set: three bands over two
// connections give six entries, in the order 1 2 3 1 2 3. Bands gathered from earlier controllers
// are dropped when a later one has no values.
QVector<Ost::CusConEqBand> cusConEqBands(Manager *manager, Ost::Device *device, const Ost::TIAddr &channel)
{
    QVector<Ost::CusConEqBand> bands;
    for (const QByteArray &id : manager->cusConIds(device)) {
        const DeviceSyncer *s = manager->syncer(id);
        if (!s)
            continue;
        const Ost::CusConValues values = s->deviceValues(device);
        if (values.values.isEmpty()) {
            qDebug().noquote() << "Values empty for" << s->definition().toString() << "returning {}";
            return {};
        }
        const QVector<Ost::CusConCtlDefinition> &controls = s->definition().controls;
        for (int i = 0; i < controls.size() && i < values.values.size(); ++i) {
            const Ost::CusConCtlDefinition &c = controls.at(i);
            if (c.type != Ost::CusConCtlType::EqParametric)
                continue;
            const int n = c.countConnections(device, channel);
            const Ost::CusConValue &v = values.values.at(i);
            // Bypass does not skip the bands as it does for delay and gain. They stay in the list
            // as inactive, so a caller can tell a bypassed EQ from none.
            const bool off = values.bypass || v.bypass;
            const QVector<Ost::CusConEqBand> own = v.value.value<Ost::CusConEqValue>().bands();
            for (int k = 0; k < n; ++k)
                for (Ost::CusConEqBand b : own) {
                    if (off)
                        b.active = false;
                    bands << b;
                }
        }
    }
    return bands;
}

// A band listed twice is appended twice, so the cascade applies it once per connection.
Ost::SerialFilter *DeviceWatcher::cusConEqFilter(const Ost::TIAddr &channel) const
{
    const QVector<Ost::CusConEqBand> bands = cusConEqBands(m_manager, m_device, channel);
    if (bands.isEmpty())
        return nullptr;
    const Ost::FrequencyGrid grid = Ost::FrequencyGrid::defaultGrid();
    auto *filter = new Ost::SerialFilter(grid);
    for (const Ost::CusConEqBand &b : bands) {
        if (!b.active)
            continue;
        try {
            filter->append(std::make_shared<Ost::BiquadFilter>(toEqBand(b).first, grid));
        } catch (const std::runtime_error &e) {
            // A band type the filters do not know adds nothing rather than ending the window.
            qWarning() << "CusCon EQ band left out:" << e.what();
        }
    }
    return filter;
}

// Counts from the definitions: a control with five bands and two connections adds 2 * 5 = 10.
int DeviceWatcher::cusConEqBandCount(const Ost::TIAddr &channel) const
{
    int count = 0;
    for (const DeviceSyncer *s : controllers())
        for (const Ost::CusConCtlDefinition &c : s->definition().controls)
            if (c.type == Ost::CusConCtlType::EqParametric)
                count += c.countConnections(m_device, channel) * c.nEqBands();
    return count;
}

// Broken outranks Syncing, and Syncing outranks InSync. A syncing controller is just noted, since
// a later one may be out of sync and decide for Broken.
DeviceWatcher::State DeviceWatcher::state() const
{
    if (m_watches.isEmpty())
        return NoCusCons;
    QList<const DeviceSyncer *> syncers;
    for (const SyncerWatch &w : m_watches)
        if (const DeviceSyncer *s = w.syncer())
            syncers << s;
    for (const DeviceSyncer *s : syncers)
        if (s->definitionState() == DefinitionState::Inconsistent)
            return Broken;
    bool syncing = false;
    for (const DeviceSyncer *s : syncers) {
        const ValueState v = s->valueStateForDevice(m_device);
        if (v == ValueState::OutOfSync)
            return Broken;
        syncing = syncing || v == ValueState::Syncing;
    }
    return syncing ? Syncing : InSync;
}

} // namespace Tav::Cus
