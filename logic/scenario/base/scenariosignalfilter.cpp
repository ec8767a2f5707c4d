/*
 * Funnels several sources of change into one outgoing signal. The constructor wires the database's
 * models and its scenario to small handlers; these drop what has no effect on the result, fill an
 * AudioChangeInfo for the rest and pass it to deliver. There the change is either emitted at once
 * or merged into m_held, with m_pending as the mark that something waits. The end of a transition
 * or a reload calls deliver again, which empties the store once the database is neither reloading
 * nor in a transition.
 */
#include "logic/scenario/base/scenariosignalfilter.h"

#include "logic/scenario/base/abstractpersistentobjectsmodel.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenario.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QSet>

#include <utility>

namespace Tav {

namespace {

// Device fields that change nothing the simulation computes.
const QSet<QString> &signalFilterSilentDeviceFields()
{
    static const QSet<QString> fields{"name",        "dsp.unique_id",         "calc.warnings",
                                      "dsp.user_preset", "calc.filter_state_eff", "dsp.filter_state"};
    return fields;
}

} // namespace

ScenarioSignalFilter::ScenarioSignalFilter(AbstractScenarioDb *db, AudioDeviceOfRow deviceOfRow)
    : QObject(db), m_db(db), m_deviceOfRow(std::move(deviceOfRow))
{
    qRegisterMetaType<Tav::AudioChangeInfo>();
    const auto plain = [this] { deliver(AudioChangeInfo()); };
    if (AbstractPersistentObjectsModel *devices = db->table(QStringLiteral("device")))
        connect(devices, &AbstractPersistentObjectsModel::objectChanged, this,
                &ScenarioSignalFilter::onDeviceChanged);
    if (AbstractPersistentObjectsModel *routing = db->table(QStringLiteral("routing"))) {
        connect(routing, &QAbstractItemModel::modelReset, this, plain);
        connect(routing, &QAbstractItemModel::rowsInserted, this, plain);
        connect(routing, &QAbstractItemModel::rowsRemoved, this, plain);
        connect(routing, &AbstractPersistentObjectsModel::objectChanged, this, plain);
    }
    if (SpeakerLibraryModel *library = db->speakerLibraryModel())
        connect(library, &QAbstractItemModel::modelReset, this, plain);
    if (Scenario *scenario = db->scenario())
        connect(scenario, &Scenario::somethingChanged, this, &ScenarioSignalFilter::onScenarioChanged);
    connect(db, &AbstractScenarioDb::transitionFinished, this, &ScenarioSignalFilter::onTransitionFinished);
    connect(db, &AbstractScenarioDb::modelsReloaded, this, &ScenarioSignalFilter::onModelsReloaded);
}

ScenarioSignalFilter::~ScenarioSignalFilter() = default;

void ScenarioSignalFilter::onDeviceChanged(int row, const QString &field)
{
    if (signalFilterSilentDeviceFields().contains(field))
        return;
    // Two levels of absence: an empty optional ends here without a signal, while an optional
    // holding null goes on as a change that names no system.
    const std::optional<LoudspeakerSystemObject *> system = m_deviceOfRow(row);
    if (!system)
        return;
    AudioChangeInfo info;
    info.system = *system;
    deliver(info);
}

void ScenarioSignalFilter::onScenarioChanged(const QString &column)
{
    AudioChangeInfo info;
    // A new "temperature" sets airChanged, "coherent_threshold" passes with no flag set, and a
    // column not named here returns without a signal.
    if (column == QLatin1String("excitation_spectrum") || column == QLatin1String("system_input_voltage"))
        info.excitationChanged = true;
    else if (column == QLatin1String("temperature") || column == QLatin1String("humidity") ||
             column == QLatin1String("air_absorption"))
        info.airChanged = true;
    else if (column != QLatin1String("coherent_threshold"))
        return;
    deliver(info);
}

void ScenarioSignalFilter::onTransitionFinished()
{
    // Without this check a transition in which nothing relevant changed would still emit. The
    // empty info adds nothing of its own; deliver fills it from m_held.
    if (m_pending)
        deliver(AudioChangeInfo());
}

void ScenarioSignalFilter::onModelsReloaded()
{
    AudioChangeInfo info;
    info.excitationChanged = true;
    info.airChanged = true;
    info.reloaded = true;
    deliver(info);
}

void ScenarioSignalFilter::deliver(const AudioChangeInfo &info)
{
    AudioChangeInfo out = info;
    // Example: the temperature changes and then the excitation spectrum, both inside one
    // transition. The second call stores both flags, and the emission after the transition carries
    // them together.
    if (m_pending) {
        // Held-back changes keep their flags; which system they were about is not kept.
        out.excitationChanged = out.excitationChanged || m_held.excitationChanged;
        out.airChanged = out.airChanged || m_held.airChanged;
        out.reloaded = out.reloaded || m_held.reloaded;
        out.system = nullptr;
    }
    if (m_db->isReloading() || m_db->transitionDepth() > 0) {
        out.system = nullptr;
        m_held = out;
        m_pending = true;
        return;
    }
    // Cleared before the emission, because directly connected slots run inside it and may ask
    // isPending or cause the next change.
    m_pending = false;
    m_held = AudioChangeInfo();
    Q_EMIT audioRelevantChange(out);
}

} // namespace Tav
