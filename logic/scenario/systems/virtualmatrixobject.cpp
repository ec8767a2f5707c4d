/*
 * Ties the matrix device to its DSP preset and warns when one auto-EQ subsystem is fed from
 * differing kinds of source. Both the change relay set up at construction and the lookup in
 * dspPreset go through the devices model to its presets model, and both cope with either being
 * absent. The free helper autoEqName supplies the subsystem names that the warning shows.
 */
#include "logic/scenario/systems/virtualmatrixobject.h"

#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/presetobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"

#include <QCoreApplication>
#include <QMap>

namespace Tav {

VirtualMatrixObject::VirtualMatrixObject(DevicesModel *model, const QSqlRecord &row)
    : DeviceObject(model, row), m_devices(model)
{
    // The relay is set up here alone, so the preset has to exist before this object is made for
    // its changes to be passed on.
    if (PresetsSystemModel *presets = model->presetsModel())
        if (VirtualMatrixPresetObject *preset = presets->virtualMatrixPreset())
            connect(preset, &AbstractPersistentObject::somethingChanged, this,
                    &VirtualMatrixObject::somethingChangedOnPreset);
}

VirtualMatrixObject::~VirtualMatrixObject() = default;

bool VirtualMatrixObject::isPermanent() const
{
    return true;
}

DeviceWarnings VirtualMatrixObject::warnings()
{
    // The first system seen of a subsystem records its mix, and later ones are compared with that
    // record. With mixes 1, 1 and 2 in one subsystem, the third system marks it as conflicting.
    QMap<int, int> mixOfSubsystem;
    QList<int> conflicting;
    for (LoudspeakerSystemObject *system : devicesModel()->loudspeakerSystems()) {
        const int mix = sourceMix(system);
        const int subsystem = system->autoEqRow();
        const auto recorded = mixOfSubsystem.constFind(subsystem);
        if (recorded == mixOfSubsystem.cend())
            mixOfSubsystem.insert(subsystem, mix);
        else if (*recorded != mix)
            conflicting << subsystem;
    }
    if (conflicting.isEmpty())
        return {};
    QStringList names;
    for (int subsystem : conflicting)
        names << QStringLiteral("\"%1\"").arg(autoEqName(this, subsystem));
    return {DeviceWarning{1, tr("Subsystem(s) %1<br/>contain both analog and digital sources.<br/>Some "
                                "functions won't work properly.")
                                 .arg(names.join(QStringLiteral(", ")))}};
}

QStringList VirtualMatrixObject::outputPortIds()
{
    return {QStringLiteral("vm.direct")};
}

QIcon VirtualMatrixObject::icon()
{
    return QIcon(QStringLiteral(":/systemvm.png"));
}

Ost::DPreset *VirtualMatrixObject::dspPreset()
{
    PresetsSystemModel *presets = devicesModel()->presetsModel();
    VirtualMatrixPresetObject *preset = presets ? presets->virtualMatrixPreset() : nullptr;
    return preset ? preset->preset() : nullptr;
}

QString autoEqName(AbstractPersistentObject *object, int autoEqRow)
{
    // Each missing link on the way from object to scenario to table ends in an empty string
    // instead of a null access.
    AbstractScenarioDb *db = object ? object->scenarioDb() : nullptr;
    AbstractPersistentObjectsModel *autoEqs = db ? db->table(QStringLiteral("auto_eq")) : nullptr;
    return autoEqs ? autoEqs->index(autoEqRow, 1).data().toString() : QString();
}

} // namespace Tav
