/*
 * Serves the device table as a model of device objects and as the place where they find the
 * repository, libraries, presets and routing. The constructor fetches these from the scenario
 * database, save for the routing model, which setRoutingModel supplies later, and the speaker
 * library, which is asked for on each call. Typed look-ups walk the rows through objectsOfType and
 * filter by cast. The routing operations use the routing model without a check, so they need
 * setRoutingModel to have been called before.
 */
#include "logic/scenario/devices/abstractdevicesmodel.h"

#include "logic/look/itemlook.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/speakerlib/properspeakerlibrary.h"

#include <QPixmap>
#include <QSqlQuery>

#include <mutex>

// Stands outside the namespace because the macro specialises a template of Qt, and ahead of the
// first use of the type in a QVariant below.
Q_DECLARE_METATYPE(Tav::DeviceObject *)

namespace Tav {

namespace {

constexpr int kIconExtent = 18;

void registerDevicePointer()
{
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<DeviceObject *>(); });
}

} // namespace

AbstractDevicesModel::AbstractDevicesModel(AbstractScenarioDb *db)
    : AbstractPersistentObjectsModel(db), m_repository(db->repository()), m_dspLibrary(db->dspLibrary()),
      m_presetsModel(qobject_cast<PresetsSystemModel *>(db->table(QStringLiteral("preset"))))
{
    registerDevicePointer();
}

AbstractDevicesModel::~AbstractDevicesModel() = default;

int AbstractDevicesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant AbstractDevicesModel::data(const QModelIndex &index, int role) const
{
    // Answered before the column is looked at, so every cell of a row leads to the same object.
    if (role == objectRole)
        return QVariant::fromValue(deviceAt(index.row()));
    if (index.column() == 2 && role == Qt::DecorationRole) {
        DeviceObject *device = deviceAt(index.row());
        const QIcon icon = device ? device->icon() : QIcon();
        if (icon.isNull())
            return QVariant();
        // QIcon::pixmap can return a picture smaller than the 18 by 18 asked for, hence the target
        // size is passed once more for the centring.
        return OstGui::centeredPixmap(icon.pixmap(kIconExtent, kIconExtent, QIcon::Normal, QIcon::Off),
                                      QSize(kIconExtent, kIconExtent));
    }
    return AbstractPersistentObjectsModel::data(index, role);
}

void AbstractDevicesModel::relay(int deviceId, const QString &field)
{
    // Nothing once the device is gone: no row to name.
    const int row = rowOfId(deviceId);
    if (row >= 0)
        Q_EMIT objectChanged(row, field);
}

QString AbstractDevicesModel::tableName() const
{
    return QStringLiteral("device");
}

QStringList AbstractDevicesModel::selectColumns() const
{
    return DeviceObject::deviceColumns();
}

DeviceObject *AbstractDevicesModel::deviceAt(int row) const
{
    return qobject_cast<DeviceObject *>(objectAt(row));
}

QList<DeviceObject *> AbstractDevicesModel::allDevices() const
{
    return objectsOfType<DeviceObject>();
}

QList<AmplifierObject *> AbstractDevicesModel::amplifierObjects() const
{
    return objectsOfType<AmplifierObject>();
}

QList<Amplifier2Object *> AbstractDevicesModel::amplifier2Objects() const
{
    return objectsOfType<Amplifier2Object>();
}

QList<DeviceObject *> AbstractDevicesModel::dspDevices() const
{
    QList<DeviceObject *> devices;
    for (DeviceObject *device : allDevices()) {
        // A device without a DSP row has -1 here; an id of 0 would count as present.
        if (device->dspId() >= 0)
            devices << device;
    }
    return devices;
}

bool AbstractDevicesModel::isDspDefinitionInUse(const QString &modelKey) const
{
    for (DeviceObject *device : allDevices()) {
        if (device->dspKeyText() == modelKey)
            return true;
    }
    return false;
}

SpeakerLibrary *AbstractDevicesModel::speakerLibrary() const
{
    return scenarioDb() ? scenarioDb()->speakerLibrary() : nullptr;
}

void AbstractDevicesModel::forgetLocalPreset(PresetObject *preset)
{
    for (DeviceObject *device : dspDevices())
        device->forgetLocalPreset(preset);
}

void AbstractDevicesModel::addVmDirectRoute(int deviceId, const QString &inputPortId)
{
    // Device 1 with the port "vm.direct" is the same start that DeviceObject::deleteRows gives to
    // connections whose own start is deleted.
    m_routingModel->insertHilevelRouting(1, QStringLiteral("vm.direct"), deviceId, inputPortId);
}

void AbstractDevicesModel::deleteComponentRoutes(DeviceObject *device, int componentIndex)
{
    m_routingModel->deleteComponentRoutings(device->id(), componentIndex);
}

void AbstractDevicesModel::deleteInputRoutes(DeviceObject *device)
{
    m_routingModel->deleteInputRoutings(device->id());
}

void AbstractDevicesModel::reloadRouting()
{
    m_routingModel->reload();
}

// Returns the id of the new row. The values are bound by position, so the order of the
// addBindValue calls has to follow the column list of the statement.
int AbstractDevicesModel::insertDsp(QSqlQuery &query, int deviceTypeId, quint32 uniqueId, int modelId,
                                    int vendorId, int activePresetReference, const QByteArray &userPreset,
                                    std::optional<int> filterState)
{
    query.prepare(
        QStringLiteral("INSERT INTO dsp(device_type_id, active_preset_id, unique_id, model_id, vendor_id,\n"
                       "                user_preset, filter_state)\n"
                       "  VALUES (?, ?, ?, ?, ?, ?, ?);"));
    query.addBindValue(deviceTypeId);
    query.addBindValue(activePresetReference);
    // Bound as a 64-bit number, since a quint32 above 2147483647 does not fit a signed int;
    // 4000000000 is passed on unchanged.
    query.addBindValue(uniqueId == 0 ? QVariant(QVariant::LongLong) : QVariant(qlonglong(uniqueId)));
    query.addBindValue(modelId);
    query.addBindValue(vendorId);
    query.addBindValue(userPreset);
    // An absent filter state becomes NULL and so stays distinct from a given 0.
    query.addBindValue(filterState ? QVariant(*filterState) : QVariant(QVariant::Int));
    execOrThrow(query);
    return query.lastInsertId().toInt();
}

} // namespace Tav
