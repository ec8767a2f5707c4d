/*
 * Checks the save dialog helpers without opening a dialog. A FakeDialogs object takes the place of
 * the real dialogs while it lives, hands out prepared answers and records each request, so a test
 * can check both the path offered to the user and the name made from the answer. The start path
 * test also points the home directory to a temporary folder, which makes the result independent of
 * the machine.
 */
#include "ui/kit/userdialogs.h"

#include "tests/ui/kit/fakedialogs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A name without a dot gets what follows the star in the first pattern of the selected filter:
// "shot" with "*.png *.jpg" becomes "shot.png", and "backup" with "*.tar.gz" gets both parts. A
// leading dot, as in ".logs", counts as a dot. Without a usable suffix the name stays as it is,
// and an empty answer stays empty.
TEST(GetSaveFileNameWithSuffix, AppendsTheSelectedFiltersSuffixToANameWithoutDot)
{
    const struct
    {
        const char *chosen;
        const char *selectedFilter;
        const char *expected;
    } cases[] = {
        {"/home/u/logs", "zip-Archives (*.zip)", "/home/u/logs.zip"},
        {"/home/u/up", "User Presets (*.rux)", "/home/u/up.rux"},
        {"/home/u/logs.tar", "zip-Archives (*.zip)", "/home/u/logs.tar"},
        {"/home/u/.logs", "zip-Archives (*.zip)", "/home/u/.logs"},
        // Only a dot in the file name counts, not one in a folder.
        {"/home/u.v/logs", "zip-Archives (*.zip)", "/home/u.v/logs.zip"},
        {"/home/u/logs", "All files (*)", "/home/u/logs"},
        // Of several patterns, the first one's suffix.
        {"/home/u/shot", "Images (*.png *.jpg)", "/home/u/shot.png"},
        {"/home/u/backup", "Archives (*.tar.gz)", "/home/u/backup.tar.gz"},
        {"/home/u/logs", "", "/home/u/logs"},
        {"", "zip-Archives (*.zip)", ""},
    };
    OstTest::FakeDialogs fake;
    // The temporary folder exists, so the start path is offered unchanged and can be compared
    // below.
    const QString start = QDir(QDir::tempPath()).filePath(QStringLiteral("x.zip"));
    for (const auto &c : cases) {
        // Replaces the whole list, so each pass has exactly one answer. The recorded requests, in
        // contrast, add up over the loop.
        fake.saveAnswers = {{QString::fromUtf8(c.chosen), QString::fromUtf8(c.selectedFilter)}};
        EXPECT_EQ(getSaveFileNameWithSuffix(nullptr, QStringLiteral("Export"), start,
                                            QStringLiteral("zip-Archives (*.zip)")),
                  QString::fromUtf8(c.expected))
            << c.chosen << " " << c.selectedFilter;
    }
    ASSERT_EQ(fake.saveRequests.size(), int(std::size(cases)));
    EXPECT_EQ(fake.saveRequests.first(),
              (QStringList{QStringLiteral("Export"), start, QStringLiteral("zip-Archives (*.zip)")}));
}

// The same names are asked for before and after the documents folder is made. Without it they go
// to the home folder; with it, bare names and files of missing folders go there, while a path in
// an existing folder is kept.
TEST(UserDialogs, SaveDialogsStartInTheDocumentsFolderOrHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // Qt looks up the user's folders in a file below this directory, so it has to move along with
    // the home directory, or the user's own setting would decide.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    const QDir h(home.path());
    // Without a documents folder: home, and never "Documents" as a file name.
    EXPECT_EQ(OstGui::saveDialogStartPath(QStringLiteral("kyr-testfile.bin")),
              h.filePath("kyr-testfile.bin"));
    // The trailing slash marks a folder, so the dialog opens in it without proposing a name.
    EXPECT_EQ(OstGui::saveDialogStartPath(h.filePath(QStringLiteral("Documents"))),
              h.path() + QLatin1Char('/'));
    EXPECT_EQ(OstGui::saveDialogStartPath(QString()), h.path() + QLatin1Char('/'));
    ASSERT_TRUE(h.mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(OstGui::saveDialogStartPath(QStringLiteral("kyr-testfile.bin")),
              h.filePath(QStringLiteral("Documents/kyr-testfile.bin")));
    EXPECT_EQ(OstGui::saveDialogStartPath(h.filePath(QStringLiteral("Documents"))), h.filePath("Documents"));
    const QString kept = h.filePath(QStringLiteral("x.zip"));
    EXPECT_EQ(OstGui::saveDialogStartPath(kept), kept);
    // A file of a folder that is not there: its name in the documents folder.
    EXPECT_EQ(OstGui::saveDialogStartPath(h.filePath(QStringLiteral("Desktop/Morvane System - logs.zip"))),
              h.filePath(QStringLiteral("Documents/Morvane System - logs.zip")));
    // Only the file name survives, however many of its folders are missing.
    EXPECT_EQ(OstGui::saveDialogStartPath(h.filePath(QStringLiteral("gone/deeper/y.xml"))),
              h.filePath(QStringLiteral("Documents/y.xml")));
    // The dialog gets the path the helper made.
    OstTest::FakeDialogs fake;
    getSaveFileNameWithSuffix(nullptr, QStringLiteral("Export"), QStringLiteral("a.bin"), QString());
    ASSERT_EQ(fake.saveRequests.size(), 1);
    // Element 1 of a request is the start path, after the caption.
    EXPECT_EQ(fake.saveRequests[0][1], h.filePath(QStringLiteral("Documents/a.bin")));
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldDirs);
}

// The fake installs itself when constructed and steps aside when destroyed, which the test sees by
// comparing addresses. The inner block sets its lifetime.
TEST(UserDialogs, AnInstalledSeamAnswersUntilItIsRemoved)
{
    OstGui::UserDialogs *standard = &OstGui::userDialogs();
    {
        OstTest::FakeDialogs fake;
        EXPECT_EQ(&OstGui::userDialogs(), &fake);
        fake.buttons = {QMessageBox::Ok};
        EXPECT_EQ(OstGui::userDialogs().warning(nullptr, QStringLiteral("T"), QStringLiteral("x")),
                  QMessageBox::Ok);
        ASSERT_EQ(fake.boxes.size(), 1);
        EXPECT_EQ(fake.boxes.first().icon, QMessageBox::Warning);
        EXPECT_EQ(fake.boxes.first().title, QStringLiteral("T"));
        // No buttons were passed to warning(), so this checks its default.
        EXPECT_EQ(fake.boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_EQ(&OstGui::userDialogs(), standard);
}
