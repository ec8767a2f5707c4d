#include "logic/scenario/devicesmodel.h"

#include "logic/scenario/deviceobject.h"
#include "logic/scenario/scenariorecords.h"

namespace Tav {

DevicesModel::DevicesModel(ScenarioDbManager *manager) : AbstractPersistentObjectsModel(manager) {}

DevicesModel::~DevicesModel() = default;

int DevicesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

AbstractPersistentObjectsModel::ObjectPtr DevicesModel::createObject(const QSqlRecord &record)
{
    const int category = record.value(1).toInt();
    if (category < 0 || category > 4)
        throw ScenarioDataInconsistency(QStringLiteral("Unknown device category %1").arg(category));
    return ObjectPtr(new DeviceObject(this, record));
}

QString DevicesModel::tableName() const
{
    return QStringLiteral("device");
}

QStringList DevicesModel::selectColumns() const
{
    return {"id", "category", "name", "dsp_id"};
}

DeviceObject *DevicesModel::deviceAt(int row) const
{
    return qobject_cast<DeviceObject *>(objectAt(row));
}

void DevicesModel::setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel)
{
    m_routingModel = routingModel;
    m_listenerObjectsModel = listenerObjectsModel;
}

void DevicesModel::forgetListenerArea(ListenerObject *) {}

void DevicesModel::forgetLocalPreset(PresetObject *preset)
{
    for (int row = 0; row < rowCount(); ++row) {
        if (DeviceObject *device = deviceAt(row))
            device->forgetLocalPreset(preset);
    }
}

} // namespace Tav
