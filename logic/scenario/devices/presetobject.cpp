/*
 * Keeps a parsed preset in step with its database row. The constructor deciphers and parses the
 * stored XML, gives the preset the context of its device description, checks the two identities
 * against each other, and connects the change signals last. From then on a change starts a short
 * timer, and its expiry serialises and enciphers the preset into the row's cached xml value.
 * Flushing and renaming use the same write path without waiting for the timer.
 */
#include "logic/scenario/devices/presetobject.h"

#include "core/preset/presetitemutils.h"

#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/devicespecmodel.h"
#include "logic/scenario/devices/presetssystemmodel.h"

#include <QBuffer>
#include <QDebug>
#include <QSqlQuery>

namespace Tav {

namespace {

} // namespace

PresetObject::PresetObject(PresetsSystemModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_presetsModel(model), m_presetTimer(new QTimer(this))
{
    const QString name = row.value(1).toString();
    try {
        QByteArray xml = presetXmlFromStored(row.value(2).toByteArray());
        QBuffer buffer(&xml);
        m_preset = Ost::DPreset::fromXml(&buffer, model->repository(), this);
    } catch (const Ost::Exception &e) {
        // A damaged enciphered row is as unusable as XML that does not parse.
        qDebug() << "Stored preset" << name << "does not read:" << e.what();
        m_preset = nullptr;
    }
    m_presetTimer->setSingleShot(true);
    m_presetTimer->setInterval(presetWriteDelayMs);
    // Thrown outside the try block so that a parser exception and a null result end in the same
    // error.
    if (!m_preset)
        throw ScenarioDataInconsistency(QStringLiteral("Preset %1 invalid").arg(name));

    if (DeviceSpecObject *target = deviceSpec()) {
        std::shared_ptr<Ost::PresetContext> context;
        if (target->needsBasePresetIndex()) {
            static const Ost::TIAddr baseIndex{"device", "base", "preset-idx"};
            // A preset that names no base index uses base preset 0.
            const int index = m_preset->contains(baseIndex) ? m_preset->value(baseIndex).toInt() : 0;
            context = target->presetContext(index);
        } else {
            context = target->componentPresetContext();
        }
        if (context)
            m_preset->setContext(context);
        supplementDeviceSpec(target);
    }

    // Starting a running timer restarts it, so a burst of changes leads to one write: changes at
    // 0, 60 and 120 ms are written at 220 ms. These connections come after the set-up above, so an
    // identity filled in by supplementDeviceSpec() starts no write of its own and reaches the row
    // with the next one.
    const auto startTimer = [this] { m_presetTimer->start(); };
    connect(m_preset, &Ost::DPreset::presetChanged, this, startTimer);
    connect(m_preset, &Ost::DPreset::structureChanged, this, startTimer);
    connect(m_preset, &Ost::DPreset::valueChanged, this, startTimer);
    // Stops a pending write from firing while the preset is being changed; the change signals
    // above start the wait again.
    connect(m_preset, &Ost::DPreset::presetAboutToChange, m_presetTimer, &QTimer::stop);
    connect(m_presetTimer, &QTimer::timeout, this, &PresetObject::writePresetBack);
}

PresetObject::~PresetObject() = default;

void PresetObject::supplementDeviceSpec(DeviceSpecObject *target)
{
    Ost::TreeItem *item = Ost::identityItem(*m_preset);
    if (!item)
        return;
    const DeviceSpecMini presetMini = DeviceSpecMini::fromModelKey(Ost::DeviceModelKey::fromTreeItem(item));
    const DeviceSpecMini specMini = target->specMini();
    const QString name = value(QStringLiteral("name")).toString();
    // A preset without an identity takes over the one of its description. One that has an identity
    // must match it in vendor, type and the full model id sequence, or the exception leaves the
    // constructor and no object is created.
    if (presetMini.isEmpty()) {
        qDebug() << "Supplementing device spec" << specMini.toStringList() << "on Preset" << name;
        specMini.toModelKey().writeToTreeItem(item);
    } else if (presetMini != specMini) {
        throw ScenarioDataInconsistency(
            QStringLiteral("Inconsistent DeviceSpecMini in Preset %1.\nSQL: %2\nPreset: %3")
                .arg(name, specMini.toStringList().join(QLatin1Char(',')),
                     presetMini.toStringList().join(QLatin1Char(','))));
    }
}

DeviceSpecObject *PresetObject::deviceSpec()
{
    const QVariant rowId = value(QStringLiteral("device_spec_id"));
    AbstractScenarioDb *db = scenarioDb();
    auto *descriptions =
        db ? qobject_cast<DeviceSpecModel *>(db->table(QStringLiteral("preset_device_spec"))) : nullptr;
    // Without a description the constructor sets no context and compares no identity, so such a
    // preset still loads.
    if (rowId.isNull() || !descriptions)
        return nullptr;
    return descriptions->specAt(descriptions->rowOfId(rowId.toInt()));
}

void PresetObject::writePresetBack()
{
    // Stopping first keeps a direct call, from a flush or a rename, from being followed by a
    // second write of the same change.
    m_presetTimer->stop();
    setValue(QStringLiteral("xml"), Ost::encryptPreset(m_preset->toXml(), Ost::presetKeyText()));
}

void PresetObject::flushPending()
{
    // The running timer is the only mark of an unwritten change, so an idle one means there is
    // nothing to serialise.
    if (m_presetTimer->isActive())
        writePresetBack();
}

void PresetObject::deleteRows()
{
    const QSqlDatabase db = model()->database();
    // The order matters. References from dsp are cleared before the row goes, and the two clean-up
    // statements must follow the preset's deletion, because until then it would still count as a
    // user of its description. A description shared by two presets therefore survives the first
    // deletion and goes with the second. The clean-up covers the whole table, not just this
    // preset's description.
    const QString statements[] = {
        QStringLiteral("UPDATE dsp SET local_preset_id = NULL WHERE local_preset_id = ?;"),
        QStringLiteral("DELETE FROM preset WHERE id=?;"),
        QStringLiteral("DELETE FROM preset_device_spec_component AS pdsc WHERE NOT EXISTS "
                       "(SELECT NULL FROM preset WHERE pdsc.device_spec_id = preset.device_spec_id);"),
        QStringLiteral("DELETE FROM preset_device_spec AS pds WHERE NOT EXISTS "
                       "(SELECT NULL FROM preset WHERE pds.id = preset.device_spec_id);"),
    };
    for (int i = 0; i < 4; ++i) {
        QSqlQuery query(db);
        query.prepare(statements[i]);
        // Only the first two statements have a placeholder; a statement added to the array must
        // keep this split and the loop bound right.
        if (i < 2)
            query.addBindValue(id());
        execOrThrow(query);
    }
}

void PresetObject::saveRows()
{
    updateRecord(model()->database(), record(QString()), model()->tableName());
}

QSqlRecord PresetObject::loadRecord(const QString &alias)
{
    if (!alias.isEmpty())
        return QSqlRecord();
    QStringList columns{"id", "name", "xml"};
    // The column is asked for from file version 12 on: version 11 reads three columns, version 12
    // four.
    if (model()->fileVersion() > 11)
        columns << QStringLiteral("device_spec_id");
    return selectRecord(model()->database(), model()->tableName(), columns,
                        record(QString()).value(0).toInt());
}

QStringList PresetObject::dependentKeys(const QString &)
{
    return {};
}

void PresetObject::aboutToSetValue(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("name")) {
        // The name lives both in the row and inside the preset. Updating the preset first and then
        // writing it back keeps the stored XML in line with the new name. The key "xml" does not
        // enter this branch, so the store made by writePresetBack() cannot set off another
        // serialisation.
        static const Ost::TIAddr nameAddress{"device", "name"};
        if (m_preset->contains(nameAddress))
            m_preset->setValue(nameAddress, value);
        writePresetBack();
    }
    m_presetTimer->stop();
}

void PresetObject::afterRemoved()
{
    if (auto *presets = qobject_cast<PresetsSystemModel *>(model()))
        Q_EMIT presets->presetRemoved(this);
}

// Doing nothing keeps the preset row, and also leaves the references from dsp and the device
// descriptions as they are.
void VirtualMatrixPresetObject::deleteRows() {}

} // namespace Tav
