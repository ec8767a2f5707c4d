#pragma once

// One routing row: an output port of one device feeding an input port of another. GUI thread only.

#include "logic/scenario/base/abstractpersistentobject.h"

namespace Tav {

class AbstractDevicesModel;
class DeviceObject;
class RoutingModel;

class RoutingObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    RoutingObject(RoutingModel *model, AbstractDevicesModel *devicesModel, const QSqlRecord &row);
    ~RoutingObject() override;

    void deleteRows() override;
    void saveRows() override;
    // The model's row holds every column.
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    // A new out-device whose compatible ports lack the current one takes its first compatible port; with no
    // compatible port at all the port stays.
    void afterValueSet(const QString &key, const QVariant &value) override;

    // Null when the devices model holds no device of the row's id.
    DeviceObject *outDevice();
    DeviceObject *inDevice();
    QString inPortId();
    // Positions in the device's port lists; -1 when absent or without device.
    int outPortIndex();
    int inPortIndex();
    // The output ports of the device that may feed this routing's input port, in port order; empty for null.
    QStringList compatibleOutputPorts(DeviceObject *device);

private:
    DeviceObject *deviceOfId(const QVariant &id) const;

    RoutingModel *m_routingModel;
    AbstractDevicesModel *m_devicesModel;
};

} // namespace Tav
