// A speaker group: its member rows in device_group_devices, members looked up in the devices model, the
// riggable operations over the members, the relays of member changes, and component proxies.

#include "logic/scenario/speakergroupobject.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <QSignalSpy>

using OstTest::LogCapture;
using OstTest::partB;

namespace {

// Id written explicitly for the group's row, well above the few ids handed out before it, so the
// insert does not collide and the tests can look the group up again.
constexpr int kGroupId = 50;

class SpeakerGroupTest : public OstTest::SpeakerSystemTest
{
protected:
    // The group row with the given member rows, then a full reload.
    Tav::SpeakerGroupObject *addGroup(const QVector<int> &members)
    {
        // Category 3 is what the devices model turns into a speaker group. The row goes straight
        // into the table, so the model knows nothing of it until the reload in reloadedGroup().
        exec(QString("INSERT INTO device(id, category, name) VALUES (%1, 3, 'Group');").arg(kGroupId));
        for (int member : members)
            exec("INSERT INTO device_group_devices(group_id, member_id) VALUES (?, ?);", {kGroupId, member});
        return reloadedGroup();
    }
    // The group is looked up by id again after the reload, because its row number depends on the
    // other devices. The cast gives null when the object found there is not a speaker group.
    Tav::SpeakerGroupObject *reloadedGroup()
    {
        manager->reloadAll();
        return qobject_cast<Tav::SpeakerGroupObject *>(devices->objectAt(devices->rowOfId(kGroupId)));
    }
    // Sorted by member id, so the text shows which rows exist and says nothing about list order:
    // saving {b, a} still reads as a, then b.
    QString memberRows() const
    {
        return rows(QString("SELECT member_id FROM device_group_devices WHERE group_id = %1 ORDER BY member_id;")
                        .arg(kGroupId));
    }
    // Keeps the order of the systems, so comparisons against it also check the members' order.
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

TEST_F(SpeakerGroupTest, MemberRowsFollowTheListAndSurviveAFailedRead)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    Tav::SpeakerGroupObject *group = addGroup({a});
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isPermanent());
    EXPECT_FALSE(group->isRemovable());
    EXPECT_EQ(idsOf(group->memberSystems()), QList<int>{a});

    // The second round saves the same list over its own rows: two rows must come out again,
    // neither doubled nor lost.
    for (int round = 0; round < 2; ++round) {
        group->setValue("m2m.members", idList({b, a}));
        group->save();
        EXPECT_EQ(memberRows(), QString("%1\n%2").arg(a).arg(b));
    }
    // The object keeps the order it was given, b before a, although the rows above were read back
    // sorted by id.
    EXPECT_EQ(idsOf(group->memberSystems()), (QList<int>{b, a}));
    group->setValue("m2m.members", idList({b}));
    group->save();
    EXPECT_EQ(memberRows(), QString::number(b));
    group->setValue("m2m.members", idList({}));
    group->save();
    EXPECT_EQ(memberRows(), "");

    // A relation that cannot be read is not taken for an empty one.
    group->setValue("m2m.members", idList({a, b}));
    // The two rows must be in the table before it is renamed, since they are what a wrong save
    // would destroy.
    group->save();
    // Renaming the table makes the next SELECT of the members fail while its rows stay intact, so
    // they can be put back and compared.
    rows("ALTER TABLE device_group_devices RENAME TO hidden_members;");
    {
        LogCapture log;
        group = reloadedGroup();
        EXPECT_TRUE(group->memberSystems().isEmpty());
        EXPECT_GE(log.count(QtCriticalMsg, "SELECT members failed for id"), 1);
    }
    rows("ALTER TABLE hidden_members RENAME TO device_group_devices;");
    // Saving an unrelated field is the risky step: if the failed read had been kept as an empty
    // list, this save would delete both member rows.
    group->setValue("name", "Renamed");
    group->save();
    EXPECT_EQ(rows(QString("SELECT name FROM device WHERE id = %1;").arg(kGroupId)), "Renamed");
    EXPECT_EQ(memberRows(), QString("%1\n%2").arg(a).arg(b));
    EXPECT_EQ(idsOf(group->memberSystems()), (QList<int>{a, b}));
}

TEST_F(SpeakerGroupTest, RiggableOperationsOverTheMembers)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    // 1 is the virtual matrix, 999 no device at all.
    exec("PRAGMA foreign_keys = OFF;");
    // Four member rows give two systems, since the matrix is no loudspeaker system and 999 finds
    // no device. Id 999 is also why foreign keys are switched off just before.
    Tav::SpeakerGroupObject *group = addGroup({1, a, b, 999});
    EXPECT_EQ(idsOf(group->memberSystems()), (QList<int>{a, b}));
    // Both members have the frame and three default components, and the group reports a count its
    // members share.
    EXPECT_EQ(group->componentCount(), 4);
    EXPECT_EQ(group->systemDescription().id, "acme.line.arr");
    EXPECT_EQ(group->value("calc.mbrs.ls.system_type").toString(), "acme.line.arr");
    EXPECT_FALSE(group->hasDeviceUniqueId());

    QSignalSpy changed(group, &Tav::AbstractPersistentObject::somethingChanged);
    // Component 2 hangs from A: 0, 2 and 4 degrees.
    EXPECT_EQ(group->setComponentMountAngle(3.0, 2), 2.0);
    EXPECT_EQ(systemOf(a)->componentAt(2)->mountAngle(), 2.0);
    EXPECT_EQ(systemOf(b)->componentAt(2)->mountAngle(), 2.0);
    QStringList keys;
    for (const QList<QVariant> &call : changed)
        keys << call.at(0).toString();
    EXPECT_FALSE(keys.contains("calc.rigging"));
    EXPECT_TRUE(keys.contains("calc.cmpts.2.mount_angle"));

    // B now has the frame plus two components, 3 in all, against 4 in A. Members that disagree
    // give -1, not the count of either.
    systemOf(b)->setValue("calc.n_components_wo_baseframe", 2);
    EXPECT_EQ(group->componentCount(), -1);
    // With 1.5 on B alone the members differ and the group's value is invalid; once A has 1.5 too,
    // the common value is back.
    systemOf(b)->setValue("ls.pos_z", 1.5);
    EXPECT_FALSE(group->value("calc.mbrs.ls.pos_z").isValid());
    systemOf(a)->setValue("ls.pos_z", 1.5);
    EXPECT_EQ(group->value("calc.mbrs.ls.pos_z").toDouble(), 1.5);

    group->setValue("m2m.members", idList({}));
    EXPECT_EQ(group->componentCount(), 0);
    EXPECT_TRUE(group->systemDescription().id.isEmpty());
    changed.clear();
    // Without members there are no allowed angles to choose from, so 3.3 comes back unchanged, and
    // the change is still announced exactly once.
    EXPECT_EQ(group->setComponentMountAngle(3.3, 1), 3.3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "calc.cmpts.1.mount_angle");
}

TEST_F(SpeakerGroupTest, MemberChangesAreRelayedInOrder)
{
    const int a = devices->addSpeakerSystem("acme.line.arr", "A");
    Tav::SpeakerGroupObject *group = addGroup({a});
    // Three signals write into one list, so their order relative to each other can be compared,
    // which separate spies would not show.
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
    systemOf(a)->componentAt(3)->setValue("component_type", partB);
    // Changing a part's type may raise further keys, so just the neighbouring pair is checked.
    // indexOf gives -1 when the key is missing, which the assertion catches.
    const int rigging = events.indexOf("calc.rigging");
    ASSERT_GE(rigging, 0);
    // value() yields an empty string past the end of the list, so a missing entry fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(events.value(rigging + 1), "plot");

    // A member added later is connected at once.
    const int b = devices->addSpeakerSystem("acme.line.arr", "B");
    // Neither a save nor a reload follows: setting the list is enough to connect B.
    group->setValue("m2m.members", idList({a, b}));
    events.clear();
    systemOf(b)->setValue("ls.pos_x", 3.0);
    EXPECT_EQ(events, (QStringList{"member ls.pos_x", "calc.mbrs.ls.pos_x"}));
}

TEST_F(SpeakerGroupTest, ComponentProxiesOutliveTheGroup)
{
    Tav::SpeakerGroupObject *group = addGroup({});
    const std::unique_ptr<Tav::RiggableDeviceObject::ComponentProxy> proxy = group->componentProxy(3);
    EXPECT_EQ(proxy->target().first, group);
    EXPECT_EQ(proxy->target().second, "calc.cmpts.3.");
    EXPECT_EQ(proxy->owner(), group);
    exec(QString("DELETE FROM device WHERE id = %1;").arg(kGroupId));
    manager->reloadAll();
    // No event loop runs in the test, so the deferred deletion of the dropped group has to be
    // delivered by hand. After it the proxy must answer null rather than a dangling pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(proxy->target().first, nullptr);
    EXPECT_EQ(proxy->owner(), nullptr);
}
