/*
 * Checks the log writer: the layout of lines, session and daily files, pruning, zipping and the
 * limits on lines about peers. LogFile holds the open file with its size and size limit, and
 * writeLogLine appends to it. The sender of a line is no argument; it comes from the
 * SenderLogScope alive at that moment. The tests read the file through a second handle while the
 * log still has it open, so a line must have reached the file when writeLogLine returns.
 */
#include "core/log/logfile.h"

#include "core/log/senderloglimit.h"

#include <JlCompress.h>

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(file.readAll());
}

// tmp must stay declared before log: members are built in this order, so the folder exists when
// log gets its path, and destroyed in reverse, so the log is gone before the folder is removed.
struct LogDirFixture : ::testing::Test
{
    QTemporaryDir tmp;
    Ost::LogFile log{QDir(tmp.path())};
};

void touch(const QDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
}

QString dailyName(int daysAgo)
{
    return QStringLiteral("day_%1.log").arg(QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate));
}

} // namespace

using LogFileLines = LogDirFixture;

TEST_F(LogFileLines, MainThreadLineHasTimeLevelAndMessage)
{
    ASSERT_TRUE(log.openSession());
    const struct
    {
        QtMsgType type;
        const char *tag;
    } cases[] = {{QtDebugMsg, "[Debug]"},
                 {QtInfoMsg, "[Info]"},
                 {QtWarningMsg, "[Warning]"},
                 {QtCriticalMsg, "[Critical]"}};
    for (const auto &c : cases)
        Ost::writeLogLine(log, c.type, QStringLiteral("hello"));

    const QStringList lines = readAll(log.file.fileName()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The longest tag, [Critical], has 10 characters, so a field of 11 leaves at least one
        // blank after each tag.
        const QString tagField = QString::fromLatin1(cases[i].tag).leftJustified(11);
        // Time in a field of 14, the tag directly after it (no thread field), a blank, the message.
        const QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  ") +
                                    QRegularExpression::escape(tagField) + QStringLiteral(" hello$"));
        EXPECT_TRUE(re.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }
    EXPECT_EQ(Ost::logLevelTag(QtFatalMsg), QStringLiteral("[Fatal]"));
}

TEST_F(LogFileLines, WorkerThreadLineCarriesItsIdentifier)
{
    ASSERT_TRUE(log.openSession());
    QThread *worker =
        QThread::create([this] { Ost::writeLogLine(log, QtWarningMsg, QStringLiteral("from worker")); });
    worker->start();
    ASSERT_TRUE(worker->wait(30000));
    // The identifier is the low 32 bits of the QThread object's address, read as signed. The same
    // casts are needed here, because with the top bit set a signed number prints differently in
    // hex than an unsigned one.
    const auto id = static_cast<qint32>(static_cast<quint32>(reinterpret_cast<quintptr>(worker)));
    delete worker;

    const QString line = readAll(log.file.fileName()).trimmed();
    const QString threadField =
        (QLatin1Char('(') + QString::number(id, 16) + QLatin1Char(')')).leftJustified(10);
    // mid(14) skips the time. Then come the thread field of 10, the tag field of 11 and a blank;
    // on the main thread the tag follows the time directly.
    EXPECT_EQ(line.mid(14), threadField + QStringLiteral("[Warning]  ") + QStringLiteral(" from worker"))
        << line.toStdString();
}

TEST_F(LogFileLines, LongMessageIsWrittenWholeAndClosedFileDropsLines)
{
    Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("dropped: no file open"));
    ASSERT_TRUE(log.openSession());
    const QString longText(500, QLatin1Char('x'));
    Ost::writeLogLine(log, QtDebugMsg, longText);
    const QString content = readAll(log.file.fileName());
    EXPECT_FALSE(content.contains(QStringLiteral("dropped")));
    // [Debug] has 7 characters, is padded to 11 and is followed by the blank before the message,
    // hence five blanks.
    EXPECT_TRUE(content.endsWith(QStringLiteral("[Debug]     ") + longText + QLatin1Char('\n')));
}

TEST_F(LogFileLines, SessionTruncatesAndDailyAppends)
{
    ASSERT_TRUE(log.openSession());
    Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("first session"));
    ASSERT_TRUE(log.openSession());
    Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("second session"));
    EXPECT_FALSE(readAll(log.file.fileName()).contains(QStringLiteral("first session")));

    log.openDaily();
    EXPECT_EQ(QFileInfo(log.file.fileName()).fileName(), dailyName(0));
    Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("day one"));
    // Opening the daily file again must keep its content, unlike the session file above, so that
    // several runs on one day share it.
    log.openDaily();
    Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("day two"));
    const QString daily = readAll(log.file.fileName());
    EXPECT_TRUE(daily.contains(QStringLiteral("day one")));
    EXPECT_TRUE(daily.contains(QStringLiteral("day two")));
}

TEST(ConsoleLogLine, LevelSourceFileAndMessage)
{
    QTemporaryDir tmp;
    const QString capture = tmp.filePath(QStringLiteral("stderr.txt"));
    // Output is caught at descriptor level, so it is found whether it goes through stderr or
    // straight to descriptor 2. This flush keeps earlier output out of the capture; the one after
    // the calls pushes the test's own lines into it before the saved descriptor is put back.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE *file = std::fopen(QFile::encodeName(capture).constData(), "w");
    dup2(fileno(file), 2);
    const QMessageLogContext context("/some/dir/kyrmanagerwindow.cpp", 12, "f", "default");
    Ost::writeConsoleLine(QtWarningMsg, context, QStringLiteral("a warning"));
    const QMessageLogContext noFile(nullptr, 0, nullptr, nullptr);
    Ost::writeConsoleLine(QtInfoMsg, noFile, QStringLiteral("no file"));
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);

    const QStringList lines = readAll(capture).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // The directory is dropped and the name padded to 25: kyrmanagerwindow.cpp has 20 characters,
    // so five blanks and a separating one follow. Without a file name the field is blank but keeps
    // its width, so messages stay aligned.
    EXPECT_EQ(lines[0], QStringLiteral("[Warning]  kyrmanagerwindow.cpp      a warning"));
    EXPECT_EQ(lines[1],
              QStringLiteral("[Info]     ") + QString(25, QLatin1Char(' ')) + QStringLiteral(" no file"));
}

TEST(PruneDailyLogs, DeletesOnlyDailyFilesOlderThanSevenDays)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    // The names sit on both sides of the boundary: 8 days is deleted, 7 is kept. day_notes.log has
    // the prefix and ending of a daily file but no date, so it must survive.
    for (const QString &name : {dailyName(8), dailyName(30), dailyName(7), dailyName(0),
                                QStringLiteral("day_notes.log"), QStringLiteral("session.log")})
        touch(dir, name);
    dir.mkdir(dailyName(9)); // a directory is never pruned

    Ost::pruneDailyLogs(dir);

    EXPECT_FALSE(dir.exists(dailyName(8)));
    EXPECT_FALSE(dir.exists(dailyName(30)));
    EXPECT_TRUE(dir.exists(dailyName(7)));
    EXPECT_TRUE(dir.exists(dailyName(0)));
    EXPECT_TRUE(dir.exists(QStringLiteral("day_notes.log")));
    EXPECT_TRUE(dir.exists(QStringLiteral("session.log")));
    EXPECT_TRUE(QFileInfo(dir.filePath(dailyName(9))).isDir());
}

TEST(PruneDailyLogs, OpeningTheDailyFilePrunes)
{
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    touch(dir, dailyName(8));
    Ost::LogFile log(dir);
    log.openDaily();
    EXPECT_FALSE(dir.exists(dailyName(8)));
    EXPECT_TRUE(log.opened);
}

TEST(ZipLogDirectory, PacksTheFilesDirectlyInTheFolder)
{
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    dir.mkdir(QStringLiteral("logs"));
    QDir logs(dir.filePath(QStringLiteral("logs")));
    touch(logs, dailyName(0));
    touch(logs, QStringLiteral("session.log"));
    logs.mkdir(QStringLiteral("sub"));
    touch(QDir(logs.filePath(QStringLiteral("sub"))), QStringLiteral("inner.log"));

    // The archive goes beside the folder and not into it, so it cannot turn up among its own
    // entries.
    const QString zip = dir.filePath(QStringLiteral("logs.zip"));
    ASSERT_TRUE(Ost::zipLogDirectory(logs, zip));
    QStringList entries = JlCompress::getFileList(zip);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{dailyName(0), QStringLiteral("session.log")}));

    // A folder where the archive should go cannot be written over.
    EXPECT_FALSE(Ost::zipLogDirectory(logs, logs.filePath(QStringLiteral("sub"))));
}

// Inside a sender's scope its limit decides, whatever the lines hold; the program's own lines, outside any
// scope or in a trusted sender's, are all written, however alike.
TEST_F(LogFileLines, OnlyLinesInTheScopeOfALimitedSenderAreLimited)
{
    ASSERT_TRUE(log.openSession());
    Ost::SenderLogLimit limit;
    limit.setTrusted({QStringLiteral("127.0.0.9")});
    // The junk lines vary in text, length and level, so it is the sender that links them. The
    // scope must be a named object that lives to the end of the loop body; a temporary would be
    // gone before the line is written.
    for (int i = 0; i < 1000; ++i) {
        const Ost::SenderLogScope scope(&limit, QStringLiteral("127.0.0.2"));
        Ost::writeLogLine(
            log, i % 2 ? QtWarningMsg : QtDebugMsg,
            QStringLiteral("junk %1 %2").arg(QString::number(i * 7919, 36), QString(i % 50, 'z')));
    }
    for (int i = 0; i < 1000; ++i)
        Ost::writeLogLine(log, QtInfoMsg, QStringLiteral("Run #%1: Hall A").arg(i));
    for (int i = 0; i < 100; ++i) {
        const Ost::SenderLogScope scope(&limit, QStringLiteral("127.0.0.9"));
        Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("Reporting response: %1").arg(i));
    }
    const QStringList lines = readAll(log.file.fileName()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("junk")).size(), Ost::SenderLogLimit::DefaultBurst);
    EXPECT_EQ(lines.filter(QStringLiteral("Run #")).size(), 1000);
    EXPECT_EQ(lines.filter(QStringLiteral("Reporting response")).size(), 100);
    // The sum of burst, 1000 and 100 leaves no room for other lines, so dropping junk adds no
    // notice of its own here.
    EXPECT_EQ(lines.size(), Ost::SenderLogLimit::DefaultBurst + 1100);
}

// A full file drops only lines about peers, trusted or not (trust lifts the line limit, not the size limit),
// with one line saying so in each run that opens it; the program's own lines go on.
TEST_F(LogFileLines, AFullFileDropsOnlyLinesAboutPeers)
{
    Ost::SenderLogLimit limit;
    // The burst lies far above the 100 lines that fill writes for peers, so what is missing later
    // is due to the size limit.
    limit.setBurst(1000000);
    limit.setTrusted({QStringLiteral("127.0.0.9"), QStringLiteral("/dev/ttyUSB0")});
    const QString text(100, QLatin1Char('x'));
    // Another host, a kept device answering its command, one seen where anyone may use its address, a line.
    const struct
    {
        const char *sender;
        Ost::SenderLogScope::Trust trust;
    } peers[] = {{"127.0.0.2", Ost::SenderLogScope::TrustSender},
                 {"127.0.0.9", Ost::SenderLogScope::TrustSender},
                 {"127.0.0.9", Ost::SenderLogScope::LimitAlways},
                 {"/dev/ttyUSB0", Ost::SenderLogScope::TrustSender}};
    // Each of the four peers gets 25 of the 100 lines. The last two lines are written outside any
    // scope and so count as the program's own, although they tell of devices.
    const auto fill = [&](Ost::LogFile &file) {
        for (int i = 0; i < 100; ++i) {
            const auto &peer = peers[i % 4];
            const Ost::SenderLogScope scope(&limit, QString::fromLatin1(peer.sender), peer.trust);
            Ost::writeLogLine(file, QtDebugMsg, text);
        }
        Ost::writeLogLine(file, QtDebugMsg, QStringLiteral("Connection to 0x176 timed out"));
        Ost::writeLogLine(file, QtWarningMsg, QStringLiteral("Dropping uninitialized device 0x176"));
    };
    const QString notice = QStringLiteral("has reached its limit of 4096 bytes");
    log.openDaily();
    log.sizeLimit = 4096;
    fill(log);
    QString content = readAll(log.file.fileName());
    // A line takes 14 for the time, 11 for the tag, a blank, 100 characters and the line feed, 127
    // bytes in all. 4096 / 127 gives 32 lines: they end at 4064, and the next would end at 4191,
    // past the limit.
    EXPECT_EQ(content.count(text), 4096 / (14 + 11 + 1 + 100 + 1));
    EXPECT_EQ(content.count(notice), 1);
    const QStringList lines = content.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("Connection to 0x176 timed out")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Dropping uninitialized device 0x176")));

    // A later start on the same day: its own lines are written, and it says why the others are missing.
    Ost::LogFile again{log.dir};
    // The second object opens the same file, already past 4096 bytes, and has to start from the
    // size it finds. Counting from 0 would let in another 32 peer lines, while the count below
    // must stay at 32.
    again.openDaily();
    again.sizeLimit = 4096;
    fill(again);
    content = readAll(again.file.fileName());
    EXPECT_EQ(content.count(text), 4096 / (14 + 11 + 1 + 100 + 1));
    EXPECT_EQ(content.count(notice), 2);
    EXPECT_EQ(content.count(QStringLiteral("Connection to 0x176 timed out")), 2);
    EXPECT_EQ(content.count(QStringLiteral("Dropping uninitialized device 0x176")), 2);
}

// A line the file did not take does not count towards its limit.
TEST_F(LogFileLines, AFailedWriteDoesNotCountTowardsTheLimit)
{
    // The session file is a link to /dev/full, a Linux device that can be opened but fails writes
    // as if no space were left.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/dev/full"), QDir(tmp.path()).filePath(QStringLiteral("session.log"))));
    ASSERT_TRUE(log.openSession());
    log.sizeLimit = 1000;
    // Twenty lines of 127 bytes would make 2540, well past the limit of 1000, if failed writes
    // were counted.
    for (int i = 0; i < 20; ++i)
        Ost::writeLogLine(log, QtDebugMsg, QString(100, QLatin1Char('x')));
    EXPECT_EQ(log.size, 0);
    Ost::SenderLogLimit limit;
    // The size limit acts on lines about peers, so one is written in a scope to show that the file
    // is still not taken as full.
    const Ost::SenderLogScope scope(&limit, QStringLiteral("127.0.0.2"));
    Ost::writeLogLine(log, QtDebugMsg, QStringLiteral("about another host"));
    EXPECT_FALSE(log.full);
}
