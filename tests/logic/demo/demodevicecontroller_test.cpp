// The demo-device controller over a real demo folder: project files written by the project database and
// shaped with sqlite3, custom-controller files written by Python's json.

#include "logic/demo/demodevicecontroller.h"

#include "core/device/devices/mockdevice.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/preset/dpreset.h"
#include "core/preset/firmwareversionnumber.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/mockfactory.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The id each test expects for the first mock made after Tav::resetMockUniqueIdCounter(). Later
// mocks count up from it, so the second is 0xFFFF0001.
constexpr quint32 kFirstDemoId = 0xFFFF0000u;

// Runs a program to its end and fails the test on a timeout of 60 s or a non-zero exit code. The
// ASSERT macros return from this function alone, so a caller carries on after a failure here
// although the test is already marked as failed.
void demoRun(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // Closing the channel gives the child its end of input once the bytes are written. A program
    // that reads standard input to the end, such as sqlite3, would otherwise keep waiting until
    // the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A demo folder in a private home (XDG_DATA_HOME and XDG_CONFIG_HOME point into it while it lives).
class DemoFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The order of this list fixes the order in m_oldEnv: index 0 is the data home and index 1
        // the config home. TearDown restores by these indexes, so both places must change
        // together.
        for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            m_oldEnv << qgetenv(var);
            qputenv(var, m_home.filePath(QString::fromLatin1(var)).toLocal8Bit());
        }
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("demo")));
        m_folder = m_home.filePath(QStringLiteral("demo"));
        // The counter outlives a single test, so it is reset here to make the ids start at
        // kFirstDemoId whatever ran before.
        Tav::resetMockUniqueIdCounter();
    }
    void TearDown() override
    {
        // No event loop runs at this point, so objects waiting on deleteLater() are deleted by
        // hand. This is done while the two variables still point into the private home.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("XDG_DATA_HOME", m_oldEnv.value(0));
        qputenv("XDG_CONFIG_HOME", m_oldEnv.value(1));
    }

    // A project of the device type with two presets of type 6500 and the demo name, then the SQL.
    void makeProject(const QString &name, const QString &demoName, int deviceType = 154,
                     const QString &sql = {})
    {
        const QString file = QDir(m_folder).filePath(name);
        {
            // The inner scope closes the database before sqlite3 opens the saved file below.
            std::unique_ptr<Tav::DbManager> working =
                Tav::DbManager::openWorkingProject(&binaryTestRepo(), nullptr);
            working->clear();
            working->setDeviceTypeId(deviceType);
            Tav::PresetListSqlModel *model = working->presetListModel();
            // The row count is read again after each removal is submitted and the model
            // re-selected, so the loop ends with an empty list. The project then holds just the
            // two presets added below, whatever the working project started with.
            while (model->rowCount() > 0)
                model->removeRow(0), model->submitAll(), model->select();
            for (int i = 0; i < 2; ++i) {
                const std::unique_ptr<Ost::DPreset> p = binaryTestRepo().preset(6500);
                ASSERT_TRUE(model->appendEmptyRow());
                ASSERT_TRUE(model->insertPreset(QStringLiteral("Preset %1").arg(i), *p));
            }
            ASSERT_TRUE(working->saveAs(file));
        }
        // Both values are filled in by one arg() call, so a percent sign in one of them is not
        // expanded again. With demoName "Charlie" and the file_version statement, sqlite3 reads
        // two statements on its standard input. The name goes between single quotes as it is, so
        // it must not contain one itself.
        demoRun(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file},
                QStringLiteral("UPDATE demo_devices SET name = '%1';%2").arg(demoName, sql).toUtf8());
    }
    // Passes the script the target path, the controller id and then the unique ids of the devices
    // it is meant for. The ids are written in decimal: kFirstDemoId becomes 4294901760.
    void makeCusConFile(const QString &name, const QString &id, const QList<quint32> &uniqueIds)
    {
        QStringList args{QStringLiteral(OST_DEMO_CUSCON_SCRIPT), QDir(m_folder).filePath(name), id};
        for (quint32 u : uniqueIds)
            args << QString::number(u);
        demoRun(QStringLiteral("/usr/bin/python3"), args);
    }
    void makeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(m_folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Builds the controller with no device manager. Projects are loaded inside the constructor, so
    // tests read fileDevices() straight after this call; project files must therefore be in place
    // before it. With scanFolder false just the default project is considered.
    std::unique_ptr<Tav::DemoDeviceController> controller(bool scanFolder)
    {
        return std::make_unique<Tav::DemoDeviceController>(&binaryTestRepo(), nullptr, scanFolder, m_folder);
    }

    QTemporaryDir m_home;
    // A subfolder of m_home beside the two XDG folders, so that what is written under those does
    // not turn up among the scanned files.
    QString m_folder;
    QList<QByteArray> m_oldEnv;
};

// Keeps the order of the devices, so comparing the result with a list checks the load order as
// well as the names.
QStringList demoNames(const QList<Tav::KyrMockDevice *> &devices)
{
    QStringList names;
    for (Tav::KyrMockDevice *d : devices)
        names << d->name();
    return names;
}

// Sends a small request and tells whether it finished. The switching test uses it to tell a device
// that reports itself offline from one that really stops answering.
bool demoAnswers(Ost::Device *device)
{
    auto *request = new Ost::ActivePresetIdRequest(device);
    request->send();
    return OstTest::runRequest(request).finished;
}

} // namespace

// Runs the controller twice without a scan: first over an empty folder, where the missing default
// project is logged once and gives no device, then over a folder that also holds another project
// and a controller file, both of which must be ignored.
TEST_F(DemoFolder, WithoutScanOnlyTheDefaultProjectAndNoControllerFile)
{
    {
        OstTest::LogCapture log;
        auto demo = controller(false);
        EXPECT_TRUE(demo->fileDevices().isEmpty());
        EXPECT_EQ(log.count(QStringLiteral(
                                "Project file used for Demo Device %1/demo-device-v1.kyrp is broken, code")
                                .arg(m_folder)),
                  1);
    }
    makeProject(QStringLiteral("demo-device-v1.kyrp"), QStringLiteral("Default"));
    makeProject(QStringLiteral("a.kyrp"), QStringLiteral("Other"));
    makeCusConFile(QStringLiteral("a.cuscon"), QStringLiteral("ctl"), {kFirstDemoId});
    // Starts the numbering over, so that the expected id does not depend on the controller built
    // above.
    Tav::resetMockUniqueIdCounter();
    OstTest::LogCapture log;
    auto demo = controller(false);
    ASSERT_EQ(demoNames(demo->fileDevices()), QStringList{QStringLiteral("Default")});
    Tav::KyrMockDevice *device = demo->fileDevices().first();
    EXPECT_EQ(device->uniqueId(), kFirstDemoId);
    EXPECT_TRUE(device->isOnline());
    // This is the delay straight after loading. Once setDemoDevicesOnline() has been called the
    // folder devices have a delay of 5, which the switching test checks.
    EXPECT_EQ(static_cast<Ost::MockCommunicator *>(device->communicator())->responseDelay(), 500);
    // The controller file names this very device, so a count of zero shows that the file was left
    // alone and not that its id failed to match.
    EXPECT_EQ(log.count(QStringLiteral("Sending CusCon")), 0);
}

TEST_F(DemoFolder, TheBuildsDefaultProjectGivesTheDemoAmplifier)
{
    // Beside this test there is no "demo-projects": the program's own folder stands in.
    EXPECT_EQ(Tav::DemoDeviceController::defaultDemoFolder(), QCoreApplication::applicationDirPath());
    // Works on the demo folder named by the build's OST_DEMO_FOLDER macro instead of the temporary
    // one, so this test fails when the project there changes its name, firmware, presets or
    // channel layout.
    Tav::DemoDeviceController demo(&binaryTestRepo(), nullptr, false, QStringLiteral(OST_DEMO_FOLDER));
    ASSERT_EQ(demo.fileDevices().size(), 1);
    Tav::KyrMockDevice *device = demo.fileDevices().first();
    EXPECT_EQ(device->name(), QStringLiteral("Demo Amplifier"));
    // A type whose demo firmware passes the controller's and the custom controllers' checks.
    EXPECT_EQ(int(device->deviceTypeId()), 140);
    EXPECT_EQ(device->deviceData().firmwareVersion(), Ost::FirmwareVersionNumber(1, 0, 6, 0));
    const Ost::PresetInfoList list = device->presetList();
    ASSERT_EQ(list.firstOrEmpty().size(), 3);
    EXPECT_EQ(list.nameAt(0), QStringLiteral("Two-Way Speech"));
    EXPECT_EQ(list.nameAt(2), QStringLiteral("Sub and Top"));
    demo.setDemoDevicesOnline(true);
    // Recalling index 1 makes the second of the three presets the running one, so the checks on
    // livePreset() below look at that preset. The devices are put online first because an offline
    // one does not answer requests.
    EXPECT_TRUE(OstTest::runRequest(device->recallPresetRequest(list.indexAt(1), 0)).finished);
    EXPECT_EQ(device->activeIndex(), list.indexAt(1));

    // The running preset gives the user something to set everywhere: user input choices, room EQs,
    // and on every output its EQ bands, a crossover and limiters.
    const Ost::DPreset *live = device->livePreset();
    ASSERT_NE(live, nullptr);
    using Ost::TIAddr;
    const TIAddr dev{"device"};
    const int inputs = live->childCount(dev, QStringLiteral("input"));
    // Stops the test here when there are fewer than two inputs, since inputs 0 and 1 are both read
    // next.
    ASSERT_GE(inputs, 2);
    EXPECT_EQ(live->value(TIAddr{"device", "input", 0, "inputtype"}).toInt(), 0);
    EXPECT_EQ(live->value(TIAddr{"device", "input", 1, "inputtype"}).toInt(), 1);
    for (int i = 0; i < inputs; ++i) {
        const TIAddr input{"device", "input", i};
        ASSERT_GE(live->childCount(input, QStringLiteral("eq")), 2) << i;
        // The first EQ of every input must carry the special flag. ASSERT_GE above makes sure that
        // this EQ exists, and the streamed index tells which input failed.
        EXPECT_EQ(
            live->value(input.child(QStringLiteral("eq"), 0).child(QStringLiteral("is-special"))).toInt(), 1)
            << i;
    }
    const int outputs = live->childCount(dev, QStringLiteral("output"));
    // The exact count also protects the loop below: with no outputs its checks would pass without
    // testing anything.
    EXPECT_EQ(outputs, 6);
    for (int o = 0; o < outputs; ++o) {
        const TIAddr output{"device", "output", o};
        EXPECT_TRUE(live->value(output.child(QStringLiteral("is-special"))).toBool()) << o;
        EXPECT_TRUE(live->value(output.child(QStringLiteral("limiter-configurable"))).toBool()) << o;
        EXPECT_GE(live->childCount(output, QStringLiteral("eq")), 1) << o;
        // An assertion and not an expectation, because filter 0 of this output is addressed right
        // after it.
        ASSERT_GE(live->childCount(output, QStringLiteral("filter")), 1) << o;
        const TIAddr filter = output.child(QStringLiteral("filter"), 0);
        EXPECT_TRUE(live->value(filter.child(QStringLiteral("is-special"))).toBool()) << o;
        EXPECT_TRUE(live->value(filter.child(QStringLiteral("active"))).toBool()) << o;
    }
}

TEST_F(DemoFolder, TheBuildsDemoFolderShowsTheFirmwarePromptAndSendsTheCustomControllers)
{
    Tav::DemoDeviceController demo(&binaryTestRepo(), nullptr, true, QStringLiteral(OST_DEMO_FOLDER));
    // The checks below index both devices, and rely on the showcase project being loaded before
    // the prompt one.
    ASSERT_EQ(demo.fileDevices().size(), 2);
    Tav::KyrMockDevice *showcase = demo.fileDevices().at(0);
    Tav::KyrMockDevice *prompt = demo.fileDevices().at(1);
    EXPECT_EQ(showcase->name(), QStringLiteral("Demo Amplifier"));
    EXPECT_EQ(showcase->uniqueId(), kFirstDemoId);
    EXPECT_EQ(prompt->name(), QStringLiteral("Demo Firmware Prompt"));
    EXPECT_EQ(int(prompt->deviceTypeId()), 154);
    EXPECT_EQ(prompt->deviceData().firmwareVersion(), Ost::FirmwareVersionNumber(0, 103, 0, 0));
    // The folder's custom controllers name the showcase device, whose stored preset they act on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return showcase->cusCons().contains("demo-room"); }, 10000));
    EXPECT_TRUE(prompt->cusCons().isEmpty());
    // The reference binds to a member of the temporary returned by value(), which keeps that
    // temporary alive to the end of the test.
    const Ost::CusConDefinition &definition = showcase->cusCons().value("demo-room").definition;
    ASSERT_EQ(definition.controls.size(), 3);
    const Ost::DPreset *live = showcase->livePreset();
    ASSERT_NE(live, nullptr);
    // A connection names a channel: the controller acts on that channel's gain, delay or EQ.
    for (const Ost::CusConCtlDefinition &control : definition.controls)
        for (const Ost::CusConConnection &connection : control.connections) {
            EXPECT_TRUE(live->contains(connection.address)) << connection.address.toString().toStdString();
            // Two levels mean the device and one input, as in TIAddr{"device", "input", 0}. An
            // address that went on to a single parameter such as "inputtype" would have three.
            EXPECT_EQ(connection.address.size(), 2) << connection.address.toString().toStdString();
            EXPECT_EQ(connection.address.last().tag, QStringLiteral("input"));
        }
}

// Fills the folder with one file per case and compares what is left: a.ddd, b.kyrp, c5.kyrp and
// f.kyrp give devices, in that order. The version limit is tested on both sides, 4 being refused
// and 5 accepted.
TEST_F(DemoFolder, ScanLoadsProjectsInNameOrderAndSkipsRefusedOnes)
{
    // Written before a.ddd, so the expected order cannot come from the order of creation.
    makeProject(QStringLiteral("b.kyrp"), QStringLiteral("Bravo"));
    makeProject(QStringLiteral("a.ddd"), QStringLiteral("Alpha"));
    makeProject(QStringLiteral("c.kyrp"), QStringLiteral("Charlie"), 154,
                QStringLiteral("UPDATE project_settings SET file_version = 4;"));
    makeProject(QStringLiteral("c5.kyrp"), QStringLiteral("Charlie5"), 154,
                QStringLiteral("UPDATE project_settings SET file_version = 5;"));
    makeFile(QStringLiteral("d.kyrp"), QByteArray("not a database, only bytes"));
    // The converter of the test repository has no image for this type's presets.
    makeProject(QStringLiteral("e.kyrp"), QStringLiteral("Echo"), 134);
    // An invalid demo name: the device shows the name of the project loaded before it.
    makeProject(QStringLiteral("f.kyrp"), QString(40, 'x'));
    makeProject(QStringLiteral("g.txt"), QStringLiteral("Golf"));
    // A directory whose name matches the project suffix must not give a device either.
    ASSERT_TRUE(QDir(m_folder).mkdir(QStringLiteral("h.kyrp")));

    OstTest::LogCapture log;
    auto demo = controller(true);
    EXPECT_EQ(demoNames(demo->fileDevices()), (QStringList{"Alpha", "Bravo", "Charlie5", "Charlie5"}));
    ASSERT_EQ(demo->fileDevices().size(), 4);
    EXPECT_EQ(demo->fileDevices()[0]->uniqueId(), kFirstDemoId);
    // Follows directly on the first id, as both projects load without a refusal between them.
    EXPECT_EQ(demo->fileDevices()[1]->uniqueId(), kFirstDemoId + 1);
    const QString dir = m_folder + QLatin1Char('/');
    EXPECT_EQ(
        log.count(
            QStringLiteral("File version of %1c.kyrp too old for Demo Device creation, version= 4").arg(dir)),
        1);
    EXPECT_EQ(
        log.count(QStringLiteral("Project file used for Demo Device %1d.kyrp is broken, code 2").arg(dir)),
        1);
    EXPECT_EQ(
        log.count(QStringLiteral("Project file used for Demo Device %1e.kyrp gives no device:").arg(dir)), 1);
    // Both the "is broken" and the "gives no device" messages contain this text, so zero rules out
    // either one for the project at the accepted version.
    EXPECT_EQ(log.count(QStringLiteral("Demo Device %1c5.kyrp").arg(dir)), 0);
    EXPECT_EQ(log.count(QStringLiteral("g.txt")), 0);
}

// Three files test the routing: one names the third and first devices, one names an id that no
// device has, and one is cut-off JSON. Just the first may lead to submissions.
TEST_F(DemoFolder, ControllerFilesReachTheDevicesTheyName)
{
    for (const char *name : {"a.kyrp", "b.kyrp", "c.kyrp"})
        makeProject(QString::fromLatin1(name), QString::fromLatin1(name).left(1));
    makeCusConFile(QStringLiteral("two.cuscon"), QStringLiteral("two"), {kFirstDemoId + 2, kFirstDemoId});
    makeCusConFile(QStringLiteral("none.cuscon"), QStringLiteral("none"), {0x1234});
    makeFile(QStringLiteral("bad.cuscon"), QByteArray("{"));
    OstTest::LogCapture log;
    auto demo = controller(true);
    const QList<Tav::KyrMockDevice *> devices = demo->fileDevices();
    ASSERT_EQ(devices.size(), 3);
    // One submission for each device that two.cuscon names. The line is logged while the
    // controller is being built, so it can be counted without waiting, unlike the "Success:" lines
    // below.
    EXPECT_EQ(log.count(QStringLiteral("Sending CusCon")), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count(QStringLiteral("Success:")) == 2; }, 10000));
    EXPECT_TRUE(devices[0]->cusCons().contains("two"));
    EXPECT_FALSE(devices[1]->cusCons().contains("two"));
    EXPECT_TRUE(devices[2]->cusCons().contains("two"));
    for (Tav::KyrMockDevice *d : devices)
        EXPECT_FALSE(d->cusCons().contains("none"));
    // The reader's own debug line names the file; the controller says nothing of it.
    EXPECT_EQ(log.count(QStringLiteral("Demo none")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Failed:")), 0);
}

// Destroys the controller between the sending of a custom controller and its answer. No result may
// be reported afterwards.
TEST_F(DemoFolder, DestroyedWithASubmissionPending)
{
    makeProject(QStringLiteral("a.kyrp"), QStringLiteral("A"));
    makeCusConFile(QStringLiteral("a.cuscon"), QStringLiteral("late"), {kFirstDemoId});
    OstTest::LogCapture log;
    auto demo = controller(true);
    ASSERT_EQ(log.count(QStringLiteral("Sending CusCon")), 1);
    demo.reset();
    // Longer than the delay of 500 that folder devices start with, so an answer still on its way
    // would have come in and been logged by now.
    QTest::qWait(700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log.count(QStringLiteral("Success:")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Failed:")), 0);
}

// The controller keeps two lists: devices loaded from the folder and devices created on request.
// Switching must change the first list and leave the second alone.
TEST_F(DemoFolder, SwitchingTheFolderDevicesLeavesCreatedOnes)
{
    makeProject(QStringLiteral("a.kyrp"), QStringLiteral("A"));
    makeProject(QStringLiteral("made.kyrp"), QStringLiteral("Made"));
    auto demo = controller(true);
    // The scan picks up made.kyrp as well, so this project appears once here and once more as a
    // created device.
    ASSERT_EQ(demo->fileDevices().size(), 2);
    const std::unique_ptr<Tav::DbManager> project =
        Tav::DbManager::openReadOnly(&binaryTestRepo(), QDir(m_folder).filePath(QStringLiteral("made.kyrp")));
    demo->createDemoDevice(project.get());
    ASSERT_EQ(demo->createdDevices().size(), 1);
    Tav::KyrMockDevice *made = demo->createdDevices().first();
    EXPECT_EQ(made->name(), QStringLiteral("Made"));
    // Created devices have the short delay from the start, without any switch.
    EXPECT_EQ(static_cast<Ost::MockCommunicator *>(made->communicator())->responseDelay(), 5);

    // Folder devices are already online after loading, so the first round repeats the current
    // state. The other rounds go off, on and off again, which shows that a device can come back.
    for (bool on : {true, false, true, false}) {
        demo->setDemoDevicesOnline(on);
        for (Tav::KyrMockDevice *d : demo->fileDevices()) {
            EXPECT_EQ(d->isOnline(), on);
            EXPECT_EQ(static_cast<Ost::MockCommunicator *>(d->communicator())->responseDelay(), 5);
        }
        // Checks the behaviour and not just the flag: the request finishes exactly when the
        // devices were switched on.
        EXPECT_EQ(demoAnswers(demo->fileDevices().first()), on);
        EXPECT_TRUE(made->isOnline());
        EXPECT_TRUE(demoAnswers(made));
    }
}
