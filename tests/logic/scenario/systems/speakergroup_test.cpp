// A speaker group: its member rows in device_group_devices, members looked up in the devices model, the
// riggable operations over the members, the relays of member changes, and component proxies.

#include "logic/scenario/systems/speakergroupobject.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <QSignalSpy>

using OstTest::LogCapture;
using OstTest::partB;

namespace {

constexpr int kGroupId = 50;

// Works on one group row written by SQL. The helpers read the member table directly, so a test can
// compare what is stored with what the group object reports.
class SpeakerGroupTest : public OstTest::SpeakerSystemTest
{
protected:
    // The group row with the given member rows, then a full reload.
    Tav::SpeakerGroupObject *addGroup(const QVector<int> &members)
    {
        // Rows of category 3 are the ones the devices model turns into speaker group objects.
        exec(QString("INSERT INTO device(id, category, name) VALUES (%1, 3, 'Group');").arg(kGroupId));
        for (int member : members)
            exec("INSERT INTO device_group_devices(group_id, member_id) VALUES (?, ?);", {kGroupId, member});
        return reloadedGroup();
    }
    // Fetches the group again by id after the reload, so callers should use the returned pointer
    // and not one from before. The result is null if the row does not hold a group.
    Tav::SpeakerGroupObject *reloadedGroup()
    {
        manager->reloadAll();
        return qobject_cast<Tav::SpeakerGroupObject *>(devices->objectAt(devices->rowOfId(kGroupId)));
    }
    // Sorted by member id, so this shows which members are stored but not their order. idsOf shows
    // the order.
    QString memberRows() const
    {
        return rows(QString("SELECT member_id FROM device_group_devices WHERE group_id = %1 ORDER BY member_id;")
                        .arg(kGroupId));
    }
    static QList<int> idsOf(const QList<Tav::LoudspeakerSystemObject *> &systems)
    {
        QList<int> ids;
        for (Tav::LoudspeakerSystemObject *system : systems)
            ids << system->id();
        return ids;
    }
    static QVariant idList(const QVector<int> &ids) { return QVariant::fromValue(ids); }
};

} // namespace

// Saving makes the stored rows match the list, adding and removing as needed. A list that could
// not be read must not be written back as an empty one, or a later save would delete all members.
TEST_F(SpeakerGroupTest, MemberRowsFollowTheListAndSurviveAFailedRead)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    Tav::SpeakerGroupObject *group = addGroup({a});
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isPermanent());
    EXPECT_FALSE(group->isRemovable());
    EXPECT_EQ(idsOf(group->memberSystems()), QList<int>{a});

    // The second round saves the same list again, which must neither duplicate nor drop rows.
    for (int round = 0; round < 2; ++round) {
        group->setValue("m2m.members", idList({b, a}));
        group->save();
        EXPECT_EQ(memberRows(), QString("%1\n%2").arg(a).arg(b));
    }
    // The object keeps the order it was given, b before a, although the rows above come out
    // sorted.
    EXPECT_EQ(idsOf(group->memberSystems()), (QList<int>{b, a}));
    group->setValue("m2m.members", idList({b}));
    group->save();
    EXPECT_EQ(memberRows(), QString::number(b));
    group->setValue("m2m.members", idList({}));
    group->save();
    EXPECT_EQ(memberRows(), "");

    // A relation that cannot be read is not taken for an empty one.
    group->setValue("m2m.members", idList({a, b}));
    group->save();
    // With the table renamed, the query for the members fails during the reload, which differs
    // from a query that finds no rows.
    rows("ALTER TABLE device_group_devices RENAME TO hidden_members;");
    {
        LogCapture log;
        group = reloadedGroup();
        EXPECT_TRUE(group->memberSystems().isEmpty());
        EXPECT_GE(log.count(QtCriticalMsg, "SELECT members failed for id"), 1);
    }
    rows("ALTER TABLE hidden_members RENAME TO device_group_devices;");
    // Saves the group that was loaded while its members were unreadable. Just the name was
    // changed, so the member rows must still be there.
    group->setValue("name", "Renamed");
    group->save();
    EXPECT_EQ(rows(QString("SELECT name FROM device WHERE id = %1;").arg(kGroupId)), "Renamed");
    EXPECT_EQ(memberRows(), QString("%1\n%2").arg(a).arg(b));
    // The members are found again without another reload, now that the table is back.
    EXPECT_EQ(idsOf(group->memberSystems()), (QList<int>{a, b}));
}

// The group answers for its members as one device: a common value if they agree, an invalid value
// or -1 if they differ, and a neutral answer if there are none.
TEST_F(SpeakerGroupTest, RiggableOperationsOverTheMembers)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    // 1 is the virtual matrix, 999 no device at all.
    exec("PRAGMA foreign_keys = OFF;");
    // Neither extra id appears among the member systems, but both rows are accepted and do not
    // disturb the order of a and b.
    Tav::SpeakerGroupObject *group = addGroup({1, a, b, 999});
    EXPECT_EQ(idsOf(group->memberSystems()), (QList<int>{a, b}));
    EXPECT_EQ(group->componentCount(), 4);
    EXPECT_EQ(group->systemDescription().id, "acme.line.arr");
    EXPECT_EQ(group->value("calc.mbrs.ls.system_type").toString(), "acme.line.arr");
    EXPECT_FALSE(group->hasDeviceUniqueId());

    // Records the keys the group announces, to tell which of its values are reported as changed.
    QSignalSpy changed(group, &Tav::AbstractPersistentObject::somethingChanged);
    // Component 2 hangs from A: 0, 2 and 4 degrees.
    EXPECT_EQ(group->setComponentMountAngle(3.0, 2), 2.0);
    // The requested 3.0 lies between two allowed angles and becomes 2.0. The group returns that
    // angle, and both members have taken it.
    EXPECT_EQ(systemOf(a)->componentAt(2)->mountAngle(), 2.0);
    EXPECT_EQ(systemOf(b)->componentAt(2)->mountAngle(), 2.0);
    QStringList keys;
    for (const QList<QVariant> &call : changed)
        keys << call.at(0).toString();
    // An angle set through the group is announced under the component's own key and not as a
    // change of the whole rigging.
    EXPECT_FALSE(keys.contains("calc.rigging"));
    EXPECT_TRUE(keys.contains("calc.cmpts.2.mount_angle"));

    // B now has two cabinets and a frame, 3 components against 4 in A, so there is no common
    // count.
    systemOf(b)->setValue("calc.n_components_wo_baseframe", 2);
    EXPECT_EQ(group->componentCount(), -1);
    // With B alone at 1.5 the two heights differ and the group has no value. It gets one as soon
    // as A follows.
    systemOf(b)->setValue("ls.pos_z", 1.5);
    EXPECT_FALSE(group->value("calc.mbrs.ls.pos_z").isValid());
    systemOf(a)->setValue("ls.pos_z", 1.5);
    EXPECT_EQ(group->value("calc.mbrs.ls.pos_z").toDouble(), 1.5);

    // No members gives a count of 0, which is distinct from the -1 of members that disagree.
    group->setValue("m2m.members", idList({}));
    EXPECT_EQ(group->componentCount(), 0);
    EXPECT_TRUE(group->systemDescription().id.isEmpty());
    changed.clear();
    // Without members there are no allowed angles to choose from, so 3.3 comes back unchanged and
    // is announced exactly once.
    EXPECT_EQ(group->setComponentMountAngle(3.3, 1), 3.3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "calc.cmpts.1.mount_angle");
}

// One change in a member raises several signals of the group. They are collected in a single list
// because their sequence matters: first the member's own field, then the group's key, then the
// plot.
TEST_F(SpeakerGroupTest, MemberChangesAreRelayedInOrder)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    Tav::SpeakerGroupObject *group = addGroup({a});
    QStringList events;
    QObject::connect(group, &Tav::SpeakerGroupObject::memberChanged, group,
                     [&events](Tav::LoudspeakerSystemObject *, const QString &field) { events << "member " + field; });
    QObject::connect(group, &Tav::AbstractPersistentObject::somethingChanged, group,
                     [&events](const QString &key) { events << key; });
    QObject::connect(group, &Tav::SpeakerGroupObject::mayBeDisplayedInPlotChanged, group,
                     [&events] { events << "plot"; });
    systemOf(a)->setValue("ls.pos_z", 2.0);
    EXPECT_EQ(events, (QStringList{"member ls.pos_z", "calc.mbrs.ls.pos_z", "plot"}));

    events.clear();
    // Changing a component raises more signals than the rigging key, so its position is looked up
    // instead of comparing the whole list.
    systemOf(a)->componentAt(3)->setValue("component_type", partB);
    const int rigging = events.indexOf("calc.rigging");
    ASSERT_GE(rigging, 0);
    // value() gives an empty string past the end, so a missing plot signal fails the check and
    // does not stop the program.
    EXPECT_EQ(events.value(rigging + 1), "plot");

    // A member added later is connected at once.
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    // Setting the list is enough to connect B: there is neither a save nor a reload before its
    // change is expected.
    group->setValue("m2m.members", idList({a, b}));
    events.clear();
    systemOf(b)->setValue("ls.pos_x", 3.0);
    // Unlike the change with a single member above, this one brings no plot signal.
    EXPECT_EQ(events, (QStringList{"member ls.pos_x", "calc.mbrs.ls.pos_x"}));
}

// The test owns the proxy, which may therefore live longer than the group. It then has to report
// null for target and owner instead of a dangling pointer.
TEST_F(SpeakerGroupTest, ComponentProxiesOutliveTheGroup)
{
    Tav::SpeakerGroupObject *group = addGroup({});
    // The group has no members, yet a proxy for component 3 can be made: the index just goes into
    // the key prefix.
    const std::unique_ptr<Tav::RiggableDeviceObject::ComponentProxy> proxy = group->componentProxy(3);
    EXPECT_EQ(proxy->target().first, group);
    EXPECT_EQ(proxy->target().second, "calc.cmpts.3.");
    EXPECT_EQ(proxy->owner(), group);
    exec(QString("DELETE FROM device WHERE id = %1;").arg(kGroupId));
    manager->reloadAll();
    // No event loop runs in the test, so objects marked for later deletion are destroyed here by
    // hand. Before that, the group could still exist and the next checks would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(proxy->target().first, nullptr);
    EXPECT_EQ(proxy->owner(), nullptr);
}

namespace {

class StereoPairTest : public SpeakerGroupTest
{
protected:
    // n single systems at (4 i, 0), facing 90.
    Tav::SpeakerGroupObject *addPair(int n = 2)
    {
        QVector<int> ids;
        for (int i = 0; i < n; ++i) {
            const int id = devices->addSpeakerSystem("acme.line.single", QString("S%1").arg(i));
            ids << id;
        }
        // addGroup reloads the model, so the members are fetched through the new group and placed
        // afterwards.
        Tav::SpeakerGroupObject *group = addGroup(ids);
        for (int i = 0; i < n; ++i) {
            member(group, i)->setValue("ls.pos_x", 4.0 * i);
            member(group, i)->setValue("ls.pos_y", 0.0);
            member(group, i)->setValue("ls.dir_phi", 90.0);
        }
        return group;
    }
    // Follows the order of the member list, and i must be below the number of member systems.
    static Tav::LoudspeakerSystemObject *member(Tav::SpeakerGroupObject *group, int i)
    {
        return group->memberSystems().at(i);
    }
    // An invalid value would turn into 0.0 and could pass for a real result, so validity is
    // checked as well.
    static double stereo(Tav::SpeakerGroupObject *group, const QString &name)
    {
        const QVariant v = group->value("calc.stereo." + name);
        EXPECT_TRUE(v.isValid()) << name.toStdString();
        return v.toDouble();
    }
    // The tolerances allow for rounding, since new positions and directions result from turning
    // the pair.
    static void expectPlaced(Tav::LoudspeakerSystemObject *system, double x, double y, double phi)
    {
        EXPECT_NEAR(system->position().x(), x, 1e-5);
        EXPECT_NEAR(system->position().y(), y, 1e-5);
        EXPECT_NEAR(system->dirPhi(), phi, 1e-4);
    }
};

} // namespace

// The pair at (0, 0) and (4, 0) has its centre at (2, 0) and a distance of 4. phi is the common
// direction and alpha the angle by which the two turn away from it, here 0.
TEST_F(StereoPairTest, PairGeometryReadAndWritten)
{
    Tav::SpeakerGroupObject *group = addPair();
    Tav::LoudspeakerSystemObject *a = member(group, 0);
    Tav::LoudspeakerSystemObject *b = member(group, 1);
    EXPECT_EQ(stereo(group, "x"), 2.0);
    EXPECT_EQ(stereo(group, "y"), 0.0);
    EXPECT_EQ(stereo(group, "d"), 4.0);
    EXPECT_EQ(stereo(group, "phi"), 90.0);
    EXPECT_EQ(stereo(group, "alpha"), 0.0);
    EXPECT_FALSE(group->value("calc.stereo.z").isValid());

    // alpha is taken off the first member and added to the second: 90 - 10 = 80 and 90 + 10 = 100.
    // The positions stay.
    group->setValue("calc.stereo.alpha", 10.0);
    expectPlaced(a, 0.0, 0.0, 80.0);
    expectPlaced(b, 4.0, 0.0, 100.0);
    EXPECT_NEAR(stereo(group, "alpha"), 10.0, 1e-9);

    // Turned to 180, the splay kept: read back as written.
    group->setValue("calc.stereo.phi", 180.0);
    // The pair turns about its centre (2, 0). The half distance of 2 now lies along y, and the
    // directions become 180 - 10 and 180 + 10.
    expectPlaced(a, 2.0, 2.0, 170.0);
    expectPlaced(b, 2.0, -2.0, 190.0);
    EXPECT_NEAR(stereo(group, "phi"), 180.0, 1e-4);
    EXPECT_NEAR(stereo(group, "alpha"), 10.0, 1e-4);

    // A new distance moves both members and keeps the centre: 6 / 2 = 3 to each side of y = 0.
    group->setValue("calc.stereo.d", 6.0);
    expectPlaced(a, 2.0, 3.0, 170.0);
    expectPlaced(b, 2.0, -3.0, 190.0);
    // Moving the centre from (2, 0) to (5, -1) shifts both members by (3, -1), so y = 3 becomes 2
    // and y = -3 becomes -4.
    group->setValue("calc.stereo.x", 5.0);
    group->setValue("calc.stereo.y", -1.0);
    expectPlaced(a, 5.0, 2.0, 170.0);
    expectPlaced(b, 5.0, -4.0, 190.0);
}

TEST_F(StereoPairTest, DirectionsAndDegeneratePairs)
{
    Tav::SpeakerGroupObject *group = addPair();
    Tav::LoudspeakerSystemObject *a = member(group, 0);
    Tav::LoudspeakerSystemObject *b = member(group, 1);
    // Both at one point: phi is the mean of the directions, across 0.
    b->setValue("ls.pos_x", 0.0);
    a->setValue("ls.dir_phi", 350.0);
    b->setValue("ls.dir_phi", 10.0);
    // 350 and 10 average to 0. A plain mean of the numbers would give 180, the opposite direction.
    EXPECT_NEAR(stereo(group, "phi"), 0.0, 1e-9);
    EXPECT_EQ(stereo(group, "d"), 0.0);
    {
        LogCapture log;
        // Two members at one point define no line along which to move them apart, so writing a
        // distance changes nothing.
        group->setValue("calc.stereo.d", 3.0);
        expectPlaced(a, 0.0, 0.0, 350.0);
        expectPlaced(b, 0.0, 0.0, 10.0);
    }

    // Not symmetric about phi: no alpha, and a new phi turns the pair as a whole.
    a->setValue("ls.dir_phi", 80.0);
    b->setValue("ls.pos_x", 4.0);
    b->setValue("ls.dir_phi", 120.0);
    // phi follows from the positions and is 90. The members are off by -10 and +30, which no
    // single alpha describes.
    EXPECT_FALSE(group->value("calc.stereo.alpha").isValid());
    EXPECT_EQ(stereo(group, "phi"), 90.0);
    group->setValue("calc.stereo.phi", 100.0);
    // Going from 90 to 100 adds 10 to both directions, so the uneven offsets are kept.
    EXPECT_NEAR(a->dirPhi(), 90.0, 1e-4);
    EXPECT_NEAR(b->dirPhi(), 130.0, 1e-4);
}

TEST_F(StereoPairTest, OnlyAPairHasStereoValues)
{
    for (int n : {1, 3}) {
        Tav::SpeakerGroupObject *group = addPair(n);
        for (const QString name : {"x", "y", "d", "phi", "alpha"})
            EXPECT_FALSE(group->value("calc.stereo." + name).isValid()) << n;
        // Writing to a group that is no pair has no effect: the first member stays at x = 0.
        group->setValue("calc.stereo.x", 7.0);
        EXPECT_EQ(member(group, 0)->position().x(), 0.0f);
        // Clears the group so that the next round can insert the same id again. The member rows go
        // first because they refer to the group.
        exec(QString("DELETE FROM device_group_devices WHERE group_id = %1;").arg(kGroupId));
        exec(QString("DELETE FROM device WHERE id = %1;").arg(kGroupId));
    }
}

// One write reaches both members, and each of them reports its change, but the group announces its
// own key just once and not once per member.
TEST_F(StereoPairTest, MemberKeysAreWrittenToAllAndAnnouncedOnce)
{
    Tav::SpeakerGroupObject *group = addPair();
    QSignalSpy changed(group, &Tav::AbstractPersistentObject::somethingChanged);
    // The comparison adds 1 for the field in question and 0 for others the members may report.
    int relayed = 0;
    QObject::connect(group, &Tav::SpeakerGroupObject::memberChanged, group,
                     [&relayed](Tav::LoudspeakerSystemObject *, const QString &field) { relayed += field == "ls.pos_z"; });
    group->setValue("calc.mbrs.ls.pos_z", 2.5);
    EXPECT_EQ(member(group, 0)->position().z(), 2.5f);
    EXPECT_EQ(member(group, 1)->position().z(), 2.5f);
    int announced = 0;
    for (const QList<QVariant> &call : changed)
        announced += call.at(0).toString() == "calc.mbrs.ls.pos_z";
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(relayed, 2);
    // No member preset: no input gain.
    EXPECT_FALSE(group->value("calc.in.gain").isValid());
}

TEST_F(SpeakerGroupTest, ComponentAndRiggingKeysOfTheMembers)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    Tav::SpeakerGroupObject *group = addGroup({a, b});
    // Two fresh arrays of the same type have equal riggings, so the group has a common one.
    EXPECT_TRUE(group->value("calc.rigging").isValid());
    group->setValue("calc.cmpts.2.mount_angle", 4.0);
    EXPECT_EQ(systemOf(a)->componentAt(2)->mountAngle(), 4.0);
    EXPECT_EQ(systemOf(b)->componentAt(2)->mountAngle(), 4.0);
    EXPECT_EQ(group->value("calc.cmpts.2.mount_angle").toDouble(), 4.0);
    // One angle that differs takes away both the common angle and the common rigging.
    systemOf(b)->componentAt(2)->setValue("mount_angle", 2.0);
    EXPECT_FALSE(group->value("calc.cmpts.2.mount_angle").isValid());
    EXPECT_FALSE(group->value("calc.rigging").isValid());

    // A's rigging applied to the whole group.
    systemOf(a)->setValue("calc.n_components_wo_baseframe", 2);
    // Starts after A was shortened, so the signals counted come from applying the rigging to the
    // group.
    QSignalSpy plot(group, &Tav::SpeakerGroupObject::mayBeDisplayedInPlotChanged);
    group->setValue("calc.rigging", QVariant::fromValue(systemOf(a)->riggingSummary()));
    // B had three cabinets and takes over A's two, which with the frame makes 3 components.
    EXPECT_EQ(systemOf(b)->componentCount(), 3);
    EXPECT_TRUE(group->value("calc.rigging").isValid());
    EXPECT_FALSE(plot.isEmpty());
}

// The other tests reload through the manager. Here just the devices model is refreshed, and the
// group it creates must already listen to its member.
TEST_F(SpeakerGroupTest, AGroupMadeByARowRefreshIsConnectedAtOnce)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    exec(QString("INSERT INTO device(id, category, name) VALUES (%1, 3, 'Group');").arg(kGroupId));
    exec("INSERT INTO device_group_devices(group_id, member_id) VALUES (?, ?);", {kGroupId, a});
    devices->reload();
    auto *group = qobject_cast<Tav::SpeakerGroupObject *>(devices->objectAt(devices->rowOfId(kGroupId)));
    ASSERT_TRUE(group);
    QStringList fields;
    QObject::connect(group, &Tav::SpeakerGroupObject::memberChanged, group,
                     [&fields](Tav::LoudspeakerSystemObject *, const QString &field) { fields << field; });
    systemOf(a)->setValue("ls.pos_y", 1.0);
    EXPECT_EQ(fields, QStringList{"ls.pos_y"});
}
