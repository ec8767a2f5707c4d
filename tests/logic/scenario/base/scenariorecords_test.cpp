/*
 * Checks the helpers that read and write single table rows as records, and the exceptions around
 * them. Each database test opens a small file on a named connection and runs a helper on it.
 * Updates are confirmed through a separate SQL call, and failures are told apart by log level or
 * exception text.
 */
#include "logic/scenario/base/scenariorecords.h"

#include "tests/logic/persistence/persistencefixture.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>

using OstTest::LogCapture;
using OstTest::sqlite;

namespace {

class ScenarioRecordsTest : public OstTest::PersistenceTest
{
protected:
    QString open(const QString &sql)
    {
        const QString file = makeDb(QStringLiteral("s.db"), sql);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("records_test"));
        m_db.setDatabaseName(file);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
        // void.
        EXPECT_TRUE(m_db.open());
        return file;
    }
    void TearDown() override
    {
        m_db.close();
        // Drops this handle first, as removeDatabase() warns about a connection that is still in
        // use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("records_test"));
        PersistenceTest::TearDown();
    }

    QSqlDatabase m_db;
};

const QString kDevice =
    QStringLiteral("CREATE TABLE device (id INTEGER PRIMARY KEY, category INTEGER, name TEXT, "
                   "dsp_id INTEGER);\n"
                   "INSERT INTO device VALUES (4, 3, 'group', 9);\n");

} // namespace

TEST_F(ScenarioRecordsTest, SelectsOneRowByItsKey)
{
    open(kDevice);
    const QSqlRecord found = Tav::selectRecord(m_db, "device", {"id", "name", "dsp_id"}, 4);
    EXPECT_EQ(found.value("name").toString(), "group");
    EXPECT_EQ(found.value(2).toInt(), 9);

    // A missing row and a missing table both give a record with the requested fields, all null.
    // Only the log differs: debug for the row, a warning for the failed query.
    for (const QString &table : {QStringLiteral("device"), QStringLiteral("nonesuch")}) {
        SCOPED_TRACE(table.toStdString());
        LogCapture log;
        const QSqlRecord none = Tav::selectRecord(m_db, table, {"id", "name"}, 5);
        ASSERT_EQ(none.count(), 2);
        EXPECT_EQ(none.fieldName(1), "name");
        EXPECT_TRUE(none.value(0).isNull());
        EXPECT_TRUE(none.value(1).isNull());
        EXPECT_EQ(log.count(QtDebugMsg, "not found in"), table == "device" ? 1 : 0);
        EXPECT_EQ(log.count(QtWarningMsg, "failed:"), table == "device" ? 0 : 1);
    }
}

TEST_F(ScenarioRecordsTest, UpdatesTheRowOfTheFirstField)
{
    // The second row shows that the update is limited to id 4.
    const QString file = open(kDevice + "INSERT INTO device VALUES (5, 1, 'other', 1);");
    QSqlRecord record = Tav::selectRecord(m_db, "device", {"id", "category", "name", "dsp_id"}, 4);
    record.setValue("category", 2);
    record.setValue("name", "renamed");
    Tav::updateRecord(m_db, record, "device");
    EXPECT_EQ(sqlite(file, "SELECT * FROM device;"), "4|2|renamed|9\n5|1|other|1");

    // Makes each update fail in SQLite with a known text, for the exception check below.
    sqlite(file, "CREATE TRIGGER refuse BEFORE UPDATE ON device BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    try {
        Tav::updateRecord(m_db, record, "device");
        ADD_FAILURE() << "no throw";
    } catch (const Ost::DbTransactionFailed &e) {
        // The first field, id, appears in the WHERE clause and not in the SET list. Only the start
        // is compared, so text after the SQLite message does not matter.
        EXPECT_TRUE(QString(e.what()).startsWith("DB transaction failed: UPDATE device SET category = ?, "
                                                 "name = ?, dsp_id = ? WHERE id=?; -> refused"))
            << e.what();
    }
}

TEST_F(ScenarioRecordsTest, ExecOrThrowAndTheDataException)
{
    open(kDevice);
    QSqlQuery query(m_db);
    query.prepare("DELETE FROM device WHERE id=?;");
    query.addBindValue(4);
    EXPECT_NO_THROW(Tav::execOrThrow(query));
    // Preparing already fails on the unknown table; execOrThrow() is what reports it.
    query.prepare("DELETE FROM nonesuch;");
    EXPECT_THROW(Tav::execOrThrow(query), Ost::DbTransactionFailed);

    const Tav::ScenarioDataInconsistency error("Preset 3 invalid");
    const Tav::ScenarioDataInconsistency copy(error);
    EXPECT_STREQ(copy.what(), "Found inconsistent project data: Preset 3 invalid");
}
