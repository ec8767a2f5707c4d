// Requests and a firmware upload whose device is deleted after they sent, while the answer is on its way on
// a communicator that outlives the device (as the manager's do): they fail, send nothing more, and never
// touch the deleted device (the sanitizer build reports any read of it).

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/device/firmware/presetbackup.h"
#include "core/device/protocol/protocolversion.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/renamepresetrequest.h"
#include "core/device/requests/simplecommandrequest.h"
#include "tests/core/device/firmware/uploadbench.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using Ost::AbstractRequest;
using Ost::FirmwareUploader;

namespace {

// Message types under which the scripted device keeps its answers: preset images in readData, the
// identify answer in answerPayloads.
constexpr quint8 GonePresetMsg = 6;
constexpr quint8 GoneIdentifyMsg = 17;

// Single turns of the event loop until the condition holds; false when it never does.
template<typename Condition> bool turnUntil(Condition condition, int guardMs = 10000)
{
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(guardMs);
    // The condition is tested before the first turn, so one that already holds costs no event. The
    // guard can only run out inside processEvents(), which makes it a limit on the loop but not on
    // a single handler that blocks.
    while (!condition() && guard.isActive())
        QCoreApplication::processEvents();
    // Asked once more, so that a condition met on the very turn in which the guard ran out still
    // counts as met.
    return condition();
}

// The program's commands the device got (its block messages and cancels carry "RES").
int commandsOf(const OstTest::ScriptedDevice &device)
{
    int n = 0;
    // Without the RES filter, the block messages and cancels that finish a running transfer would
    // count as new commands, and the before and after comparisons would fail on them.
    for (const QByteArray &m : device.received)
        n += Ost::BasicHeader(m).flag(Ost::BasicHeader::RES) ? 0 : 1;
    return n;
}

// A device-data entry of type 0x9a named "Amp".
QByteArray goneEntry()
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    e[0] = char(0x9a);
    e.replace(33, 3, "Amp");
    return e;
}

// Byte i is seed + 11 * i, cut to eight bits: 'a' gives 97, 108, 119 and so on. As 11 is odd, the
// pattern repeats only after 256 bytes, and images of different seeds differ at every position.
QByteArray goneImage(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 11);
    return b;
}

} // namespace

TEST(DeviceGone, RequestsFailAbortedAndLeaveTheDeletedDeviceAlone)
{
    struct GoneCase
    {
        const char *what;
        std::function<void(OstTest::ScriptedDevice &)> setUp;
        // Makes the device on the communicator and starts the request on it.
        std::function<AbstractRequest *(Ost::DeviceCommunicator *, Ost::Device *&)> start;
    };
    // TestDevice has a communicator of its own, which would be deleted along with it. The override
    // puts the device on the test's communicator, which is still there to deliver the answer
    // afterwards.
    const auto testDevice = [](Ost::DeviceCommunicator *comm) {
        auto *device = new OstTest::TestDevice(1);
        device->commOverride = comm;
        return device;
    };
    // Each start function hands the device out through its reference parameter, so that the test
    // can delete it while it holds the request. Only the first row calls send(); the requests of
    // the others get going without it.
    const GoneCase cases[] = {
        {"a simple command whose answer carries a notification",
         [](OstTest::ScriptedDevice &d) {
             d.answerPayloads[GoneIdentifyMsg] = QByteArray::fromHex("80000000");
         },
         [&](Ost::DeviceCommunicator *comm, Ost::Device *&device) -> AbstractRequest * {
             device = testDevice(comm);
             auto *r = new Ost::SimpleCommandRequest(device, [](Ost::AbstractDeviceCommandFactory *f) {
                 return QList<Ost::DeviceCommand>{f->identify(0)};
             });
             r->send();
             return r;
         }},
        {"a preset retrieval",
         [](OstTest::ScriptedDevice &d) { d.readData[GonePresetMsg] = goneImage(700, 'r'); },
         [&](Ost::DeviceCommunicator *comm, Ost::Device *&device) -> AbstractRequest * {
             device = testDevice(comm);
             return device->createRetrievePresetRequest({3, 0, 0}, 0);
         }},
        {"a submit of three images through the syncer", [](OstTest::ScriptedDevice &) {},
         [&](Ost::DeviceCommunicator *comm, Ost::Device *&device) -> AbstractRequest * {
             auto *test = testDevice(comm);
             device = test;
             auto *syncer = new Ost::PresetListSyncerUserBase(test);
             test->useSyncer(syncer);
             // Three images mean that there is more to send after the first command, so a syncer
             // that carried on after the deletion would show up in the command count.
             return syncer->submitPresetToIndex(
                 {goneImage(600, 'a'), goneImage(600, 'b'), goneImage(600, 'c')}, {3, 0, 0}, false);
         }},
        {"a rename", [](OstTest::ScriptedDevice &d) { d.readData[GonePresetMsg] = goneImage(300, 'n'); },
         [&](Ost::DeviceCommunicator *comm, Ost::Device *&device) -> AbstractRequest * {
             device = testDevice(comm);
             return new Ost::RenamePresetRequest(device, QStringLiteral("New"), {3, 0, 0});
         }},
        {"a device-data submit", [](OstTest::ScriptedDevice &) {},
         [&](Ost::DeviceCommunicator *comm, Ost::Device *&device) -> AbstractRequest * {
             device = testDevice(comm);
             return device->submitDeviceInfoRequest(QByteArray::fromHex("0732"), 0);
         }},
        {"a device-data query of a directly connected device",
         [](OstTest::ScriptedDevice &d) { d.answerPayloads[2] = QByteArray(2, '\0') + goneEntry(); },
         [](Ost::DeviceCommunicator *comm, Ost::Device *&device) -> AbstractRequest * {
             // Gets the test's communicator through its constructor and needs no override.
             device = new Ost::DirectlyConnectedDevice(
                 comm, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), 0x1234, Ost::V2);
             return Ost::Device::queryDeviceData(device);
         }},
    };
    for (const GoneCase &c : cases) {
        SCOPED_TRACE(c.what);
        OstTest::LoopbackCommunicator comm;
        c.setUp(comm.device);
        Ost::Device *device = nullptr;
        AbstractRequest *request = c.start(&comm, device);
        // Stops at the first moment at which something is queued on the communicator but not
        // delivered, the window in which the device has to vanish.
        ASSERT_TRUE(turnUntil([&] { return !comm.queued.isEmpty(); }));
        // Its first command is out and answered; the answer has not reached the request yet.
        ASSERT_FALSE(request->isFinished());
        // Counted before the deletion, so that a command sent from within the device's destructor
        // would be noticed as well.
        const int commandsBefore = commandsOf(comm.device);
        delete device;
        // The request may already have failed during the deletion or may fail only now; the
        // outcome has to be the same, a single end with Aborted.
        const auto outcome = OstTest::runRequest(request);
        EXPECT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(outcome.reason, AbstractRequest::Aborted);
        // Whatever was still on its way arrives; nothing new goes out for the deleted device.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(commandsOf(comm.device), commandsBefore);
        // processEvents() leaves objects marked by deleteLater() alone here, so they are deleted
        // explicitly, while the communicator still exists and before the next case starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(DeviceGone, AnUploadEndsOnceWhenItsDeviceIsDeleted)
{
    struct UploadCase
    {
        const char *what;
        bool backup;
        // Tells from the messages received and the log texts so far whether the upload has reached
        // the point at which the device is to be deleted.
        std::function<bool(const OstTest::ScriptedDevice &, const QStringList &)> goneWhen;
        FirmwareUploader::Status status;
    };
    // The expected status depends on how far the upload got: Aborted while only presets were being
    // read, Failed once firmware was going out, since the device may then be left with part of it.
    const UploadCase cases[] = {
        {"while the presets are saved", true,
         [](const OstTest::ScriptedDevice &d, const QStringList &) { return !d.received.isEmpty(); },
         FirmwareUploader::Aborted},
        {"while the firmware goes out", false,
         [](const OstTest::ScriptedDevice &d, const QStringList &) {
             for (const QByteArray &m : d.received) {
                 const Ost::BasicHeader h(m);
                 // Only the message that opens the firmware transfer matches, so the device goes
                 // after the transfer began and, with 3000 bytes of firmware to send, before the
                 // test has waited for its end.
                 if (h.messageType() == uploadtest::FirmwareMsg && h.isBlockStart())
                     return true;
             }
             return false;
         },
         FirmwareUploader::Failed},
        {"while the device restarts", false,
         [](const OstTest::ScriptedDevice &, const QStringList &texts) {
             return !texts.isEmpty() && texts.last().endsWith(QLatin1String("is initiating the update..."));
         },
         FirmwareUploader::Failed},
    };
    for (const UploadCase &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        uploadtest::NamedLoopback comm;
        comm.device.answerPayloads[uploadtest::VersionMsg] = uploadtest::versionAnswer();
        comm.device.readData[GonePresetMsg] = goneImage(300, 'p');
        auto *device = new OstTest::TestDevice(1);
        device->commOverride = &comm;
        // Gives the device the name "Amp", which the error text at the end has to contain although
        // the device no longer exists by then.
        device->data = Ost::DeviceData::fromEntries({goneEntry()});
        device->useSyncer(new Ost::PresetListSyncerUserBase(device));
        uploadtest::FakeBootloaderRepository repository;
        FirmwareUploader uploader(QStringLiteral("tftp_tmp"), &repository);
        uploader.setTimeout(500);
        Ost::PresetBackup backup;
        QStringList texts;
        QList<FirmwareUploader::Status> ends;
        QObject::connect(&uploader, &FirmwareUploader::logOutputAvailable,
                         [&](const QString &text) { texts << text; });
        QObject::connect(&uploader, &FirmwareUploader::finished,
                         [&](FirmwareUploader::Status s) { ends << s; });
        uploader.identifyFirmware(
            uploadtest::writeFile(dir, QStringLiteral("fw.bin"), uploadtest::fwuFile(3000)));
        // Without a backup the presets are not saved first, which takes the two later cases
        // straight to the firmware.
        uploader.start(device, c.backup ? &backup : nullptr, true);
        ASSERT_TRUE(turnUntil([&] { return c.goneWhen(comm.device, texts); }));
        // The upload must still be running here, or the end recorded later would not be the work
        // of the deletion.
        ASSERT_TRUE(ends.isEmpty());
        const int commandsBefore = commandsOf(comm.device);
        delete device;
        ASSERT_TRUE(turnUntil([&] { return !ends.isEmpty(); }));
        // The extra turns leave time for a second finished signal; the comparison with a list of
        // one status would then fail.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(ends, QList<FirmwareUploader::Status>{c.status});
        EXPECT_EQ(uploader.state(), FirmwareUploader::Idle);
        // The uploader must have let go of its pointer, as a caller that asked for the device
        // would otherwise get a deleted one.
        EXPECT_EQ(uploader.device(), nullptr);
        EXPECT_EQ(uploader.statusTitle(), QStringLiteral("Disappeared"));
        EXPECT_EQ(texts.last(),
                  QStringLiteral("<b>Error:</b> Amp was removed while the update ran; its outcome is "
                                 "unknown."));
        // Neither the rest of the firmware nor a preset request may follow for a device that is
        // gone.
        EXPECT_EQ(commandsOf(comm.device), commandsBefore);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
