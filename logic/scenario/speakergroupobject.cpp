/*
 * Lets a group of loudspeaker systems act as one device. Reads under the member prefix are
 * answered from the members and give a value only when they agree, while changes of the group
 * preset are copied into the members' presets. Changes in the members come back as signals over
 * connections that connectMembers rebuilds whenever the relation is set. The members are looked up
 * by id on each call and no list of pointers is kept, so a device that left the model simply drops
 * out. Saving replaces the member rows only once the relation has been read or set.
 */
#include "logic/scenario/speakergroupobject.h"

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/look/itemlook.h"
#include "logic/scenario/devicesmodel.h"
#include "logic/scenario/loudspeakersystemobject.h"
#include "logic/scenario/scenariorecords.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace Tav {

namespace {

const QString kMembers = QStringLiteral("members");
// Whole prefix as seen from outside; calcValue tests for the part after "calc.".
const QString kMemberPrefix = QStringLiteral("calc.mbrs.");
// Same number as ScenarioDbManager::virtualMatrixPresetType but a constant of its own, so a change
// to one does not reach the other.
constexpr int kGroupPresetType = 6502;

} // namespace

SpeakerGroupObject::ComponentProxyImplementation::ComponentProxyImplementation(SpeakerGroupObject *group,
                                                                                int index)
    : m_group(group), m_index(index)
{
}

RiggableDeviceObject::ComponentProxy::Target SpeakerGroupObject::ComponentProxyImplementation::target() const
{
    // Index 2 gives the prefix "calc.cmpts.2.". The group pointer is a QPointer, so it reads null
    // once the group is deleted, and callers have to expect that.
    return {m_group.data(), QStringLiteral("calc.cmpts.%1.").arg(m_index)};
}

RiggableDeviceObject *SpeakerGroupObject::ComponentProxyImplementation::owner() const
{
    return m_group.data();
}

SpeakerGroupObject::SpeakerGroupObject(DevicesModel *model, const QSqlRecord &row) : RiggableDeviceObject(model, row)
{
    if (const Ost::DeviceConfigRepo *repository = model->repository()) {
        // A failure here costs only the preset: m_groupPreset stays null, mirror is not connected
        // and the group remains usable.
        try {
            m_groupPreset = repository->createPreset(kGroupPresetType, this);
        } catch (const std::exception &e) {
            qWarning() << "No group preset for speaker group" << id() << ":" << e.what();
        }
    }
    if (m_groupPreset)
        connect(m_groupPreset, &Ost::DPreset::valueChanged, this, &SpeakerGroupObject::mirror);
}

SpeakerGroupObject::~SpeakerGroupObject() = default;

bool SpeakerGroupObject::isPermanent() const
{
    return true;
}

void SpeakerGroupObject::deleteRows()
{
    // The membership rows go first, before the base class deletes its own.
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM device_group_devices WHERE group_id=?;"));
    query.addBindValue(id());
    execOrThrow(query);
    DeviceObject::deleteRows();
}

void SpeakerGroupObject::saveRows()
{
    // An unread (or unreadable) relation is no empty one: deleting by it would drop every membership.
    if (!m_membersKnown) {
        qWarning() << "Not writing the members of speaker group" << id() << ": they were never read";
    } else {
        const QVector<int> ids = memberRecords(kMembers);
        QStringList idTexts;
        QStringList tuples;
        for (int memberId : ids) {
            idTexts << QString::number(memberId);
            tuples << QStringLiteral("(%1,%2)").arg(id()).arg(memberId);
        }
        // Group 7 with members 3 and 5 deletes its rows whose member is not in (3,5), then inserts
        // (7,3),(7,5), where OR IGNORE passes over pairs a uniqueness constraint already holds.
        // With no members the list is IN (), which SQLite accepts and which matches nothing, so
        // all rows of the group go and the insert is skipped.
        const QSqlDatabase db = model()->database();
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM device_group_devices WHERE group_id=? AND NOT member_id IN (%1);")
                           .arg(idTexts.join(QLatin1Char(','))));
        remove.addBindValue(id());
        execOrThrow(remove);
        if (!tuples.isEmpty()) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT OR IGNORE INTO device_group_devices(group_id, member_id) VALUES %1;")
                               .arg(tuples.join(QLatin1Char(','))));
            execOrThrow(insert);
        }
    }
    DeviceObject::saveRows();
}

QSqlQuery SpeakerGroupObject::memberQuery(const QString &rel)
{
    if (rel != kMembers)
        return RiggableDeviceObject::memberQuery(rel);
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("SELECT member_id FROM device_group_devices WHERE group_id=?;"));
    query.addBindValue(id());
    if (!query.exec()) {
        qCritical() << "SELECT members failed for id" << id() << query.lastError().text();
        // Tells memberSystems to drop the empty result. m_membersKnown is left alone, so a failed
        // first read does not permit a save to delete rows.
        m_memberReadFailed = true;
        return QSqlQuery();
    }
    m_membersKnown = true;
    return query;
}

QStringList SpeakerGroupObject::memberColumns(const QString &rel)
{
    if (rel != kMembers)
        return RiggableDeviceObject::memberColumns(rel);
    return {QStringLiteral("member_id")};
}

void SpeakerGroupObject::afterValueSet(const QString &key, const QVariant &value)
{
    RiggableDeviceObject::afterValueSet(key, value);
    // A relation set from outside counts as known even if it was never read, so the next save
    // writes it. The connections must follow the new members.
    if (key == QLatin1String("m2m.members")) {
        m_membersKnown = true;
        connectMembers();
    }
}

QVariant SpeakerGroupObject::calcValue(const QString &name)
{
    if (name.startsWith(QLatin1String("mbrs.")))
        return commonMemberValue(name);
    return RiggableDeviceObject::calcValue(name);
}

QVariant SpeakerGroupObject::commonMemberValue(const QString &name)
{
    // Cuts off the first section: "mbrs.ls.system_type" becomes "ls.system_type", the key each
    // member is asked for.
    const QString memberKey = name.section(QLatin1Char('.'), 1);
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    if (members.isEmpty())
        return QVariant();
    const QVariant first = members.first()->value(memberKey);
    for (int i = 1; i < members.size(); ++i) {
        // One differing member settles it: values 1, 1, 2 give an invalid variant, while a single
        // member gives its own value.
        if (members.at(i)->value(memberKey) != first)
            return QVariant();
    }
    return first;
}

QIcon SpeakerGroupObject::icon()
{
    static const QIcon groupIcon = OstGui::sharedItemLook().iconNamed(QStringLiteral("article32"));
    return groupIcon;
}

QString SpeakerGroupObject::keyPrefix()
{
    return kMemberPrefix;
}

SpeakerSystemDescription SpeakerGroupObject::systemDescription()
{
    // Invalid when the members are of different types or there are none, and then the description
    // is a default one.
    const QVariant type = value(QStringLiteral("calc.mbrs.ls.system_type"));
    SpeakerLibrary *library = speakerLibrary();
    if (!type.isValid() || !library)
        return SpeakerSystemDescription();
    return library->speakerSystem(type.toString());
}

int SpeakerGroupObject::componentCount()
{
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    if (members.isEmpty())
        return 0;
    // The first member sets the count and the others must match it: 2, 2, 3 gives -1. Callers have
    // to tell this from 0, which also stands for a group without members.
    const int count = members.first()->componentCount();
    for (LoudspeakerSystemObject *member : members) {
        if (member->componentCount() != count)
            return -1;
    }
    return count;
}

std::unique_ptr<RiggableDeviceObject::ComponentProxy> SpeakerGroupObject::componentProxy(int i)
{
    return std::make_unique<ComponentProxyImplementation>(this, i);
}

bool SpeakerGroupObject::hasDeviceUniqueId()
{
    for (LoudspeakerSystemObject *member : memberSystems()) {
        if (member->hasDeviceUniqueId())
            return true;
    }
    return false;
}

double SpeakerGroupObject::setComponentMountAngle(double angle, int i)
{
    // Each member reports its own component change while the loop runs. The flag silences
    // relayComponentKey meanwhile, so the group sends one signal for the component after the loop
    // instead of one per member.
    m_riggingRelaySuspended = true;
    double stored = angle;
    // The result is what the last member stored, or the given angle when there are no members.
    for (LoudspeakerSystemObject *member : memberSystems())
        stored = member->setComponentMountAngle(angle, i);
    Q_EMIT somethingChanged(QStringLiteral("calc.cmpts.%1.mount_angle").arg(i));
    m_riggingRelaySuspended = false;
    return stored;
}

QList<LoudspeakerSystemObject *> SpeakerGroupObject::memberSystems()
{
    // This may run memberQuery, which sets m_memberReadFailed, so the flag is looked at only
    // afterwards.
    const QVector<int> ids = memberRecords(kMembers);
    if (m_memberReadFailed) {
        // Read again next time rather than keep the failure as an empty relation.
        m_memberReadFailed = false;
        forgetMemberRecords(kMembers);
    }
    QList<LoudspeakerSystemObject *> members;
    DevicesModel *devices = devicesModel();
    if (!devices)
        return members;
    for (int memberId : ids) {
        const int row = devices->rowOfId(memberId);
        // Filters out ids without a row and devices of another class, so callers get no null
        // pointers.
        if (auto *system = row >= 0 ? qobject_cast<LoudspeakerSystemObject *>(devices->deviceAt(row)) : nullptr)
            members << system;
    }
    return members;
}

QList<Ost::DPreset *> SpeakerGroupObject::memberPresets()
{
    QList<Ost::DPreset *> presets;
    for (LoudspeakerSystemObject *member : memberSystems())
        presets << member->dspPreset();
    return presets;
}

void SpeakerGroupObject::connectMembers()
{
    // Without this a member that stays in the group would be connected twice and relay each change
    // twice. The handles are kept because a connection to a lambda can only be cut through its
    // handle.
    for (const QMetaObject::Connection &connection : qAsConst(m_memberConnections))
        disconnect(connection);
    m_memberConnections.clear();
    for (LoudspeakerSystemObject *member : memberSystems()) {
        QPointer<LoudspeakerSystemObject> guarded(member);
        m_memberConnections << connect(member, &AbstractPersistentObject::somethingChanged, this,
                                       [this, guarded](const QString &column) {
                                           if (guarded)
                                               relayMemberKey(guarded.data(), column);
                                       });
        m_memberConnections << connect(member, &RiggableDeviceObject::somethingChangedOnComponent, this,
                                       [this](const QString &, int) { relayComponentKey(); });
    }
    // The sync state depends on who the members are, so it is reported even if no member changed.
    Q_EMIT somethingChanged(QStringLiteral("calc.beam_sync_state"));
}

void SpeakerGroupObject::mirror(const Ost::TIAddr &address)
{
    if (m_mirroringSuspended || !m_groupPreset)
        return;
    // Only the address is used from the signal; the value is read back from the group preset. The
    // copy goes one way, from group to members.
    const QVariant value = m_groupPreset->value(address);
    for (Ost::DPreset *preset : memberPresets()) {
        if (preset)
            preset->setValue(address, value, false);
    }
}

void SpeakerGroupObject::relayMemberKey(LoudspeakerSystemObject *member, const QString &key)
{
    if (key == QLatin1String("dsp.user_preset"))
        Q_EMIT somethingChanged(QStringLiteral("calc.beam_sync_state"));
    // A member's "ls.pos_z" goes out three times: as memberChanged with the member, as
    // "calc.mbrs.ls.pos_z" for the group, and as a possible change of the plot.
    Q_EMIT memberChanged(member, key);
    if (!m_memberRelaySuspended)
        Q_EMIT somethingChanged(kMemberPrefix + key);
    if (key == QLatin1String("ls.pos_z") || key == QLatin1String("calc.base_setup"))
        Q_EMIT mayBeDisplayedInPlotChanged();
}

void SpeakerGroupObject::relayComponentKey()
{
    if (m_riggingRelaySuspended)
        return;
    // Whatever column or component changed, the group reports this one coarse key.
    Q_EMIT somethingChanged(QStringLiteral("calc.rigging"));
    Q_EMIT mayBeDisplayedInPlotChanged();
}

} // namespace Tav
