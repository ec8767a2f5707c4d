/*
 * Runs tables that hold a single row against real SQLite files and checks what reaches the file,
 * what stays cached and which change signals go out. A test builds a file from SQL, opens it on a
 * named Qt connection and drives a table object on top of it. The helper sqlite() then reads or
 * alters the same file past that object, so a stale cache or a lost write shows up as a difference
 * between the two views. The later tests do the same for the project settings and the demo device.
 */
#include "logic/persistence/demodevicesingletontable.h"
#include "logic/persistence/projectsettings.h"
#include "logic/persistence/sqlsingeltontable.h"
#include "logic/persistence/writefailure.h"

#include "tests/logic/persistence/persistencefixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

using OstTest::LogCapture;
using OstTest::sqlite;

namespace {

// One row "t" whose updates are counted by a trigger, one statement each (the table has one row).
const QString kCountedTable =
    QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, c REAL);\n"
                   "INSERT INTO t VALUES (1, 1, 'one', 1.5);\n"
                   "CREATE TABLE writes (n INTEGER);\n"
                   "CREATE TRIGGER counted AFTER UPDATE ON t BEGIN INSERT INTO writes VALUES (1); END;\n");

// Holds one connection and one table at a time. The connection name is fixed, so a test that goes
// through several files has to call close() before it opens the next one.
class SingeltonTableTest : public OstTest::PersistenceTest
{
protected:
    void open(const QString &file)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("singelton_test"));
        m_db.setDatabaseName(file);
        // ASSERT_TRUE leaves the function with a plain return, which is why open() returns void
        // and reports nothing to its caller.
        ASSERT_TRUE(m_db.open());
    }
    void close()
    {
        // The order matters: the table works on the connection, so it goes first. The member
        // handle is then replaced by an empty one, because Qt warns about removing a connection
        // that a QSqlDatabase still refers to.
        m_table.reset();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("singelton_test"));
    }
    void TearDown() override
    {
        // Tests that loop over files have already closed by now. A second close() does no harm:
        // the pointer is null, the handle is empty and Qt ignores an unknown connection name.
        close();
        PersistenceTest::TearDown();
    }
    QString counted(const QString &name = QStringLiteral("t.db"))
    {
        // Callers in a loop pass their own name so that each pass starts from a new file with the
        // row 1, 'one', 1.5 and an empty count of writes.
        const QString file = makeDb(name, kCountedTable);
        open(file);
        m_table = std::make_unique<Ost::SqlSingeltonTable>(m_db, QStringLiteral("t"));
        return file;
    }

    QSqlDatabase m_db;
    std::unique_ptr<Ost::SqlSingeltonTable> m_table;
};

} // namespace

TEST_F(SingeltonTableTest, WritesOnlyDifferingColumnsAndAnnouncesThemInColumnOrder)
{
    const QString file = counted();
    QSignalSpy changed(m_table.get(), &Ost::SqlSingeltonTable::somethingChanged);

    // Of the three values b already equals the stored 'one', so one UPDATE sets a and c. The
    // trigger therefore counts 1, and the signals come as a, then c, although c was passed first.
    EXPECT_TRUE(m_table->setValues({{"c", 2.5}, {"b", "one"}, {"a", 7}}));
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM writes; SELECT a, b, c FROM t;"), "1\n7|one|2.5");
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), "a");
    EXPECT_EQ(changed.at(1).at(0).toString(), "c");

    changed.clear();
    // Setting what is already stored counts as success but runs no UPDATE: the count stays at 1
    // and no signal is sent.
    EXPECT_TRUE(m_table->setValue("a", 7));
    EXPECT_TRUE(m_table->setValues({{"a", 7}, {"b", "one"}}));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM writes;"), "1");

    EXPECT_TRUE(m_table->setValue("b", "two"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "b");
    // A written column is read afresh.
    sqlite(file, "UPDATE t SET b = 'outside';");
    EXPECT_EQ(m_table->value("b").toString(), "outside");
}

TEST_F(SingeltonTableTest, FailedReadsAreLoggedOnceAndCached)
{
    counted();
    LogCapture log;
    // The invalid result is cached like a value, so the second call runs no query and the log
    // still holds one message. After clearCache() the query runs and fails again, which brings the
    // total to 2.
    EXPECT_FALSE(m_table->value("ddd_signature").isValid());
    EXPECT_FALSE(m_table->value("ddd_signature").isValid());
    EXPECT_EQ(log.count(QtCriticalMsg, "Failed to execute query:"), 1);
    m_table->clearCache();
    EXPECT_FALSE(m_table->value("ddd_signature").isValid());
    EXPECT_EQ(log.count(QtCriticalMsg, "Failed to execute query:"), 2);
}

TEST_F(SingeltonTableTest, WritesThatDoNotReachTheFileAnnounceNothing)
{
    // The two cases fail differently. On the emptied table the UPDATE is valid SQL that matches no
    // row, so success of the statement alone is not enough; in the other case the trigger aborts
    // the statement.
    struct Case
    {
        const char *name;
        const char *damage;
        const char *fileAfter;
    };
    const Case cases[] = {
        {"emptied table", "DELETE FROM t;", ""},
        {"refused update",
         "CREATE TRIGGER refuse BEFORE UPDATE ON t BEGIN SELECT RAISE(ABORT, 'refused'); END;", "1|one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = counted(QString(c.name) + ".db");
        // This read puts 1 into the cache before the file is damaged. The 9 written below thus
        // differs from the known value and cannot be skipped as unchanged.
        EXPECT_EQ(m_table->value("a").toInt(), 1);
        sqlite(file, c.damage);
        QSignalSpy changed(m_table.get(), &Ost::SqlSingeltonTable::somethingChanged);
        LogCapture log;
        EXPECT_FALSE(m_table->setValue("a", 9));
        EXPECT_FALSE(m_table->setValues({{"a", 9}, {"b", "nine"}}));
        EXPECT_EQ(changed.size(), 0);
        // One message for each of the two calls, however many columns a call carries.
        EXPECT_EQ(log.count(QtCriticalMsg, "Failed writing"), 2);
        EXPECT_EQ(sqlite(file, "SELECT a, b FROM t;"), c.fileAfter);
        // Nothing written stays cached: the next read asks the file.
        sqlite(file, "DROP TRIGGER IF EXISTS refuse; DELETE FROM t; INSERT INTO t VALUES (1, 4, 'four', 0);");
        // Getting 4 rules out both the 1 cached at the start and the refused 9.
        EXPECT_EQ(m_table->value("a").toInt(), 4);
        EXPECT_EQ(m_table->value("b").toString(), "four");
        close();
    }
}

// A refused write keeps SQLite's reason, which the user reads as the folder and the cause.
TEST_F(SingeltonTableTest, ARefusedWriteKeepsItsReasonAndTellsTheCause)
{
    struct Case
    {
        const char *name;
        const char *onConnection; // run on the table's own connection
        const char *inFile;       // run by sqlite3 on the file
        Tav::WriteFailureCause cause;
        const char *text;
    };
    const Case cases[] = {
        // The file may not grow past its pages, as a disk that is full.
        {"full", "PRAGMA max_page_count = 1;", "", Tav::WriteFailureCause::DiskFull, "the disk is full"},
        {"read-only", "PRAGMA query_only = 1;", "", Tav::WriteFailureCause::ReadOnly,
         "the file or its folder is read-only"},
        {"refused", "", "CREATE TRIGGER refuse BEFORE UPDATE ON t BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         Tav::WriteFailureCause::Other, "refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = counted(QString(c.name) + ".db");
        sqlite(file, c.inFile);
        QSqlQuery setup(m_db);
        // An empty string means that the case needs no setup here; it is skipped because executing
        // an empty statement would report failure.
        ASSERT_TRUE(!*c.onConnection || setup.exec(QString::fromLatin1(c.onConnection)));
        LogCapture log;
        // The text is this long so that it needs additional pages. A short one could fit into the
        // page the row already uses, and the page limit would not be hit.
        EXPECT_FALSE(m_table->setValue("b", QString(8000, QLatin1Char('x'))));
        EXPECT_EQ(Tav::writeFailureCause(m_table->lastError(), file), c.cause);
        const QString text = Tav::writeFailureText(QStringLiteral("The value"), file, m_table->lastError());
        const QString start = QStringLiteral("The value could not be written to the folder \"%1\": ")
                                  .arg(QFileInfo(file).absolutePath());
        // Just the beginning is compared, so further text may follow the cause.
        EXPECT_TRUE(text.startsWith(start + QLatin1String(c.text))) << text.toStdString();
        EXPECT_EQ(sqlite(file, "SELECT b FROM t;"), "one");
        close();
    }
}

TEST_F(SingeltonTableTest, LoadColumnsFillsTheCacheOrThrows)
{
    const QString file = makeDb("s.db", "CREATE TABLE scenario (id INTEGER PRIMARY KEY, x REAL, y TEXT);\n"
                                        "INSERT INTO scenario VALUES (1, 2.5, 'why');");
    open(file);
    m_table = std::make_unique<Ost::SqlSingeltonTable>(m_db, QStringLiteral("scenario"));
    // Both columns are now cached, so the change to 9 made in the file afterwards is not seen and
    // x still reads 2.5.
    m_table->loadColumns({"x", "y"});
    sqlite(file, "UPDATE scenario SET x = 9;");
    EXPECT_EQ(m_table->value("x").toDouble(), 2.5);

    try {
        // One unknown column makes the whole SELECT fail. The exception carries the statement, and
        // the x cached earlier survives, as the read after the catch block shows.
        m_table->loadColumns({"x", "nonesuch"});
        ADD_FAILURE() << "no throw";
    } catch (const Ost::DbSelectFailed &e) {
        EXPECT_TRUE(QString(e.what()).startsWith("DB query failed: SELECT x, nonesuch FROM scenario; -> "))
            << e.what();
    }
    EXPECT_EQ(m_table->value("x").toDouble(), 2.5);

    sqlite(file, "DELETE FROM scenario;");
    try {
        // Here the SELECT itself is valid but yields no row, which is reported with a message of
        // its own that names the table instead of the statement.
        m_table->loadColumns({"x"});
        ADD_FAILURE() << "no throw";
    } catch (const Ost::DbSelectFailed &e) {
        EXPECT_STREQ(e.what(), "DB query failed: Singleton scenario contains no entry");
    }
}

TEST_F(SingeltonTableTest, ProjectSettingsOfAnOldLayoutAnswerDefaults)
{
    const QString file = makeDb("v3.db", OstTest::legacyProjectSql(3));
    open(file);
    LogCapture log;
    Tav::ProjectSettings settings(m_db);
    // In this layout the device configuration is there, while vendor id, revision and hardware
    // features are not. The getters for the latter two answer 0 instead of failing.
    EXPECT_TRUE(settings.hasDeviceConfiguration());
    EXPECT_FALSE(settings.hasVendorId());
    EXPECT_FALSE(settings.hasRevision());
    EXPECT_FALSE(settings.hasRequiredHwFeatures());
    EXPECT_EQ(settings.modelId(), 0xffff);
    EXPECT_EQ(settings.modelName(), QString());
    EXPECT_TRUE(settings.isStandalone());
    EXPECT_EQ(settings.revision(), 0);
    EXPECT_EQ(settings.requiredHwFeatures(), 0);
    EXPECT_EQ(settings.deviceTypeId(), 134);
    EXPECT_EQ(settings.deviceConfiguration().value("bridging_mode").toInt(), 1);
    // A read of a missing column would log a critical message, so an empty log shows that no such
    // query was run.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(SingeltonTableTest, ProjectSettingsOfTheCurrentLayout)
{
    const QString file = makeDb("v7.db", OstTest::legacyProjectSql(7, "Box"));
    open(file);
    Tav::ProjectSettings settings(m_db);
    EXPECT_EQ(settings.modelId(), 7);
    EXPECT_EQ(settings.modelName(), "Box");
    EXPECT_EQ(settings.vendorId(), 3);
    EXPECT_EQ(settings.revision(), 2);
    EXPECT_FALSE(settings.isStandalone());
    EXPECT_EQ(settings.requiredHwFeatures(), 4);

    const QJsonObject configuration{{"bridging_mode", 2}, {"names", QJsonArray{"a", "b"}}};
    settings.setDeviceConfiguration(configuration);
    EXPECT_EQ(settings.deviceConfiguration(), configuration);
    // Parsing the stored text compares the content independent of its layout; the check after it
    // pins the layout, one key per line indented by four spaces.
    EXPECT_EQ(
        QJsonDocument::fromJson(sqlite(file, "SELECT device_configuration FROM project_settings;").toUtf8())
            .object(),
        configuration);
    EXPECT_TRUE(sqlite(file, "SELECT device_configuration FROM project_settings;")
                    .contains("\n    \"bridging_mode\""));
}

TEST_F(SingeltonTableTest, DemoDeviceWritesItsFourColumns)
{
    const QString file =
        makeDb("d.db", "CREATE TABLE demo_devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                       "has_analog2 INTEGER NOT NULL, has_aes INTEGER NOT NULL, "
                       "has_dante INTEGER NOT NULL);\n"
                       "INSERT INTO demo_devices VALUES (1, 'DEMO', 1, 1, 1);");
    open(file);
    Tav::DemoDeviceSingletonTable demo(m_db);
    QSignalSpy changed(&demo, &Ost::SqlSingeltonTable::somethingChanged);
    // Only name and has_aes differ from the stored row DEMO, 1, 1, 1, hence two signals for four
    // arguments.
    EXPECT_TRUE(demo.setDevice("Rack", true, false, true));
    EXPECT_EQ(sqlite(file, "SELECT * FROM demo_devices;"), "1|Rack|1|0|1");
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(demo.value("name").toString(), "Rack");
}
