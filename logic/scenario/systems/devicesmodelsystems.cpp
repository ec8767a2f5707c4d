// Adding loudspeaker systems to the devices model, and the component recipes the systems reuse.

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/presets/devicetypes.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "logic/scenario/devices/routingmodel.h"
#include "logic/scenario/systems/abstractbeamsystem.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/filterstate.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QDebug>
#include <QSqlQuery>

namespace Tav {

namespace {

// The preset reference of number 0 with its flag clear.
constexpr int kNewDspPresetReference = 65536;

void throwInconsistency(const QString &text)
{
    throw ScenarioDataInconsistency(text);
}

} // namespace

int DevicesModel::addSpeakerSystem(const QString &systemId, const QString &name)
{
    return addSpeakerSystem(systemId, QString(), name, 0);
}

// Looks up the library and the auto-EQ table before anything is written, then hands addObject two
// callbacks. The first writes all rows through one query and returns the new device id, and the
// second works on the finished object.
int DevicesModel::addSpeakerSystem(const QString &systemId, const QString &setupId, const QString &name,
                                   quint32 uniqueId)
{
    SpeakerLibrary *library = speakerLibrary();
    const SpeakerSystemDescription description =
        library ? library->speakerSystem(systemId) : SpeakerSystemDescription();
    if (description.id.isEmpty()) {
        qCritical() << "Failed to add Speaker System:" << systemId << "is not defined";
        return -1;
    }
    const int category = description.systemCategory;
    AbstractPersistentObjectsModel *autoEqs =
        scenarioDb() ? scenarioDb()->table(QStringLiteral("auto_eq")) : nullptr;
    // The first auto-EQ entry is the default. A missing or empty table gives -1, which is stored
    // in auto_eq_id like any other id.
    const int autoEqId = autoEqs && autoEqs->rowCount() > 0 ? autoEqs->idAt(0) : -1;

    // Captures everything by reference, the local description included, so it may only run while
    // this function is still on the stack. The ready callback captures by value and has no such
    // limit.
    const auto insert = [&](QSqlQuery &query) -> int {
        // Stays a null integer for systems without their own DSP, so dsp_id is stored as NULL.
        // Otherwise the DSP row has to be inserted first, because the device row takes its id.
        QVariant dspId(QVariant::Int);
        if (description.hasOwnDsp()) {
            const QByteArray xml =
                repository()
                    ? repository()->defaultPresetXml(userPresetTypeIdForDeviceType(description.dspTypeId))
                    : QByteArray();
            dspId = insertDsp(query, description.dspTypeId, uniqueId, 0, description.vendorId(),
                              kNewDspPresetReference, Ost::encryptPreset(xml, Ost::presetKeyText()),
                              int(Qem::Uninitialized));
        }
        // The 1 is the device category, the same for every loudspeaker system added here. It is a
        // different number from systemCategory, which the switch below uses to pick the recipe.
        query.prepare(QStringLiteral("INSERT INTO device(category, name, dsp_id) VALUES (1, ?, ?);"));
        query.addBindValue(name);
        query.addBindValue(dspId);
        execOrThrow(query);
        // Has to be read before the same query runs the next INSERT, which would replace the last
        // insert id. All rows that follow refer to the device by it.
        const int deviceId = query.lastInsertId().toInt();
        switch (category) {
        // Both array categories share one recipe: no cluster setup, automatic pin point, and the
        // first frame listed by the description. They differ in the routing, which
        // insertArrayComponents chooses: one set of routes per component for 0, one route for the
        // whole system for 3.
        case 0:
        case 3: {
            insertLoudspeakerSystemRow(query, deviceId, description.id, QVariant(QVariant::String), false,
                                       autoEqId);
            const QStringList frames = description.frameIds();
            // The device and "ls" rows are already written when this throws, as with the other
            // inconsistencies in this switch. They disappear only because the exception leaves the
            // callback and the surrounding transaction is not committed.
            if (frames.isEmpty())
                throwInconsistency(QStringLiteral("LineArray %1 has no frames defined").arg(systemId));
            insertArrayComponents(description, library->frameDescription(frames.first()), deviceId);
            break;
        }
        // These systems are built from a named setup, so the setup id goes into the row and
        // is_manual_pinpoint stays NULL. An empty setupId selects the first setup.
        case 1:
        case 4: {
            if (description.setups.isEmpty())
                throwInconsistency(QStringLiteral("System %1 has no setups defined").arg(systemId));
            const SetupDescription setup =
                setupId.isEmpty() ? description.setups.first() : description.setup(setupId);
            insertLoudspeakerSystemRow(query, deviceId, description.id, setup.id, QVariant(QVariant::Bool),
                                       autoEqId);
            insertSetupComponents(description, setup, deviceId);
            break;
        }
        case 2:
            insertLoudspeakerSystemRow(query, deviceId, description.id, QVariant(QVariant::String),
                                       QVariant(QVariant::Bool), autoEqId);
            insertSingleComponent(description, deviceId);
            break;
        default:
            throwInconsistency(QStringLiteral("SystemCategory %1 unsupported").arg(category));
        }
        return deviceId;
    };
    // The routing model is reloaded first, since the routes were added along with the rows. Only
    // then is a pin point chosen, and only for arrays whose frame has pin points, and a beam
    // system selects its filter set.
    const auto ready = [this, category](AbstractPersistentObject *object) {
        reloadRouting();
        auto *system = qobject_cast<LoudspeakerSystemObject *>(object);
        if (!system)
            return;
        if ((category == 0 || category == 3) && !system->baseFrameDescription().pinPoints.isEmpty())
            system->choosePinpoint();
        if (auto *beam = qobject_cast<AbstractBeamSystem *>(system))
            beam->selectFilterset(true);
    };
    return addObject(insert, ready, [](int) {});
}

// Places the system at x 0, y 0, z 4.0 with direction and gain 0. The values are bound by
// position, so their order must follow the column list. Columns not named here, such as pinpoint,
// take the table's default.
void DevicesModel::insertLoudspeakerSystemRow(QSqlQuery &query, int deviceId, const QString &systemType,
                                              const QVariant &clusterSetup, const QVariant &isManualPinpoint,
                                              int autoEqId)
{
    query.prepare(
        QStringLiteral("INSERT INTO device_loudspeaker_system(device_id, system_type, pos_x, pos_y, pos_z,\n"
                       "                                      dir_phi, gain, cluster_setup,\n"
                       "                                      is_manual_pinpoint, auto_eq_id)\n"
                       "  VALUES (?, ?, 0.0, 0.0, 4.0, 0.0, 0.0, ?, ?, ?);"));
    query.addBindValue(deviceId);
    query.addBindValue(systemType);
    query.addBindValue(clusterSetup);
    query.addBindValue(isManualPinpoint);
    query.addBindValue(autoEqId);
    execOrThrow(query);
}

// Components are later read back ordered by row id, so the order of these calls becomes the order
// of the parts: the first row inserted is index 0.
void DevicesModel::insertComponentRow(int deviceId, const QString &componentType, const QVariant &mountAngle)
{
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("INSERT INTO line_array_component(device_id, component_type, mount_angle, gain,\n"
                       "                                 filter_setting)\n"
                       "  VALUES (?, ?, ?, 0, 0);"));
    query.addBindValue(deviceId);
    query.addBindValue(componentType);
    query.addBindValue(mountAngle);
    execOrThrow(query);
}

void DevicesModel::addComponentRoutes(int deviceId, int componentIndex, int inputCount)
{
    for (const QString &port : Qem::componentNodeId(componentIndex, inputCount))
        addVmDirectRoute(deviceId, port);
}

void DevicesModel::addSystemRoute(int deviceId)
{
    routingModel()->insertRouting(1, QStringLiteral("vm.direct"), deviceId, Qem::systemNodeId(),
                                  QStringLiteral("unknown"));
}

// Walks down the array from the frame, writing one row per turn. The loop includes its upper bound
// because turn 0 is the frame: with 3 default components it writes 4 rows, the frame and 3 parts.
void DevicesModel::insertArrayComponents(const SpeakerSystemDescription &description,
                                         const FrameDescription &frame, int deviceId)
{
    SpeakerLibrary *library = speakerLibrary();
    MechanicsDescription geometry = frame.mechanics;
    // Remembers the id that was asked for. When a look-up fails, geometry has an empty id, and the
    // exception could not name the part otherwise.
    QString lookedUp = frame.mechanics.partId;
    const QStringList allowed = description.componentIds() + description.frameIds();
    for (int i = 0; i <= description.nDefaultComponents; ++i) {
        if (geometry.partId.isEmpty())
            throwInconsistency(QStringLiteral("Geometry %1 is not defined").arg(lookedUp));
        insertComponentRow(deviceId, geometry.partId, 0);
        // A frame that is no speaker component gets no routes but still uses up its index, so the
        // first speaker below a single frame is routed as component 1, not 0.
        if (description.systemCategory == 0 && library && library->hasComponent(geometry.partId))
            addComponentRoutes(deviceId, i, library->component(geometry.partId).inputs.size());
        // Leaves before searching for a connection, so the last part does not need anything that
        // could hang below it.
        if (i == description.nDefaultComponents)
            break;
        QString next;
        // The first connection that belongs to this system wins, so the order of connectedPartIds
        // decides the default array. Frames count as allowed too, not just speaker components.
        for (const QString &id : geometry.connectedPartIds(description, frame)) {
            if (allowed.contains(id)) {
                next = id;
                break;
            }
        }
        if (next.isEmpty())
            throwInconsistency(QStringLiteral("Geometry %1 has no allowed connection in %2")
                                   .arg(geometry.partId, description.id));
        lookedUp = next;
        geometry = library ? library->mechanics(next) : MechanicsDescription();
    }
    if (description.systemCategory == 3)
        addSystemRoute(deviceId);
}

void DevicesModel::insertSetupComponents(const SpeakerSystemDescription &description,
                                         const SetupDescription &setup, int deviceId)
{
    SpeakerLibrary *library = speakerLibrary();
    int index = 0;
    for (const SetupDescription::Element &element : setup.elements) {
        // The mount angle is stored as NULL, since a setup element brings none here. The component
        // object reads it back as 0.
        insertComponentRow(deviceId, element.componentId, QVariant(QVariant::Double));
        if (description.systemCategory == 4 || !library || !library->hasComponent(element.componentId))
            continue;
        addComponentRoutes(deviceId, index, library->component(element.componentId).inputs.size());
        ++index;
    }
    if (description.systemCategory == 4)
        addSystemRoute(deviceId);
}

// Only the first component of the description is used. Without a library the input count passed on
// is 0.
void DevicesModel::insertSingleComponent(const SpeakerSystemDescription &description, int deviceId)
{
    const QStringList components = description.componentIds();
    if (components.isEmpty())
        throwInconsistency(QStringLiteral("SingleSpeaker %1 has no components defined").arg(description.id));
    insertComponentRow(deviceId, components.first(), 0.0);
    SpeakerLibrary *library = speakerLibrary();
    addComponentRoutes(deviceId, 0, library ? library->component(components.first()).inputs.size() : 0);
}

} // namespace Tav
