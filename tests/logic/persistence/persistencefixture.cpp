/*
 * Collects log lines for the tests, builds project databases in older layouts and gives each test
 * its own data folder. A LogCapture installs a message handler that appends to one list shared by
 * the whole process, and count() and lines() work on a copy of that list. Both writing and copying
 * hold the same mutex. As there is only one list, a new LogCapture also empties what an earlier
 * one still alive has collected.
 */
#include "tests/logic/persistence/persistencefixture.h"

#include <mutex>

namespace OstTest {

namespace {

using Lines = std::vector<std::pair<QtMsgType, QString>>;

// Gives out the list without locking, so callers have to hold the mutex from capturing().
Lines &captured()
{
    static Lines lines;
    return lines;
}

// Qt calls the handler on the thread that logs, and background work logs from several at once.
std::mutex &capturing()
{
    static std::mutex mutex;
    return mutex;
}

// Copies under the lock, so the caller can walk through the lines while other threads go on
// logging; an append could otherwise move the list's memory in mid-loop.
Lines capturedNow()
{
    const std::lock_guard<std::mutex> lock(capturing());
    return captured();
}

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const std::lock_guard<std::mutex> lock(capturing());
    captured().emplace_back(type, message);
}

} // namespace

// Adds columns to project_settings and values to its row step by step, in the same order. The
// final INSERT names no columns, so each step must extend both strings alike.
QString legacyProjectSql(int version, const QString &modelName)
{
    const int v = version < 0 ? 0 : version;
    QString presets = QStringLiteral("id INTEGER PRIMARY KEY, name TEXT NOT NULL, xml TEXT NOT NULL");
    if (v >= 1)
        presets += QStringLiteral(", pos INTEGER");
    QString measurements = QStringLiteral("id INTEGER PRIMARY KEY, name TEXT NOT NULL, spk BLOB NOT NULL, "
                                          "offset_ms REAL NOT NULL");
    if (v >= 3)
        measurements += QStringLiteral(", measurement_voltage REAL NOT NULL DEFAULT 2.83");
    QString settings = QStringLiteral("id INTEGER PRIMARY KEY, file_version INTEGER NOT NULL, "
                                      "device_type_id INTEGER NOT NULL, spl_range_lo REAL NOT NULL, "
                                      "spl_range_hi REAL NOT NULL, group_delay_range_lo REAL NOT NULL, "
                                      "group_delay_range_hi REAL NOT NULL");
    // Stores the version as given, so -1 uses the layout of version 0 but is written to
    // file_version as -1.
    QString row = QStringLiteral("1, %1, 134, 50, 110, -1, 5").arg(version);
    if (v >= 2) {
        settings += QStringLiteral(", device_configuration TEXT");
        row += QStringLiteral(", '{\"bridging_mode\": 1}'");
    }
    if (v >= 4) {
        settings +=
            QStringLiteral(", model_id INTEGER NOT NULL DEFAULT 1, model_name TEXT NOT NULL DEFAULT '', "
                           "vendor_id INTEGER NOT NULL DEFAULT 255");
        row += QStringLiteral(", 7, '%1', 3").arg(modelName);
    }
    if (v >= 6) {
        settings +=
            QStringLiteral(", revision INTEGER NOT NULL DEFAULT 0, is_standalone INTEGER NOT NULL DEFAULT 1");
        row += QStringLiteral(", 2, 0");
    }
    if (v >= 7) {
        settings += QStringLiteral(", required_hw_features INTEGER NOT NULL DEFAULT 0");
        row += QStringLiteral(", 4");
    }
    // Passing all four texts to one arg() call replaces the markers in a single pass. %2 appears
    // twice, which gives both measurement tables the same columns.
    QString sql =
        QStringLiteral(
            "CREATE TABLE presets (%1);\n"
            "CREATE TABLE measurements (%2);\n"
            "CREATE TABLE extra_measurements (%2);\n"
            "CREATE TABLE project_settings (%3);\n"
            "INSERT INTO project_settings VALUES (%4);\n"
            "INSERT INTO presets (id, name, xml) VALUES (3, 'three', 'x'), (5, 'five', 'y');\n"
            "INSERT INTO measurements (id, name, spk, offset_ms) VALUES (2, 'm', x'00', 1.5);\n"
            "INSERT INTO extra_measurements (id, name, spk, offset_ms) VALUES (4, 'e', x'01', 0.5);\n")
            .arg(presets, measurements, settings, row);
    if (v >= 5)
        sql += QStringLiteral(
            "CREATE TABLE demo_devices (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
            "has_analog2 INTEGER NOT NULL, has_aes INTEGER NOT NULL, has_dante INTEGER NOT NULL);\n"
            "INSERT INTO demo_devices VALUES (1, 'OLD', 0, 1, 0);\n");
    return sql;
}

LogCapture::LogCapture() : m_previous(qInstallMessageHandler(&capture))
{
    // The handler is already active here, so lines that other threads log before this point are
    // cleared too.
    const std::lock_guard<std::mutex> lock(capturing());
    captured().clear();
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

int LogCapture::count(QtMsgType type, const QString &text) const
{
    int n = 0;
    // A line counts once, however often it contains the text; upper and lower case differ.
    for (const auto &line : capturedNow())
        n += line.first == type && line.second.contains(text) ? 1 : 0;
    return n;
}

QStringList LogCapture::lines() const
{
    QStringList all;
    for (const auto &line : capturedNow())
        all << line.second;
    return all;
}

void PersistenceTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Remembers whether the variable was set at all, since qgetenv() gives an empty array for both
    // an unset and an empty one. TearDown() needs this to choose between restoring and unsetting
    // it.
    m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

void PersistenceTest::TearDown()
{
    if (m_hadDataHome)
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString PersistenceTest::makeDb(const QString &name, const QString &sql)
{
    const QString file = path(name);
    sqlite(file, sql);
    return file;
}

} // namespace OstTest
