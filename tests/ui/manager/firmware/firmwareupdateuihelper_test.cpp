// How the firmware helper picks family, file and road: the tables of families, identification and the
// downgrade questions over synthetic files written by Python, uploads to the scripted UDP device, the USB
// road over a socat pty through the device manager's serial communicator onto folders standing for drives,
// and the firmware prompt.

#include "core/device/transport/slipdataexchanger.h"
#include "logic/devices/devicemanager.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "ui/manager/firmware/firmwareupdatedialog.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/firmware/serialdrivefwudialog.h"

#include "tests/core/device/firmware/udpbench.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/serialdevice.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/ui/manager/firmware/firmwarefiles.h"
#include "tests/ui/manager/upload/uploadbench.h"

#include <QDialogButtonBox>
#include <QTest>

namespace fwhelpertest {

using Ost::FirmwareUploader;
using Ost::FirmwareVersionNumber;
using OstTest::ScriptedDialogs;

// Describes one device in a single entry. The vendor matters to the guided update, which looks for
// a file of that vendor; the default 1 matches the repository files named amp-01.
Ost::DeviceData deviceData(int type, quint32 firmware, quint8 vendor = 1, const char *name = "Amp")
{
    return Ost::DeviceData::fromEntries({OstTest::deviceEntry(type, vendor, 0, 1, firmware, name)});
}

// Turns a readable version into the form in which a device entry carries it.
quint32 word(int a, int b, int c, int d)
{
    return FirmwareVersionNumber(a, b, c, d).toWord();
}

// An image whose first eight words add up to zero, as the drive takes it.
const QString imageBytes = QStringLiteral("struct.pack('<8I',9,8,7,6,5,4,3,2**32-42)+bytes(range(200))*2");

// A device the program reaches itself, on the network or on a serial port.
struct DirectDevice
{
    // An empty port gives a device on the network, a port name one on a serial line. The guided
    // update chooses its road by this difference.
    DirectDevice(const Ost::DeviceData &data, const QString &port = {})
        : device(&comm,
                 port.isEmpty() ? Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1")))
                                : Ost::ConnectionInfo::fromPortLocation(port),
                 0x77, Ost::V2)
    {
        device.init(data, nullptr, nullptr, 1, {}, nullptr);
    }
    // The device is built with a pointer to it, so it has to be declared first and destroyed last.
    OstTest::LoopbackCommunicator comm;
    Ost::DirectlyConnectedDevice device;
};

// Offers at most one drive, and one that meets every condition of the update dialog: the expected
// label, a small size, ready. The tests here can then turn on the helper's decisions alone.
struct Volumes : DriveVolumes
{
    // A new drive, holding an old firmware, appears at the second look.
    QList<DriveVolume> mountedVolumes() const override
    {
        // The counter is raised before either condition can return, so looks without a drive count
        // too. The empty first answer is what makes the drive a new one at the second look.
        if (++looks < 2 || drive.isEmpty())
            return {};
        return {{drive, QStringLiteral("KYR FWU"), 4096, true, "/dev/sdz"}};
    }
    QString drive;
    mutable int looks = 0;
};

// The helper over a repository of the firmware folder, the dialogs answered or run by the test.
class HelperBench : public ::testing::Test
{
protected:
    // What answer() does with an upload dialog: press Cancel, or start it and wait for the end.
    enum class Upload
    {
        Cancel,
        Start
    };

    void SetUp() override
    {
        QDir().mkpath(firmwareDir());
        // Every dialog that the helper opens comes to answer(), which plays the user and returns
        // the dialog's result.
        dialogs.run = [this](QDialog *dialog) { return answer(dialog); };
    }

    QString firmwareDir() const { return dir.filePath(QStringLiteral("firmware")); }
    QString file(const QString &name, const QString &expression)
    {
        const QString path = dir.filePath(name);
        // An EXPECT, since the fatal assertions of GoogleTest can only be used in functions that
        // return nothing.
        EXPECT_TRUE(fwfiles::writeWithPython(path, expression)) << name.toStdString();
        return path;
    }
    // Builds a new repository and a new helper at each call, so no state passes from one case to
    // the next. References to an earlier helper are invalid afterwards.
    FirmwareUpdateUIHelper &helper(bool acceptQib = false, Tav::DeviceManager *manager = nullptr)
    {
        // The old helper goes first, because it holds a pointer to the repository that the next
        // line replaces.
        m_helper.reset();
        m_repository = std::make_unique<Tav::FirmwareRepositoryUniversal>(firmwareDir(), firmwareDir());
        m_helper = std::make_unique<FirmwareUpdateUIHelper>(m_repository.get(), manager, nullptr, acceptQib,
                                                            &parent);
        return *m_helper;
    }

    // Handles three kinds of dialog: message boxes are recorded and answered from the list, the
    // upload dialog is cancelled or run to its end, and the USB dialog is waited for. None of them
    // enters exec(); the buttons are pressed directly.
    int answer(QDialog *dialog)
    {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            // Recorded before a button is pressed, while the box still shows what the user would
            // see.
            ScriptedDialogs::Shown s{
                int(box->icon()), box->windowTitle(), box->text(), {}, box->textFormat()};
            for (QAbstractButton *b : box->buttons())
                s.buttons << b->text();
            // The order of the buttons in a box follows the platform's style. Sorting makes the
            // lists comparable, which is why the tests give their expected buttons in alphabetical
            // order.
            s.buttons.sort();
            // Kept apart from the record of the box, with an empty entry for a box without a
            // default button, so the indices stay in step with the boxes.
            defaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
            dialogs.shown << s;
            // Each box uses up one answer. When none is left the text is empty and the box is
            // closed by Escape, which stands for a user who declines.
            const QString text = answers.isEmpty() ? QString() : answers.takeFirst();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == text)
                    b->click();
            if (text.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            return box->result();
        }
        if (auto *fw = dynamic_cast<FirmwareUpdateDialog *>(dialog)) {
            // The close button can only become visible in a shown window, and its visibility is
            // the sign of the end further down.
            fw->show();
            auto *start = fw->findChild<QPushButton *>(QStringLiteral("startButton"));
            // The icon is -1 because this is no message box; the only button recorded is the start
            // button, whose text depends on the kind of update.
            dialogs.shown << ScriptedDialogs::Shown{
                -1,
                fw->windowTitle(),
                fw->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
                {start->text()},
                Qt::RichText};
            if (upload == Upload::Cancel) {
                fw->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
                return fw->result();
            }
            // The helper owns the uploader as a child object, so it can be reached without the
            // dialog giving it out.
            auto *uploader = m_helper->findChild<FirmwareUploader *>();
            // Read before the test changes the settings, so it holds what the helper itself had
            // set.
            uploaderTimeout = uploader->timeout();
            // A free port of its own for each run, so the test does not depend on a fixed one
            // being available.
            uploader->setTftpPort(uploadtest::freeUdpPort());
            // Shortens the wait for a device that never fetches, the case in which an upload ends
            // without success.
            uploader->setInitialisationTimeout(1000);
            start->click();
            auto *close = fw->findChild<QPushButton *>(QStringLiteral("closeButton"));
            // The close button appears only after the upload has ended, whether well or badly.
            EXPECT_TRUE(OstTest::waitUntil([close] { return close->isVisible(); }, 20000));
            close->click();
            return fw->result();
        }
        // Recognised by its object name. The buttons are enabled again at the end of the run, and
        // the label then holds the final message.
        if (dialog->objectName() == QLatin1String("SerialDriveFwuDialog")) {
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            OstTest::waitUntil([buttons] { return buttons->isEnabled(); });
            driveText = dialog->findChild<QLabel *>(QStringLiteral("label"))->text();
            return 0;
        }
        // A dialog of a kind not foreseen here fails the test instead of blocking it.
        ADD_FAILURE() << "unexpected dialog";
        return 0;
    }

    QTemporaryDir dir;
    // Parent handed to the helper. The helper is declared further down and is therefore destroyed
    // first; in the other order the parent would delete a child that a smart pointer still owns.
    QWidget parent;
    ScriptedDialogs dialogs;
    QStringList answers;
    QStringList defaults;
    Upload upload = Upload::Cancel;
    // Stays at -1 as long as no upload has been started.
    int uploaderTimeout = -1;
    QString driveText;

private:
    // Declared before the helper, so it is still there while the helper is destroyed.
    std::unique_ptr<Tav::FirmwareRepositoryUniversal> m_repository;
    std::unique_ptr<FirmwareUpdateUIHelper> m_helper;
};

} // namespace fwhelpertest

using namespace fwhelpertest;

TEST(FirmwareFamilies, ExpectedFamilyCompatibilityAndRoads)
{
    struct Case
    {
        int type;
        FirmwareVersionNumber firmware;
        // Whether the device is reached over a serial port. It decides the family for type 300:
        // the same type is expected to take ZEK there and KYR on the network.
        bool serial;
        FirmwareFamily family;
        bool automatic;
        bool drive;
    } cases[] = {
        {154, {0, 1, 0, 0}, true, FirmwareUploader::CMD, true, false},
        {1025, {0, 1, 0, 0}, false, FirmwareUploader::CMD, true, false},
        {176, {0, 102, 9, 9}, true, FirmwareUploader::CMD, true, false},
        {176, {0, 103, 0, 0}, false, FirmwareUploader::CME, true, false},
        {257, {0, 1, 0, 0}, false, FirmwareUploader::QIB, true, false},
        {273, {0, 2, 255, 255}, false, FirmwareUploader::CMD, true, false},
        {273, {0, 3, 0, 0}, true, FirmwareUploader::CME, true, true},
        {300, {0, 127, 0, 0}, true, FirmwareUploader::ZEK, true, true},
        {300, {0, 128, 0, 99}, true, FirmwareUploader::ZEK, true, true},
        {300, {0, 128, 0, 100}, true, FirmwareUploader::ZEK, true, false},
        {300, {1, 0, 1, 255}, false, FirmwareUploader::KYR, false, false},
        {300, {1, 0, 2, 0}, false, FirmwareUploader::KYR, true, false},
        {300, {0, 1, 0, 0}, false, FirmwareUploader::KYR, false, false},
    };
    for (const Case &k : cases) {
        const Ost::DeviceData data = deviceData(k.type, k.firmware.toWord());
        const std::string what = std::to_string(k.type) + " " + k.firmware.toString().toStdString();
        EXPECT_EQ(expectedFirmwareFamily(data, k.serial), k.family) << what;
        EXPECT_EQ(FirmwareUpdateUIHelper::supportsAutomaticUpdate(data, k.serial), k.automatic) << what;
        EXPECT_EQ(FirmwareUpdateUIHelper::updatesThroughDrive(data, k.serial), k.drive) << what;
    }
    // Tries every pair of the enumerators from QIB to Other. Besides equal families a single pair
    // fits, a CMD file for a device that expects CME; the reverse does not.
    for (int file = FirmwareUploader::QIB; file <= FirmwareUploader::Other; ++file)
        for (int expected = FirmwareUploader::QIB; expected <= FirmwareUploader::Other; ++expected)
            EXPECT_EQ(firmwareFamilySuits(file, expected),
                      file == expected ||
                          (expected == FirmwareUploader::CME && file == FirmwareUploader::CMD))
                << file << " for " << expected;
}

TEST_F(HelperBench, IdentificationRefusesFamiliesNotSent)
{
    struct Case
    {
        // A Python expression for the content of the file. The rows differ in the leading tag, and
        // the file name is the same for all, so the decision has to come from the content.
        const char *bytes;
        // Matters for the QIB rows alone: that tag is accepted only with the flag, while WUN and
        // plain text are refused even with it.
        bool acceptQib;
        bool accepted;
    } cases[] = {
        {"b')KYR)FWU'+bytes(40)", false, true},  {"b')ZEK)FWU'+bytes(40)", false, true},
        {"b')CMD)FWU'+bytes(40)", false, true},  {"b')CME)FWE'+bytes(40)", false, true},
        {"b')QIB)FWU'+bytes(40)", false, false}, {"b')QIB)FWU'+bytes(40)", true, true},
        {"b')WUN)FWU'+bytes(40)", true, false},  {"b'plain text, nothing else'", true, false},
    };
    // The refusal names the running program, so the expected texts are built from the same name.
    const QString app = QCoreApplication::applicationName();
    for (const Case &k : cases) {
        dialogs.shown.clear();
        const QString path = file(QStringLiteral("id.sfwu"), QLatin1String(k.bytes));
        FirmwareUpdateUIHelper &h = helper(k.acceptQib);
        const std::unique_ptr<FirmwareUploader> uploader = h.identifyFirmwareFile(path);
        EXPECT_EQ(bool(uploader), k.accepted) << k.bytes << k.acceptQib;
        if (uploader) {
            // The defaults that a helper gives its uploader when no other time-out has been set.
            EXPECT_EQ(uploader->timeout(), 60000);
            EXPECT_EQ(uploader->tempDirName(), QStringLiteral("tftp_tmp"));
            // A file that is accepted must not raise a question or a message.
            EXPECT_TRUE(dialogs.shown.isEmpty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1) << k.bytes;
            EXPECT_EQ(dialogs.shown[0].icon, int(QMessageBox::Critical));
            EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Not a %1 firmware").arg(app));
            EXPECT_EQ(dialogs.shown[0].text,
                      QStringLiteral("The selected file could not be identified as a %1 firmware update.")
                          .arg(app));
            // After a refusal the caller gets no pointer, so an uploader left among the helper's
            // children would linger until the helper is destroyed.
            EXPECT_TRUE(h.findChildren<FirmwareUploader *>().isEmpty()) << "the refused uploader is gone";
        }
    }
    FirmwareUpdateUIHelper &h = helper();
    // Has to be set before the identification, since the uploader is created there and takes the
    // value along.
    h.setUploadTimeout(1234);
    EXPECT_EQ(h.identifyFirmwareFile(file(QStringLiteral("k.sfwu"), QStringLiteral("b')KYR)FWU'+bytes(9)")))
                  ->timeout(),
              1234);
}

TEST_F(HelperBench, UploadAsksBeforeADowngradeOrReinstallAndRefusesWhatDoesNotFit)
{
    const QString kyr = file(QStringLiteral("kyr.sfwu"), QStringLiteral("b')KYR)FWU'+bytes(64)"));
    const QString zek = file(QStringLiteral("zek.sfwu"), QStringLiteral("b')ZEK)FWU'+bytes(64)"));
    // %1 stands for the version of the file and %2 for how it compares, either "older than" or
    // "the same as".
    const QString question =
        QStringLiteral("<p>The firmware version %1 delivered with this software seems to be "
                       "%2 the one installed on the device.</p><p>Are you sure you want to "
                       "upload it?</p>");
    struct Case
    {
        const char *what;
        QString path;
        FirmwareVersionNumber version;
        QString answer;
        // Titles of the dialogs in the order of their appearance. A declined question leaves its
        // own title only, a confirmed one is followed by the upload dialog.
        QStringList titles;
        QString questionText;
        QStringList buttons;
        // Text of the start button; empty where the upload dialog must not be reached.
        QString startText;
    } cases[] = {
        {"the same version, declined",
         kyr,
         {1, 2, 3, 4},
         "No, Forget It!",
         {"Firmware Reinstall"},
         question.arg("1.2.3.4", "the same as"),
         {"No, Forget It!", "Yes, Please Reinstall"},
         {}},
        {"0.0.0.0 is a version, Escape declines",
         kyr,
         {0, 0, 0, 0},
         {},
         {"Firmware Downgrade"},
         question.arg("0.0.0.0", "older than"),
         {"No, Forget It!", "Yes, Please Downgrade"},
         {}},
        {"a lower version, confirmed",
         kyr,
         {1, 2, 3, 3},
         "Yes, Please Downgrade",
         {"Firmware Downgrade", "Firmware Upload on Amp"},
         question.arg("1.2.3.3", "older than"),
         {"No, Forget It!", "Yes, Please Downgrade"},
         "Downgrade Firmware"},
        {"a higher version", kyr, {1, 3, 0, 0}, {}, {"Firmware Upload on Amp"}, {}, {}, "Start Update"},
        {"no version", kyr, {-1, -1, -1, -1}, {}, {"Firmware Upload on Amp"}, {}, {}, "Start"},
        {"a file of another family",
         zek,
         {-1, -1, -1, -1},
         {},
         {"Firmware incompatible with device"},
         {},
         {},
         {}},
    };
    DirectDevice d(deviceData(300, word(1, 2, 3, 4)));
    for (const Case &k : cases) {
        dialogs.shown.clear();
        defaults.clear();
        answers = k.answer.isEmpty() ? QStringList() : QStringList{k.answer};
        // False in each row, even where the upload dialog opens, because the fixture cancels that
        // dialog by default.
        EXPECT_FALSE(helper().uploadFirmware(&d.device, k.path, k.version)) << k.what;
        EXPECT_EQ(dialogs.titles(), k.titles) << k.what;
        if (!k.questionText.isEmpty()) {
            EXPECT_EQ(dialogs.shown[0].icon, int(QMessageBox::Warning)) << k.what;
            EXPECT_EQ(dialogs.shown[0].text, k.questionText) << k.what;
            EXPECT_EQ(dialogs.shown[0].buttons, k.buttons) << k.what;
            // The default button is the one that declines, so pressing Enter without reading does
            // not bring an older firmware onto the device.
            EXPECT_EQ(defaults.value(0), QStringLiteral("No, Forget It!")) << k.what;
        }
        if (!k.startText.isEmpty()) {
            EXPECT_EQ(dialogs.shown.last().buttons, QStringList{k.startText}) << k.what;
        }
    }

    dialogs.shown.clear();
    // A device that the program does not reach itself is refused with a message, although type,
    // version and file would fit.
    OstTest::TestDevice demo;
    demo.data = deviceData(300, word(1, 2, 3, 4));
    EXPECT_FALSE(helper().uploadFirmware(&demo, kyr, {-1, -1, -1, -1}));
    EXPECT_EQ(dialogs.titles(), QStringList{"Firmwareupdate unsupported"});
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("This software is not able to update the firmware on this device."));
}

TEST_F(HelperBench, UploadAnswersTrueOnlyAfterASuccessfulTransfer)
{
    struct Case
    {
        const char *what;
        int version;
        Upload upload;
        bool result;
    } cases[] = {
        {"closed before the start", Ost::V2, Upload::Cancel, false},
        {"version 1 device that never fetches", Ost::V1, Upload::Start, false},
        {"version 2 upload", Ost::V2, Upload::Start, true},
    };
    // The tag of 8 bytes and 768 bytes of content, which together must reach the device in the
    // upload.
    const QString kyr = file(QStringLiteral("kyr.sfwu"), QStringLiteral("b')KYR)FWU'+bytes(range(256))*3"));
    for (const Case &k : cases) {
        udptest::UdpBench bench(udptest::Fetch::Never, k.version);
        upload = k.upload;
        // Reset for each row, so a value left by the previous upload cannot satisfy the check
        // below.
        uploaderTimeout = -1;
        EXPECT_EQ(helper().uploadFirmware(bench.device.get(), kyr, {-1, -1, -1, -1}), k.result) << k.what;
        if (k.upload == Upload::Start) {
            EXPECT_EQ(uploaderTimeout, 60000) << k.what;
        }
        if (k.result) {
            // A list with one entry, so the device must have received the file in a single
            // complete write, tag included.
            EXPECT_EQ(bench.udp.messages().writes.value(uploadtest::FirmwareMsg),
                      QList<QByteArray>{udptest::readAll(kyr)})
                << k.what;
        }
    }
}

TEST_F(HelperBench, GuidedUpdateRefusesOrTakesTheRepositorysFile)
{
    ASSERT_TRUE(
        fwfiles::writeWithPython(QDir(firmwareDir()).filePath(QStringLiteral("amp-01-1-v1.3.0.0.sfwu")),
                                 QStringLiteral("b')KYR)FWU'+bytes(64)")));
    struct Case
    {
        const char *what;
        Ost::DeviceData data;
        QStringList titles;
        // Only the beginning is compared, since the upload dialog puts its general note after this
        // text.
        QString text;
    } cases[] = {
        {"KYR below 1.0.2.0",
         deviceData(300, word(1, 0, 1, 255)),
         {"Automatic Update Not Supported"},
         "The current firmware on \"Amp\" does not support automatic updating. Please contact your technical "
         "support on what to do."},
        {"no file for the vendor",
         deviceData(300, word(1, 0, 2, 0), 2),
         {"Failed Initializing Automatic Update"},
         "The proper firmware file for this device could not be identified."},
        {"the file and its version",
         deviceData(300, word(1, 0, 2, 0)),
         {"Firmware Upload on Amp"},
         "<p>You are about to update the firmware on \"Amp\" from version 1.0.2.0 to version 1.3.0.0.</p>"},
        {"the same version asks first",
         deviceData(300, word(1, 3, 0, 0)),
         {"Firmware Reinstall"},
         "<p>The firmware version 1.3.0.0 delivered with this software seems to be the same as the one "
         "installed "
         "on the device.</p><p>Are you sure you want to upload it?</p>"},
    };
    for (const Case &k : cases) {
        dialogs.shown.clear();
        DirectDevice d(k.data);
        // No row uploads anything: two are refused, one upload dialog is cancelled, and the
        // question about the reinstall is declined by Escape because no answers are given.
        EXPECT_FALSE(helper().guidedFirmwareUpdate(&d.device)) << k.what;
        EXPECT_EQ(dialogs.titles(), k.titles) << k.what;
        if (!dialogs.shown.isEmpty()) {
            EXPECT_TRUE(dialogs.shown[0].text.startsWith(k.text))
                << k.what << dialogs.shown[0].text.toStdString();
        }
    }
    dialogs.shown.clear();
    OstTest::TestDevice demo;
    EXPECT_FALSE(helper().guidedFirmwareUpdate(&demo));
    EXPECT_EQ(dialogs.titles(), QStringList{"Firmwareupdate unsupported"});
}

TEST_F(HelperBench, FirmwarePromptGoesOnOnlyWithGoodFirmwareOrIgnore)
{
    ASSERT_TRUE(
        fwfiles::writeWithPython(QDir(firmwareDir()).filePath(QStringLiteral("amp-01-1-v1.3.0.0.sfwu")),
                                 QStringLiteral("b')KYR)FWU'+bytes(range(256))")));
    // The angle brackets check that the text is shown literally; further down the box is expected
    // to use the plain text format.
    const QString text =
        QStringLiteral("The firmware currently installed on \"<Amp>\" does not support this feature.");
    struct Case
    {
        const char *what;
        // How many checks fail before the firmware counts as good: 0 opens no box, 1 is cured by
        // an update, 2 still fails after it.
        int failingChecks;
        bool offerIgnore;
        QString answer;
        // Picks the scripted UDP device, which can be updated, or the demo device, which cannot.
        bool direct;
        bool result;
        QStringList buttons;
        // Beginning of the log line expected exactly once, or null where the log is not examined.
        const char *log;
    } cases[] = {
        {"good firmware", 0, true, {}, true, true, {}, nullptr},
        {"cancelled", 1, false, "Cancel", true, false, {"Cancel", "Update Firmware Now"}, nullptr},
        {"closed",
         1,
         true,
         {},
         true,
         false,
         {"Cancel", "Ignore (FOR TESTING ONLY)", "Update Firmware Now"},
         nullptr},
        {"ignored",
         1,
         true,
         "Ignore (FOR TESTING ONLY)",
         true,
         true,
         {"Cancel", "Ignore (FOR TESTING ONLY)", "Update Firmware Now"},
         "Purposely ignoring FW update on"},
        {"update refused",
         1,
         false,
         "Update Firmware Now",
         false,
         false,
         {"Cancel", "Update Firmware Now"},
         nullptr},
        {"demo device ignored",
         1,
         true,
         "Ignore (FOR TESTING ONLY)",
         false,
         true,
         {"Cancel", "Ignore (FOR TESTING ONLY)", "Update Firmware Now"},
         "Purposely ignoring FW update on"},
        {"updated, still not good",
         2,
         false,
         "Update Firmware Now",
         true,
         false,
         {"Cancel", "Update Firmware Now"},
         "FW not good despite update on"},
        {"updated and good",
         1,
         false,
         "Update Firmware Now",
         true,
         true,
         {"Cancel", "Update Firmware Now"},
         nullptr},
    };
    for (const Case &k : cases) {
        udptest::UdpBench bench(udptest::Fetch::Never, Ost::V2);
        bench.device->setDeviceData(deviceData(300, word(1, 0, 2, 0)), {}, 1);
        OstTest::TestDevice demo;
        QObject *device = k.direct ? static_cast<QObject *>(bench.device.get()) : &demo;
        dialogs.shown.clear();
        answers = k.answer.isEmpty() ? QStringList() : QStringList{k.answer};
        upload = Upload::Start;
        int checks = 0;
        OstTest::LogCapture log;
        const bool result = helper().ensureFirmware(
            device,
            [&](QObject *asked) {
                EXPECT_EQ(asked, device);
                // With one failing check the first call compares 1 > 1 and fails, the second
                // compares 2 > 1 and passes. The second call comes after the update, so the
                // outcome depends on the firmware being checked again.
                return ++checks > k.failingChecks;
            },
            text, k.offerIgnore);
        EXPECT_EQ(result, k.result) << k.what;
        if (k.buttons.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty()) << k.what;
        } else {
            ASSERT_FALSE(dialogs.shown.isEmpty()) << k.what;
            EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Firmware Update Needed")) << k.what;
            EXPECT_EQ(dialogs.shown[0].icon, int(QMessageBox::Information)) << k.what;
            // A device the program cannot update says so before the user tries.
            const QString notDirect =
                QStringLiteral("\n\nThis software cannot update the firmware of this device "
                               "(a demo device, for one).");
            const QString ignore =
                QStringLiteral(" Choose \"Ignore (FOR TESTING ONLY)\" to go on with the firmware it has.");
            // The hint about ignoring is added only for a device that cannot be updated and only
            // where the button is offered; a direct device gets the text as it was passed in.
            EXPECT_EQ(dialogs.shown[0].text,
                      k.direct ? text : text + notDirect + (k.offerIgnore ? ignore : QString()))
                << k.what;
            EXPECT_EQ(dialogs.shown[0].format, Qt::PlainText) << k.what;
            EXPECT_EQ(dialogs.shown[0].buttons, k.buttons) << k.what;
        }
        if (k.log) {
            EXPECT_EQ(log.count(QLatin1String(k.log)), 1) << k.what;
        }
        // Only the box and, when updating, the upload dialog: no further box after a failed second check.
        EXPECT_LE(dialogs.shown.size(), k.answer == QLatin1String("Update Firmware Now") ? 2 : 1) << k.what;
    }
}

namespace fwhelpertest {

// The USB road: the device manager's serial communicator on a socat pty, a new drive in a folder.
class SerialRoad : public HelperBench
{
protected:
    void SetUp() override
    {
        // The base creates the firmware folder and connects the dialogs to answer(); neither would
        // happen without this call, as the override replaces it.
        HelperBench::SetUp();
        setDriveVolumes(&volumes);
        ASSERT_TRUE(ptys.ready());
        ASSERT_TRUE(serialDevice.isOpen());
        // A loaded machine may answer later than the engines' 500 ms; a resend would count as another switch.
        manager.slipDataExchanger()->setEngineTimings({Ost::AbstractDEProtocol::DefaultConnectionTimeoutMs, 5000});
        // The bare image without any tag. Its first eight words add up to zero: 9 down to 3 give
        // 42, and 2^32 - 42 completes the wrap.
        image = file(QStringLiteral("image.bin"), imageBytes);
    }
    // The drive list is a member and ends with the fixture, so it must not stay registered beyond
    // the test.
    void TearDown() override { setDriveVolumes(nullptr); }

    // A fresh drive with an old firmware on it.
    void newDrive()
    {
        // A new folder for each case, so a copy made by an earlier one cannot pass for the result
        // of this one.
        volumes.drive = dir.filePath(QStringLiteral("drive%1").arg(++m_drives));
        QDir().mkpath(volumes.drive);
        fwfiles::writeWithPython(QDir(volumes.drive).filePath(QStringLiteral("firmware.bin")),
                                 QStringLiteral("b'old'"));
        // Starts the script of the volumes again: the next look finds no drive, the one after it
        // finds this one.
        volumes.looks = 0;
        // Otherwise the message of the previous run would still be there if no USB dialog opened.
        driveText.clear();
    }
    // Where the update is expected to put the image on the current drive; newDrive() has to be
    // called first.
    QString copied() const
    {
        return QDir(volumes.drive).filePath(QStringLiteral("new firmware (PLEASE DON'T TOUCH THIS DRIVE)"));
    }

    // Placed ahead of the spy and the manager, so the types are registered before either of them
    // is built.
    const bool metaTypes = (Ost::DeviceCommunicator::registerMetaTypes(), true);
    OstTest::PtyPair ptys;
    OstTest::SerialDevice serialDevice{ptys.b()};
    // Records the frames that arrive at the device's end of the pty. It is not emptied between
    // cases, so counts taken from it are totals.
    QSignalSpy frames{&serialDevice, &OstTest::SerialDevice::frameReceived};
    // The manager is built with a pointer to it and therefore has to come after it.
    BinaryTestRepo configRepository;
    Tav::DeviceManager manager{&configRepository, QHostAddress(QStringLiteral("127.0.0.1"))};
    Volumes volumes;
    QString image;

private:
    int m_drives = 0;
};

} // namespace fwhelpertest

// A ZEK file is taken under any of the endings tried, and the bare image only as .bin. An ending
// of sfwu, in whatever case, promises a tagged file, so the bare image is refused there. The i row
// has a tag with nothing behind it and fails at the extraction; the j row has a first word of 1
// and zeros after it, and only the USB dialog refuses it.
TEST_F(SerialRoad, OneRuleByTheIdentifiedFormat)
{
    const QString copiedText =
        QStringLiteral("The new firmware has successfully been copied to the device. To finish "
                       "the update process, please reboot the device.");
    struct Case
    {
        const char *name;
        QString bytes;
        bool result;
        // Title of the helper's own message box. Empty means that the USB dialog runs, and the
        // expected text is then looked for there.
        QString title;
        QString text; // %1: the path
    } cases[] = {
        {"a.sfwu", "b')ZEK)FWU'+" + imageBytes, true, {}, copiedText},
        {"b.SFWU", "b')ZEK)FWU'+" + imageBytes, true, {}, copiedText},
        {"c.bin", "b')ZEK)FWU'+" + imageBytes, true, {}, copiedText},
        {"d.bin", imageBytes, true, {}, copiedText},
        {"e.sfwu", imageBytes, false, "Failed Identifying SFWU",
         "The file \"%1\" could not be identified as a Secure Firmware Update."},
        {"f.Sfwu", imageBytes, false, "Failed Identifying SFWU",
         "The file \"%1\" could not be identified as a Secure Firmware Update."},
        {"g.sfwu", "bytes(32)+bytes.fromhex('efbeadde')+bytes(60)", false, "Failed Identifying SFWU",
         "The file \"%1\" could not be identified as a Secure Firmware Update."},
        {"h.sfwu", "b')KYR)FWE'+" + imageBytes, false, "Failed Identifying SFWU",
         "The file \"%1\" could not be identified as a Secure Firmware Update."},
        {"i.sfwu", "b')ZEK)FWU'", false, "Failed Preparing Firmware Update",
         "Ouch! I failed to prepare the update. Details: The firmware couldn't be extracted from \"%1\""},
        {"j.bin",
         "struct.pack('<8I',1,0,0,0,0,0,0,0)+bytes(100)",
         false,
         {},
         "ERROR: I cannot identify this file as a valid KYR firmware."},
    };
    int switches = 0;
    for (const Case &k : cases) {
        newDrive();
        dialogs.shown.clear();
        const QString path = file(QLatin1String(k.name), k.bytes);
        // The port is the far end of the recorded pty, and the manager supplies the communicator
        // that sends the switch message.
        EXPECT_EQ(helper(false, &manager).updateThroughSerialDrive(ptys.a(), path), k.result) << k.name;
        if (k.title.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty()) << k.name;
            EXPECT_EQ(driveText, k.text) << k.name;
        } else {
            EXPECT_EQ(dialogs.titles(), QStringList{k.title}) << k.name;
            EXPECT_EQ(dialogs.shown.value(0).text, k.text.arg(path)) << k.name;
            EXPECT_EQ(dialogs.shown.value(0).format, Qt::PlainText) << k.name;
            // A file refused by the helper must not get as far as looking for drives.
            EXPECT_EQ(volumes.looks, 0) << k.name;
        }
        if (k.result) {
            // Compared with the bare image in the tagged rows as well, so the tag has to be taken
            // off before the copy.
            EXPECT_TRUE(fwfiles::sameFiles(copied(), image)) << k.name;
            ++switches;
            EXPECT_TRUE(OstTest::waitUntil([&] { return frames.size() >= switches; })) << k.name;
        }
    }
    // Leaves time for frames that are still on their way, because the next line checks for an
    // exact number: one switch for each successful row and none for a refused file.
    OstTest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(frames.size(), switches);
}

TEST_F(SerialRoad, GuidedUpdateOfAnOldSerialDeviceGoesThroughTheDrive)
{
    ASSERT_TRUE(
        fwfiles::writeWithPython(QDir(firmwareDir()).filePath(QStringLiteral("amp-03-1-v0.128.0.100.sfwu")),
                                 "b')ZEK)FWU'+" + imageBytes));
    DirectDevice d(deviceData(300, word(0, 127, 0, 0), 3), ptys.a());
    newDrive();
    EXPECT_TRUE(helper(false, &manager).guidedFirmwareUpdate(&d.device));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(fwfiles::sameFiles(copied(), image));
    ASSERT_TRUE(OstTest::waitUntil([&] { return frames.size() >= 1; }));
    // The first eight bytes of the frame come before the message header and are skipped.
    const Ost::BasicHeader h(frames.at(0).at(0).toByteArray().mid(8));
    EXPECT_EQ(h.messageType(), 12);
    EXPECT_EQ(h.component(), 255);
}
