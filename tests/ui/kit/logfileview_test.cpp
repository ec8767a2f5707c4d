#include "ui/kit/logfileview.h"

#include "core/log/logfile.h"

#include "tests/ui/kit/fakedialogs.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString viewText(LogFileView &view)
{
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
    log.file.write("first line \xc3\xbc\nsecond line\n");
    log.file.flush();
    LogFileView view(log, nullptr);
    EXPECT_TRUE(viewText(view).isEmpty()); // nothing read before the first refresh
    EXPECT_TRUE(view.refresh());
    EXPECT_TRUE(view.refresh());
    EXPECT_EQ(viewText(view).count(QStringLiteral("first line \u00fc")), 1);
    EXPECT_TRUE(exportButton(view)->isEnabled());
}

// A console log has no file: the view says so and offers no export, and the program goes on.
TEST(LogFileView, ALogWithoutFileIsShownAsUnreadable)
{
    QTemporaryDir dir;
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
    QFile nested(logs.filePath(QStringLiteral("old/day_2020-01-01.log")));
    ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
    nested.close();

    OstTest::FakeDialogs fake;
    const QString chosen = dir.filePath(QStringLiteral("support"));
    fake.saveAnswers = {{chosen, QStringLiteral("zip-Archives (*.zip)")}};
    LogFileView view(log, nullptr);
    view.exportLogs();
    ASSERT_EQ(fake.saveRequests.size(), 1);
    EXPECT_EQ(fake.saveRequests.first().at(0), QStringLiteral("Export application logs"));
    EXPECT_TRUE(fake.saveRequests.first().at(1).endsWith(QStringLiteral(" - logs.zip")));
    EXPECT_EQ(fake.saveRequests.first().at(2), QStringLiteral("zip-Archives (*.zip)"));
    EXPECT_TRUE(fake.boxes.isEmpty());

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), chosen + QStringLiteral(".zip")});
    ASSERT_TRUE(unzip.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).trimmed(), QStringLiteral("session.log"));

    // Below a regular file no folder can be made.
    fake.saveAnswers = {
        {logs.filePath(QStringLiteral("session.log/support")), QStringLiteral("zip-Archives (*.zip)")}};
    view.exportLogs();
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes.first().icon, QMessageBox::Warning);

    // A cancelled dialog writes and shows nothing.
    view.exportLogs();
    EXPECT_EQ(fake.boxes.size(), 1);
}
