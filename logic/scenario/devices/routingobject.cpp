/*
 * Holds one routing row and links its two device ids to live devices. Each lookup goes through
 * deviceOfId() again instead of keeping a pointer, so a device that has gone yields null. Changing
 * the out-device also checks the out-port, through compatibleOutputPorts() and afterValueSet(), so
 * that the pair still fits the input port.
 */
#include "logic/scenario/devices/routingobject.h"

#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/abstractdevicesmodel.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/routingmodel.h"

#include <QSqlQuery>

namespace Tav {

RoutingObject::RoutingObject(RoutingModel *model, AbstractDevicesModel *devicesModel, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_routingModel(model), m_devicesModel(devicesModel)
{
}

RoutingObject::~RoutingObject() = default;

void RoutingObject::deleteRows()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM routing WHERE id=?;"));
    query.addBindValue(id());
    execOrThrow(query);
}

void RoutingObject::saveRows()
{
    // Writes the main record, the one with the empty alias, back to the routing table.
    updateRecord(model()->database(), record(QString()), model()->tableName());
}

QSqlRecord RoutingObject::loadRecord(const QString &)
{
    return QSqlRecord();
}

QStringList RoutingObject::dependentKeys(const QString &)
{
    return {};
}

void RoutingObject::afterValueSet(const QString &key, const QVariant &value)
{
    // The setValue() below uses another key, so a nested call for it ends here and the correction
    // cannot loop.
    if (key != QLatin1String("out_device_id"))
        return;
    const QStringList ports = compatibleOutputPorts(deviceOfId(value));
    // With compatible ports "a" and "b", a current "b" is kept, while a current "c" is replaced by
    // "a".
    if (ports.isEmpty() || ports.contains(valueAt(2).toString()))
        return;
    setValue(QStringLiteral("out_port_id"), ports.first());
}

DeviceObject *RoutingObject::deviceOfId(const QVariant &id) const
{
    if (!m_devicesModel || id.isNull() || !id.isValid())
        return nullptr;
    // Goes from id to row to object, because a device's row can shift while its id stays.
    return m_devicesModel->deviceAt(m_devicesModel->rowOfId(id.toInt()));
}

DeviceObject *RoutingObject::outDevice()
{
    return deviceOfId(valueAt(1));
}

DeviceObject *RoutingObject::inDevice()
{
    return deviceOfId(valueAt(3));
}

QString RoutingObject::inPortId()
{
    return valueAt(4).toString();
}

int RoutingObject::outPortIndex()
{
    DeviceObject *device = outDevice();
    // indexOf() also gives -1 for a port the device does not list, so -1 does not tell a missing
    // device from a missing port.
    return device ? device->outputPortIds().indexOf(valueAt(2).toString()) : -1;
}

int RoutingObject::inPortIndex()
{
    DeviceObject *device = inDevice();
    return device ? device->inputPortIds().indexOf(inPortId()) : -1;
}

QStringList RoutingObject::compatibleOutputPorts(DeviceObject *device)
{
    QStringList ports;
    if (!device)
        return ports;
    // The input side is the same for the whole loop, so its class is worked out once and each
    // output port's kind is tested against it.
    const int inputClass = sourceClassOfPort(inPortId());
    for (const QString &port : device->outputPortIds()) {
        if (canFeed(inputClass, portKindOf(port)))
            ports << port;
    }
    return ports;
}

} // namespace Tav
