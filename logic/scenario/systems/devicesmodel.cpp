/*
 * Makes the object for each device row and keeps the devices in step with each other and with the
 * models around them. createObject chooses the class by category and relays the signals of
 * components and presets as prefixed keys of the device. Since objects may be made before those
 * they depend on, mutes and group connections are brought up to date again after the rows are in
 * place. Changes of speaker packages and listener areas are passed on to the beam systems.
 */
#include "logic/scenario/systems/devicesmodel.h"

#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/systems/speakergroupobject.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"

#include <utility>

namespace Tav {

DevicesModel::DevicesModel(AbstractScenarioDb *db, BeamSystemMaker beamSystemMaker)
    : AbstractDevicesModel(db), m_beamSystemMaker(std::move(beamSystemMaker))
{
    // Without a speaker library model there are no package changes to follow, and the model works
    // without the connection.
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

AbstractPersistentObjectsModel::ObjectPtr DevicesModel::createObject(const QSqlRecord &record)
{
    // Columns are read by position, so the query behind the record must keep the id in 0, the
    // category in 1 and, for speaker systems, the column that marks a beam-steered one in 3.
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
            // Checked before the call, since calling an empty std::function would throw
            // std::bad_function_call instead of an error naming the device.
            if (!m_beamSystemMaker)
                throw ScenarioDataInconsistency(QStringLiteral("No maker for beam-steered system %1").arg(deviceId));
            system = m_beamSystemMaker(this, record);
        }
        // Owned before the connect, so that an exception from there on does not leak the system.
        ObjectPtr owned(system);
        connect(system, &LoudspeakerSystemObject::somethingChangedOnComponent, this,
                [this, deviceId](const QString &column, int index) {
                    // Column "mount_angle" of component 2 is relayed as "comp.2.mount_angle". The
                    // lambda keeps the device id and not the row, because rows shift when devices
                    // come and go.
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
    // Reached by categories without a case above. The switch has no default, so a compiler can
    // warn when a new enumerator is not handled.
    throw ScenarioDataInconsistency(QStringLiteral("Unknown device category %1").arg(category));
}

void DevicesModel::afterReset()
{
    // A group made early in the reset could not find members made after it. Connecting again is
    // harmless, as connectMembers drops its former connections first.
    for (SpeakerGroupObject *group : speakerGroups())
        group->connectMembers();
}

VirtualMatrixObject *DevicesModel::virtualMatrix() const
{
    // The matrix is found by its fixed device id 1; the cast gives null if that device is of
    // another class.
    return qobject_cast<VirtualMatrixObject *>(objectAt(rowOfId(1)));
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

void DevicesModel::setPeerModels(RoutingModel *routingModel, ListenerObjectsModel *listenerObjectsModel)
{
    setRoutingModel(routingModel);
    // Set before the connect, because onListenerObjectChanged uses the pointer unchecked. A null
    // model is accepted and simply brings no listener changes.
    m_listenerObjectsModel = listenerObjectsModel;
    if (listenerObjectsModel)
        connect(listenerObjectsModel, &AbstractPersistentObjectsModel::objectChanged, this,
                &DevicesModel::onListenerObjectChanged);
}

void DevicesModel::onPackageChanged(const QString &packageId)
{
    SpeakerLibrary *library = speakerLibrary();
    if (!library)
        return;
    // The ids are turned into strings once and shared by all beam systems. A package without
    // components still triggers the recheck, with an empty list.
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
    // The model's other listener objects fail the cast and are ignored; only an area invalidates
    // anything.
    if (auto *area = qobject_cast<ListenerAreaObject *>(m_listenerObjectsModel->objectAt(row)))
        forgetListenerArea(area);
}

void DevicesModel::forgetListenerArea(ListenerAreaObject *area)
{
    // Each beam system is told, without asking first whether it uses the area.
    for (AbstractBeamSystem *system : beamSystems())
        system->invalidateForArea(area);
}

} // namespace Tav
