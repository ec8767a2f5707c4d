#pragma once

// The routing rows of the scenario ("routing"), shown in an editable table whose port cells offer the ports
// of the row's devices; column 6 is a column of buttons. The devices model inserts and deletes rows through
// the statements here, inside its own transactions. GUI thread only.

#include "logic/scenario/base/abstractpersistentobjectsmodel.h"

#include <QString>

namespace Tav {

class AbstractDevicesModel;
class DeviceObject;
class RoutingObject;

class RoutingModel : public AbstractPersistentObjectsModel
{
public:
    // Editor roles read by the routing table's delegate.
    static constexpr int cellKindRole = Qt::UserRole + 2;   // "valuelist" or "button"
    static constexpr int valueListRole = Qt::UserRole + 3;  // entries of a value list
    static constexpr int valueListRole2 = Qt::UserRole + 4; // the same entries
    static constexpr const char *hilevelConnection = "hilevel";

    // Reloads whenever the devices model has removed rows: their routing rows went with them.
    RoutingModel(AbstractDevicesModel *devicesModel, AbstractScenarioDb *db);
    ~RoutingModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // False, removing nothing, for a range outside the rows; stops with false at the first removal that
    // fails.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    AbstractDevicesModel *devicesModel() const { return m_devicesModel; }
    RoutingObject *routingAt(int row) const;
    // The first routing in row order that ends at the device's port; null when none.
    RoutingObject *findRouting(DeviceObject *device, const QString &inPortId) const;

    // The statements below run inside the caller's transaction and throw Ost::DbTransactionFailed; they do
    // not reload the model. insertRouting returns the new id.
    int insertRouting(int outDeviceId, const QString &outPortId, int inDeviceId, const QString &inPortId,
                      const QString &connectionType);
    int insertHilevelRouting(int outDeviceId, const QString &outPortId, int inDeviceId,
                             const QString &inPortId);
    // The routings into the device's component n: port "component.<n>" and ports below it
    // ("component.<n>.<k>"), matched exactly.
    void deleteComponentRoutings(int deviceId, int n);
    void deleteInputRoutings(int deviceId);

private:
    AbstractDevicesModel *m_devicesModel;
};

} // namespace Tav
