/*
 * Reads device descriptions from the database and converts them to the forms used for comparing
 * and naming devices. A DeviceSpecObject copies its row and component rows into a DeviceSpec when
 * it is built, and specMini() and deviceSpec() answer from that copy. Objects can be created and
 * deleted but not saved, so the copy needs no refresh after an edit.
 */
#include "logic/scenario/devicespecmodel.h"

#include "core/preset/devicemodelkey.h"
#include "logic/scenario/scenariorecords.h"

#include <QSqlQuery>

namespace Tav {

DeviceSpecMini DeviceSpecMini::fromModelKey(const Ost::DeviceModelKey &key)
{
    // The vendor passes through quint8, which keeps the int within 0 to 255 whatever the sign of
    // the underlying type.
    return DeviceSpecMini{int(quint8(key.vendorId)), key.deviceTypeId, key.modelIds};
}

Ost::DeviceModelKey DeviceSpecMini::toModelKey() const
{
    // The vendor is narrowed to 8 bits, so only values from 0 to 255 survive the round trip
    // through fromModelKey().
    return Ost::DeviceModelKey(Ost::VendorId(quint8(vendorId)), deviceTypeId, modelIds);
}

QStringList DeviceSpecMini::toStringList() const
{
    QStringList parts{QString::number(vendorId), QString::number(deviceTypeId)};
    for (quint16 id : modelIds)
        parts << QString::number(id);
    return parts;
}

bool DeviceSpecMini::operator==(const DeviceSpecMini &other) const
{
    // The model ids are compared in order: {1, 2} and {2, 1} are different.
    return vendorId == other.vendorId && deviceTypeId == other.deviceTypeId && modelIds == other.modelIds;
}

QString DeviceSpec::modelKey() const
{
    // Vendor and model are cut to 8 and 16 bits, the same widths the constructor of
    // DeviceSpecObject applies.
    return Ost::formatModelKey(Ost::VendorId(quint8(vendorId)), deviceTypeId, quint16(modelId));
}

DeviceSpecObject::DeviceSpecObject(DeviceSpecModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row)
{
    // The positions follow DeviceSpecModel::selectColumns(), with the id at 0, and must change
    // together with it.
    m_spec.category = valueAt(1).toInt();
    // A stored -1 becomes 255, which is also the default vendor of an empty description.
    m_spec.vendorId = int(quint8(valueAt(2).toInt()));
    m_spec.deviceTypeId = valueAt(3).toInt();
    // Kept within 0 to 65535, so specMini() can narrow it to quint16 without loss.
    m_spec.modelId = int(quint16(valueAt(4).toInt()));
    m_spec.systemType = valueAt(5).toString();
    m_spec.clusterSetup = valueAt(6).toString();
    QSqlQuery query(model->database());
    // Ordering by id gives the components the same sequence on every load; without it the database
    // may return them in any order.
    query.prepare(QStringLiteral("SELECT component_type, mount_angle FROM preset_device_spec_component "
                                 "WHERE device_spec_id=? ORDER BY id;"));
    query.addBindValue(id());
    execOrThrow(query);
    while (query.next())
        m_spec.components << qMakePair(query.value(0).toString(), query.value(1).toDouble());
}

DeviceSpecObject::~DeviceSpecObject() = default;

void DeviceSpecObject::deleteRows()
{
    // The component rows go first, while the description they refer to still exists. If that
    // statement throws, the main row is not touched.
    for (const QString &statement :
         {QStringLiteral("DELETE FROM preset_device_spec_component WHERE device_spec_id=?;"),
          QStringLiteral("DELETE FROM %1 WHERE id=?;").arg(model()->tableName())}) {
        QSqlQuery query(model()->database());
        query.prepare(statement);
        query.addBindValue(id());
        execOrThrow(query);
    }
}

void DeviceSpecObject::saveRows()
{
    // qFatal() ends the program, so a mistaken save cannot go unnoticed.
    qFatal("save() on immutable DeviceSpecObject");
}

QSqlRecord DeviceSpecObject::loadRecord(const QString &alias)
{
    // Only the main record, with the empty alias, can be loaded; any other alias gives an empty
    // record.
    if (!alias.isEmpty())
        return QSqlRecord();
    return selectRecord(model()->database(), model()->tableName(), model()->selectColumns(),
                        record(QString()).value(0).toInt());
}

QStringList DeviceSpecObject::dependentKeys(const QString &)
{
    return {};
}

DeviceSpecMini DeviceSpecObject::specMini() const
{
    switch (m_spec.category) {
    case 0:
    case 4:
        // An amplifier description carries exactly one model, so the list has a single entry.
        return DeviceSpecMini{m_spec.vendorId, m_spec.deviceTypeId, {quint16(m_spec.modelId)}};
    case 1:
        // The models of the system's DSPs come from the speaker library, which describes none yet.
        return DeviceSpecMini{m_spec.vendorId, m_spec.deviceTypeId, {}};
    default:
        // The default values make isEmpty() true, which marks a category without an identity to
        // compare.
        return DeviceSpecMini{};
    }
}

std::shared_ptr<Ost::PresetContext> DeviceSpecObject::presetContext(int) const
{
    return nullptr;
}

std::shared_ptr<Ost::PresetContext> DeviceSpecObject::componentPresetContext() const
{
    return nullptr;
}

DeviceSpecModel::DeviceSpecModel(ScenarioDbManager *manager) : AbstractPersistentObjectsModel(manager) {}

DeviceSpecModel::~DeviceSpecModel() = default;

int DeviceSpecModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 7;
}

AbstractPersistentObjectsModel::ObjectPtr DeviceSpecModel::createObject(const QSqlRecord &record)
{
    return ObjectPtr(new DeviceSpecObject(this, record));
}

QString DeviceSpecModel::tableName() const
{
    return QStringLiteral("preset_device_spec");
}

QStringList DeviceSpecModel::selectColumns() const
{
    // Seven names for the seven columns of columnCount(); the constructor of DeviceSpecObject
    // reads them by position.
    return {"id", "category", "vendor_id", "device_type_id", "model_id", "system_type", "cluster_setup"};
}

DeviceSpecObject *DeviceSpecModel::specAt(int row) const
{
    return static_cast<DeviceSpecObject *>(objectAt(row));
}

} // namespace Tav
