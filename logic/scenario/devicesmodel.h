#pragma once

// Stand-in: the devices of the scenario ("device"), one object per row; the device kinds per category come
// with the scenario objects. The manager hands it the routing and listener-object models. GUI thread only.

#include "logic/scenario/abstractpersistentobjectsmodel.h"

namespace Tav {

class DeviceObject;
class ListenerObject;
class ListenerObjectsModel;
class PresetObject;
class PresetsSystemModel;
class RoutingModel;

class DevicesModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    explicit DevicesModel(ScenarioDbManager *manager);
    ~DevicesModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Tav::ScenarioDataInconsistency "Unknown device category %1" for a category outside 0-4.
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    DeviceObject *deviceAt(int row) const;
    void setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel);
    RoutingModel *routingModel() const { return m_routingModel; }
    PresetsSystemModel *presetsModel() const;
    ListenerObjectsModel *listenerObjectsModel() const { return m_listenerObjectsModel; }
    // A listener area went; stand-in: there are no beam systems to tell yet.
    void forgetListenerArea(ListenerObject *area);
    // A preset went: every device drops it as its local preset.
    void forgetLocalPreset(PresetObject *preset);

private:
    RoutingModel *m_routingModel = nullptr;
    ListenerObjectsModel *m_listenerObjectsModel = nullptr;
};

} // namespace Tav
