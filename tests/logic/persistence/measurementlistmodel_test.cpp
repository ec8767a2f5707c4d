/*
 * Checks the measurement list models on real SQLite files: reading rows, adding and removing them,
 * importing SPK files, copying from other databases and changing voltages. The models work through
 * a Qt connection, while many results are read back with the sqlite3 shell, which shows what
 * reached the file rather than what the model believes. A test calls open() before it builds a
 * model on m_db. The model is a local of the test, so it is gone before TearDown() removes the
 * connection.
 */
#include "logic/persistence/measurementlistmodel.h"

#include "core/dsp/spkfile.h"
#include "logic/look/itemlook.h"

#include "tests/logic/persistence/persistencefixture.h"

#include <QColor>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>

#include <cmath>
#include <memory>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::DefaultFlatMeasurementListModel;
using Tav::MeasurementListModel;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Both tables have the same layout. Inserts that leave out measurement_voltage get 2.83, which the
// expected rows below count on.
const QString kTables = QStringLiteral(
    "CREATE TABLE measurements (id INTEGER PRIMARY KEY, name TEXT NOT NULL, spk BLOB NOT NULL, "
    "offset_ms REAL NOT NULL, measurement_voltage REAL NOT NULL DEFAULT 2.83);\n"
    "CREATE TABLE extra_measurements (id INTEGER PRIMARY KEY, name TEXT NOT NULL, spk BLOB NOT NULL, "
    "offset_ms REAL NOT NULL, measurement_voltage REAL NOT NULL DEFAULT 2.83);\n");

// A Dirac delayed by d samples on 513 bins at 48 kHz.
Ost::SampledResponse delayed(double d)
{
    Ost::SampledResponse r;
    // 513 bins are those of a 1024 point transform, 1024 / 2 + 1. The third value is the bin
    // spacing as angular frequency: 2 pi * 48000 / 1024 equals pi * 48000 / 512.
    r.grid = Ost::FrequencyGrid{48000.0, 513, kPi * 48000.0 / 512.0, 0.0};
    // A delay turns the phase linearly and leaves the magnitude at 1. With d = 24 the delay is 24
    // / 48000 s, or 0.5 ms, the figure the tests expect back.
    for (int k = 0; k < 513; ++k)
        r.values.push_back(std::polar(1.0f, float(-kPi * k * d / 512.0)));
    return r;
}

class MeasurementListTest : public OstTest::PersistenceTest
{
protected:
    // Lets the shell create the file first and then opens it through Qt. The extra SQL runs after
    // the tables exist, so it can fill them or add triggers. The returned path is for reading the
    // file back with sqlite().
    QString open(const QString &extraSql = QString())
    {
        const QString file = makeDb(QStringLiteral("m.db"), kTables + extraSql);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("measurement_test"));
        m_db.setDatabaseName(file);
        EXPECT_TRUE(m_db.open());
        return file;
    }
    // The order matters: Qt complains about a connection still in use if removeDatabase() runs
    // while a QSqlDatabase handle refers to it, so m_db is closed and replaced first. The base
    // class then restores the environment.
    void TearDown() override
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("measurement_test"));
        PersistenceTest::TearDown();
    }
    // Needs at least one channel, and all must share the grid of the first, as only that one is
    // passed to the writer. The writer is a local, so it is destroyed before the caller uses the
    // file.
    QString writeSpk(const QString &name, const std::vector<Ost::SampledResponse> &channels)
    {
        const QString file = path(name);
        Ost::SpkWriter writer(file, channels.front().grid, unsigned(channels.size()));
        for (const Ost::SampledResponse &channel : channels)
            writer.writeData(channel.values);
        return file;
    }

    QSqlDatabase m_db;
};

} // namespace

TEST_F(MeasurementListTest, FlatRowComesFirst)
{
    open();
    DefaultFlatMeasurementListModel flat(QStringLiteral("measurements"), m_db);
    // The table is empty, so the single row is the built-in flat one. It has id 0 and is not
    // stored in the database.
    ASSERT_EQ(flat.rowCount(), 1);
    EXPECT_EQ(flat.data(flat.index(0, 0)).toInt(), 0);
    EXPECT_EQ(flat.data(flat.index(0, 1)).toString(), "Flat, 94 dB");
    EXPECT_EQ(flat.data(flat.index(0, 1), Qt::ForegroundRole).value<QColor>(),
              OstGui::sharedItemLook().weakColour);
    EXPECT_FALSE(flat.data(flat.index(0, 1), Qt::ToolTipRole).isValid());
    EXPECT_EQ(flat.rowOfId(0), 0);
    EXPECT_EQ(flat.rowOfId(1), -1);
    EXPECT_EQ(flat.nameOfId(0), "Flat, 94 dB");
    const Ost::SampledResponse response = flat.response(0);
    EXPECT_EQ(response.grid.sampleRate, 96000.0);
    // 16385 is 32768 / 2 + 1 bins, each exactly 1, which means no delay and no change of level.
    ASSERT_EQ(response.values.size(), 16385u);
    EXPECT_EQ(response.grid.binCount, 16385u);
    for (const auto &v : response.values)
        ASSERT_EQ(v, std::complex<float>(1.0f, 0.0f));
    EXPECT_EQ(flat.offsetMs(0), 0.0);
    EXPECT_EQ(flat.measurementVoltage(0), 0.0);
}

TEST_F(MeasurementListTest, HoldsEveryRowAndAddsAtTheRightRow)
{
    // Makes 600 rows with ids 1 to 600. Qt's SQL models fetch 255 rows at a time from SQLite, so a
    // model that stopped after the first batch would report too few.
    const QString file =
        open("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
             "INSERT INTO measurements (id, name, spk, offset_ms) SELECT i, 'm' || i, x'', 0 FROM n;");
    DefaultFlatMeasurementListModel flat(QStringLiteral("measurements"), m_db);
    EXPECT_EQ(flat.rowCount(), 601);
    EXPECT_FALSE(flat.canFetchMore());
    EXPECT_EQ(flat.data(flat.index(600, 1)).toString(), "m600");
    // The flat row moves each table row down by one, so id 600, the 600th row of the table, sits
    // at index 600.
    EXPECT_EQ(flat.rowOfId(600), 600);

    const int row = flat.addMeasurement("added", delayed(24));
    // The list had 601 rows, 0 to 600, so the new one gets index 601. Its id is also 601, but only
    // because the ids here have no gaps.
    EXPECT_EQ(row, 601);
    EXPECT_EQ(flat.data(flat.index(row, 1)).toString(), "added");
    EXPECT_EQ(sqlite(file, "SELECT id, measurement_voltage FROM measurements WHERE name = 'added';"),
              "601|2.83");
    EXPECT_NEAR(sqlite(file, "SELECT offset_ms FROM measurements WHERE id = 601;").toDouble(), 0.5, 1e-4);
    const Ost::SampledResponse back = flat.response(601);
    // Compared exactly, because the values must come back from the stored blob without any
    // rounding.
    EXPECT_EQ(back.values, delayed(24).values);
    EXPECT_EQ(back.grid.binCount, 513u);
    EXPECT_NEAR(flat.arrivalDelayMs(601), 0.5, 1e-12);

    MeasurementListModel plain(QStringLiteral("measurements"), m_db);
    // Without the flat row this model counts the 600 rows plus "added", so the next insert lands
    // at index 601.
    EXPECT_EQ(plain.rowCount(), 601);
    EXPECT_EQ(plain.addMeasurement("second", delayed(0)), 601);
    flat.removeMeasurement(1);
    // The table now holds 600 + 2 - 1 = 601 rows, and the flat row makes 602. So the removal also
    // brought in "second", which was added through the other model.
    EXPECT_EQ(flat.rowCount(), 602);
    EXPECT_EQ(flat.rowOfId(1), -1);
}

TEST_F(MeasurementListTest, RefusedInsertsGiveMinusOne)
{
    const QString spk = writeSpk("one.spk", {delayed(3)});
    const QString source =
        makeDb("source.db", kTables + "INSERT INTO measurements VALUES (9, 's', x'', 1, 4);");
    // The row is inserted before the trigger exists; from then on SQLite aborts every insert into
    // measurements. All three ways of adding a row must then give -1 and leave the flat row and
    // "kept" as they were.
    open("INSERT INTO measurements (id, name, spk, offset_ms) VALUES (1, 'kept', x'', 0);"
         "CREATE TRIGGER refuse BEFORE INSERT ON measurements BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    QSqlDatabase sourceDb = QSqlDatabase::addDatabase("QSQLITE", "source");
    sourceDb.setDatabaseName(source);
    ASSERT_TRUE(sourceDb.open());
    {
        DefaultFlatMeasurementListModel flat(QStringLiteral("measurements"), m_db);
        EXPECT_EQ(flat.addMeasurement("x", delayed(1)), -1);
        EXPECT_EQ(flat.importSpkFiles(spk), -1);
        EXPECT_EQ(flat.measurement(sourceDb, 9, 8), -1);
        EXPECT_EQ(flat.rowCount(), 2);
    }
    sourceDb.close();
    // The handle has to let go of the connection before the connection is removed by name.
    sourceDb = QSqlDatabase();
    QSqlDatabase::removeDatabase("source");
}

TEST_F(MeasurementListTest, UnreadableDataGivesTheEmptyResponse)
{
    open("INSERT INTO measurements (id, name, spk, offset_ms) VALUES (1, 'damaged', x'0102030405', 0), "
         "(2, 'empty', x'', 0);");
    MeasurementListModel list(QStringLiteral("measurements"), m_db);
    // Three cases: a blob too short to be an SPK file, an empty blob, and an id that has no row.
    for (int id : {1, 2, 77}) {
        SCOPED_TRACE(id);
        LogCapture log;
        const Ost::SampledResponse r = list.response(id);
        EXPECT_TRUE(r.values.empty());
        EXPECT_EQ(r.grid.sampleRate, 48000.0);
        EXPECT_EQ(r.grid.binCount, 0u);
        EXPECT_EQ(list.arrivalDelayMs(id), 0.0);
        // response() and arrivalDelayMs() each read the blob, so each logs once and the count is
        // 2. An empty blob is no error and logs neither message.
        EXPECT_EQ(log.count(QtWarningMsg, "Failed to read spk:"), id == 1 ? 2 : 0);
        EXPECT_EQ(log.count(QtCriticalMsg, "Couldn't retrieve spk from database."), id == 77 ? 2 : 0);
    }
}

TEST_F(MeasurementListTest, ImportsOneRowPerChannel)
{
    const QString file = open();
    // 12, 24 and 48 samples at 48 kHz are 0.25, 0.5 and 1 ms, which is 0.25 * (1 << i) in the loop
    // below.
    const std::vector<Ost::SampledResponse> channels{delayed(12), delayed(24), delayed(48)};
    const QString sweep = writeSpk("sweep.SPK", channels);
    MeasurementListModel list(QStringLiteral("measurements"), m_db);
    // The result is the row of the last channel added: three channels in an empty list end at row
    // 2. The upper-case suffix is accepted and left out of the name.
    EXPECT_EQ(list.importSpkFiles(sweep), 2);
    EXPECT_EQ(sqlite(file, "SELECT id, name, measurement_voltage FROM measurements;"),
              "1|sweep (Ch. 1)|2.83\n2|sweep (Ch. 2)|2.83\n3|sweep (Ch. 3)|2.83");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.response(i + 1).values, channels[size_t(i)].values);
        EXPECT_NEAR(list.offsetMs(i + 1), channels[size_t(i)].energyCentroidDelayMs(), 1e-9);
        EXPECT_NEAR(list.offsetMs(i + 1), 0.25 * (1 << i), 1e-4);
    }

    const QString single = writeSpk("single.spk", {delayed(6)});
    // A file with one channel gets its plain name without a channel number, and its blob is the
    // same bytes as the file.
    EXPECT_EQ(list.importSpkFiles(single), 3);
    EXPECT_EQ(list.nameOfId(4), "single");
    QFile singleFile(single);
    ASSERT_TRUE(singleFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readSpkBlob(4), singleFile.readAll());

    // Cut inside the second channel: the first stays.
    QFile whole(sweep);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(path("cut.spk"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first channel ends at 256 + 513 * 8 = 4360, with 8 bytes for each complex float. The
    // extra 100 bytes leave the second channel incomplete.
    cut.write(whole.readAll().left(256 + 513 * 8 + 100));
    cut.close();
    LogCapture log;
    // The import reports -1 although one row was added, so -1 does not mean that the table is
    // unchanged.
    EXPECT_EQ(list.importSpkFiles(cut.fileName()), -1);
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to read spk:"), 1);
    EXPECT_EQ(sqlite(file, "SELECT id, name FROM measurements WHERE id > 4;"), "5|cut (Ch. 1)");
    EXPECT_EQ(list.rowCount(), 5);
    EXPECT_EQ(list.importSpkFiles(path("nonesuch.spk")), -1);
}

TEST_F(MeasurementListTest, CopiesFromOtherDatabasesWithTheirVoltage)
{
    // Version 2 files have no voltage column, so the copy must get 2.83; the version 8 source has
    // one, and its 4.0 must be kept.
    const QString v2 = makeDb("v2.db", OstTest::legacyProjectSql(2));
    const QString v8 =
        makeDb("v8.db", kTables + "INSERT INTO measurements VALUES (9, 'loud', x'aa', 1.25, 4.0);");
    const QString file = open();
    MeasurementListModel list(QStringLiteral("measurements"), m_db);
    struct Case
    {
        QString source;
        int id;
        int version;
        QString stored;
    };
    const Case cases[] = {{v2, 2, 2, "1|m|00|1.5|2.83"}, {v8, 9, 8, "2|loud|AA|1.25|4.0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        {
            // The inner block ends the life of this handle before removeDatabase() below.
            QSqlDatabase source = QSqlDatabase::addDatabase("QSQLITE", "source");
            source.setDatabaseName(c.source);
            ASSERT_TRUE(source.open());
            const int row = list.measurement(source, c.id, c.version);
            EXPECT_EQ(row, list.rowCount() - 1);
            LogCapture log;
            EXPECT_EQ(list.measurement(source, 1234, c.version), -1);
            EXPECT_EQ(log.count(QtWarningMsg, "Couldn't import spk from database."), 1);
        }
        QSqlDatabase::removeDatabase("source");
        // The copy gets a new id: source ids 2 and 9 become 1 and 2. The highest id is therefore
        // the row just copied.
        EXPECT_EQ(sqlite(file, "SELECT id, name, hex(spk), offset_ms, measurement_voltage FROM measurements "
                               "ORDER BY id DESC LIMIT 1;"),
                  c.stored);
    }
    EXPECT_EQ(list.measurementVoltage(1), 2.83);
}

TEST_F(MeasurementListTest, VoltageChangesAndMissingIds)
{
    const QString file =
        open("INSERT INTO measurements (id, name, spk, offset_ms) VALUES (5, 'five', x'', 0.75);");
    MeasurementListModel list(QStringLiteral("measurements"), m_db);
    QSignalSpy changed(&list, &MeasurementListModel::measurementVoltageChanged);
    list.setMeasurementVoltage(5, 4.0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 5);
    EXPECT_EQ(changed.at(0).at(1).toDouble(), 4.0);
    EXPECT_EQ(sqlite(file, "SELECT measurement_voltage FROM measurements WHERE id = 5;"), "4.0");
    // Changing the voltage must leave the other columns alone.
    EXPECT_EQ(list.offsetMs(5), 0.75);

    LogCapture log;
    // No row has id 6, so there is one critical message and no further signal.
    list.setMeasurementVoltage(6, 4.0);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(log.count(QtCriticalMsg, "Failed setting measurement voltage"), 1);
    EXPECT_EQ(list.offsetMs(6), 0.0);
    EXPECT_EQ(list.measurementVoltage(6), 0.0);
    // One message each from offsetMs() and measurementVoltage(), which both fall back to 0.
    EXPECT_EQ(log.count(QtCriticalMsg, "Couldn't retrieve"), 2);
    EXPECT_EQ(list.nameOfId(6), QString());
}
