/*
 * Supplies the scenario tests with an open manager, helpers for running the event loop, and a
 * minimal model to try the persistence base classes on. makeThings() creates the tables and loads
 * ThingsModel, which turns each record into a ThingObject. Edits come back through saveRows(),
 * where a counter in the object and a trigger in the database record them separately. As saves are
 * delayed, tests run the event loop with processFor() or processUntil() before looking at the
 * file.
 */
#pragma once

// A scenario database manager on a new temporary file, and a small object kind over test tables: "thing"
// (id, name, pos_x, pos_y) with a joined row "ls" (thing_ls) and a member relation "members" (thing_members).

#include "logic/scenario/base/abstractpersistentobject.h"
#include "logic/scenario/base/abstractpersistentobjectsmodel.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSet>
#include <QSqlQuery>

#include <memory>

namespace OstTest {

// Implements the hooks of the persistent object with the least SQL that will do, and counts loads
// and saves so that tests can tell cached reads and merged writes from repeated ones.
class ThingObject : public Tav::AbstractPersistentObject
{
    Q_OBJECT

public:
    using AbstractPersistentObject::AbstractPersistentObject;

    void deleteRows() override
    {
        QSqlQuery query(model()->database());
        query.prepare("DELETE FROM thing WHERE id=?;");
        query.addBindValue(id());
        Tav::execOrThrow(query);
    }
    void saveRows() override
    {
        ++saves;
        // The empty alias picks the object's own record, not the joined "ls" one, so changes to
        // the joined row are not written here.
        Tav::updateRecord(model()->database(), record(QString()), "thing");
    }
    QSqlRecord loadRecord(const QString &alias) override
    {
        ++loads;
        if (alias == "ls")
            return Tav::selectRecord(model()->database(), "thing_ls", {"thing_id", "gain"}, id());
        // Reads "note" in addition to the model's columns, so that value is not available until
        // the full record has been loaded.
        return Tav::selectRecord(model()->database(), "thing", {"id", "name", "pos_x", "pos_y", "note"},
                                 id());
    }
    QSqlQuery memberQuery(const QString &rel) override
    {
        QSqlQuery query(model()->database());
        if (rel == "members") {
            // The order is fixed by the query: the members of thing 1 are inserted as 4, 2 and
            // come back as 2, 4. An unknown relation gets a query that was never executed.
            query.prepare("SELECT member_id, weight FROM thing_members WHERE group_id=? ORDER BY member_id;");
            query.addBindValue(id());
            query.exec();
        }
        return query;
    }
    QStringList memberColumns(const QString &rel) override
    {
        return rel == "members" ? QStringList{"member_id", "weight"} : QStringList{};
    }
    QStringList dependentKeys(const QString &key) override
    {
        // A change of pos_x also changes the calculated value, so its key is reported along with
        // it. The "calc." prefix belongs to the key; calcValue() gets the bare name.
        return key == "pos_x" ? QStringList{"calc.double_x"} : QStringList{};
    }
    void adjustValue(const QString &key, QVariant &value) override
    {
        // Caps pos_y from above: 150 is stored as 100, while negative values pass unchanged.
        if (key == "pos_y" && value.toDouble() > 100.0)
            value = 100.0;
    }
    QVariant calcValue(const QString &name) override
    {
        return name == "double_x" ? QVariant(value("pos_x").toDouble() * 2.0) : QVariant();
    }
    QSet<QString> setCalcValue(const QString &name, const QVariant &v) override
    {
        if (name != "double_x")
            return {};
        // The inverse of calcValue(): setting double_x to 10 stores 5 in pos_x, from which 10 is
        // calculated again. Nothing is stored for double_x itself.
        return storeValue("pos_x", v.toDouble() / 2.0);
    }

    int saves = 0;
    int loads = 0;
};

class ThingsModel : public Tav::AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    using AbstractPersistentObjectsModel::AbstractPersistentObjectsModel;

    int columnCount(const QModelIndex & = QModelIndex()) const override { return 4; }
    ObjectPtr createObject(const QSqlRecord &record) override
    {
        // Lets a test make one row fail while loading. The default of -1 matches none of the ids 1
        // to 5; set refusedId before the reload that should fail.
        if (record.value(0).toInt() == refusedId)
            throw Tav::ScenarioDataInconsistency("refused row");
        return ObjectPtr(new ThingObject(this, record));
    }
    QString tableName() const override { return "thing"; }
    QStringList selectColumns() const override { return {"id", "name", "pos_x", "pos_y"}; }

    // createIndex() is protected and does no range check, so tests can use this to build indexes
    // outside the model.
    QModelIndex anyIndex(int row, int column) const { return createIndex(row, column); }
    // The cast holds because createObject() makes nothing but ThingObject.
    ThingObject *thing(int row) const { return static_cast<ThingObject *>(objectAt(row)); }

    int refusedId = -1;
};

// Runs the event loop for a while, long enough for a save to fire.
inline void processFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents() alone does not reliably carry out deleteLater(), so pending deletions are
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until done() holds or timeoutMs passed; answers done(). A loaded machine may take longer
// than a save's delay to get to it.
template <typename Done>
bool processUntil(Done done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked once more after the deletions, so done() must bear repeated calls, and a condition met
    // just at the timeout still counts.
    return done();
}

class ScenarioTest : public PersistenceTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the manager is given the address of its repository.
        PersistenceTest::SetUp();
        manager.reset(new Tav::ScenarioDbManager(Tav::ScenarioDbManager::nextConnectionName(), &m_repo,
                                                 nullptr, nullptr));
        manager->openTemporaryDb();
        db = manager->database();
        file = manager->databaseFilePath();
    }
    void TearDown() override
    {
        // This handle must go before the manager does: Qt complains when a connection is removed
        // while copies of it are still held.
        db = QSqlDatabase();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PersistenceTest::TearDown();
    }

    // The test tables with five things (ids 1..5) and a trigger that counts the writes of "thing".
    void makeThings()
    {
        sqlite(file,
               "CREATE TABLE thing (id INTEGER PRIMARY KEY, name TEXT, pos_x REAL, pos_y REAL, note TEXT);"
               "CREATE TABLE thing_ls (thing_id INTEGER PRIMARY KEY, gain REAL);"
               "CREATE TABLE thing_members (group_id INTEGER, member_id INTEGER, weight REAL);"
               "CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);"
               "CREATE TRIGGER counting AFTER UPDATE ON thing BEGIN UPDATE writes SET n = n + 1; END;"
               "INSERT INTO thing VALUES (1, 'a', 1, 1, 'n1'), (2, 'b', 2, 2, 'n2'), (3, 'c', 3, 3, 'n3'),"
               " (4, 'd', 4, 4, 'n4'), (5, 'e', 5, 5, 'n5');"
               "INSERT INTO thing_ls VALUES (1, -3.5);"
               "INSERT INTO thing_members VALUES (1, 4, 0.5), (1, 2, 0.25);");
        things = new ThingsModel(manager.get());
        // Loads the rows just inserted; until makeThings() has run, things is null.
        things->resetAndReload();
    }
    // The trigger fires per updated row, so this counts rows written to "thing", including updates
    // made by direct SQL.
    int writes() { return sqlite(file, "SELECT n FROM writes;").toInt(); }

    std::unique_ptr<Tav::ScenarioDbManager, void (*)(Tav::ScenarioDbManager *)> manager{
        nullptr, &Tav::ScenarioDbManager::destroyShared};
    QSqlDatabase db;
    QString file;
    ThingsModel *things = nullptr;
};

} // namespace OstTest
