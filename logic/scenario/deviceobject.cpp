/*
 * Ties one device to its database rows: reads its fields by position from the loaded record,
 * writes it back and deletes it along with what refers to it. Deletion takes two steps, first
 * deleteRows in SQL and then afterRemoved, which brings the routing model into line with the
 * changed table. The free functions at the end sort port names and input types into small class
 * numbers.
 */
#include "logic/scenario/deviceobject.h"

#include "logic/scenario/devicesmodel.h"
#include "logic/scenario/routingmodel.h"
#include "logic/scenario/scenariorecords.h"

#include <QDebug>
#include <QSqlQuery>

namespace Tav {

DeviceObject::DeviceObject(DevicesModel *model, const QSqlRecord &row)
    : AbstractPersistentObject(model, row), m_devicesModel(model)
{
}

DeviceObject::~DeviceObject() = default;

void DeviceObject::deleteRows()
{
    // Both ids are read before the first statement; the device row goes before the dsp row it
    // names. No transaction is opened here, so when execOrThrow throws half-way, undoing the
    // earlier statements is up to the caller.
    const int deviceId = id();
    const int dsp = dspId();
    const QSqlDatabase db = model()->database();
    const auto run = [&db](const QString &statement, const QVariantList &values) {
        QSqlQuery query(db);
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        execOrThrow(query);
    };
    run(QStringLiteral("DELETE FROM routing WHERE in_device_id=?;"), {deviceId});
    // Connections that started here start at the virtual matrix now.
    run(QStringLiteral("UPDATE routing\n\tSET out_device_id = ?, out_port_id = ?\n\tWHERE out_device_id=?;"),
        {1, QStringLiteral("vm.direct"), deviceId});
    run(QStringLiteral("DELETE FROM device_group_devices WHERE member_id=?;"), {deviceId});
    run(QStringLiteral("DELETE FROM device WHERE id=?;"), {deviceId});
    if (dsp >= 0)
        run(QStringLiteral("DELETE FROM dsp WHERE id=?;"), {dsp});
}

void DeviceObject::saveRows()
{
    updateRecord(model()->database(), record(QString()), model()->tableName());
}

QSqlRecord DeviceObject::loadRecord(const QString &alias)
{
    if (!alias.isEmpty())
        return QSqlRecord();
    return selectRecord(model()->database(), model()->tableName(), model()->selectColumns(),
                        record(QString()).value(0).toInt());
}

QStringList DeviceObject::dependentKeys(const QString &)
{
    return {};
}

void DeviceObject::afterRemoved()
{
    // deleteRows changed the routing table past its model, which would go on showing the old
    // connections without a reload.
    if (RoutingModel *routing = m_devicesModel->routingModel())
        routing->resetAndReload();
}

int DeviceObject::category()
{
    return valueAt(1).toInt();
}

QString DeviceObject::name()
{
    return valueAt(2).toString();
}

int DeviceObject::dspId()
{
    const QVariant dsp = valueAt(3);
    // A NULL would read as 0 through toInt, which deleteRows takes for a real dsp id; -1 keeps it
    // from deleting one.
    return dsp.isNull() ? -1 : dsp.toInt();
}

QStringList DeviceObject::outputPortIds()
{
    return category() == 2 ? QStringList{QStringLiteral("vm.direct")} : QStringList{};
}

QStringList DeviceObject::inputPortIds()
{
    return {};
}

void DeviceObject::forgetLocalPreset(PresetObject *) {}

int sourceClassOfPort(const QString &inputPortId)
{
    // "hwi.4" gives input type 4 and so class 0, "hwi.8" gives 2; "hwi.x" and a bare "hwi" end in
    // 3.
    const QStringList sections = inputPortId.split(QLatin1Char('.'));
    if (sections.first() == QLatin1String("component"))
        return 1;
    if (sections.first() == QLatin1String("hwi") && sections.size() > 1) {
        bool ok = false;
        const int inputType = sections.at(1).toInt(&ok);
        if (ok)
            return sourceClassOfInputType(inputType);
    }
    return 3;
}

int sourceClassOfInputType(int inputType)
{
    if ((inputType >= 3 && inputType <= 6) || (inputType >= 20 && inputType <= 22))
        return 0;
    if ((inputType >= 7 && inputType <= 15) || (inputType >= 23 && inputType <= 25))
        return 2;
    return 3;
}

int portKindOf(const QString &outputPortId)
{
    // Compared as a whole, ahead of the prefixes: its first section "vm" alone would come out as
    // 2.
    if (outputPortId == QLatin1String("vm.direct"))
        return 1;
    const QString first = outputPortId.section(QLatin1Char('.'), 0, 0);
    // The node prefixes of amplifier and hardware outputs.
    if (first == QLatin1String("amp") || first == QLatin1String("hwo"))
        return 0;
    return 2;
}

} // namespace Tav
