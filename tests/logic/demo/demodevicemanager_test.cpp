// Demo devices registered with the real device manager, beside a device it found on loopback (the scripted
// UDP device, its device-data answer packed by Python's struct).

#include "logic/devices/devicemanager.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/transport/ipdataexchanger.h"
#include "logic/demo/amp2mockdevice.h"
#include "logic/demo/demodevicecontroller.h"
#include "logic/demo/kyrmockdevice.h"
#include "logic/demo/mockfactory.h"
#include "logic/demo/weqmockdevice.h"
#include "logic/devices/syncinterest.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/devices/syncmanageramp2.h"
#include "logic/devices/syncmanagerspeaker.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/presetlistsqlmodel.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/scriptedudpdevice.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QHostAddress kDemoLoopback(QStringLiteral("127.0.0.1"));
// Upper limit for each wait in these tests, whether for the Python process, the discovery signal
// or the sync states. A wait ends as soon as its condition holds.
constexpr int kDemoWaitMs = 10000;

// struct.pack of a device-data answer: two header bytes, one 68-byte entry of the type, named "found".
QByteArray foundDeviceData(int type)
{
    QProcess python;
    // The "<" in the format means little-endian without hidden padding, so the fields add up by
    // hand: 8 + 6 + 12 + 3 + 4 + 32 + 1 + 2 = 68 bytes. With the two header bytes the answer is 70
    // bytes long. The 32-byte name field is filled up with zeros after "found".
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import struct,sys\n"
                        "e = struct.pack('<HBBIHHHIIIBBB4x32sB2x', %1, 0, 0, 0x01000400, 0, 0, 0, 0, 0, "
                        "0, 0, 1, 0, b'found', 1)\n"
                        "assert len(e) == 68\n"
                        "sys.stdout.buffer.write(b'\\0\\0' + e)\n")
             .arg(type)});
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(python.waitForFinished(kDemoWaitMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    return python.readAllStandardOutput();
}

// The device manager for 127.0.0.1 with the scripted device found on it.
class DemoBesideFound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Tav::resetMockUniqueIdCounter();
        udp = std::make_unique<OstTest::ScriptedUdpDevice>(Ost::V2, 0x4242, kDemoLoopback);
        // The answer has to be in place before polling starts below, or the device could be asked
        // for its data without having any to give.
        udp->messages().answerPayloads[2] = foundDeviceData(100);
        // The manager only reads the repository; it asks for a mutable one.
        manager = std::make_unique<Tav::DeviceManager>(const_cast<BinaryTestRepo *>(&binaryTestRepo()),
                                                       kDemoLoopback, udp->port(), 40);
        manager->ipDataExchanger()->setWatchlist({udp->address()});
        // The spy is connected before polling begins, so that the signal cannot be missed.
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        manager->initIpPolling();
        ASSERT_TRUE(found.wait(kDemoWaitMs));
        foundDevice = found.at(0).at(0).value<Ost::Device *>();
        ASSERT_NE(qobject_cast<Ost::DirectlyConnectedDevice *>(foundDevice), nullptr);
    }
    void TearDown() override { endManager(); }
    // The device manager goes before the demo devices it follows, as in the manager window.
    void endManager()
    {
        // A test may already have ended the manager itself. TearDown then calls this a second time
        // and finds nothing to do.
        if (!manager)
            return;
        // The pulses are stopped first, then events run for a short while, and then the manager is
        // destroyed. Deletions it left to deleteLater() are carried out at once by the last call.
        manager->stopConnectionPulses();
        QTest::qWait(50);
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Registers the mock and checks what the manager made of it.
    Tav::AbstractSyncManager *registerDemo(Ost::MockDevice *mock)
    {
        // Taken before addDevice() so that they can be compared with what the mock holds
        // afterwards.
        Ost::BinaryConverter *converter = mock->binaryConverter();
        Ost::PresetListSyncer *syncer = mock->presetListSyncer();
        const Ost::DeviceData data = mock->deviceData();
        QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
        manager->addDevice(mock);
        // No event loop runs between addDevice() and this line, so the signal must be emitted
        // within the call itself.
        EXPECT_EQ(found.count(), 1);
        // value(0) gives an empty result when no signal came, so a missing signal shows up as a
        // failed comparison and not as an access out of range.
        EXPECT_EQ(found.value(0).value(0).value<Ost::Device *>(), mock);
        // Registered, not initialised: the mock keeps its own converter, syncer and data.
        EXPECT_EQ(mock->binaryConverter(), converter);
        EXPECT_EQ(mock->presetListSyncer(), syncer);
        EXPECT_EQ(mock->deviceData(), data);
        return manager->syncManagerForDevice(mock);
    }

    // Waits until all the given categories are in sync in the same pass. Each pass reads the
    // states anew, so a category that falls out of sync again delays the result. Returns false
    // after kDemoWaitMs.
    static bool inStep(Tav::AbstractSyncManager *sync, std::initializer_list<int> categories)
    {
        return QTest::qWaitFor(
            [&] {
                for (int c : categories)
                    if (sync->categoryLinkState(c) != Tav::AbstractSyncManager::InSync)
                        return false;
                return true;
            },
            kDemoWaitMs);
    }

    std::unique_ptr<OstTest::ScriptedUdpDevice> udp;
    std::unique_ptr<Tav::DeviceManager> manager;
    Ost::Device *foundDevice = nullptr;
};

// Makes a mock of the given type from the default description, with a short response delay to keep
// the tests quick. The caller owns it and must keep it alive until the manager is gone.
std::unique_ptr<Ost::MockDevice> demoMock(int type)
{
    Tav::MockDescription d = Tav::defaultMockDescription(&binaryTestRepo());
    d.setDeviceTypeId(quint16(type));
    std::unique_ptr<Ost::MockDevice> mock(Tav::createMockDevice(d, true));
    mock->setResponseDelay(2);
    return mock;
}

} // namespace

TEST_F(DemoBesideFound, EachKindGetsItsSyncManagerInStep)
{
    const auto kyr = demoMock(154);
    const auto amp2 = demoMock(176);
    const auto weq = demoMock(273);
    ASSERT_NE(qobject_cast<Tav::KyrMockDevice *>(kyr.get()), nullptr);
    ASSERT_NE(qobject_cast<Tav::Amp2MockDevice *>(amp2.get()), nullptr);
    ASSERT_NE(qobject_cast<Tav::WeqMockDevice *>(weq.get()), nullptr);
    // The live preset is read against its base: the Kyr runs a stored preset.
    auto *kyrMock = static_cast<Tav::KyrMockDevice *>(kyr.get());
    kyrMock->addPreset(*binaryTestRepo().preset(6500), false);
    // A preset must be stored before it can be recalled, and the recall has to finish before
    // registration, so that the mock is already running it when its sync manager starts.
    ASSERT_TRUE(OstTest::runRequest(kyr->recallPresetRequest(kyrMock->presetList().indexAt(0), 0)).finished);

    auto *onKyr = qobject_cast<Tav::SyncManagerAmp *>(registerDemo(kyr.get()));
    auto *onAmp2 = qobject_cast<Tav::SyncManagerAmp2 *>(registerDemo(amp2.get()));
    auto *onWeq = qobject_cast<Tav::SyncManagerSpeaker *>(registerDemo(weq.get()));
    ASSERT_NE(onKyr, nullptr);
    ASSERT_NE(onAmp2, nullptr);
    ASSERT_NE(onWeq, nullptr);
    // The device found on loopback is known to the manager but has no sync manager, unlike the
    // three mocks just registered.
    EXPECT_EQ(manager->syncManagerForDevice(foundDevice), nullptr);

    using S = Tav::AbstractSyncManager;
    // The casts bring three different pointer types to their common base, which the list in a
    // range-based loop needs.
    for (S *sync : {static_cast<S *>(onKyr), static_cast<S *>(onAmp2), static_cast<S *>(onWeq)})
        EXPECT_TRUE(inStep(sync, {S::PresetList, S::DeviceData})) << sync->metaObject()->className();

    // Interest in the live preset is declared before waiting for that category, and the object
    // stays in scope during the wait.
    Tav::SyncInterest livePreset({S::Preset}, onKyr);
    EXPECT_TRUE(inStep(onKyr, {S::Preset}));
    // A second registration (a mock coming back online) adds no second manager.
    manager->addDevice(kyr.get());
    EXPECT_EQ(manager->syncManagerForDevice(kyr.get()), onKyr);
    // Called here and not left to TearDown, because the mocks are locals and would be destroyed
    // before TearDown runs.
    endManager();
}

TEST_F(DemoBesideFound, FolderDevicesRegisterOnceAcrossSwitches)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Points the data home into the temporary folder while the working project is open, so that
    // its files stay out of the user's own. The old value is put back after the scope below has
    // closed the database.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString project = home.filePath(QStringLiteral("demo-device-v1.kyrp"));
    {
        std::unique_ptr<Tav::DbManager> working =
            Tav::DbManager::openWorkingProject(&binaryTestRepo(), nullptr);
        working->clear();
        working->setDeviceTypeId(154);
        ASSERT_TRUE(working->presetListModel()->appendEmptyRow());
        ASSERT_TRUE(
            working->presetListModel()->insertPreset(QStringLiteral("One"), *binaryTestRepo().preset(6500)));
        ASSERT_TRUE(working->saveAs(project));
    }
    qputenv("XDG_DATA_HOME", oldData);

    // No scan is asked for, so the project must carry the default name demo-device-v1.kyrp to be
    // loaded.
    auto demo =
        std::make_unique<Tav::DemoDeviceController>(&binaryTestRepo(), manager.get(), false, home.path());
    ASSERT_EQ(demo->fileDevices().size(), 1);
    Ost::Device *device = demo->fileDevices().first();
    // Created after the controller, so the single signal expected below has to come from the
    // switching. Going off and on again must not announce the device a second time.
    QSignalSpy found(manager.get(), &Tav::DeviceManager::deviceFound);
    for (bool on : {true, false, true}) {
        demo->setDemoDevicesOnline(on);
        EXPECT_EQ(device->isOnline(), on);
    }
    EXPECT_EQ(found.count(), 1);
    auto *sync = qobject_cast<Tav::SyncManagerAmp *>(manager->syncManagerForDevice(device));
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(inStep(sync, {Tav::AbstractSyncManager::PresetList, Tav::AbstractSyncManager::DeviceData}));
    // The manager follows the demo devices, so it has to go before the controller that provides
    // them. Both steps are explicit because demo would otherwise be destroyed before TearDown ends
    // the manager.
    endManager();
    demo.reset();
}
