// A small program around OstApplication for the tests; it reports on its standard error stream.
//   ostappprobe throw-std|throw-cstring console|file   an exception escaping an event handler, headless
//   ostappprobe throw-box latin1                        the same with the box, under a Latin-1 local encoding
//   ostappprobe fileopen <path>                         a file-open request of the platform
//   ostappprobe serve first                             the first instance: its messages and its sockets
//   ostappprobe serve box                               the same, answering each "open:" in a modal box that
//                                                       stays open until a line on stdin
//   ostappprobe send <message>                          a second start handing the message over
//   ostappprobe late first                              holds the instance lock, listens after a line on stdin
//   ostappprobe quitting plain|held                     the first instance; a line on stdin begins its quit:
//                                                       plain ends the event loop and holds the lock until a
//                                                       second line, held waits for a quit guard that a second
//                                                       line lets go
//   ostappprobe start <message>                         a second start as the program's: hands over or claims

#include "app/ostapplication.h"
#include "app/instancelock.h"
#include "core/log/logfile.h"
#include "ui/kit/quitguard.h"

#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTextCodec>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

void report(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Counts the sockets of the server as they come and go.
class SocketCounter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildRemoved)
            report(QStringLiteral("sockets closed: %1").arg(++m_closed));
        return QObject::eventFilter(watched, event);
    }

private:
    int m_closed = 0;
};

int serve(OstApplication &app, bool box)
{
    if (app.isRunning()) {
        report(QStringLiteral("not first"));
        return 2;
    }
    if (!app.instanceProblem().isEmpty())
        report(QStringLiteral("problem: ") + app.instanceProblem());
    // The boxes are the probe's only windows.
    app.setQuitOnLastWindowClosed(false);
    SocketCounter counter;
    if (auto *server = app.findChild<QLocalServer *>())
        server->installEventFilter(&counter);
    report(QStringLiteral("serving"));
    QTimer poll;
    int last = 0;
    const auto reportSockets = [&app, &last] {
        const int n = app.findChildren<QLocalSocket *>().size();
        if (n != last)
            report(QStringLiteral("sockets: %1").arg(n));
        last = n;
    };
    // A line on stdin answers the box on top.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) {
            input.setEnabled(false);
            return;
        }
        if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            question->done(QMessageBox::Ok);
    });
    QObject::connect(&app, &OstApplication::receivedMessage, [&](const QByteArray &m) {
        report(QStringLiteral("message: ") + QString::fromUtf8(m));
        reportSockets();
        if (!box || !m.startsWith("open:"))
            return;
        // As the window's boxes do: an event loop of its own while the second start ends.
        QMessageBox question(QMessageBox::Question, QStringLiteral("Probe"), QString::fromUtf8(m));
        report(QStringLiteral("box: ") + QString::fromUtf8(m));
        question.exec();
        report(QStringLiteral("answered: ") + QString::fromUtf8(m));
    });
    QObject::connect(&poll, &QTimer::timeout, reportSockets);
    poll.start(10);
    return app.exec();
}

// A first instance between taking the lock and listening, for as long as the test wants.
int lateFirst(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("MorvaneProbe"));
    QCoreApplication::setApplicationName(QStringLiteral("Probe"));
    const QString folder = OstApplication::profileDataFolder();
    const QString key = OstApplication::instanceKey(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"), folder);
    InstanceLock lock(OstApplication::instanceLockPath(key, folder));
    if (!lock.tryLock())
        return 2;
    report(QStringLiteral("locked"));
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(OstApplication::instanceServerPath(key, folder)))
        return 4;
    report(QStringLiteral("listening"));
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        QLocalSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [socket] {
            report(QStringLiteral("message: ") + QString::fromUtf8(socket->readAll()));
            socket->write(&OstApplication::handOverTaken, 1);
        });
    });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 100;
    const QByteArray scenario = argv[1];
    const QByteArray detail = argv[2];
    if (scenario == "late")
        return lateFirst(argc, argv);
    OstApplication app(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"), argc, argv);

    if (scenario == "fileopen") {
        QObject::connect(&app, &OstApplication::fileOpenRequested, [](const QString &path) {
            std::printf("file: %s\n", path.toUtf8().constData());
            QCoreApplication::exit(0);
        });
        QCoreApplication::postEvent(&app, new QFileOpenEvent(QString::fromUtf8(detail)));
        return app.exec();
    }
    if (scenario == "serve")
        return serve(app, detail == "box");
    if (scenario == "send")
        return app.isRunning() && app.sendMessage(detail, 100) ? 0 : 1;
    if (scenario == "start") {
        if (app.isRunning() && app.sendMessage(detail, 100)) {
            report(QStringLiteral("handed over"));
            return 0;
        }
        if (!app.claimInstance())
            return 1;
        report(QStringLiteral("claimed"));
        return 0;
    }
    if (scenario == "quitting") {
        if (app.isRunning())
            return 2;
        QObject::connect(&app, &OstApplication::receivedMessage,
                         [](const QByteArray &m) { report(QStringLiteral("message: ") + QString::fromUtf8(m)); });
        auto *guard = detail == "held" ? new OstGui::QuitGuard(&app) : nullptr;
        QSocketNotifier input(0, QSocketNotifier::Read);
        int lines = 0;
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char line[16];
            std::fgets(line, sizeof line, stdin);
            if (++lines == 1) {
                // As a close of the window or SIGTERM does; a guard holds it while a flash runs.
                OstGui::QuitGuard::quitWhenUnguarded();
                if (guard)
                    report(QStringLiteral("quit waits"));
            } else if (guard) {
                delete guard;
                guard = nullptr;
            }
        });
        report(QStringLiteral("serving"));
        const int code = app.exec();
        input.setEnabled(false);
        // The teardown of a window holds the lock a while after the event loop.
        report(QStringLiteral("tearing down"));
        if (lines < 2) {
            char line[16];
            std::fgets(line, sizeof line, stdin);
        }
        return code;
    }

    if (scenario == "throw-box") {
        // What() is UTF-8 whatever the local encoding is.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtCriticalMsg)
                report(QStringLiteral("log: ") + message);
        });
        auto *poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                report(QStringLiteral("box: ") + box->windowTitle() + QLatin1Char('\n') + box->text());
                box->done(QMessageBox::Ok);
            }
        });
        poll->start(10);
        QTimer::singleShot(0, &app, [] { throw std::runtime_error("B\xc3\xbchne \xe2\x82\xac"); });
        return app.exec();
    }

    const bool console = detail == "console";
    if (console) {
        qInstallMessageHandler(Ost::consoleMessageHandler);
    } else {
        Ost::logDir().openSession();
        qInstallMessageHandler(Ost::fileMessageHandler);
    }
    app.setHeadless(true, console);
    QTimer::singleShot(0, &app, [scenario] {
        if (scenario == "throw-std")
            throw std::runtime_error("probe failure");
        throw "probe text";
    });
    return app.exec();
}
