// The firmware dialogs of one device: the upload dialog over a real uploader and the scripted UDP device
// (version 1 fetching by tftp-hpa), the take-over question run by Qt itself, and the USB-drive update over a
// socat pty with folders standing for the mounted volumes.

#include "core/device/protocol/basicheader.h"
#include "core/device/transport/slipdataexchanger.h"
#include "ui/manager/firmware/firmwareupdatedialog.h"
#include "ui/manager/firmware/serialdrivefwudialog.h"
#include "ui/manager/window/asktakeoverconnection.h"

#include "tests/core/device/firmware/udpbench.h"
#include "tests/core/device/support/loopbackcommunicator.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/serialdevice.h"
#include "tests/ui/manager/firmware/firmwarefiles.h"
#include "tests/ui/manager/upload/uploadbench.h"
#include "ui/kit/quitguard.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

namespace fwdialogtest {

using OstTest::ScriptedDialogs;

// A device on the loopback communicator with the given firmware word and name.
struct NamedDevice
{
    // The firmware word carries one part of the version per byte, highest first: the wording test
    // passes 0x01020304 and expects the dialog to speak of version 1.2.3.4.
    NamedDevice(quint32 firmware, const char *name)
        : device(&comm, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))), 0x99, Ost::V2)
    {
        device.init(Ost::DeviceData::fromEntries({OstTest::deviceEntry(300, 0, 0, 1, firmware, name)}),
                    nullptr, nullptr, 1, {}, nullptr);
    }
    // Declared before the device, which is built with a pointer to it. Members are destroyed in
    // reverse order, so the communicator outlives the device.
    OstTest::LoopbackCommunicator comm;
    Ost::DirectlyConnectedDevice device;
};

// Tells the stage of the dialog by the first of three widgets that is visible: the button box
// before the start, the progress bar during the upload, the close button after its end. Qt counts
// a child as visible only while its window is shown, so the dialog needs show() first; for a
// hidden dialog the result is empty.
QString pageShown(FirmwareUpdateDialog &dialog)
{
    for (const char *name : {"buttonBox", "progressBar", "closeButton"})
        if (dialog.findChild<QWidget *>(QLatin1String(name))->isVisible())
            return QLatin1String(name);
    return {};
}

// The part of the message that does not depend on the target. The label is compared as a whole, so
// the tabs and line breaks in here count as much as the words.
QString noteText()
{
    return QStringLiteral(
        "\n\t<p>Please note:</p>\n\t<p><strong>Interrupting the update process may break your "
        "device.</strong>"
        "<br/>\n\tBefore you start, please check that ...</p>\n\t<ul>\n\t<li>... your computer is attached "
        "to a "
        "reliable power supply.</li>\n\t<li>... your computer is connected to the device via a reliable "
        "(wired)\n\tnetwork.</li>\n\t</ul>\n");
}

} // namespace fwdialogtest

using namespace fwdialogtest;

TEST(FirmwareUpdateDialog, WordingFollowsTheTargetAgainstTheDevicesVersion)
{
    struct Case
    {
        const char *what;
        // When false, setTargetVersion() is not called and the version of the row plays no part.
        bool target;
        Ost::FirmwareVersionNumber version;
        const char *name;
        // Text expected in front of the note. It is compared together with the note, so an empty
        // lead demands that the label holds nothing else.
        const char *lead;
        const char *button;
    } cases[] = {
        {"no target: the note alone", false, {}, "Amp", "", "Start"},
        {"an update",
         true,
         {1, 2, 4, 0},
         "Amp",
         "<p>You are about to update the firmware on \"Amp\" from "
         "version 1.2.3.4 to version 1.2.4.0.</p>",
         "Start Update"},
        {"a downgrade to a beta",
         true,
         {1, 2, 2, 100},
         "Amp",
         "<p>You are about to <strong>downgrade</strong> "
         "\"Amp\" from firmware version 1.2.3.4 to version 1.2.2.100-beta.</p>",
         "Downgrade Firmware"},
        {"a reinstall: version first, name unquoted",
         true,
         {1, 2, 3, 4},
         "Amp",
         "<p>You are about to <strong>reinstall firmware version 1.2.3.4</strong> on Amp.</p>",
         "Reinstall Firmware"},
        {"markup and placeholders of a name stay text",
         true,
         {2, 0, 0, 0},
         "<b>%3</b> & %2",
         "<p>You are about to update the firmware on \"&lt;b&gt;%3&lt;/b&gt; &amp; %2\" from version 1.2.3.4 "
         "to version 2.0.0.0.</p>",
         "Start Update"},
    };
    for (const Case &k : cases) {
        NamedDevice d(0x01020304, k.name);
        Ost::FirmwareUploader uploader(QStringLiteral("tftp_tmp"), nullptr);
        FirmwareUpdateDialog dialog(&uploader, &d.device);
        if (k.target)
            dialog.setTargetVersion(k.version);
        // In the last row the name must arrive escaped, with its %2 and %3 intact. Filling the
        // text by one arg() call after another would replace such placeholders once the name had
        // been inserted.
        EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
                  QString::fromUtf8(k.lead) + noteText())
            << k.what;
        EXPECT_EQ(dialog.findChild<QPushButton *>(QStringLiteral("startButton"))->text(), k.button) << k.what;
        // The title is expected with the raw name, because a window title is not rich text and
        // entities would be shown literally.
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Firmware Upload on ") + QString::fromUtf8(k.name));
    }
}

// No upload runs here: the test emits the uploader's signals itself and reads what the dialog
// makes of them.
TEST(FirmwareUpdateDialog, ProgressRoundsAndMessagesReplaceTheNote)
{
    NamedDevice d(0x01000000, "Amp");
    Ost::FirmwareUploader uploader(QStringLiteral("tftp_tmp"), nullptr);
    FirmwareUpdateDialog dialog(&uploader, &d.device);
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // The fraction is scaled to 100 and rounded, not cut off: 0.555 shows 56 and 0.554 shows 55.
    // The closing 0.0 after 1.0 checks that the bar also goes back.
    for (const auto &[fraction, shown] : {std::pair{0.555, 56}, {0.554, 55}, {1.0, 100}, {0.0, 0}}) {
        Q_EMIT uploader.transferProgressed(fraction);
        EXPECT_EQ(bar->value(), shown) << fraction;
    }
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("messageLabel"));
    Q_EMIT uploader.logOutputAvailable(QStringLiteral("Preparing"));
    EXPECT_EQ(label->text(), QStringLiteral("Preparing"));
    // Setting a target after a message has already replaced the note must not stop the next
    // message from taking over the label.
    dialog.setTargetVersion({1, 0, 0, 0});
    // Messages are passed on with their markup untouched, unlike the device name, which is
    // escaped.
    Q_EMIT uploader.logOutputAvailable(QStringLiteral("<b>Error:</b> gone"));
    EXPECT_EQ(label->text(), QStringLiteral("<b>Error:</b> gone"));
}

TEST(FirmwareUpdateDialog, CancelBeforeTheStartSendsNothing)
{
    // The bench is built before the dialog and so outlives it; the dialog works on the bench's
    // uploader and device.
    udptest::UdpBench bench(udptest::Fetch::Never, Ost::V2);
    bench.uploader.identifyFirmware(
        uploadtest::writeFile(bench.dir, QStringLiteral("fw.sfwu"), uploadtest::fwuFile(300)));
    FirmwareUpdateDialog dialog(&bench.uploader, bench.device.get());
    dialog.show();
    EXPECT_EQ(pageShown(dialog), QStringLiteral("buttonBox"));
    dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // A condition that is never true turns waitUntil() into a fixed wait, which gives a message
    // sent by mistake the time to arrive before the counters are read.
    OstTest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(bench.switches, 0);
    // The uploader reports no end either, since an upload that was not started has nothing to
    // finish.
    EXPECT_TRUE(bench.ends.isEmpty());
}

TEST(FirmwareUpdateDialog, ADeviceDeletedBeforeTheStartEndsTheUploadAborted)
{
    // Held by pointer so that the device can be destroyed while the dialog and the uploader live
    // on.
    auto d = std::make_unique<NamedDevice>(0x01020304, "Amp");
    Ost::FirmwareUploader uploader(QStringLiteral("tftp_tmp"), nullptr);
    QList<Ost::FirmwareUploader::Status> ends;
    QObject::connect(&uploader, &Ost::FirmwareUploader::finished,
                     [&](Ost::FirmwareUploader::Status s) { ends << s; });
    FirmwareUpdateDialog dialog(&uploader, &d->device);
    dialog.show();
    // This destroys the device together with its communicator. The calls below then have to cope
    // with a device that is gone, both when the wording is renewed and when the upload starts.
    d.reset();
    dialog.setTargetVersion({1, 2, 4, 0});
    dialog.findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    ASSERT_TRUE(OstTest::waitUntil([&] { return !ends.isEmpty(); }));
    // Comparing the whole list also demands that the end is reported once, not merely that it was
    // an abort.
    EXPECT_EQ(ends, QList<Ost::FirmwareUploader::Status>{Ost::FirmwareUploader::Aborted});
    EXPECT_EQ(pageShown(dialog), QStringLiteral("closeButton"));
}

// Start, then Escape and the close button while the uploader works; the end offers Close, which Escape
// now also reaches.
TEST(FirmwareUpdateDialog, UploadsOverUdpAndCannotBeBrokenOff)
{
    struct Case
    {
        const char *what;
        int version;
        udptest::Fetch fetch;
        QByteArray file;
        Ost::FirmwareUploader::Status end;
        // Value of the bar after the end: 100 for a finished transfer, 0 where the device fetched
        // nothing.
        int progress;
    } cases[] = {
        {"version 2 over UDP", Ost::V2, udptest::Fetch::Never, uploadtest::fwuFile(1200),
         Ost::FirmwareUploader::Succeeded, 100},
        {"version 1 fetched by tftp", Ost::V1, udptest::Fetch::WhileAway, uploadtest::v1ImageFile(1500),
         Ost::FirmwareUploader::Succeeded, 100},
        {"version 1 never fetching", Ost::V1, udptest::Fetch::Never, uploadtest::v1ImageFile(600),
         Ost::FirmwareUploader::Aborted, 0},
    };
    for (const Case &k : cases) {
        udptest::UdpBench bench(k.fetch, k.version);
        // Short only where the time-out is what the case tests: a device that fetches keeps the default.
        if (k.fetch == udptest::Fetch::Never)
            bench.uploader.setInitialisationTimeout(1000);
        const QString file = uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), k.file);
        bench.uploader.identifyFirmware(file);
        FirmwareUpdateDialog dialog(&bench.uploader, bench.device.get());
        dialog.show();
        // Counts the attempts to close that the dialog withstood. A dialog that did close adds 100
        // instead of 1, so the later comparison with 1 proves both that the attempt was made and
        // that it failed.
        int refusals = 0;
        // The uploader's messages serve as the moment to interfere, because they arrive while the
        // upload is under way. With the dialog as context object the connection ends with it.
        QObject::connect(&bench.uploader, &Ost::FirmwareUploader::logOutputAvailable, &dialog, [&] {
            // Messages that come while the uploader is idle are outside the upload, and one
            // attempt per run is enough.
            if (bench.uploader.state() == Ost::FirmwareUploader::Idle || refusals > 0)
                return;
            // Escape and a window close reach a QDialog by different ways, reject() and the close
            // event, so both are tried before visibility is checked.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            dialog.close();
            refusals += dialog.isVisible() ? 1 : 100;
            EXPECT_EQ(pageShown(dialog), QStringLiteral("progressBar")) << k.what;
        });
        dialog.findChild<QPushButton *>(QStringLiteral("startButton"))->click();
        // Returns from the assertion with the row's name if the upload does not end, as everything
        // below reads the final state.
        ASSERT_TRUE(bench.runToEnd()) << k.what;
        EXPECT_EQ(bench.ends, QList<Ost::FirmwareUploader::Status>{k.end}) << k.what;
        EXPECT_EQ(refusals, 1) << k.what;
        EXPECT_EQ(pageShown(dialog), QStringLiteral("closeButton")) << k.what;
        // The last message of the uploader has to stay on the label after the end, so the user can
        // still read how the upload went.
        EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("messageLabel"))->text(), bench.texts.last())
            << k.what;
        EXPECT_EQ(dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), k.progress)
            << k.what;
        if (k.fetch == udptest::Fetch::WhileAway) {
            ASSERT_TRUE(bench.client);
            // The fetching client is a process of its own and may still be writing when the
            // uploader has already finished, so its end is awaited before the files are compared.
            bench.client->waitForFinished(5000);
            EXPECT_TRUE(fwfiles::sameFiles(bench.out, file)) << k.what;
        }
        // The same key that was refused during the upload must close the dialog now.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << k.what;
    }
}

// A quit (a window close, a termination signal) while the device takes its firmware waits for the upload's
// end, and the dialog says so; before the start and after the end it runs at once.
TEST(FirmwareUpdateDialog, AQuitDuringTheUploadWaitsForItsEnd)
{
    udptest::UdpBench bench(udptest::Fetch::Never, Ost::V2);
    const QString file =
        uploadtest::writeFile(bench.dir, QStringLiteral("fw.bin"), uploadtest::fwuFile(1200));
    bench.uploader.identifyFirmware(file);
    FirmwareUpdateDialog dialog(&bench.uploader, bench.device.get());
    dialog.show();
    auto *note = dialog.findChild<QLabel *>(QStringLiteral("quitNote"));
    ASSERT_TRUE(note);
    // The number of ends the upload had when each quit ran.
    QList<int> quits;
    // Stands in for leaving the program: it only notes how many ends the upload had reported when
    // it was called.
    const auto quit = [&] { quits << bench.ends.size(); };
    // Nothing guards against quitting before the start, so the callback runs within this call and
    // records 0.
    OstGui::QuitGuard::quitWhenUnguarded(quit);
    EXPECT_EQ(quits, QList<int>{0});
    bool asked = false;
    QObject::connect(&bench.uploader, &Ost::FirmwareUploader::logOutputAvailable, &dialog, [&] {
        if (bench.uploader.state() == Ost::FirmwareUploader::Idle || asked)
            return;
        // Set before the request, so that a further message cannot ask for a second quit; the
        // expected list below has room for one.
        asked = true;
        OstGui::QuitGuard::quitWhenUnguarded(quit);
        // The note has to appear as soon as the quit is held back, not at the end of the upload.
        EXPECT_TRUE(note->isVisible());
    });
    EXPECT_FALSE(note->isVisible());
    dialog.findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    ASSERT_TRUE(bench.runToEnd());
    ASSERT_TRUE(asked);
    // The deferred quit may run a little after the upload's end, so it is awaited and not expected
    // at once.
    ASSERT_TRUE(OstTest::waitUntil([&] { return quits.size() == 2; }, 5000));
    // The second entry is the proof of waiting: 1 means that the end had been reported before the
    // quit ran, while 0 would mean that it ran in the middle of the upload.
    EXPECT_EQ(quits, (QList<int>{0, 1}));
    EXPECT_EQ(bench.ends, QList<Ost::FirmwareUploader::Status>{Ost::FirmwareUploader::Succeeded});
    // With the upload over the guard is gone, and the third quit again runs within the call, with
    // the count still at 1.
    OstGui::QuitGuard::quitWhenUnguarded(quit);
    EXPECT_EQ(quits, (QList<int>{0, 1, 1}));
}

TEST(AskTakeOverConnection, OnlyTakeOverAnswersTrueAndTheNameStaysAsItIs)
{
    struct Case
    {
        const char *what;
        const char *press; // a button's text, or empty for Escape
        bool answer;
    } cases[] = {
        {"take over", "Take Over", true},
        {"cancel", "Cancel", false},
        {"escape", "", false},
    };
    // Quotes and markup in the name show whether the question passes it on unchanged; title and
    // text are expected with the same characters.
    NamedDevice d(0x01000000, "The \"Big\" <i>One</i>");
    for (const Case &k : cases) {
        ScriptedDialogs dialogs;
        QString title, text;
        // Starts with a value other than the expected one, so PlainText can only have been read
        // from the box.
        Qt::TextFormat format = Qt::AutoText;
        dialogs.run = [&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            EXPECT_TRUE(box);
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            // Queued before exec() below blocks. The timer fires once the box runs its own event
            // loop, so the button is pressed in a dialog that is really running.
            QTimer::singleShot(0, box, [box, &k] {
                if (!*k.press) {
                    QTest::keyClick(box, Qt::Key_Escape);
                    return;
                }
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == QLatin1String(k.press))
                        b->click();
            });
            // The real exec() is used here, so the answer of the question comes from Qt's own
            // handling of buttons and Escape.
            return box->exec();
        };
        EXPECT_EQ(askTakeOverConnection(&d.device, nullptr), k.answer) << k.what;
        EXPECT_EQ(title, QStringLiteral("Take Over Connection to \"The \"Big\" <i>One</i>\"")) << k.what;
        EXPECT_EQ(text, QStringLiteral("\"The \"Big\" <i>One</i>\" is currently engaged with another control "
                                       "unit. Do you want to take over its connection?"))
            << k.what;
        EXPECT_EQ(format, Qt::PlainText) << k.what;
    }
    // Without a device the answer is no. The scripted dialogs of the loop are gone by now, so this
    // has to return without opening a box that would wait for a user.
    EXPECT_FALSE(askTakeOverConnection(nullptr, nullptr));
}

namespace fwdialogtest {

// Folders standing for mounted volumes; the ones in `later` appear at the third look, and at the sixth look
// every volume is ready.
struct FolderVolumes : DriveVolumes
{
    QList<DriveVolume> mountedVolumes() const override
    {
        // The count of looks drives the whole script: look 3 adds the late volumes and look 6
        // makes every volume ready. A caller that looks once before it starts polling therefore
        // finds the late ones missing from its first list.
        ++looks;
        if (looks == 3)
            volumes += later;
        // Lets a volume that was first seen unready become ready later, which the dialog is
        // expected to ignore.
        if (looks == 6)
            for (DriveVolume &v : volumes)
                v.ready = true;
        return volumes;
    }
    // Mutable, like the counter, because the overridden method is const and yet moves the script
    // on.
    mutable QList<DriveVolume> volumes;
    QList<DriveVolume> later;
    mutable int looks = 0;
};

struct Drive
{
    const char *label;
    // The limit lies between the rows used below: 499999 is accepted and 500000 is not.
    qint64 size;
    bool ready;
    // Makes makeDrive() put a firmware.bin into the folder, the file that the dialog has to remove
    // before it copies.
    bool oldFirmware;
    bool targetTaken; // a folder of the new firmware's name is in the way
};

const QString newFirmwareName = QStringLiteral("new firmware (PLEASE DON'T TOUCH THIS DRIVE)");

// Runs the dialog at one end of a pty while a serial device at the other end records the frames.
// The members depend on each other in the order of their declaration, so that order matters.
class SerialDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setDriveVolumes(&volumes);
        ASSERT_TRUE(ptys.ready());
        ASSERT_TRUE(serialDevice.isOpen());
        image = dir.filePath(QStringLiteral("image.bin"));
        // The first eight little-endian words must add up to zero in 32 bits: 1 to 7 give 28, and
        // 28 + (2^32 - 28) wraps to 0. With the 768 bytes after them the image is 800 bytes long.
        ASSERT_TRUE(
            fwfiles::writeWithPython(image, QStringLiteral("struct.pack('<8I',1,2,3,4,5,6,7,2**32-28)+"
                                                           "bytes(range(256))*3")));
        dialogs.run = [this](QDialog *dialog) {
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("label"));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            firstText = label->text();
            // Tells the two ways of a run apart: a refused file or port has the buttons enabled
            // from the beginning, a started update keeps them disabled until its end.
            closeEnabledAtFirst = buttons->isEnabled();
            OstTest::waitUntil([&] { return buttons->isEnabled(); });
            lastText = label->text();
            // The same 0 is returned after a successful copy, where run() is still expected to
            // answer true, so its answer cannot rest on this value.
            return 0;
        };
    }

    // The volumes are a member of the fixture and die with it, so the pointer set in SetUp() has
    // to be withdrawn first.
    void TearDown() override { setDriveVolumes(nullptr); }

    DriveVolume makeDrive(const Drive &d)
    {
        // The number is never reset within a test, so each drive gets a fresh folder and its own
        // device name: the first is volume1 on /dev/sdb.
        const QString root = dir.filePath(QStringLiteral("volume%1").arg(++m_volumes));
        QDir().mkpath(root);
        if (d.oldFirmware) {
            QFile f(QDir(root).filePath(QStringLiteral("firmware.bin")));
            f.open(QIODevice::WriteOnly);
            f.write("old image");
        }
        // A folder under the name of the new file makes the copy fail although the old firmware
        // could be removed.
        if (d.targetTaken)
            QDir(root).mkdir(newFirmwareName);
        return {root, QLatin1String(d.label), d.size, d.ready, QByteArray("/dev/sd") + char('a' + m_volumes)};
    }

    bool run(SerialDriveFwuDialog &dialog, const QString &path, const QString &port)
    {
        // Short polls and 20 ticks keep a time-out brief, yet leave room for the looks 3 and 6 at
        // which the volumes change.
        dialog.setPollInterval(5);
        dialog.setPollTicks(20);
        return dialog.run(path, port, &exchanger);
    }

    // The comma expression registers the types and then yields true. As the first member it runs
    // before the signal spy below is built, which needs the types of the signal's arguments to be
    // known.
    const bool metaTypes = (Ost::DeviceCommunicator::registerMetaTypes(), true);
    QTemporaryDir dir;
    OstTest::PtyPair ptys;
    // Takes end b of the pty; the tests hand end a to the dialog as its port.
    OstTest::SerialDevice serialDevice{ptys.b()};
    QSignalSpy frames{&serialDevice, &OstTest::SerialDevice::frameReceived};
    Ost::SlipDataExchanger exchanger;
    FolderVolumes volumes;
    ScriptedDialogs dialogs;
    QString image;
    QString firstText, lastText;
    bool closeEnabledAtFirst = false;

private:
    int m_volumes = 0;
};

} // namespace fwdialogtest

// Each row fails one check. 31 bytes are one short of eight words, and 28 + (2^32 - 27) leaves a
// sum of 1. The 32 zero bytes of the last row are just long enough and add up to zero, so that
// file passes and the missing port is what stops the run.
TEST_F(SerialDrive, RefusedFilesAndPortsSendNothing)
{
    struct Case
    {
        const char *what;
        const char *python; // the file's bytes; none: no file
        bool port;
        const char *text;
    } cases[] = {
        {"no file", nullptr, true, "ERROR: I cannot open the firmware file."},
        {"31 bytes", "bytes(31)", true, "ERROR: I cannot identify this file as a valid KYR firmware."},
        {"a header sum of 1", "struct.pack('<8I',1,2,3,4,5,6,7,2**32-27)+bytes(100)", true,
         "ERROR: I cannot identify this file as a valid KYR firmware."},
        {"no serial port", "bytes(32)", false, "ERROR: I cannot connect to the device."},
    };
    for (const Case &k : cases) {
        const QString path = dir.filePath(QStringLiteral("refused-%1.bin").arg(k.what));
        if (k.python) {
            ASSERT_TRUE(fwfiles::writeWithPython(path, QLatin1String(k.python)));
        }
        SerialDriveFwuDialog dialog;
        EXPECT_FALSE(run(dialog, path, k.port ? ptys.a() : QString())) << k.what;
        EXPECT_EQ(firstText, QLatin1String(k.text)) << k.what;
        EXPECT_TRUE(closeEnabledAtFirst) << k.what;
        // File and port are checked before the first look at the volumes.
        EXPECT_EQ(volumes.looks, 0) << k.what;
    }
    // Frames travel through the pty with a delay, so an unwanted one gets time to arrive before
    // the count is taken.
    OstTest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(frames.size(), 0);
}

TEST_F(SerialDrive, SwitchesTheDeviceAndTakesOnlyANewSmallReadyDrive)
{
    const QString success = QStringLiteral("The new firmware has successfully been copied to the device. To "
                                           "finish the update process, please reboot the device.");
    const QString timedOut =
        QStringLiteral("ERROR: I could not detect any device being switched to firmware update mode.");
    // One byte below the size limit, with the right label, ready and holding an old firmware: the
    // drive that meets every condition. It fails only where it is mounted from the beginning.
    const Drive good{"KYR FWU", 499999, true, true, false};
    struct Case
    {
        const char *what;
        // Drives mounted at the first look, and drives that appear at the third.
        QList<Drive> before, later;
        bool copied;
        QString text;
    } cases[] = {
        {"a new drive after another one", {}, {{"USB STICK", 1000, true, true, false}, good}, true, success},
        {"already mounted", {good}, {}, false, timedOut},
        {"only another label", {}, {{"KYR FWU2", 1000, true, true, false}}, false, timedOut},
        {"500000 bytes", {}, {{"KYR FWU", 500000, true, true, false}}, false, timedOut},
        {"not ready when first seen", {}, {{"KYR FWU", 1000, false, true, false}}, false, timedOut},
        {"no old firmware",
         {},
         {{"KYR FWU", 1000, true, false, false}},
         false,
         QStringLiteral("ERROR: I failed removing the old firmware from the device.")},
        {"the copy fails",
         {},
         {{"KYR FWU", 1000, true, true, true}},
         false,
         QStringLiteral("ERROR: I failed copying the new firmware to the device.")},
    };
    // Runs on over all rows, because the spy keeps the frames of the earlier runs as well.
    int switches = 0;
    for (const Case &k : cases) {
        volumes.volumes.clear();
        volumes.later.clear();
        volumes.looks = 0;
        for (const Drive &d : k.before)
            volumes.volumes << makeDrive(d);
        for (const Drive &d : k.later)
            volumes.later << makeDrive(d);
        SerialDriveFwuDialog dialog;
        EXPECT_EQ(run(dialog, image, ptys.a()), k.copied) << k.what;
        EXPECT_FALSE(closeEnabledAtFirst) << k.what;
        EXPECT_TRUE(firstText.startsWith(QLatin1String("Device is now being updated."))) << k.what;
        EXPECT_EQ(lastText, k.text) << k.what;
        if (!k.copied && k.text == timedOut) {
            // One look before the polling, to learn what is already mounted, and one for each of
            // the 20 ticks.
            EXPECT_EQ(volumes.looks, 1 + 20) << k.what;
        }
        const QString copyFailed = QStringLiteral("ERROR: I failed copying the new firmware to the device.");
        for (const DriveVolume &v : volumes.volumes) {
            const QDir root(v.rootPath);
            // The drive that the dialog picked. It counts as taken after a failed copy too,
            // because the old firmware is removed before the new one is copied.
            const bool taken = v.name == QLatin1String("KYR FWU") && (k.copied || k.text == copyFailed);
            if (taken) {
                EXPECT_FALSE(root.exists(QStringLiteral("firmware.bin"))) << k.what;
            } else if (!k.text.contains(QLatin1String("removing"))) {
                EXPECT_TRUE(root.exists(QStringLiteral("firmware.bin"))) << k.what;
            }
            // After a failed copy neither branch applies: the name exists there as the folder that
            // was in the way.
            if (k.copied && taken) {
                EXPECT_TRUE(fwfiles::sameFiles(root.filePath(newFirmwareName), image)) << k.what;
            } else if (!taken) {
                EXPECT_FALSE(root.exists(newFirmwareName)) << k.what;
            }
        }
        // One switch frame per run: a version-2 message of type 12 to all components, 4 bytes.
        ++switches;
        ASSERT_TRUE(OstTest::waitUntil([&] { return frames.size() >= switches; })) << k.what;
        // The message starts after the first eight bytes of the frame. With one frame per run, the
        // frame of this row is the last one counted.
        const QByteArray payload = frames.at(switches - 1).at(0).toByteArray().mid(8);
        ASSERT_TRUE(Ost::isBasicHeaderDatagram(payload)) << k.what;
        const Ost::BasicHeader h(payload);
        EXPECT_EQ(h.messageType(), 12) << k.what;
        EXPECT_EQ(h.component(), 255) << k.what;
        EXPECT_EQ(h.payload(), QByteArray(4, '\0')) << k.what;
    }
}

TEST_F(SerialDrive, WaitsTwoHundredTicksByDefaultAndEscapeEndsTheWait)
{
    SerialDriveFwuDialog patient;
    // Only the interval is shortened; the number of ticks is left at its default, which is what
    // the count of looks measures.
    patient.setPollInterval(1);
    EXPECT_FALSE(patient.run(image, ptys.a(), &exchanger));
    EXPECT_EQ(volumes.looks, 1 + 200);

    volumes.looks = 0;
    dialogs.run = [](QDialog *dialog) {
        // With polls every 5 ms a full wait would take about a second, so Escape after 100 ms
        // falls well inside it.
        QTimer::singleShot(100, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
        return dialog->exec();
    };
    SerialDriveFwuDialog dialog;
    dialog.setPollInterval(5);
    EXPECT_FALSE(dialog.run(image, ptys.a(), &exchanger));
    const int looks = volumes.looks;
    // More than one look shows that polling had begun, fewer than 201 that it did not run to its
    // time-out.
    EXPECT_GT(looks, 1);
    EXPECT_LT(looks, 1 + 200);
    // The dialog object is still alive here, so it is the closing that must have stopped the
    // polls, not the destructor.
    OstTest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(volumes.looks, looks) << "no polls after the dialog closed";
}
