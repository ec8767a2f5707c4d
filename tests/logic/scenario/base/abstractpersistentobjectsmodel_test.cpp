/*
 * Checks how a model over a database table keeps its rows and objects in step with the file. The
 * fixture fills the table, remembers the object of each row and attaches signal spies. Tests then
 * change the file through separate SQL calls, reload, and compare announced row ranges, id order
 * and object addresses. The comparison of id lists, a reload that throws, adding an object with
 * its callbacks and the data roles are checked as well. The spies keep counting through a test
 * until they are cleared.
 */
#include "tests/logic/scenario/scenariofixture.h"

#include <QSignalSpy>

#include <array>

using OstTest::LogCapture;
using OstTest::sqlite;
using OstTest::ThingObject;

namespace {

class PersistentObjectsModelTest : public OstTest::ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        makeThings();
        // Row n holds id n + 1 here, so before[3] stays the object of id 4 even after rows have
        // moved.
        for (int row = 0; row < things->rowCount(); ++row)
            before.push_back(things->thing(row));
        // Attached after makeThings(), so the signals of the first fill are not counted.
        inserted = std::make_unique<QSignalSpy>(things, &QAbstractItemModel::rowsInserted);
        removed = std::make_unique<QSignalSpy>(things, &QAbstractItemModel::rowsRemoved);
        reset = std::make_unique<QSignalSpy>(things, &QAbstractItemModel::modelReset);
        changed = std::make_unique<QSignalSpy>(things, &QAbstractItemModel::dataChanged);
        objectChanged =
            std::make_unique<QSignalSpy>(things, &Tav::AbstractPersistentObjectsModel::objectChanged);
    }
    QString ids() const
    {
        QStringList list;
        for (int row = 0; row < things->rowCount(); ++row)
            list << QString::number(things->idAt(row));
        return list.join(',');
    }
    // objectChanged is not part of the sum, so a test that expects silence there has to check that
    // spy separately.
    int rowSignals() const
    {
        return inserted->count() + removed->count() + reset->count() + changed->count();
    }

    // Used for address comparison only, to tell a kept object from a new one with the same id.
    std::vector<ThingObject *> before;
    std::unique_ptr<QSignalSpy> inserted, removed, reset, changed, objectChanged;
};

} // namespace

TEST_F(PersistentObjectsModelTest, AReloadAnnouncesOnlyWhatChanged)
{
    sqlite(file, "DELETE FROM thing WHERE id=3;");
    things->reload();
    ASSERT_EQ(removed->count(), 1);
    // rowsRemoved carries parent, first row and last row; id 3 stood in row 2, so both ends are 2.
    EXPECT_EQ(removed->at(0).at(1).toInt(), 2);
    EXPECT_EQ(removed->at(0).at(2).toInt(), 2);
    EXPECT_EQ(inserted->count(), 0);
    EXPECT_EQ(ids(), "1,2,4,5");
    EXPECT_EQ(things->thing(0), before[0]);
    EXPECT_EQ(things->thing(1), before[1]);
    // Objects behind the gap move up and are not rebuilt: id 4 was before[3] and now stands in row
    // 2.
    EXPECT_EQ(things->thing(2), before[3]);
    EXPECT_EQ(things->thing(3), before[4]);

    sqlite(file, "INSERT INTO thing VALUES (9, 'z', 0, 0, '');");
    things->reload();
    ASSERT_EQ(inserted->count(), 1);
    EXPECT_EQ(inserted->at(0).at(1).toInt(), 4);
    EXPECT_EQ(inserted->at(0).at(2).toInt(), 4);
    EXPECT_EQ(ids(), "1,2,4,5,9");

    // A changed column: that row only, with the keys that follow it.
    sqlite(file, "UPDATE thing SET pos_x = 40 WHERE id=4;");
    things->reload();
    QStringList fields;
    for (const QList<QVariant> &args : *objectChanged) {
        EXPECT_EQ(args.at(0).toInt(), 2);
        fields << args.at(1).toString();
    }
    fields.sort();
    EXPECT_EQ(fields, QStringList({"calc.double_x", "pos_x"}));
    // The number of dataChanged signals is left open, but each has to span the row from column 0
    // to column 3.
    ASSERT_GE(changed->count(), 1);
    for (const QList<QVariant> &args : *changed) {
        EXPECT_EQ(args.at(0).toModelIndex(), things->index(2, 0));
        EXPECT_EQ(args.at(1).toModelIndex(), things->index(2, 3));
    }
    EXPECT_EQ(things->data(things->index(2, 2)).toDouble(), 40.0);

    // reset is not cleared, so the zero below also shows that none of the reloads above reset the
    // model.
    inserted->clear();
    removed->clear();
    changed->clear();
    objectChanged->clear();
    things->reload();
    EXPECT_EQ(rowSignals(), 0);
    EXPECT_EQ(objectChanged->count(), 0);
}

TEST_F(PersistentObjectsModelTest, MatchingBlocksOfTheIdLists)
{
    // A block is {old start, new start, length}, and one of length 0 at the ends of both lists
    // closes the result. In the first case 1,2 match at 0/0 and 4,5 at old 3 and new 2; the gap at
    // old row 2 is the removed id 3. In the fourth the longer run 1,2 is taken, and id 3 gets no
    // block because it moved to the other side of it.
    struct Case
    {
        QVector<int> oldIds, newIds;
        std::vector<std::array<int, 3>> blocks;
    } cases[] = {
        {{1, 2, 3, 4, 5}, {1, 2, 4, 5}, {{0, 0, 2}, {3, 2, 2}, {5, 4, 0}}},
        {{}, {1, 2}, {{0, 2, 0}}},
        {{1, 2}, {}, {{2, 0, 0}}},
        {{1, 2, 3}, {3, 1, 2}, {{0, 1, 2}, {3, 3, 0}}},
        // Equal runs: the first found wins.
        {{1, 2, 9, 3, 4}, {3, 4, 8, 1, 2}, {{0, 3, 2}, {5, 5, 0}}},
    };
    for (const Case &c : cases) {
        const std::vector<Tav::MatchingBlock> found = Tav::matchingBlocks(c.oldIds, c.newIds);
        ASSERT_EQ(found.size(), c.blocks.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].oldStart, c.blocks[i][0]);
            EXPECT_EQ(found[i].newStart, c.blocks[i][1]);
            EXPECT_EQ(found[i].length, c.blocks[i][2]);
        }
    }
}

TEST_F(PersistentObjectsModelTest, AFailingObjectLeavesTheModelAsItWas)
{
    sqlite(file, "INSERT INTO thing VALUES (6, 'f', 0, 0, ''), (7, 'g', 0, 0, '');");
    // Id 6 is not refused, yet neither new row may appear: the model needs all objects before it
    // announces or swaps anything.
    things->refusedId = 7;
    EXPECT_THROW(things->reload(), Tav::ScenarioDataInconsistency);
    EXPECT_THROW(things->resetAndReload(), Tav::ScenarioDataInconsistency);
    EXPECT_EQ(rowSignals(), 0);
    EXPECT_EQ(ids(), "1,2,3,4,5");
    EXPECT_EQ(things->thing(4), before[4]);

    things->refusedId = -1;
    things->resetAndReload();
    EXPECT_EQ(reset->count(), 1);
    EXPECT_EQ(ids(), "1,2,3,4,5,6,7");
    OstTest::processFor(0);
}

TEST_F(PersistentObjectsModelTest, AddObject)
{
    int readyId = -1, insertedId = -1;
    const auto onReady = [&](Tav::AbstractPersistentObject *object) { readyId = object->id(); };
    const auto onInserted = [&](int id) { insertedId = id; };
    // The first callback does the insert and returns the new id; five rows exist, so SQLite
    // assigns 6.
    const int id = things->addObject(
        [](QSqlQuery &query) {
            query.prepare("INSERT INTO thing (name, pos_x, pos_y) VALUES (?, 0, 0);");
            query.addBindValue("new");
            Tav::execOrThrow(query);
            return query.lastInsertId().toInt();
        },
        onReady, onInserted);
    EXPECT_EQ(id, 6);
    EXPECT_EQ(readyId, 6);
    EXPECT_EQ(insertedId, 6);
    EXPECT_EQ(manager->transitionDepth(), 0);

    // A failing insert: nothing added, neither callback, the pending change of another object kept.
    readyId = insertedId = -1;
    // Still unsaved when the insert below fails, so undoing that insert must not drop this edit.
    things->thing(0)->setValue("name", "edited");
    {
        LogCapture log;
        EXPECT_EQ(things->addObject(
                      [](QSqlQuery &query) -> int {
                          query.exec("INSERT INTO thing (name) VALUES ('half');");
                          throw Ost::DbTransactionFailed("no");
                      },
                      onReady, onInserted),
                  -1);
        EXPECT_EQ(log.count(QtCriticalMsg, "Add op failed:"), 1);
    }
    EXPECT_EQ(readyId, -1);
    EXPECT_EQ(insertedId, -1);
    // Five rows plus 'new': no 'half' row stayed. Row 1 still reads 'a' because the edit has not
    // reached the file yet.
    EXPECT_EQ(sqlite(file, "SELECT count(*), group_concat(name) FROM thing;"), "6|a,b,c,d,e,new");
    EXPECT_TRUE(things->thing(0)->hasUnsavedChanges());
    OstTest::processFor(300);
    EXPECT_EQ(sqlite(file, "SELECT name FROM thing WHERE id=1;"), "edited");

    // An id that the reload does not find: -1, and onReady is not called.
    LogCapture log;
    // Nothing is inserted, but onInserted still receives the returned 999, as it does not depend
    // on the object being found.
    EXPECT_EQ(things->addObject([](QSqlQuery &) { return 999; }, onReady, onInserted), -1);
    EXPECT_EQ(insertedId, 999);
    EXPECT_EQ(readyId, -1);
    EXPECT_EQ(log.count(QtWarningMsg, "not found in"), 1);
}

TEST_F(PersistentObjectsModelTest, DataByRole)
{
    EXPECT_EQ(things->data(things->index(1, 1)).toString(), "b");
    EXPECT_EQ(things->data(things->index(1, 0), Qt::UserRole).toInt(), 2);
    EXPECT_EQ(things->data(things->index(1, 0), Qt::UserRole + 1).value<Tav::AbstractPersistentObject *>(),
              before[1]);
    EXPECT_FALSE(things->data(things->index(1, 0), Qt::ToolTipRole).isValid());

    // The model has rows 0 to 4. For a row beyond them the id role answers -1, while display data
    // gives an invalid value and a warning.
    const QModelIndex beyond = things->anyIndex(7, 0);
    EXPECT_EQ(things->data(beyond, Qt::UserRole).toInt(), -1);
    LogCapture log;
    EXPECT_FALSE(things->data(beyond).isValid());
    EXPECT_EQ(log.count(QtWarningMsg, "Failed finding data for index"), 1);
    EXPECT_EQ(things->objectAt(-1), nullptr);
    EXPECT_EQ(things->idAt(5), -1);
}
