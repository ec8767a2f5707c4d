/*
 * Keeps a loudspeaker system's "ls" row and its ordered list of components in step with the
 * database, the routing and the rigging. The components are read on first need, and after a
 * rolled-back edit they are dropped and read again. Edits of the count, the base setup or a part's
 * type write their SQL through runSql and then reload the routing. A change to one part can force
 * a change in the part below it, so type changes run down the list, with m_cascading holding back
 * the pin-point updates for single angles. Mute and conflict states are cached and announced only
 * when they change.
 */
#include "logic/scenario/systems/loudspeakersystemobject.h"

#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/abstractsimulation.h"
#include "logic/scenario/base/apoactionmanager.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/devices/devicetypeexpert.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/systemcalccontext.h"

#include <QDebug>
#include <QSqlQuery>

#include <algorithm>

namespace Tav {

namespace {

const QString kUnknownSystemName = QStringLiteral("-- unknown --");

// Holds a transition of the scenario database for a scope.
class SystemEditTransition
{
public:
    // The database may be null, in which case both ends do nothing. As the destructor ends the
    // transition, every early return of the editing methods is covered.
    explicit SystemEditTransition(AbstractScenarioDb *db) : m_db(db)
    {
        if (m_db)
            m_db->beginTransition();
    }
    ~SystemEditTransition()
    {
        if (m_db)
            m_db->endTransition();
    }
    // A copy would end the same transition a second time.
    SystemEditTransition(const SystemEditTransition &) = delete;
    SystemEditTransition &operator=(const SystemEditTransition &) = delete;

private:
    AbstractScenarioDb *m_db;
};

// Sets a flag for a scope, also when the scope is left through an exception.
class CascadeFlag
{
public:
    explicit CascadeFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    // Clears the flag rather than restoring its former value. When a type change nests into the
    // next component, the inner scope's end clears it for the outer one too, so angles are set
    // before the cascade moves on.
    ~CascadeFlag() { m_flag = false; }
    CascadeFlag(const CascadeFlag &) = delete;
    CascadeFlag &operator=(const CascadeFlag &) = delete;

private:
    bool &m_flag;
};

QString systemNameOrUnknown(const SpeakerSystemDescription &description)
{
    return description.name.isEmpty() ? kUnknownSystemName : description.name;
}

} // namespace

LoudspeakerSystemObject::ComponentProxyImplementation::ComponentProxyImplementation(
    LoudspeakerComponentObject *component)
    : m_component(component)
{
}

RiggableDeviceObject::ComponentProxy::Target
LoudspeakerSystemObject::ComponentProxyImplementation::target() const
{
    return {m_component.data(), QString()};
}

RiggableDeviceObject *LoudspeakerSystemObject::ComponentProxyImplementation::owner() const
{
    return m_component ? m_component->system() : nullptr;
}

// lsColumnValue() reads by these positions: 8 is pinpoint, 9 cluster_setup, 11 auto_eq_id, 13
// is_flipped. Older files only end sooner, so new columns must be appended. A file of version 5
// has positions 0 to 11; asking it for 13 gives an invalid value, and isFlipped() is then false.
QStringList LoudspeakerSystemObject::lsColumns(int fileVersion)
{
    QStringList columns{QStringLiteral("device_id"), QStringLiteral("system_type"),
                        QStringLiteral("pos_x"),     QStringLiteral("pos_y"),
                        QStringLiteral("pos_z"),     QStringLiteral("dir_phi"),
                        QStringLiteral("gain"),      QStringLiteral("is_manual_pinpoint"),
                        QStringLiteral("pinpoint"),  QStringLiteral("cluster_setup")};
    if (fileVersion > 0)
        columns << QStringLiteral("is_mute");
    if (fileVersion > 4)
        columns << QStringLiteral("auto_eq_id");
    if (fileVersion > 8)
        columns << QStringLiteral("is_solo");
    if (fileVersion > 17)
        columns << QStringLiteral("is_flipped");
    return columns;
}

LoudspeakerSystemObject::LoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row)
    : RiggableDeviceObject(model, row), m_actions(new APOActionManager(this))
{
    m_icon.addFile(QStringLiteral(":/systemspeaker.png"));
    m_icon.addFile(QStringLiteral(":/systemspeaker-active.png"), QSize(), QIcon::Active, QIcon::Off);
    m_mutedIcon.addFile(QStringLiteral(":/systemspeaker-mute.png"));
    m_mutedIcon.addFile(QStringLiteral(":/systemspeaker-mute-active.png"), QSize(), QIcon::Active,
                        QIcon::Off);
    m_actions->addBoolAction(QStringLiteral("ls.is_mute"), tr("Mute in Simulation"));
    m_actions->addBoolAction(QStringLiteral("ls.is_solo"), tr("Solo in Simulation"));
    // Set directly rather than through updateEffectiveMute(), so that no change is announced
    // during construction.
    m_effectivelyMuted = computeEffectiveMute();
    if (AbstractScenarioDb *db = scenarioDb()) {
        if (AbstractSimulation *simulation = db->simulation())
            connect(simulation, &AbstractSimulation::audioSystemChanged, this,
                    &LoudspeakerSystemObject::updateConflict);
    }
    // Listens to the changes of all devices of the model, not just its own, because a solo on
    // another system mutes this one.
    connect(model, &AbstractPersistentObjectsModel::objectChanged, this, [this](int, const QString &field) {
        if (field == QLatin1String("ls.is_mute") || field == QLatin1String("ls.is_solo"))
            updateEffectiveMute();
    });
}

LoudspeakerSystemObject::~LoudspeakerSystemObject() = default;

// The component objects delete no rows themselves, so their rows go here by device id. The device
// row is removed last, after the rows that refer to it.
void LoudspeakerSystemObject::deleteRows()
{
    for (const char *statement : {"DELETE FROM device_loudspeaker_system WHERE device_id=?;",
                                  "DELETE FROM line_array_component WHERE device_id=?;"}) {
        QSqlQuery query(model()->database());
        query.prepare(QString::fromLatin1(statement));
        query.addBindValue(id());
        execOrThrow(query);
    }
    DeviceObject::deleteRows();
}

void LoudspeakerSystemObject::saveRows()
{
    // lsRow() loads the row if it was not read yet, so the update does not write an empty record.
    updateRecord(model()->database(), lsRow(), QStringLiteral("device_loudspeaker_system"));
    DeviceObject::saveRows();
}

QSqlRecord LoudspeakerSystemObject::loadRecord(const QString &alias)
{
    if (alias == QLatin1String("ls"))
        return selectRecord(model()->database(), QStringLiteral("device_loudspeaker_system"),
                            lsColumns(model()->fileVersion()), id());
    return DeviceObject::loadRecord(alias);
}

void LoudspeakerSystemObject::afterValueSet(const QString &key, const QVariant &value)
{
    RiggableDeviceObject::afterValueSet(key, value);
    // Only manual mode is handled here: either switching it on or moving the point while it is on
    // hangs the system anew. Setting a pin point while the mode is automatic has no effect on the
    // hanging.
    if ((key == QLatin1String("ls.is_manual_pinpoint") || key == QLatin1String("ls.pinpoint")) &&
        isManualPinpoint()) {
        hangFromPinpoint();
        emitKeys({QStringLiteral("calc.delta"), QStringLiteral("calc.warnings")});
    }
}

QVariant LoudspeakerSystemObject::calcValue(const QString &name)
{
    if (name == QLatin1String("system_type_name"))
        return systemNameOrUnknown(systemDescription());
    // Index 0 is the base frame, so a list of 5 components is reported as 4. setCalcValue() adds
    // the 1 back.
    if (name == QLatin1String("n_components_wo_baseframe"))
        return componentCount() - 1;
    if (name == QLatin1String("base_setup"))
        return isComponentArray() ? baseFrameDescription().mechanics.partId : lsColumnValue(9).toString();
    if (name == QLatin1String("weight"))
        return totalWeight(0);
    if (name == QLatin1String("delta"))
        return baseFrameDescription().pinPoints.isEmpty() ? 0.0 : hangingAngle();
    if (name == QLatin1String("system_type"))
        return lsColumnValue(1);
    if (name == QLatin1String("is_eff_mute"))
        return m_effectivelyMuted;
    return RiggableDeviceObject::calcValue(name);
}

// Returns the keys whose values changed as a result, for the caller to announce. The edits called
// here reload the routing but do not emit these keys themselves.
QSet<QString> LoudspeakerSystemObject::setCalcValue(const QString &name, const QVariant &value)
{
    if (name == QLatin1String("n_components_wo_baseframe")) {
        setComponentCount(value.toInt() + 1);
        updatePinpoint();
        return {QStringLiteral("calc.weight"), QStringLiteral("calc.delta"), QStringLiteral("calc.warnings")};
    }
    if (name == QLatin1String("base_setup")) {
        // Asked before the edit, because setBaseSetup() rewrites the row and drops the component
        // list.
        const bool array = isComponentArray();
        setBaseSetup(value.toString());
        if (!array)
            return {QStringLiteral("ls.cluster_setup"), QStringLiteral("calc.weight")};
        return {QStringLiteral("ls.is_manual_pinpoint"), QStringLiteral("ls.pinpoint"),
                QStringLiteral("calc.base_setup"),       QStringLiteral("calc.weight"),
                QStringLiteral("calc.warnings"),         QStringLiteral("calc.n_components_wo_baseframe")};
    }
    return RiggableDeviceObject::setCalcValue(name, value);
}

DeviceSpec LoudspeakerSystemObject::deviceSpec()
{
    DeviceSpec device = RiggableDeviceObject::deviceSpec();
    device.systemType = lsColumnValue(1).toString();
    device.clusterSetup = lsColumnValue(9).toString();
    for (LoudspeakerComponentObject *component : componentObjects())
        device.components.append({component->componentType(), component->mountAngle()});
    return device;
}

// With its own DSP the system has a single input. Otherwise the inputs of its parts follow each
// other in list order, and frames add none.
QStringList LoudspeakerSystemObject::inputPortIds()
{
    if (hasOwnDsp())
        return {Qem::systemNodeId()};
    QStringList ports;
    for (LoudspeakerComponentObject *component : componentObjects())
        ports << component->inputPortIds();
    return ports;
}

QIcon LoudspeakerSystemObject::icon()
{
    return m_effectivelyMuted ? m_mutedIcon : m_icon;
}

bool LoudspeakerSystemObject::isPhysicalDevice()
{
    return true;
}

QString LoudspeakerSystemObject::keyPrefix()
{
    return QString();
}

SpeakerSystemDescription LoudspeakerSystemObject::systemDescription()
{
    SpeakerLibrary *library = speakerLibrary();
    return library ? library->speakerSystem(lsColumnValue(1).toString()) : SpeakerSystemDescription();
}

int LoudspeakerSystemObject::componentCount()
{
    ensureComponentsLoaded();
    return m_components.size();
}

std::unique_ptr<RiggableDeviceObject::ComponentProxy> LoudspeakerSystemObject::componentProxy(int i)
{
    ensureComponentsLoaded();
    if (i < 0 || i >= m_components.size())
        return nullptr;
    return std::make_unique<ComponentProxyImplementation>(m_components.at(i));
}

bool LoudspeakerSystemObject::hasDeviceUniqueId()
{
    return !value(QStringLiteral("dsp.unique_id")).isNull();
}

// Returns the angle that was really stored, which may differ from the one asked for. The change
// goes through setValue(), so mountAngleFollowUp() runs as well.
double LoudspeakerSystemObject::setComponentMountAngle(double angle, int i)
{
    const double stored = nearestAllowedAngle(angle, i);
    if (LoudspeakerComponentObject *component = componentAt(i))
        component->setValue(QStringLiteral("mount_angle"), stored);
    return stored;
}

bool LoudspeakerSystemObject::isFlipped()
{
    return lsColumnValue(13).toBool();
}

void LoudspeakerSystemObject::afterComponentsChanged()
{
    // The routing model is handed in separately by setPeerModels(), so it can still be absent
    // here.
    if (devicesModel()->routingModel())
        devicesModel()->reloadRouting();
}

bool LoudspeakerSystemObject::isDeviceSpecOkay()
{
    return true;
}

void LoudspeakerSystemObject::componentValueChanged(const QString &) {}

QSqlRecord &LoudspeakerSystemObject::lsRow()
{
    value(QStringLiteral("ls.device_id")); // reads the row on first use
    return record(QStringLiteral("ls"));
}

QVariant LoudspeakerSystemObject::lsColumnValue(int position)
{
    return lsRow().value(position);
}

QVector3D LoudspeakerSystemObject::position()
{
    return QVector3D(lsColumnValue(2).toFloat(), lsColumnValue(3).toFloat(), lsColumnValue(4).toFloat());
}

float LoudspeakerSystemObject::dirPhi()
{
    return lsColumnValue(5).toFloat();
}

int LoudspeakerSystemObject::pinpoint()
{
    return lsColumnValue(8).toInt();
}

int LoudspeakerSystemObject::autoEqId()
{
    return lsColumnValue(11).toInt();
}

// Unlike autoEqId(), which reads NULL as 0, this tells an unset value apart and gives -1. A file
// too old to have the column ends up the same way.
int LoudspeakerSystemObject::autoEqRow()
{
    const QVariant stored = lsColumnValue(11);
    AbstractPersistentObjectsModel *autoEqs =
        scenarioDb() ? scenarioDb()->table(QStringLiteral("auto_eq")) : nullptr;
    if (stored.isNull() || !autoEqs)
        return -1;
    return autoEqs->rowOfId(stored.toInt());
}

SetupDescription LoudspeakerSystemObject::clusterSetup()
{
    return systemDescription().setup(lsColumnValue(9).toString());
}

bool LoudspeakerSystemObject::hasOwnDsp()
{
    return systemDescription().hasOwnDsp();
}

RiggingSummary LoudspeakerSystemObject::riggingSummary()
{
    // Needed because systemParts() takes the list as it stands and would return nothing for one
    // that was not read yet.
    ensureComponentsLoaded();
    RiggingSummary summary;
    summary.systemDescription = systemDescription();
    summary.isManualPinpoint = isManualPinpoint();
    summary.pinpoint = pinpoint();
    summary.parts = systemParts();
    return summary;
}

void LoudspeakerSystemObject::configureAssembly(SystemCalcContext &context)
{
    // Besides describing the device, this call loads the components. componentValues() further
    // down does not load them itself and relies on it.
    const DeviceSpec device = deviceSpec();
    SystemCalcContext::Identity identity;
    identity.category = device.category;
    identity.vendorId = device.vendorId;
    identity.deviceTypeId = device.deviceTypeId;
    identity.modelId = device.modelId;
    identity.systemType = device.systemType;
    identity.clusterSetup = device.clusterSetup;
    identity.components = device.components;
    // Replaces the whole context, so gain, placement and component values have to be set after it.
    context = SystemCalcContext(speakerLibrary(), devicesModel()->repository(), identity);
    context.setGain(lsColumnValue(6).toDouble());
    context.setPlacement(position(), dirPhi(), isFlipped());
    context.setComponentValues(componentValues());
}

QList<QAction *> LoudspeakerSystemObject::actions() const
{
    return m_actions->actions();
}

// The order sets the priority: the system's own mute wins over its own solo, and its solo wins
// over those of others. With A soloed and B neither muted nor soloed, A plays and B is muted; if A
// is muted as well, both are silent.
bool LoudspeakerSystemObject::computeEffectiveMute()
{
    if (value(QStringLiteral("ls.is_mute")).toBool())
        return true;
    if (value(QStringLiteral("ls.is_solo")).toBool())
        return false;
    for (LoudspeakerSystemObject *system : devicesModel()->loudspeakerSystems()) {
        if (system->value(QStringLiteral("ls.is_solo")).toBool())
            return true;
    }
    return false;
}

void LoudspeakerSystemObject::updateEffectiveMute()
{
    const bool muted = computeEffectiveMute();
    if (muted == m_effectivelyMuted)
        return;
    m_effectivelyMuted = muted;
    Q_EMIT somethingChanged(QStringLiteral("calc.is_eff_mute"));
}

// Announces calc.warnings only when the answer of the simulation differs from the last one, so
// repeated audio system changes stay quiet.
void LoudspeakerSystemObject::updateConflict()
{
    AbstractScenarioDb *db = scenarioDb();
    AbstractSimulation *simulation = db ? db->simulation() : nullptr;
    if (!simulation)
        return;
    const bool conflicting = simulation->isConflictingSpeaker(this);
    if (conflicting == m_conflicting)
        return;
    m_conflicting = conflicting;
    Q_EMIT somethingChanged(QStringLiteral("calc.warnings"));
}

void LoudspeakerSystemObject::emitKeys(const QStringList &keys)
{
    for (const QString &key : keys)
        Q_EMIT somethingChanged(key);
}

// The component list.

void LoudspeakerSystemObject::dropComponents()
{
    // Leaves m_componentsLoaded as it is. Whoever drops the list to have it read again must clear
    // the flag too, or the system appears to have no components.
    for (LoudspeakerComponentObject *component : qAsConst(m_components))
        AbstractPersistentObjectsModel::releaseObject(component);
    m_components.clear();
}

// Row ids give the order of the parts, with the base frame first. Any leftover objects are
// released before reading, so that the list cannot hold a part twice.
void LoudspeakerSystemObject::ensureComponentsLoaded()
{
    if (m_componentsLoaded)
        return;
    dropComponents();
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("SELECT %1\n"
                                 "  FROM line_array_component\n"
                                 "  WHERE device_id=?\n"
                                 "  ORDER BY id;")
                      .arg(LoudspeakerComponentObject::columns().join(QStringLiteral(", "))));
    query.addBindValue(id());
    if (query.exec()) {
        while (query.next())
            createComponentObject(query.record());
    } else {
        qWarning() << "Cannot read the components of" << id();
    }
    // Set after a failed read as well, so the query is not repeated on every access. The list then
    // stays empty, which setComponentCount() checks for.
    m_componentsLoaded = true;
}

LoudspeakerComponentObject *LoudspeakerSystemObject::componentAt(int i)
{
    ensureComponentsLoaded();
    return i >= 0 && i < m_components.size() ? m_components.at(i) : nullptr;
}

QVector<LoudspeakerComponentObject *> LoudspeakerSystemObject::componentObjects()
{
    ensureComponentsLoaded();
    return m_components;
}

// Searches the list as it is, without loading it, and gives -1 for a component that is no longer
// in it.
int LoudspeakerSystemObject::componentIndex(const LoudspeakerComponentObject *component) const
{
    for (int i = 0; i < m_components.size(); ++i) {
        if (m_components.at(i) == component)
            return i;
    }
    return -1;
}

LoudspeakerComponentObject *LoudspeakerSystemObject::createComponentObject(const QSqlRecord &row)
{
    auto *component = new LoudspeakerComponentObject(this, devicesModel(), row);
    // Owned by the system: it goes with it.
    component->setParent(this);
    // The index can be captured for good because single parts are only appended or taken from the
    // end, so a component's position does not shift during its life.
    const int index = m_components.size();
    connect(component, &AbstractPersistentObject::somethingChanged, this, [this, index](const QString &key) {
        componentValueChanged(key);
        Q_EMIT somethingChangedOnComponent(key, index);
    });
    m_components.append(component);
    return component;
}

// Like the two methods after it, this is const and reads only what is loaded. Callers have to make
// sure of that first.
QMap<QString, int> LoudspeakerSystemObject::componentTypeCounts() const
{
    QMap<QString, int> counts;
    for (LoudspeakerComponentObject *component : m_components)
        ++counts[component->componentType()];
    return counts;
}

QVector<QPair<double, int>> LoudspeakerSystemObject::componentValues() const
{
    QVector<QPair<double, int>> values;
    for (LoudspeakerComponentObject *component : m_components)
        values.append({component->gain(), component->filterSetting()});
    return values;
}

QVector<SystemPart> LoudspeakerSystemObject::systemParts() const
{
    QVector<SystemPart> parts;
    for (LoudspeakerComponentObject *component : m_components)
        parts.append(component->systemPart());
    return parts;
}

// Here n includes the base frame. Shrinking removes parts from the end, and growing hangs new ones
// below the last. If the SQL fails, the list is dropped and read again from the restored rows.
void LoudspeakerSystemObject::setComponentCount(int n)
{
    const SpeakerSystemDescription description = systemDescription();
    ensureComponentsLoaded();
    // Without components to grow from (a failed read leaves none) the list is refused like an undefined one.
    if (description.componentIds().isEmpty() || m_components.isEmpty()) {
        qCritical() << "Cannot save components: not defined for" << systemNameOrUnknown(description);
        return;
    }
    n = std::max(n, 1); // the base frame stays
    const int present = m_components.size();
    // Collected up front because the removal loop empties the tail of the list before the DELETE
    // needs the first id to go. With ids 11, 12, 13, 14 and n = 2, the loop drops indexes 3 and 2,
    // and the statement removes ids from 13 on.
    QVector<int> ids;
    for (LoudspeakerComponentObject *component : qAsConst(m_components))
        ids << component->id();
    SystemEditTransition transition(scenarioDb());
    const bool done = runSql([&] {
        if (n < present) {
            for (int i = present - 1; i >= n; --i) {
                // The routes go while component i is still in the list, since port names are
                // derived from that position. Running from the end keeps the remaining indexes
                // valid.
                devicesModel()->deleteComponentRoutes(this, i);
                AbstractPersistentObjectsModel::releaseObject(m_components.takeLast());
            }
            QSqlQuery query(model()->database());
            query.prepare(QStringLiteral("DELETE FROM line_array_component WHERE device_id=? AND id>=?;"));
            query.addBindValue(id());
            query.addBindValue(ids.at(n));
            execOrThrow(query);
            // Leaves only the lambda; the routing reload at the end of the method still runs.
            return;
        }
        const FrameDescription baseFrame = baseFrameDescription();
        for (int k = present; k < n; ++k) {
            // May be a part added in the previous turn, so the array grows one link at a time,
            // each part chosen from what its upper neighbour can carry.
            LoudspeakerComponentObject *above = m_components.at(k - 1);
            const QStringList below = above->geometry().connectedPartIds(description, baseFrame);
            if (below.isEmpty()) {
                qCritical() << "No part may hang below" << above->componentType();
                // Ends the growth without throwing, so the parts already added are kept and the
                // system ends up shorter than asked for.
                break;
            }
            QSqlQuery query(model()->database());
            query.prepare(
                QStringLiteral("INSERT INTO line_array_component(device_id, component_type, mount_angle,\n"
                               "                                 gain, filter_setting)\n"
                               "  VALUES (?, ?, 0, 0, 0);"));
            query.addBindValue(id());
            query.addBindValue(below.first());
            execOrThrow(query);
            // Reads the new row back so that the object starts with its real id and the stored
            // values.
            const QSqlRecord row =
                selectRecord(model()->database(), QStringLiteral("line_array_component"),
                             LoudspeakerComponentObject::columns(), query.lastInsertId().toInt());
            // Appends the object to the list, which has to happen before inputPortIds() is asked,
            // because the port names contain its index.
            LoudspeakerComponentObject *added = createComponentObject(row);
            if (!hasOwnDsp()) {
                for (const QString &port : added->inputPortIds())
                    devicesModel()->addVmDirectRoute(id(), port);
            }
        }
    });
    if (!done) {
        // Objects made or dropped in the rolled-back run no longer match the rows: read them again.
        dropComponents();
        m_componentsLoaded = false;
    }
    afterComponentsChanged();
}

// The id names a frame for component arrays and a cluster setup for all others. Either way the old
// routes and component rows are deleted and new ones written in one runSql call.
void LoudspeakerSystemObject::setBaseSetup(const QString &setupId)
{
    qDebug() << "setBaseSetup on" << name() << ":" << setupId;
    const SpeakerSystemDescription description = systemDescription();
    SystemEditTransition transition(scenarioDb());
    if (!description.id.isEmpty() && description.isComponentArray()) {
        SpeakerLibrary *library = speakerLibrary();
        const FrameDescription frame = library ? library->frameDescription(setupId) : FrameDescription();
        // A copy, because writeBaseSetupRows() changes the cached row in memory, which a database
        // rollback does not undo. The pin-point distance is kept for the same reason.
        const QSqlRecord before = lsRow();
        const float distanceBefore = m_pinpointDistance;
        // With the list dropped and the flag cleared, the next access to the components reads them
        // from the table instead of showing the old parts.
        dropComponents();
        m_componentsLoaded = false;
        const bool done = runSql([&] {
            devicesModel()->deleteInputRoutes(this);
            deleteComponentRows();
            writeBaseSetupRows(description, frame);
        });
        // The restore starts at column 1, since column 0 is device_id, the key, which the edit
        // does not touch.
        if (!done) {
            // The rolled-back row: the cached one follows it again.
            for (int i = 1; i < before.count(); ++i)
                writeField(QStringLiteral("ls.") + before.fieldName(i), before.value(i));
            m_pinpointDistance = distanceBefore;
            // The pin-point choice read the rolled-back rows: their objects go as well.
            dropComponents();
            m_componentsLoaded = false;
        }
    } else {
        const QVariant setupBefore = value(QStringLiteral("ls.cluster_setup"));
        // Stored before the SQL runs, because clusterSetup() inside the lambda resolves the setup
        // from this value.
        storeValue(QStringLiteral("ls.cluster_setup"), setupId);
        dropComponents();
        m_componentsLoaded = false;
        const bool done = runSql([&] {
            devicesModel()->deleteInputRoutes(this);
            deleteComponentRows();
            devicesModel()->insertSetupComponents(description, clusterSetup(), id());
        });
        if (!done)
            writeField(QStringLiteral("ls.cluster_setup"), setupBefore);
    }
    afterComponentsChanged();
}

// Must run inside the caller's runSql, because the inserts throw on failure. The fields are first
// changed in the cached row and written with a single update at the end, so the pin point chosen
// on the way is included.
void LoudspeakerSystemObject::writeBaseSetupRows(const SpeakerSystemDescription &description,
                                                 const FrameDescription &frame)
{
    lsRow();
    writeField(QStringLiteral("ls.system_type"), description.id);
    writeField(QStringLiteral("ls.cluster_setup"), QVariant(QVariant::String));
    writeField(QStringLiteral("ls.is_manual_pinpoint"), false);
    // Comes before the pin-point choice, which depends on the parts that now hang from the frame.
    devicesModel()->insertArrayComponents(description, frame, id());
    if (!frame.pinPoints.isEmpty()) {
        const std::pair<int, float> nearest = nearestPinpoint();
        m_pinpointDistance = nearest.second;
        writeField(QStringLiteral("ls.pinpoint"), nearest.first);
    }
    updateRecord(model()->database(), lsRow(), QStringLiteral("device_loudspeaker_system"));
}

void LoudspeakerSystemObject::deleteComponentRows()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM line_array_component WHERE device_id=?;"));
    query.addBindValue(id());
    execOrThrow(query);
}

// Brings the system to the state in the summary: pin-point mode, count, then each part from top to
// bottom. Pin point and announcements come last, once for the whole change.
void LoudspeakerSystemObject::applySetup(const RiggingSummary &summary)
{
    ensureComponentsLoaded();
    QStringList keys{QStringLiteral("calc.base_setup"), QStringLiteral("calc.weight")};
    const SpeakerSystemDescription &description = summary.systemDescription;
    if (description.isComponentArray()) {
        // The mode is set before the point, because afterValueSet() hangs the system from a new
        // point only when manual mode is already on. In automatic mode the summary's point is
        // ignored.
        setValue(QStringLiteral("ls.is_manual_pinpoint"), summary.isManualPinpoint);
        if (summary.isManualPinpoint)
            setValue(QStringLiteral("ls.pinpoint"), summary.pinpoint);
    }
    if (componentCount() != summary.parts.size()) {
        keys << QStringLiteral("calc.n_components_wo_baseframe");
        setComponentCount(summary.parts.size());
    }
    // A system that refused the count has fewer components than parts.
    const int n = std::min(componentCount(), int(summary.parts.size()));
    // The order from top to bottom matters: changing a part's type can replace the type or angle
    // of the part below, and that part is then put right in its own turn.
    for (int i = 0; i < n; ++i) {
        const SystemPart &part = summary.parts.at(i);
        LoudspeakerComponentObject *component = componentAt(i);
        if (!component)
            break;
        // Skipped for an equal type, since setting it would reset the filter setting, start a new
        // model build and touch the next part.
        if (component->componentType() != part.id())
            component->setValue(QStringLiteral("component_type"), part.id());
        component->setMountAngle(part.mount_angle);
        // Comes after the type, whose change resets the filter setting to 0. Systems with their
        // own DSP keep their components' values, and frames have none to copy.
        if (!description.hasOwnDsp() && part.isComponent()) {
            component->setValue(QStringLiteral("gain"), part.gain);
            component->setValue(QStringLiteral("filter_setting"), part.filter_setting);
        }
    }
    updatePinpoint();
    emitKeys(keys);
}

// Index 0 hangs from no other part, so its angle is returned unchanged, as it is when the
// connection lists no angles. With 0, 1, 2 and 5 allowed, 3.5 lies midway between 2 and 5 and
// becomes 2, as ties go to the lower angle; 7 becomes 5 and -1 becomes 0.
double LoudspeakerSystemObject::nearestAllowedAngle(double angle, int i)
{
    if (i <= 0)
        return angle;
    LoudspeakerComponentObject *above = componentAt(i - 1);
    LoudspeakerComponentObject *component = componentAt(i);
    if (!above || !component)
        return angle;
    QVector<double> allowed =
        above->geometry().connection(component->componentType(), baseFrameDescription()).allowedAngles;
    if (allowed.isEmpty())
        return angle;
    // The search below compares neighbouring entries and needs them ascending. The list is a copy,
    // so the library's order is not touched.
    std::sort(allowed.begin(), allowed.end());
    if (allowed.size() == 1)
        return allowed.first();
    for (int k = 1; k < allowed.size(); ++k) {
        if (angle < allowed.at(k))
            return angle - allowed.at(k - 1) <= allowed.at(k) - angle ? allowed.at(k - 1) : allowed.at(k);
    }
    return allowed.last();
}

// Runs after a part changed its type. The part is fitted to the one above, the one below is fitted
// to it, and its routes are rebuilt. A component that is not in the list is ignored.
void LoudspeakerSystemObject::componentTypeFollowUp(LoudspeakerComponentObject *component)
{
    const int i = componentIndex(component);
    if (i < 0)
        return;
    {
        const CascadeFlag cascade(m_cascading);
        if (i > 0)
            setComponentMountAngle(component->mountAngle(), i);
        if (i < componentCount() - 1) {
            LoudspeakerComponentObject *next = componentAt(i + 1);
            const FrameDescription baseFrame = baseFrameDescription();
            const MechanicsDescription mechanics = component->geometry();
            // A part that can still hang here only has its angle moved to the nearest allowed one.
            // Otherwise it becomes the first type that fits, and setting it calls this method
            // again: if part 2 forces a new type on part 3, part 3 then checks part 4, until one
            // fits or the array ends.
            if (!mechanics.connection(next->componentType(), baseFrame).allowedAngles.isEmpty()) {
                setComponentMountAngle(next->mountAngle(), i + 1);
            } else {
                const QStringList below = mechanics.connectedPartIds(systemDescription(), baseFrame);
                if (below.isEmpty())
                    qCritical() << "No part may hang below" << component->componentType();
                else
                    next->setValue(QStringLiteral("component_type"), below.first());
            }
        }
        const bool done = runSql([&] {
            // The new type can have a different number of inputs and so different port names,
            // which is why the old routes are deleted rather than reused.
            devicesModel()->deleteComponentRoutes(this, i);
            if (!hasOwnDsp()) {
                for (const QString &port : component->inputPortIds())
                    devicesModel()->addVmDirectRoute(id(), port);
            }
        });
        if (!done) {
            dropComponents();
            m_componentsLoaded = false;
        }
    }
    // From here on the cascade scope is closed, so the pin point is worked out from the settled
    // types and angles.
    afterComponentsChanged();
    updatePinpoint();
    emitKeys({QStringLiteral("calc.weight"), QStringLiteral("calc.delta"), QStringLiteral("calc.warnings")});
}

void LoudspeakerSystemObject::mountAngleFollowUp(LoudspeakerComponentObject *)
{
    // During a type cascade the angles of several parts may change; componentTypeFollowUp()
    // updates the pin point and emits these keys itself at its end.
    if (m_cascading)
        return;
    updatePinpoint();
    emitKeys({QStringLiteral("calc.delta"), QStringLiteral("calc.warnings")});
}

} // namespace Tav
