#pragma once

// The amplifiers of both generations (categories 0 and 4): their DSP preset read from the DSP row and written
// back 100 ms after the last edit, their ports named from their definition, and which of their inputs feed
// each output. On the last rests the analysis of which amplifier inputs, and of which signal class, reach a
// device. GUI thread only.

#include "core/preset/tiaddr.h"
#include "logic/scenario/devices/deviceobject.h"

#include <QMultiMap>
#include <QPair>
#include <QVector>

#include <memory>

class QTimer;

namespace Ost {
class PresetContext;
}

namespace Tav {

class DbManager;
class UserPresetContext;

class AmplifierGenericObject : public DeviceObject
{
    Q_OBJECT

public:
    // (input address in the input preset, input type)
    using InputOfOutput = QPair<Ost::TIAddr, int>;

    // Reads the DSP preset of a device with DSP row; Tav::ScenarioDataInconsistency when it does not read or
    // is of another device type.
    AmplifierGenericObject(AbstractDevicesModel *model, const QSqlRecord &row);
    ~AmplifierGenericObject() override;

    void flushPending() override;
    QIcon icon() override;
    bool isPhysicalDevice() override;
    Ost::DPreset *dspPreset() override;

    virtual QList<InputOfOutput> inputsOfOutputPort(const QString &outputPortId) = 0;
    // The preset whose "device" items describe the inputs.
    virtual Ost::DPreset *inputPreset() = 0;

    // The installed definition of dspKeyText; null when none.
    DbManager *dspDefinition();
    // The definition's preset of that number with its row's name and the user-preset type; null without
    // definition.
    std::unique_ptr<Ost::DPreset> makeBaseForIndex(quint8 index);
    void updatePresetModified();
    // 0 analog, 2 digital, 3 unknown: the class of the input's effective type.
    int inputClass(const Ost::TIAddr &inputAddress);

protected:
    // Called by the derived constructor, which knows its context.
    void loadDspPreset();
    virtual std::shared_ptr<Ost::PresetContext> makeContext() = 0;
    // Runs once the context is set on the DSP preset.
    virtual void contextReady() {}

    Ost::DPreset *m_dspPreset = nullptr;
    QTimer *m_watchTimer = nullptr;
    std::shared_ptr<Ost::PresetContext> m_context;

private:
    void writePresetBack();
    void onPresetChange();
};

class AmplifierObject : public AmplifierGenericObject
{
    Q_OBJECT

public:
    AmplifierObject(AbstractDevicesModel *model, const QSqlRecord &row);
    ~AmplifierObject() override;

    QVariant calcValue(const QString &name) override;
    QStringList outputPortIds() override;
    QStringList inputPortIds() override;
    QList<InputOfOutput> inputsOfOutputPort(const QString &outputPortId) override;
    Ost::DPreset *inputPreset() override;

    // The base preset the user preset is read against; null when none.
    Ost::DPreset *basePreset();
    // A clone of the base with the DSP preset applied, owned by the caller; null without base or when it
    // does not apply.
    Ost::DPreset *effectivePreset();
    void refreshBasePreset();

protected:
    std::shared_ptr<Ost::PresetContext> makeContext() override;
    void contextReady() override;
};

class Amplifier2Object : public AmplifierGenericObject
{
    Q_OBJECT

public:
    Amplifier2Object(AbstractDevicesModel *model, const QSqlRecord &row);
    ~Amplifier2Object() override;

    QStringList outputPortIds() override;
    QStringList inputPortIds() override;
    QString presetMismatch(Ost::DPreset *preset) override;
    QList<InputOfOutput> inputsOfOutputPort(const QString &outputPortId) override;
    Ost::DPreset *inputPreset() override;

protected:
    std::shared_ptr<Ost::PresetContext> makeContext() override;
};

// Per input port of the sink, the amplifier inputs feeding it through the routing; empty as soon as one input
// is unrouted or fed by anything but an amplifier with DSP row.
QMultiMap<AmplifierGenericObject *, AmplifierGenericObject::InputOfOutput>
signalSources(DeviceObject *device);
// The distinct (amplifier, input address) pairs of signalSources.
QVector<QPair<AmplifierGenericObject *, Ost::TIAddr>> signalSourceSet(DeviceObject *device);
QList<int> sourceClasses(const QVector<QPair<AmplifierGenericObject *, Ost::TIAddr>> &sources);
// 0 analog only (or no sources), 2 digital only, 3 mixed or unknown.
int sourceMix(DeviceObject *device);
// The effective input types of signalSources.
QMultiMap<AmplifierGenericObject *, int> sourceInputTypes(DeviceObject *device);

} // namespace Tav
