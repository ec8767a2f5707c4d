/*
 * Feeds version lists to the update checker and checks which versions it announces, with which
 * installer flag and message, and which download addresses it derives. Most tests build the JSON
 * reply in memory and hand it straight to the evaluation, catching the signal it emits. One test
 * takes the whole way over HTTP, with a Python server on the loopback address. The last one clicks
 * the buttons of the notification dialog and compares the addresses caught.
 */
#include "ui/kit/systemupdatechecker.h"

#include "ui/kit/softwareupdatenotificationdialog.h"

#include "tests/ui/kit/urlcatcher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds one entry of a version list. The installer flag and the message are left out unless
// given, so the plain entries also cover replies that lack those keys.
QJsonObject version(const QString &name, const QStringList &files = {}, bool installer = false,
                    const QString &message = {})
{
    QJsonObject o{{QStringLiteral("name"), name},
                  {QStringLiteral("description"), QJsonArray{QStringLiteral("notes of ") + name}},
                  {QStringLiteral("files_changed"), QJsonArray::fromStringList(files)}};
    if (installer)
        o.insert(QStringLiteral("installer_required"), true);
    if (!message.isEmpty())
        o.insert(QStringLiteral("message"), message);
    return o;
}

QByteArray body(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The announced (names, installer flag, message), or nothing.
struct Announcement
{
    bool announced = false;
    QStringList names;
    bool installer = false;
    QString message;
};

// Runs one evaluation and returns what was announced. The signal arrives while evaluateVersions is
// still running, so the result is complete when it returns; without a signal the defaults stay.
Announcement evaluate(SystemUpdateChecker &checker, const QByteArray &reply)
{
    Announcement a;
    QObject::connect(
        &checker, &SystemUpdateChecker::updateAvailable, &checker,
        [&a](const SystemUpdateChecker::History &history, bool installer, const QString &message) {
            a.announced = true;
            for (const auto &v : history)
                a.names.append(v.name);
            a.installer = installer;
            a.message = message;
        });
    checker.evaluateVersions(reply);
    // The lambda refers to a local variable, so the connection must go before this function
    // returns.
    QObject::disconnect(&checker, &SystemUpdateChecker::updateAvailable, &checker, nullptr);
    return a;
}

} // namespace

TEST(SystemUpdateChecker, NewerVersionsAfterTheCurrentOne)
{
    // Only entries after the current version count: 1.1 in a list up to 1.2 announces 1.2, while a
    // current version that is last or not in the list announces nothing. In the fourth row the
    // current version stands twice and a bare 7 is among the entries; both are passed over. One
    // entry that needs the installer sets the flag for the whole announcement, and the first
    // message that is not empty wins, so "first" is kept over "second".
    const struct
    {
        const char *current;
        QJsonArray history;
        QStringList announced; // empty: nothing announced
        bool installer;
        const char *message;
    } cases[] = {
        {"1.1", {version("1.0"), version("1.1"), version("1.2")}, {"1.2"}, false, ""},
        {"2.0", {version("1.0"), version("1.1")}, {}, false, ""},
        {"1.2", {version("1.0"), version("1.1"), version("1.2")}, {}, false, ""},
        {"1.0",
         {version("1.0"), version("1.0"), version("1.1", {}, false, "first"), 7,
          version("1.2", {}, true, "second")},
         {"1.1", "1.2"},
         true,
         "first"},
        {"1.0", {version("1.0"), version("1.1", {}, true), version("1.2")}, {"1.1", "1.2"}, true, ""},
        {"1.0",
         {version("1.0"), version("1.1", {}, false), version("1.2", {}, false, "m")},
         {"1.1", "1.2"},
         false,
         "m"},
    };
    for (const auto &c : cases) {
        SystemUpdateChecker checker(QString::fromLatin1(c.current), QStringLiteral("http://127.0.0.1:1/u"));
        const Announcement a = evaluate(checker, body(c.history));
        EXPECT_EQ(a.announced, !c.announced.isEmpty()) << c.current;
        EXPECT_EQ(a.names, c.announced) << c.current;
        EXPECT_EQ(a.installer, c.installer) << c.current;
        EXPECT_EQ(a.message, QString::fromLatin1(c.message)) << c.current;
    }
}

TEST(SystemUpdateChecker, ChangedFilesOfTheNewerVersions)
{
    SystemUpdateChecker checker(QStringLiteral("1.0"), QStringLiteral("http://127.0.0.1:1/u"));
    // The address was given without a final slash; one is added, so that names can simply be
    // appended.
    EXPECT_EQ(checker.baseUrl(), QStringLiteral("http://127.0.0.1:1/u/"));
    // Covers several rules at once. Files of 0.9 and of the current 1.0 are ignored, and a.dll,
    // changed in both 1.1 and 1.2, is taken from the later one. The empty file name is dropped.
    // The version without a name is still announced but adds no files, so lost.dll is missing
    // below.
    const Announcement a =
        evaluate(checker, body({version("0.9", {"old.dll"}), version("1.0", {"a.dll"}),
                                version("1.1", {"a.dll", "b/c.zox", ""}), version("", {"lost.dll"}),
                                version("1.2", {"a.dll"}), version("1.3")}));
    ASSERT_TRUE(a.announced);
    EXPECT_EQ(a.names, (QStringList{"1.1", "", "1.2", "1.3"}));
    // A named version with changed files also adds its catalogue, stored under the version's own
    // name because it is called files.cat on the server for each of them. Version 1.3 changed
    // nothing and adds none.
    const QHash<QString, QUrl> expected{
        {"a.dll", QUrl("http://127.0.0.1:1/u/1.2/a.dll")},
        {"b/c.zox", QUrl("http://127.0.0.1:1/u/1.1/b/c.zox")},
        {"cats/1.1.cat", QUrl("http://127.0.0.1:1/u/1.1/files.cat")},
        {"cats/1.2.cat", QUrl("http://127.0.0.1:1/u/1.2/files.cat")},
    };
    EXPECT_EQ(checker.files(), expected);
}

TEST(SystemUpdateChecker, HostileNamesAreSkippedWithAWarning)
{
    // Names that climb out of the folder, are absolute, start with a scheme or drive letter, or
    // contain control characters.
    const char *const hostile[] = {"../x", "a/../x", "/etc/x", "\\x",  "http:x", "file:///etc/passwd",
                                   "C:x",  "a\nb",   "a\x01",  "x\x7f"};
    for (const char *name : hostile) {
        SystemUpdateChecker checker(QStringLiteral("1.0"), QStringLiteral("http://127.0.0.1:1"));
        const QString n = QString::fromLatin1(name);
        EXPECT_FALSE(SystemUpdateChecker::isSafeServerName(n)) << name;
        // Two warnings are due for each reply, as the name is used once as a file of 1.1 and once
        // as a version; one call covers one message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unsafe name")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unsafe name")));
        const Announcement a = evaluate(
            checker, body({version("1.0"), version("1.1", {n, "fine.dll"}), version(n, {"other.dll"})}));
        // A refused name does not spoil the rest of the reply: 1.1 is still announced and its
        // other file is kept.
        EXPECT_TRUE(a.announced);
        EXPECT_EQ(checker.files().keys().size(), 2) << name; // fine.dll and the catalogue of 1.1
        EXPECT_TRUE(checker.files().contains("fine.dll")) << name;
        EXPECT_TRUE(checker.files().contains("cats/1.1.cat")) << name;
    }
    // A colon alone is no reason to refuse: 1.2:x passes, while C:x and http:x above do not.
    for (const char *fine : {"a.dll", "sub/dir/b.zox", "1.2.3", "name with space", "1.2:x"})
        EXPECT_TRUE(SystemUpdateChecker::isSafeServerName(QString::fromLatin1(fine))) << fine;
}

TEST(SystemUpdateChecker, BodiesThatAreNoVersionList)
{
    // In turn: an empty reply, an object in place of the array, an array cut short, plain text,
    // and a valid array that holds strings where objects are expected. The last one names 1.0 and
    // 1.1 and still must announce nothing.
    for (const QByteArray &reply : {QByteArray(), QByteArray("{\"name\":\"1.1\"}"), QByteArray("[1, 2"),
                                    QByteArray("not json"), QByteArray("[\"1.0\", \"1.1\"]")}) {
        SystemUpdateChecker checker(QStringLiteral("1.0"), QString());
        EXPECT_FALSE(evaluate(checker, reply).announced) << reply.constData();
        EXPECT_TRUE(checker.files().isEmpty());
    }
}

TEST(SystemUpdateChecker, RequestsTheListFromALocalServer)
{
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("versions.json")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(body({version("1.0"), version("1.1", {"a.dll"})}));
    // Closing flushes the buffered list to disk before the server can be asked for it.
    list.close();

    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The -u switch
    // turns off Python's output buffering; without it the line naming the port could stay in the
    // buffer of the pipe.
    server.start(QStringLiteral("/usr/bin/python3"),
                 {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "-d", dir.path()});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray banner;
    // The line may come in pieces, so they are collected up to the line end; ten seconds without
    // output end the loop too, and the match below then fails.
    while (!banner.contains('\n') && server.waitForReadyRead(10000))
        banner += server.readAllStandardOutput();
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("port (\\d+)")).match(QString::fromLatin1(banner));
    ASSERT_TRUE(port.hasMatch()) << banner.constData();

    SystemUpdateChecker checker(QStringLiteral("1.0"),
                                QStringLiteral("http://127.0.0.1:%1/").arg(port.captured(1)));
    QSignalSpy announced(&checker, &SystemUpdateChecker::updateAvailable);
    EXPECT_EQ(checker.state(), SystemUpdateChecker::Idle);
    // The state changes within the call, but the reply needs the event loop, which first runs in
    // the wait below. So the signal cannot come before the wait has begun.
    checker.requestVersionList(QUrl(checker.baseUrl() + QStringLiteral("versions.json")));
    EXPECT_EQ(checker.state(), SystemUpdateChecker::AwaitingVersionList);
    ASSERT_TRUE(announced.wait(10000));
    EXPECT_EQ(checker.state(), SystemUpdateChecker::Idle);
    // The address is made from the base address and the version, not from the address of the list.
    EXPECT_EQ(checker.files().value("a.dll"),
              QUrl(QStringLiteral("http://127.0.0.1:%1/1.1/a.dll").arg(port.captured(1))));

    // The server would run on by itself; waiting after the kill lets the process end before its
    // QProcess object is destroyed.
    server.kill();
    server.waitForFinished();
}

TEST(SystemUpdateChecker, NoRequestWithoutAHost)
{
    SystemUpdateChecker checker(QStringLiteral("1.0"), QString());
    // An empty address also gets its slash, so appending versions.json to it gives /versions.json,
    // the second address tried below.
    EXPECT_EQ(checker.baseUrl(), QStringLiteral("/"));
    for (const QUrl &url :
         {QUrl(), QUrl(QStringLiteral("/versions.json")), QUrl(QStringLiteral("versions.json"))}) {
        checker.requestVersionList(url);
        // Without a host the request is dropped at once and the checker stays ready for another
        // one.
        EXPECT_EQ(checker.state(), SystemUpdateChecker::Idle) << url.toString().toStdString();
    }
}

TEST(SoftwareUpdateNotificationDialog, LayoutAndPages)
{
    // Set before the dialogs are used, as it supplies the since=3.1 in the changelog address at
    // the end.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
    OstTest::UrlCatcher catcher;
    // With no server address the dialog still has its full layout, but its two buttons must open
    // nothing.
    SoftwareUpdateNotificationDialog empty(QString(), nullptr);
    EXPECT_EQ(empty.objectName(), QStringLiteral("SoftwareUpdateNotificationDialog"));
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("Software Update Available"));
    EXPECT_EQ(empty.size(), QSize(539, 300));
    auto *download = empty.findChild<QPushButton *>(QStringLiteral("downloadButton"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isDefault());
    EXPECT_EQ(download->text(), QStringLiteral("Download Latest Version"));
    empty.findChild<QPushButton *>(QStringLiteral("viewChangelogButton"))->click();
    download->click();
    EXPECT_TRUE(catcher.opened.isEmpty()); // no host-less address goes to the desktop

    SoftwareUpdateNotificationDialog dialog(QStringLiteral("http://127.0.0.1:1/up"), nullptr);
    dialog.findChild<QPushButton *>(QStringLiteral("viewChangelogButton"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("downloadButton"))->click();
    // The list is compared in order, changelog first, as clicked. The given address has no final
    // slash, yet the page names follow /up/ properly.
    EXPECT_EQ(catcher.opened,
              (QList<QUrl>{QUrl("http://127.0.0.1:1/up/changelog.html?since=3.1&show=designer,qem"),
                           QUrl("http://127.0.0.1:1/up/current.php")}));
}
