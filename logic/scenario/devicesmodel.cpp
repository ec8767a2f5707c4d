/*
 * Turns each row of the device table into a device object and gives the other scenario models a
 * way to reach devices by row. createObject() checks the category before building anything, so an
 * object exists only for categories 0 to 4. The routing and listener-object models are null until
 * setPeerModels() has run.
 */
#include "logic/scenario/devicesmodel.h"

#include "logic/scenario/deviceobject.h"
#include "logic/scenario/scenariodbmanager.h"
#include "logic/scenario/scenariorecords.h"

namespace Tav {

namespace {

// Stand-in for the device classes by category, which come later: only the virtual matrix (category 2) names
// a port, its output "vm.direct".
class CategoryDevice : public DeviceObject
{
public:
    using DeviceObject::DeviceObject;

    QIcon icon() override { return QIcon(); }
    QStringList outputPortIds() override
    {
        // For other categories the list is empty, so a routing from such a device finds no
        // compatible output and keeps its port.
        return category() == 2 ? QStringList{QStringLiteral("vm.direct")} : QStringList{};
    }
};

} // namespace

DevicesModel::DevicesModel(ScenarioDbManager *manager) : AbstractPersistentObjectsModel(manager) {}

DevicesModel::~DevicesModel() = default;

int DevicesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

AbstractPersistentObjectsModel::ObjectPtr DevicesModel::createObject(const QSqlRecord &record)
{
    // Position 1 is the category in selectColumns(); reordering that list would break this check.
    const int category = record.value(1).toInt();
    // Both ends are tested: -1 and 5 throw, 0 and 4 pass.
    if (category < 0 || category > 4)
        throw ScenarioDataInconsistency(QStringLiteral("Unknown device category %1").arg(category));
    return ObjectPtr(new CategoryDevice(this, record));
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
    // The cast gives null for a row without a device object, so callers have to test the result.
    return qobject_cast<DeviceObject *>(objectAt(row));
}

void DevicesModel::setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel)
{
    // Only the pointers are kept; this model does not delete its peers.
    m_routingModel = routingModel;
    m_listenerObjectsModel = listenerObjectsModel;
}

PresetsSystemModel *DevicesModel::presetsModel() const
{
    return scenarioDb() ? scenarioDb()->presetsModel() : nullptr;
}

void DevicesModel::forgetListenerArea(ListenerObject *) {}

void DevicesModel::forgetLocalPreset(PresetObject *preset)
{
    for (int row = 0; row < rowCount(); ++row) {
        DeviceObject *device = deviceAt(row);
        // Devices with a negative dspId() are passed over, so only the rest are told to drop the
        // preset.
        if (device && device->dspId() >= 0)
            device->forgetLocalPreset(preset);
    }
}

} // namespace Tav
