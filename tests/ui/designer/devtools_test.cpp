// The developer tools: the command terminal against a communicator that records what is queued and emits
// what the test says, once end to end through the serial exchanger on a pty pair, and the plain VT9 export.

#include "ui/designer/devicecommbox.h"
#include "ui/designer/devtools.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/vt9channeleditor.h"

#include "core/binary/binaryconverter.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/transport/slipdataexchanger.h"
#include "core/preset/dpreset.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/serialdevice.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Ost::ConnectionInfo;
using Ost::DeviceCommand;

namespace {

// Stands in for the real exchanger: commands are only stored, so nothing goes out and no answer
// comes back unless a test emits one of the inherited signals itself.
class RecordingCommunicator : public Ost::DeviceCommunicator
{
public:
    void queueCmd(Ost::DeviceCommand cmd) override { queued.append(cmd); }
    // A cancelled command stays in the list, so queued shows what was asked for and not what would
    // still be pending.
    void cancelCmd(Ost::DeviceCommand) override {}
    QList<DeviceCommand> queued;
};

// The port need not exist, because the recording communicator opens nothing. The terminal prints
// it without its folder, as ttyFake0.
const QString fakePort = QStringLiteral("/dev/ttyFake0");

// Puts a comm box on top of a project database, a preset manager with a fake simulation and a
// small connection table. Tests pick a table row with select(), press a button by its text and
// compare the terminal and the recorded commands.
class DeveloperTools : public OstTest::ProjectTest
{
protected:
    void SetUp() override
    {
        OstTest::ProjectTest::SetUp();
        ASSERT_TRUE(config.isValid());
        // Has to come before the first QSettings object, so that the tests neither read nor change
        // the settings of the user who runs them.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        QSettings().remove(QLatin1String(ExportVt9GroupBox::exportPathKey));
        database->setDeviceTypeId(141);
        // The fixture's database pointer keeps the ownership. The deleter does nothing, because
        // otherwise releasing the last shared copy would delete the object a second time.
        shared = std::shared_ptr<Tav::DbManager>(database.get(), [](Tav::DbManager *) {});
        // The last argument is a factory: it hands the manager a FakeSimulation, which reports its
        // FIRs as complete from the start, so a save does not wait for a filter calculation.
        presets = std::make_unique<PresetManager>(
            &OstTest::builtInRepository(), shared, nullptr, 16, nullptr,
            [](Ost::DPreset *preset, Tav::MeasurementListModel *list, QObject *parent) {
                return new OstTest::FakeSimulation(preset, list, parent);
            });
        // Row 0 no connection, row 1 a serial port, row 2 a host address.
        devices.setColumnCount(3);
        // The invalid variant of row 0 is the case without a connection; it gets an empty text and
        // no ConnectionInfo in its data.
        const QVariant connections[] = {QVariant(), QVariant::fromValue(ConnectionInfo::fromPortLocation(fakePort)),
                                        QVariant::fromValue(ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))))};
        for (const QVariant &c : connections) {
            auto *item = new QStandardItem(c.isValid() ? c.value<ConnectionInfo>().toString() : QString());
            // The text is for display, while the ConnectionInfo itself travels in the user role. A
            // test that swaps the connection later therefore replaces only this role.
            item->setData(c, Qt::UserRole);
            devices.appendRow({new QStandardItem, new QStandardItem, item});
        }
        box = std::make_unique<DeviceCommBox>(&communicator, presets.get(), &devices);
    }
    void TearDown() override
    {
        // The reverse of the order of construction: the box was given a raw pointer to the
        // manager, and the manager uses the database, so both have to be gone before the base
        // class takes the project down.
        box.reset();
        presets.reset();
        shared.reset();
        OstTest::ProjectTest::TearDown();
    }
    // Finds a button by its visible text, so a changed caption shows up here. A text without a
    // button is recorded as a failure that names it, and null is returned.
    QPushButton *button(const char *text) const
    {
        for (QPushButton *b : box->findChildren<QPushButton *>())
            if (b->text() == QLatin1String(text))
                return b;
        ADD_FAILURE() << text;
        return nullptr;
    }
    // Looks a child up by type and object name; the object names of the widgets are therefore part
    // of what these tests depend on.
    template <typename T> T *field(const char *name) const { return box->findChild<T *>(QLatin1String(name)); }
    QString terminal() const { return field<QPlainTextEdit>("debugTerminal")->toPlainText(); }
    void select(int row) { field<QComboBox>("portSelector")->setCurrentIndex(row); }
    // Clicks and lets the queued call reach the communicator.
    void click(const char *text)
    {
        button(text)->click();
        QCoreApplication::processEvents();
    }

    QTemporaryDir config;
    std::shared_ptr<Tav::DbManager> shared;
    std::unique_ptr<PresetManager> presets;
    RecordingCommunicator communicator;
    QStandardItemModel devices;
    std::unique_ptr<DeviceCommBox> box;
};

// The captions by which button() finds the command buttons; the first test expects them to be
// enabled and disabled together.
const char *const buttonTexts[] = {"Pre List", "Snd Pre", "Dev Data", "Res Flash", "Recall", "Reboot", "Conn Pulse"};

// Same kind, addressee and contents; the sequence numbers differ between factories.
void expectSameCommand(const DeviceCommand &actual, const DeviceCommand &expected)
{
    // An ASSERT leaves only this helper, not the calling test; it keeps the lines below from going
    // through a null header.
    ASSERT_TRUE(actual.header());
    EXPECT_EQ(actual.connection(), expected.connection());
    EXPECT_EQ(actual.header()->messageType(), expected.header()->messageType());
    EXPECT_EQ(actual.header()->component(), expected.header()->component());
    EXPECT_EQ(actual.header()->payload(), expected.header()->payload());
    EXPECT_EQ(actual.payload(), expected.payload());
}

} // namespace

TEST_F(DeveloperTools, ButtonsNeedAConnection)
{
    // Other tests rely on these defaults: the preset test leaves the component at 254 and expects
    // that number both in the announcement and in the command.
    EXPECT_EQ(field<QSpinBox>("presetIdxBox")->value(), 0);
    EXPECT_EQ(field<QSpinBox>("componentNoBox")->value(), 254);
    // Row 2 is a host address, so the buttons are enabled although hasSerialPort() is false. Going
    // back to row 0 at the end proves that the buttons are disabled again and do not merely start
    // that way.
    const std::pair<int, bool> rows[] = {{0, false}, {1, true}, {2, true}, {0, false}};
    for (const auto &r : rows) {
        select(r.first);
        EXPECT_EQ(box->selectedConnection().hasSerialPort(), r.first == 1);
        for (const char *text : buttonTexts)
            EXPECT_EQ(button(text)->isEnabled(), r.second) << text << " row " << r.first;
    }
}

TEST_F(DeveloperTools, EachButtonAnnouncesAndQueuesItsCommand)
{
    select(1);
    field<QSpinBox>("presetIdxBox")->setValue(5);
    // A second factory for the same port builds the commands to compare with; its sequence numbers
    // may differ, which is why expectSameCommand leaves them out.
    Ost::V2DeviceCommandFactory f(1, ConnectionInfo::fromPortLocation(fakePort));
    const Ost::V2DeviceCommandFactory::Index five{5, 0, 0};
    struct Case
    {
        const char *button;
        QString announcement;
        DeviceCommand expected;
        // Stated as a plain number besides the expected command, because that command comes from
        // the same kind of factory as the actual one: a changed type would alter both sides and go
        // unnoticed.
        int messageType;
    };
    const Case cases[] = {
        {"Pre List", "Sending preset list request...", f.retrievePresetList(0).at(0), 3},
        {"Dev Data", "Sending device data request...", f.retrieveDeviceData().at(0), 2},
        {"Recall", "Sending recall idx 5...", f.recallPreset(five, 0), 4},
        {"Reboot", "Sending reboot command...", f.switchToFirmwareUpdate(false), 12},
        {"Res Flash", "Sending reset flash command...", f.erase(0).at(0), 7},
        {"Conn Pulse", "Sending Connection Pulse: timeout=0.5s, monitoringPeriod=0.5s", f.pulse(500, 50, false), 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        const QString before = terminal();
        // Emptied for each case, so that the size check below proves one command per click.
        communicator.queued.clear();
        click(c.button);
        // Each announcement begins with a line break of its own, and appending to a terminal that
        // already holds text adds another. The first case thus gives "\nSending preset list
        // request...", and the later ones follow the old text after two breaks.
        EXPECT_EQ(terminal(), before + (before.isEmpty() ? "" : "\n") + "\n" + c.announcement);
        ASSERT_EQ(communicator.queued.size(), 1);
        expectSameCommand(communicator.queued.at(0), c.expected);
        EXPECT_EQ(communicator.queued.at(0).header()->messageType(), c.messageType);
    }
}

TEST_F(DeveloperTools, SendsTheWorkingPresetUnderItsRowName)
{
    select(1);
    field<QSpinBox>("presetIdxBox")->setValue(3);
    click("Snd Pre");
    EXPECT_EQ(terminal(), QStringLiteral("\nSending preset idx 3 to component #254..."));
    ASSERT_EQ(communicator.queued.size(), 1);
    // Works on a clone, since setting the name would otherwise change the working preset itself.
    std::unique_ptr<Ost::DPreset> copy(presets->workingPreset()->clone());
    // The device gets the name the manager keeps for the row, whatever name the preset holds, so
    // the expected image needs it too.
    copy->setValue(Ost::TIAddr{"device", "name"}, presets->workingPresetName());
    const QByteArray image = Ost::BinaryConverter(presets->repository()).exportPreset(*copy);
    // An empty expected image would make the payload comparison below prove very little.
    ASSERT_FALSE(image.isEmpty());
    Ost::V2DeviceCommandFactory f(1, ConnectionInfo::fromPortLocation(fakePort));
    expectSameCommand(communicator.queued.at(0), f.submitPreset({3, 0, 0}, image, 254));
    EXPECT_EQ(communicator.queued.at(0).header()->messageType(), 6);
}

TEST_F(DeveloperTools, AFailedPresetExportIsPrintedAndSendsNothing)
{
    addPreset(QStringLiteral("fir"), 2000);
    // The added preset is the last row, hence the count minus one. The next check confirms that
    // the type 2000 preset really became the working one, as the failure depends on it.
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, presets->presetCount() - 1});
    ASSERT_EQ(presets->workingPreset()->presetTypeId(), 2000);
    select(1);
    click("Snd Pre");
    EXPECT_TRUE(communicator.queued.isEmpty());
    // Only the prefix is compared, because the reason that follows it is the converter's business.
    EXPECT_TRUE(terminal().contains(QStringLiteral("\nExport failed: "))) << terminal().toStdString();
}

TEST_F(DeveloperTools, PrintsAnswersOfTheSelectedConnection)
{
    select(1);
    Ost::V2DeviceCommandFactory mine(1, ConnectionInfo::fromPortLocation(fakePort));
    // Belongs to a port that is not selected: its answers and progress must stay out of the
    // terminal, while its time-outs and refusals further down are printed all the same.
    Ost::V2DeviceCommandFactory other(1, ConnectionInfo::fromPortLocation(QStringLiteral("/dev/ttyOther")));
    auto header = QSharedPointer<Ost::BasicHeader>::create();
    header->setType(2);
    const DeviceCommand cmd = mine.retrieveDeviceData().at(0);

    Q_EMIT communicator.receivedResponse(other.retrieveDeviceData().at(0), header, QByteArray("\x01"));
    Q_EMIT communicator.cmdProgressed(other.retrieveDeviceData().at(0), 0.5);
    // Still empty after a response and a progress report of the other port, so the filter covers
    // both signals.
    EXPECT_EQ(terminal(), QString());

    Q_EMIT communicator.receivedResponse(cmd, header, QByteArray());
    Q_EMIT communicator.receivedResponse(cmd, header, QByteArray("\xab\x01", 2));
    Q_EMIT communicator.cmdProgressed(cmd, 0.5);
    // The port appears by its short name: /dev/ttyFake0 becomes ttyFake0.
    const QString answer = "\nResponse received from ttyFake0:\n" + header->toString();
    // Covers three signals in a row: an answer without data, one whose two bytes are printed as
    // the hex digits ab01, and the progress report.
    EXPECT_EQ(terminal(), answer + "\nNo Block Data.\n" + answer + "\nBlockData:\nab01.");

    // Non-responses only when asked for.
    Ost::BasicHeader poll;
    Q_EMIT communicator.receivedNonResponse(poll);
    const QString shown = terminal();
    field<QCheckBox>("nonResponseBox")->setChecked(true);
    Q_EMIT communicator.receivedNonResponse(poll);
    EXPECT_EQ(terminal(), shown + "\n\nNon-Response: " + poll.toString());

    // Time-outs and refusals of any connection.
    const DeviceCommand lost = other.erase(0).at(0);
    const QString before = terminal();
    Q_EMIT communicator.cmdTimedOut(lost);
    EXPECT_EQ(terminal(), before + "\n" + lost.toString() + " timed out.");
    const QString timedOut = terminal();
    Q_EMIT communicator.cmdRefused(lost);
    EXPECT_EQ(terminal(), timedOut + "\n" + lost.toString() + " refused.");
}

TEST_F(DeveloperTools, PlainVt9ExportOnlyOfAProjectPreset)
{
    // Replaces the file and message dialogs: each click takes the next entry of saveAnswers as the
    // chosen path and filter, and message boxes are collected in boxes instead of waiting for a
    // user.
    OstTest::FakeDialogs dialogs;
    QTemporaryDir out;
    // DevTools brings a comm box of its own for the same manager and table, so the fixture's box
    // is not needed beside it.
    box.reset();
    Ost::SlipDataExchanger exchanger;
    DevTools tools(&exchanger, presets.get(), &devices);
    EXPECT_EQ(tools.windowTitle(), QStringLiteral("Devtools"));
    ASSERT_TRUE(tools.commBox());

    // No row chosen yet, and a project preset of another device: nothing written, nothing thrown; the
    // second says why.
    ASSERT_EQ(presets->workingPresetAddr().row, -1);
    dialogs.saveAnswers.append({out.filePath("none.xml"), QString()});
    EXPECT_NO_THROW(tools.exportButton()->click());
    EXPECT_FALSE(QFile::exists(out.filePath("none.xml")));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, 0});
    dialogs.saveAnswers.append({out.filePath("kyr.xml"), QString()});
    EXPECT_NO_THROW(tools.exportButton()->click());
    EXPECT_FALSE(QFile::exists(out.filePath("kyr.xml")));
    // One box after two clicks: the attempt without a chosen row stayed silent and only the second
    // one explained itself.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("The working preset is not a VT9 preset."));

    QObject elsewhere;
    // A first member that is not null makes this the address of a preset outside the project list.
    presets->setWorkingPresetAddr(Kyr::PresetAddr{&elsewhere, 0}, true);
    dialogs.saveAnswers.append({out.filePath("foreign"), QStringLiteral("VT9 FIR XML (*.xml)")});
    tools.exportButton()->click();
    // An export may be put off until the working preset is saved; without this wait the check that
    // no file exists could pass too early.
    presets->waitUntilWorkingPresetSaved();
    // The path is remembered even though nothing is written, and with the suffix of the chosen
    // filter added: "foreign" becomes "foreign.xml".
    EXPECT_EQ(QSettings().value(QLatin1String(ExportVt9GroupBox::exportPathKey)).toString(),
              out.filePath("foreign.xml"));
    EXPECT_FALSE(QFile::exists(out.filePath("foreign.xml")));

    // A preset of the project: written, plain.
    addPreset(QStringLiteral("vt9"), 2000, 2);
    presets->setWorkingPresetAddr(Kyr::PresetAddr{nullptr, presets->presetCount() - 1});
    for (int n = 0; n < 4; ++n)
        presets->workingPreset()->setValue(Ost::TIAddr{"device", "output-map", n}, -1);
    dialogs.saveAnswers.append({out.filePath("own.xml"), QString()});
    tools.exportButton()->click();
    presets->waitUntilWorkingPresetSaved();
    QFile file(out.filePath("own.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The tag can be found in the raw bytes, which is how the test recognises a plain export.
    EXPECT_TRUE(file.readAll().contains("vt9-firdata"));
    // One box from the refusal above and one from this success; the foreign preset in between
    // added none.
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[1].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.boxes[1].text,
              QStringLiteral("The VT9 FIR data was written to \"%1\".").arg(out.filePath("own.xml")));
}

TEST_F(DeveloperTools, DeviceDataThroughTheSerialExchanger)
{
    // Two connected ends of a pseudo terminal: a() is the port the exchanger opens, b() is where
    // the simulated device listens and answers.
    OstTest::PtyPair ptys;
    ASSERT_TRUE(ptys.ready());
    OstTest::SerialDevice device(ptys.b());
    ASSERT_TRUE(device.isOpen());
    Ost::SlipDataExchanger exchanger;
    // Set up before the click, so that the answer cannot arrive unnoticed.
    QSignalSpy responses(&exchanger, &Ost::SlipDataExchanger::receivedResponse);
    // Swaps the connection of row 1 in place before DevTools reads the table. The displayed text
    // keeps the old port name, which does not matter, as the connection is taken from the user
    // role.
    devices.item(1, 2)->setData(QVariant::fromValue(ConnectionInfo::fromPortLocation(ptys.a())), Qt::UserRole);
    box.reset();
    DevTools tools(&exchanger, presets.get(), &devices);
    auto *selector = tools.findChild<QComboBox *>(QStringLiteral("portSelector"));
    selector->setCurrentIndex(1);
    QPushButton *deviceData = nullptr;
    // The fixture's button() searches the box that was just released, so the button is looked up
    // again inside this window.
    for (QPushButton *b : tools.findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Dev Data"))
            deviceData = b;
    ASSERT_TRUE(deviceData && deviceData->isEnabled());
    deviceData->click();
    // wait() runs the event loop that the exchange needs; the 20 seconds are only an upper limit.
    ASSERT_TRUE(responses.wait(20000));
    // Argument 1 of the signal is the header, after the command and before the data.
    const auto header = responses.at(0).at(1).value<Ost::AbstractHeaderPtr>();
    const QString text = tools.findChild<QPlainTextEdit *>(QStringLiteral("debugTerminal"))->toPlainText();
    // A search instead of an equality, because the terminal also holds the announcement before the
    // answer and the data after it.
    EXPECT_TRUE(text.contains("Response received from " + QFileInfo(ptys.a()).fileName() + ":\n" +
                              header->toString()))
        << text.toStdString();
}
