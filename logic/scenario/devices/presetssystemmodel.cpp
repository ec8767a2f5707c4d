/*
 * Builds the object for each row of the preset table and gives access to the one preset that
 * belongs to the virtual matrix. That row is recognised by its id when its object is created, and
 * it gets a subclass that is looked up again by the same id. Changes to its preset run through one
 * function that takes a callback, which the fitting to the auto-EQ rows also uses.
 */
#include "logic/scenario/devices/presetssystemmodel.h"

#include "core/preset/dpreset.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/devices/presetobject.h"

#include <QDebug>

namespace Tav {

PresetsSystemModel::PresetsSystemModel(const Ost::DeviceConfigRepo *repository, AbstractScenarioDb *db)
    : AbstractPersistentObjectsModel(db), m_repository(repository)
{
}

PresetsSystemModel::~PresetsSystemModel() = default;

int PresetsSystemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

AbstractPersistentObjectsModel::ObjectPtr PresetsSystemModel::createObject(const QSqlRecord &record)
{
    // Tests the row's id, not its position in the model.
    if (record.value(0).toInt() == 1)
        return ObjectPtr(new VirtualMatrixPresetObject(this, record));
    return ObjectPtr(new PresetObject(this, record));
}

QString PresetsSystemModel::tableName() const
{
    return QStringLiteral("preset");
}

QStringList PresetsSystemModel::selectColumns() const
{
    // PresetObject reads the name at position 1 and the XML at 2, and columnCount() must match the
    // length.
    return {"id", "name", "xml"};
}

PresetObject *PresetsSystemModel::presetAt(int row) const
{
    return static_cast<PresetObject *>(objectAt(row));
}

VirtualMatrixPresetObject *PresetsSystemModel::virtualMatrixPreset() const
{
    return qobject_cast<VirtualMatrixPresetObject *>(objectAt(rowOfId(1)));
}

void PresetsSystemModel::modifyVirtualMatrixPreset(const std::function<void(Ost::DPreset *)> &fn)
{
    VirtualMatrixPresetObject *object = virtualMatrixPreset();
    // Without the row the callback is never run; callers get only the logged warning.
    if (!object) {
        qWarning() << "No virtual matrix preset to modify";
        return;
    }
    fn(object->preset());
    object->stopSaveTimer();
}

void PresetsSystemModel::fitVirtualMatrixPreset()
{
    AbstractPersistentObjectsModel *autoEqs = scenarioDb()->table(QStringLiteral("auto_eq"));
    // A missing auto_eq table counts as zero rows, which removes all outputs; four rows give four
    // outputs.
    const int count = autoEqs ? autoEqs->rowCount() : 0;
    modifyVirtualMatrixPreset([count](Ost::DPreset *preset) {
        preset->setChildCount(Ost::TIAddr{"device", "input"}, QStringLiteral("eq"), 0);
        preset->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), count);
    });
}

} // namespace Tav
