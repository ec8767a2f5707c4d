// The component list of a loudspeaker system: allowed mount angles, growing and shrinking with the routing,
// the cascade of a part change down the array, base setups of both kinds, applying a rigging, and the list
// after a statement that failed.

#include "tests/logic/scenario/speakersystemfixture.h"

#include <QSignalSpy>

using OstTest::frameF;
using OstTest::LogCapture;
using OstTest::partA;
using OstTest::partB;

namespace {

// Holds the helpers that read the tables back as text, so a test can compare the live objects with
// what the database stores. The checks go through both sides because a change can reach one and
// miss the other.
class SystemComponentsTest : public OstTest::SpeakerSystemTest
{
protected:
    // An array F, A, A, A.
    Tav::LoudspeakerSystemObject *addArray()
    {
        // Overwrites arrayId, so the row helpers called with it read the array added last. A test
        // that adds an array in a loop relies on this.
        arrayId = devices->addSpeakerSystem("acme.line.arr", "Arr");
        return systemOf(arrayId);
    }
    QString componentRows(int id) const
    {
        // Ordering by id gives the rows from the top of the array downwards. Columns are joined by
        // '|' and rows by line breaks, which is the layout the expected strings use.
        return rows(
            QString("SELECT component_type, mount_angle, gain, filter_setting FROM line_array_component "
                    "WHERE device_id = %1 ORDER BY id;")
                .arg(id));
    }
    QString inputPorts(int id) const
    {
        // Counts routes from output vm.direct of device 1 alone, sorted as text. With no routes
        // the result is an empty string, and splitting that would give a list of one empty entry,
        // so the empty case is compared unsplit.
        return rows(
            QString("SELECT in_port_id FROM routing WHERE in_device_id = %1 AND out_device_id = 1 AND "
                    "out_port_id = 'vm.direct' ORDER BY in_port_id;")
                .arg(id));
    }
    static QStringList typesOf(Tav::LoudspeakerSystemObject *system)
    {
        QStringList types;
        for (Tav::LoudspeakerComponentObject *component : system->componentObjects())
            types << component->componentType();
        return types;
    }
    static QSet<QString> keysOf(const QSignalSpy &spy)
    {
        // A set drops order and repeats, so the tests check which keys were announced and not how
        // often. Comparing whole sets also fails on a key nobody expected.
        QSet<QString> keys;
        for (const QList<QVariant> &call : spy)
            keys.insert(call.at(0).toString());
        return keys;
    }

    int arrayId = -1;
};

// Port names of a component with several inputs: component 1 with 3 inputs gives component.1.0,
// component.1.1 and component.1.2. Part B appears in the tests as plain "component.1" without a
// second number, so this helper serves part A.
QStringList portRange(int component, int inputs)
{
    QStringList ports;
    for (int j = 0; j < inputs; ++j)
        ports << QString("component.%1.%2").arg(component).arg(j);
    return ports;
}

} // namespace

TEST_F(SystemComponentsTest, MountAnglesSnapToTheAllowedOnes)
{
    Tav::LoudspeakerSystemObject *system = addArray();
    ASSERT_EQ(system->componentCount(), 4);
    // Component 2 hangs from A: 0, 2 and 4 degrees (listed unsorted).
    const struct
    {
        double requested;
        double stored;
    } cases[] = {{3.0, 2.0}, {3.1, 4.0}, {-5.0, 0.0}, {9.0, 4.0}, {2.0, 2.0}, {1.0, 0.0}};
    // A tie goes to the smaller angle: 3.0 is 1 degree from both 2 and 4 and gives 2, and 1.0
    // gives 0. Requests outside the list end at its nearest end, so -5 gives 0 and 9 gives 4.
    for (const auto &c : cases)
        EXPECT_EQ(system->nearestAllowedAngle(c.requested, 2), c.stored) << c.requested;
    // Component 0 hangs from nothing, so there is no list to snap to and the request comes back
    // unchanged.
    EXPECT_EQ(system->nearestAllowedAngle(33.0, 0), 33.0);
    // F to A allows no angle at all.
    EXPECT_EQ(system->nearestAllowedAngle(3.3, 1), 3.3);
    // Edits the library after the system was built. That -40 now gives 7 and not 0 shows two
    // things: the new list replaces the old angles, and the system looks the angles up on each
    // call.
    auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
    link(components[partA].mechanics, partA, {7.0});
    EXPECT_EQ(system->nearestAllowedAngle(-40.0, 2), 7.0);
    EXPECT_EQ(system->nearestAllowedAngle(40.0, 3), 7.0);

    // Stored through the component, with the value returned.
    EXPECT_EQ(system->setComponentMountAngle(1.0, 3), 7.0);
    EXPECT_EQ(system->componentAt(3)->mountAngle(), 7.0);
}

TEST_F(SystemComponentsTest, GrowingAndShrinkingKeepsRowsAndRoutesInStep)
{
    Tav::LoudspeakerSystemObject *system = addArray();
    // This key leaves out the frame, so 2 means three rows. The routes begin at component.1
    // because the frame takes no signal.
    system->setValue("calc.n_components_wo_baseframe", 2);
    EXPECT_EQ(componentRows(arrayId), "acme.line.f|0.0|0.0|0\nacme.line.a|0.0|0.0|0\nacme.line.a|0.0|0.0|0");
    EXPECT_EQ(inputPorts(arrayId).split('\n'), portRange(1, 3) + portRange(2, 3));
    // The highest id belongs to the lowest component, the one the next growth will extend from.
    const int thirdId =
        rows(QString("SELECT max(id) FROM line_array_component WHERE device_id = %1;").arg(arrayId)).toInt();
    // Written straight to the table, past the objects. These values are still there after growing,
    // which shows that growing adds rows below and does not write the existing ones anew.
    rows(QString(
             "UPDATE line_array_component SET mount_angle = 2, gain = -1, filter_setting = 1 WHERE id = %1;")
             .arg(thirdId));

    QSignalSpy changed(system, &Tav::AbstractPersistentObject::somethingChanged);
    system->setValue("calc.n_components_wo_baseframe", 4);
    // The frame stays the same while growing, so calc.base_setup must not be among the announced
    // keys.
    EXPECT_EQ(keysOf(changed), (QSet<QString>{"calc.n_components_wo_baseframe", "calc.weight", "calc.delta",
                                              "calc.warnings"}));
    EXPECT_EQ(componentRows(arrayId), "acme.line.f|0.0|0.0|0\nacme.line.a|0.0|0.0|0\nacme.line.a|2.0|-1.0|1\n"
                                      "acme.line.a|0.0|0.0|0\nacme.line.a|0.0|0.0|0");
    EXPECT_EQ(inputPorts(arrayId).split('\n'),
              portRange(1, 3) + portRange(2, 3) + portRange(3, 3) + portRange(4, 3));
    EXPECT_EQ(system->componentCount(), 5);
    EXPECT_EQ(system->value("calc.n_components_wo_baseframe").toInt(), 4);
    // The frame weighs 20 and each A 10, so four A below the frame give 20 + 4 * 10 = 60.
    EXPECT_DOUBLE_EQ(system->value("calc.weight").toDouble(), 60.0);
    // The routing model has to follow the table: four A with three inputs each make 12 rows, and
    // two make 6 after shrinking.
    EXPECT_EQ(manager->routingModel()->rowCount(), 12);

    // Shrinking takes components off the lower end, so the edited third row survives as the last
    // one with its angle, gain and filter setting.
    system->setValue("calc.n_components_wo_baseframe", 2);
    EXPECT_EQ(componentRows(arrayId), "acme.line.f|0.0|0.0|0\nacme.line.a|0.0|0.0|0\nacme.line.a|2.0|-1.0|1");
    EXPECT_EQ(inputPorts(arrayId).split('\n'), portRange(1, 3) + portRange(2, 3));
    EXPECT_EQ(system->componentCount(), 3);
    EXPECT_EQ(manager->routingModel()->rowCount(), 6);

    // Below the frame: the frame stays.
    system->setValue("calc.n_components_wo_baseframe", -3);
    EXPECT_EQ(componentRows(arrayId), "acme.line.f|0.0|0.0|0");
    EXPECT_EQ(inputPorts(arrayId), "");
    EXPECT_EQ(system->componentCount(), 1);
}

TEST_F(SystemComponentsTest, GrowingStopsBelowAPartThatCarriesNothing)
{
    Tav::LoudspeakerSystemObject *system = addArray();
    auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
    // With no connections left, A offers no part for a new component to become.
    components[partA].mechanics.connections.clear();
    const LogCapture log;
    system->setComponentCount(6);
    // Two parts were wanted but one message is logged: the growth gives up at the first part it
    // cannot place and adds no row.
    EXPECT_EQ(log.count(QtCriticalMsg, "No part may hang below \"acme.line.a\""), 1);
    EXPECT_EQ(system->componentCount(), 4);
    EXPECT_EQ(rows(QString("SELECT count(*) FROM line_array_component WHERE device_id = %1;").arg(arrayId)),
              "4");
}

TEST_F(SystemComponentsTest, SystemsWithoutComponentsRefuseANewCount)
{
    // The own-DSP setup system lists no component ids.
    const int ownId = devices->addSpeakerSystem("acme.line.own", "Own");
    // An array whose rows are all gone.
    addArray();
    rows(QString("DELETE FROM line_array_component WHERE device_id = %1;").arg(arrayId));
    // The DELETE changed the table alone. The reload builds the objects from the rows again, which
    // is why both systems are looked up by id afterwards and the pointer from addArray() is not
    // used.
    manager->reloadAll();
    Tav::LoudspeakerSystemObject *array = systemOf(arrayId);
    Tav::LoudspeakerSystemObject *own = systemOf(ownId);
    ASSERT_TRUE(own && array);
    const struct
    {
        Tav::LoudspeakerSystemObject *system;
        // The quoted name comes from the system type and not from the device: the devices are
        // called "Own" and "Arr".
        const char *text;
        int count;
    } cases[] = {{own, "Cannot save components: not defined for \"Own setups\"", 2},
                 {array, "Cannot save components: not defined for \"Array\"", 0}};
    for (const auto &c : cases) {
        // A fresh capture for each case, so the count of 1 cannot include the message of the case
        // before.
        const LogCapture log;
        c.system->setComponentCount(5);
        EXPECT_EQ(log.count(QtCriticalMsg, c.text), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(c.system->componentCount(), c.count);
        EXPECT_EQ(rows(QString("SELECT count(*) FROM line_array_component WHERE device_id = %1;")
                           .arg(c.system->id()))
                      .toInt(),
                  c.count);
    }
}

TEST_F(SystemComponentsTest, APartChangeIsCarriedDownTheArray)
{
    Tav::LoudspeakerSystemObject *system = addArray();
    // Setting 1 everywhere, the frame included, makes the cascade visible: components that change
    // their part fall back to 0, while the frame above the change keeps its 1.
    rows(QString("UPDATE line_array_component SET filter_setting = 1 WHERE device_id = %1;").arg(arrayId));
    manager->reloadAll();
    system = systemOf(arrayId);
    QSignalSpy changed(system, &Tav::AbstractPersistentObject::somethingChanged);
    QSignalSpy perComponent(system, &Tav::RiggableDeviceObject::somethingChangedOnComponent);
    // B carries only B: components 2 and 3 take B as well, each with filter setting 0.
    system->componentAt(1)->setValue("component_type", partB);
    EXPECT_EQ(typesOf(system), QStringList({frameF, partB, partB, partB}));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(system->componentAt(i)->filterSetting(), 0) << i;
    EXPECT_EQ(system->componentAt(0)->filterSetting(), 1);
    // The routes are replaced along with the parts: nine ports of three A become three ports of
    // three B.
    EXPECT_EQ(inputPorts(arrayId), "component.1\ncomponent.2\ncomponent.3");
    EXPECT_TRUE(keysOf(changed).contains("calc.weight"));
    // 20 for the frame and 5 for each B: 20 + 3 * 5 = 35.
    EXPECT_DOUBLE_EQ(system->value("calc.weight").toDouble(), 35.0);
    bool sawThird = false;
    // The signal carries the changed column and the component index. Finding index 3 shows that
    // components changed by the cascade are announced too, and not just component 1, which was set
    // by hand.
    for (const QList<QVariant> &call : perComponent)
        sawThird = sawThird || (call.at(0).toString() == "component_type" && call.at(1).toInt() == 3);
    EXPECT_TRUE(sawThird);
    EXPECT_EQ(system->inputPortIds(), QStringList({"component.1", "component.2", "component.3"}));

    // A connection that accepts the part below stops the cascade: A takes B, B keeps its part and setting.
    system->componentAt(3)->setValue("filter_setting", 1);
    system->componentAt(2)->setValue("component_type", partA);
    EXPECT_EQ(typesOf(system), QStringList({frameF, partB, partA, partB}));
    EXPECT_EQ(system->componentAt(3)->filterSetting(), 1);
    EXPECT_EQ(inputPorts(arrayId).split('\n'),
              QStringList({"component.1"}) + portRange(2, 3) + QStringList({"component.3"}));

    // Nothing may hang below: the next component stays as it is.
    auto &components = OstTest::SpeakerLibraryTables::components(*speakers);
    // Component 3 already is a B, so its part alone would not tell whether it was touched. Its
    // filter setting of 1 does.
    components[partB].mechanics.connections.clear();
    const LogCapture log;
    system->componentAt(2)->setValue("component_type", partB);
    EXPECT_EQ(log.count(QtCriticalMsg, "No part may hang below \"acme.line.b\""), 1);
    EXPECT_EQ(typesOf(system), QStringList({frameF, partB, partB, partB}));
    EXPECT_EQ(system->componentAt(3)->filterSetting(), 1);

    // The rows follow with the components' own saves.
    for (Tav::LoudspeakerComponentObject *component : system->componentObjects())
        component->stopSaveTimer();
    // The inner SELECT puts the rows in id order before group_concat joins them. The last B shows
    // 1 because the final two part changes left component 3 alone.
    EXPECT_EQ(rows(QString("SELECT group_concat(component_type || ':' || filter_setting, ' ') FROM "
                           "(SELECT * FROM line_array_component WHERE device_id = %1 ORDER BY id);")
                       .arg(arrayId)),
              "acme.line.f:1 acme.line.b:0 acme.line.b:0 acme.line.b:1");
}

// Choosing another frame rebuilds the array under it: the parts change to what the new frame
// carries, the number of components stays, and a pin-point chosen by hand is given up.
TEST_F(SystemComponentsTest, BaseSetupOfAnArrayAndOfASetupSystem)
{
    // A second frame G on the ground, carrying B.
    Tav::FrameDescription g;
    g.mechanics.partId = "acme.line.g";
    g.mechanics.weight = 1.0;
    link(g.mechanics, partB, {0.0});
    OstTest::SpeakerLibraryTables::frames(*speakers)["acme.line.g"] = g;
    OstTest::SpeakerLibraryTables::systems(*speakers)["acme.line.arr"].m_frameIds << "acme.line.g";
    Tav::LoudspeakerSystemObject *array = addArray();
    // Switched on so that its reset can be seen: the flag must read 0 in the row and false on the
    // object afterwards.
    array->setValue("ls.is_manual_pinpoint", true);
    QSignalSpy arrayChanged(array, &Tav::AbstractPersistentObject::somethingChanged);
    array->setValue("calc.base_setup", "acme.line.g");
    EXPECT_EQ(keysOf(arrayChanged),
              (QSet<QString>{"ls.is_manual_pinpoint", "ls.pinpoint", "calc.base_setup", "calc.weight",
                             "calc.warnings", "calc.n_components_wo_baseframe"}));
    // G carries only B, so the first component below it must change, and the cascade takes the
    // other two along.
    EXPECT_EQ(typesOf(array), QStringList({"acme.line.g", partB, partB, partB}));
    EXPECT_EQ(componentRows(arrayId), "acme.line.g|0.0|0.0|0\nacme.line.b|0.0|0.0|0\nacme.line.b|0.0|0.0|0\n"
                                      "acme.line.b|0.0|0.0|0");
    EXPECT_EQ(inputPorts(arrayId), "component.1\ncomponent.2\ncomponent.3");
    // quote() prints a missing value as NULL, which tells it apart from an empty string. The frame
    // is not recorded here: the system type stays and cluster_setup remains NULL.
    EXPECT_EQ(
        rows(
            QString(
                "SELECT system_type, quote(cluster_setup), is_manual_pinpoint FROM device_loudspeaker_system "
                "WHERE device_id = %1;")
                .arg(arrayId)),
        "acme.line.arr|NULL|0");
    EXPECT_FALSE(array->isManualPinpoint());
    EXPECT_EQ(array->value("calc.base_setup").toString(), "acme.line.g");
    EXPECT_FALSE(array->isGroundStacked()); // G has frame category 0
}

TEST_F(SystemComponentsTest, BaseSetupOfASetupSystemRebuildsItsRows)
{
    const int id = devices->addSpeakerSystem("acme.line.setups", "Set");
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_EQ(system->componentCount(), 3);
    QSignalSpy changed(system, &Tav::AbstractPersistentObject::somethingChanged);
    system->setValue("calc.base_setup", "s2");
    EXPECT_EQ(keysOf(changed), (QSet<QString>{"ls.cluster_setup", "calc.weight", "calc.base_setup"}));
    // Setup s1 has three components and s2 a single B, so the old rows are replaced and not just
    // altered.
    EXPECT_EQ(typesOf(system), QStringList{partB});
    EXPECT_EQ(
        rows(QString("SELECT cluster_setup FROM device_loudspeaker_system WHERE device_id = %1;").arg(id)),
        "s2");
    // The mount angle is empty here, where rows of an array hold 0.0.
    EXPECT_EQ(componentRows(id), "acme.line.b||0.0|0");
    // Without a frame the first component takes signal itself, so the ports begin at component.0
    // and not at component.1 as in an array.
    EXPECT_EQ(inputPorts(id), "component.0");
}

TEST_F(SystemComponentsTest, ApplySetupWalksTheShorterList)
{
    Tav::LoudspeakerSystemObject *array = addArray();
    Tav::RiggingSummary summary = array->riggingSummary();
    ASSERT_EQ(summary.parts.size(), 4);
    // Three parts against four components: the array shrinks to three before the values of the
    // remaining parts are taken over.
    summary.parts.removeLast();
    // 4 degrees is an allowed angle between two A, so it comes back exactly as given.
    summary.parts[2].mount_angle = 4.0;
    summary.parts[2].gain = -2.0;
    summary.parts[2].filter_setting = 1;
    summary.isManualPinpoint = true;
    summary.pinpoint = 1;
    QSignalSpy changed(array, &Tav::AbstractPersistentObject::somethingChanged);
    array->applySetup(summary);
    EXPECT_TRUE(keysOf(changed).contains("calc.n_components_wo_baseframe"));
    EXPECT_TRUE(keysOf(changed).contains("calc.base_setup"));
    EXPECT_EQ(array->componentCount(), 3);
    EXPECT_EQ(array->componentAt(2)->mountAngle(), 4.0);
    EXPECT_EQ(array->componentAt(2)->gain(), -2.0);
    EXPECT_EQ(array->componentAt(2)->filterSetting(), 1);
    EXPECT_TRUE(array->isManualPinpoint());
    EXPECT_EQ(array->pinpoint(), 1);

    // The own-DSP setup system refuses a new count: only its first component follows the one part.
    Tav::LoudspeakerSystemObject *own = systemOf(devices->addSpeakerSystem("acme.line.own", "Own"));
    Tav::RiggingSummary single = own->riggingSummary();
    // One part against two components. As the count cannot shrink to 1, component 0 takes the B
    // from the summary and component 1 keeps the part it had.
    single.parts = {single.parts.at(1)};
    own->applySetup(single);
    EXPECT_EQ(typesOf(own), QStringList({partB, partB}));
}

TEST_F(SystemComponentsTest, AFailedStatementLeavesObjectsAndRowsAgreeing)
{
    Tav::LoudspeakerSystemObject *system = addArray();
    // The trigger makes every INSERT of a component fail with a known text, so the error can be
    // counted in the log.
    exec("CREATE TRIGGER refuse_components BEFORE INSERT ON line_array_component "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const QString routesBefore = inputPorts(arrayId);
    {
        const LogCapture log;
        // Growing to 5 below the frame needs two INSERTs. The single "refused" shows that the run
        // ends with the first failure.
        system->setValue("calc.n_components_wo_baseframe", 5);
        EXPECT_EQ(log.count(QtCriticalMsg, "refused"), 1) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(system->componentCount(), 4);
    EXPECT_EQ(typesOf(system), QStringList({frameF, partA, partA, partA}));
    // Routes to components that were never stored would point at nothing, so they must be
    // unchanged as well.
    EXPECT_EQ(inputPorts(arrayId), routesBefore);
    exec("DROP TRIGGER refuse_components;");
    exec("CREATE TRIGGER refuse_deletes BEFORE DELETE ON line_array_component "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The same in the other direction: when the rows cannot be deleted, the objects and the routes
    // have to stay too.
    system->setValue("calc.n_components_wo_baseframe", 1);
    EXPECT_EQ(system->componentCount(), 4);
    EXPECT_EQ(inputPorts(arrayId), routesBefore);
}

TEST_F(SystemComponentsTest, AnUnusableBaseFrameLeavesTheArrayAsItWas)
{
    // H carries only a part the array does not allow; G is usable, its pin-point farther off than F's, but
    // the system row refuses its UPDATE.
    Tav::FrameDescription h;
    h.mechanics.partId = "acme.line.h";
    link(h.mechanics, "acme.line.zz", {0.0});
    Tav::FrameDescription g;
    g.mechanics.partId = "acme.line.g";
    // The other pin-point position gives the array another distance, so a distance kept from the
    // failed attempt would show in the comparison below.
    g.pinPoints = {{0.0, 0.3, 0.0}};
    link(g.mechanics, partB, {0.0});
    OstTest::SpeakerLibraryTables::frames(*speakers)["acme.line.h"] = h;
    OstTest::SpeakerLibraryTables::frames(*speakers)["acme.line.g"] = g;
    const struct
    {
        const char *frame;
        const char *refusal; // a trigger, or none
        // For the unknown frame the part id in the message is empty, hence the two spaces after
        // "Geometry".
        const char *logged;
    } cases[] = {
        {"acme.line.none", nullptr, "Found inconsistent project data: Geometry  is not defined"},
        {"acme.line.h", nullptr, "Geometry acme.line.h has no allowed connection in acme.line.arr"},
        {"acme.line.g",
         "CREATE TRIGGER refuse_ls BEFORE UPDATE ON device_loudspeaker_system "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "refused"},
    };
    for (const auto &c : cases) {
        Tav::LoudspeakerSystemObject *array = addArray();
        array->setValue("ls.is_manual_pinpoint", true);
        array->setValue("ls.pinpoint", 1);
        // Writes the pin-point settings now, so that the rows read next are the state to return to
        // and no change is still waiting when the attempt fails.
        array->save();
        const QString lsRowSql =
            QString("SELECT system_type, quote(cluster_setup), is_manual_pinpoint, pinpoint FROM "
                    "device_loudspeaker_system WHERE device_id = %1;")
                .arg(arrayId);
        const QString rowsBefore = componentRows(arrayId);
        const QString portsBefore = inputPorts(arrayId);
        const QString lsBefore = rows(lsRowSql);
        // Stops here if the pin-point did not reach the row, as the comparison at the end would
        // then be between default values.
        ASSERT_EQ(lsBefore, "acme.line.arr|NULL|1|1");
        const float distanceBefore = array->pinpointDistance();
        if (c.refusal)
            exec(c.refusal);
        {
            const LogCapture log;
            array->setValue("calc.base_setup", QString(c.frame));
            EXPECT_EQ(log.count(QtCriticalMsg, c.logged), 1)
                << c.frame << log.lines().join('\n').toStdString();
        }
        // Dropped before the saves below, which have to update this table themselves.
        if (c.refusal)
            exec("DROP TRIGGER refuse_ls;");
        EXPECT_EQ(typesOf(array), QStringList({frameF, partA, partA, partA})) << c.frame;
        EXPECT_EQ(array->value("calc.base_setup").toString(), frameF) << c.frame;
        EXPECT_TRUE(array->isManualPinpoint()) << c.frame;
        EXPECT_EQ(array->pinpoint(), 1) << c.frame;
        EXPECT_EQ(array->pinpointDistance(), distanceBefore) << c.frame;
        EXPECT_EQ(array->value("ls.system_type").toString(), "acme.line.arr") << c.frame;

        // Nothing of the failed run is left open for the next save to commit.
        array->setValue("name", "Renamed");
        // A transaction left open, or values left over in the object, would reach the table with
        // this save or with that of the next system. The new name shows that saving works again.
        array->save();
        systemOf(devices->addSpeakerSystem("acme.line.single", "Next"))->save();
        EXPECT_EQ(rows(QString("SELECT name FROM device WHERE id = %1;").arg(arrayId)), "Renamed") << c.frame;
        EXPECT_EQ(componentRows(arrayId), rowsBefore) << c.frame;
        EXPECT_EQ(inputPorts(arrayId), portsBefore) << c.frame;
        EXPECT_EQ(rows(lsRowSql), lsBefore) << c.frame;
        // Objects built anew from the rows must show four components, which confirms the table
        // without relying on the old object.
        manager->reloadAll();
        EXPECT_EQ(systemOf(arrayId)->componentCount(), 4) << c.frame;
    }
}

TEST_F(SystemComponentsTest, AFailedSetupLeavesTheSetupSystemAsItWas)
{
    const int id = devices->addSpeakerSystem("acme.line.setups", "Set");
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    const QStringList types = typesOf(system);
    const QString rowsBefore = componentRows(id);
    exec("CREATE TRIGGER refuse_components BEFORE INSERT ON line_array_component "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Moving to s2 has to insert new component rows, which the trigger refuses after the change
    // has begun.
    system->setValue("calc.base_setup", "s2");
    exec("DROP TRIGGER refuse_components;");
    EXPECT_EQ(system->value("ls.cluster_setup").toString(), "s1");
    EXPECT_EQ(system->value("calc.base_setup").toString(), "s1");
    EXPECT_EQ(typesOf(system), types);
    // If the object still held s2 after the failure, this save would write it. The trigger is gone
    // by now, so nothing else would stop it.
    system->save();
    EXPECT_EQ(
        rows(QString("SELECT cluster_setup FROM device_loudspeaker_system WHERE device_id = %1;").arg(id)),
        "s1");
    EXPECT_EQ(componentRows(id), rowsBefore);
}
