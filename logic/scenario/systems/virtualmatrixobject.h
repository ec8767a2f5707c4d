#pragma once

// The scenario's virtual matrix (device 1, category 2): permanent, the default source of loudspeaker inputs
// through its one output "vm.direct", and the check that no subsystem mixes analog and digital sources.
// GUI thread only.

#include "logic/scenario/devices/deviceobject.h"

namespace Tav {

class DevicesModel;

class VirtualMatrixObject : public DeviceObject
{
    Q_OBJECT

public:
    VirtualMatrixObject(DevicesModel *model, const QSqlRecord &row);
    ~VirtualMatrixObject() override;

    bool isPermanent() const override;
    DeviceWarnings warnings() override;
    QStringList outputPortIds() override;
    QIcon icon() override;
    Ost::DPreset *dspPreset() override;

    // The model that made the object, seen with the systems.
    DevicesModel *devicesModel() const { return m_devices; }

Q_SIGNALS:
    // A column of its preset changed.
    void somethingChangedOnPreset(const QString &column);

private:
    DevicesModel *m_devices;
};

// The name of that auto-EQ row of the object's scenario; empty when there is none.
QString autoEqName(AbstractPersistentObject *object, int autoEqRow);

} // namespace Tav
