/*
 * Shows the routing table as an editable grid and supplies the SQL with which other code adds and
 * drops routings. Each row is a RoutingObject, which turns the device ids of its row into devices
 * of the devices model; data() asks those devices for names and port lists, and setData() hands a
 * chosen port back to the object. The insert and delete statements touch only the database, so the
 * rows shown stay as they were until a reload. Rows removed from the devices model trigger such a
 * reload.
 */
#include "logic/scenario/devices/routingmodel.h"

#include "core/preset/exception.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/abstractdevicesmodel.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/routingobject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlQuery>

namespace Tav {

namespace {

// The translation context is spelled out because the class declares no Q_OBJECT, so its own tr()
// would look the texts up under a base class.
QString routingText(const char *text)
{
    return QCoreApplication::translate("Tav::RoutingModel", text);
}

} // namespace

RoutingModel::RoutingModel(AbstractDevicesModel *devicesModel, AbstractScenarioDb *db)
    : AbstractPersistentObjectsModel(db), m_devicesModel(devicesModel)
{
    // Exceptions must not leave a slot that Qt calls, so a failed reload is logged here and goes
    // no further. Passing this as context ends the connection when the routing model is destroyed.
    connect(devicesModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        try {
            reload();
        } catch (const Ost::Exception &e) {
            qCritical() << "Failed reloading routing:" << e.what();
        }
    });
}

RoutingModel::~RoutingModel() = default;

int RoutingModel::columnCount(const QModelIndex &parent) const
{
    // Six columns match selectColumns() by position; the seventh, column 6, has no database column
    // behind it.
    return parent.isValid() ? 0 : 7;
}

QVariant RoutingModel::data(const QModelIndex &index, int role) const
{
    const int column = index.column();
    // Answered before the row is looked up, because the button column has no stored value the base
    // class could return.
    if (column == 6)
        return role == cellKindRole ? QVariant(QStringLiteral("button")) : QVariant();
    RoutingObject *routing = routingAt(index.row());
    if ((column == 1 || column == 3) && role == Qt::DisplayRole) {
        if (!routing)
            return QString();
        // The stored value is a device id, so the name is looked up through the devices model on
        // each call. An id without a device shows as empty text.
        DeviceObject *device = column == 1 ? routing->outDevice() : routing->inDevice();
        return device ? device->name() : QString();
    }
    if (column == 2 || column == 4) {
        if (role == cellKindRole)
            return QStringLiteral("valuelist");
        if (role == valueListRole || role == valueListRole2) {
            // Column 2 lists what the out-device can send and column 4 what the in-device can
            // receive. A missing row or device gives an empty list.
            DeviceObject *device = !routing      ? nullptr
                                   : column == 2 ? routing->outDevice()
                                                 : routing->inDevice();
            if (!device)
                return QStringList();
            return column == 2 ? device->outputPortIds() : device->inputPortIds();
        }
    }
    return AbstractPersistentObjectsModel::data(index, role);
}

QVariant RoutingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case 1:
        case 3:
            return routingText("Device");
        case 2:
            return routingText("Output");
        case 4:
            return routingText("Input");
        case 6:
            return QString();
        default:
            break;
        }
    }
    return AbstractPersistentObjectsModel::headerData(section, orientation, role);
}

Qt::ItemFlags RoutingModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // These are the same two columns setData() accepts; keep both in step, or a cell opens an
    // editor whose value is refused.
    if (index.column() == 2 || index.column() == 4)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool RoutingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    RoutingObject *routing = routingAt(index.row());
    if (!routing)
        return false;
    if (index.column() == 4) {
        // The key is the database column name, not the table column number; setValue() on the
        // object does the rest.
        routing->setValue(QStringLiteral("in_port_id"), value);
        return true;
    }
    if (index.column() == 2) {
        routing->setValue(QStringLiteral("out_port_id"), value);
        return true;
    }
    return false;
}

bool RoutingModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // A count of 0 passes this check and returns true without removing anything.
    if (parent.isValid() || row < 0 || count < 0 || row + count > rowCount())
        return false;
    for (int i = 0; i < count; ++i) {
        // The index stays at row because the rows below move up after each removal. With row 2 and
        // count 3, the former rows 2, 3 and 4 each stand at row 2 when their turn comes.
        RoutingObject *routing = routingAt(row);
        if (!routing)
            return false;
        // The id is read before remove(), since the reload that follows may leave the pointer
        // dangling.
        const int id = routing->id();
        routing->remove();
        // Each removal reloads the model; a row that is still there did not go.
        if (rowOfId(id) >= 0)
            return false;
    }
    return true;
}

AbstractPersistentObjectsModel::ObjectPtr RoutingModel::createObject(const QSqlRecord &record)
{
    return ObjectPtr(new RoutingObject(this, m_devicesModel, record));
}

QString RoutingModel::tableName() const
{
    return QStringLiteral("routing");
}

QStringList RoutingModel::selectColumns() const
{
    // The order is a contract: RoutingObject reads positions 1 to 4 with valueAt(), and the table
    // columns use the same numbers. A new column belongs at the end.
    return {"id", "out_device_id", "out_port_id", "in_device_id", "in_port_id", "connection_type"};
}

RoutingObject *RoutingModel::routingAt(int row) const
{
    return static_cast<RoutingObject *>(objectAt(row));
}

RoutingObject *RoutingModel::findRouting(DeviceObject *device, const QString &inPortId) const
{
    for (int row = 0; row < rowCount(); ++row) {
        // The device is compared by pointer, so it must come from the same devices model that the
        // routings use.
        RoutingObject *routing = routingAt(row);
        if (routing->inDevice() == device && routing->inPortId() == inPortId)
            return routing;
    }
    return nullptr;
}

int RoutingModel::insertRouting(int outDeviceId, const QString &outPortId, int inDeviceId,
                                const QString &inPortId, const QString &connectionType)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, "
                                 "connection_type) VALUES (?, ?, ?, ?, ?);"));
    // Values are bound by position and must follow the column order of the statement.
    query.addBindValue(outDeviceId);
    query.addBindValue(outPortId);
    query.addBindValue(inDeviceId);
    query.addBindValue(inPortId);
    query.addBindValue(connectionType);
    execOrThrow(query);
    return query.lastInsertId().toInt();
}

int RoutingModel::insertHilevelRouting(int outDeviceId, const QString &outPortId, int inDeviceId,
                                       const QString &inPortId)
{
    return insertRouting(outDeviceId, outPortId, inDeviceId, inPortId,
                         QString::fromLatin1(hilevelConnection));
}

void RoutingModel::deleteComponentRoutings(int deviceId, int n)
{
    // Bound and compared exactly: a pattern would take component 10 for component 1, ignore case and read
    // "_" and "%" as wildcards.
    const QString port = QStringLiteral("component.%1").arg(n);
    // The closing dot separates the numbers. For n = 1 the prefix is "component.1." with 12
    // characters: "component.1.2" starts with it, while "component.10" differs at the twelfth.
    const QString below = port + QLatin1Char('.');
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM routing WHERE in_device_id=? AND (in_port_id = ? OR "
                                 "substr(in_port_id, 1, length(?)) = ?);"));
    query.addBindValue(deviceId);
    query.addBindValue(port);
    // Bound twice, once for length() and once for the comparison, so the cut always has the length
    // of the prefix.
    query.addBindValue(below);
    query.addBindValue(below);
    execOrThrow(query);
}

void RoutingModel::deleteInputRoutings(int deviceId)
{
    QSqlQuery query(database());
    // Only routings that end at the device go; those that start from it stay.
    query.prepare(QStringLiteral("DELETE FROM routing WHERE in_device_id=?;"));
    query.addBindValue(deviceId);
    execOrThrow(query);
}

} // namespace Tav
