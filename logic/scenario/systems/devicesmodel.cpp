#include "logic/scenario/systems/devicesmodel.h"

#include "core/preset/exception.h"
#include "logic/look/itemlook.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/devices/presetssystemmodel.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/systems/speakergroupobject.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <QDebug>
#include <QPixmap>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <mutex>
#include <utility>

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

DevicesModel::DevicesModel(AbstractScenarioDb *db, BeamSystemMaker beamSystemMaker)
    : AbstractPersistentObjectsModel(db), m_repository(db->repository()), m_dspLibrary(db->dspLibrary()),
      m_presetsModel(qobject_cast<PresetsSystemModel *>(db->table(QStringLiteral("preset")))),
      m_beamSystemMaker(std::move(beamSystemMaker))
{
    registerDevicePointer();
    if (SpeakerLibraryModel *library = db->speakerLibraryModel())
        connect(library, &SpeakerLibraryModel::wbxChanged, this,
                [this](const WbxId::Wbx &wbxId) { onPackageChanged(wbxId.toString()); });
    // A system made during a reload sees the systems of before; a soloed system that comes or goes is no
    // change of a solo key. The flags follow the rows once the model holds them.
    const auto updateMutes = [this] {
        for (LoudspeakerSystemObject *system : loudspeakerSystems())
            system->updateEffectiveMute();
    };
    connect(this, &QAbstractItemModel::modelReset, this, updateMutes);
    connect(this, &QAbstractItemModel::rowsInserted, this, updateMutes);
    connect(this, &QAbstractItemModel::rowsRemoved, this, updateMutes);
}

DevicesModel::~DevicesModel() = default;

int DevicesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant DevicesModel::data(const QModelIndex &index, int role) const
{
    if (role == objectRole)
        return QVariant::fromValue(deviceAt(index.row()));
    if (index.column() == 2 && role == Qt::DecorationRole) {
        DeviceObject *device = deviceAt(index.row());
        const QIcon icon = device ? device->icon() : QIcon();
        if (icon.isNull())
            return QVariant();
        return OstGui::centeredPixmap(icon.pixmap(kIconExtent, kIconExtent, QIcon::Normal, QIcon::Off),
                                      QSize(kIconExtent, kIconExtent));
    }
    return AbstractPersistentObjectsModel::data(index, role);
}

AbstractPersistentObjectsModel::ObjectPtr DevicesModel::createObject(const QSqlRecord &record)
{
    const int category = record.value(1).toInt();
    const int deviceId = record.value(0).toInt();
    switch (Qem::DeviceCategory(category)) {
    case Qem::DeviceCategory::Amplifier:
        return ObjectPtr(new AmplifierObject(this, record));
    case Qem::DeviceCategory::SpeakerSystem: {
        LoudspeakerSystemObject *system = nullptr;
        if (record.value(3).isNull()) {
            system = new LoudspeakerSystemObject(this, record);
        } else {
            if (!m_beamSystemMaker)
                throw ScenarioDataInconsistency(QStringLiteral("No maker for beam-steered system %1").arg(deviceId));
            system = m_beamSystemMaker(this, record);
        }
        ObjectPtr owned(system);
        connect(system, &LoudspeakerSystemObject::somethingChangedOnComponent, this,
                [this, deviceId](const QString &column, int index) {
                    relay(deviceId, QStringLiteral("comp.%1.%2").arg(index).arg(column));
                });
        return owned;
    }
    case Qem::DeviceCategory::VirtualMatrix: {
        auto *matrix = new VirtualMatrixObject(this, record);
        ObjectPtr owned(matrix);
        connect(matrix, &VirtualMatrixObject::somethingChangedOnPreset, this, [this, deviceId](const QString &column) {
            relay(deviceId, QStringLiteral("preset.%1").arg(column));
        });
        return owned;
    }
    case Qem::DeviceCategory::SpeakerGroup: {
        auto *group = new SpeakerGroupObject(this, record);
        ObjectPtr owned(group);
        // Members already in the model are connected at once; a full reset connects the rest.
        group->connectMembers();
        return owned;
    }
    case Qem::DeviceCategory::Amplifier2:
        return ObjectPtr(new Amplifier2Object(this, record));
    }
    throw ScenarioDataInconsistency(QStringLiteral("Unknown device category %1").arg(category));
}

void DevicesModel::relay(int deviceId, const QString &field)
{
    // Nothing once the device is gone: no row to name.
    const int row = rowOfId(deviceId);
    if (row >= 0)
        Q_EMIT objectChanged(row, field);
}

QString DevicesModel::tableName() const
{
    return QStringLiteral("device");
}

QStringList DevicesModel::selectColumns() const
{
    return DeviceObject::deviceColumns();
}

void DevicesModel::afterReset()
{
    for (SpeakerGroupObject *group : speakerGroups())
        group->connectMembers();
}

DeviceObject *DevicesModel::deviceAt(int row) const
{
    return qobject_cast<DeviceObject *>(objectAt(row));
}

VirtualMatrixObject *DevicesModel::virtualMatrix() const
{
    return qobject_cast<VirtualMatrixObject *>(objectAt(rowOfId(1)));
}

template <typename T> QList<T *> DevicesModel::objectsOfType() const
{
    QList<T *> objects;
    for (int row = 0; row < rowCount(); ++row) {
        if (T *object = qobject_cast<T *>(objectAt(row)))
            objects << object;
    }
    return objects;
}

QList<DeviceObject *> DevicesModel::allDevices() const
{
    return objectsOfType<DeviceObject>();
}

QList<AmplifierObject *> DevicesModel::amplifierObjects() const
{
    return objectsOfType<AmplifierObject>();
}

QList<Amplifier2Object *> DevicesModel::amplifier2Objects() const
{
    return objectsOfType<Amplifier2Object>();
}

QList<LoudspeakerSystemObject *> DevicesModel::loudspeakerSystems() const
{
    return objectsOfType<LoudspeakerSystemObject>();
}

QList<AbstractBeamSystem *> DevicesModel::beamSystems() const
{
    return objectsOfType<AbstractBeamSystem>();
}

QList<SpeakerGroupObject *> DevicesModel::speakerGroups() const
{
    return objectsOfType<SpeakerGroupObject>();
}

QList<DeviceObject *> DevicesModel::dspDevices() const
{
    QList<DeviceObject *> devices;
    for (DeviceObject *device : allDevices()) {
        if (device->dspId() >= 0)
            devices << device;
    }
    return devices;
}

bool DevicesModel::isDspDefinitionInUse(const QString &modelKey) const
{
    for (DeviceObject *device : allDevices()) {
        if (device->dspKeyText() == modelKey)
            return true;
    }
    return false;
}

void DevicesModel::setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel)
{
    m_routingModel = routingModel;
    m_listenerObjectsModel = listenerObjectsModel;
    if (listenerObjectsModel)
        connect(listenerObjectsModel, &AbstractPersistentObjectsModel::objectChanged, this,
                &DevicesModel::onListenerObjectChanged);
}

SpeakerLibrary *DevicesModel::speakerLibrary() const
{
    return scenarioDb() ? scenarioDb()->speakerLibrary() : nullptr;
}

void DevicesModel::onPackageChanged(const QString &packageId)
{
    SpeakerLibrary *library = speakerLibrary();
    if (!library)
        return;
    QStringList componentIds;
    for (const WbxId &id : library->packageInfo(packageId).componentIds)
        componentIds << id.toString();
    for (AbstractBeamSystem *system : beamSystems())
        system->recheckWbxCompatibility(componentIds);
}

void DevicesModel::onListenerObjectChanged(int row, const QString &field)
{
    // A computed key changes only with a stored one, which has told the beam systems already.
    if (field == QLatin1String("colour") || field == QLatin1String("name") ||
        field == QLatin1String("is_computed") || field.startsWith(QLatin1String("calc.")))
        return;
    if (auto *area = qobject_cast<ListenerAreaObject *>(m_listenerObjectsModel->objectAt(row)))
        forgetListenerArea(area);
}

void DevicesModel::forgetListenerArea(ListenerAreaObject *area)
{
    for (AbstractBeamSystem *system : beamSystems())
        system->invalidateForArea(area);
}

void DevicesModel::forgetLocalPreset(PresetObject *preset)
{
    for (DeviceObject *device : dspDevices())
        device->forgetLocalPreset(preset);
}

void DevicesModel::addVmDirectRoute(int deviceId, const QString &inputPortId)
{
    m_routingModel->insertHilevelRouting(1, QStringLiteral("vm.direct"), deviceId, inputPortId);
}

void DevicesModel::deleteComponentRoutes(DeviceObject *device, int componentIndex)
{
    m_routingModel->deleteComponentRoutings(device->id(), componentIndex);
}

void DevicesModel::deleteInputRoutes(DeviceObject *device)
{
    m_routingModel->deleteInputRoutings(device->id());
}

void DevicesModel::reloadRouting()
{
    m_routingModel->reload();
}

} // namespace Tav
