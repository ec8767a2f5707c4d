/*
 * Follows a persistent object from an edit to the stored row. setValue adjusts the value,
 * announces the keys it touches and leaves the writing to a delayed save, so a burst costs one
 * write. An edit stays with the object until a save succeeds, even through failed writes,
 * rollbacks and reloads of the model. Further tests cover the forms of keys, the cached member
 * rows, removal and nested transitions. Tests compare the object with the file, and the delayed
 * save needs the event loop to run.
 */
#include "tests/logic/scenario/scenariofixture.h"

#include <QSignalSpy>

using OstTest::LogCapture;
using OstTest::processFor;
using OstTest::sqlite;
using OstTest::ThingObject;

namespace {

class PersistentObjectTest : public OstTest::ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        makeThings();
    }
    // The first thing, with its changes counted.
    ThingObject *first()
    {
        // Call this before changed(), which uses the spy made here. Each call replaces the spy, so
        // earlier changes are no longer counted.
        ThingObject *thing = things->thing(0);
        spy = std::make_unique<QSignalSpy>(thing, &Tav::AbstractPersistentObject::somethingChanged);
        return thing;
    }
    QStringList changed()
    {
        // Sorting makes the result independent of the order of emission, and clearing makes each
        // call report only what is new since the last.
        QStringList keys;
        for (const QList<QVariant> &args : *spy)
            keys << args.at(0).toString();
        keys.sort();
        spy->clear();
        return keys;
    }

    std::unique_ptr<QSignalSpy> spy;
};

} // namespace

TEST_F(PersistentObjectTest, ABurstOfChangesIsWrittenOnce)
{
    ThingObject *thing = first();
    thing->setValue("pos_x", 10.0);
    thing->setValue("pos_y", 20.0);
    // The computed key depends on pos_x, so changing that column announces both.
    EXPECT_EQ(changed(), QStringList({"calc.double_x", "pos_x", "pos_y"}));
    EXPECT_EQ(writes(), 0);
    // Long enough for the save delay to pass.
    processFor(300);
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(thing->saves, 1);
    EXPECT_EQ(sqlite(file, "SELECT pos_x, pos_y FROM thing WHERE id=1;"), "10.0|20.0");

    // The same value again: no signal, no timer, no write.
    thing->setValue("pos_x", 10.0);
    EXPECT_TRUE(changed().isEmpty());
    EXPECT_FALSE(thing->hasUnsavedChanges());
    processFor(300);
    EXPECT_EQ(writes(), 1);
    EXPECT_FALSE(manager->hadWriteFailure());
}

TEST_F(PersistentObjectTest, SetValueAnswersTheAdjustedValue)
{
    ThingObject *thing = first();
    // The answer is the value really stored, here limited to 100, and not the 250 that was passed
    // in.
    EXPECT_EQ(thing->setValue("pos_y", 250.0).toDouble(), 100.0);
    EXPECT_EQ(thing->value("pos_y").toDouble(), 100.0);
}

TEST_F(PersistentObjectTest, ComputedKeysAreNeverStoredDirectly)
{
    ThingObject *thing = first();
    EXPECT_EQ(thing->value("calc.double_x").toDouble(), 2.0);
    // pos_x is 1.0, so the computed value is 2.0 already and writing it changes nothing.
    thing->setValue("calc.double_x", 2.0);
    EXPECT_TRUE(changed().isEmpty());
    EXPECT_FALSE(thing->hasUnsavedChanges());

    // The write is turned back into its source column: 8.0 becomes 4.0 in pos_x, and both keys are
    // announced.
    thing->setValue("calc.double_x", 8.0);
    EXPECT_EQ(changed(), QStringList({"calc.double_x", "pos_x"}));
    EXPECT_EQ(thing->value("pos_x").toDouble(), 4.0);
}

TEST_F(PersistentObjectTest, KeysOfEveryForm)
{
    ThingObject *thing = first();
    // One part: the main row, read in full once for a column the model did not select.
    EXPECT_EQ(thing->value("name").toString(), "a");
    // The name was selected by the model, so no load was needed. The note was not: its first read
    // loads the full row, and the second is served from that.
    EXPECT_EQ(thing->loads, 0);
    EXPECT_EQ(thing->value("note").toString(), "n1");
    EXPECT_EQ(thing->value("note").toString(), "n1");
    EXPECT_EQ(thing->loads, 1);
    // alias.column, and a third part ignored.
    EXPECT_EQ(thing->value("ls.gain").toDouble(), -3.5);
    EXPECT_EQ(thing->value("ls.gain.whatever").toDouble(), -3.5);
    // The ls row takes one load of its own, shared by both reads.
    EXPECT_EQ(thing->loads, 2);
    EXPECT_FALSE(thing->value("ls.nonesuch").isValid());

    // Member ids, queried once.
    EXPECT_EQ(thing->value("m2m.members").value<QVector<int>>(), QVector<int>({2, 4}));
    EXPECT_TRUE(thing->value("m2m.others").value<QVector<int>>().isEmpty());
    // The rows vanish behind the object's back. It goes on answering from its cache until told to
    // forget, and only then queries again.
    sqlite(file, "DELETE FROM thing_members;");
    EXPECT_EQ(thing->memberRecords("members"), QVector<int>({2, 4}));
    thing->forgetMemberRecords("members");
    EXPECT_TRUE(thing->memberRecords("members").isEmpty());

    // Two-part member writes take ids, from a vector or a list.
    thing->setValue("m2m.members", QVariant::fromValue(QVector<int>{7, 9}));
    EXPECT_EQ(changed(), QStringList({"m2m.members"}));
    EXPECT_EQ(thing->cachedMemberRecords("members").at(1).fieldName(0), "member_id");
    thing->setValue("m2m.members", QVariantList{7, 9});
    EXPECT_TRUE(changed().isEmpty());
    // One entry that is no id empties the whole list, so the valid 7 is not kept either.
    thing->setValue("m2m.members", QVariantList{7, "x"});
    EXPECT_TRUE(thing->memberRecords("members").isEmpty());

    // Four-part writes change one cached member row; outside the cached rows nothing happens.
    sqlite(file, "INSERT INTO thing_members VALUES (1, 4, 0.5), (1, 2, 0.25);");
    thing->forgetMemberRecords("members");
    // The ids come back as 2, 4 although 4 was inserted first, so index 1 in the keys below means
    // member 4.
    EXPECT_EQ(thing->memberRecords("members"), QVector<int>({2, 4}));
    thing->writeField("m2m.members.1.weight", 0.75);
    EXPECT_EQ(thing->cachedMemberRecords("members").at(1).value("weight").toDouble(), 0.75);
    // In turn: an index past the end, a negative one, one that is no number, an unknown column, a
    // list that was never read, and unknown columns of the main row and of an alias. Each gives
    // one warning and changes nothing.
    for (const char *key : {"m2m.members.2.weight", "m2m.members.-1.weight", "m2m.members.x.weight",
                            "m2m.members.0.nonesuch", "m2m.unread.0.weight", "nonesuch", "ls.nonesuch"}) {
        SCOPED_TRACE(key);
        LogCapture log;
        thing->writeField(key, 5);
        EXPECT_EQ(log.count(QtWarningMsg, "Not writing"), 1);
    }
    EXPECT_EQ(thing->cachedMemberRecords("members").at(0).value("weight").toDouble(), 0.25);
    EXPECT_EQ(thing->cachedMemberRecords("members").size(), 2);
}

TEST_F(PersistentObjectTest, AFailedSaveKeepsTheEditUntilItIsWritten)
{
    ThingObject *thing = first();
    ThingObject *other = things->thing(4);
    // The trigger makes SQLite itself refuse the update, so the failure takes the same way as a
    // real one.
    sqlite(file, "CREATE TRIGGER refuse BEFORE UPDATE ON thing BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    {
        LogCapture log;
        thing->setValue("pos_x", 42.0);
        processFor(300);
        EXPECT_EQ(log.count(QtCriticalMsg, "refused"), 1);
    }
    EXPECT_TRUE(manager->hadWriteFailure());
    EXPECT_TRUE(thing->hasUnsavedChanges());
    sqlite(file, "DROP TRIGGER refuse;");
    EXPECT_EQ(sqlite(file, "SELECT pos_x FROM thing WHERE id=1;"), "1.0");

    // Another object's removal reloads the model; so does a plain reload.
    other->remove();
    things->reload();
    ASSERT_EQ(things->rowCount(), 4);
    // The reload keeps the same object for the row. Its unsaved 42.0 must win over the 1.0 still
    // in the file, or the edit would be lost without notice.
    EXPECT_EQ(things->thing(0), thing);
    EXPECT_EQ(thing->value("pos_x").toDouble(), 42.0);

    // The new edit schedules a save, which also writes the column left over from the failed one.
    thing->setValue("pos_y", 7.0);
    processFor(300);
    EXPECT_EQ(sqlite(file, "SELECT pos_x, pos_y FROM thing WHERE id=1;"), "42.0|7.0");
    EXPECT_FALSE(thing->hasUnsavedChanges());
    EXPECT_TRUE(manager->hadWriteFailure()); // sticky
}

TEST_F(PersistentObjectTest, AZombieWritesNothing)
{
    ThingObject *thing = first();
    thing->setValue("name", "renamed");
    thing->markRemoved();
    LogCapture log;
    thing->save();
    processFor(300);
    // One message comes from the explicit save and one from the save that setValue had scheduled.
    // Neither may write to a row that has been removed.
    EXPECT_EQ(log.count(QtDebugMsg, "Stopping zombie object"), 2);
    EXPECT_EQ(thing->saves, 0);
    EXPECT_EQ(writes(), 0);
}

TEST_F(PersistentObjectTest, RemoveDeletesTheRowsAndReloads)
{
    ThingObject *thing = things->thing(2);
    QSignalSpy finished(manager.get(), &Tav::ScenarioDbManager::transitionFinished);
    thing->remove();
    // The removal runs as one transition, reload included, so listeners are told once.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(thing->isRemoved());
    EXPECT_EQ(sqlite(file, "SELECT group_concat(id) FROM thing;"), "1,2,4,5");
    EXPECT_EQ(things->rowOfId(3), -1);

    // A delete that fails leaves the object and its row.
    sqlite(file, "CREATE TRIGGER keep BEFORE DELETE ON thing BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    ThingObject *kept = things->thing(0);
    LogCapture log;
    kept->remove();
    EXPECT_EQ(log.count(QtCriticalMsg, "kept"), 1);
    EXPECT_FALSE(kept->isRemoved());
    EXPECT_EQ(things->rowOfId(1), 0);
    // The transition has to be closed on the failing path too. A depth left above zero would keep
    // later transitions from finishing.
    EXPECT_EQ(manager->transitionDepth(), 0);
}

TEST_F(PersistentObjectTest, RunSqlWritesPendingChangesFirst)
{
    ThingObject *thing = first();
    thing->setValue("pos_x", 6.0);
    double seen = 0.0;
    // The pending 6.0 is written before the function runs, so a query inside it on the same
    // connection already sees the value.
    EXPECT_TRUE(thing->runSql([&] {
        QSqlQuery query(db);
        query.exec("SELECT pos_x FROM thing WHERE id=1;");
        query.next();
        seen = query.value(0).toDouble();
    }));
    EXPECT_EQ(seen, 6.0);
    EXPECT_FALSE(thing->hasUnsavedChanges());
    EXPECT_EQ(sqlite(file, "SELECT pos_x FROM thing WHERE id=1;"), "6.0");

    thing->setValue("pos_x", 9.0);
    LogCapture log;
    // The exception does not leave runSql: it is logged, the transaction is rolled back and the
    // answer is false.
    EXPECT_FALSE(thing->runSql([] { throw Ost::DbTransactionFailed("inside"); }));
    EXPECT_EQ(log.count(QtCriticalMsg, "inside"), 1);
    // The rollback took the write with it; the change is still to be saved.
    EXPECT_EQ(sqlite(file, "SELECT pos_x FROM thing WHERE id=1;"), "6.0");
    // The pending mark may only be dropped once the commit has succeeded, so that the save below
    // still has 9.0 to write.
    EXPECT_TRUE(thing->hasUnsavedChanges());
    thing->save();
    EXPECT_EQ(sqlite(file, "SELECT pos_x FROM thing WHERE id=1;"), "9.0");
}

TEST_F(PersistentObjectTest, NestedTransitionsFinishOnce)
{
    QSignalSpy finished(manager.get(), &Tav::ScenarioDbManager::transitionFinished);
    manager->beginTransition();
    manager->beginTransition();
    // The inner end only lowers the depth. The signal comes when the outermost transition closes.
    manager->endTransition();
    EXPECT_EQ(finished.count(), 0);
    manager->endTransition();
    EXPECT_EQ(finished.count(), 1);
}
