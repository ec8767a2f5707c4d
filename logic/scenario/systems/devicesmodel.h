#pragma once

// devices/: the device objects and the devices model, device specs and type names, amplifiers, the virtual
// matrix, presets and routing.

// The devices of the scenario ("device"), one object per row, made by the row's category: amplifiers,
// loudspeaker systems (with their own DSP: beam systems, through the maker handed to the manager), the
// virtual matrix, speaker groups, second-generation amplifiers. Typed look-ups, the routing operations of
// loudspeaker systems, and the reactions that keep beam systems current. The manager is the parent and hands
// it the routing and listener-object models. GUI thread only.

#include "logic/scenario/systems/abstractbeamsystem.h"
#include "logic/scenario/base/abstractpersistentobjectsmodel.h"

#include <QList>

#include <optional>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class Amplifier2Object;
class AmplifierObject;
class DeviceObject;
class DspLibrary;
struct FrameDescription;
struct SetupDescription;
struct SpeakerSystemDescription;
class ListenerObject;
class ListenerAreaObject;
class ListenerObjectsModel;
class LoudspeakerSystemObject;
class PresetObject;
class PresetsSystemModel;
class RoutingModel;
class SpeakerGroupObject;
class SpeakerLibrary;
class VirtualMatrixObject;

namespace Qem {
enum class DeviceCategory
{
    Amplifier = 0,
    SpeakerSystem = 1,
    VirtualMatrix = 2,
    SpeakerGroup = 3,
    Amplifier2 = 4
};
} // namespace Qem

class DevicesModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    static constexpr int objectRole = Qt::UserRole + 2;

    // Takes the repository, the libraries and the presets from the scenario database, which must hold the
    // presets model already; follows package changes of its speaker-library model. Without a beam maker a
    // system with a DSP row does not load.
    explicit DevicesModel(AbstractScenarioDb *db, BeamSystemMaker beamSystemMaker = BeamSystemMaker());
    ~DevicesModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Tav::ScenarioDataInconsistency "Unknown device category %1" for a category outside 0-4, and "No maker for
    // beam-steered system %1" for a system with a DSP row when there is no beam maker.
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;
    void afterReset() override;

    DeviceObject *deviceAt(int row) const;
    // The device of id 1; null when there is none.
    VirtualMatrixObject *virtualMatrix() const;
    QList<DeviceObject *> allDevices() const;
    QList<AmplifierObject *> amplifierObjects() const;
    QList<Amplifier2Object *> amplifier2Objects() const;
    // Beam systems included.
    QList<LoudspeakerSystemObject *> loudspeakerSystems() const;
    QList<AbstractBeamSystem *> beamSystems() const;
    QList<SpeakerGroupObject *> speakerGroups() const;
    // The devices with a DSP row.
    QList<DeviceObject *> dspDevices() const;
    // Some device's dspKeyText is the key.
    bool isDspDefinitionInUse(const QString &modelKey) const;

    void setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel);
    RoutingModel *routingModel() const { return m_routingModel; }
    ListenerObjectsModel *listenerObjectsModel() const { return m_listenerObjectsModel; }
    PresetsSystemModel *presetsModel() const { return m_presetsModel; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    DspLibrary *dspLibrary() const { return m_dspLibrary; }
    // Null without a speaker-library model.
    SpeakerLibrary *speakerLibrary() const;

    // Every beam system rechecks the package's speaker components.
    void onPackageChanged(const QString &packageId);
    // A change of a listener area's shape or place (not its name, colour or is_computed, nor the computed keys
    // that come with it) reaches every beam system once.
    void onListenerObjectChanged(int row, const QString &field);
    // A listener area went: every beam system is told.
    void forgetListenerArea(ListenerAreaObject *area);
    // A preset went: every DSP device drops it as its local preset.
    void forgetLocalPreset(PresetObject *preset);

    // Routing operations; they throw Ost::DbTransactionFailed from the routing model.
    void addVmDirectRoute(int deviceId, const QString &inputPortId);
    void deleteComponentRoutes(DeviceObject *device, int componentIndex);
    void deleteInputRoutes(DeviceObject *device);
    void reloadRouting();

    // Adding a loudspeaker system from the speaker library: the DSP row (own DSP), the device, its "ls" row, the
    // component rows and the routing from the virtual matrix, in one transaction. The new device id, or -1 when
    // nothing was added (logged). The short form takes the first setup and no unique id.
    int addSpeakerSystem(const QString &systemId, const QString &name);
    int addSpeakerSystem(const QString &systemId, const QString &setupId, const QString &name, quint32 uniqueId);
    // The row inserts and component recipes: each throws Ost::DbTransactionFailed or
    // Tav::ScenarioDataInconsistency and opens no transaction. A unique id of 0 is stored as NULL.
    static int insertDsp(QSqlQuery &query, int deviceTypeId, quint32 uniqueId, int modelId, int vendorId,
                         int activePresetReference, const QByteArray &userPreset, std::optional<int> filterState);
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
    template <typename T> QList<T *> objectsOfType() const;
    void relay(int deviceId, const QString &field);
    void insertComponentRow(int deviceId, const QString &componentType, const QVariant &mountAngle);
    void addComponentRoutes(int deviceId, int componentIndex, int inputCount);
    void addSystemRoute(int deviceId);

    const Ost::DeviceConfigRepo *m_repository;
    DspLibrary *m_dspLibrary;
    PresetsSystemModel *m_presetsModel;
    BeamSystemMaker m_beamSystemMaker;
    RoutingModel *m_routingModel = nullptr;
    ListenerObjectsModel *m_listenerObjectsModel = nullptr;
};

} // namespace Tav
