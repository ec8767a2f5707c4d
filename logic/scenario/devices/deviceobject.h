#pragma once

// devices/: the device objects' base and the devices model they see, amplifiers, presets, device specs and
// type names, routing and the package crossover lookup. Includes base/.

// A device of the scenario: its row of "device" and, when it has one, its row of "dsp" under the alias "dsp".
// The base of amplifiers, loudspeaker systems, speaker groups and the virtual matrix; it holds the device keys,
// the computed keys of every device ("calc.is_preset_modified", "calc.filter_state_eff"), the deletion with
// the device's routing and group memberships, and the port grammar with the rules for which output may feed
// which input. Owned by the devices model. GUI thread only.

#include "logic/scenario/base/abstractpersistentobject.h"
#include "logic/scenario/devices/devicespecmodel.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace Ost {
class DPreset;
}

namespace Tav {

class AbstractDevicesModel;
class PresetObject;

// Level 2: breaks the simulation or a rigging limit; level 1: advisory.
struct DeviceWarning
{
    int level = 1;
    QString text;

    bool operator==(const DeviceWarning &other) const { return level == other.level && text == other.text; }
};
using DeviceWarnings = QList<DeviceWarning>;

class DeviceObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    // The columns of "device": id, category, name, dsp_id.
    static const QStringList &deviceColumns();
    // The columns of "dsp" a database of the file version holds: 4 up to version 1, then 7, 9, 10 and 11
    // from versions 2, 4, 7 and 12.
    static QStringList dspColumns(int fileVersion);

    DeviceObject(AbstractDevicesModel *model, const QSqlRecord &row);
    ~DeviceObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void aboutToSetValue(const QString &key, const QVariant &value) override;
    void afterRemoved() override;
    QVariant calcValue(const QString &name) override;

    virtual int filterState();
    virtual DeviceSpec deviceSpec();
    virtual DeviceWarnings warnings();
    virtual QStringList outputPortIds();
    virtual QStringList inputPortIds();
    virtual QIcon icon() = 0;
    virtual bool isPhysicalDevice();
    virtual bool isPresetWbxCompatible();
    virtual bool hasVrndBoxSetup();
    // Not owned; null for a device without a live preset.
    virtual Ost::DPreset *dspPreset();
    virtual QVector<quint16> modelIds();
    // Why the preset does not fit this device; empty when it does.
    virtual QString presetMismatch(Ost::DPreset *preset);
    virtual void refreshPresetState();

    // 0 amplifier, 1 loudspeaker system, 2 virtual matrix, 3 speaker group, 4 second-generation amplifier.
    int category();
    QString name();
    // -1 without a DSP row.
    int dspId();
    // The DSP row's filter state; 0 when the row has none (file versions before 7).
    int dspFilterState();
    void setFilterState(int state);
    // 0, with a warning, for a value outside 0-255.
    int userInput();
    // Empty when NULL; 0 when the value does not convert.
    std::optional<quint32> uniqueId();
    // The key of the device's definition in the DSP library: "0x<vendor>:<type>:<model>", "0x??:????:????"
    // without DSP row.
    QString dspKeyText();
    // The scenario preset the device's preset was taken from; null when none or gone.
    PresetObject *localPreset();
    // Drops the preset when it is this device's local preset, in the cached row only: no signal, no save.
    void forgetLocalPreset(PresetObject *preset);

    AbstractDevicesModel *devicesModel() const { return m_devicesModel; }

    // A column of the DSP row by position; invalid without the row.
    QVariant dspValue(int column);
    // DSP column 1; 0 when NULL.
    int dspDeviceTypeId();
    // deviceSpecMini of deviceSpec with the scenario's speaker library.
    DeviceSpecMini specMini();

Q_SIGNALS:
    void presetWbxCompatibilityChanged(bool compatible);

private:
    AbstractDevicesModel *m_devicesModel;
    QHash<QString, QStringList> m_dependentKeys;
    bool m_presetModified = true;
};

// Signal class of an input port: 1 for a component input ("component..."), the class of the input type for
// "hwi.<n>", else 3.
int sourceClassOfPort(const QString &inputPortId);
// Input types 3-6 and 20-22: 0 (analog); 7-15 and 23-25: 2 (digital and network); others 3.
int sourceClassOfInputType(int inputType);
// Kind of an output port: 1 for "vm.direct", 0 for an amplifier or hardware output ("amp...", "hwo..."),
// else 2.
int portKindOf(const QString &outputPortId);
// The virtual-matrix output feeds every input, amplifier and hardware outputs only component inputs, other
// outputs nothing.
bool canFeed(int inputSignalClass, int outputPortKind);

} // namespace Tav
