#pragma once

// The device descriptions of a scenario ("preset_device_spec" with its components): the identity a preset is
// made for. A description never changes once written. GUI thread only.

#include "logic/scenario/base/abstractpersistentobject.h"
#include "logic/scenario/base/abstractpersistentobjectsmodel.h"
#include "logic/speakerlib/speakerdescriptions.h"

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

class DbManager;
class DeviceSpecModel;
class DspLibrary;
class SpeakerLibrary;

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
    // The DSPs of a loudspeaker system's components, in routing order: a flown array routed from the bottom
    // starts at its last component unless a ground-stacking frame comes first.
    QVector<SpeakerComponentDescription::Dsp> dspEntries(const SpeakerLibrary *library) const;
};

// Amplifiers: their own model; loudspeaker systems: the models of their DSPs; anything else the empty record.
DeviceSpecMini deviceSpecMini(const DeviceSpec &identity, const SpeakerLibrary *library);

class DeviceSpecObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    // Reads the components at once; Ost::DbTransactionFailed when they do not read.
    DeviceSpecObject(DeviceSpecModel *model, const QSqlRecord &row);
    ~DeviceSpecObject() override;

    void deleteRows() override;
    // A description is never written back: a stray save is logged and writes nothing.
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;

    const DeviceSpec &deviceSpec() const { return m_spec; }
    DeviceSpecMini specMini() const;
    // The installed definition of the model key; null when none.
    DbManager *dspDefinition() const;
    // Amplifier descriptions read their presets against the base preset of a preset number; the others need
    // none.
    bool needsBasePresetIndex() const { return m_spec.category == 0; }
    // A user-preset context with the definition's preset of that number as base; without definition (a
    // scenario from another installation) a context without base.
    std::shared_ptr<Ost::PresetContext> presetContext(int presetNumber) const;
    // The context of a loudspeaker system's preset: its device type and the channels of each of its DSPs.
    std::shared_ptr<Ost::PresetContext> componentPresetContext() const;

private:
    DeviceSpec m_spec;
};

class DeviceSpecModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    explicit DeviceSpecModel(AbstractScenarioDb *db);
    ~DeviceSpecModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    DeviceSpecObject *specAt(int row) const;
    DspLibrary *dspLibrary() const;
    SpeakerLibrary *speakerLibrary() const;
};

} // namespace Tav
