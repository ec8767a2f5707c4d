/*
 * Loads a scenario's device descriptions from SQL and turns them into the identities and preset
 * contexts that presets are checked against. The model creates one object per description row, and
 * the object's constructor copies that row and reads its component rows with a second query.
 * Afterwards the identity, the DSP definition and the contexts are worked out on request from that
 * copy and from the libraries reached through the model's scenario database. For loudspeaker
 * systems both the model id list and the channel division come from the same ordered list of DSPs,
 * so a change to that order affects both.
 */
#include "logic/scenario/devices/devicespecmodel.h"

#include "core/binary/gx/presetcontext.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/speakerlib/dsplibrary.h"
#include "logic/speakerlib/properspeakerlibrary.h"

#include <QDebug>
#include <QSqlQuery>

#include <algorithm>

namespace Tav {

DeviceSpecMini DeviceSpecMini::fromModelKey(const Ost::DeviceModelKey &key)
{
    return DeviceSpecMini{int(quint8(key.vendorId)), key.deviceTypeId, key.modelIds};
}

Ost::DeviceModelKey DeviceSpecMini::toModelKey() const
{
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
    // The model ids compare as a sequence, so {1, 2} and {2, 1} are different identities. The
    // component order produced by dspEntries() therefore matters here.
    return vendorId == other.vendorId && deviceTypeId == other.deviceTypeId && modelIds == other.modelIds;
}

QString DeviceSpec::modelKey() const
{
    return Ost::formatModelKey(Ost::VendorId(quint8(vendorId)), deviceTypeId, quint16(modelId));
}

QVector<SpeakerComponentDescription::Dsp> DeviceSpec::dspEntries(const SpeakerLibrary *library) const
{
    QVector<SpeakerComponentDescription::Dsp> entries;
    // Without a library or components the result is empty, and deviceSpecMini() then returns a
    // loudspeaker system with vendor and type but no model ids. The check also guards
    // ordered.first() below.
    if (components.isEmpty() || !library)
        return entries;
    const SpeakerSystemDescription system = library->speakerSystem(systemType);
    QList<QPair<QString, double>> ordered = components;
    // Only the components are reversed, on a copy: A, B, C are visited as C, B, A, while the DSPs
    // inside one component keep their own order. A first component with a non-zero frame category
    // keeps the stored order.
    if (system.isComponentArray() && system.isFlyingRoutedFromBottom &&
        library->frameDescription(ordered.first().first).frameCategory == 0)
        std::reverse(ordered.begin(), ordered.end());
    for (const auto &component : ordered)
        entries += library->component(component.first).dsps;
    return entries;
}

DeviceSpecMini deviceSpecMini(const DeviceSpec &identity, const SpeakerLibrary *library)
{
    switch (identity.category) {
    case 0:
    case 4:
        return DeviceSpecMini{identity.vendorId, identity.deviceTypeId, {quint16(identity.modelId)}};
    case 1: {
        DeviceSpecMini mini{identity.vendorId, identity.deviceTypeId, {}};
        for (const SpeakerComponentDescription::Dsp &dsp : identity.dspEntries(library))
            mini.modelIds << dsp.modelId;
        return mini;
    }
    default:
        // The default record has vendor 255 and type 0, which is exactly what isEmpty() tests for.
        return DeviceSpecMini{};
    }
}

DeviceSpecObject::DeviceSpecObject(DeviceSpecModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row)
{
    // The positions follow selectColumns(), where 0 is the id, so a reordered column list would
    // fill the wrong fields without an error.
    m_spec.category = valueAt(1).toInt();
    // Narrowing to eight bits keeps the vendor in 0 to 255, the same range fromModelKey() yields,
    // so the two compare directly. A stored -1 becomes 255, the vendor of the empty record.
    m_spec.vendorId = int(quint8(valueAt(2).toInt()));
    m_spec.deviceTypeId = valueAt(3).toInt();
    m_spec.modelId = int(quint16(valueAt(4).toInt()));
    m_spec.systemType = valueAt(5).toString();
    m_spec.clusterSetup = valueAt(6).toString();
    QSqlQuery query(model->database());
    // Ordering by id gives the components a fixed sequence, which dspEntries() needs for picking
    // the first component and for reversing the list.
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
    // The component rows go first because they refer to the description by device_spec_id. Both
    // statements bind the same id, so each must keep exactly one placeholder.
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
    qCritical("save() on immutable DeviceSpecObject");
}

QSqlRecord DeviceSpecObject::loadRecord(const QString &alias)
{
    if (!alias.isEmpty())
        return QSqlRecord();
    // Reads the row again by the id in the cached record. The components are not part of this
    // record; they are read in the constructor.
    return selectRecord(model()->database(), model()->tableName(), model()->selectColumns(),
                        record(QString()).value(0).toInt());
}

QStringList DeviceSpecObject::dependentKeys(const QString &)
{
    return {};
}

DeviceSpecMini DeviceSpecObject::specMini() const
{
    return deviceSpecMini(m_spec, static_cast<DeviceSpecModel *>(model())->speakerLibrary());
}

DbManager *DeviceSpecObject::dspDefinition() const
{
    DspLibrary *library = static_cast<DeviceSpecModel *>(model())->dspLibrary();
    // The lookup goes by the formatted model key, not by a row id. Callers must expect null, as
    // presetContext() does.
    return library ? library->entryAt(library->rowOf(m_spec.modelKey())) : nullptr;
}

std::shared_ptr<Ost::PresetContext> DeviceSpecObject::presetContext(int presetNumber) const
{
    auto context = std::make_shared<UserPresetContext>();
    DbManager *definition = dspDefinition();
    if (!definition) {
        qWarning() << "No DSP definition installed for" << m_spec.modelKey();
        return context;
    }
    PresetListSqlModel *presets = definition->presetListModel();
    // Valid numbers run from 0 to the row count minus one: with 5 presets, 4 sets a base and 5 or
    // -1 does not. The caller still gets a context in those cases, just one without a base preset.
    if (presets && presetNumber >= 0 && presetNumber < presets->presetRowCount())
        context->setBasePreset(presets->presetAt(presetNumber, true));
    return context;
}

std::shared_ptr<Ost::PresetContext> DeviceSpecObject::componentPresetContext() const
{
    auto context = std::make_shared<GxBin::PresetContext>(m_spec.deviceTypeId);
    const auto entries = m_spec.dspEntries(static_cast<DeviceSpecModel *>(model())->speakerLibrary());
    // Adds one number per DSP in routing order, so DSPs with 2 and 3 channels give the division 2,
    // 3. The input level below is taken from the first DSP alone and stands for the whole system.
    // With no entries only the device type is set.
    for (const SpeakerComponentDescription::Dsp &dsp : entries)
        context->outDivision << dsp.channels.size();
    if (!entries.isEmpty())
        context->adcInDbu = entries.first().adcInDbu;
    return context;
}

DeviceSpecModel::DeviceSpecModel(AbstractScenarioDb *db) : AbstractPersistentObjectsModel(db) {}

DeviceSpecModel::~DeviceSpecModel() = default;

int DeviceSpecModel::columnCount(const QModelIndex &parent) const
{
    // Must equal the number of names in selectColumns().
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
    // The order is a contract with the DeviceSpecObject constructor, which reads these values by
    // position.
    return {"id", "category", "vendor_id", "device_type_id", "model_id", "system_type", "cluster_setup"};
}

DeviceSpecObject *DeviceSpecModel::specAt(int row) const
{
    // The unchecked cast relies on createObject() building nothing but DeviceSpecObject.
    return static_cast<DeviceSpecObject *>(objectAt(row));
}

DspLibrary *DeviceSpecModel::dspLibrary() const
{
    return scenarioDb()->dspLibrary();
}

SpeakerLibrary *DeviceSpecModel::speakerLibrary() const
{
    return scenarioDb()->speakerLibrary();
}

} // namespace Tav
