/*
 * Checks the log window: showing the session file, coping with a log that has no file, and
 * exporting the log folder as a zip archive. Each test works on a log in its own temporary folder.
 * The export tests put fake dialogs in place of the real ones, feed them the chosen path and read
 * back what was asked and reported. The last test also points the home folder elsewhere to see
 * which folder the export proposes.
 */
#include "ui/kit/logfileview.h"

#include "core/log/logfile.h"

#include "tests/ui/kit/fakedialogs.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString viewText(LogFileView &view)
{
    // Found by object name, so renaming the widget in the view leads to a null pointer here.
    return view.findChild<QPlainTextEdit *>(QStringLiteral("textView"))->toPlainText();
}

QPushButton *exportButton(LogFileView &view)
{
    return view.findChild<QPushButton *>(QStringLiteral("exportButton"));
}

} // namespace

TEST(LogFileView, RefreshShowsTheFileOnce)
{
    QTemporaryDir dir;
    Ost::LogFile log{QDir(dir.path())};
    ASSERT_TRUE(log.openSession());
    // The two escaped bytes are a u umlaut in UTF-8; the check below expects one character, so the
    // view has to decode the file as UTF-8.
    log.file.write("first line \xc3\xbc\nsecond line\n");
    // Moves the buffered lines into the file, where the view can read them.
    log.file.flush();
    LogFileView view(log, nullptr);
    EXPECT_TRUE(viewText(view).isEmpty()); // nothing read before the first refresh
    EXPECT_TRUE(view.refresh());
    EXPECT_TRUE(view.refresh());
    // Two refreshes of an unchanged file must leave the line there once, so a refresh may not
    // append what is already shown.
    EXPECT_EQ(viewText(view).count(QStringLiteral("first line \u00fc")), 1);
    EXPECT_TRUE(exportButton(view)->isEnabled());
}

// A console log has no file: the view says so and offers no export, and the program goes on.
TEST(LogFileView, ALogWithoutFileIsShownAsUnreadable)
{
    QTemporaryDir dir;
    // No session is opened on this log, and that is what leaves it without a file.
    Ost::LogFile console{QDir(dir.path())};
    LogFileView view(console, nullptr);
    EXPECT_FALSE(view.refresh());
    EXPECT_EQ(viewText(view), QStringLiteral("Failed to read logfile."));
    EXPECT_FALSE(exportButton(view)->isEnabled());
}

TEST(LogFileView, ExportPacksTheTopLevelFilesAndReportsAFailure)
{
    QTemporaryDir dir;
    QDir logs(dir.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("logs/old")));
    Ost::LogFile log{logs};
    ASSERT_TRUE(log.openSession());
    log.file.write("line\n");
    log.file.flush();
    // A log in a subfolder, there to show that the export takes only the top level: the archive
    // listing below must not contain it.
    QFile nested(logs.filePath(QStringLiteral("old/day_2020-01-01.log")));
    ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
    nested.close();

    OstTest::FakeDialogs fake;
    // Chosen without an ending: the export adds .zip itself, as the message and the archive's name
    // below show.
    const QString chosen = dir.filePath(QStringLiteral("support"));
    fake.saveAnswers = {{chosen, QStringLiteral("zip-Archives (*.zip)")}};
    LogFileView view(log, nullptr);
    view.exportLogs();
    ASSERT_EQ(fake.saveRequests.size(), 1);
    // A recorded request holds the dialog title, the proposed path and the file filter, in this
    // order.
    EXPECT_EQ(fake.saveRequests.first().at(0), QStringLiteral("Export application logs"));
    EXPECT_TRUE(fake.saveRequests.first().at(1).endsWith(QStringLiteral(" - logs.zip")));
    EXPECT_EQ(fake.saveRequests.first().at(2), QStringLiteral("zip-Archives (*.zip)"));
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes.first().icon, QMessageBox::Information);
    EXPECT_EQ(fake.boxes.first().title, QStringLiteral("Logs Exported"));
    EXPECT_EQ(fake.boxes.first().text, QStringLiteral("The logs were written to \"%1.zip\".").arg(chosen));

    QProcess unzip;
    // Lists the bare entry names, one per line, so the comparison proves a single entry without a
    // folder in front. The unzip program has to be installed.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), chosen + QStringLiteral(".zip")});
    ASSERT_TRUE(unzip.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).trimmed(), QStringLiteral("session.log"));

    // Below a regular file no folder can be made.
    fake.saveAnswers = {
        {logs.filePath(QStringLiteral("session.log/support")), QStringLiteral("zip-Archives (*.zip)")}};
    view.exportLogs();
    ASSERT_EQ(fake.boxes.size(), 2);
    EXPECT_EQ(fake.boxes.last().icon, QMessageBox::Warning);

    // A cancelled dialog writes and shows nothing.
    view.exportLogs();
    // The fake has no answer left for the third export, which therefore counts as cancelled; the
    // two boxes are the success and the warning from before.
    EXPECT_EQ(fake.boxes.size(), 2);
}

// Named for the program, and its export proposed where the save dialog can open: the desktop, or the
// documents folder (home without one) when there is no desktop, never the working folder.
TEST(LogFileView, TitleAndTheFolderTheExportProposes)
{
    QTemporaryDir dir;
    Ost::LogFile log{QDir(dir.path())};
    LogFileView view(log, nullptr);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("%1 Logfile").arg(QCoreApplication::applicationName()));

    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // The desktop and documents folders can be redirected by a file in the user's configuration
    // folder, so that is moved along with the home folder.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    const QString name = QStringLiteral("%1 %2 - logs.zip")
                             .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // Without answers the exports are cancelled, but their requests are still recorded, and the
    // proposed path is all that matters here.
    OstTest::FakeDialogs fake;
    const QDir h(home.path());
    // The folders appear between the exports, so the proposal must be worked out anew each time:
    // home while it is empty, then Documents, then Desktop, which wins although Documents still
    // exists.
    view.exportLogs();
    ASSERT_TRUE(h.mkdir(QStringLiteral("Documents")));
    view.exportLogs();
    ASSERT_TRUE(h.mkdir(QStringLiteral("Desktop")));
    view.exportLogs();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldDirs);
    ASSERT_EQ(fake.saveRequests.size(), 3);
    EXPECT_EQ(fake.saveRequests[0][1], h.filePath(name));
    EXPECT_EQ(fake.saveRequests[1][1], h.filePath(QStringLiteral("Documents/") + name));
    EXPECT_EQ(fake.saveRequests[2][1], h.filePath(QStringLiteral("Desktop/") + name));
}
