/*
 * Makes several loudspeaker systems act as one device. Reading a group key returns the value its
 * members agree on, and writing one passes it on to the members. A preset of the group's own holds
 * the shared input EQ, and edits to it are mirrored into the member presets. Member signals come
 * back as group keys. Flags suspend mirroring and relaying while the group itself writes, so that
 * one operation does not echo once per member.
 */
#include "logic/scenario/systems/speakergroupobject.h"

#include "core/preset/deviceconfigrepo.h"
#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/look/itemlook.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerlibrary.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace Tav {

namespace {

const QString kMembers = QStringLiteral("members");
// Turns a member's key into a group key: "ls.pos_x" becomes "calc.mbrs.ls.pos_x". memberValue()
// and setCalcValue() cut the "mbrs." part off again.
const QString kMemberPrefix = QStringLiteral("calc.mbrs.");
constexpr int kGroupPresetType = 6502;
constexpr double kDegToRad = 0.017453292519943295;

// Corrects by one turn at most, so the input must lie between -360 and 720. -30 gives 330, while
// 360 stays 360 and does not become 0.
double wrap360(double v)
{
    if (v < 0.0)
        return v + 360.0;
    if (v > 360.0)
        return v - 360.0;
    return v;
}

// Corrects by one turn at most, for inputs between -540 and 540: 190 gives -170. Both -180 and 180
// stay as they are.
double wrap180(double v)
{
    if (v < -180.0)
        return v + 360.0;
    if (v > 180.0)
        return v - 360.0;
    return v;
}

const Ost::TIAddr &inputAddress()
{
    static const Ost::TIAddr address = Ost::TIAddr::fromString(QStringLiteral("/device/input[0]"));
    return address;
}

const QList<Ost::TIAddr> &eqBandPatterns()
{
    // One wildcard pattern per EQ field, built on first use. Together they select the fields that
    // make two bands equal.
    static const QList<Ost::TIAddr> patterns = [] {
        QList<Ost::TIAddr> list;
        for (const char *field : {"eqtype", "frequency", "gain", "quality", "active"})
            list << Ost::TIAddr::patternsFromString(
                QStringLiteral("/device/input[0]/eq[*]/%1").arg(QLatin1String(field)));
        return list;
    }();
    return patterns;
}

const QList<Ost::TIAddr> &firPatterns()
{
    static const QList<Ost::TIAddr> patterns = Ost::TIAddr::patternsFromString(QStringLiteral("/device/output[*]/fir"));
    return patterns;
}

Ost::TIAddr bandAddress(int band, const QString &field)
{
    return Ost::TIAddr::fromString(QStringLiteral("/device/input[0]/eq[%1]/%2").arg(band).arg(field));
}

// Gives 0 for a null preset as well as for one without the input, so loops over bands need no null
// check of their own.
int eqBandCount(const Ost::DPreset *preset)
{
    return preset && preset->contains(inputAddress()) ? preset->childCount(inputAddress(), QStringLiteral("eq")) : 0;
}

QVariant valueIfExists(const Ost::DPreset *preset, const Ost::TIAddr &address)
{
    return preset && preset->contains(address) ? preset->value(address) : QVariant();
}

// Needs a preset that is not null; computeBeamSyncState() rules out null entries before it calls
// this.
QList<QVector<float>> firValues(const Ost::DPreset *preset)
{
    QList<QVector<float>> values;
    for (const Ost::TIAddr &address : preset->addressesOf(firPatterns()))
        values << preset->value(address).value<QVector<float>>();
    return values;
}

const Ost::TIAddr &inputGainAddress()
{
    static const Ost::TIAddr address = Ost::TIAddr::fromString(QStringLiteral("/device/input[0]/gain"));
    return address;
}

} // namespace

SpeakerGroupObject::ComponentProxyImplementation::ComponentProxyImplementation(SpeakerGroupObject *group,
                                                                                int index)
    : m_group(group), m_index(index)
{
}

RiggableDeviceObject::ComponentProxy::Target SpeakerGroupObject::ComponentProxyImplementation::target() const
{
    // The group itself answers for the component: "mount_angle" of component 2 is read as
    // "calc.cmpts.2.mount_angle", the value common to the members.
    return {m_group.data(), QStringLiteral("calc.cmpts.%1.").arg(m_index)};
}

RiggableDeviceObject *SpeakerGroupObject::ComponentProxyImplementation::owner() const
{
    return m_group.data();
}

SpeakerGroupObject::SpeakerGroupObject(DevicesModel *model, const QSqlRecord &row) : RiggableDeviceObject(model, row)
{
    if (const Ost::DeviceConfigRepo *repository = model->repository()) {
        // Failure to create the preset is only logged. The group goes on without one, so each use
        // of m_groupPreset has to test it first.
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

// The membership rows go before the base class deletes its own.
void SpeakerGroupObject::deleteRows()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM device_group_devices WHERE group_id=?;"));
    query.addBindValue(id());
    execOrThrow(query);
    DeviceObject::deleteRows();
}

// Brings the table in line with the member list by difference. With 3 and 5 stored and 5 and 8 in
// the list, the row of 3 is deleted, 5 stays and 8 is inserted. The base class saves its part even
// when the members are skipped.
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
        const QSqlDatabase db = model()->database();
        QSqlQuery remove(db);
        // The list varies in length, so the integer ids are written into the text and only the
        // group id is bound. SQLite accepts an empty list, and a group without members then loses
        // all its rows.
        remove.prepare(QStringLiteral("DELETE FROM device_group_devices WHERE group_id=? AND NOT member_id IN (%1);")
                           .arg(idTexts.join(QLatin1Char(','))));
        remove.addBindValue(id());
        execOrThrow(remove);
        if (!tuples.isEmpty()) {
            QSqlQuery insert(db);
            // OR IGNORE passes over rows that would break a uniqueness constraint, so pairs
            // already stored cause no error.
            insert.prepare(QStringLiteral("INSERT OR IGNORE INTO device_group_devices(group_id, member_id) VALUES %1;")
                               .arg(tuples.join(QLatin1Char(','))));
            execOrThrow(insert);
        }
    }
    DeviceObject::saveRows();
}

// Only a read that succeeds marks the members as known, which saveRows() requires before it
// deletes anything.
QSqlQuery SpeakerGroupObject::memberQuery(const QString &rel)
{
    if (rel != kMembers)
        return RiggableDeviceObject::memberQuery(rel);
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("SELECT member_id FROM device_group_devices WHERE group_id=?;"));
    query.addBindValue(id());
    if (!query.exec()) {
        qCritical() << "SELECT members failed for id" << id() << query.lastError().text();
        // The empty query returned below looks like a group without members. The flag tells
        // memberSystems() to forget that result and read again.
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
    // A list set from outside counts as known even if the table was never read, so saveRows() may
    // write it. The signal connections must follow the new members.
    if (key == QLatin1String("m2m.members")) {
        m_membersKnown = true;
        connectMembers();
    }
}

// The sync states are kept results of updateSyncStates(). Stereo and member values are worked out
// from the members on each read.
QVariant SpeakerGroupObject::calcValue(const QString &name)
{
    if (name == QLatin1String("beam_sync_state"))
        return m_beamSyncState;
    if (name == QLatin1String("eq_sync_state"))
        return m_eqSyncState;
    if (name.startsWith(QLatin1String("stereo.")))
        return stereoValue(name.section(QLatin1Char('.'), 1));
    if (name.startsWith(QLatin1String("in.")) || name.startsWith(QLatin1String("mbrs.")) ||
        name.startsWith(QLatin1String("cmpts.")) || name == QLatin1String("rigging") ||
        name == QLatin1String("beam"))
        return commonMemberValue(name);
    return RiggableDeviceObject::calcValue(name);
}

// Passes the value to each member. Names the group does not handle go to the base class.
QSet<QString> SpeakerGroupObject::setCalcValue(const QString &name, const QVariant &value)
{
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    if (name == QLatin1String("in.gain")) {
        // An invalid value, which is also what reading differing gains returns, leaves the
        // members' gains alone.
        if (value.isValid()) {
            for (Ost::DPreset *preset : memberPresets()) {
                if (preset)
                    preset->setValueIfExists(inputGainAddress(), value);
            }
        }
    } else if (name == QLatin1String("in.eq")) {
        // The variant carries a preset pointer. Any other content gives null, which copyInputEq()
        // ignores.
        copyInputEq(value.value<Ost::DPreset *>());
    } else if (name == QLatin1String("beam")) {
        copyBeam(value.value<Ost::DPreset *>());
    } else if (name == QLatin1String("rigging")) {
        // Applying a setup can change many components in each member. With the relay suspended,
        // the plot signal goes out once, after the last member.
        m_riggingRelaySuspended = true;
        const RiggingSummary summary = value.value<RiggingSummary>();
        for (LoudspeakerSystemObject *member : members)
            member->applySetup(summary);
        Q_EMIT mayBeDisplayedInPlotChanged();
        m_riggingRelaySuspended = false;
    } else if (name.startsWith(QLatin1String("stereo."))) {
        setStereoValue(name.section(QLatin1Char('.'), 1), value.toDouble());
    } else if (name.startsWith(QLatin1String("cmpts."))) {
        // "cmpts.2.mount_angle" splits into index 2 and the member's own key "mount_angle".
        // Further dots stay in the key.
        const int index = name.section(QLatin1Char('.'), 1, 1).toInt();
        const QString rest = name.section(QLatin1Char('.'), 2);
        m_riggingRelaySuspended = true;
        for (LoudspeakerSystemObject *member : members) {
            if (LoudspeakerComponentObject *component = member->componentAt(index))
                component->setValue(rest, value);
        }
        m_riggingRelaySuspended = false;
    } else if (name.startsWith(QLatin1String("mbrs."))) {
        const QString rest = name.section(QLatin1Char('.'), 1);
        // Holds back only the group's somethingChanged(); relayMemberKey() still emits
        // memberChanged() for each member.
        m_memberRelaySuspended = true;
        for (LoudspeakerSystemObject *member : members)
            member->setValue(rest, value);
        m_memberRelaySuspended = false;
    } else {
        return RiggableDeviceObject::setCalcValue(name, value);
    }
    return {};
}

QVariant SpeakerGroupObject::memberValue(LoudspeakerSystemObject *member, const QString &name)
{
    if (name == QLatin1String("in.gain")) {
        return valueIfExists(member->dspPreset(), inputGainAddress());
    }
    // EQ and beam are handed out as the whole preset, because a reader needs many of its
    // addresses.
    if (name == QLatin1String("in.eq") || name == QLatin1String("beam"))
        return QVariant::fromValue(member->dspPreset());
    if (name == QLatin1String("rigging"))
        return QVariant::fromValue(member->riggingSummary());
    if (name.startsWith(QLatin1String("cmpts."))) {
        LoudspeakerComponentObject *component = member->componentAt(name.section(QLatin1Char('.'), 1, 1).toInt());
        return component ? component->value(name.section(QLatin1Char('.'), 2)) : QVariant();
    }
    return member->value(name.section(QLatin1Char('.'), 1));
}

// Two members at -3 dB give -3, but -3 and -6 give an invalid value. The invalid value also stands
// for a group without members.
QVariant SpeakerGroupObject::commonMemberValue(const QString &name)
{
    QList<LoudspeakerSystemObject *> members = memberSystems();
    if (name.startsWith(QLatin1String("cmpts."))) {
        // Members without the component are left out.
        const int index = name.section(QLatin1Char('.'), 1, 1).toInt();
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [index](LoudspeakerSystemObject *m) { return !m->componentAt(index); }),
                      members.end());
    }
    if (members.isEmpty())
        return QVariant();
    // These values are presets, and two count as equal only when they are the same object,
    // whatever they contain. Two members with presets of their own thus have no common EQ or beam.
    const bool byIdentity = name == QLatin1String("in.eq") || name == QLatin1String("beam");
    const QVariant first = memberValue(members.first(), name);
    for (int i = 1; i < members.size(); ++i) {
        const QVariant other = memberValue(members.at(i), name);
        const bool equal = byIdentity ? other.value<Ost::DPreset *>() == first.value<Ost::DPreset *>()
                                      : other == first;
        if (!equal)
            return QVariant();
    }
    return first;
}

// Describes two systems as a stereo pair: the middle, the vector from a to b, the direction phi
// square to that vector, and the splay alpha if the pair is symmetric. Positions use x and y only.
// stereoValue() reads the result and setStereoValue() changes one quantity of it.
StereoPairGeometry SpeakerGroupObject::stereoPairGeometry(LoudspeakerSystemObject *a, LoudspeakerSystemObject *b)
{
    StereoPairGeometry g;
    const QVector2D pA = a->position().toVector2D();
    const QVector2D pB = b->position().toVector2D();
    g.mid = (pA + pB) / 2.0f;
    g.v = pB - pA;
    double phiA = a->dirPhi();
    double phiB = b->dirPhi();
    double mean = (phiA + phiB) / 2.0;
    // The plain mean of directions on both sides of 0 points backwards: 350 and 10 give 180, which
    // this corrects to 0.
    if (std::abs(phiB - phiA) > 180.0)
        mean -= 180.0;
    mean = wrap360(mean);
    if (g.v.lengthSquared() == 0.0f) {
        g.phi = mean;
        g.swapped = false;
    } else {
        // Two directions are square to the line, and the one nearer to the mean is taken. With a
        // at (0, 0), b at (0, 10) and both facing 0, l is -90, mean - l is 90 and phi is 0. With
        // both facing 180 the difference wraps to -90, so the pair is swapped and phi is 180.
        const double l = double(std::atan2(-g.v.y(), g.v.x())) / kDegToRad;
        g.swapped = wrap180(mean - l) < 0.0;
        g.phi = g.swapped ? wrap360(l - 90.0) : wrap360(l + 90.0);
    }
    // From here on phiA belongs to the same side of the pair whichever member is first, so the
    // sign of alpha does not depend on member order.
    if (g.swapped)
        std::swap(phiA, phiB);
    const double d1 = wrap180(g.phi - phiA);
    const double d2 = wrap180(g.phi - phiB);
    const double half = (d1 - d2) / 2.0;
    // Alpha is set only if both turn away from phi by the same amount in opposite senses, within
    // 0.05 degrees. For phi 0, directions 350 and 10 give d1 = 10, d2 = -10 and alpha 10.
    // Directions 350 and 20 leave it unset.
    if (std::abs(half) < 90.0 && std::abs(d1 + d2) < 0.05)
        g.alpha = half;
    return g;
}

QVariant SpeakerGroupObject::stereoValue(const QString &name)
{
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    // Stereo values exist only for exactly two members.
    if (members.size() != 2)
        return QVariant();
    const StereoPairGeometry g = stereoPairGeometry(members.first(), members.last());
    if (name == QLatin1String("x"))
        return g.mid.x();
    if (name == QLatin1String("y"))
        return g.mid.y();
    if (name == QLatin1String("d"))
        return g.v.length();
    if (name == QLatin1String("phi"))
        return g.phi;
    if (name == QLatin1String("alpha"))
        return g.alpha ? QVariant(*g.alpha) : QVariant();
    return QVariant();
}

// Takes the current geometry, replaces one quantity and writes back the positions or directions
// that follow from it. The rest of the geometry is kept.
void SpeakerGroupObject::setStereoValue(const QString &name, double t)
{
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    if (members.size() != 2)
        return;
    LoudspeakerSystemObject *a = members.first();
    LoudspeakerSystemObject *b = members.last();
    m_memberRelaySuspended = true;
    StereoPairGeometry g = stereoPairGeometry(a, b);
    // Writes each chosen axis as the middle minus and plus half the vector: middle 4 and v 2 put a
    // at 3 and b at 5.
    const auto place = [&](bool x, bool y) {
        if (x)
            a->setValue(QStringLiteral("ls.pos_x"), double(g.mid.x() - g.v.x() / 2.0f));
        if (y)
            a->setValue(QStringLiteral("ls.pos_y"), double(g.mid.y() - g.v.y() / 2.0f));
        if (x)
            b->setValue(QStringLiteral("ls.pos_x"), double(g.mid.x() + g.v.x() / 2.0f));
        if (y)
            b->setValue(QStringLiteral("ls.pos_y"), double(g.mid.y() + g.v.y() / 2.0f));
    };
    if (name == QLatin1String("x")) {
        g.mid.setX(float(t));
        place(true, false);
    } else if (name == QLatin1String("y")) {
        g.mid.setY(float(t));
        place(false, true);
    } else if (name == QLatin1String("d")) {
        const float length = g.v.length();
        // Members at one point give no direction along which to move them apart, and the scaling
        // would divide by zero.
        if (length == 0.0f) {
            qWarning() << "Stereo distance of speaker group" << id() << "not set: both members at one point";
        } else {
            // Only the length changes, the middle stays: from 4 m to 6 m, v is multiplied by 1.5.
            g.v *= float(t) / length;
            a->setValue(QStringLiteral("ls.pos_x"), double(g.mid.x() - g.v.x() / 2.0f));
            a->setValue(QStringLiteral("ls.pos_y"), double(g.mid.y() - g.v.y() / 2.0f));
            b->setValue(QStringLiteral("ls.pos_x"), double(g.mid.x() + g.v.x() / 2.0f));
            b->setValue(QStringLiteral("ls.pos_y"), double(g.mid.y() + g.v.y() / 2.0f));
        }
    } else if (name == QLatin1String("alpha")) {
        const double half = wrap180(t);
        // The reverse of stereoPairGeometry(): with phi 0 and a half angle of 10, a gets 350 and b
        // gets 10. In a swapped pair they trade places.
        const double sign = g.swapped ? -1.0 : 1.0;
        a->setValue(QStringLiteral("ls.dir_phi"), wrap360(g.phi - sign * half));
        b->setValue(QStringLiteral("ls.dir_phi"), wrap360(g.phi + sign * half));
    } else if (name == QLatin1String("phi")) {
        const double p = wrap360(t);
        // The negative length keeps a swapped pair swapped, so each member stays on its own side
        // as the pair turns about its middle.
        const float u = g.swapped ? -g.v.length() : g.v.length();
        const float rad = float(p * kDegToRad);
        // The inverse of the atan2 step in stereoPairGeometry(): phi 90 and length 4 give v = (4,
        // 0) for a pair that is not swapped.
        g.v = QVector2D(std::sin(rad) * u, std::cos(rad) * u);
        double dirA = 0.0;
        double dirB = 0.0;
        // This is the splay measured before the turn, so a symmetric pair keeps it.
        if (g.alpha) {
            const double sign = g.swapped ? -1.0 : 1.0;
            dirA = wrap360(p - sign * *g.alpha);
            dirB = wrap360(p + sign * *g.alpha);
        } else {
            // No symmetric splay: the pair turns as a whole, each keeping its own offset from phi.
            qWarning() << "Stereo direction of speaker group" << id() << "set on an unsymmetric pair";
            dirA = wrap360(a->dirPhi() + (p - g.phi));
            dirB = wrap360(b->dirPhi() + (p - g.phi));
        }
        a->setValue(QStringLiteral("ls.pos_x"), double(g.mid.x() - g.v.x() / 2.0f));
        a->setValue(QStringLiteral("ls.pos_y"), double(g.mid.y() - g.v.y() / 2.0f));
        a->setValue(QStringLiteral("ls.dir_phi"), dirA);
        b->setValue(QStringLiteral("ls.pos_x"), double(g.mid.x() + g.v.x() / 2.0f));
        b->setValue(QStringLiteral("ls.pos_y"), double(g.mid.y() + g.v.y() / 2.0f));
        b->setValue(QStringLiteral("ls.dir_phi"), dirB);
    }
    m_memberRelaySuspended = false;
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

// Members of different system types have no common type, so the group's description is empty and
// isComponentArray() is false.
SpeakerSystemDescription SpeakerGroupObject::systemDescription()
{
    const QVariant type = value(QStringLiteral("calc.mbrs.ls.system_type"));
    SpeakerLibrary *library = speakerLibrary();
    if (!type.isValid() || !library)
        return SpeakerSystemDescription();
    return library->speakerSystem(type.toString());
}

// Returns 0 without members and -1 when their counts differ, so a caller must not use the result
// as a size unchecked.
int SpeakerGroupObject::componentCount()
{
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    if (members.isEmpty())
        return 0;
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

// Each member corrects the angle for itself, and the last member's stored value is returned.
// Without members the angle comes back unchanged. The group announces the new angle once in place
// of a relay per member.
double SpeakerGroupObject::setComponentMountAngle(double angle, int i)
{
    m_riggingRelaySuspended = true;
    double stored = angle;
    for (LoudspeakerSystemObject *member : memberSystems())
        stored = member->setComponentMountAngle(angle, i);
    Q_EMIT somethingChanged(QStringLiteral("calc.cmpts.%1.mount_angle").arg(i));
    m_riggingRelaySuspended = false;
    return stored;
}

// Turns the member ids into objects. Ids that have no row in the model, or whose device is no
// loudspeaker system, are left out. The stereo code takes its a and b from the order of this list.
QList<LoudspeakerSystemObject *> SpeakerGroupObject::memberSystems()
{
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
        if (auto *system = row >= 0 ? qobject_cast<LoudspeakerSystemObject *>(devices->deviceAt(row)) : nullptr)
            members << system;
    }
    return members;
}

// Holds one entry per member, in member order. An entry can be null, so users of the list have to
// check.
QList<Ost::DPreset *> SpeakerGroupObject::memberPresets()
{
    QList<Ost::DPreset *> presets;
    for (LoudspeakerSystemObject *member : memberSystems())
        presets << member->dspPreset();
    return presets;
}

void SpeakerGroupObject::connectMembers()
{
    // Old connections go first: a member that stays in the group would otherwise be relayed twice.
    for (const QMetaObject::Connection &connection : qAsConst(m_memberConnections))
        disconnect(connection);
    m_memberConnections.clear();
    for (LoudspeakerSystemObject *member : memberSystems()) {
        // The slot must not keep a plain pointer to a member that may be deleted; the guard turns
        // null then.
        QPointer<LoudspeakerSystemObject> guarded(member);
        m_memberConnections << connect(member, &AbstractPersistentObject::somethingChanged, this,
                                       [this, guarded](const QString &column) {
                                           if (guarded)
                                               relayMemberKey(guarded.data(), column);
                                       });
        m_memberConnections << connect(member, &RiggableDeviceObject::somethingChangedOnComponent, this,
                                       [this](const QString &, int) { relayComponentKey(); });
    }
    // A changed set of members can change what counts as in sync.
    updateSyncStates();
}

void SpeakerGroupObject::updateSyncStates()
{
    updateEqSyncState();
    m_beamSyncState = computeBeamSyncState();
    Q_EMIT somethingChanged(QStringLiteral("calc.beam_sync_state"));
}

// Loads the EQ of the first member into the group preset, cut to the bands that all members have,
// and checks the members against it. With 16 and 8 bands, 8 are compared, and the first member is
// in sync only if its bands 8 to 15 are inactive.
void SpeakerGroupObject::updateEqSyncState()
{
    const QList<Ost::DPreset *> presets = memberPresets();
    int bands = 0;
    // The first preset sets the count, because a minimum taken with the initial 0 would stay 0. A
    // null preset counts as 0 bands and so ends the comparison early.
    for (int i = 0; i < presets.size(); ++i)
        bands = i == 0 ? eqBandCount(presets.at(i)) : std::min(bands, eqBandCount(presets.at(i)));
    // Resizing the group preset is no edit to mirror.
    m_mirroringSuspended = true;
    if (m_groupPreset && m_groupPreset->contains(inputAddress()))
        m_groupPreset->setChildCount(inputAddress(), QStringLiteral("eq"), bands);
    if (bands == 0 || !m_groupPreset) {
        m_eqSyncState = true;
        m_mirroringSuspended = false;
        return;
    }
    const QList<Ost::TIAddr> addresses = m_groupPreset->addressesOf(eqBandPatterns());
    for (const Ost::TIAddr &address : addresses)
        m_groupPreset->setValue(address, valueIfExists(presets.first(), address), false);
    bool synchronous = true;
    for (const Ost::DPreset *preset : presets) {
        for (const Ost::TIAddr &address : addresses)
            synchronous = synchronous && valueIfExists(preset, address) == m_groupPreset->value(address);
        // Bands the group preset cannot show must be off, or this member would sound different
        // from what the group displays.
        for (int band = bands; band < eqBandCount(preset); ++band)
            synchronous = synchronous && !valueIfExists(preset, bandAddress(band, QStringLiteral("active"))).toBool();
    }
    m_eqSyncState = synchronous;
    Q_EMIT somethingChanged(QStringLiteral("calc.eq_sync_state"));
    m_mirroringSuspended = false;
}

// Compares the number of outputs, then the FIR values without tolerance. Nothing is compared, and
// the result is true, when there are no members or one has no preset.
bool SpeakerGroupObject::computeBeamSyncState()
{
    const QList<Ost::DPreset *> presets = memberPresets();
    if (presets.isEmpty() || presets.contains(nullptr))
        return true;
    const int outputs = outputCount(*presets.first());
    for (const Ost::DPreset *preset : presets) {
        if (outputCount(*preset) != outputs)
            return false;
    }
    const QList<QVector<float>> first = firValues(presets.first());
    for (const Ost::DPreset *preset : presets) {
        if (firValues(preset) != first)
            return false;
    }
    return true;
}

void SpeakerGroupObject::copyInputEq(Ost::DPreset *source)
{
    if (!source || !m_groupPreset)
        return;
    const QList<Ost::DPreset *> presets = memberPresets();
    // The loop writes to the members directly, so mirroring the group preset's changes would write
    // everything twice.
    m_mirroringSuspended = true;
    bool shorter = false;
    for (const Ost::TIAddr &address : m_groupPreset->addressesOf(eqBandPatterns())) {
        if (!source->contains(address)) {
            // The source has fewer bands: the group's further bands stay as they are.
            shorter = true;
            continue;
        }
        const QVariant value = source->value(address);
        m_groupPreset->setValue(address, value, false);
        for (Ost::DPreset *preset : presets) {
            if (preset)
                preset->setValueIfExists(address, value);
        }
    }
    if (shorter)
        qWarning() << "Input EQ copied to speaker group" << id() << "from a preset with fewer bands";
    // Bands beyond those of the group preset are switched off, so that no old filter stays active
    // where the group cannot show it.
    const int groupBands = eqBandCount(m_groupPreset);
    for (Ost::DPreset *preset : presets) {
        for (int band = groupBands; band < eqBandCount(preset); ++band)
            preset->setValue(bandAddress(band, QStringLiteral("active")), false, false);
    }
    m_mirroringSuspended = false;
}

void SpeakerGroupObject::copyBeam(Ost::DPreset *source)
{
    if (!source)
        return;
    static const Ost::TIAddr algorithmId = Ost::TIAddr::fromString(QStringLiteral("/device/algorithm-id"));
    static const Ost::TIAddr algorithmVersion = Ost::TIAddr::fromString(QStringLiteral("/device/algorithm-version"));
    // A source without an algorithm id reads as 0 and is treated like any value other than 3.
    const int algorithm = valueIfExists(source, algorithmId).toInt();
    const QList<LoudspeakerSystemObject *> members = memberSystems();
    m_mirroringSuspended = true;
    for (LoudspeakerSystemObject *member : members) {
        Ost::DPreset *preset = member->dspPreset();
        // The source can be the preset of one of the members, since reading "beam" hands that out.
        if (!preset || preset == source)
            continue;
        bool skipped = false;
        // The write stands before || on purpose: with skipped first, the first failure would stop
        // the copying of all later FIR sets.
        for (const Ost::TIAddr &address : source->addressesOf(firPatterns()))
            skipped = !preset->setValueIfExists(address, source->value(address)) || skipped;
        if (skipped)
            qWarning() << "Beam copied to" << member->id() << "without the FIR sets it has no output for";
        // Id and filter state are set as a pair: 3 goes with state 0, and everything else becomes
        // 4 with state 3.
        preset->setValueIfExists(algorithmId, algorithm == 3 ? 3 : 4);
        preset->setValueIfExists(algorithmVersion, 0);
        member->setFilterState(algorithm == 3 ? 0 : 3);
    }
    m_mirroringSuspended = false;
}

// Carries a single edit of the group preset to the member presets. It does nothing while the group
// fills its own preset, which would otherwise overwrite members with values only loaded for
// comparison.
void SpeakerGroupObject::mirror(const Ost::TIAddr &address)
{
    if (m_mirroringSuspended || !m_groupPreset)
        return;
    const QVariant value = m_groupPreset->value(address);
    for (Ost::DPreset *preset : memberPresets()) {
        if (preset)
            preset->setValue(address, value, false);
    }
}

void SpeakerGroupObject::relayMemberKey(LoudspeakerSystemObject *member, const QString &key)
{
    // The sync states are brought up to date before the signals below, so that listeners read
    // current ones.
    if (key == QLatin1String("dsp.user_preset"))
        updateSyncStates();
    Q_EMIT memberChanged(member, key);
    // A change of "ls.pos_x" in a member is announced as "calc.mbrs.ls.pos_x", the key under which
    // the group answers it.
    if (!m_memberRelaySuspended)
        Q_EMIT somethingChanged(kMemberPrefix + key);
    if (key == QLatin1String("ls.pos_z") || key == QLatin1String("calc.base_setup"))
        Q_EMIT mayBeDisplayedInPlotChanged();
}

// A change in any component is announced as a change of the whole rigging, so key and index are
// not passed in. Group operations that suspend this relay send their own signals where needed.
void SpeakerGroupObject::relayComponentKey()
{
    if (m_riggingRelaySuspended)
        return;
    Q_EMIT somethingChanged(QStringLiteral("calc.rigging"));
    Q_EMIT mayBeDisplayedInPlotChanged();
}

} // namespace Tav
