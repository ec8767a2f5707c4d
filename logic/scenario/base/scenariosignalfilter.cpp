#include "logic/scenario/base/scenariosignalfilter.h"

#include "logic/scenario/base/scenario.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QSet>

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

ScenarioSignalFilter::ScenarioSignalFilter(ScenarioDbManager *manager) : QObject(manager), m_manager(manager)
{
    qRegisterMetaType<Tav::AudioChangeInfo>();
    const auto plain = [this] { deliver(AudioChangeInfo()); };
    if (DevicesModel *devices = manager->devicesModel())
        connect(devices, &AbstractPersistentObjectsModel::objectChanged, this,
                &ScenarioSignalFilter::onDeviceChanged);
    if (RoutingModel *routing = manager->routingModel()) {
        connect(routing, &QAbstractItemModel::modelReset, this, plain);
        connect(routing, &QAbstractItemModel::rowsInserted, this, plain);
        connect(routing, &QAbstractItemModel::rowsRemoved, this, plain);
        connect(routing, &AbstractPersistentObjectsModel::objectChanged, this, plain);
    }
    if (SpeakerLibraryModel *library = manager->speakerLibraryModel())
        connect(library, &QAbstractItemModel::modelReset, this, plain);
    if (Scenario *scenario = manager->scenario())
        connect(scenario, &Scenario::somethingChanged, this, &ScenarioSignalFilter::onScenarioChanged);
    connect(manager, &ScenarioDbManager::transitionFinished, this, &ScenarioSignalFilter::onTransitionFinished);
    connect(manager, &ScenarioDbManager::modelsReloaded, this, &ScenarioSignalFilter::onModelsReloaded);
}

ScenarioSignalFilter::~ScenarioSignalFilter() = default;

void ScenarioSignalFilter::onDeviceChanged(int row, const QString &field)
{
    DeviceObject *device = m_manager->devicesModel()->deviceAt(row);
    if (!device || device->category() == int(Qem::DeviceCategory::SpeakerGroup) ||
        signalFilterSilentDeviceFields().contains(field))
        return;
    AudioChangeInfo info;
    info.system = qobject_cast<LoudspeakerSystemObject *>(device);
    deliver(info);
}

void ScenarioSignalFilter::onScenarioChanged(const QString &column)
{
    AudioChangeInfo info;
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
    if (m_pending) {
        // Held-back changes keep their flags; which system they were about is not kept.
        out.excitationChanged = out.excitationChanged || m_held.excitationChanged;
        out.airChanged = out.airChanged || m_held.airChanged;
        out.reloaded = out.reloaded || m_held.reloaded;
        out.system = nullptr;
    }
    if (m_manager->isReloading() || m_manager->transitionDepth() > 0) {
        out.system = nullptr;
        m_held = out;
        m_pending = true;
        return;
    }
    m_pending = false;
    m_held = AudioChangeInfo();
    Q_EMIT audioRelevantChange(out);
}

} // namespace Tav
