// The program's entry. main() reads as the order of start-up: platform, application object and
// single-instance decision, command line, hand-over to a running instance, log, interface check, start line,
// settings, repository, then the headless script runner or the style and the main window.

#include "app/instancelock.h"
#include "app/ostapplication.h"
#include "app/settingsrepair.h"
#include "app/startcommandline.h"
#include "app/terminationsignals.h"
#include "core/device/localinterface.h"
#include "core/log/logfile.h"
#include "core/preset/presetkey.h"
#include "core/process/stoprequest.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/logicalchannelmimedata.h"
#include "logic/presets/vendortable.h"
#include "tools/jobtally.h"
#include "tools/outputdirectory.h"
#include "tools/scriptrunner.h"
#include "ui/kit/appstyle.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/levelmeter.h"
#include "ui/kit/quitguard.h"
#include "ui/kit/startoptions.h"
#include "ui/manager/window/kyrmanagerwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMessageBox>
#include <QPalette>
#include <QSettings>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

const char *const organisationName = "Morvane";
const char *const applicationName = "System";
constexpr int handOverTimeoutMs = 100;

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// A QApplication aborts without a platform before any option is read, so a start without a display gets the
// offscreen one: the command line still answers "--version" and unknown options, and only a window start ends
// with noDisplay(). False when no window can be shown.
bool choosePlatform()
{
    if (hasDisplay() || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return false;
}

// Without XDG_RUNTIME_DIR (a login without a session manager, a job from cron or ssh) Qt takes the folder
// "runtime-<user>" of the temporary folder and warns at every start with a line the user cannot act on. The
// same folder, made the user's own with mode 0700 as Qt wants it, is named instead; a folder there that is
// not the user's leaves the variable unset, and Qt's own warning stands.
void provideRuntimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const struct passwd *user = ::getpwuid(::geteuid());
    if (!user || !user->pw_name)
        return;
    const QByteArray folder =
        QFile::encodeName(QDir::tempPath()) + QByteArrayLiteral("/runtime-") + QByteArray(user->pw_name);
    if (isPrivateFolder(folder, true, true))
        qputenv("XDG_RUNTIME_DIR", folder);
}

int noDisplay()
{
    std::fprintf(stderr, "No display: neither DISPLAY nor WAYLAND_DISPLAY is set. The window needs one; "
                         "headless jobs (for example --suffixes) run without.\n");
    return 1;
}

void setProcessAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QApplication::setStyle(QStringLiteral("fusion"));
}

// A scripted run must not keep the instance: window starts would be handed to it.
void takeMode(OstApplication &app, const OstGui::StartCommandLine &cmd)
{
    if (!cmd.isHeadless())
        return;
    app.releaseInstance();
    app.setHeadless(true, cmd.value(QStringLiteral("log")) == QLatin1String("console"));
}

// 0 when the running instance took the message, 1 when it ended meanwhile and this start is the instance, -1
// after the box that says it did not.
int handOver(OstApplication &app, const QByteArray &message)
{
    if (app.sendMessage(message, handOverTimeoutMs))
        return 0;
    if (app.claimInstance())
        return 1;
    const QString org = QString::fromLatin1(organisationName);
    const QString name = QString::fromLatin1(applicationName);
    QMessageBox::critical(
        nullptr, QObject::tr("%1 %2 Not Responding").arg(org, name),
        QObject::tr("There seems to be another open instance of %1 %2, but it is not responding.")
            .arg(org, name),
        QMessageBox::Ok);
    return -1;
}

// A design run logs into its fresh "out"; without one, into the daily log, never into earlier results.
void installLog(const OstGui::StartCommandLine &cmd, bool outReady)
{
    const QString logMode = cmd.value(QStringLiteral("log"));
    if (logMode == QLatin1String("console")) {
        qInstallMessageHandler(Ost::consoleMessageHandler);
        return;
    }
    Ost::LogFile &log = Ost::logDir();
    if (logMode == QLatin1String("session")) {
        log.openSession();
    } else if (cmd.isSet(QStringLiteral("scriptQem")) && outReady) {
        log.dir = QDir(QStringLiteral("out"));
        log.openSession();
    } else {
        log.openDaily();
    }
    qInstallMessageHandler(Ost::fileMessageHandler);
}

// A line that must reach the caller at a terminal or in a script, whatever the log is: on the standard error
// stream, unless the log lines already go there.
void echoOnStderr(const OstGui::StartCommandLine &cmd, const QString &line)
{
    if (cmd.value(QStringLiteral("log")) == QLatin1String("console"))
        return;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A warning of the start-up checks: a box for a user at the screen, the log and the standard error stream for
// a scripted run, where a modal box would wait for ever.
void startupWarning(const OstGui::StartCommandLine &cmd, const QString &title, const QString &text)
{
    if (!cmd.isHeadless()) {
        QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
        return;
    }
    qWarning().noquote() << title << "-" << text;
    echoOnStderr(cmd, title + QStringLiteral(": ") + text);
}

// The "itf" address, null when none was given (the command line refused any other text that is no address);
// warns when no local interface carries it.
QHostAddress checkInterface(const OstGui::StartCommandLine &cmd)
{
    const QString itfText = cmd.value(QStringLiteral("itf"));
    const QHostAddress itf(itfText);
    if (itfText.isEmpty())
        return itf;
    if (!Ost::hasLocalInterface(itf)) {
        startupWarning(
            cmd, QObject::tr("Interface Specified via Command Line Not Found"),
            QObject::tr("The interface %1, configured via command-line option, wasn't found. Until it is "
                        "available, there'll be no network access. To use another network interface, "
                        "remove or modify the --itf command line argument and restart the application.")
                .arg(itfText));
    }
    return itf;
}

// The start line of the log, and for a window start the level meters' redraw interval.
void logStart(const QApplication &app, const OstGui::StartCommandLine &cmd)
{
    OstGui::StartOptions options;
    options.developerMode = cmd.isSet(QStringLiteral("d3v"));
    options.demoFolderDevices = cmd.isSet(QStringLiteral("d3mo"));
    if (cmd.isHeadless()) {
        qDebug() << "Starting Scriptrun" << app.organizationName() << app.applicationDisplayName()
                 << ", version" << app.applicationVersion() << ", args" << app.arguments();
    } else {
        qDebug() << "Starting" << app.organizationName() << app.applicationDisplayName() << ", version"
                 << app.applicationVersion();
        // The command line took only an interval from 1 to 1000.
        const int interval = cmd.value(QStringLiteral("redrawItv")).trimmed().toInt();
        LevelMeter::redrawInterval = interval;
        qDebug() << "Setting LevelMeter redraw interval to" << interval << "ms";
    }
    options.redrawInterval = LevelMeter::redrawInterval;
    OstGui::setStartOptions(options);
}

OstGui::SettingsRepair loadSettings(const OstGui::StartCommandLine &cmd)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Not QSettings().fileName(): that parses the file before it is checked.
    const OstGui::SettingsRepair repair = OstGui::repairSettingsFiles();
    if (repair.broken) {
        qWarning().noquote() << repair.message;
        echoOnStderr(cmd, repair.message);
    }
    // The preset cipher's key text is a setting whose default is the built-in text; never logged.
    Ost::setPresetKeyText(QSettings().value(QStringLiteral("presetKeyText")).toByteArray());
    return repair;
}

// A copied channel on the clipboard holds a preset clone whose descriptions and context belong to the
// repository, while the clipboard lives until the application object goes: it is let go first.
void releaseCopiedChannel()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard && qobject_cast<const Tav::LogicalChannelMimeData *>(clipboard->mimeData()))
        clipboard->clear();
}

std::unique_ptr<Tav::DCRUniversal> loadRepository()
{
    return std::make_unique<Tav::DCRUniversal>(QDir(QStringLiteral(":/zox")),
                                               Tav::DCRUniversal::builtInFiles(), nullptr);
}

// Runs each job whose option is given, in a fixed order; a run that starts none ends with 1. Every given job
// runs; the tally ends the run once all have reported. A design run without a fresh "out" does not start and
// counts as failed.
void dispatchJobs(const OstGui::StartCommandLine &cmd, Zos::ScriptRunner &runner, Zos::JobTally &tally,
                  bool outReady, const QString &recompute)
{
    const QStringList jobs{QStringLiteral("xovIdx"), QStringLiteral("wbxgen"), QStringLiteral("scriptQem"),
                           QStringLiteral("suffixes")};
    int given = 0;
    for (const QString &job : jobs)
        given += cmd.isSet(job) ? 1 : 0;
    if (given == 0) {
        const QString reason = QStringLiteral("No headless job was given (\"patchScenario\" has none); ending.");
        qWarning().noquote() << reason;
        echoOnStderr(cmd, reason);
        QCoreApplication::exit(1);
        return;
    }
    tally.expect(given);
    if (cmd.isSet(QStringLiteral("xovIdx")))
        runner.dumpSpeakerLibraryIndex(cmd.value(QStringLiteral("xovIdx")));
    if (cmd.isSet(QStringLiteral("wbxgen")))
        runner.runWbxForge(cmd.value(QStringLiteral("wbxgen")));
    if (cmd.isSet(QStringLiteral("scriptQem"))) {
        if (outReady)
            runner.runScriptedQem(cmd.value(QStringLiteral("scriptQem")), recompute);
        else
            tally.record(1);
    }
    if (cmd.isSet(QStringLiteral("suffixes")))
        runner.printFileSuffixes();
}

// stopReported: whether a job said where a stop ended it.
int runHeadless(OstApplication &app, const OstGui::StartCommandLine &cmd, Tav::DCRUniversal &repository,
                bool outReady, const QString &recompute, bool *stopReported)
{
    OstGui::setupApplicationStyle(QString());
    auto runner = std::make_unique<Zos::ScriptRunner>(repository, nullptr);
    // The jobs run inside one event of the loop. A termination signal does not end the loop: its nested waits
    // would return half done. Each job asks for the stop request at its safe points, and a job cut short
    // reports 128 + the signal, so that the tally still ends the run.
    runner->setStopCheck([] { return Ost::stopSignal() != 0; });
    Zos::JobTally tally;
    // Queued: a job that waits in a nested loop goes on until its own code arrives; only the tally ends the run.
    QObject::connect(runner.get(), &Zos::ScriptRunner::finished, &tally, &Zos::JobTally::record,
                     Qt::QueuedConnection);
    QObject::connect(&tally, &Zos::JobTally::allFinished, &app,
                     [](int errCode) { QCoreApplication::exit(errCode); });
    QObject::connect(runner.get(), &Zos::ScriptRunner::failed, &app,
                     [&cmd](const QString &reason) { echoOnStderr(cmd, reason); });
    QObject::connect(runner.get(), &Zos::ScriptRunner::succeeded, &app,
                     [&cmd](const QString &summary) { echoOnStderr(cmd, summary); });
    QTimer::singleShot(0, runner.get(), [&cmd, &runner, &tally, outReady, recompute] {
        dispatchJobs(cmd, *runner, tally, outReady, recompute);
    });
    const int exitCode = app.exec();
    *stopReported = runner->stopReported();
    runner.reset();
    return exitCode;
}

// A signal that came at any moment after the handlers were set ends a headless run with 128 + N and its line,
// whatever the jobs' codes; one that came after every job had ended gets a line of its own.
int headlessExitCode(const OstGui::StartCommandLine &cmd, int exitCode, bool stopReported)
{
    const int signalNumber = TerminationSignals::release();
    if (signalNumber == 0)
        return exitCode;
    if (!stopReported) {
        const QString line = QStringLiteral("Stopped after the jobs had ended");
        qWarning().noquote() << line;
        echoOnStderr(cmd, line);
    }
    return 128 + signalNumber;
}

void installStyle(const OstGui::StartCommandLine &cmd)
{
    const QString styleDir = cmd.value(QStringLiteral("qstyle"));
    if (!styleDir.isEmpty())
        qDebug() << "Live styling dir set to" << styleDir;
    OstGui::setupApplicationStyle(styleDir);
    QPalette palette = QApplication::palette();
    palette.setBrush(QPalette::All, QPalette::Link, QBrush(GlobalStyleParams::instance()->linkFontColor()));
    QApplication::setPalette(palette);
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
}

int runInteractive(OstApplication &app, const OstGui::StartCommandLine &cmd, Tav::DCRUniversal &repository,
                   const QHostAddress &itf, const OstGui::SettingsRepair &settingsRepair)
{
    // Installing the style runs the event loop once: a platform open request can arrive before the window
    // listens, so it waits here for it. A second start's hand-over waits in the application object.
    QStringList earlyFiles;
    const QMetaObject::Connection heldFiles = QObject::connect(
        &app, &OstApplication::fileOpenRequested, [&earlyFiles](const QString &f) { earlyFiles << f; });

    installStyle(cmd);

    QSettings settings;
    const Tav::VendorTable vendors = Tav::readVendorTable(settings); // may be empty
    std::unique_ptr<KyrManagerWindow> window;
    try {
        window = std::make_unique<KyrManagerWindow>(repository, &vendors, cmd.flashSizeMbit(), itf, nullptr);
    } catch (const KyrManagerWindow::StartupStopped &stop) {
        QObject::disconnect(heldFiles);
        // No window comes: a start from now on waits for this one's end and becomes the window.
        app.refuseHandOvers();
        return stop.exitCode;
    }
    QObject::disconnect(heldFiles);
    QObject::connect(&app, &OstApplication::receivedMessage, window.get(),
                     &KyrManagerWindow::handleApplicationMessage);
    QObject::connect(&app, &OstApplication::fileOpenRequested, window.get(), &KyrManagerWindow::openFile);
    window->show();
    OstGui::showSettingsRepair(settingsRepair, window.get());
    app.showInstanceProblem(window.get());
    for (const QString &f : qAsConst(earlyFiles))
        window->openFile(f);
    // The start's own file opens as one handed over, after those handed over meanwhile, one at a time.
    if (!cmd.parser().positionalArguments().isEmpty())
        app.postMessage(cmd.handOverMessage());
    // A signal read during the start-up asked a quit of a loop not yet running, which exec() forgets.
    if (Ost::stopSignal() != 0)
        QTimer::singleShot(0, &app, [] { OstGui::QuitGuard::quitWhenUnguarded(); });
    const int exitCode = app.exec();
    window.reset();
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG and is told as any failed write,
    // instead of the signal ending the program mid-line.
    std::signal(SIGXFSZ, SIG_IGN);
    provideRuntimeDirectory();
    const bool windowPossible = choosePlatform();
    setProcessAttributes();
    OstApplication app(QString::fromLatin1(organisationName), QString::fromLatin1(applicationName), argc,
                       argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("demo-2"));

    int exitCode = 0;
    {
        OstGui::StartCommandLine cmd;
        cmd.process(app);
        // A value the program cannot take ends the start as an unknown option does, before anything runs.
        const QString valueError = cmd.valueError();
        if (!valueError.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                         valueError.toLocal8Bit().constData());
            return 1;
        }
        if (!windowPossible && !cmd.isHeadless())
            return noDisplay();
        takeMode(app, cmd);
        bool outReady = true;
        // Resolved before "out" is made: "--recompute out" means the earlier run, wherever it is moved.
        QString recompute = cmd.value(QStringLiteral("recompute"));
        if (cmd.isSet(QStringLiteral("scriptQem"))) {
            outReady = Zos::makeOutputDirectory(&recompute);
            // The log is not open yet.
            if (!outReady) {
                std::fprintf(stderr, "Cannot prepare the result folder \"out\".\n");
                std::fflush(stderr);
            }
        }
        if (app.isRunning() && !cmd.isHeadless()) {
            const int handedOver = handOver(app, cmd.handOverMessage());
            if (handedOver <= 0)
                return handedOver;
        }

        installLog(cmd, outReady);
        const QHostAddress itf = checkInterface(cmd);
        logStart(app, cmd);
        const OstGui::SettingsRepair settingsRepair = loadSettings(cmd);
        std::unique_ptr<Tav::DCRUniversal> repository = loadRepository();
        // A logout, kill or Ctrl+C ends the window's event loop as a close of the main window does, without
        // its question and once a flash in progress has finished, so that the teardown below runs. A headless
        // job is cut short at its next safe point, and the run says so in its code and a line.
        TerminationSignals termination;
        if (!cmd.isHeadless())
            QObject::connect(&termination, &TerminationSignals::terminationRequested, &app,
                             [] { OstGui::QuitGuard::quitWhenUnguarded(); });
        bool stopReported = false;
        exitCode = cmd.isHeadless() ? runHeadless(app, cmd, *repository, outReady, recompute, &stopReported)
                                    : runInteractive(app, cmd, *repository, itf, settingsRepair);
        releaseCopiedChannel();
        repository.reset();
        if (cmd.isHeadless())
            exitCode = headlessExitCode(cmd, exitCode, stopReported);
    }
    GlobalStyleParams::destroyInstance();
    return exitCode;
}
