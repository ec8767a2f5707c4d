#pragma once

// The devices of the scenario ("device") with every kind of device object, made by the row's category:
// amplifiers, loudspeaker systems (with their own DSP: beam systems, through the maker handed in), the
// virtual matrix, speaker groups, second-generation amplifiers. Typed look-ups of the systems, adding a
// loudspeaker system with the component recipes that systems reuse, and the reactions that keep beam systems
// current. The manager is the parent and hands it the routing and listener-object models. GUI thread only.

#include "logic/scenario/devices/abstractdevicesmodel.h"
#include "logic/scenario/systems/abstractbeamsystem.h"

#include <QList>

namespace Tav {

struct FrameDescription;
struct SetupDescription;
struct SpeakerSystemDescription;
class ListenerAreaObject;
class ListenerObjectsModel;
class LoudspeakerSystemObject;
class SpeakerGroupObject;
class VirtualMatrixObject;

class DevicesModel : public AbstractDevicesModel
{
    Q_OBJECT

public:
    // Follows package changes of the scenario database's speaker-library model. Without a beam maker a system
    // with a DSP row does not load.
    explicit DevicesModel(AbstractScenarioDb *db, BeamSystemMaker beamSystemMaker = BeamSystemMaker());
    ~DevicesModel() override;

    // Tav::ScenarioDataInconsistency "Unknown device category %1" for a category outside 0-4, and "No maker for
    // beam-steered system %1" for a system with a DSP row when there is no beam maker.
    ObjectPtr createObject(const QSqlRecord &record) override;
    void afterReset() override;

    // The device of id 1; null when there is none.
    VirtualMatrixObject *virtualMatrix() const;
    // Beam systems included.
    QList<LoudspeakerSystemObject *> loudspeakerSystems() const;
    QList<AbstractBeamSystem *> beamSystems() const;
    QList<SpeakerGroupObject *> speakerGroups() const;

    void setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel);
    ListenerObjectsModel *listenerObjectsModel() const { return m_listenerObjectsModel; }

    // Every beam system rechecks the package's speaker components.
    void onPackageChanged(const QString &packageId);
    // A change of a listener area's shape or place (not its name, colour or is_computed, nor the computed keys
    // that come with it) reaches every beam system once.
    void onListenerObjectChanged(int row, const QString &field);
    // A listener area went: every beam system is told.
    void forgetListenerArea(ListenerAreaObject *area);

    // Adding a loudspeaker system from the speaker library: the DSP row (own DSP), the device, its "ls" row, the
    // component rows and the routing from the virtual matrix, in one transaction. The new device id, or -1 when
    // nothing was added (logged). The short form takes the first setup and no unique id.
    int addSpeakerSystem(const QString &systemId, const QString &name);
    int addSpeakerSystem(const QString &systemId, const QString &setupId, const QString &name, quint32 uniqueId);
    // The row inserts and component recipes: each throws Ost::DbTransactionFailed or
    // Tav::ScenarioDataInconsistency and opens no transaction.
    static void insertLoudspeakerSystemRow(QSqlQuery &query, int deviceId, const QString &systemType,
                                           const QVariant &clusterSetup, const QVariant &isManualPinpoint,
                                           int autoEqId);
    // The frame, then n_default_components parts along the allowed connections.
    void insertArrayComponents(const SpeakerSystemDescription &description, const FrameDescription &frame,
                               int deviceId);
    // One row per element; routes number the known components only.
    void insertSetupComponents(const SpeakerSystemDescription &description, const SetupDescription &setup,
                               int deviceId);
    void insertSingleComponent(const SpeakerSystemDescription &description, int deviceId);

private:
    void insertComponentRow(int deviceId, const QString &componentType, const QVariant &mountAngle);
    void addComponentRoutes(int deviceId, int componentIndex, int inputCount);
    void addSystemRoute(int deviceId);

    BeamSystemMaker m_beamSystemMaker;
    ListenerObjectsModel *m_listenerObjectsModel = nullptr;
};

} // namespace Tav
