#pragma once

// The devices of the scenario ("device") as the device objects see them: one object per row, made by the
// row's category in the model that knows every kind (Tav::DevicesModel, in systems/). Typed look-ups of the
// devices of this room, the libraries and the presets model taken from the scenario database, the routing
// model with the routing operations, and the insert of a DSP row. The scenario database is the parent. GUI
// thread only.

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
class PresetObject;
class PresetsSystemModel;
class RoutingModel;
class SpeakerLibrary;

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

class AbstractDevicesModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    static constexpr int objectRole = Qt::UserRole + 2;

    // Takes the repository, the libraries and the presets from the scenario database, which must hold the
    // presets model already.
    explicit AbstractDevicesModel(AbstractScenarioDb *db);
    ~AbstractDevicesModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    DeviceObject *deviceAt(int row) const;
    QList<DeviceObject *> allDevices() const;
    QList<AmplifierObject *> amplifierObjects() const;
    QList<Amplifier2Object *> amplifier2Objects() const;
    // The devices with a DSP row.
    QList<DeviceObject *> dspDevices() const;
    // Some device's dspKeyText is the key.
    bool isDspDefinitionInUse(const QString &modelKey) const;

    void setRoutingModel(RoutingModel *routingModel) { m_routingModel = routingModel; }
    RoutingModel *routingModel() const { return m_routingModel; }
    PresetsSystemModel *presetsModel() const { return m_presetsModel; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    DspLibrary *dspLibrary() const { return m_dspLibrary; }
    // Null without a speaker-library model.
    SpeakerLibrary *speakerLibrary() const;

    // A preset went: every DSP device drops it as its local preset.
    void forgetLocalPreset(PresetObject *preset);

    // Routing operations; they throw Ost::DbTransactionFailed from the routing model.
    void addVmDirectRoute(int deviceId, const QString &inputPortId);
    void deleteComponentRoutes(DeviceObject *device, int componentIndex);
    void deleteInputRoutes(DeviceObject *device);
    void reloadRouting();

    // Throws Ost::DbTransactionFailed and opens no transaction. A unique id of 0 is stored as NULL.
    static int insertDsp(QSqlQuery &query, int deviceTypeId, quint32 uniqueId, int modelId, int vendorId,
                         int activePresetReference, const QByteArray &userPreset,
                         std::optional<int> filterState);

protected:
    template<typename T> QList<T *> objectsOfType() const;
    // objectChanged for the device of the id, while it is in the model.
    void relay(int deviceId, const QString &field);

private:
    const Ost::DeviceConfigRepo *m_repository;
    DspLibrary *m_dspLibrary;
    PresetsSystemModel *m_presetsModel;
    RoutingModel *m_routingModel = nullptr;
};

template<typename T> QList<T *> AbstractDevicesModel::objectsOfType() const
{
    QList<T *> objects;
    for (int row = 0; row < rowCount(); ++row) {
        if (T *object = qobject_cast<T *>(objectAt(row)))
            objects << object;
    }
    return objects;
}

} // namespace Tav
