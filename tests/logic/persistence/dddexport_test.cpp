/*
 * Exports a working project to a .ddd file and checks the result from three sides: the tables
 * through the sqlite helper, the signature against a digest computed separately in Python, and the
 * program's own signature check after reopening the file. Copies of good exports are then damaged
 * one detail at a time, and each must fail that check. The remaining tests cover exports that go
 * wrong: the return code, what is left on disk, and whether connections are released. Code 0
 * stands for success, 1 for a complete file that could not take the target's place, and 2 for an
 * export that produced no file.
 */
#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>

#include <memory>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::DbManager;

namespace {

// Whole content, for comparing a file before and after an export that must not touch it.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// SHA-224 as Python computes it from the exported file: identity and version texts from its settings row, the
// salt, then each preset row by pos with its plain XML (given on standard input, since the stored form may be
// enciphered) and "name/pos", then each binary row's data and name.
QString pythonDigest(const QString &file, const QByteArray &salt, const QList<QByteArray> &plainXml)
{
    // For the settings made in SetUp the first two texts are "7/Box %2 A/3/134" and "8/2/0", fed
    // in one after the other with nothing between them. The standalone flag is reduced to 1 or 0,
    // and a position that is NULL counts as 0. The assertion stops the script when the number of
    // XML texts differs from the number of rows, since zip would silently drop the surplus.
    const char *script = R"(
import hashlib, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
h = hashlib.sha224()
mid, mname, vid, dtid, fv, rev, sa = db.execute(
    'SELECT model_id, model_name, vendor_id, device_type_id, file_version, revision, is_standalone '
    'FROM project_settings').fetchone()
h.update(f'{mid}/{mname}/{vid}/{dtid}'.encode())
h.update(f'{fv}/{rev}/{1 if sa else 0}'.encode())
h.update(bytes.fromhex(sys.argv[2]))
xml = [bytes.fromhex(x) for x in sys.stdin.read().split()]
rows = db.execute('SELECT name, pos FROM presets ORDER BY pos').fetchall()
assert len(rows) == len(xml)
for (name, pos), x in zip(rows, xml):
    h.update(x)
    h.update(f'{name}/{pos or 0}'.encode())
if db.execute("SELECT count(*) FROM sqlite_master WHERE name = 'binary_presets'").fetchone()[0]:
    for name, data in db.execute('SELECT name, data FROM binary_presets'):
        h.update(data)
        h.update(name.encode())
print(h.hexdigest())
)";
    QProcess p;
    // After the script text the arguments are the file and the salt in hex, which the script reads
    // as argv[1] and argv[2].
    p.start("/usr/bin/python3", {"-c", script, file, QString::fromLatin1(salt.toHex())});
    // Through standard input: 600 rows do not fit a command line.
    for (const QByteArray &x : plainXml)
        p.write(x.toHex() + "\n");
    // The script reads its input to the end before it computes anything, so without this it would
    // wait until the time-out below.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    // The script's error text goes into the message, so that a failed assertion in Python can be
    // read from the test's output.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Every test starts with an open working project that has known identity values and no presets of
// its own yet.
class DddExportTest : public OstTest::PersistenceTest
{
protected:
    // The base class goes first, as it prepares the surroundings in which the working project is
    // then opened.
    void SetUp() override
    {
        PersistenceTest::SetUp();
        manager = DbManager::openWorkingProject(&repository, nullptr);
        working = manager->databaseName();
        presets = manager->presetListModel();
        Tav::ProjectSettings *settings = manager->projectSettings();
        // A "%2" in the name must reach the digest as it stands.
        settings->setValues({{"model_name", "Box %2 A"},
                             {"model_id", 7},
                             {"vendor_id", 3},
                             {"device_type_id", 134},
                             {"revision", 2},
                             {"is_standalone", 0},
                             {"required_hw_features", 4}});
    }
    // Closes the project before the base class clears up. The presets pointer was borrowed from
    // the manager and must not be used after this.
    void TearDown() override
    {
        manager.reset();
        PersistenceTest::TearDown();
    }
    // insertPreset needs a row to fill, so an empty one is appended first. A failed assertion
    // leaves only this helper and not the test that called it. The default type can be exported in
    // binary form; type 2000, used further down, cannot.
    void insert(const QString &name, int presetTypeId = 6500)
    {
        const std::unique_ptr<Ost::DPreset> preset = repository.preset(presetTypeId);
        ASSERT_TRUE(presets->appendEmptyRow());
        ASSERT_TRUE(presets->insertPreset(name, *preset));
    }
    std::unique_ptr<DbManager> open(const QString &file)
    {
        return DbManager::openReadOnly(&repository, file);
    }
    // The manager is a temporary and is gone when the statement ends, so the file is closed again
    // before a test goes on to copy or change it.
    bool signatureValid(const QString &file) { return open(file)->isSignatureValid(); }
    // Given in the order of the model's rows. pythonDigest pairs them with rows sorted by
    // position, so both orders have to agree for the digests to match.
    QList<QByteArray> plainXml() const
    {
        QList<QByteArray> all;
        for (int row = 0; row < presets->rowCount(); ++row)
            all << presets->plainXmlAt(row);
        return all;
    }
    // QFile::copy does not overwrite, so every copy needs a name not used before in the same test.
    QString copyOf(const QString &file, const QString &name)
    {
        const QString copy = path(name);
        EXPECT_TRUE(QFile::copy(file, copy));
        return copy;
    }

    // Declared before the manager, which was given a pointer to it, and so destroyed after it.
    BinaryTestRepo repository;
    std::unique_ptr<DbManager> manager;
    QString working;
    // Stays the same object through refreshModels(), so the tests go on using it after changing
    // the file from outside.
    Tav::PresetListSqlModel *presets = nullptr;
};

} // namespace

// Checks a whole export without binary presets: what is copied, what is reset, and that each
// signed detail really has an effect on the signature.
TEST_F(DddExportTest, SignatureCoversIdentityAndEveryPresetRow)
{
    insert("one");
    insert("two");
    // One row in plain form, one enciphered: both are signed as plain XML.
    sqlite(working, "UPDATE presets SET xml = CAST(X'" + QString::fromLatin1(presets->plainXmlAt(0).toHex()) +
                        "' AS TEXT) WHERE name = 'one'; UPDATE presets SET pos = 5 WHERE name = 'two';");
    // The rows were changed through another connection, so the model has to read them again.
    manager->refreshModels();
    ASSERT_EQ(presets->rowCount(), 2);
    ASSERT_TRUE(presets->allPresetsParse());

    const QString target = path("presets.ddd");
    // The second argument asks for binary presets, the third for the presets themselves.
    ASSERT_EQ(manager->exportDdd(target, false, true), 0);
    // The signature is 28 bytes long, the 224 bits of SHA-224. Identity, revision, standalone flag
    // and features come over from the project, but the four range values are set to 0 although the
    // working project has 60 to 120 and 0 to 10, and no device configuration is written.
    EXPECT_EQ(sqlite(target,
                     "SELECT length(ddd_signature), file_version, vendor_id, device_type_id, model_id, "
                     "model_name, revision, is_standalone, required_hw_features, spl_range_lo, "
                     "spl_range_hi, group_delay_range_lo, group_delay_range_hi, "
                     "device_configuration IS NULL FROM project_settings;"),
              "28|8|3|134|7|Box %2 A|2|0|4|0.0|0.0|0.0|0.0|1");
    // Sorting by cid downwards gives the last column: the signature is appended after the columns
    // of an ordinary project file.
    EXPECT_EQ(
        sqlite(target, "SELECT name FROM pragma_table_info('project_settings') ORDER BY cid DESC LIMIT 1;"),
        "ddd_signature");
    EXPECT_EQ(sqlite(target, "SELECT count(*) FROM sqlite_master WHERE name = 'binary_presets';"), "0");
    EXPECT_EQ(sqlite(target, "SELECT count(*) FROM measurements; SELECT count(*) FROM extra_measurements; "
                             "SELECT * FROM demo_devices;"),
              "0\n0\n1|DEMO|1|1|1");
    // Rows are copied as stored, with their ids: the plain one stays plain and the enciphered one
    // stays enciphered.
    EXPECT_EQ(sqlite(target, "SELECT * FROM presets ORDER BY id;"),
              sqlite(working, "SELECT * FROM presets ORDER BY id;"));
    // hex() in SQLite gives capitals and Python's hexdigest small letters, hence lower().
    EXPECT_EQ(sqlite(target, "SELECT lower(hex(ddd_signature)) FROM project_settings;"),
              pythonDigest(target, DbManager::dddSignatureSalt(), plainXml()));
    EXPECT_TRUE(signatureValid(target));

    struct Damage
    {
        const char *what;
        QString sql;
    };
    // The text is enciphered with the program's own function and key, and differs from the
    // original only by a line break at the end. The row is therefore well formed, and only the
    // comparison of the digests can reveal the change.
    const QString enciphered =
        "UPDATE presets SET xml = X'" +
        QString::fromLatin1(Ost::encryptPreset(presets->plainXmlAt(1) + "\n", Ost::presetKeyText()).toHex()) +
        "' WHERE name = 'two';";
    // Each entry changes one thing only. The added blank leaves the XML's meaning alone, so the
    // bytes count and not the parsed content. Position 6 instead of 5 keeps the order of the rows
    // but turns "two/5" into "two/6". The shortened signature is right in its first 27 bytes and
    // must still be refused.
    const Damage damages[] = {
        {"plain xml", "UPDATE presets SET xml = xml || ' ' WHERE name = 'one';"},
        {"enciphered xml", enciphered},
        {"name", "UPDATE presets SET name = 'One' WHERE name = 'one';"},
        {"pos", "UPDATE presets SET pos = 6 WHERE name = 'two';"},
        {"model name", "UPDATE project_settings SET model_name = 'Box';"},
        {"revision", "UPDATE project_settings SET revision = 3;"},
        {"signature", "UPDATE project_settings SET ddd_signature = substr(ddd_signature, 1, 27);"},
    };
    int n = 0;
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        // Each damage gets its own copy of the good export, so that no failure can stem from an
        // earlier one.
        const QString copy = copyOf(target, QStringLiteral("damaged%1.ddd").arg(n++));
        sqlite(copy, d.sql);
        EXPECT_FALSE(signatureValid(copy));
    }
    // A project file is no export.
    EXPECT_FALSE(signatureValid(working));
}

// The project has a preset, but with both flags off the presets table is written empty. The digest
// then covers just the identity and version texts and the salt, and the file still counts as
// validly signed.
TEST_F(DddExportTest, ExportWithoutPresetsSignsIdentityOnly)
{
    insert("one");
    const QString target = path("empty.ddd");
    ASSERT_EQ(manager->exportDdd(target, false, false), 0);
    EXPECT_EQ(sqlite(target, "SELECT count(*) FROM presets; "
                             "SELECT count(*) FROM sqlite_master WHERE name = 'binary_presets';"),
              "0\n0");
    EXPECT_EQ(sqlite(target, "SELECT lower(hex(ddd_signature)) FROM project_settings;"),
              pythonDigest(target, DbManager::dddSignatureSalt(), {}));
    EXPECT_TRUE(signatureValid(target));
}

// Copies and signs a list long enough that reading only the first batch of rows would be noticed,
// both when the digest is made and when it is checked.
TEST_F(DddExportTest, BinaryPresetsOfEveryRowAreSigned)
{
    insert("first");
    // More rows than the driver's first batch of 256.
    sqlite(working,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 599) "
           "INSERT INTO presets(name, xml, pos) SELECT 'p' || i, (SELECT xml FROM presets), i FROM n;");
    manager->refreshModels();
    // The inserted one plus the 599 that the recursive query generates.
    ASSERT_EQ(presets->rowCount(), 600);
    const QString target = path("bin.ddd");
    ASSERT_EQ(manager->exportDdd(target, true, true), 0);
    // The ids run from 1 to 600 without gaps. As "first" is row 1, row 600 is "p599".
    EXPECT_EQ(sqlite(target, "SELECT count(*), min(id), max(id) FROM binary_presets; "
                             "SELECT name FROM binary_presets WHERE id = 600;"),
              "600|1|600\np599");
    // Rows of the model count from 0, so row 599 belongs to id 600. Converting that preset again
    // here gives the bytes that its exported row must hold.
    const std::unique_ptr<Ost::DPreset> last = presets->presetAt(599, true);
    EXPECT_EQ(sqlite(target, "SELECT hex(data) FROM binary_presets WHERE id = 600;"),
              QString::fromLatin1(Ost::BinaryConverter(&repository).exportPreset(*last).toHex().toUpper()));
    EXPECT_EQ(sqlite(target, "SELECT lower(hex(ddd_signature)) FROM project_settings;"),
              pythonDigest(target, DbManager::dddSignatureSalt(), plainXml()));
    EXPECT_TRUE(signatureValid(target));

    // All three change the last row, far beyond the first 256, so a check that stopped after one
    // batch would accept them. The last entry alters the XML table's name instead of the binary
    // one's, as each table is signed by itself.
    const char *damages[] = {
        "UPDATE binary_presets SET data = data || X'00' WHERE id = 600;",
        "UPDATE binary_presets SET name = 'q' WHERE id = 600;",
        "UPDATE presets SET name = 'q' WHERE pos = 599;",
    };
    int n = 0;
    for (const char *sql : damages) {
        SCOPED_TRACE(sql);
        const QString copy = copyOf(target, QStringLiteral("bin%1.ddd").arg(n++));
        sqlite(copy, sql);
        EXPECT_FALSE(signatureValid(copy));
    }
}

// The same damaged row is tried in two places: in a finished export, where the check must fail,
// and in the working project, where the export must refuse to write anything.
TEST_F(DddExportTest, DamagedEncipheredRowFailsCheckAndExport)
{
    insert("one");
    insert("two");
    const QString target = path("good.ddd");
    ASSERT_EQ(manager->exportDdd(target, false, true), 0);

    // One flipped bit in the cipher text.
    QString hex = sqlite(working, "SELECT hex(xml) FROM presets WHERE name = 'two';");
    // Two hex digits make a byte, so digit 40 is the upper half of byte 20. A "0" becomes "1" and
    // anything else becomes "0", which changes the value whatever stood there before.
    hex[40] = hex[40] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    const QString flipBlob = "UPDATE presets SET xml = X'" + hex + "' WHERE name = 'two';";
    const QString copy = copyOf(target, "flipped.ddd");
    sqlite(copy, flipBlob);
    {
        LogCapture log;
        EXPECT_FALSE(signatureValid(copy));
    }

    sqlite(working, flipBlob);
    // The damage came through another connection; without this the manager would still have the
    // good row in memory.
    manager->refreshModels();
    ASSERT_FALSE(presets->allPresetsParse());
    LogCapture log;
    EXPECT_EQ(manager->exportDdd(path("bad.ddd"), true, true), 2);
    // Rows count from 0 here, so row 1 is the second preset, "two".
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to export: preset does not parse at row 1"), 1);
    EXPECT_FALSE(QFileInfo::exists(path("bad.ddd")));
    // Exports are built in a sibling named with "~new" before they take the target's name, so that
    // file must be gone as well.
    EXPECT_FALSE(QFileInfo::exists(path("bad.ddd~new")));
}

// An export is first written completely beside the target and only then renamed onto it, so the
// target is at every moment either the old file or the whole new one.
TEST_F(DddExportTest, TargetReplacedOnlyByCompleteFile)
{
    insert("one");
    QStringList renames;
    // Notes each call and then does the real replacement. std::rename replaces an existing target
    // on POSIX systems, whereas QFile::rename would refuse.
    manager->setFileReplacer([&renames](const QString &from, const QString &to) {
        renames << QFileInfo(from).fileName() + " > " + QFileInfo(to).fileName();
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    });
    const QString target = makeDb("X", "CREATE TABLE old (a);");
    // Beside an editor's backup, and the siblings of exports that were cut short, which go.
    const QString backup = makeDb("X~", "CREATE TABLE keep (a);");
    const QByteArray backupBytes = bytesOf(backup);
    for (const char *stale : {"X~new", "X~new1", "X~new-journal"})
        makeDb(stale, "CREATE TABLE partial (a);");
    ASSERT_EQ(manager->exportDdd(target, false, true), 0);
    // One rename only, and under the plain name "X~new", which shows that the stale file of that
    // name was cleared away and not dodged with a numbered one.
    EXPECT_EQ(renames, QStringList{"X~new > X"});
    EXPECT_TRUE(signatureValid(target));
    for (const char *stale : {"X~new", "X~new1", "X~new-journal"})
        EXPECT_FALSE(QFileInfo::exists(path(stale))) << stale;
    // The backup's name begins like the stale siblings but lacks "new", so the clearing must leave
    // it alone.
    EXPECT_EQ(bytesOf(backup), backupBytes);

    renames.clear();
    // Without an existing target the export takes the same way over the sibling file.
    ASSERT_EQ(manager->exportDdd(path("Y"), false, true), 0);
    EXPECT_EQ(renames, QStringList{"Y~new > Y"});
    EXPECT_TRUE(signatureValid(path("Y")));

    // A failed replacement keeps the target and the complete export beside it.
    manager->setFileReplacer([](const QString &, const QString &) { return false; });
    const QByteArray before = bytesOf(target);
    {
        LogCapture log;
        // Code 1 tells the caller that the data exists, though not under the wanted name. This is
        // the one failure after which the sibling is left in place.
        EXPECT_EQ(manager->exportDdd(target, false, true), 1);
        EXPECT_EQ(log.count(QtCriticalMsg, "to avoid data loss"), 1);
    }
    EXPECT_EQ(bytesOf(target), before);
    EXPECT_TRUE(signatureValid(path("X~new")));

    // A folder that does not exist.
    LogCapture log;
    // The replacer still refuses at this point, yet the code is 2 and not 1: the export already
    // fails on opening its file and never gets as far as the replacement.
    EXPECT_EQ(manager->exportDdd(path("nonesuch/Z"), false, true), 2);
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to open db"), 1);
}

// The failure comes in the middle of writing, while the export's database is attached and partly
// filled. Nothing may stay behind, neither files nor connections nor a lock on the working
// project.
TEST_F(DddExportTest, FailedConversionReleasesEverything)
{
    insert("one");
    // The first preset converts and the second does not, so the export has already begun when it
    // fails.
    insert("no image", 2000);
    const QStringList connections = QSqlDatabase::connectionNames();
    {
        LogCapture log;
        EXPECT_EQ(manager->exportDdd(path("Z"), true, true), 2);
        EXPECT_EQ(
            log.count(QtWarningMsg, "Failed inserting data: \"Unsupported PTI for binary export: 2000\""), 1)
            << log.lines().join('\n').toStdString();
        // No such warning means that the export's database could be detached even after the
        // failure.
        EXPECT_EQ(log.count(QtWarningMsg, "Failed detaching db"), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(path("Z")));
    EXPECT_FALSE(QFileInfo::exists(path("Z~new")));
    EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
    // Nothing holds the working project: a write of another connection goes through.
    sqlite(working, "UPDATE project_settings SET revision = 5;");

    LogCapture log;
    // The same project can be exported once binary presets are not asked for, which also shows
    // that the failed attempt does not stand in the way of the next one.
    ASSERT_EQ(manager->exportDdd(path("Z"), false, true), 0);
    // Qt names this class in its warnings about connections that are still in use or added twice,
    // so any such line would point to something left over from the failed export.
    EXPECT_TRUE(log.lines().filter("QSqlDatabase").isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(signatureValid(path("Z")));
    EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
}
