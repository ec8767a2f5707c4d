// Project files as the user handles them: opening real project files forged with sqlite3, the recent menu,
// the save question and what follows it, DDD export and the device-type question, all through the dialog
// seam.

#include "ui/designer/projectmanagementui.h"

#include "logic/persistence/presetlistsqlmodel.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/hostilefiles.h"
#include "tests/ui/designer/designerfixture.h"
#include "ui/designer/presetimportdialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using OstTest::FakeDialogs;

// Fixture for driving ProjectManagementUI without real dialogs. The inherited dialogs object holds
// scripted answers (buttons, saveAnswers, clicks, onExec) and records what was shown (boxes,
// boxTexts, openRequests, saveRequests). A test queues the answers first, calls the UI, then reads
// the records.
class ProjectManagement : public OstTest::DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        makeManager();
        // Without a vendor the project carries the generic model id, as a cleared project does.
        ASSERT_TRUE(database->projectSettings()->setValue("model_id", 0xffff));
        // ui gets the raw pointer to the preset manager, so makeManager() has to come first.
        ui = std::make_unique<ProjectManagementUI>(presets.get(), &window);
    }
    void TearDown() override
    {
        // ui works on the preset manager through a raw pointer, so it goes before the base fixture
        // tears down.
        ui.reset();
        DesignerTest::TearDown();
    }
    // Reads the path that each menu action carries in its "file" property, top entry first. The
    // visible text is no use for comparing, since it is the file name followed by the folder in
    // brackets.
    QStringList recentFiles() const
    {
        QStringList out;
        for (QAction *a : ui->recentMenu()->actions())
            out << a->property("file").toString();
        return out;
    }
    int rows() const { return presets->presetCount(); }

    // Declared before ui, so it outlives ui even without the reset in TearDown: members are
    // destroyed in reverse order.
    QWidget window;
    std::unique_ptr<ProjectManagementUI> ui;
};

// Resolves links and ".." the way the recent menu does. Qt returns an empty string for a file that
// does not exist, so call it while the file is still there.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// Runs refused files one after another against the same dirty project and checks that each leaves
// it alone, then opens a good one. The forged files hold two presets while the open project is cut
// back to one, so the row count tells which project is loaded.
TEST_F(ProjectManagement, OpeningChecksTheFileFirst)
{
    presets->addUnnamedPreset();
    const QString good = projectFile("good.kyrp");
    // The version -1 brings up the demo warning. The file is otherwise like good.kyrp.
    const QString demo = projectFile("demo.kyrp", "UPDATE project_settings SET file_version = -1;");
    const QString badPresets = projectFile("bad.kyrp", "UPDATE presets SET xml = 'junk';");
    // One above the supported version 8. The message names both numbers.
    const QString newer = projectFile("newer.kyrp", "UPDATE project_settings SET file_version = 9;");
    const QString noTables = projectFile("tables.kyrp", "DROP TABLE measurements;");
    const QString vendor1 =
        projectFile("v1.kyrp", "UPDATE project_settings SET vendor_id = 1, model_id = 7;");
    // Changes the model alone and leaves the vendor as the fixture has it, so an unknown model is
    // refused without a foreign vendor too.
    const QString vendor255 = projectFile("v255.kyrp", "UPDATE project_settings SET model_id = 7;");
    const QString missing = files.filePath("gone.kyrp");
    // Given to SQLite, a FIFO would hold the window for good.
    const QString fifo = files.filePath("fifo.kyrp");
    ASSERT_TRUE(OstTest::makeFifo(fifo));
    // The data and tables are intact here; the additional index by itself is enough to have the
    // file refused.
    const QString indexed = projectFile("indexed.kyrp", "CREATE INDEX byname ON presets(name);");
    // Must follow the projectFile() calls: they capture the project with two presets, and from
    // here on the open one has a single preset.
    presets->removePreset(1);
    ASSERT_EQ(rows(), 1);

    const QString errorTitle = QStringLiteral("Error Opening Project");
    // One refused file: the buttons to answer with, the result code expected from
    // tryOpenProject(), and the single box that has to appear.
    struct Case
    {
        QString path;
        QList<QMessageBox::StandardButton> answers;
        int result;
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    // QString::arg replaces each occurrence of %1, so one arg(newer) fills in the path twice in
    // the version message. The vendor/model cases come last, which the button check after the loop
    // relies on.
    const Case cases[] = {
        {demo,
         {QMessageBox::Cancel},
         ProjectManagementUI::Declined,
         QMessageBox::Warning,
         "Importing Demo File",
         "It seems that this project was created with a demo version of this software. Importing it may "
         "cause "
         "unexpected behaviour. Shall I go on?"},
        {badPresets,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         errorTitle,
         QStringLiteral(
             "Sorry, but I cannot fully understand the format of the selected project file \"%1\".")
             .arg(badPresets)},
        {missing,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         errorTitle,
         QStringLiteral("Sorry, but the selected project file \"%1\" could not be read.").arg(missing)},
        {newer,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         errorTitle,
         QStringLiteral(
             "The selected project file \"%1\" stems from a newer version of this software and cannot "
             "be opened by this version.<ul><li>File version of \"%1\": 9</li><li>File version "
             "supported by this software: 8</li></ul>")
             .arg(newer)},
        {noTables,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         errorTitle,
         QStringLiteral(
             "Sorry, but the selected project file \"%1\" is not in a format that I can understand.")
             .arg(noTables)},
        {fifo,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         errorTitle,
         QStringLiteral("Sorry, but the selected project file \"%1\" could not be read: it is a FIFO, not a "
                        "regular file.")
             .arg(fifo)},
        {indexed,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         errorTitle,
         QStringLiteral(
             "Sorry, but the selected project file \"%1\" is not in a format that I can understand: "
             "table presets carries an index (byname), which files of this program never do.")
             .arg(indexed)},
        {vendor1,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         "Model Not Supported",
         "This software version does not support the vendor/model assigned to this project. However, you may "
         "choose to <i>import presets</i> instead."},
        {vendor255,
         {},
         ProjectManagementUI::Failed,
         QMessageBox::Critical,
         "Model Not Supported",
         "This software version does not support the vendor/model assigned to this project. However, you may "
         "choose to <i>import presets</i> instead."},
    };
    // Makes the project dirty beforehand, so a refused file that wrongly reset the state would
    // show up in the isDirty() check.
    ui->smudgeProject();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Boxes pile up across calls. Clearing them makes boxes[0] the box of this case.
        dialogs.boxes.clear();
        dialogs.buttons = c.answers;
        EXPECT_EQ(ui->tryOpenProject(c.path), c.result);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, c.icon);
        EXPECT_EQ(dialogs.boxes[0].title, c.title);
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
        // A refused file leaves the open project as it was; only the recent path moved.
        EXPECT_EQ(rows(), 1);
        EXPECT_TRUE(ui->projectFileName().isEmpty());
        EXPECT_TRUE(ui->isDirty());
        // recentPath() is a QDir built from the file path itself, not from its folder. For
        // gone.kyrp it ends in "gone.kyrp", although that file does not exist.
        EXPECT_EQ(ui->recentPath().path(), QDir(c.path).path());
    }
    // The last box is the one for v255.kyrp: an error offers OK alone, whereas the demo warning
    // checked next offers a choice.
    EXPECT_EQ(dialogs.boxes.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The demo warning answered with OK goes on as a readable file.
    dialogs.boxes.clear();
    dialogs.buttons = {QMessageBox::Ok};
    const int demoResult = ui->tryOpenProject(demo);
    ASSERT_FALSE(dialogs.boxes.isEmpty());
    EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Rules out Declined and nothing more: past the warning the file goes through the remaining
    // checks, and their outcome is left open here.
    EXPECT_NE(demoResult, ProjectManagementUI::Declined);

    // A good file opens named and clean.
    dialogs.boxes.clear();
    // The spy is attached just before the call, so it sees the signals of this opening. At least
    // one is required; repeated ones are allowed.
    QSignalSpy state(ui.get(), &ProjectManagementUI::projectStateChanged);
    EXPECT_EQ(ui->tryOpenProject(good), ProjectManagementUI::Opened);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // Two rows come from the file, against the single one that the refused files left in place.
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(ui->projectFileName(), good);
    EXPECT_EQ(ui->projectName(), QStringLiteral("good"));
    EXPECT_FALSE(ui->isDirty());
    EXPECT_GE(state.count(), 1);
}

// The suffix is compared case-sensitively: "Foo.KYRP" stays whole as a name and "Foo.kyrp" becomes
// "Foo". An unnamed project has an empty name.
TEST_F(ProjectManagement, ProjectNameCutsOnlyTheLowerCaseSuffix)
{
    const QString upper = projectFile("Foo.KYRP");
    const QString lower = projectFile("Foo.kyrp");
    ASSERT_EQ(ui->tryOpenProject(upper), ProjectManagementUI::Opened);
    EXPECT_EQ(ui->projectName(), QStringLiteral("Foo.KYRP"));
    ASSERT_EQ(ui->tryOpenProject(lower), ProjectManagementUI::Opened);
    EXPECT_EQ(ui->projectName(), QStringLiteral("Foo"));
    // No answer is queued: a project that was just opened is clean, so New has nothing to ask.
    EXPECT_TRUE(ui->newProject());
    EXPECT_EQ(ui->projectName(), QString());
}

// Follows one menu through its life: it holds at most ten files, newest first, each under its
// canonical path. The steps build on each other, so the order worked out in one is the starting
// point of the next.
TEST_F(ProjectManagement, RecentMenu)
{
    // Eleven files, one more than the menu holds.
    QStringList paths;
    for (int i = 0; i < 11; ++i)
        paths << projectFile(QStringLiteral("p%1.kyrp").arg(i));
    const QString junk = paths[1];
    // The folder has to exist, or "sub/.." could not be resolved to a canonical path.
    QDir(files.path()).mkdir("sub");
    const QString viaLink = files.path() + "/sub/../p0.kyrp";

    // Added from p0 to p9, so the menu then reads p9 down to p0.
    for (int i = 0; i < 10; ++i)
        ui->addRecentProject(QFileInfo(paths[i]), false);
    // The detour leads to p0, which is already listed. It moves from the bottom to the top instead
    // of appearing twice: p0, p9, p8 ... p1.
    ui->addRecentProject(QFileInfo(viaLink), false);
    EXPECT_EQ(ui->recentMenu()->actions().size(), 10);
    EXPECT_EQ(recentFiles().first(), canonical(paths[0]));
    EXPECT_EQ(ui->recentMenu()->actions().first()->text(),
              QStringLiteral("p0.kyrp [%1]").arg(QFileInfo(files.path()).canonicalFilePath()));
    // A file that does not exist is not taken in. Ten entries would also remain if it had pushed
    // one out; the comparison of the whole list below settles that.
    ui->addRecentProject(QFileInfo(files.filePath("none.kyrp")), false);
    EXPECT_EQ(recentFiles().size(), 10);

    // The eleventh file pushes the oldest out.
    ui->addRecentProject(QFileInfo(paths[10]), false);
    // p10, p0, then p9 down to p2 make ten entries. p1 was at the bottom and is the one that fell
    // out.
    QStringList expected{canonical(paths[10]), canonical(paths[0])};
    for (int i = 9; i >= 2; --i)
        expected << canonical(paths[i]);
    EXPECT_EQ(recentFiles(), expected);

    // Opening through the menu moves the entry up; a file that no longer reads is dropped.
    QAction *third = ui->recentMenu()->actions().at(2);
    third->trigger();
    EXPECT_EQ(ui->projectFileName(), canonical(paths[9]));
    EXPECT_EQ(recentFiles().first(), canonical(paths[9]));
    // p1 comes back on top while it is still a proper project, which pushes p2 out. It is spoilt
    // afterwards, so the failure happens at the click and not when it is added.
    ui->addRecentProject(QFileInfo(junk), false);
    {
        // The inner scope closes the file, so the junk is on disk before the menu tries to open
        // it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("this is no database at all, just junk text written over it");
    }
    const QString before = ui->projectFileName();
    ui->recentMenu()->actions().first()->trigger();
    // The list of boxes was never cleared in this test, so one box also means that opening p9
    // raised none.
    EXPECT_EQ(dialogs.boxes.size(), 1);
    EXPECT_FALSE(recentFiles().contains(canonical(junk)));
    EXPECT_EQ(ui->projectFileName(), before);
    // Objects given to deleteLater() wait for an event loop, and none runs here. This carries out
    // the pending deletions now, before the menu is looked at again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The settings keep the menu's order; a deleted file is dropped on reading them back.
    ui->smudgeProject();
    ui->saveSettings();
    // Nine entries are left: p9, p10, p0, p8, p7 ... p3.
    const QStringList saved = recentFiles();
    {
        QSettings settings;
        EXPECT_EQ(settings.value("isProjectDirty").toBool(), true);
        EXPECT_EQ(settings.value("projectFnam").toString(), before);
        EXPECT_EQ(settings.value("recentlyUsedPath").toString(), ui->recentPath().absolutePath());
        EXPECT_EQ(settings.value("dddExportPath").toString(), ui->dddFolder().absolutePath());
    }
    // Index 3 is p8. The open project is p9, so its own file stays and its name can be restored.
    ASSERT_TRUE(QFile::remove(saved[3]));
    // A fresh object stands for the next program start: its menu is empty until loadSettings() is
    // called.
    ui = std::make_unique<ProjectManagementUI>(presets.get(), &window);
    EXPECT_TRUE(recentFiles().isEmpty());
    ui->loadSettings();
    QStringList kept = saved;
    kept.removeAt(3);
    EXPECT_EQ(recentFiles(), kept);
    // Besides the menu, the name of the open project and its dirty flag come back from the
    // settings.
    EXPECT_EQ(ui->projectFileName(), before);
    EXPECT_TRUE(ui->isDirty());
}

// Asks for a new project from a dirty one and checks each way the question can end. The project
// may be emptied only after a successful save or a discard; a cancelled file dialog or a failed
// write must leave both presets and the dirty flag in place.
TEST_F(ProjectManagement, SaveQuestionAndWhatFollows)
{
    const QString question = QStringLiteral("Save current project?");
    // named opens the project from a file first, so that Save needs no file dialog. saveAnswers
    // are pairs of path and filter for that dialog; an empty list acts as cancelling it. cleared
    // is the expected return value of newProject().
    struct Case
    {
        const char *name;
        bool named;
        QMessageBox::StandardButton answer;
        QList<QPair<QString, QString>> saveAnswers;
        bool breakTarget;
        bool cleared;
        int criticalBoxes;
    };
    const QString asked = files.filePath("asked.kyrp");
    const Case cases[] = {
        {"save with a name", true, QMessageBox::Save, {}, false, true, 0},
        {"save as answered", false, QMessageBox::Save, {{asked, ""}}, false, true, 0},
        {"save as cancelled", false, QMessageBox::Save, {}, false, false, 0},
        {"save failing", true, QMessageBox::Save, {}, true, false, 1},
        {"discard", true, QMessageBox::Discard, {}, false, true, 0},
        {"cancel", false, QMessageBox::Cancel, {}, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cancelled and failed cases leave a dirty project behind. This answers the question
        // for it, so each case starts from an empty project.
        dialogs.buttons = {QMessageBox::Discard};
        ASSERT_TRUE(ui->newProject());
        // With a second preset the row count shows the outcome: 2 for a project that was kept, 1
        // for an emptied one.
        presets->addUnnamedPreset();
        ASSERT_EQ(rows(), 2);
        QString target;
        if (c.named) {
            // mkdir() merely returns false when the folder is already there, so repeating it for
            // each named case does no harm.
            QDir(files.path()).mkdir("folder");
            target = c.breakTarget ? projectFile("folder/inner.kyrp") : projectFile("named.kyrp");
            // The target was captured with two presets. Removing one here means that the two rows
            // after opening were read from the file.
            presets->removePreset(1);
            ASSERT_EQ(ui->tryOpenProject(target), ProjectManagementUI::Opened);
            ASSERT_EQ(rows(), 2);
        }
        // Done after opening: the project already carries the name of a file whose folder then
        // vanishes.
        if (c.breakTarget) {
            // The target's folder turns into a regular file: the write cannot succeed.
            ASSERT_TRUE(QDir(files.filePath("folder")).removeRecursively());
            QFile blocker(files.filePath("folder"));
            // Opening for writing creates the empty file. It stays on disk after blocker goes out
            // of scope.
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        ui->smudgeProject();
        // A pending write of the working preset must land before the answer.
        presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
        // With complete off, the change on the next line stays pending until finish() is called.
        sim->complete = false;
        presets->workingPreset()->setValue(Ost::TIAddr{"device", "output", 0}.child("extgain"), 12.0);
        // A zero timer fires once an event loop runs, so finish() cannot come before newProject();
        // it needs a wait that keeps processing events.
        QTimer::singleShot(0, sim, [this] { sim->finish(); });

        dialogs.boxes.clear();
        dialogs.buttons = {c.answer};
        dialogs.saveAnswers = c.saveAnswers;
        const bool cleared = ui->newProject();
        EXPECT_EQ(cleared, c.cleared);
        ASSERT_GE(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].title, question);
        // The question names the project by its file name without suffix, such as "named" for
        // named.kyrp or "inner" for folder/inner.kyrp.
        EXPECT_EQ(dialogs.boxes[0].text,
                  c.named ? QStringLiteral("What would you like to do with the current project \"%1\"?")
                                .arg(QFileInfo(target).completeBaseName())
                          : QStringLiteral("What would you like to do with the current unnamed project?"));
        EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // The save question is in the list as well, so the boxes are counted by icon: a failed
        // write adds one critical box, the other cases none.
        int critical = 0;
        for (const FakeDialogs::Box &b : dialogs.boxes)
            critical += b.icon == QMessageBox::Critical;
        EXPECT_EQ(critical, c.criticalBoxes);
        EXPECT_EQ(rows(), cleared ? 1 : 2);
        EXPECT_EQ(ui->isDirty(), !cleared);
        if (cleared && c.answer == QMessageBox::Save) {
            // The file must hold the two presets from before the clear. A count of 1 would mean
            // that the emptied project was written.
            const QString file = c.named ? target : asked;
            EXPECT_EQ(OstTest::sqliteShell(file, "SELECT count(*) FROM presets;"), QStringLiteral("2"));
        }
        // Lets a write that is still under way finish before the simulation is switched back, so
        // that nothing pending reaches the next case.
        presets->waitUntilWorkingPresetSaved();
        sim->complete = true;
        // Takes the blocking file away, or the next case could not make the folder again.
        if (c.breakTarget)
            QFile::remove(files.filePath("folder"));
    }
}

// After a failed save the project loses its name and stays dirty, so the next save has to ask for
// a file. A Save As that fails leaves it unnamed too; one that succeeds gives it the new name and
// makes it clean.
TEST_F(ProjectManagement, SaveFailureLeavesOnlySaveAs)
{
    QDir(files.path()).mkdir("folder");
    const QString inner = projectFile("folder/inner.kyrp");
    ASSERT_EQ(ui->tryOpenProject(inner), ProjectManagementUI::Opened);
    ASSERT_TRUE(QDir(files.filePath("folder")).removeRecursively());
    // A file takes the place of the folder for the rest of the test, so writing to inner.kyrp
    // fails in saveProject() and again in the first saveProjectAs().
    QFile blocker(files.filePath("folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    ui->smudgeProject();
    // Has to exist before the save, as it captures what is logged from here on.
    OstTest::LogCapture log;
    ui->saveProject();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Error saving project"));
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("Sorry, but the project \"%1\" could not be saved.").arg(inner));
    EXPECT_EQ(log.count("Failed to save project to"), 1);
    EXPECT_TRUE(ui->projectFileName().isEmpty());
    EXPECT_TRUE(ui->isDirty());

    // Save as to a bad name keeps the name as it was; to a good one names the project.
    dialogs.boxes.clear();
    // Each saveProjectAs() below uses up one answer. The second has no suffix, and the project
    // ends up as fine.kyrp.
    dialogs.saveAnswers = {{inner, ""}, {files.filePath("fine"), "Designer Project Files (*.kyrp)"}};
    ui->saveProjectAs();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("Sorry, but the selected project file \"%1\" could not be written.").arg(inner));
    EXPECT_TRUE(ui->projectFileName().isEmpty());
    // The last path's folder is a file now: the dialog proposes the name in the documents folder (or home).
    ui->saveProjectAs();
    // The proposed name is still inner.kyrp, from the last path tried, though the project itself
    // has no name by now.
    EXPECT_EQ(dialogs.saveRequests.last(), (QStringList{"Save Project", OstGui::saveDialogStartPath("inner.kyrp"),
                                                        "Designer Project Files (*.kyrp)"}));
    EXPECT_EQ(ui->projectFileName(), files.filePath("fine.kyrp"));
    EXPECT_FALSE(ui->isDirty());
    // The file that could not be written has no place in the menu; the one that was written is its
    // sole entry.
    EXPECT_EQ(recentFiles(), QStringList{canonical(files.filePath("fine.kyrp"))});
}

// First feeds result codes straight into reportDddExportResult(), which covers failures that are
// hard to provoke, then runs one real export through the dialog to check the start path, the
// suffix and the remembered folder.
TEST_F(ProjectManagement, DddExportReportsItsResult)
{
    // The result code, a part of the expected log line, and the title and text of the box.
    struct Case
    {
        int code;
        const char *log;
        QString title;
        QString text;
    };
    // 0 is success and 1 is a target that could not be overwritten. 7 stands for a code without a
    // text of its own: it falls back to the general message that 2 gives.
    const Case cases[] = {
        {0, "Exported project to", "DDD Exported", "The device definition data was written to \"/x/y.ddd\"."},
        {1, "Failed to overwrite DDD", "Error Overwriting DDD",
         "Failed to write to the given filename. Are you trying to overwrite a file which is currently in "
         "use?"},
        {2, "Failed to export DDD", "Error Exporting DDD",
         "Something went wrong when trying to write the DDD."},
        {7, "Failed to export DDD", "Error Exporting DDD",
         "Something went wrong when trying to write the DDD."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        OstTest::LogCapture log;
        dialogs.boxes.clear();
        ui->reportDddExportResult("/x/y.ddd", c.code);
        EXPECT_EQ(log.count(QString::fromLatin1(c.log)), 1);
        // The path has to be in the log for failures as well, so that the log tells which file was
        // meant.
        EXPECT_EQ(log.count("/x/y.ddd"), 1);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, c.code == 0 ? QMessageBox::Information : QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes[0].title, c.title);
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
    }

    // The dialog starts in the DDD folder with the project's name; a real export lands there.
    const QString named = projectFile("proj.kyrp");
    ASSERT_EQ(ui->tryOpenProject(named), ProjectManagementUI::Opened);
    QDir(files.path()).mkdir("out");
    dialogs.boxes.clear();
    // The chosen path has no suffix. The export adds it, so the file checked below is
    // out/export.ddd.
    dialogs.saveAnswers = {{files.filePath("out/export"), "Device Definition Data v8 (*.ddd)"}};
    // A new capture starts here, so the success line logged by the first case above is not counted
    // again.
    OstTest::LogCapture log;
    ui->exportDdd();
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    // A request is recorded as title, start path and filter, in this order.
    EXPECT_EQ(dialogs.saveRequests[0][0], QStringLiteral("Export DDD"));
    // In the documents folder, or home when there is none.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The project's name is proposed without suffix: "proj" for proj.kyrp.
    EXPECT_EQ(dialogs.saveRequests[0][1], QFileInfo(documents).isDir() ? QDir(documents).absoluteFilePath("proj")
                                                                       : QDir::home().absoluteFilePath("proj"));
    EXPECT_EQ(dialogs.saveRequests[0][2], QStringLiteral("Device Definition Data v8 (*.ddd)"));
    // The DDD folder moves to where the file was saved, and the next export starts from there.
    EXPECT_EQ(ui->dddFolder().absolutePath(), files.filePath("out"));
    EXPECT_TRUE(QFileInfo::exists(files.filePath("out/export.ddd")));
    EXPECT_EQ(log.count("Exported project to"), 1);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("The device definition data was written to \"%1\".")
                                         .arg(files.filePath("out/export.ddd")));
}

// The cases run on one project and build on each other, so their order matters. The type goes 141,
// 141, 128, 128, 128, 134, counting the start; the two presets last until the final case empties
// the project.
TEST_F(ProjectManagement, DeviceTypeQuestion)
{
    presets->addUnnamedPreset();
    // click is the text of the button to press, answer the expected return value of
    // changeDeviceType(). typeAfter and rowsAfter describe the project once the case is over.
    struct Case
    {
        int type;
        QString click;
        bool answer;
        int typeAfter;
        int rowsAfter;
        QString text;
        bool refuseClear = false; // the project cannot be emptied
    };
    const QString convertText =
        QStringLiteral("Should I convert the Presets in the current Project to the new device type?");
    const QString otherText = QStringLiteral("The current Project cannot be converted to this device type.");
    // 141 can be converted to 128, but 128 cannot be converted to 134, so the later cases get the
    // other text. There a click on the convert button changes nothing and returns false.
    const Case cases[] = {
        {128, "Cancel", false, 141, 2, convertText},
        {128, "Convert to new device type", true, 128, 2, convertText},
        {134, "Convert to new device type", false, 128, 2, otherText},
        // The new type goes in with the clear, or not at all.
        {134, "Start a new Project", false, 128, 2, otherText, true},
        {134, "Start a new Project", true, 134, 1, otherText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        dialogs.boxTexts.clear();
        dialogs.clicks = QStringList{c.click};
        // The converted project is dirty: starting anew discards it.
        dialogs.buttons = {QMessageBox::Discard};
        dialogs.boxes.clear();
        // The trigger aborts each delete from the presets table, so emptying the project fails
        // inside SQLite. Its word 'refused' comes back as the reason in the error box.
        const QString refuse = QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON presets BEGIN SELECT "
                                              "RAISE(ABORT, 'refused'); END;");
        if (c.refuseClear)
            sqlite(refuse);
        // Read before the call, as the expected number of signals depends on whether the type
        // differs afterwards.
        const int before = presets->deviceTypeId();
        QSignalSpy typeChanges(presets.get(), &PresetManager::deviceTypeChanged);
        EXPECT_EQ(ui->changeDeviceType(c.type), c.answer);
        if (c.refuseClear) {
            // The trigger has to go before the next case, which must be able to delete the
            // presets.
            sqlite("DROP TRIGGER refuse;");
            // After the question whether to save the changed project.
            ASSERT_EQ(dialogs.boxes.size(), 2);
            EXPECT_EQ(dialogs.boxes[1].title, QStringLiteral("New Project Failed"));
            // Only the beginning is compared: folder and SQLite reason are fixed, what follows
            // them is left open.
            EXPECT_TRUE(dialogs.boxes[1].text.startsWith(
                QStringLiteral("The new, empty project could not be written to the folder \"%1\": refused")
                    .arg(QFileInfo(file).absolutePath())))
                << dialogs.boxes[1].text.toStdString();
            EXPECT_TRUE(ui->isDirty());
        }
        // The device-type question is recorded in boxTexts as title and text, apart from the boxes
        // list that holds the save question and errors.
        ASSERT_EQ(dialogs.boxTexts.size(), 1);
        EXPECT_EQ(dialogs.boxTexts[0].first, QStringLiteral("Changing Device Type"));
        EXPECT_EQ(dialogs.boxTexts[0].second, c.text);
        EXPECT_EQ(presets->deviceTypeId(), c.typeAfter);
        // Who shows the type learns of a change once, and of none that did not happen.
        ASSERT_EQ(typeChanges.count(), c.typeAfter == before ? 0 : 1);
        // Indexes the first argument of the first signal, which exists only if the type changed;
        // the assertion above makes sure of that.
        if (c.typeAfter != before)
            EXPECT_EQ(typeChanges[0][0].value<Ost::DeviceTypeId>(), Ost::DeviceTypeId(c.typeAfter));
        EXPECT_EQ(rows(), c.rowsAfter);
        // A project just started is clean and unnamed: the next New asks nothing.
        if (c.click == QLatin1String("Start a new Project") && c.answer) {
            EXPECT_FALSE(ui->isDirty());
            EXPECT_TRUE(ui->projectFileName().isEmpty());
        }
    }
}

// Walks through the three ways a file gets in: the open dialog names the project, a rescue point
// replaces the presets but stays nameless, and an import adds to the presets already there.
TEST_F(ProjectManagement, OpenDialogRescuePointsAndImport)
{
    presets->addUnnamedPreset();
    const QString other = projectFile("other.kyrp");
    const QString rescue = projectFile("rescue-point");
    // Leaves the open project with one unsaved change and one preset, while both files hold two.
    presets->removePreset(1);

    // Opening through the dialog names the project and puts it on top of the menu; the delete is dropped.
    dialogs.buttons = {QMessageBox::Discard};
    // The open dialog takes its answer from saveAnswers too.
    dialogs.saveAnswers = {{other, ""}};
    ui->openProject();
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    // No file was used before, so the dialog starts in the documents folder.
    EXPECT_EQ(
        dialogs.openRequests[0],
        (QStringList{"Load Project", QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                     "Designer Project Files (*.kyrp)"}));
    EXPECT_EQ(ui->projectFileName(), other);
    EXPECT_EQ(recentFiles(), QStringList{canonical(other)});
    EXPECT_EQ(rows(), 2);

    // A rescue point opens unnamed and stays out of the menu.
    ui->openProjectFile(rescue, true);
    EXPECT_TRUE(ui->projectFileName().isEmpty());
    EXPECT_EQ(recentFiles(), QStringList{canonical(other)});

    // Import: the dialog starts in the folder of the last file and its choice is imported.
    QString startFolder;
    // Runs in place of the dialog's event loop and returns its result. Dialogs of another type are
    // rejected, so an unexpected one imports nothing.
    dialogs.onExec = [&](QDialog *dialog) {
        auto *import = qobject_cast<PresetImportDialog *>(dialog);
        if (!import)
            return int(QDialog::Rejected);
        // Read before selectFile(), which may change the browser's folder. The slot is then called
        // directly, so the choice does not depend on signals of a dialog that is never shown.
        startFolder = import->fileBrowser()->directory().absolutePath();
        import->fileBrowser()->selectFile(other);
        import->onCurrentFileChanged(other);
        return int(QDialog::Accepted);
    };
    QSignalSpy imported(presets.get(), &PresetManager::finishedImportingPresets);
    ui->importPresets();
    EXPECT_EQ(startFolder, files.path());
    EXPECT_EQ(imported.size(), 1);
    // Two presets from the rescue point plus two imported ones.
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(ui->recentPath().path(), QDir(other).path());

    // A rejected dialog imports nothing.
    dialogs.onExec = [](QDialog *) { return int(QDialog::Rejected); };
    ui->importPresets();
    EXPECT_EQ(rows(), 4);
}

// Save As has to wait until a pending write of the working preset is done. The project must then
// take the path chosen in the dialog, even if another action has changed the recent path in the
// meantime.
TEST_F(ProjectManagement, SaveAsThatWaitsForTheFirsNamesTheChosenFile)
{
    const QString source = projectFile("source.kyrp");
    const QString chosen = files.filePath("chosen.kyrp");
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    // Keeps the change on the next line pending, so saveProjectAs() returns before the file is
    // written.
    sim->complete = false;
    presets->workingPreset()->setValue(Ost::TIAddr{"device", "output", 0}.child("extgain"), 12.0);
    dialogs.saveAnswers = {{chosen, ""}};
    ui->saveProjectAs();
    // Still unnamed: the name is given when the save is done, not when the path is chosen.
    ASSERT_TRUE(ui->projectFileName().isEmpty());

    // An import while the save waits moves the recent path to its source.
    dialogs.onExec = [&](QDialog *dialog) {
        auto *import = qobject_cast<PresetImportDialog *>(dialog);
        if (!import)
            return int(QDialog::Rejected);
        import->fileBrowser()->selectFile(source);
        import->onCurrentFileChanged(source);
        return int(QDialog::Accepted);
    };
    ui->importPresets();
    // Makes sure the recent path really points to the other file; without that the check of the
    // name below would prove nothing.
    ASSERT_EQ(ui->recentPath().path(), QDir(source).path());
    // Completes the pending write, and the waiting save runs with it.
    sim->finish();
    EXPECT_EQ(ui->projectFileName(), chosen);
    EXPECT_FALSE(ui->isDirty());
    // value(0) gives an empty string for an empty list, so a missing entry fails the check instead
    // of crashing.
    EXPECT_EQ(recentFiles().value(0), canonical(chosen));
}
