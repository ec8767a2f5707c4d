#pragma once

// The device descriptions of a scenario ("preset_device_spec" with its components): the identity a preset is
// made for. A description never changes once written. Stand-in: its preset contexts and the DSP entries of a
// loudspeaker system come with the DSP and speaker libraries. GUI thread only.

#include "logic/scenario/abstractpersistentobject.h"
#include "logic/scenario/abstractpersistentobjectsmodel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace Ost {
class PresetContext;
struct DeviceModelKey;
} // namespace Ost

namespace Tav {

class DeviceSpecModel;

// Vendor, device type and the models of the DSPs: compared between a preset and the device it is made for.
struct DeviceSpecMini
{
    int vendorId = 255;
    int deviceTypeId = 0;
    QVector<quint16> modelIds;

    static DeviceSpecMini fromModelKey(const Ost::DeviceModelKey &key);
    Ost::DeviceModelKey toModelKey() const;
    // Vendor, device type, then every model id, in decimal.
    QStringList toStringList() const;
    bool isEmpty() const { return vendorId == 255 && deviceTypeId == 0; }
    bool operator==(const DeviceSpecMini &other) const;
    bool operator!=(const DeviceSpecMini &other) const { return !(*this == other); }
};

struct DeviceSpec
{
    int category = 0; // 0 amplifier, 1 loudspeaker system, 4 second-generation amplifier
    int vendorId = 255;
    int deviceTypeId = 0;
    int modelId = 0;
    QString systemType;
    QString clusterSetup;
    QList<QPair<QString, double>> components; // component type, mount angle

    // "0x%1:%2:%3" of vendor, device type and model.
    QString modelKey() const;
};

class DeviceSpecObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    // Reads the components at once; Ost::DbTransactionFailed when they do not read.
    DeviceSpecObject(DeviceSpecModel *model, const QSqlRecord &row);
    ~DeviceSpecObject() override;

    void deleteRows() override;
    // A description is never written back: reaching this is a programming error.
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;

    const DeviceSpec &deviceSpec() const { return m_spec; }
    DeviceSpecMini specMini() const;
    // Amplifier descriptions read their presets against the base preset of a preset number; the others need none.
    bool needsBasePresetIndex() const { return m_spec.category == 0; }
    // Null while the DSP library holds no definitions.
    std::shared_ptr<Ost::PresetContext> presetContext(int presetNumber) const;
    // Null while the speaker library holds no systems.
    std::shared_ptr<Ost::PresetContext> componentPresetContext() const;

private:
    DeviceSpec m_spec;
};

class DeviceSpecModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    explicit DeviceSpecModel(ScenarioDbManager *manager);
    ~DeviceSpecModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    DeviceSpecObject *specAt(int row) const;
};

} // namespace Tav
