/*
 * Drives the whole manager window through its start, menus, device table, sub-windows and DDD
 * checks, with faked dialogs answering for the user. The fixture gives a test its own data and
 * settings folders, the repository and the vendor table. Start options, prepared files and the
 * dialogs for start-up questions have to be in place before the window is made, since its
 * constructor does the start-up work. Devices are mostly in-process objects added to the device
 * manager. Log lines go into one global list through a message handler that a test installs and
 * takes out again.
 */
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/simulation/simulation.h"
#include "ui/manager/window/kyrmanagerwindow.h"

#include "core/device/transport/ipdataexchanger.h"
#include "core/dsp/spkfile.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "logic/demo/mockdevicelistmodel.h"
#include "logic/devices/devicemanager.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/persistence/projectsettings.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/vendortable.h"
#include "tests/core/device/support/devicedataanswer.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/device/support/stubdevice.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/hostilefiles.h"
#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/kit/refusedwrites.h"
#include "tests/logic/speakerlib/packagewriter.h"
#include "tests/ui/manager/upload/uploadbench.h"
#include "ui/controller/abstractcontrollerwindow.h"
#include "ui/controller/zoconwindowfactory.h"
#include "ui/demo/mockdevicedialog.h"
#include "ui/designer/kyrdeveloperwindow.h"
#include "ui/designer/presetmanager.h"
#include "ui/kit/boundedtext.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/settingswriter.h"
#include "ui/kit/startoptions.h"
#include "ui/manager/monitoring/simplemonitoringwindow.h"
#include "ui/manager/table/deviceoverviewmodel.h"
#include "ui/manager/table/managerdeviceentry.h"
#include "ui/manager/userpresets/userpresetmanagerwindow.h"

#include "ui/kit/partiallysortableheaderview.h"
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

// The per-device windows come with their own actions; tests put windows in place directly.
struct KyrManagerWindowTestAccess
{
    static void setDesignerWindow(KyrManagerWindow &window, QWidget *designer)
    {
        window.m_designerWindow = designer;
    }
    static void addMonitoringWindow(KyrManagerWindow &window, Ost::Device *device, QWidget *monitor)
    {
        window.m_monitoringWindows.insert(device, monitor);
    }
    static const Tav::DeviceTypeExpert &deviceTypeExpert(KyrManagerWindow &window)
    {
        return *window.m_deviceTypeExpert;
    }
    // The window deletes the factory it holds; the one it made stays its child.
    static void setConWindowFactory(KyrManagerWindow &window, ZoConWindowFactory *factory)
    {
        // Window and device model hold the pointer separately, so both have to be switched;
        // otherwise the model would go on with the old factory while the window uses the new one.
        window.m_conWindowFactory = factory;
        window.m_deviceModel->setConWindowFactory(factory);
    }
    static Tav::Cus::Manager *cusManager(KyrManagerWindow &window) { return window.m_cusManager; }
    static Tav::ScenarioConfiguration &scenarioConfiguration(KyrManagerWindow &window)
    {
        return *window.m_scenarioConfiguration;
    }
};

namespace {

// Global because a Qt message handler is a plain function without a context. A test clears it
// before it relies on it, or lines of an earlier test would count.
QStringList capturedLog;

void captureLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The type comes first as its number, so an expected line starts with 0 for debug, 1 for a
    // warning and 4 for info.
    capturedLog << QString::number(type) + QLatin1Char(' ') + message;
}

// Answers a box with buttons of its own by clicking the button with the text; an empty text clicks nothing.
class ClickingDialogs : public OstTest::FakeDialogs
{
public:
    // Answers by side effect: the base class does its own recording, then title, text, default
    // button and button texts are noted before a click can close the box. 0 is returned whatever
    // was clicked, so the code under test sees the choice through the clicked button and not
    // through the result.
    int exec(QDialog *dialog) override
    {
        FakeDialogs::exec(dialog);
        execClasses << QString::fromLatin1(dialog->metaObject()->className());
        auto *box = qobject_cast<QMessageBox *>(dialog);
        // One entry is taken per dialog, also for one that is no message box, so the answers stay
        // in step with the dialogs as they come up. When the list has run out, the text is empty
        // and matches no labelled button.
        const QString text = clicks.isEmpty() ? QString() : clicks.takeFirst();
        if (box) {
            execTitles << box->windowTitle();
            execTexts << box->text();
            execDefaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
            QStringList buttonTexts;
            for (QAbstractButton *button : box->buttons())
                buttonTexts << button->text();
            execButtons << buttonTexts;
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == text)
                    button->click();
            }
        }
        return 0;
    }
    QStringList clicks;
    QStringList execTitles;
    QStringList execTexts;
    QStringList execDefaults;
    QStringList execClasses;
    QList<QStringList> execButtons;
};

// True when the application was told to quit since the last call; the next event loops run normally again.
bool takeQuitRequest()
{
    QEventLoop probe;
    // The probe loop ends with 0 after 20 ms when nothing stands against it. When a quit was
    // requested, exec() gives -1 at once, since Qt then refuses to run a nested loop.
    QTimer::singleShot(20, &probe, [&probe] { probe.exit(0); });
    const bool quitting = probe.exec() == -1;
    // Qt keeps refusing to run event loops after a quit until the application's own loop has run once.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return quitting;
}

// Every test gets its own application-data and settings folders.
class KyrManagerWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A default-constructed QSettings and the application-data path are both built from these
        // two names, so they have to be set before a test asks for either.
        QCoreApplication::setOrganizationName(QStringLiteral("Org"));
        QCoreApplication::setApplicationName(QStringLiteral("System"));
    }

    void SetUp() override
    {
        // QStandardPaths reads the XDG variables anew, but QSettings keeps the folders it worked
        // out first. Without setPath() a later test would go to the settings folder of an earlier
        // one.
        qputenv("XDG_DATA_HOME", QDir(m_home.path()).filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(m_home.path()).filePath(QStringLiteral("config")).toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QDir(m_home.path()).filePath(QStringLiteral("config")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QDir(m_home.path()).filePath(QStringLiteral("config")));
        // The start options are global to the process. They are set back here and in TearDown(),
        // so a test in developer mode does not leak into the next.
        OstGui::setStartOptions(OstGui::StartOptions());
        QDir().mkpath(appData());
    }
    void TearDown() override { OstGui::setStartOptions(OstGui::StartOptions()); }

    QString appData() const { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }
    // A start that finds this file takes it as a sign that the last one crashed and offers a
    // rescue. A start that gets through leaves no marker behind.
    QString marker() const { return QDir(appData()).filePath(QStringLiteral("STARTUPdev")); }
    // Sorted by name, which for one prefix is also the order in time, as the names end in a time
    // stamp of fixed width. Gives an empty list when the folder does not exist.
    QStringList rescueEntries() const
    {
        return QDir(QDir(appData()).filePath(QStringLiteral("rescue")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The constructor runs the start-up itself, with its boxes, and throws StartupStopped when a
    // rescue fails. A test that expects boxes therefore puts its dialog fake in place before this
    // call.
    std::unique_ptr<KyrManagerWindow> makeWindow()
    {
        return std::make_unique<KyrManagerWindow>(m_repository, &m_vendors, 16,
                                                  QHostAddress(QStringLiteral("127.0.0.1")));
    }

    QTemporaryDir m_home;
    // Repository and vendor table belong to the fixture, so they outlive a window that a test
    // holds as a local variable.
    Tav::DCRUniversal m_repository{QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()};
    Tav::VendorTable m_vendors;
};

// A device whose online bit the test sets.
class SwitchableDevice : public OstTest::TestDevice
{
public:
    QBitArray onlineStates() const override { return QBitArray(1, online); }
    // Announces the change, as the device count follows this signal. Writing to the field
    // directly, as the count test does before it adds the device, tells nobody.
    void setOnline(bool on)
    {
        online = on;
        Q_EMIT onlineStateChanged(this);
    }
    bool online = true;
};

// Hidden actions are left out, so the list is what the user sees; a separator is written as "--"
// without a look at its visibility.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            texts << QStringLiteral("--");
        else if (action->isVisible())
            texts << action->text();
    }
    return texts;
}

// Gives null when no menu has the title, and finds a hidden menu too, since visibility is not
// looked at.
QMenu *menuNamed(QMainWindow &window, const QString &title)
{
    for (QAction *action : window.menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Changes a database from outside the program through the sqlite3 command-line tool, which has to
// be on the PATH. A tool that cannot start, takes more than 30 seconds or exits with an error
// gives false, so a test does not go on with an untouched file.
bool runSqlite(const QString &path, const QString &statement)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {path, statement});
    return sqlite.waitForFinished(30000) && sqlite.exitCode() == 0;
}

// A file that cannot be opened and an empty one both give an empty array. Where that matters, the
// caller has to check for it before comparing.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Runs the start-up over a prepared data folder: a working project of an earlier run, possibly
// with a crash marker and a changed file. With a readable file and no reset chosen, the project
// "Earlier" and the settings stay. Otherwise the old file is moved to one rescue point, byte for
// byte, and the window starts afresh.
TEST_F(KyrManagerWindowTest, StartUpMarkerRescueAndUnreadableState)
{
    enum Newer
    {
        NoNewer,
        NewerVersion,   // this program's tables, a later file version
        NewerOwnLayout, // what a later version might write: a settings table of its own, nothing else
    };
    struct Case
    {
        const char *name;
        bool markerBefore;
        const char *choice; // the button clicked in the rescue offer
        Newer newerFile;
        QStringList boxes; // titles of the boxes, in order
        bool rescued;      // a rescue point "sd-…" exists afterwards, the working file as it was
    };
    const QString startupProblem = QStringLiteral("System Startup Problem");
    const QString unreadable = QStringLiteral("System Application State Unreadable");
    // The last case shows that the two checks follow each other: choosing the retry keeps the
    // file, which then turns out to be unreadable, so two boxes come up and the file is rescued
    // after all.
    const Case cases[] = {
        {"clean start", false, "", NoNewer, {}, false},
        {"after a crash, retry", true, "Retry Starting without Reset", NoNewer, {startupProblem}, false},
        {"after a crash, reset", true, "Reset Application State", NoNewer, {startupProblem}, true},
        {"newer file", false, "", NewerVersion, {unreadable}, true},
        {"newer file of its own layout", false, "", NewerOwnLayout, {unreadable}, true},
        {"after a crash, retry, newer file",
         true,
         "Retry Starting without Reset",
         NewerVersion,
         {startupProblem, unreadable},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window of the case before is already destroyed, so the folder can be emptied and the
        // case starts from nothing.
        QDir(appData()).removeRecursively();
        QDir().mkpath(appData());
        {
            // A working project of an earlier run, with a name to recognise it by.
            std::unique_ptr<Tav::DbManager> db =
                Tav::DbManager::openWorkingProject(&m_repository, &m_vendors);
            // The name lets the end of the case tell a kept state from a fresh one. The block
            // closes the database before sqlite3 works on the file.
            ASSERT_TRUE(
                db->projectSettings()->setValue(QStringLiteral("model_name"), QStringLiteral("Earlier")));
        }
        if (c.newerFile == NewerVersion) {
            ASSERT_TRUE(runSqlite(Tav::DbManager::defaultProjectDir(),
                                  QStringLiteral("UPDATE project_settings SET file_version=99;")));
        } else if (c.newerFile == NewerOwnLayout) {
            // Removed first, as the later layout must hold nothing of this program's own tables.
            // What is left is one settings table of two columns with version 9 in it.
            ASSERT_TRUE(QFile::remove(Tav::DbManager::defaultProjectDir()));
            ASSERT_TRUE(runSqlite(Tav::DbManager::defaultProjectDir(),
                                  QStringLiteral("CREATE TABLE project_settings (id INTEGER PRIMARY KEY, "
                                                 "file_version INTEGER NOT NULL);"
                                                 "INSERT INTO project_settings VALUES (1, 9);")));
        }
        // Taken after the changes and before the start, so it is the state that the rescue must
        // carry over unchanged.
        const QByteArray before = QCryptographicHash::hash(fileBytes(Tav::DbManager::defaultProjectDir()),
                                                           QCryptographicHash::Sha256);
        if (c.markerBefore) {
            QFile file(marker());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Two traces of a project that was open in the Designer. A rescue has to forget them
        // together with the state, while a kept state has to leave the project name in place.
        QSettings().setValue(QStringLiteral("projectFnam"), QStringLiteral("/x/y.kyrp"));
        QSettings().setValue(QStringLiteral("isProjectDirty"), true);

        ClickingDialogs dialogs;
        if (*c.choice)
            dialogs.clicks << QString::fromLatin1(c.choice);
        std::unique_ptr<KyrManagerWindow> window = makeWindow();

        // The rescue offer is recorded by exec() and the unreadable-state box by the base class,
        // in separate lists. They are joined with the offers first, which is the order the cases
        // are written in.
        QStringList titles = dialogs.execTitles;
        for (const OstTest::FakeDialogs::Box &box : dialogs.boxes)
            titles << box.title;
        EXPECT_EQ(titles, c.boxes);
        // The marker is gone in each case, also after a retry or a reset: a start that got through
        // must not look like a crash to the next one.
        EXPECT_FALSE(QFile::exists(marker()));
        const QStringList rescued = rescueEntries();
        EXPECT_EQ(rescued.size(), c.rescued ? 1 : 0) << rescued.join(',').toStdString();
        if (c.rescued) {
            // The prefix is followed by date and time to the second, with underscores in place of
            // the colons.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^sd-\\d{4}-\\d\\d-\\d\\dT\\d\\d_\\d\\d_\\d\\d$"))
                            .match(rescued.value(0))
                            .hasMatch());
            const QString rescue = QDir(appData()).filePath(QStringLiteral("rescue/") + rescued.value(0));
            EXPECT_EQ(
                QCryptographicHash::hash(fileBytes(rescue), QCryptographicHash::Sha256).toHex().toStdString(),
                before.toHex().toStdString());
            EXPECT_FALSE(QSettings().contains(QStringLiteral("projectFnam")));
            EXPECT_FALSE(QSettings().contains(QStringLiteral("isProjectDirty")));
            // The program goes on with a fresh state.
            EXPECT_EQ(window->database()->fileState(), 0);
            EXPECT_NE(window->database()->projectSettings()->value(QStringLiteral("model_name")).toString(),
                      QStringLiteral("Earlier"));
        } else {
            EXPECT_TRUE(QSettings().contains(QStringLiteral("projectFnam")));
            EXPECT_EQ(window->database()->projectSettings()->value(QStringLiteral("model_name")).toString(),
                      QStringLiteral("Earlier"));
        }
    }
}

TEST_F(KyrManagerWindowTest, RescuePointsOfOneSecondTakeTheNextFreeSecond)
{
    ClickingDialogs dialogs;
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    const QString a = QDir(appData()).filePath(QStringLiteral("a"));
    const QString b = QDir(appData()).filePath(QStringLiteral("b"));
    // A folder and a file, so both kinds are moved. The temporary QFile on the next line creates
    // the empty file and closes it at the end of the statement.
    QDir().mkpath(a);
    QFile(b).open(QIODevice::WriteOnly);

    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(window->createRescuePoint(window.get(), a, QStringLiteral("sd")));
    // Both calls usually fall into the same second, so this one finds its name taken and moves on
    // by a second instead of overwriting the first.
    ASSERT_TRUE(window->createRescuePoint(window.get(), b, QStringLiteral("sd")));
    const QStringList names = rescueEntries();
    ASSERT_EQ(names.size(), 2);
    // mid(3) cuts off "sd-" and leaves the time stamp.
    const QDateTime first = QDateTime::fromString(names[0].mid(3), QStringLiteral("yyyy-MM-ddTHH_mm_ss"));
    const QDateTime second = QDateTime::fromString(names[1].mid(3), QStringLiteral("yyyy-MM-ddTHH_mm_ss"));
    // The stamp may be taken just after the clock moved on from before, so it may lie up to one
    // second ahead.
    EXPECT_GE(first.secsTo(before), -1);
    EXPECT_EQ(first.secsTo(second), 1);
    // The originals are gone, so a rescue point is made by moving and not by copying.
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// A rescue that cannot be made has to stop the program rather than start it on a half-moved state:
// a critical box at the end, one log line, exit code 1, and the working file unchanged.
TEST_F(KyrManagerWindowTest, FailedRescueStopsAndLeavesTheStateInPlace)
{
    struct Case
    {
        const char *name;
        bool newerFile; // the unreadable-state road; else the rescue offer after a crash
    };
    for (const Case &c : {Case{"rescue offer", false}, Case{"unreadable state", true}}) {
        SCOPED_TRACE(c.name);
        QDir(appData()).removeRecursively();
        QDir().mkpath(appData());
        {
            std::unique_ptr<Tav::DbManager> db =
                Tav::DbManager::openWorkingProject(&m_repository, &m_vendors);
        }
        if (c.newerFile) {
            ASSERT_TRUE(runSqlite(Tav::DbManager::defaultProjectDir(),
                                  QStringLiteral("UPDATE project_settings SET file_version=99;")));
        }
        QFile(marker()).open(QIODevice::WriteOnly);
        // A file where the rescue folder should be: the folder cannot be made.
        QFile(QDir(appData()).filePath(QStringLiteral("rescue"))).open(QIODevice::WriteOnly);
        const QByteArray before = fileBytes(Tav::DbManager::defaultProjectDir());
        // fileBytes() is also empty for a missing file; without this check the comparison at the
        // end would hold for a state that was not there at all.
        ASSERT_FALSE(before.isEmpty());

        ClickingDialogs dialogs;
        dialogs.clicks << QStringLiteral("Reset Application State");
        capturedLog.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        int exitCode = 0;
        try {
            // The window is not kept, as the constructor is expected to throw. A start that goes
            // through leaves exitCode at 0 and fails the check below. The exception is caught
            // here, so the earlier message handler is put back after it.
            makeWindow();
        } catch (const KyrManagerWindow::StartupStopped &stop) {
            exitCode = stop.exitCode;
        }
        qInstallMessageHandler(previous);

        EXPECT_EQ(exitCode, 1);
        ASSERT_FALSE(dialogs.boxes.isEmpty());
        EXPECT_EQ(dialogs.boxes.last().title, QStringLiteral("System Rescue Point Failed"));
        EXPECT_TRUE(dialogs.boxes.last().text.startsWith(
            QStringLiteral("The application state could not be moved to \"")));
        EXPECT_EQ(dialogs.boxes.last().icon, QMessageBox::Critical);
        EXPECT_EQ(fileBytes(Tav::DbManager::defaultProjectDir()), before);
        EXPECT_EQ(capturedLog.filter(QStringLiteral("Failed to create AppData sub dir")).size(), 1);
    }
}

TEST_F(KyrManagerWindowTest, TitleStyleAndApplicationMessages)
{
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    EXPECT_EQ(KyrManagerWindow::managerTitle(), QStringLiteral("System Manager"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("System Manager"));
    EXPECT_FALSE(window->styleSheet().isEmpty());

    capturedLog.clear();
    // The Designer reports the missing project.
    OstTest::FakeDialogs dialogs;
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    // The first message has to show the window. Its visibility is read right away, before the
    // messages that follow could show it as well.
    window->handleApplicationMessage("raise");
    const bool shown = window->isVisible();
    // The path comes as UTF-8 bytes. The log shows the raw message with the bytes escaped and then
    // the path decoded, with the accented letters in place; read as Latin-1, the two letters would
    // come out as four characters.
    window->handleApplicationMessage(QByteArray("open:/tmp/\xc3\xa9t\xc3\xa9.kyrp"));
    window->handleApplicationMessage("hello");
    qInstallMessageHandler(previous);

    EXPECT_TRUE(shown);
    // The platform's own remarks (the offscreen one cannot raise) are left out.
    const QStringList ours =
        capturedLog.filter(QRegularExpression(QStringLiteral("^(0 Rec|4 Designer|1 Message)")));
    EXPECT_EQ(ours,
              (QStringList{
                  QStringLiteral("0 Received application message: \"raise\""),
                  QStringLiteral("0 Received application message: \"open:/tmp/\\xC3\\xA9t\\xC3\\xA9.kyrp\""),
                  QStringLiteral("4 Designer project to open: /tmp/\u00e9t\u00e9.kyrp"),
                  QStringLiteral("0 Received application message: \"hello\""),
                  QStringLiteral("1 Message is not understood. Ignoring.")}))
        << capturedLog.join('\n').toStdString();
}

TEST_F(KyrManagerWindowTest, FormBoxesAndDesignerSummary)
{
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    // The names matter beyond this list: other tests here find several of these widgets with
    // findChild(), and a renamed one would come back as null.
    for (const char *name :
         {"centralwidget",       "leftStack",       "developerBox", "userLevelGroup", "developerSummary",
          "openDeveloperButton", "userPlaceholder", "logo1",        "subtitle1",      "rightStack",
          "placeholder",         "logo2",           "subtitle2",    "kyrSystemBox",   "kyrSystemBox_2",
          "kyrSystemDescLabel",  "kyrSystemButton", "tableTabs",    "devicesTab",     "deviceTableView",
          "statusbar",           "menubar"})
        EXPECT_NE(window->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(window->objectName(), QStringLiteral("KyrManagerWindow"));
    EXPECT_TRUE(window->acceptDrops());
    // Minimum and maximum are equal, so the width is fixed; the height is checked for its minimum
    // alone.
    EXPECT_EQ(window->minimumWidth(), OstGui::dpiScaled(700));
    EXPECT_EQ(window->maximumWidth(), OstGui::dpiScaled(700));
    EXPECT_EQ(window->minimumHeight(), OstGui::dpiScaled(400));

    auto *left = window->findChild<QStackedWidget *>(QStringLiteral("leftStack"));
    auto *right = window->findChild<QStackedWidget *>(QStringLiteral("rightStack"));
    EXPECT_EQ(left->currentWidget()->objectName(), QStringLiteral("developerBox"));
    EXPECT_EQ(right->currentWidget()->objectName(), QStringLiteral("kyrSystemBox"));
    for (QStackedWidget *stack : {left, right}) {
        EXPECT_EQ(stack->minimumHeight(), OstGui::dpiScaled(120));
        EXPECT_EQ(stack->maximumHeight(), OstGui::dpiScaled(120));
    }
    // The custom-controller tab is taken out again.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tableTabs"));
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Devices"));
    EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("openDeveloperButton"))->isEnabled());

    auto *summary = window->findChild<QTextBrowser *>(QStringLiteral("developerSummary"));
    EXPECT_EQ(summary->toPlainText(), QStringLiteral("No System Designer project is opened so far."));
    // A project: a device type and a model name; the name's change shows it.
    Tav::ProjectSettings *settings = window->database()->projectSettings();
    // The summary is renewed by the change of the model name, so type and vendor have to be in
    // place before it.
    ASSERT_TRUE(settings->setValue(QStringLiteral("device_type_id"), 154));
    ASSERT_TRUE(settings->setValue(QStringLiteral("vendor_id"), 1));
    ASSERT_TRUE(settings->setValue(QStringLiteral("model_name"), QStringLiteral("My <Model>")));
    EXPECT_EQ(window->presetManager()->deviceTypeId(), 154);
    const int presets = window->presetManager()->presetCount();
    // No translation is loaded, so the plural form stays as written.
    EXPECT_EQ(
        summary->toPlainText(),
        QStringLiteral("My <Model>\n%1 Preset(s), based on: %2").arg(presets).arg(Tav::deviceTypeName(154)))
        << summary->toHtml().toStdString();
    // A name of megabytes, as a crafted file could bring, is cut where it is shown: laid out whole it held
    // the window for minutes.
    ASSERT_TRUE(settings->setValue(QStringLiteral("model_name"), QString(1 << 20, QLatin1Char('n'))));
    EXPECT_EQ(summary->toPlainText(),
              QString(OstGui::maxShownTextChars, QLatin1Char('n')) + QChar(0x2026) +
                  QStringLiteral("\n%1 Preset(s), based on: %2").arg(presets).arg(Tav::deviceTypeName(154)));
    // Back to no project.
    ASSERT_TRUE(settings->setValue(QStringLiteral("device_type_id"), 0));
    ASSERT_TRUE(settings->setValue(QStringLiteral("model_name"), QStringLiteral("Other")));
    EXPECT_EQ(summary->toPlainText(), QStringLiteral("No System Designer project is opened so far."));
}

// Makes one window per case, under its own start options or with firmware in the built-in folder,
// and compares the visible menus entry by entry. Options and resource must be in place before
// makeWindow(), because the menus are built there.
TEST_F(KyrManagerWindowTest, MenusFollowTheStartOptionsAndTheFirmwareRepository)
{
    struct Case
    {
        const char *name;
        bool developer;
        bool demoFolder;
        bool firmware;
        QStringList devices; // visible entries of the Devices menu
    };
    const QString update = QStringLiteral("Update Firmware on Multiple Devices...");
    const QString upload = QStringLiteral("Upload Custom Firmware on Multiple Devices...");
    // The upload entry is there in each case; the update entry needs firmware in the built-in
    // folder. Developer mode and the demo folder change other menus, not this one.
    const Case cases[] = {
        {"plain", false, false, false, {upload}},
        {"developer", true, false, false, {upload}},
        {"demo folder", false, true, false, {upload}},
        {"with firmware", false, false, true, {update, upload}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OstGui::StartOptions options;
        options.developerMode = c.developer;
        options.demoFolderDevices = c.demoFolder;
        OstGui::setStartOptions(options);
        // The built-in firmware folder, filled for the case by a resource file of synthetic firmware.
        QTemporaryDir rcc;
        // Builds a real binary resource with Qt's rcc tool: an empty file with a firmware name, a
        // .qrc that lists it, and the compiled .rcc. The file is empty, so the menu entry depends
        // on its being there under that name and not on its contents.
        if (c.firmware) {
            QDir(rcc.path()).mkpath(QStringLiteral("fw"));
            QFile(QDir(rcc.path()).filePath(QStringLiteral("fw/a-0x29-6-v1.0.7.0.sfwu")))
                .open(QIODevice::WriteOnly);
            QFile qrc(QDir(rcc.path()).filePath(QStringLiteral("fw.qrc")));
            ASSERT_TRUE(qrc.open(QIODevice::WriteOnly));
            qrc.write("<RCC><qresource prefix=\"/\"><file alias=\"a-0x29-6-v1.0.7.0.sfwu\">"
                      "fw/a-0x29-6-v1.0.7.0.sfwu</file></qresource></RCC>\n");
            qrc.close();
            QProcess tool;
            tool.setWorkingDirectory(rcc.path());
            tool.start(QStringLiteral(OST_RCC_PATH), {QStringLiteral("-binary"), QStringLiteral("fw.qrc"),
                                                      QStringLiteral("-o"), QStringLiteral("fw.rcc")});
            ASSERT_TRUE(tool.waitForFinished(30000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
            // Mounted at /vendor/firmware, the file shows up as
            // ":/vendor/firmware/a-0x29-6-v1.0.7.0.sfwu", since the .qrc itself puts it at the
            // root.
            ASSERT_TRUE(QResource::registerResource(QDir(rcc.path()).filePath(QStringLiteral("fw.rcc")),
                                                    QStringLiteral("/vendor/firmware")));
        }
        std::unique_ptr<KyrManagerWindow> window = makeWindow();
        // The window has looked at the folder while it was made, so the resource can go before the
        // checks. It must not stay registered, or later windows would find firmware too. Qt wants
        // the same file and root here as at registration.
        if (c.firmware)
            QResource::unregisterResource(QDir(rcc.path()).filePath(QStringLiteral("fw.rcc")),
                                          QStringLiteral("/vendor/firmware"));

        QStringList titles;
        for (QAction *action : window->menuBar()->actions()) {
            if (action->isVisible())
                titles << action->text();
        }
        QStringList expectedTitles{QStringLiteral("&File"), QStringLiteral("&Devices"),
                                   QStringLiteral("&View"), QStringLiteral("&Help")};
        if (c.developer)
            expectedTitles << QStringLiteral("&Developer");
        EXPECT_EQ(titles, expectedTitles);
        EXPECT_EQ(menuTexts(menuNamed(*window, QStringLiteral("&File"))),
                  (QStringList{QStringLiteral("Create Demo Device from DDD..."), QStringLiteral("--"),
                               QStringLiteral("Quit")}));
        EXPECT_EQ(menuTexts(menuNamed(*window, QStringLiteral("&Devices"))), c.devices);
        EXPECT_EQ(menuTexts(menuNamed(*window, QStringLiteral("&View"))),
                  QStringList{QStringLiteral("Show Offline Devices")});

        QStringList help{QStringLiteral("Demo Devices")};
        if (c.developer)
            help << QStringLiteral("Show Virtual Device Manager");
        help << QStringLiteral("--") << QStringLiteral("About Org System...") << QStringLiteral("--")
             << QStringLiteral("Technical Support");
        QMenu *helpMenu = menuNamed(*window, QStringLiteral("&Help"));
        EXPECT_EQ(menuTexts(helpMenu), help);
        // Follows the demo-folder start option: the entry is checked when that option was given.
        const QAction *demo = helpMenu->actions().value(0);
        EXPECT_TRUE(demo->isCheckable());
        EXPECT_EQ(demo->isChecked(), c.demoFolder);
        // The last Help entry, "Technical Support", opens a submenu with the two log actions.
        EXPECT_EQ(menuTexts(helpMenu->actions().last()->menu()),
                  (QStringList{QStringLiteral("View application log"),
                               QStringLiteral("Export application logs...")}));
        if (c.developer) {
            QMenu *developer = menuNamed(*window, QStringLiteral("&Developer"));
            ASSERT_EQ(developer->actions().size(), 1);
            EXPECT_EQ(developer->actions()[0]->text(), QStringLiteral("Show devtools"));
            EXPECT_EQ(developer->actions()[0]->shortcut(), QKeySequence(Qt::Key_F12));
        }
    }
}

// The label counts what the device manager holds, the filtered model what the table shows. Three
// devices, one of them offline, go through both settings of the offline filter to keep the two
// apart.
TEST_F(KyrManagerWindowTest, DeviceCountFilterAndSorting)
{
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    SwitchableDevice a, b, c;
    // Set without a signal, before the window knows the device; it counts as offline from the
    // start.
    c.online = false;
    for (SwitchableDevice *device : {&a, &b, &c})
        window->deviceManager()->addDevice(device);

    const QLabel *label = nullptr;
    // The label is found by its text, through the part that stays the same when the numbers
    // change.
    for (QLabel *candidate : window->statusBar()->findChildren<QLabel *>()) {
        if (candidate->text().contains(QStringLiteral("device(s)")))
            label = candidate;
    }
    ASSERT_NE(label, nullptr);
    // No translation is loaded, so the plural form stays as written.
    EXPECT_EQ(label->text(), QStringLiteral("3 device(s) (2 online)"));
    KyrManagerWindow::DeviceSortFilterModel *rows = window->deviceFilterModel();
    EXPECT_EQ(rows->rowCount(), 3);

    QAction *showOffline = window->findChild<QAction *>(QStringLiteral("showOfflineDevicesAction"));
    ASSERT_NE(showOffline, nullptr);
    // Offline devices leave the filtered rows but still count in the label's total, which stays at
    // 3.
    showOffline->setChecked(false);
    EXPECT_EQ(rows->rowCount(), 2);
    b.setOnline(false);
    EXPECT_EQ(label->text(), QStringLiteral("3 device(s) (1 online)"));
    // The label follows the device's signal by itself. The filter is run again by hand here, so
    // the row check does not depend on when the model would do so.
    rows->invalidate();
    EXPECT_EQ(rows->rowCount(), 1);
    showOffline->setChecked(true);
    EXPECT_EQ(rows->rowCount(), 3);

    auto *table = window->findChild<QTableView *>(QStringLiteral("deviceTableView"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model(), rows);
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_NE(qobject_cast<PartiallySortableHeaderView *>(table->horizontalHeader()), nullptr);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_TRUE(table->isSortingEnabled());
}

// Sends close events to a window whose monitoring window is a plain widget put in place through
// the access struct, so no real monitoring is needed. The Quit action and the Designer window
// follow as the other ways to the same question.
TEST_F(KyrManagerWindowTest, ClosingAsksOnlyWithAVisibleSubWindow)
{
    struct Case
    {
        const char *name;
        bool subWindow;
        bool visible;
        const char *click;
        bool accepted;
        bool asked;
    };
    // What counts is a visible sub-window, not an existing one. Without one the window closes and
    // the program quits with no question; with one the answer decides both whether the event is
    // accepted and whether the program is told to quit.
    const Case cases[] = {
        {"main window only", false, false, "", true, false},
        {"hidden sub-window", true, false, "", true, false},
        {"visible sub-window, close", true, true, "Close Software", true, true},
        {"visible sub-window, cancel", true, true, "Cancel", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KyrManagerWindow> window = makeWindow();
        SwitchableDevice device;
        QWidget monitor;
        if (c.subWindow) {
            KyrManagerWindowTestAccess::addMonitoringWindow(*window, &device, &monitor);
            if (c.visible)
                monitor.show();
        }
        ClickingDialogs dialogs;
        if (*c.click)
            dialogs.clicks << QString::fromLatin1(c.click);
        QCloseEvent event;
        // Sent directly, so the handler has run, box included, when the next line reads the event.
        QCoreApplication::sendEvent(window.get(), &event);
        EXPECT_EQ(event.isAccepted(), c.accepted);
        // This check also clears the quit request. Left standing, the request would end the event
        // loops of later cases at once.
        EXPECT_EQ(takeQuitRequest(), c.accepted);
        EXPECT_EQ(dialogs.execTitles,
                  c.asked ? QStringList{QStringLiteral("Close Org System?")} : QStringList());
        if (c.asked) {
            EXPECT_EQ(dialogs.execTexts,
                      QStringList{QStringLiteral(
                          "Close System software? Any controlled devices stay in operation.")});
            EXPECT_EQ(dialogs.execDefaults, QStringList{QStringLiteral("Close Software")});
        }
    }
    // "Quit" of the File menu takes the same way.
    for (const char *click : {"Cancel", "Close Software"}) {
        SCOPED_TRACE(click);
        std::unique_ptr<KyrManagerWindow> window = makeWindow();
        QAction *quit = window->findChild<QAction *>(QStringLiteral("quitAction"));
        ASSERT_NE(quit, nullptr);
        EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
        EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
        EXPECT_TRUE(window->menuBar()->actions().first()->menu()->actions().contains(quit));
        SwitchableDevice device;
        QWidget monitor;
        KyrManagerWindowTestAccess::addMonitoringWindow(*window, &device, &monitor);
        monitor.show();
        ClickingDialogs dialogs;
        dialogs.clicks << QString::fromLatin1(click);
        // trigger() leads to the same question as closing. The quit check after it tells the two
        // answers apart: a cancel leaves the program running.
        quit->trigger();
        EXPECT_EQ(dialogs.execTitles, QStringList{QStringLiteral("Close Org System?")});
        EXPECT_EQ(takeQuitRequest(), QLatin1String(click) == QLatin1String("Close Software"));
    }
    // The Designer window counts as well.
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    auto *designer = new QWidget;
    KyrManagerWindowTestAccess::setDesignerWindow(*window, designer);
    designer->show();
    // hasOpenSubWindows() goes by visibility, so hiding the Designer window is enough for it to
    // stop counting; it need not be closed or deleted.
    EXPECT_TRUE(window->hasOpenSubWindows());
    designer->hide();
    EXPECT_FALSE(window->hasOpenSubWindows());
}

// The program's default device port: the one test that binds it. The device is found, shown in the table, and
// the window goes while the sync manager's first requests still wait for answers.
TEST_F(KyrManagerWindowTest, ShowsAFoundDeviceAndGoesWhileRequestsArePending)
{
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    // Port 5001 has to be free on loopback, which the next line checks: the window looks for
    // devices on that port, and one bound elsewhere would not be found.
    OstTest::ScriptedUdpDevice udp(Ost::V2, 0x0176, loopback, 5001);
    ASSERT_EQ(udp.port(), 5001);
    OstTest::DeviceDataFields fields;
    fields.name = "Stage Left";
    // The answer to message 2 carries the name, which the table shows in its first column.
    udp.messages().answerPayloads[2] = OstTest::deviceDataAnswer(fields);

    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    // Points the search at the loopback address, where the scripted device sits.
    window->deviceManager()->ipDataExchanger()->setWatchlist({loopback});
    QSignalSpy found(window->deviceManager(), &Tav::DeviceManager::deviceFound);
    ASSERT_TRUE(found.wait(10000));
    // From here on the device answers nothing, so requests sent after the find stay open until the
    // window goes.
    udp.setSilent(true);

    DeviceOverviewModel *model = window->deviceOverviewModel();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Stage Left"));
    EXPECT_EQ(window->deviceFilterModel()->rowCount(), 1);
    // Leaves a picture of the window when OST_WINDOW_GRAB names a file; an ordinary run skips it.
    if (!qEnvironmentVariableIsEmpty("OST_WINDOW_GRAB")) {
        window->show();
        QTest::qWait(200);
        window->grab().save(qEnvironmentVariable("OST_WINDOW_GRAB"));
    }
    window.reset();
    // No event loop is running, so objects given to deleteLater() have to be flushed by hand. The
    // wait after it gives late timers and events a chance to come in, which must not touch what is
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
}

// Builds a speaker package from scratch, lets the window load it, and asks the window's own type
// expert for the name of a matching device. The parts have to fit each other: DSP type, vendor and
// box models of the system against those of the device.
TEST_F(KyrManagerWindowTest, DevicesOfAnInstalledOwnDspSystemAreNamedAfterIt)
{
    // A package (vendor 3) whose system of DSP type 300 is set up from two boxes of DSP model 7, each a piston
    // measured by a flat two-channel .spk.
    const QJsonObject piston{{"type", "piston"},   {"max_power_aes", 100.0}, {"impedance", 8.0},
                             {"filter", QJsonArray{"bypass"}}, {"freq_resp_spk", "resp.spk"}, {"radius", 0.05}};
    // The box refers to the cabinet file by name, and through its piston to the response file.
    // Both must be in the package under exactly these names, "cab.json" and "resp.spk".
    QJsonObject box{{"component_id", "~.box"},   {"name", "Box"}, {"weight", 12.5}, {"cabinet", "cab.json"},
                    {"next_pivot", QJsonArray{0.0, 0.0, -0.3}}, {"reference_point", QJsonArray{0.0, 0.0, 0.0}},
                    {"filter_settings", QJsonArray{"main"}}, {"is_sub", false}, {"type", "single_radiator"},
                    {"element", piston}};
    const QJsonObject channel{{"filter", "bypass"}, {"limiter", "lim"}, {"route", 0}, {"dac_out_dbu", 10.0},
                              {"amp_gain", 30.0}};
    // One DSP of model 7 with one channel. The system below uses the box twice, so a device has to
    // report two blocks of model 7 to match it.
    box["dsps"] = QJsonArray{QJsonObject{{"model_id", 7}, {"channels", QJsonArray{channel}}}};
    const QJsonObject element{{"component_id", "~.box"}, {"position", QJsonArray{0.0, 0.0, 1.0}},
                              {"direction", QJsonArray{0.0, 0.0, 0.0}}};
    const QJsonObject system{
        {"speaker_system_id", "~.sys"}, {"name", "Line 12"},  {"manufacturer", "Acme"}, {"system_category", 4},
        {"dsp_type_id", 300},
        {"setups", QJsonArray{QJsonObject{{"setup_id", "s"}, {"name", "s"}, {"elements", QJsonArray{element, element}}}}}};
    QJsonObject definition = OstTest::minimalDefinition();
    definition["limiters"] = QJsonArray{QJsonObject{
        {"limiter_id", "lim"}, {"amp_max_power", 1000.0}, {"speaker_impedance", 8.0}, {"bands", QJsonArray()}}};
    definition["speaker_components"] = QJsonArray{box};
    definition["speaker_systems"] = QJsonArray{system};
    const QString packages = QDir(appData()).filePath(QStringLiteral("speaker_library"));
    ASSERT_TRUE(QDir().mkpath(packages));
    // The step pi * 48000 / 64 is about 2356 rad/s, or 375 Hz. From 0, 64 steps reach 24000 Hz,
    // half of 48000, which makes 65 points; the vectors written below have the same length.
    const Ost::FrequencyGrid grid{48000.0, 65, 3.141592653589793 * 48000.0 / 64.0, 0.0};
    auto spk = std::make_shared<std::ostringstream>();
    {
        // The block ends the writer before the bytes are taken from the stream, so whatever it
        // still writes at its end is included. Both channels hold 1.0 at each of the 65 points,
        // which is the flat response.
        Ost::SpkWriter writer(spk, grid, 2);
        for (int c = 0; c < 2; ++c)
            writer.writeData(Ost::CxFloatVector(65, {1.0f, 0.0f}));
    }
    const std::string spkBytes = spk->str();
    // The package is put into the data folder's speaker_library before the window is made, since
    // the window takes its installed systems from there.
    OstTest::writeZip(QDir(packages).filePath(QStringLiteral("acme.wbx")),
                      {{"speaker_library", OstTest::encipheredDefinition(definition)},
                       {"cab.json", R"({"format_version": 1, "edges": [[[0, 0, 0], [0.5, 0.25, 1]]]})"},
                       {"resp.spk", QByteArray(spkBytes.data(), int(spkBytes.size()))}});

    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    OstTest::StubDevice device;
    QByteArray entry(Ost::DeviceData::EntrySize, '\0');
    entry[27] = char(2);
    device.data = Ost::DeviceData::fromEntries({entry});
    device.data.setDeviceTypeId(Ost::DeviceTypeId(300));
    device.data.setVendorId(Ost::VendorId(quint8(3)));
    // Vendor 3, type 300 and two records of model 7 together match the installed system. The
    // device is just handed to the name lookup and is not added to the device manager.
    for (int i = 0; i < 2; ++i) {
        Ost::ModelInfoRecord record;
        record.setModelId(7);
        device.blocks.append(record.toByteArray());
    }
    EXPECT_EQ(KyrManagerWindowTestAccess::deviceTypeExpert(*window).displayName(&device, true), "Line 12");
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(KyrManagerWindowTest, ScenariosOfTheWindowComputeWithTheSimulation)
{
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    // The simulation is made through the window's configuration for this one manager, so it has to
    // point back to it. The cast gives null if the configuration made another kind of object.
    const auto manager = Tav::ScenarioDbManager::create(KyrManagerWindowTestAccess::scenarioConfiguration(*window));
    ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
    auto *simulation = qobject_cast<Tav::Simulation *>(manager->simulation());
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(simulation->scenarioDb(), manager.get());
    EXPECT_NE(simulation->excitationSpectrum(), nullptr);
}

TEST_F(KyrManagerWindowTest, AboutBoxNamesVersionsAndLibraries)
{
    // A version made up for the test, so that finding "Version: 9.8.7" in the box shows that the
    // application's own version is used.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    OstTest::FakeDialogs dialogs;
    QMenu *help = menuNamed(*window, QStringLiteral("&Help"));
    ASSERT_NE(help, nullptr);
    for (QAction *action : help->actions()) {
        if (action->text() == QStringLiteral("About Org System..."))
            action->trigger();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("About Org System"));
    const QString text = dialogs.boxes[0].text;
    for (const QString &part :
         {QStringLiteral("<h2>Org System</h2>"), QStringLiteral("Version: 9.8.7"),
          QStringLiteral("DDD Version: 8"), QStringLiteral("Qt %1 (").arg(QString::fromLatin1(qVersion())),
          QStringLiteral("Qwt"), QStringLiteral("SQLite")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    // A placeholder such as %1 that got no argument would still stand in the text.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("%\\d"))));
}

TEST_F(KyrManagerWindowTest, DeveloperModeListsAMockBuiltInTheVirtualDeviceManager)
{
    // The menu entry is there in developer mode alone, so the options are set before the window
    // builds its menus.
    OstGui::StartOptions options;
    options.developerMode = true;
    OstGui::setStartOptions(options);
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    QMenu *help = menuNamed(*window, QStringLiteral("&Help"));
    ASSERT_NE(help, nullptr);
    for (QAction *action : help->actions()) {
        if (action->text() == QStringLiteral("Show Virtual Device Manager"))
            action->trigger();
    }
    auto *dialog = window->findChild<MockDeviceDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Virtual One"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("buildButton")), Qt::LeftButton);

    DeviceOverviewModel *model = window->deviceOverviewModel();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Virtual One"));
    // Both lists hold the same device object, not a copy: a device built in the dialog is the one
    // the manager shows.
    EXPECT_EQ(model->deviceAt(0), dialog->model()->device(0));
    EXPECT_EQ(window->deviceFilterModel()->rowCount(), 1);
}

// Runs the two entries of the Devices menu and looks at the class of the dialog that was executed.
// For the upload the outcome depends on the chosen file, and the remembered path may change only
// when the file was taken as firmware.
TEST_F(KyrManagerWindowTest, DevicesMenuRunsTheBatchFirmwareDialogs)
{
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    QMenu *devices = menuNamed(*window, QStringLiteral("&Devices"));
    ASSERT_NE(devices, nullptr);
    auto trigger = [devices](const QString &text) {
        for (QAction *action : devices->actions()) {
            if (action->text() == text)
                action->trigger();
        }
    };
    const QString upload = QStringLiteral("Upload Custom Firmware on Multiple Devices...");
    {
        ClickingDialogs dialogs;
        trigger(QStringLiteral("Update Firmware on Multiple Devices..."));
        EXPECT_EQ(dialogs.execClasses, QStringList{QStringLiteral("BatchFwUpdateDialog")});
    }

    const QString firmware = QDir(m_home.path()).filePath(QStringLiteral("amp.sfwu"));
    const QString text = QDir(m_home.path()).filePath(QStringLiteral("notes.sfwu"));
    {
        QFile f(firmware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text file has the right suffix and is refused, while these eight leading bytes
        // followed by zeros are accepted: at this point the check goes by the contents of the file
        // and not by its name.
        f.write(QByteArray(")KYR)FWU") + QByteArray(40, '\0'));
        QFile t(text);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("plain text, nothing else");
    }
    // An earlier choice, which the file dialog has to start from and which a cancelled or refused
    // choice has to leave alone.
    QSettings().setValue(QStringLiteral("sfwuFnam"), QStringLiteral("/earlier/fw.sfwu"));
    struct Case
    {
        const char *name;
        QString chosen;    // empty: the file dialog is cancelled
        QStringList boxes; // titles
        QStringList dialogs;
        QString stored; // "sfwuFnam" afterwards
    };
    const Case cases[] = {
        {"cancelled", QString(), {}, {}, QStringLiteral("/earlier/fw.sfwu")},
        {"not firmware",
         text,
         {QStringLiteral("Not a System firmware")},
         {},
         QStringLiteral("/earlier/fw.sfwu")},
        {"firmware", firmware, {}, {QStringLiteral("BatchFwUploadDialog")}, firmware},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClickingDialogs dialogs;
        // The fake answers open dialogs from saveAnswers too; left empty, the list stands for a
        // cancelled dialog.
        if (!c.chosen.isEmpty())
            dialogs.saveAnswers << qMakePair(c.chosen, QString());
        trigger(upload);
        ASSERT_EQ(dialogs.openRequests.size(), 1);
        EXPECT_EQ(dialogs.openRequests[0],
                  (QStringList{QStringLiteral("Choose Firmware..."), QStringLiteral("/earlier/fw.sfwu"),
                               QStringLiteral("Secure Firmware Update (*.sfwu)")}));
        QStringList titles;
        for (const OstTest::FakeDialogs::Box &box : dialogs.boxes)
            titles << box.title;
        EXPECT_EQ(titles, c.boxes);
        EXPECT_EQ(dialogs.execClasses, c.dialogs);
        EXPECT_EQ(QSettings().value(QStringLiteral("sfwuFnam")).toString(), c.stored);
        // Put back so that each case starts from the same remembered file, whatever the one before
        // stored.
        QSettings().setValue(QStringLiteral("sfwuFnam"), QStringLiteral("/earlier/fw.sfwu"));
    }
}

namespace {

// Type 130 (a controller type with hardware features), vendor 3, named with markup; model 7 "Old" unless the
// model block is emptied.
class ModelDevice : public OstTest::TestDevice
{
public:
    // The defaults make a device that passes the checks of this window: all feature bits set and
    // firmware 0x01000500. A test changes single values to provoke one refusal at a time.
    explicit ModelDevice(int type = 130, quint8 vendor = 3, quint32 features = 0xFFFFFFFF,
                         quint32 firmware = 0x01000500, bool withModel = true)
    {
        data = Ost::DeviceData::fromEntries(
            {OstTest::deviceEntry(type, vendor, features, 0x1234, firmware, "Amp <b>1</b>")});
        // Without this the extension list is empty, and the device counts as one that has no model
        // yet.
        if (withModel)
            model = OstTest::modelBlock(7, QStringLiteral("Old"));
    }
    Ost::DdeList deviceDataExtensions() const override { return model; }
    Ost::DdeList model;
};

// Looks among the application's top-level widgets, so it also finds windows without a parent, such
// as the Designer's. Hidden windows are found too, and inherits() also matches subclasses.
QList<QWidget *> topLevelOf(const char *className)
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className))
            found << widget;
    }
    return found;
}

} // namespace

// Asks for the per-device windows more than once and counts the objects. A window is kept and
// hidden rather than remade, and the row's action and the controller window have to agree in both
// directions.
TEST_F(KyrManagerWindowTest, PerDeviceWindowsOncePerDeviceAndKind)
{
    // The devices outlive the window, which keeps pointers to them until it goes.
    ModelDevice a, b;
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    window->deviceManager()->addDevice(&a);
    window->deviceManager()->addDevice(&b);
    DeviceOverviewModel *model = window->deviceOverviewModel();
    const ManagerDeviceEntry *entryA = model->entryAt(model->rowOf(&a));
    ASSERT_NE(entryA, nullptr);
    OstTest::FakeDialogs dialogs;

    // The second round asks for windows that already exist and must get them again; otherwise the
    // counts below would be 3 and 2.
    for (int round = 0; round < 2; ++round) {
        window->showMonitoring(&a);
        window->showUserPresetManager(&a);
    }
    window->showMonitoring(&b);
    EXPECT_EQ(window->findChildren<SimpleMonitoringWindow *>().size(), 2);
    ASSERT_EQ(window->findChildren<UserPresetManagerWindow *>().size(), 1);
    UserPresetManagerWindow *presets = window->findChildren<UserPresetManagerWindow *>().first();
    EXPECT_TRUE(presets->isVisible());

    // The controller window: hidden on uncheck, the same object again on check, the action unchecked on
    // close.
    QAction *controllerAction = model->actionFor(&a, ManagerDeviceEntry::ControllerAction);
    ASSERT_NE(controllerAction, nullptr);
    // Called directly at first, without the row's action, to show what the window does by itself;
    // the action is brought in further down.
    window->toggleController(entryA, true);
    ASSERT_EQ(topLevelOf("AbstractControllerWindow").size(), 1);
    auto *controller =
        qobject_cast<AbstractControllerWindow *>(topLevelOf("AbstractControllerWindow").first());
    EXPECT_TRUE(controller->isVisible());
    window->toggleController(entryA, false);
    EXPECT_FALSE(controller->isVisible());
    window->toggleController(entryA, true);
    EXPECT_EQ(topLevelOf("AbstractControllerWindow"), QList<QWidget *>{controller});
    EXPECT_TRUE(controller->isVisible());
    // The row's action mirrors the window: closing unchecks it (and so hides the window), checking shows the
    // same window again.
    controllerAction->setChecked(true);
    // Stands for the user closing the controller window. It unchecks the action, which in turn
    // hides the window, so the object is kept and comes back on the next check.
    Q_EMIT controller->windowClosed();
    EXPECT_FALSE(controllerAction->isChecked());
    EXPECT_FALSE(controller->isVisible());
    controllerAction->setChecked(true);
    EXPECT_EQ(topLevelOf("AbstractControllerWindow"), QList<QWidget *>{controller});
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Closing asks while any of them shows: a hidden controller window alone does not count.
    for (SimpleMonitoringWindow *monitor : window->findChildren<SimpleMonitoringWindow *>())
        monitor->hide();
    EXPECT_TRUE(window->hasOpenSubWindows());
    presets->hide();
    EXPECT_TRUE(window->hasOpenSubWindows());
    controller->hide();
    EXPECT_FALSE(window->hasOpenSubWindows());
    // Brings back the hidden window rather than a new one, and it counts as open again.
    window->showUserPresetManager(&a);
    EXPECT_TRUE(presets->isVisible());
    EXPECT_TRUE(window->hasOpenSubWindows());
}

// Checks the row's action for a device with old firmware and follows the answer through: with
// Ignore the controller window opens and the action stays checked, with no answer neither happens.
TEST_F(KyrManagerWindowTest, ControllerFirmwarePromptOffersIgnoreWhichOpensTheWindow)
{
    struct Case
    {
        bool developer;
        const char *click;
        bool shown;
    };
    // The controller's prompt offers Ignore to everybody, in and out of developer mode.
    const Case cases[] = {{false, "", false},
                          {false, "Ignore (FOR TESTING ONLY)", true},
                          {true, "", false},
                          {true, "Ignore (FOR TESTING ONLY)", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.developer ? "d3v " : "") + c.click);
        OstGui::StartOptions options;
        options.developerMode = c.developer;
        OstGui::setStartOptions(options);
        // Firmware 0x01000302 lies below what the controller asks for, while the default
        // 0x01000500 passes without a prompt in the test before.
        ModelDevice old(130, 3, 0xFFFFFFFF, 0x01000302);
        std::unique_ptr<KyrManagerWindow> window = makeWindow();
        window->deviceManager()->addDevice(&old);
        DeviceOverviewModel *model = window->deviceOverviewModel();
        QAction *action = model->actionFor(&old, ManagerDeviceEntry::ControllerAction);
        ClickingDialogs dialogs;
        // The empty text still uses up one answer and matches no button, so it stands for
        // dismissing the box.
        dialogs.clicks << QString::fromLatin1(c.click);
        // Checking the row's action asks for the window.
        action->setChecked(true);
        ASSERT_EQ(dialogs.execTitles, QStringList{QStringLiteral("Firmware Update Needed")});
        // The device is no directly connected one: the box points to the only way on.
        EXPECT_TRUE(dialogs.execTexts.first().contains(
            QStringLiteral("the firmware on \"Amp <b>1</b>\" needs an update.\n\n")));
        EXPECT_TRUE(dialogs.execTexts.first().endsWith(
            QStringLiteral("Choose \"Ignore (FOR TESTING ONLY)\" to go on with the firmware it has.")));
        QStringList buttons = dialogs.execButtons.first();
        // Sorted, so that the check does not depend on the order in which the box lists its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Ignore (FOR TESTING ONLY)"),
                                        QStringLiteral("Update Firmware Now")}));
        EXPECT_EQ(topLevelOf("AbstractControllerWindow").size(), c.shown ? 1 : 0);
        EXPECT_EQ(action->isChecked(), c.shown);
    }
}

namespace {

// A factory that asks for its preparatory dialog until told otherwise.
class PreparingFactory : public ZoConWindowFactory
{
public:
    using ZoConWindowFactory::ZoConWindowFactory;
    // Asked again after the dialog is done, which is why the answer is a field that the test can
    // change in between.
    bool needsPresetLibraryUpdate(const Ost::Device *) const override { return asking; }
    QDialog *createPresetLibraryUpdateDialog(Ost::Device *, QWidget *parent) override
    {
        dialog = new QDialog(parent);
        return dialog;
    }
    bool asking = true;
    // Becomes null when the dialog is deleted, which lets the test see that it was cleaned up.
    QPointer<QDialog> dialog;
};

} // namespace

// Puts a factory in place that first wants a dialog, and ends that dialog with different results.
// Until it is done no controller window may exist; afterwards the window and the checked action
// have to agree.
TEST_F(KyrManagerWindowTest, ControllerWindowWaitsForThePreparatoryDialog)
{
    struct Case
    {
        int result;
        bool stillAsking;
        bool shown;
    };
    // Result 2 opens the controller window although the factory still asks. Result 1 does not, and
    // with 0 the factory's new answer decides: still asking leaves it closed, no longer asking
    // opens it.
    const Case cases[] = {{2, true, true}, {0, true, false}, {1, true, false}, {0, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << (c.stillAsking ? ", asking" : ""));
        ModelDevice device;
        std::unique_ptr<KyrManagerWindow> window = makeWindow();
        auto *factory = new PreparingFactory(&m_repository, KyrManagerWindowTestAccess::cusManager(*window),
                                             window->deviceManager(), false);
        KyrManagerWindowTestAccess::setConWindowFactory(*window, factory);
        window->deviceManager()->addDevice(&device);
        DeviceOverviewModel *model = window->deviceOverviewModel();
        QAction *action = model->actionFor(&device, ManagerDeviceEntry::ControllerAction);
        OstTest::FakeDialogs dialogs;
        action->setChecked(true);
        // The dialog does not block: setChecked() has returned while it is still open, so the test
        // can end it itself.
        ASSERT_NE(factory->dialog, nullptr);
        EXPECT_TRUE(factory->dialog->isVisible());
        EXPECT_TRUE(topLevelOf("AbstractControllerWindow").isEmpty());
        factory->asking = c.stillAsking;
        factory->dialog->done(c.result);
        EXPECT_EQ(topLevelOf("AbstractControllerWindow").size(), c.shown ? 1 : 0);
        EXPECT_EQ(action->isChecked(), c.shown);
        // The finished dialog is deleted later and not at once; this runs that deletion, and the
        // QPointer then reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(factory->dialog, nullptr);
        window.reset();
    }
}

// Opens two project files by two ways, then a text file, and counts Designer windows, boxes and
// log lines.
TEST_F(KyrManagerWindowTest, OpensDesignerProjectsAndRefusesOtherFiles)
{
    capturedLog.clear();
    // Installed before the window is made and taken out again with nullptr, which brings back Qt's
    // default handler.
    qInstallMessageHandler(captureLog);
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    OstTest::FakeDialogs dialogs;
    window->openFile(QStringLiteral("/tmp/a.kyrp"));
    const QList<QWidget *> designers = topLevelOf("KyrDeveloperWindow");
    ASSERT_EQ(designers.size(), 1);
    EXPECT_TRUE(designers.first()->isVisible());
    EXPECT_EQ(designers.first()->parent(), nullptr);
    EXPECT_EQ(qobject_cast<KyrDeveloperWindow *>(designers.first())->managerWindow(), window.get());
    // The suffix is matched without regard to case, and the second project goes to the Designer
    // window that is already there, so the module is started once.
    window->handleApplicationMessage("open:/tmp/B.KYRP");
    window->openFile(QStringLiteral("/tmp/notes.txt"));
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(topLevelOf("KyrDeveloperWindow"), designers);
    EXPECT_TRUE(capturedLog.contains(QStringLiteral("4 Designer project to open: /tmp/a.kyrp")));
    EXPECT_TRUE(capturedLog.contains(QStringLiteral("4 Designer project to open: /tmp/B.KYRP")));
    EXPECT_EQ(capturedLog.filter(QStringLiteral("Start Module::Developer")).size(), 1);
    // The two missing projects are the Designer's to report, the text file the manager window's.
    ASSERT_EQ(dialogs.boxes.size(), 3);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("Error Opening Project"));
    EXPECT_EQ(dialogs.boxes.at(1).title, QStringLiteral("Error Opening Project"));
    EXPECT_EQ(dialogs.boxes.at(2).title, QStringLiteral("Unknown Filetype"));
    EXPECT_EQ(dialogs.boxes.at(2).text, QStringLiteral("TXT-files cannot be opened by this application."));
    // Hidden, not closed, so the button has to bring the same window back.
    designers.first()->hide();
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("openDeveloperButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(designers.first()->isVisible());
}

TEST_F(KyrManagerWindowTest, UrlDropsTakeOneDesignerProjectFile)
{
    const QString project = QDir(m_home.path()).filePath(QStringLiteral("p.kyrp"));
    const QString text = QDir(m_home.path()).filePath(QStringLiteral("p.txt"));
    const QString folder = QDir(m_home.path()).filePath(QStringLiteral("folder.kyrp"));
    QFile(project).open(QIODevice::WriteOnly);
    QFile(text).open(QIODevice::WriteOnly);
    // The folder carries the right suffix, so what refuses it is being a folder and not its name.
    QDir().mkpath(folder);
    auto url = QUrl::fromLocalFile;
    struct Case
    {
        const char *name;
        QList<QUrl> urls;
        bool accepted;
    };
    const Case cases[] = {
        {"one project", {url(project)}, true},
        {"two projects", {url(project), url(project)}, false},
        {"a folder", {url(folder)}, false},
        {"another suffix", {url(text)}, false},
        {"not local", {QUrl(QStringLiteral("https://example.com/p.kyrp"))}, false},
    };
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls(c.urls);
        // The drag and drop events are built and sent by hand, with no pointer involved. Qt sends
        // no drop to a widget that did not accept the drag, so this check decides what can be
        // dropped.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
    }
    QMimeData data;
    data.setUrls({url(project)});
    capturedLog.clear();
    // The Designer reports that the empty file is no project.
    OstTest::FakeDialogs dialogs;
    qInstallMessageHandler(captureLog);
    // The log has to show both steps: the drop on the manager and the project handed to the
    // Designer.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(capturedLog.contains(QStringLiteral("0 Dropped on Manager: ") + project));
    EXPECT_TRUE(capturedLog.contains(QStringLiteral("4 Designer project to open: ") + project));
}

// Works on the static dddFit() alone, with no window or file, so the rules can be checked pair by
// pair.
TEST(KyrManagerWindowDdd, CompatibilityOfKeysTypesVendorsAndFeatures)
{
    using Key = Ost::DeviceModelKey;
    struct Case
    {
        const char *name;
        Key ddd;
        Key device;
        bool compatible;
    };
    // 0xFFFF and an empty model list both stand for a device without a model. Such a device takes
    // a DDD of its own vendor, or when its vendor is 255 or 1; vendors 2 and 4 are refused. A
    // model that is set has to match, except for type 176, where neither vendor nor model counts.
    // Vendor 255 with type 135 and no model is the generic device, which takes another type if
    // that type has hardware features.
    const Case cases[] = {
        {"same key", Key(3, 130, {9}), Key(3, 130, {9}), true},
        {"other model", Key(3, 130, {9}), Key(3, 130, {7}), false},
        {"other type", Key(3, 131, {9}), Key(3, 130, {9}), false},
        {"same vendor, no model", Key(3, 130, {9}), Key(3, 130, {0xFFFF}), true},
        {"same vendor, no model ids", Key(3, 130, {9}), Key(3, 130), true},
        {"other vendor, no model", Key(3, 130, {9}), Key(4, 130, {0xFFFF}), false},
        {"vendor 255, no model", Key(3, 130, {9}), Key(255, 130, {0xFFFF}), true},
        {"vendor 1, no model", Key(3, 130, {9}), Key(1, 130, {0xFFFF}), true},
        {"vendor 2, no model", Key(3, 130, {9}), Key(2, 130, {0xFFFF}), false},
        {"vendor 255 with a model", Key(3, 130, {9}), Key(255, 130, {7}), false},
        {"generic device, type with features", Key(3, 131, {9}), Key(255, 135, {0xFFFF}), true},
        {"generic device, type without features", Key(3, 134, {9}), Key(255, 135, {0xFFFF}), false},
        {"generic device, other model", Key(3, 131, {9}), Key(3, 135, {7}), false},
        {"Amp2, any model", Key(3, 176, {9}), Key(4, 176, {7}), true},
        {"Amp2 database on another type", Key(3, 176, {9}), Key(3, 130, {9}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KyrManagerWindow::DddFit fit = KyrManagerWindow::dddFit(c.ddd, 0, c.device, 0);
        EXPECT_EQ(fit.compatible, c.compatible);
        EXPECT_EQ(fit.missingFeatures, 0u);
    }
    // The first number is what the DDD requires, the second what the device has. 0x301 without the
    // bits of 0x201 leaves 0x100.
    EXPECT_EQ(KyrManagerWindow::dddFit(Key(3, 130, {9}), 0x301, Key(3, 130, {9}), 0x201).missingFeatures,
              0x100u);
}

namespace {

// Definition databases as the program exports them, written before the window opens its own working project
// (the export goes through a working project of its own in another data folder); damaged ones through
// sqlite3.
struct DddContent
{
    // Vendor 3 and type 130 are those of a default ModelDevice, but model 9 is not its model 7. A
    // DDD written with the defaults is therefore valid in itself and refused by such a device for
    // its model alone.
    int vendor = 3;
    int type = 130;
    int modelId = 9;
    const char *model = "Box <b>9</b>";
    int required = 0;
    QStringList presets{QStringLiteral("A")};
    const char *damage = ""; // a statement run on the exported file
};

class KyrManagerWindowDddTest : public KyrManagerWindowTest
{
protected:
    // Gives the path of the written file. The working project's folder follows from XDG_DATA_HOME,
    // so the variable points elsewhere while the project is open and is set back after the block
    // has closed it; otherwise the export would change the state that the window opens later.
    QString writeDdd(const QString &name, const DddContent &s)
    {
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QDir(m_home.path()).filePath(QStringLiteral("ddd-source")).toUtf8());
        const QString path = QDir(m_home.path()).filePath(name);
        {
            std::unique_ptr<Tav::DbManager> project =
                Tav::DbManager::openWorkingProject(&m_repository, nullptr);
            // The source folder is shared by the calls of one test, so the project still holds
            // what the call before put in. Without clear() its presets would end up in the next
            // DDD.
            EXPECT_TRUE(project->clear());
            project->refreshModels();
            EXPECT_TRUE(project->projectSettings()->setValues(
                {{QStringLiteral("vendor_id"), s.vendor},
                 {QStringLiteral("device_type_id"), s.type},
                 {QStringLiteral("model_id"), s.modelId},
                 {QStringLiteral("model_name"), s.model},
                 {QStringLiteral("required_hw_features"), s.required}}));
            for (const QString &preset : s.presets) {
                // The preset has to be of the type that belongs to the device type written above,
                // hence the lookup.
                const std::unique_ptr<Ost::DPreset> p(
                    m_repository.createPreset(Tav::presetTypeIdForDeviceType(s.type)));
                Tav::PresetListSqlModel *presets = project->presetListModel();
                EXPECT_TRUE(presets->appendEmptyRow());
                EXPECT_TRUE(presets->insertPreset(preset, *p));
            }
            EXPECT_EQ(project->exportDdd(path, false, true), 0);
        }
        qputenv("XDG_DATA_HOME", dataHome);
        // Run after the export, so the signature in the file was made without this change.
        if (*s.damage)
            EXPECT_TRUE(runSqlite(path, QString::fromLatin1(s.damage)));
        return path;
    }
    // The log lines of one call.
    template<typename Call> static QStringList logOf(Call call)
    {
        // The list is shared, so it is cleared first, and the copy returned holds the lines of
        // this call alone.
        capturedLog.clear();
        qInstallMessageHandler(captureLog);
        call();
        qInstallMessageHandler(nullptr);
        return capturedLog;
    }
};

} // namespace

// Writes one file per case, then opens them one after another in the same window and compares box,
// log line and remembered path.
TEST_F(KyrManagerWindowDddTest, OpeningChecksFileStateSignatureAndModelId)
{
    struct Case
    {
        const char *file;
        DddContent content;
        const char *title; // empty: opened
        QString text;
        const char *log;
    };
    DddContent newer, older, tampered, noModel;
    newer.damage = "UPDATE project_settings SET file_version=9;";
    older.damage = "UPDATE project_settings SET file_version=-1;";
    tampered.damage = "UPDATE presets SET name='Z';";
    // 0xFFFF is no valid model id. The file is exported with it and not changed afterwards, so its
    // signature holds and the model check is reached.
    noModel.modelId = 0xFFFF;
    // A later version gets a text of its own that asks for an update, while an older version and a
    // file of garbage share the plain "cannot read" text. A changed preset name fails the
    // signature, and a missing model id has a text of its own under the same title.
    const Case cases[] = {
        {"good.ddd", {}, "", {}, ""},
        {"newer.ddd", newer, "DDD Not Readable",
         "<p>The selected DDD cannot be read by this software version:</p><ul><li>DDD version of "
         "\"newer.ddd\": 9</li><li>DDD version supported by this software: 8</li></ul><p>Please update Org "
         "System in order to be able to open the DDD.</p>",
         ""},
        {"older.ddd", older, "DDD Not Readable", "Sorry, but I cannot read the selected DDD.",
         "Tried to open invalid DDD, fnam="},
        {"tampered.ddd", tampered, "DDD Corrupt", "The signature of the DDD file could not be verified.",
         "Blocked upload: corrupt signature in"},
        {"nomodel.ddd", noModel, "DDD Corrupt", "The DDD file is not assigned to a valid model id.",
         "Blocked upload: corrupt model id in"},
        {"garbage.ddd",
         {},
         "DDD Not Readable",
         "Sorry, but I cannot read the selected DDD.",
         "Tried to open invalid DDD, fnam="},
        // Handed to SQLite, a FIFO would hold the window for good.
        {"fifo.ddd",
         {},
         "DDD Not Readable",
         QStringLiteral("Sorry, but I cannot read the selected DDD \"%1\": it is a FIFO, not a regular file.")
             .arg(QDir(m_home.path()).filePath(QStringLiteral("fifo.ddd"))),
         "Tried to open invalid DDD, fnam="},
    };
    // The files are made before the window, since writeDdd() opens a working project and moves the
    // data folder while it does.
    QStringList paths;
    for (const Case &c : cases) {
        const QString file = QString::fromLatin1(c.file);
        if (file == QStringLiteral("fifo.ddd")) {
            paths << QDir(m_home.path()).filePath(file);
            ASSERT_TRUE(OstTest::makeFifo(paths.last()));
        } else if (file == QStringLiteral("garbage.ddd")) {
            const QString path = QDir(m_home.path()).filePath(file);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
            paths << path;
        } else {
            paths << writeDdd(file, c.content);
        }
    }
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.file);
        OstTest::FakeDialogs dialogs;
        std::unique_ptr<Tav::DbManager> ddd;
        const QStringList log = logOf([&] { ddd = window->openDdd(paths[i]); });
        // Stored for a refused file too, so the path is remembered whatever the checks say, and
        // the next file dialog can start there.
        EXPECT_EQ(QSettings().value(QStringLiteral("dddUploadFnam")).toString(), paths[i]);
        if (!*c.title) {
            ASSERT_NE(ddd, nullptr);
            EXPECT_EQ(ddd->projectSettings()->modelId(), 9);
            EXPECT_TRUE(dialogs.boxes.isEmpty());
            continue;
        }
        EXPECT_EQ(ddd, nullptr);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(dialogs.boxes[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
        // The path is part of the text looked for, so the one line counted is about this file.
        if (*c.log)
            EXPECT_EQ(log.filter(QString::fromLatin1(c.log) + QLatin1Char(' ') + paths[i]).size(), 1)
                << log.join(QLatin1Char('\n')).toStdString();
    }
    // No path: nothing opened, nothing remembered.
    OstTest::FakeDialogs dialogs;
    // It returns without a box, and the path of the last case is still the one stored.
    EXPECT_EQ(window->openDdd(QString()), nullptr);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(QSettings().value(QStringLiteral("dddUploadFnam")).toString(), paths.last());
}

// Takes each pair of DDD and device through uploadDdd(). An incompatible pair must end in one box
// with the reasons; a compatible one is recognised by the first box of the step after the check,
// since the test devices cannot finish an upload.
TEST_F(KyrManagerWindowDddTest, UploadTellsWhyADeviceCannotTakeTheDdd)
{
    struct Case
    {
        const char *name;
        DddContent content;
        int type;
        quint8 vendor;
        quint32 features;
        quint32 firmware;
        bool withModel;
        QStringList reasons; // the incompatibility box's list items; empty: no such box
        const char *onward;  // otherwise the title of the first box that came after the checks
    };
    DddContent sameModel, dsp4, twoBits, otherTwoBits, amp2;
    sameModel.modelId = 7;
    sameModel.model = "Old";
    dsp4 = sameModel;
    // 0x301 against features of ~0x100 leaves just bit 0x100 missing, and that single bit is
    // reported as DSP version 4 and not as a bit pattern.
    dsp4.required = 0x301;
    twoBits = sameModel;
    // 0x101 against ~0x101 leaves bits 8 and 0 missing. The general text shows them as 32 binary
    // digits, which is the string in lacks below.
    twoBits.required = 0x101;
    otherTwoBits.required = 0x101;
    amp2.type = 176;
    amp2.presets.clear();
    // The three parts are vendor, device type and model in hexadecimal: type 130 is 0x0082. The
    // DDD's model name is escaped because the list is shown as rich text.
    const QString deviceModel = QStringLiteral("<pre>Device Model: 0x03:0082:0007 (Old)</pre>");
    const QString dddModel =
        QStringLiteral("<pre>DDD Model:    0x03:0082:0009 (Box &lt;b&gt;9&lt;/b&gt;)</pre>");
    const QString lacks =
        QStringLiteral("Device lacks required hardware features. (00000000000000000000000100000001)");
    const quint32 all = 0xFFFFFFFF, good = 0x01000500;
    // Where model and features both fail, the model comes first in the list. A device without a
    // model passes for the DDD's vendor, for vendor 255 and as the generic type 135, and goes on
    // to the step that assigns the model; vendor 4 is refused with question marks in place of its
    // key. The old firmware and the Amp2 case pass the compatibility check and stop later.
    const Case cases[] = {
        {"another model", {}, 130, 3, all, good, true, {deviceModel, dddModel}, ""},
        {"DSP version 4 missing", dsp4, 130, 3, ~0x100u, good, true, {"DDD requires DSP version 4"}, ""},
        {"two feature bits missing", twoBits, 130, 3, ~0x101u, good, true, {lacks}, ""},
        {"another model and features",
         otherTwoBits,
         130,
         3,
         ~0x101u,
         good,
         true,
         {deviceModel, dddModel, lacks},
         ""},
        {"no model, same vendor", {}, 130, 3, all, good, false, {}, "Assigning Model Identity"},
        {"no model, vendor 255", {}, 130, 255, all, good, false, {}, "Assigning Model Identity"},
        {"no model, vendor 4",
         {},
         130,
         4,
         all,
         good,
         false,
         {"<pre>Device Model: 0x??:????:???? ()</pre>", dddModel},
         ""},
        {"generic device", {}, 135, 255, all, good, false, {}, "Assigning Model Identity"},
        {"firmware too old", sameModel, 130, 3, all, 0x01000004, true, {}, "Firmware Update Needed"},
        // The test device has no preset list for the uploader to read.
        {"Amp2 of another model", amp2, 176, 4, all, good, true, {}, "Failed Uploading Project"},
    };
    QStringList paths;
    // The window keeps its devices until it goes.
    std::vector<std::unique_ptr<ModelDevice>> devices;
    for (const Case &c : cases) {
        paths << writeDdd(QString::fromLatin1(c.name) + QStringLiteral(".ddd"), c.content);
        devices.push_back(
            std::make_unique<ModelDevice>(c.type, c.vendor, c.features, c.firmware, c.withModel));
    }
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        window->deviceManager()->addDevice(devices[i].get());
        DeviceOverviewModel *model = window->deviceOverviewModel();
        const ManagerDeviceEntry *entry = model->entryAt(model->rowOf(devices[i].get()));
        ASSERT_NE(entry, nullptr);
        ClickingDialogs dialogs;
        dialogs.saveAnswers << qMakePair(paths[i], QString());
        const QStringList log = logOf([&] { window->uploadDdd(entry); });
        ASSERT_EQ(dialogs.openRequests.size(), 1);
        // The dialog title is plain text and keeps the markup, while the box text further down
        // escapes it.
        EXPECT_EQ(dialogs.openRequests[0][0], QStringLiteral("Upload DDD to \"Amp <b>1</b>\""));
        // The file dialog opens at the path of the case before, which was stored although that
        // upload did not go through.
        if (i > 0)
            EXPECT_EQ(dialogs.openRequests[0][1], paths[i - 1]);
        EXPECT_EQ(dialogs.openRequests[0][2], QStringLiteral("Device Definition Data (*.ddd)"));
        // A refused file ends here: one box with the reasons, one line in the log and no firmware
        // prompt, which would have come through exec().
        if (!c.reasons.isEmpty()) {
            ASSERT_EQ(dialogs.boxes.size(), 1);
            EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("DDD incompatible with \"Amp <b>1</b>\""));
            // The line breaks and tabs belong to the string and have to match exactly, although
            // they do not show in rich text.
            EXPECT_EQ(dialogs.boxes[0].text,
                      QStringLiteral("\n\t\t\t\t\t  <p>The selected DDD is not compatible with \"Amp "
                                     "&lt;b&gt;1&lt;/b&gt;\":</p>\n\t\t\t\t\t  ") +
                          OstGui::htmlBulletList(c.reasons));
            EXPECT_EQ(log.filter(QStringLiteral("Blocking incompatible upload: dev = ")).size(), 1);
            EXPECT_TRUE(dialogs.execTitles.isEmpty());
            continue;
        }
        // The first box of the firmware check or of the uploader shows that the file went on to them.
        const QString onward = !dialogs.execTitles.isEmpty() ? dialogs.execTitles[0]
                               : dialogs.boxes.isEmpty()     ? QString()
                                                             : dialogs.boxes[0].title;
        EXPECT_EQ(onward, QString::fromLatin1(c.onward));
        if (onward == QStringLiteral("Firmware Update Needed")) {
            // The test device is no directly connected one, which the box says too.
            EXPECT_EQ(dialogs.execTexts[0], QStringLiteral("Before uploading a DDD to \"Amp <b>1</b>\", the "
                                                           "firmware on the device needs to be updated.\n\nThis "
                                                           "software cannot update the firmware of this device (a "
                                                           "demo device, for one)."));
            // The controller's firmware prompt offers Ignore, this one does not: the upload has no
            // way past firmware that is too old.
            EXPECT_FALSE(dialogs.execButtons[0].contains(QStringLiteral("Ignore (FOR TESTING ONLY)")));
            EXPECT_EQ(dialogs.execTitles.size(), 1);
        }
    }
}

TEST_F(KyrManagerWindowDddTest, IncompatibleUploadIsLoggedWithBothModels)
{
    const QString path = writeDdd(QStringLiteral("other.ddd"), {});
    // Bit 0x100 is missing on the device, but the DDD requires no features, so the mask in the log
    // is zero and the models are the one reason. The log is plain text and has the name unescaped.
    ModelDevice device(130, 3, ~0x100u);
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    window->deviceManager()->addDevice(&device);
    DeviceOverviewModel *model = window->deviceOverviewModel();
    OstTest::FakeDialogs dialogs;
    dialogs.saveAnswers << qMakePair(path, QString());
    const QStringList log = logOf([&] { window->uploadDdd(model->entryAt(model->rowOf(&device))); });
    EXPECT_TRUE(
        log.contains(QStringLiteral("1 Blocking incompatible upload: dev = 0x03:0082:0007 (Old), ddd = "
                                    "0x03:0082:0009 (Box <b>9</b>), missing features: "
                                    "0b00000000000000000000000000000000")))
        << log.join(QLatin1Char('\n')).toStdString();
    // A cancelled file choice asks nothing more.
    dialogs.boxes.clear();
    // The one answer has been used up, so this dialog counts as cancelled.
    window->uploadDdd(model->entryAt(model->rowOf(&device)));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(KyrManagerWindowDddTest, DemoDevicesComeFromDddsOfEveryTypeButAmp2)
{
    DddContent amp2;
    amp2.type = 176;
    amp2.presets.clear();
    const QString kyr = writeDdd(QStringLiteral("kyr.ddd"), {});
    const QString amp2Path = writeDdd(QStringLiteral("amp2.ddd"), amp2);
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    DeviceOverviewModel *model = window->deviceOverviewModel();
    const int before = model->rowCount();
    OstTest::FakeDialogs dialogs;
    // Answers are taken in order: the Amp2 file for the first call, the other for the second.
    dialogs.saveAnswers << qMakePair(amp2Path, QString()) << qMakePair(kyr, QString());
    window->createDemoDeviceFromDdd();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("DDD Unsupported"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Cannot create Demo Device from this type of DDD."));
    EXPECT_EQ(model->rowCount(), before);
    window->createDemoDeviceFromDdd();
    EXPECT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(model->rowCount(), before + 1);
    ASSERT_EQ(dialogs.openRequests.size(), 2);
    EXPECT_EQ(dialogs.openRequests[0][0], QStringLiteral("Create Demo Device from DDD"));
    // The second dialog starts at the unsupported file, so its path was remembered as well.
    EXPECT_EQ(dialogs.openRequests[1][1], amp2Path);
    EXPECT_EQ(dialogs.openRequests[1][2], QStringLiteral("Device Definition Data (*.ddd)"));
}

// Demo devices of both owners (the virtual device manager's model and the demo-device controller), each with
// an open controller window: the manager window goes without touching a device after its owner let it go
// (AddressSanitizer would end the test).
TEST_F(KyrManagerWindowDddTest, ClosesWithControllerWindowsOnDemoDevicesOfBothOwners)
{
    OstGui::StartOptions options;
    options.developerMode = true;
    OstGui::setStartOptions(options);
    const QString kyr = writeDdd(QStringLiteral("kyr.ddd"), {});
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    ClickingDialogs dialogs;
    dialogs.saveAnswers << qMakePair(kyr, QString());
    window->createDemoDeviceFromDdd();
    // The dialog is there without its menu entry having been used. With the device built in it,
    // the table holds one device of each owner.
    auto *mocks = window->findChild<MockDeviceDialog *>();
    ASSERT_NE(mocks, nullptr);
    mocks->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(QStringLiteral("Virtual Two"));
    QTest::mouseClick(mocks->findChild<QPushButton *>(QStringLiteral("buildButton")), Qt::LeftButton);
    DeviceOverviewModel *model = window->deviceOverviewModel();
    ASSERT_EQ(model->rowCount(), 2);
    QList<QWidget *> controllers;
    for (int row = 0; row < model->rowCount(); ++row) {
        Ost::Device *device = model->deviceAt(row);
        // Both kinds of demo device have to come with a sync manager before their controller
        // windows are opened.
        ASSERT_TRUE(model->syncManagerFor(device)) << row;
        QAction *action = model->actionFor(device, ManagerDeviceEntry::ControllerAction);
        ASSERT_NE(action, nullptr) << row;
        // A firmware prompt, if any, is passed.
        dialogs.clicks << QStringLiteral("Ignore (FOR TESTING ONLY)");
        action->setChecked(true);
    }
    controllers = topLevelOf("KyrCon::ControllerWindow");
    EXPECT_EQ(controllers.size(), 2);
    for (QWidget *controller : controllers)
        EXPECT_TRUE(controller->isVisible());
    QTest::qWait(50);
    // The controller windows are still open on their devices here, so this is where a wrong order
    // of destruction would show. The flush after it runs the deletions that were put off, and then
    // no controller window may be left.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(topLevelOf("KyrCon::ControllerWindow").isEmpty());
}

// A start whose working state cannot be written (past the file-size limit, as on a full disk) says so, with
// the folder and the cause, and goes on: a fresh state holds nothing to rescue, and one of an older layout is
// no damaged file. It stays as it was, for the next start to bring up to date.
TEST_F(KyrManagerWindowTest, AWorkingStateThatCannotBeWrittenIsToldAndTheStartGoesOn)
{
    const QString file = Tav::DbManager::defaultProjectDir();
    const QString folder = QFileInfo(file).absolutePath();
    struct Case
    {
        const char *name;
        const char *olderLayout; // run on the state of an earlier start; none: a first start
        QString title;
        QString text;
    };
    // Both texts name the same cause, the size limit that the test sets. A first start has no
    // earlier state to speak of; version 7 is one below the supported 8 and would have been
    // upgraded, so its text adds that the file is kept and the next start tries again.
    const Case cases[] = {
        {"first start", nullptr, QStringLiteral("System Application State Not Written"),
         QStringLiteral(
             "The application state could not be written to the folder \"%1\": the file has reached "
             "the size limit set for this program. What is changed now may not be kept.")
             .arg(folder)},
        {"older layout", "UPDATE project_settings SET file_version = 7;",
         QStringLiteral("System Application State Not Upgraded"),
         QStringLiteral("The application state, in the layout of this version, could not be written to the "
                        "folder \"%1\": the file has reached the size limit set for this program. It is kept "
                        "as it was, and the next start tries again. What is changed now may not be kept.")
             .arg(folder)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(appData()).removeRecursively();
        QDir().mkpath(appData());
        QByteArray before;
        if (c.olderLayout) {
            // A complete start and end without the limit, so there is a state of this version on
            // disk before its version number is set back to 7.
            makeWindow().reset();
            ASSERT_TRUE(runSqlite(file, QString::fromLatin1(c.olderLayout)));
            before = fileBytes(file);
        }
        ClickingDialogs dialogs;
        std::unique_ptr<KyrManagerWindow> window;
        {
            // The limit holds for the construction alone. It applies to the whole process, so if
            // it lasted longer it could also stop the test's own writes.
            OstTest::FileSizeLimit limit;
            window = makeWindow();
        }
        ASSERT_TRUE(window);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].title, c.title);
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
        EXPECT_TRUE(rescueEntries().isEmpty());
        // Byte for byte the same, so the failed upgrade left no half-written file behind.
        if (c.olderLayout)
            EXPECT_EQ(fileBytes(file), before);
    }
}

// What the manager remembers in the settings is refused by a settings folder that cannot be written: the user
// is told, with the folder and the cause, and the next write stores it.
TEST_F(KyrManagerWindowTest, RefusedSettingsAreToldWithTheFolderAndTheCause)
{
    std::unique_ptr<KyrManagerWindow> window = makeWindow();
    ClickingDialogs dialogs;
    const QString firmware = QDir(m_home.path()).filePath(QStringLiteral("amp.sfwu"));
    const QString ddd = QDir(m_home.path()).filePath(QStringLiteral("garbage.ddd"));
    {
        QFile f(firmware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(")KYR)FWU") + QByteArray(40, '\0'));
        QFile g(ddd);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // The contents are no DDD, which does not matter here: openDdd() stores the path for a
        // refused file too.
        g.write(QByteArray(4096, 'x'));
    }
    // An entry names the setting, its key, the value expected in the end and the action that
    // writes it. The action may be called more than once, so it has to set up what it needs
    // itself.
    const OstTest::SettingPath paths[] = {
        {"the DDD file", false, "dddUploadFnam", ddd, [&] { window->openDdd(ddd); }},
        {"the firmware of many devices", false, "sfwuFnam", firmware,
         [&] {
             // Filled anew on each call, as the dialog uses the answer up. The list is assigned
             // and not added to, so a leftover cannot shift the order.
             dialogs.saveAnswers = {{firmware, QString()}};
             for (QAction *action : menuNamed(*window, QStringLiteral("&Devices"))->actions())
                 if (action->text() == QLatin1String("Upload Custom Firmware on Multiple Devices..."))
                     action->trigger();
         }},
        // The reset at a start after a crash forgets the project the Designer had open.
        {"the reset of the application state", false, "projectFnam", QString(),
         [&] {
             // The old window goes first, as two would share one working state. The setting and
             // the marker are then put in place by hand, which makes the next start offer the
             // reset; the reset removes projectFnam, so the value expected is empty.
             window.reset();
             QSettings().setValue(QStringLiteral("projectFnam"), QStringLiteral("/x/y.kyrp"));
             QFile started(marker());
             ASSERT_TRUE(started.open(QIODevice::WriteOnly));
             started.close();
             dialogs.clicks = QStringList{QStringLiteral("Reset Application State")};
             window = makeWindow();
         }},
    };
    OstTest::expectRefusedOnceThenStored(dialogs, paths);
}
