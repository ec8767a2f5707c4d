/*
 * Runs the list of stored presets against a real working project and compares what the model shows
 * with what the file holds. Edits go through the model, while the sqlite helper damages or counts
 * rows behind its back, so a select must follow before the model sees such a change. Presets are
 * stored enciphered, and each row keeps a parsed copy or a problem number. The tests cover row
 * order, damaged rows, refused writes, repair and long lists, and how the project's file state
 * follows from the rows.
 */
#include "core/preset/dpreset.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetcontextdbman.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/dcruniversal.h"
#include "resources/appresources.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QColor>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QSqlError>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::DbManager;

namespace {

// The fixture holds one preset that insert() stores under different names. The presets pointer
// belongs to the manager and must not be used once the manager is reset.
class PresetListTest : public OstTest::PersistenceTest
{
protected:
    void SetUp() override
    {
        PersistenceTest::SetUp();
        manager = DbManager::openWorkingProject(&repository, nullptr);
        file = manager->databaseName();
        presets = manager->presetListModel();
        preset.reset(repository.createPreset(6500));
    }
    void TearDown() override
    {
        // The manager goes before the base class cleans up, the reverse of the order in SetUp.
        manager.reset();
        PersistenceTest::TearDown();
    }
    bool insert(const QString &name)
    {
        // insertPreset is given no row, so it relies on the row appended just before. If the
        // append fails, the && keeps it from running.
        return presets->appendEmptyRow() && presets->insertPreset(name, *preset);
    }
    QString storedHex() const
    {
        // Hex of the enciphered XML, ready for an X'...' literal. Comparing it with a stored cell
        // works because the same preset and key give the same bytes again.
        return QString::fromLatin1(Ost::encryptPreset(preset->toXml(), Ost::presetKeyText()).toHex());
    }

    // Declared before the manager, which keeps a pointer to it, so that it is destroyed after the
    // manager.
    Tav::DCRUniversal repository{QDir(":/zox"), Tav::DCRUniversal::builtInFiles()};
    std::unique_ptr<DbManager> manager;
    QString file;
    Tav::PresetListSqlModel *presets = nullptr;
    std::unique_ptr<Ost::DPreset> preset;
};

} // namespace

TEST_F(PresetListTest, InsertRenameAndTakePresets)
{
    ASSERT_TRUE(insert("first"));
    EXPECT_EQ(sqlite(file, "SELECT pos, name FROM presets;"), "0|first");
    // The gap shows that a new row takes the highest position plus one, 4 + 1 = 5, and not the row
    // count, which would be 1.
    sqlite(file, "UPDATE presets SET pos = 4;");
    ASSERT_TRUE(presets->select());
    ASSERT_TRUE(insert("second"));
    EXPECT_EQ(sqlite(file, "SELECT group_concat(pos) FROM presets;"), "4,5");
    EXPECT_FALSE(presets->isModified());
    // Stored enciphered, read back as the same preset.
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM presets WHERE substr(xml, 1, 5) = '<?xml';"), "0");
    EXPECT_EQ(presets->plainXmlAt(1), preset->toXml());
    ASSERT_EQ(presets->rowCount(), 2);
    ASSERT_NE(presets->cachedPreset(1), nullptr);
    EXPECT_EQ(presets->cachedPreset(1)->context(), manager->presetContext());
    EXPECT_TRUE(presets->allPresetsParse());
    EXPECT_EQ(manager->fileState(), DbManager::Okay);
    // The warning icon sits in column 1 and is there exactly when the row has reports.
    const QIcon mark = presets->data(presets->index(1, 1), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(mark.isNull(), !presets->hasReports(1));
    ostInitAppResources();
    EXPECT_EQ(QImage(":/resources/warning_16x14.png").size(), QSize(16, 14));

    // A long name is cut in the copy only.
    const QString longName(30, QLatin1Char('n'));
    ASSERT_TRUE(presets->setNameAt(0, longName));
    EXPECT_EQ(sqlite(file, "SELECT name FROM presets WHERE pos = 4;"), longName);
    // With true, the copy carries the row's name as its device name, so the length limit of
    // presets applies to it.
    const std::unique_ptr<Ost::DPreset> named = presets->presetAt(0, true);
    EXPECT_EQ(named->value(Ost::TIAddr{"device", "name"}).toString(),
              longName.left(Ost::DPreset::maxNameLength()));
    EXPECT_EQ(presets->nameAt(0), longName);
    EXPECT_NE(presets->presetOfId(presets->idAt(1), false), nullptr);
    // Rows 0 and 1 exist, so 2 is the first row past the end. A bad row or id throws, whereas a
    // damaged preset gives a null pointer.
    EXPECT_THROW(presets->presetAt(2, false), std::out_of_range);
    EXPECT_THROW(presets->presetOfId(999, false), std::out_of_range);
}

TEST_F(PresetListTest, DamagedRowsAreReportedNeverFatal)
{
    ASSERT_TRUE(insert("good"));
    ASSERT_TRUE(insert("garbage"));
    ASSERT_TRUE(insert("flipped"));
    QString flipped = storedHex();
    // Changes one hex digit, and so part of byte 20, to a value it surely did not have: 0 becomes
    // 1 and everything else becomes 0.
    flipped[40] = flipped[40] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    sqlite(file, "UPDATE presets SET xml = 'not a preset' WHERE name = 'garbage';"
                 "UPDATE presets SET xml = X'" +
                     flipped + "' WHERE name = 'flipped';");
    LogCapture log;
    ASSERT_TRUE(presets->select());
    EXPECT_EQ(log.count(QtCriticalMsg, "Failed to parse preset at row"), 2);
    ASSERT_EQ(presets->rowCount(), 3);
    EXPECT_NE(presets->cachedPreset(0), nullptr);
    // Plain text and a cipher with one changed digit end in the same state: no cached preset,
    // problem 2 and a red name.
    for (int row : {1, 2}) {
        EXPECT_EQ(presets->cachedPreset(row), nullptr) << row;
        EXPECT_EQ(presets->rowProblem(row), 2) << row;
        EXPECT_EQ(presets->presetAt(row, false), nullptr) << row;
        EXPECT_EQ(presets->data(presets->index(row, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    }
    EXPECT_FALSE(presets->allPresetsParse());
    // One damaged row is enough for the result to test as false. The caller does not get a shorter
    // list.
    EXPECT_FALSE(presets->allPresets());
    EXPECT_EQ(manager->fileState(), DbManager::InvalidPresets);
    // The identity is read from the file by its path and has to agree with the state the open
    // manager reports.
    EXPECT_EQ(DbManager::readProjectIdentity(&repository, file).fileState, DbManager::InvalidPresets);

    EXPECT_TRUE(presets->setPresetAt(1, *preset));
    EXPECT_EQ(presets->rowProblem(1), 0);
    EXPECT_NE(presets->cachedPreset(1), nullptr);
    // The return value tells whether the row's verdict changed, so the order of these calls
    // matters: a good preset on a good row gives false, null turns it bad and gives true, and null
    // once more gives false.
    EXPECT_FALSE(presets->validatePresetAt(presets->cachedPreset(1), 1));
    EXPECT_TRUE(presets->validatePresetAt(nullptr, 1));
    EXPECT_FALSE(presets->validatePresetAt(nullptr, 1));
}

TEST_F(PresetListTest, MovesSwapPositionsOrNothing)
{
    for (const char *name : {"a", "b", "c"})
        ASSERT_TRUE(insert(name));
    // The move is a swap, not a shift: a goes from 0 to 2, c from 2 to 0, and b stays at 1.
    // Shifting would give a2,b0,c1.
    ASSERT_TRUE(presets->movePreset(0, 2));
    EXPECT_EQ(
        sqlite(file, "SELECT group_concat(name || pos) FROM (SELECT name, pos FROM presets ORDER BY id);"),
        "a2,b1,c0");
    ASSERT_TRUE(presets->select());
    EXPECT_EQ(presets->nameAt(0), "c");

    // Row 0 is now c, so its update succeeds before the one for a is refused. The file keeps its
    // positions only if the first update is undone.
    sqlite(file, "CREATE TRIGGER refuse BEFORE UPDATE ON presets WHEN NEW.name = 'a' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    LogCapture log;
    EXPECT_FALSE(presets->movePreset(0, 2)); // c and a: the second statement fails
    EXPECT_EQ(log.count(QtCriticalMsg, "refused"), 1);
    EXPECT_EQ(
        sqlite(file, "SELECT group_concat(name || pos) FROM (SELECT name, pos FROM presets ORDER BY id);"),
        "a2,b1,c0");
    // SQLite does not nest transactions, so this one starts only if the failed move has ended its
    // own.
    EXPECT_TRUE(manager->database().transaction());
    manager->database().rollback();
}

TEST_F(PresetListTest, SixHundredPresetsAreAllRead)
{
    // Qt's SQL models fetch SQLite rows in blocks of 255. 600 rows need three blocks, and a model
    // that stopped after the first would show too few.
    sqlite(file, "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 599) "
                 "INSERT INTO presets (name, xml, pos) SELECT 'p' || x, X'" +
                     storedHex() + "', x FROM c;");
    ASSERT_TRUE(presets->select());
    ASSERT_EQ(presets->rowCount(), 600);
    EXPECT_EQ(presets->presetRowCount(), 600);
    ASSERT_NE(presets->cachedPreset(599), nullptr);
    EXPECT_EQ(presets->nameAt(599), "p599");
    EXPECT_TRUE(presets->allPresetsParse());
}

TEST_F(PresetListTest, OrderedByIdUntilThePositionsExist)
{
    const QString old =
        makeDb("old.kyrp", "CREATE TABLE presets (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                           "xml TEXT NOT NULL);"
                           "INSERT INTO presets VALUES (2, 'b', 'x'), (1, 'a', 'y');");
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old_presets");
    db.setDatabaseName(old);
    ASSERT_TRUE(db.open());
    {
        Tav::PresetListSqlModel list("presets", &repository, nullptr, nullptr, db);
        EXPECT_EQ(list.orderByClause(), "ORDER BY id");
        ASSERT_TRUE(list.select());
        EXPECT_EQ(list.nameAt(0), "a");
        // 3 - id gives id 1 the position 2 and id 2 the position 1, so ordering by position
        // reverses the list.
        sqlite(old, "ALTER TABLE presets ADD COLUMN pos INTEGER; UPDATE presets SET pos = 3 - id;");
        // The table's columns are read again before the select, so that the order clause can take
        // up pos.
        list.refreshTable();
        ASSERT_TRUE(list.select());
        EXPECT_EQ(list.orderByClause(), "ORDER BY pos");
        EXPECT_EQ(list.nameAt(0), "b");
    }
    db.close();
    // The model is already gone with its scope. This last handle has to go too, because Qt warns
    // about a connection that is removed while in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("old_presets");
}

TEST_F(PresetListTest, RepairTouchesOnlyParsedRowsWithReports)
{
    ASSERT_TRUE(insert("good"));
    ASSERT_TRUE(insert("damaged"));
    sqlite(file, "UPDATE presets SET xml = 'not a preset' WHERE name = 'damaged';");
    ASSERT_TRUE(presets->select());
    const QString before = sqlite(file, "SELECT hex(xml) FROM presets WHERE name = 'good';");
    // Whether a fresh preset carries reports is left open. Only when it has none can the test
    // demand that the repair leaves its bytes alone.
    const bool hadReports = presets->hasReports(0);
    const QMultiMap<int, Ost::PresetErrorReport> handled = presets->repairAllPresets();
    EXPECT_FALSE(handled.contains(presets->idAt(1)));
    // The table was empty, so the second insert has id 2. Its problem must outlast the repair.
    EXPECT_EQ(presets->rowProblem(presets->rowOfId(2)), 2);
    if (!hadReports) {
        EXPECT_TRUE(handled.isEmpty());
        EXPECT_EQ(sqlite(file, "SELECT hex(xml) FROM presets WHERE name = 'good';"), before);
    }
}

TEST_F(PresetListTest, EveryEditOfARowReachesTheFileAfterItsLastWriteAndASave)
{
    for (const char *name : {"a", "b"})
        ASSERT_TRUE(insert(name));
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.kyrp");
    // Makes the preset differ from the two rows just inserted, so that a lost setPresetAt would
    // show in the saved file.
    preset->setValue(Ost::TIAddr{"device", "output", 0, "extgain"}, 3.0);
    // Each step writes row 0 again, the way the Designer stores its working preset before a save.
    ASSERT_TRUE(presets->setPresetAt(0, *preset));
    ASSERT_TRUE(presets->setNameAt(0, "renamed"));
    ASSERT_TRUE(manager->saveAs(saved));
    ASSERT_TRUE(presets->setNameAt(0, "after save"));
    ASSERT_TRUE(presets->setNameAt(0, "again"));
    ASSERT_TRUE(presets->setPresetAt(0, *preset));
    ASSERT_TRUE(presets->setNameAt(1, "other"));
    ASSERT_TRUE(manager->saveAs(saved));
    EXPECT_EQ(sqlite(saved, "SELECT group_concat(name) FROM (SELECT name FROM presets ORDER BY pos);"),
              "again,other");
    // Name and content are asked for in one condition, so both last edits must have reached the
    // same row.
    EXPECT_EQ(
        sqlite(saved, "SELECT count(*) FROM presets WHERE name = 'again' AND xml = X'" + storedHex() + "';"),
        "1");

    // A refused write leaves the stored name showing and no pending edit that would block the next one.
    sqlite(file, "CREATE TRIGGER refuse BEFORE UPDATE OF name ON presets WHEN NEW.name = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(presets->setNameAt(0, "bad"));
    EXPECT_TRUE(presets->lastError().text().contains("refused")) << presets->lastError().text().toStdString();
    EXPECT_EQ(presets->nameAt(0), "again");
    EXPECT_FALSE(presets->isDirty());
    ASSERT_TRUE(presets->setNameAt(1, "still writable"));
    ASSERT_TRUE(presets->setNameAt(0, "fine"));
    EXPECT_EQ(sqlite(file, "SELECT group_concat(name) FROM (SELECT name FROM presets ORDER BY pos);"),
              "fine,still writable");
}
