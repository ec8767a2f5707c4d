// A placed loudspeaker system: its "ls" row by file version, computed keys, mute and solo, conflicts, the
// riggable view and the calculation context; its component objects with their parts and acoustic models.

#include "logic/scenario/base/apoactionmanager.h"
#include "logic/speakerlib/systemcalccontext.h"
#include "resources/appresources.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include "core/dsp/compositeradiator.h"

#include <QAction>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using OstTest::frameF;
using OstTest::LogCapture;
using OstTest::partA;
using OstTest::partB;

namespace {

using SystemObjectTest = OstTest::SpeakerSystemTest;

// Takes the first argument of each recorded call, which for somethingChanged is the key, in the
// order of emission. Repeated keys stay in the list, so count() on the result tells how often a
// key was announced.
QStringList announced(const QSignalSpy &spy)
{
    QStringList keys;
    for (const QList<QVariant> &call : spy)
        keys << call.at(0).toString();
    return keys;
}

// QIcon has no equality operator, so icons are compared by their rendered pixels. Size, mode and
// state are fixed so that two renderings differ only if the icons do.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(18, 18, QIcon::Normal, QIcon::Off).toImage();
}

} // namespace

// A column joins at versions 1, 5, 9 and 18. Each of these steps is checked from both sides, for
// example version 4 with 11 columns against version 5 with 12, so a bound that is off by one fails
// here.
TEST(LoudspeakerSystemColumns, GrowWithTheFileVersion)
{
    const struct
    {
        int version;
        int count;
        const char *last;
    } cases[] = {{0, 10, "cluster_setup"}, {1, 11, "is_mute"}, {4, 11, "is_mute"},  {5, 12, "auto_eq_id"},
                 {8, 12, "auto_eq_id"},    {9, 13, "is_solo"}, {17, 13, "is_solo"}, {18, 14, "is_flipped"}};
    for (const auto &c : cases) {
        const QStringList columns = Tav::LoudspeakerSystemObject::lsColumns(c.version);
        EXPECT_EQ(columns.size(), c.count) << c.version;
        EXPECT_EQ(columns.last(), c.last) << c.version;
    }
}

TEST_F(SystemObjectTest, OldFileVersionReadsFewerColumns)
{
    const int id = devices->addSpeakerSystem("acme.line.single", "One");
    // The flag is stored as 1 although version 5 does not read it. The false isFlipped() below
    // therefore comes from the shorter column list and not from the data.
    rows(QString("UPDATE device_loudspeaker_system SET is_flipped = 1 WHERE device_id = %1;").arg(id));
    rows("UPDATE scenario SET file_version = 5;");
    // The SQL above goes past the objects, so the manager has to read the rows again. The system
    // is looked up by its id only after that.
    manager->reloadAll();
    ASSERT_EQ(manager->fileVersion(), 5);
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_TRUE(system);
    // Version 5 lies in the range that ends with auto_eq_id. Since is_solo joins at version 9, its
    // value is invalid here, which is not the same as a stored false.
    EXPECT_EQ(system->record("ls").count(), 12);
    EXPECT_FALSE(system->isFlipped());
    EXPECT_FALSE(system->value("ls.is_solo").isValid());
    EXPECT_EQ(system->autoEqRow(), 0);
    // One component, no frame.
    EXPECT_EQ(system->value("calc.n_components_wo_baseframe").toInt(), 0);
}

// A system whose type is not in the library still loads. It keeps the stored type string, shows a
// placeholder as its name and falls back to an empty description, so the questions about arrays
// and stacking must cope without one.
TEST_F(SystemObjectTest, UnknownSystemTypeHasTheEmptyDescription)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Arr");
    // The flag is set to 1 to tell the two rules for ground stacking apart: an array with this
    // frame would answer true from the frame's category, while the negated flag answers false.
    rows(QString("UPDATE device_loudspeaker_system SET system_type = 'acme.line.gone', is_flipped = 1 "
                 "WHERE device_id = %1;")
             .arg(id));
    manager->reloadAll();
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->value("calc.system_type_name").toString(), "-- unknown --");
    EXPECT_EQ(system->value("calc.system_type").toString(), "acme.line.gone");
    EXPECT_TRUE(system->systemDescription().id.isEmpty());
    EXPECT_FALSE(system->isComponentArray());
    EXPECT_FALSE(system->isGroundStacked()); // the flipped flag negated
    // Not an array any more: the base setup is the stored cluster setup.
    EXPECT_EQ(system->value("calc.base_setup").toString(), "");
}

// The array has four components, the frame at index 0 and three cabinets behind it. What the
// rigging code sees depends on that first component: its description supplies the base frame, and
// the frame's category decides whether the array is ground stacked.
TEST_F(SystemObjectTest, RiggableViewOfAnArray)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Arr");
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->keyPrefix(), "");
    EXPECT_EQ(system->baseFrameDescription().mechanics.partId, frameF);
    EXPECT_TRUE(system->isComponentArray());
    EXPECT_TRUE(system->isGroundStacked()); // frame category 1
    EXPECT_FALSE(system->isManualPinpoint());
    system->setValue("ls.is_manual_pinpoint", true);
    EXPECT_TRUE(system->isManualPinpoint());
    EXPECT_FALSE(system->hasDeviceUniqueId());
    // Valid indexes are 0 to 3, so 4 is the first one past the end. An index out of range gives a
    // null proxy, which callers have to test for.
    EXPECT_EQ(system->componentProxy(4), nullptr);
    EXPECT_EQ(system->componentProxy(-1), nullptr);

    const std::unique_ptr<Tav::RiggableDeviceObject::ComponentProxy> last = system->componentProxy(3);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->owner(), system);
    EXPECT_EQ(last->target().first, system->componentAt(3));
    EXPECT_TRUE(last->frameDescription().mechanics.partId.isEmpty()); // a cabinet
    system->setValue("calc.n_components_wo_baseframe", 2);
    // Two cabinets and the frame remain, so the component at index 3 goes. It is deleted later
    // through a posted event, and as no event loop runs here the event is delivered by hand. The
    // proxy outlives its component and then reports null for the target and for the owner.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(last->target().first, nullptr);
    EXPECT_EQ(last->owner(), nullptr);

    // A cabinet on top: no base frame, so the array does not stand on the ground.
    rows(QString("UPDATE line_array_component SET component_type = '%1' WHERE device_id = %2 AND "
                 "id = (SELECT min(id) FROM line_array_component WHERE device_id = %2);")
             .arg(partA)
             .arg(id));
    // The lowest id belongs to the component at index 0, so the update has put a cabinet where the
    // frame was. The system is fetched anew after the reload and the old pointer is not used
    // again.
    manager->reloadAll();
    system = systemOf(id);
    EXPECT_TRUE(system->baseFrameDescription().mechanics.partId.isEmpty());
    EXPECT_FALSE(system->isGroundStacked());
    EXPECT_EQ(system->value("calc.base_setup").toString(), "");
}

// A system is effectively muted if its own mute is set, or if some other system is soloed and it
// is not. Its own mute wins over its own solo, as the case with both set shows.
TEST_F(SystemObjectTest, SoloAndMuteDecideTheEffectiveMute)
{
    // The icons come from compiled-in resources. Without them both images would be null and
    // compare as equal, so the checks below first make sure that the normal image exists and
    // differs from the muted one.
    ostInitAppResources();
    const int first = devices->addSpeakerSystem("acme.line.single", "One");
    const int second = devices->addSpeakerSystem("acme.line.single", "Two");
    Tav::LoudspeakerSystemObject *one = systemOf(first);
    Tav::LoudspeakerSystemObject *two = systemOf(second);
    ASSERT_TRUE(one && two);
    const QImage normal = iconImage(QIcon(":/systemspeaker.png"));
    const QImage muted = iconImage(QIcon(":/systemspeaker-mute.png"));
    ASSERT_FALSE(normal.isNull());
    ASSERT_NE(normal, muted);
    EXPECT_EQ(iconImage(one->icon()), normal);

    // The spy has to exist before the other system is soloed, because that change already flips
    // the effective mute of this one and is part of the count below.
    QSignalSpy oneChanged(one, &Tav::AbstractPersistentObject::somethingChanged);
    two->setValue("ls.is_solo", true);
    const struct
    {
        bool mute;
        bool solo;
        bool effective;
    } cases[] = {{false, true, false}, {false, false, true}, {true, true, true}};
    for (const auto &c : cases) {
        // Mute is written before solo, and the count of announcements depends on it. In the last
        // case mute goes on while the system is already silenced by the other solo, so nothing
        // flips. With solo written first, the value would go to false and back, giving five
        // announcements instead of three.
        one->setValue("ls.is_mute", c.mute);
        one->setValue("ls.is_solo", c.solo);
        EXPECT_EQ(one->value("calc.is_eff_mute").toBool(), c.effective) << c.mute << c.solo;
        EXPECT_EQ(iconImage(one->icon()), c.effective ? muted : normal) << c.mute << c.solo;
        // The other system stays soloed and unmuted throughout, so nothing done to the first may
        // silence it.
        EXPECT_FALSE(two->value("calc.is_eff_mute").toBool()) << c.mute << c.solo;
    }
    // Announced only on each flip: true with the first solo, false, true, true (no change).
    EXPECT_EQ(announced(oneChanged).count("calc.is_eff_mute"), 3);

    // The bound actions store the keys.
    const QList<QAction *> actions = one->actions();
    // The last case left both keys true, and the actions must have followed them. Unchecking an
    // action that is already unchecked would emit nothing and so store nothing.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->text(), "Mute in Simulation");
    EXPECT_EQ(actions.at(1)->text(), "Solo in Simulation");
    actions.at(0)->setChecked(false);
    EXPECT_FALSE(one->value("ls.is_mute").toBool());
    EXPECT_FALSE(one->value("calc.is_eff_mute").toBool()); // soloed itself
    actions.at(1)->setChecked(false);
    EXPECT_FALSE(one->value("ls.is_solo").toBool());
    EXPECT_TRUE(one->value("calc.is_eff_mute").toBool()); // two is still soloed
}

// Here the effective mute changes without a setter on the solo key: first through rows read from
// the database, then through the removal of the only soloed system.
TEST_F(SystemObjectTest, TheEffectiveMuteFollowsReloadedRowsAndRemovals)
{
    ostInitAppResources();
    const int first = devices->addSpeakerSystem("acme.line.single", "One");
    const int second = devices->addSpeakerSystem("acme.line.single", "Two");
    const int third = devices->addSpeakerSystem("acme.line.single", "Three");
    // The soloed system is the middle one, with one added before it and one after. Both must end
    // up muted, so the result may not depend on which systems were already there when the solo was
    // read.
    rows(QString("UPDATE device_loudspeaker_system SET is_solo = 1 WHERE device_id = %1;").arg(second));
    manager->reloadAll();
    const QImage muted = iconImage(QIcon(":/systemspeaker-mute.png"));
    const struct
    {
        int id;
        bool effective;
    } cases[] = {{first, true}, {second, false}, {third, true}};
    for (const auto &c : cases) {
        Tav::LoudspeakerSystemObject *system = systemOf(c.id);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->value("calc.is_eff_mute").toBool(), c.effective) << c.id;
        EXPECT_EQ(system->isEffectivelyMuted(), c.effective) << c.id;
        // The comparison has to match in both directions: the muted icon where the system is
        // silenced, and some other icon where it is not.
        EXPECT_EQ(iconImage(system->icon()) == muted, c.effective) << c.id;
    }

    // The soloed system goes: nothing is soloed any more.
    Tav::LoudspeakerSystemObject *one = systemOf(first);
    // Watching starts after the reload, so the single announcement counted below is the flip from
    // true to false that the removal causes.
    QSignalSpy oneChanged(one, &Tav::AbstractPersistentObject::somethingChanged);
    systemOf(second)->remove();
    ASSERT_EQ(devices->rowOfId(second), -1);
    EXPECT_FALSE(one->value("calc.is_eff_mute").toBool());
    EXPECT_FALSE(systemOf(third)->value("calc.is_eff_mute").toBool());
    EXPECT_EQ(announced(oneChanged).count("calc.is_eff_mute"), 1);
}

// The simulation decides which systems conflict and announces its state as a whole. Each system
// compares that with what it last knew and announces its warnings only on a difference, so
// repeated announcements stay silent.
TEST_F(SystemObjectTest, ConflictIsAnnouncedOnlyWhenItChanges)
{
    ASSERT_TRUE(simulation);
    Tav::LoudspeakerSystemObject *one = systemOf(devices->addSpeakerSystem("acme.line.single", "One"));
    Tav::LoudspeakerSystemObject *two = systemOf(devices->addSpeakerSystem("acme.line.single", "Two"));
    QSignalSpy oneChanged(one, &Tav::AbstractPersistentObject::somethingChanged);
    QSignalSpy twoChanged(two, &Tav::AbstractPersistentObject::somethingChanged);
    // Filling the set does not tell the systems anything; they learn of it with the next
    // announcement. The second announcement finds the same set and must add nothing to the spy.
    simulation->conflicting.insert(one);
    simulation->announceAudioSystem();
    simulation->announceAudioSystem();
    EXPECT_EQ(announced(oneChanged), QStringList{"calc.warnings"});
    EXPECT_TRUE(one->isConflicting());
    EXPECT_TRUE(twoChanged.isEmpty());
    // Leaving the conflict is a change like entering it, so the total of announcements for this
    // system rises from one to two.
    simulation->conflicting.clear();
    simulation->announceAudioSystem();
    EXPECT_EQ(announced(oneChanged).count("calc.warnings"), 2);
    EXPECT_FALSE(one->isConflicting());
}

// The component data leave the system by two ways, the device specification and the calculation
// context. Both must carry the same identity, while gains and filter settings are found only in
// the context.
TEST_F(SystemObjectTest, DeviceSpecAndAssemblyCarryTheComponents)
{
    const int id = devices->addSpeakerSystem("acme.line.setups", "s2", "Set", 0);
    // System and component get different gains, -6 and -3, so that a mix-up of the two levels
    // shows in the context.
    rows(QString("UPDATE device_loudspeaker_system SET pos_x = 1.5, pos_y = -2, pos_z = 3, dir_phi = 45, "
                 "gain = -6, "
                 "is_flipped = 1 WHERE device_id = %1;"
                 "UPDATE line_array_component SET mount_angle = 7.5, gain = -3, filter_setting = 2 "
                 "WHERE device_id = %1;")
             .arg(id));
    manager->reloadAll();
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_TRUE(system);
    const Tav::DeviceSpec device = system->deviceSpec();
    EXPECT_EQ(device.category, 1);
    EXPECT_EQ(device.vendorId, 255);
    EXPECT_EQ(device.systemType, "acme.line.setups");
    EXPECT_EQ(device.clusterSetup, "s2");
    // Each entry pairs a part with its mount angle. The component's gain and filter setting are
    // missing from it and come back below as the pair -3 and 2 in componentValues().
    EXPECT_EQ(device.components, (QList<QPair<QString, double>>{{partB, 7.5}}));

    Tav::SystemCalcContext context;
    system->configureAssembly(context);
    EXPECT_EQ(context.library(), speakers);
    EXPECT_EQ(context.repository(), &OstTest::builtInRepository());
    EXPECT_EQ(context.identity().systemType, "acme.line.setups");
    EXPECT_EQ(context.identity().clusterSetup, "s2");
    EXPECT_EQ(context.identity().components, device.components);
    EXPECT_DOUBLE_EQ(context.gain(), -6.0);
    // The coordinates 1.5, -2 and 3 are exact in single precision, so the position can be compared
    // for equality without a tolerance.
    EXPECT_EQ(context.position(), QVector3D(1.5f, -2.0f, 3.0f));
    EXPECT_DOUBLE_EQ(context.dirPhi(), 45.0);
    EXPECT_TRUE(context.isFlipped());
    EXPECT_EQ(context.componentValues(), (Tav::SystemCalcContext::ComponentValues{{-3.0, 2}}));
    EXPECT_EQ(system->clusterSetup().id, "s2");
    EXPECT_EQ(system->riggingSummary().parts.size(), 1);
}

TEST_F(SystemObjectTest, ComponentsResolveTheirParts)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Arr");
    // The new rows get higher ids than the four of the array, so they load behind it: a known
    // cabinet at index 4 and a part that the library does not have at index 5.
    rows(QString(
             "INSERT INTO line_array_component(device_id, component_type, mount_angle, gain, filter_setting) "
             "VALUES (%1, '%2', 0, 0, 0), (%1, 'acme.line.unknown', 0, 0, 0);")
             .arg(id)
             .arg(partB));
    manager->reloadAll();
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_EQ(system->componentCount(), 6);

    Tav::LoudspeakerComponentObject *frame = system->componentAt(0);
    EXPECT_EQ(frame->category(), 1);
    EXPECT_TRUE(frame->inputPortIds().isEmpty());
    const Tav::SystemPart framePart = frame->systemPart();
    EXPECT_FALSE(framePart.isComponent());
    EXPECT_EQ(framePart.id(), frameF);
    EXPECT_EQ(framePart.gain, 0.0);
    // A part that is no speaker component has no filter setting, which is told by -1, as 0 is a
    // valid setting. The unknown part below gives the same.
    EXPECT_EQ(framePart.filter_setting, -1);
    EXPECT_DOUBLE_EQ(frame->weight(), 20.0);
    EXPECT_EQ(frame->value("calc.component_type_string").toString(), "Frame F");
    EXPECT_TRUE(frame->acousticModel().members().empty());

    Tav::LoudspeakerComponentObject *cabinet = system->componentAt(2);
    EXPECT_EQ(cabinet->category(), 0);
    // A port id holds the component's index and, if the part has several inputs, the number of the
    // input. A part with a single input leaves that number out, as the component at index 4 shows.
    EXPECT_EQ(cabinet->inputPortIds(), QStringList({"component.2.0", "component.2.1", "component.2.2"}));
    EXPECT_TRUE(cabinet->systemPart().isComponent());
    EXPECT_TRUE(cabinet->isNonSubComponent());
    EXPECT_EQ(system->componentAt(4)->inputPortIds(), QStringList{"component.4"});

    Tav::LoudspeakerComponentObject *unknown = system->componentAt(5);
    {
        // The capture is limited to this block, so it counts just the warnings of the calls in it.
        // An unknown part warns but still answers, with its own category and a weight of zero, so
        // sums over the components keep working.
        const LogCapture log;
        EXPECT_EQ(unknown->category(), 2);
        EXPECT_DOUBLE_EQ(unknown->weight(), 0.0);
        unknown->geometry();
        EXPECT_EQ(log.count(QtWarningMsg, "Geometry requested for unknown LCO category"), 2);
    }
    EXPECT_TRUE(unknown->inputPortIds().isEmpty());
    EXPECT_FALSE(unknown->isNonSubComponent());
    EXPECT_EQ(unknown->systemPart().filter_setting, -1);
    EXPECT_EQ(system->componentTypeCounts(),
              (QMap<QString, int>{{frameF, 1}, {partA, 3}, {partB, 1}, {"acme.line.unknown", 1}}));
    // Three cabinets with three inputs give 9 and the single-input cabinet adds 1. The frame and
    // the unknown part add none.
    EXPECT_EQ(system->inputPortIds().size(), 10);
}

TEST_F(SystemObjectTest, ChangingThePartResetsTheFilterAndRebuildsTheModel)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Arr");
    // The stored setting must differ from 0, or the reset by the change of part could not be seen.
    rows(QString("UPDATE line_array_component SET filter_setting = 1 WHERE device_id = %1;").arg(id));
    manager->reloadAll();
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    Tav::LoudspeakerComponentObject *last = system->componentAt(3);
    const QFuture<Ost::CompositeRadiator> first = last->modelBuild();
    ASSERT_FALSE(first.isFinished()); // its members arrive through the event loop
    QSignalSpy changed(last, &Tav::AbstractPersistentObject::somethingChanged);
    last->setValue("component_type", partB);
    // The filter is reset before the new part is announced, so a listener that reacts to the part
    // already finds a setting of 0. Only the first two keys are compared, which leaves room for
    // further announcements after them.
    EXPECT_EQ(announced(changed).mid(0, 2), QStringList({"filter_setting", "component_type"}));
    EXPECT_EQ(last->filterSetting(), 0);
    // The running build belongs to the old part. It is cancelled so that its result cannot arrive
    // late and replace the model of the new one.
    EXPECT_TRUE(first.isCanceled());
    const QFuture<Ost::CompositeRadiator> second = last->modelBuild();
    ASSERT_TRUE(OstTest::waitFinished(second));
    EXPECT_FALSE(second.isCanceled());
    // A finished build is not yet the component's model; the result is taken over through the
    // event loop. The number of rounds is limited so that a failure ends the test instead of
    // hanging it.
    for (int i = 0; i < 100 && last->acousticModel().members().empty(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(last->acousticModel().members().size(), 1u);
    // Saved by its own timer.
    for (int i = 0; i < 200 && last->hasUnsavedChanges(); ++i)
        QTest::qWait(10);
    // The changed component is the last of the array and so has the highest id, which is why the
    // newest row is the one to read.
    EXPECT_EQ(
        rows(QString("SELECT component_type, filter_setting FROM line_array_component WHERE device_id = %1 "
                     "ORDER BY id DESC LIMIT 1;")
                 .arg(id)),
        QString("%1|0").arg(partB));
}

TEST_F(SystemObjectTest, SavesItsRowAndGoesWithItsComponents)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Arr");
    const int other = devices->addSpeakerSystem("acme.line.single", "Other");
    Tav::LoudspeakerSystemObject *system = systemOf(id);
    system->setValue("ls.pos_x", 2.5);
    system->setValue("name", "Renamed");
    // The two values belong to different tables, the name to device and the position to
    // device_loudspeaker_system, and saving must reach both. The wait gives up after 200 rounds of
    // 10 ms, about two seconds.
    for (int i = 0; i < 200 && system->hasUnsavedChanges(); ++i)
        QTest::qWait(10);
    EXPECT_EQ(
        rows(
            QString(
                "SELECT d.name, l.pos_x FROM device d JOIN device_loudspeaker_system l ON l.device_id = d.id "
                "WHERE d.id = %1;")
                .arg(id)),
        "Renamed|2.5");

    // A complete array counts 1, 1, 4 and 9: one row in each device table, four components, and
    // one routing row for each of the three inputs of the three cabinets.
    const QString perTable = QString("SELECT (SELECT count(*) FROM device WHERE id = %1), "
                                     "(SELECT count(*) FROM device_loudspeaker_system WHERE device_id = %1), "
                                     "(SELECT count(*) FROM line_array_component WHERE device_id = %1), "
                                     "(SELECT count(*) FROM routing WHERE in_device_id = %1);");
    // A refused statement keeps everything.
    exec("CREATE TRIGGER keep_components BEFORE DELETE ON line_array_component BEGIN SELECT RAISE(ABORT, "
         "'kept'); END;");
    // RAISE(ABORT) takes back only the statement that failed. The counts can stay complete only if
    // the removal also undoes whatever it deleted before that statement.
    system->remove();
    EXPECT_EQ(rows(perTable.arg(id)), "1|1|4|9");
    exec("DROP TRIGGER keep_components;");
    system = systemOf(id);
    ASSERT_TRUE(system);
    system->remove();
    EXPECT_EQ(rows(perTable.arg(id)), "0|0|0|0");
    // The other system has one component with one input, hence four ones. Its rows must survive,
    // so the deletions have to be bound to the device id.
    EXPECT_EQ(rows(perTable.arg(other)), "1|1|1|1");
    EXPECT_EQ(systemOf(id), nullptr);
}

// There are two ways to change a mount angle. The plain setter announces the key on the component
// and leaves the system alone, while setValue() also makes the system announce what depends on the
// angle.
TEST_F(SystemObjectTest, MountAngleFollowUpRunsOnlyThroughSetValue)
{
    Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
    Tav::LoudspeakerComponentObject *component = system->componentAt(2);
    QSignalSpy systemChanged(system, &Tav::AbstractPersistentObject::somethingChanged);
    QSignalSpy componentChanged(component, &Tav::AbstractPersistentObject::somethingChanged);
    component->setMountAngle(0.0); // unchanged, still announced; no follow-up
    EXPECT_EQ(announced(componentChanged), QStringList{"mount_angle"});
    EXPECT_TRUE(systemChanged.isEmpty());
    component->setValue("mount_angle", 2.0);
    // The system's spy was still empty after the plain setter, so these two keys, in this order,
    // are the whole follow-up of one setValue() call.
    EXPECT_EQ(announced(systemChanged), QStringList({"calc.delta", "calc.warnings"}));
    EXPECT_EQ(component->mountAngle(), 2.0);
}
