#pragma once

// Stand-in: a device of the scenario ("device" with its "dsp" row): its category, name and signal ports, and
// its deletion with its routing. The device kinds and their keys come with the scenario objects; until then
// only the virtual matrix (category 2) names a port, its output "vm.direct". GUI thread only.

#include "logic/scenario/abstractpersistentobject.h"

#include <QString>
#include <QStringList>

namespace Tav {

class DevicesModel;
class PresetObject;

class DeviceObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    DeviceObject(DevicesModel *model, const QSqlRecord &row);
    ~DeviceObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void afterRemoved() override;

    // 0 amplifier, 1 loudspeaker system, 2 virtual matrix, 3 speaker group, 4 second-generation amplifier.
    int category();
    QString name();
    // -1 without a DSP row.
    int dspId();
    virtual QStringList outputPortIds();
    virtual QStringList inputPortIds();
    // Drops the preset when it is this device's local preset; stand-in: devices keep no local preset yet.
    virtual void forgetLocalPreset(PresetObject *preset);

    DevicesModel *devicesModel() const { return m_devicesModel; }

private:
    DevicesModel *m_devicesModel;
};

// Signal class of an input port: 1 for a component input ("component..."), the class of the input type for
// "hwi.<n>", else 3.
int sourceClassOfPort(const QString &inputPortId);
// Input types 3-6 and 20-22: 0 (analog); 7-15 and 23-25: 2 (digital and network); others 3.
int sourceClassOfInputType(int inputType);
// Kind of an output port: 1 for "vm.direct", 0 for an amplifier or hardware output ("amp...", "hwo..."),
// else 2.
int portKindOf(const QString &outputPortId);

} // namespace Tav
