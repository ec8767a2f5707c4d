// The Designer's rescue points in a private local data folder: listing, descriptions, the summary, deletion
// through the delete cell, restoring as an unnamed project, and a rescue folder that cannot be made.

#include "logic/look/itemroles.h"
#include "logic/persistence/dbmanager.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/designer/designerfixture.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/designer/rescuepointhelper.h"
#include "ui/designer/rescuepointsmodel.h"
#include "ui/designer/restorerescuepointdialog.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/rowwisehovertableview.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

namespace {

// States by the last letter of the file name: u understood, n newer, anything else unreadable.
class LetterHelper : public RescuePointsModel::Helper
{
public:
    // Judges by the name alone and never opens the file, so the tests can make each state with a
    // dummy file. "sd-2024-01-01T00_00_00u" gets the name "u" and counts as understood.
    RescuePointsModel::Description describe(const QString &path) override
    {
        RescuePointsModel::Description d;
        d.name = path.right(1);
        d.state = d.name == "u"   ? RescuePointsModel::Understood
                  : d.name == "n" ? RescuePointsModel::FromNewerVersion
                                  : RescuePointsModel::Unreadable;
        return d;
    }
    // Does nothing: the tests with this helper list and delete, but do not restore.
    void restore(const QString &) override {}
};

// Creates or overwrites a file. The default content is no database, so the real helper finds it
// unreadable. A failed assertion in here ends this function and marks the test as failed, but the
// calling test runs on.
void touch(const QString &path, const QByteArray &content = "junk")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Fixture that points HOME at a temporary folder, so that the rescue folder of the person running
// the tests is neither read nor changed. Both HOME and Qt's test mode hold for the whole process,
// hence the restoring in TearDown.
class RescuePoints : public OstTest::DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        makeManager();
        // Without a vendor the project carries the generic model id, as a cleared project does.
        ASSERT_TRUE(database->projectSettings()->setValue("model_id", 0xffff));
        ui = std::make_unique<ProjectManagementUI>(presets.get(), &window);
        ASSERT_TRUE(home.isValid());
        // Saved before it is overwritten; TearDown puts it back.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        // Asked for only after HOME is replaced, since the location is derived from it.
        appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // Stops here if the location lies outside the temporary home: the tests create files below
        // it and delete the folder recursively.
        ASSERT_TRUE(appData.startsWith(home.path()));
        rescue = QDir(appData).filePath("rescue");
    }
    void TearDown() override
    {
        QStandardPaths::setTestModeEnabled(false);
        qputenv("HOME", m_oldHome);
        ui.reset();
        DesignerTest::TearDown();
    }
    // Builds the model as the Designer uses it, with the real helper, over the rescue folder. The
    // tests put their files in place first. The helper gets a raw pointer to ui, so the model must
    // not outlive it.
    std::unique_ptr<RescuePointsModel> designerModel()
    {
        return std::make_unique<RescuePointsModel>(
            QDir(rescue), RescuePointHelper::prefix(),
            new RescuePointHelper(&OstTest::builtInRepository(), ui.get()), QIcon(":/ost_icons/remove_icon"));
    }
    // Finds the label by its object name. A renamed label would give a null pointer here.
    QString summaryOf(RestoreRescuePointDialog &dialog)
    {
        return dialog.findChild<QLabel *>("summary")->text();
    }

    QWidget window;
    std::unique_ptr<ProjectManagementUI> ui;
    // Removes itself with its content when the fixture is destroyed, which clears away the rescue
    // files.
    QTemporaryDir home;
    QString appData;
    QString rescue;

private:
    QByteArray m_oldHome;
};

// Goes from files on disk to a restored project with the real helper: first the model's cells,
// then the dialog on top of it. The folder holds a valid file, a junk file and a valid one with a
// foreign prefix.
TEST_F(RescuePoints, ListsDescribesAndRestoresTheDesignersFiles)
{
    presets->addUnnamedPreset();
    ASSERT_TRUE(QDir().mkpath(rescue));
    // The name is the prefix followed by the time, with underscores where the time has colons. The
    // date column is read from it: T03_04_05 shows as 3:04:05.
    const QString valid = QDir(rescue).filePath("sd-2024-01-02T03_04_05");
    ASSERT_TRUE(QFile::copy(projectFile("saved.kyrp"), valid));
    presets->removePreset(1);
    touch(QDir(rescue).filePath("sd-2024-01-03T00_00_00"));
    // The content is valid and the prefix alone is wrong, so of three files two are listed.
    ASSERT_TRUE(QFile::copy(valid, QDir(rescue).filePath("xx-2024-01-01T00_00_00")));

    const std::unique_ptr<RescuePointsModel> model = designerModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->understoodCount(), 1);
    // Read straight from the file, as the reference for what the model has to show.
    const Tav::DbManager::ProjectIdentity identity =
        Tav::DbManager::readProjectIdentity(&OstTest::builtInRepository(), valid);
    ASSERT_EQ(identity.fileState, Tav::DbManager::Okay);
    EXPECT_EQ(model->index(0, 0).data(),
              QLocale().toString(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), QLocale::ShortFormat));
    EXPECT_EQ(model->index(1, 0).data(),
              QLocale().toString(QDateTime(QDate(2024, 1, 3), QTime(0, 0, 0)), QLocale::ShortFormat));
    EXPECT_EQ(model->index(0, 1).data(), identity.displayName);
    // The last column carries the details as HTML under the user role, although its cell shows
    // just the delete button.
    EXPECT_EQ(model->index(0, 2).data(Qt::UserRole), projectIdentityHtml(identity));
    EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole), QString());
    EXPECT_EQ(model->index(1, 1).data(Qt::ToolTipRole), QStringLiteral("Unreadable"));
    EXPECT_EQ(model->flags(model->index(0, 1)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // An unreadable row is greyed, yet its delete cell stays enabled so that such a file can still
    // be removed.
    EXPECT_EQ(model->flags(model->index(1, 0)), Qt::NoItemFlags);
    EXPECT_EQ(model->flags(model->index(1, 2)), Qt::ItemIsEnabled);
    EXPECT_EQ(model->index(1, 2).data(OstGui::EditorTypeRole), QStringLiteral("button"));
    EXPECT_EQ(model->index(1, 2).data(Qt::ToolTipRole), QStringLiteral("Delete this rescue point"));
    EXPECT_EQ(model->index(1, 2).data(Qt::SizeHintRole), OstGui::itemSizeForChars(5));
    EXPECT_FALSE(model->index(1, 2).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(model->index(1, 2).data(Qt::DisplayRole).isValid());
    EXPECT_EQ(model->headerData(0, Qt::Horizontal), QStringLiteral("Date"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal), QStringLiteral("Name"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal), QString());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());

    // The junk row cannot be selected; the valid one shows its details and can be restored.
    RestoreRescuePointDialog dialog(model.get());
    EXPECT_EQ(summaryOf(dialog),
              QStringLiteral("Found 2 rescue points, one of which is understood by this version."));
    auto *table = dialog.findChild<RowWiseHoverTableView *>("overviewTable");
    auto *restore = dialog.findChild<QPushButton *>("restoreButton");
    auto *details = dialog.findChild<QTextBrowser *>("detailsView");
    // Checks all three lookups before they are used; a wrong object name gives a null pointer.
    ASSERT_TRUE(table && restore && details);
    EXPECT_FALSE(restore->isEnabled());
    // Row 1 is the junk file. Its cells are not selectable, so the button stays off.
    table->selectRow(1);
    EXPECT_FALSE(restore->isEnabled());
    table->selectRow(0);
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_TRUE(
        details->toPlainText().contains(QStringLiteral("File Version: %1").arg(identity.fileVersion)));
    ASSERT_EQ(presets->presetCount(), 1);
    // Removing the preset above left the project dirty, so restoring brings up the save question
    // first.
    dialogs.buttons = {QMessageBox::Discard};
    restore->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Two presets from the rescue point replace the single one that was open.
    EXPECT_EQ(presets->presetCount(), 2);
    EXPECT_TRUE(ui->projectFileName().isEmpty());
    EXPECT_TRUE(ui->recentMenu()->actions().isEmpty());
    // Restoring reads the rescue point and leaves it in the folder.
    EXPECT_TRUE(QFile::exists(valid));
}

TEST_F(RescuePoints, DescriptionOfTheProjectIdentity)
{
    Tav::DbManager::ProjectIdentity identity;
    identity.fileState = Tav::DbManager::NewerVersion;
    identity.vendorId = 1;
    identity.deviceTypeId = 141;
    identity.modelId = 3;
    identity.fileVersion = 9;
    identity.displayName = "Top";
    identity.presetCount = 2;
    // The ids appear in hexadecimal with leading zeros: vendor 1 as 01, device type 141 as 008d,
    // model 3 as 0003.
    EXPECT_EQ(projectIdentityHtml(identity),
              QStringLiteral("<strong>DDD or Model Name</strong>: Top<br/>"
                             "<strong>Full Model Id</strong>: 0x01:008d:0003<br/>"
                             "<strong>File Version</strong>: 9<br/>"
                             "<strong>Status</strong>: %1<br/>"
                             "<strong>Content</strong>: 2 preset(s)<br/>")
                  .arg(Tav::DbManager::fileStateText(Tav::DbManager::NewerVersion)));

    // A file from a newer version is greyed and counted as not understood.
    ASSERT_TRUE(QDir().mkpath(rescue));
    const QString newer = QDir(rescue).filePath("sd-2024-02-01T00_00_00");
    // A complete project in which the version alone is raised, so it is recognised as newer and
    // not as unreadable.
    ASSERT_TRUE(QFile::copy(projectFile("n.kyrp", "UPDATE project_settings SET file_version = 9;"), newer));
    const std::unique_ptr<RescuePointsModel> model = designerModel();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole),
              QStringLiteral("Rescue point seems to stem from a newer application version"));
    EXPECT_EQ(model->understoodCount(), 0);
    EXPECT_EQ(model->flags(model->index(0, 1)), Qt::NoItemFlags);
}

// Checks the wording of the summary for none, one and several files, then deletion through the
// model while a dialog is showing it.
TEST_F(RescuePoints, SummaryAndDeletion)
{
    struct Case
    {
        QStringList letters;
        const char *summary;
    };
    // "x" and "n" both count as not understood. The wording changes with the total and with
    // whether none, one, some or all are understood.
    const Case cases[] = {
        {{}, "No rescue points found."},
        {{"u"}, "Found one rescue point which is understood by this version."},
        {{"x"}, "Found one rescue point which is not understood by this version."},
        {{"n"}, "Found one rescue point which is not understood by this version."},
        {{"u", "u"}, "Found 2 rescue points, all of which are understood by this version."},
        {{"u", "n"}, "Found 2 rescue points, one of which is understood by this version."},
        {{"x", "n"}, "Found 2 rescue points, none of which are understood by this version."},
        {{"u", "u", "x"}, "Found 3 rescue points, 2 of which are understood by this version."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary);
        QTemporaryDir folder;
        // Each file gets its own day, so the names differ even for equal letters: the third of u,
        // u, x is sd-2024-01-03T00_00_00x.
        for (int i = 0; i < c.letters.size(); ++i)
            touch(folder.filePath(QStringLiteral("sd-2024-01-0%1T00_00_00%2").arg(i + 1).arg(c.letters[i])));
        RescuePointsModel model(QDir(folder.path()), "sd", new LetterHelper, QIcon());
        RestoreRescuePointDialog dialog(&model);
        EXPECT_EQ(summaryOf(dialog), QString::fromLatin1(c.summary));
        // Nothing is selected in a new dialog, so even a list of understood files offers no
        // restore yet.
        EXPECT_FALSE(dialog.findChild<QPushButton *>("restoreButton")->isEnabled());
    }

    // Only the delete cell with the edit role deletes; the summary follows at once.
    QTemporaryDir folder;
    touch(folder.filePath("sd-2024-01-01T00_00_00u"));
    touch(folder.filePath("sd-2024-01-02T00_00_00x"));
    RescuePointsModel model(QDir(folder.path()), "sd", new LetterHelper, QIcon());
    RestoreRescuePointDialog dialog(&model);
    // The wrong column with the right role, then the right column with the wrong role: neither may
    // delete.
    EXPECT_FALSE(model.setData(model.index(0, 0), true, Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(0, 2), true, Qt::DisplayRole));
    ASSERT_EQ(model.rowCount(), 2);
    // Row 0 is the older file, ending in u. The unreadable one moves up to row 0 afterwards.
    EXPECT_TRUE(model.setData(model.index(0, 2), true, Qt::EditRole));
    EXPECT_FALSE(QFile::exists(folder.filePath("sd-2024-01-01T00_00_00u")));
    EXPECT_EQ(model.rowCount(), 1);
    // This dialog was made before the deletion, so the new text shows that it follows the model.
    EXPECT_EQ(summaryOf(dialog),
              QStringLiteral("Found one rescue point which is not understood by this version."));
    // A file that is already gone: false, and the list shows what is there.
    ASSERT_TRUE(QFile::remove(folder.filePath("sd-2024-01-02T00_00_00x")));
    EXPECT_FALSE(model.setData(model.index(0, 2), true, Qt::EditRole));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(summaryOf(dialog), QStringLiteral("No rescue points found."));
}

TEST_F(RescuePoints, OpeningMakesTheFolderOrReportsThatItCannot)
{
    RestoreRescuePointDialog *shown = nullptr;
    QString summary;
    // Reads the summary while the dialog is running, as it may be gone once the call returns.
    // Afterwards the pointer serves just to tell whether a dialog was shown. Rejecting it restores
    // nothing.
    dialogs.onExec = [&](QDialog *dialog) {
        shown = qobject_cast<RestoreRescuePointDialog *>(dialog);
        if (shown)
            summary = summaryOf(*shown);
        return int(QDialog::Rejected);
    };
    openRescuePointsDialog(&window, &OstTest::builtInRepository(), ui.get());
    EXPECT_TRUE(shown);
    EXPECT_EQ(summary, QStringLiteral("No rescue points found."));
    // The temporary home started out empty, so the call itself made the folder.
    EXPECT_TRUE(QFileInfo(rescue).isDir());

    // A file in the way of the folder.
    ASSERT_TRUE(QDir(rescue).removeRecursively());
    // A regular file of the same name keeps the folder from being created.
    touch(rescue);
    // Reset, or the dialog from the first call would still count as shown.
    shown = nullptr;
    OstTest::LogCapture log;
    openRescuePointsDialog(&window, &OstTest::builtInRepository(), ui.get());
    EXPECT_FALSE(shown);
    // The list was not cleared, so a single box also means that the first, successful call raised
    // none.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Rescue Points"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Failed to create AppData sub dir"));
    EXPECT_EQ(log.count(QStringLiteral("Failed to create AppData sub dir")), 1);
}

} // namespace
