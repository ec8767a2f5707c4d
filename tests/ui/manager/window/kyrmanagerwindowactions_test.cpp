// The device actions of the manager window against the scripted UDP device: what the user is asked, what
// reaches the device, and the report of each failure.

#include "ui/manager/window/kyrmanagerwindow.h"

#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/connectioninfo.h"
#include "logic/devices/abstractsyncmanager.h"
#include "logic/devices/devicemanager.h"
#include "logic/presets/dcruniversal.h"
#include "logic/presets/presetutils.h"
#include "logic/presets/vendortable.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/core/device/support/serialdevice.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/manager/upload/uploadbench.h"
#include "ui/demo/encodersimulationdialog.h"
#include "ui/kit/startoptions.h"
#include "ui/manager/settings/deviceinfodialog.h"
#include "ui/manager/settings/modelinfodialog.h"
#include "ui/manager/settings/setpassworddialog.h"
#include "ui/manager/settings/vendordatadialog.h"
#include "ui/manager/settings/vendoriddialog.h"
#include "ui/manager/table/deviceoverviewmodel.h"
#include "ui/manager/table/managerdeviceentry.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace windowactionstest {

// Message boxes of the seam answered from `answers` (none left: the default button, as Enter gives it);
// boxes with buttons of their own by clicking the button whose text comes next in `clicks` (none: nothing
// clicked, as a closed box). Both kinds are recorded alike.
class ActionDialogs : public OstTest::FakeDialogs
{
public:
    // Both kinds of box build this record by position, so the order of the fields is part of the
    // contract: a field moved or added here has to be followed in the two braced initialisers
    // below.
    struct Asked
    {
        QString title;
        QString text;
        // Kept sorted by text, so an expected list has to pass through sorted() before it is
        // compared.
        QStringList buttons;
        // Filled only for boxes of the seam that name a default. It stays empty for a box run
        // through exec(), which is how the two kinds can be told apart in a test case.
        QString defaultButton;
        Qt::TextFormat format = Qt::AutoText;
        // Filled only for boxes run through exec(), since only there the real buttons with their
        // style property can be looked at. A box of the seam leaves it empty.
        QStringList destructive;
    };

    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           Qt::TextFormat format) override
    {
        // This box is never shown. It only turns the button flags into the texts a user would
        // read, such as "&Yes", so that the record can be compared with one taken from a real box
        // in exec().
        QMessageBox box(icon, title, text, buttons);
        Asked a{title, text, {}, {}, format, {}};
        for (QAbstractButton *b : box.buttons())
            a.buttons << b->text();
        a.buttons.sort();
        // button() gives null for a button the box does not have, so NoButton must not get as far
        // as text().
        if (defaultButton != QMessageBox::NoButton)
            a.defaultButton = box.button(defaultButton)->text();
        asked << a;
        return FakeDialogs::messageBox(icon, parent, title, text, buttons, defaultButton, format);
    }
    int exec(QDialog *dialog) override
    {
        // The result of the base class is dropped on purpose: the answer comes from the click
        // further down, or is Rejected for a dialog that is no message box.
        FakeDialogs::exec(dialog);
        // The dialogs live only while they run.
        execClasses << QString::fromLatin1(dialog->metaObject()->className());
        // Dialogs of other classes are noted by class name only and closed at once as rejected, so
        // they never wait for a user.
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return QDialog::Rejected;
        Asked a{box->windowTitle(), box->text(), {}, {}, box->textFormat(), {}};
        for (QAbstractButton *b : box->buttons()) {
            a.buttons << b->text();
            // The style is a dynamic property of the button. A button without it gives an invalid
            // QVariant, whose string is empty, and so does not count as destructive.
            if (b->property("vid4_style").toString() == QLatin1String("destructive"))
                a.destructive << b->text();
        }
        // The order of a box's buttons is the platform's.
        a.buttons.sort();
        asked << a;
        // One entry is used up per message box, even when no button carries that text. An entry
        // meant for a second box must therefore stand second in the list.
        const QString click = clicks.isEmpty() ? QString() : clicks.takeFirst();
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == click) {
                // Clicking the real button runs the box's own handling, so clickedButton() and
                // result() read as after a user's click although the box was never shown. The loop
                // stops there, since the box has been answered.
                b->click();
                break;
            }
        }
        return box->result();
    }

    QStringList clicks;
    QList<Asked> asked;
    QStringList execClasses;
};

// A device without a network address: on a serial port, or on none at all.
class PortDevice : public OstTest::TestDevice
{
public:
    // An empty location gives a default-made connection, neither network nor port. Tests use it to
    // reach the branch for a device that can be reached in no way.
    explicit PortDevice(const QString &location)
        : m_connection(location.isEmpty() ? Ost::ConnectionInfo()
                                          : Ost::ConnectionInfo::fromPortLocation(location))
    {
    }
    Ost::ConnectionInfo connectionInfo() const override { return m_connection; }
    // The state is read from the public flag at each call, so a test can take the device offline
    // between two steps without building it again.
    QBitArray onlineStates() const override { return QBitArray(1, online); }
    bool online = true;

private:
    Ost::ConnectionInfo m_connection;
};

// Puts a real manager window over the bench's scripted device. The usual course of a test is
// start() or show() for a table entry, a signal emitted on the model in place of a click in the
// table, quiet(), and then a look at what the dialogs recorded and what the device received.
class WindowActions : public OstTest::UploadBench
{
protected:
    // The code the scripted device puts into a rejection, seen again as "(Error 3)" in the
    // reports. It is not related to the failure reason with the same number, which shows up as
    // "technical reason #3".
    static constexpr quint32 RejectCode = 3;

    void SetUp() override
    {
        UploadBench::SetUp();
        // A fatal failure in SetUp() keeps the test body from running, so without a temporary
        // folder no test goes on to write into the real settings of the user.
        ASSERT_TRUE(m_config.isValid());
        // A QSettings made without arguments takes its file from these two names, so they have to
        // be set before the first one is made.
        QCoreApplication::setOrganizationName(QStringLiteral("Org"));
        QCoreApplication::setApplicationName(QStringLiteral("System"));
        // The variable redirects what QStandardPaths finds on Linux. QSettings may have worked out
        // its own folders in an earlier test of the same process, hence the explicit paths for
        // both formats below.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        // The start options are shared by the whole process, so each test begins with default ones
        // instead of those left by the test before.
        OstGui::setStartOptions(OstGui::StartOptions());
        // QStandardPaths only names the folder and does not create it.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        // Silent commands give up after four short waits.
        engineTimings = {60000, 60};
    }
    void TearDown() override
    {
        // The window goes first because it works with the device and the bench parts that the base
        // class takes down afterwards.
        window.reset();
        // Objects given to deleteLater() go only when their event is delivered, and no event loop
        // runs here to do it. The null receiver means the events of all objects, so none is left
        // to touch the bench after it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UploadBench::TearDown();
    }

    // The scripted device (entry flags at byte 10 as given) in a new window's table; its row's entry.
    const ManagerDeviceEntry *start(quint16 protection = 0, quint32 firmware = Firmware)
    {
        QByteArray entry = OstTest::deviceEntry(273, 1, 0, 0x1234, firmware, DeviceName);
        // Written as two bytes, low one first: 0x0004 becomes 04 00 at bytes 10 and 11. It has to
        // happen before startDevice(), which is handed the finished entry.
        qToLittleEndian<quint16>(protection, entry.data() + 10);
        // The second preset is there to be recalled: index 1, "Beta", is what the recall tests ask
        // for.
        startDevice(entry, {}, {{0, false, 0, "Alpha"}, {1, false, 0, "Beta"}});
        return show(device.get());
    }
    const ManagerDeviceEntry *show(Ost::Device *d)
    {
        // The window is made by the first call and shared by later ones, so a test with several
        // devices has them in one table. A test that wants a new window must reset this pointer
        // first.
        if (!window)
            window = std::make_unique<KyrManagerWindow>(windowRepository, &vendors, 16,
                                                        QHostAddress(QStringLiteral("127.0.0.1")));
        // The manager gets a plain pointer. The device stays owned by the fixture, which is why
        // the window has to go before its devices do.
        window->deviceManager()->addDevice(d);
        DeviceOverviewModel *model = window->deviceOverviewModel();
        return model->entryAt(model->rowOf(d));
    }
    DeviceOverviewModel *model() const { return window->deviceOverviewModel(); }
    OstTest::TestDevice *other(const QString &portLocation)
    {
        others.push_back(std::make_unique<PortDevice>(portLocation));
        // Taken after the push, so the first device gets 0x101, the second 0x102. Distinct ids
        // keep the devices of one test apart.
        others.back()->comm.device.setUniqueId(0x100 + quint32(others.size()));
        return others.back().get();
    }

    // The program's commands but polls, pulses and data queries: "type component payload".
    QStringList commands() const
    {
        QStringList out;
        for (const QByteArray &m : udp->messages().received) {
            const Ost::BasicHeader h(m);
            const int type = h.messageType();
            // Answers of the device carry the RES flag and queries the request flag. Both are
            // dropped with the steady background traffic, so that an empty list really means that
            // no action sent anything.
            if (h.flag(Ost::BasicHeader::RES) || type == 0 || type == 9 || h.isRequest())
                continue;
            // A message of type 7 to component 255 with four zero bytes reads "7 255 00000000".
            // The order of arrival is kept, which lets tests check what was sent first.
            out << QStringLiteral("%1 %2 %3")
                       .arg(type)
                       .arg(h.component())
                       .arg(QString::fromLatin1(h.payload().toHex()));
        }
        return out;
    }
    // Until the device heard nothing new for a while and the reports of ended requests are out.
    void quiet()
    {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList titles() const
    {
        QStringList t;
        for (const ActionDialogs::Asked &a : dialogs.asked)
            t << a.title;
        return t;
    }
    static QString name() { return QString::fromLatin1(DeviceName); }
    // Takes the list by value so that a braced list can be given directly. It sorts the same way
    // as the recorded buttons.
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // Quotes and markup are in the name on purpose. A plain-text box has to show them literally
    // and a rich-text box has to escape them; a mix-up changes the recorded text or format.
    static constexpr const char *DeviceName = "Amp \"<b>1</b>\"";
    // Members are destroyed in reverse order, so what the window is given here and below has to be
    // declared before the window itself.
    Tav::DCRUniversal windowRepository{QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles()};
    Tav::VendorTable vendors;
    ActionDialogs dialogs;
    // Devices of a test beside the bench's one; they outlive the window.
    std::vector<std::unique_ptr<OstTest::TestDevice>> others;
    // Declared after the devices and the data it uses, so that it goes before them even where
    // TearDown() has not reset it.
    std::unique_ptr<KyrManagerWindow> window;

private:
    // Removes the folder with its settings at the end of each test, so a value kept by one test is
    // not found by the next.
    QTemporaryDir m_config;
};

// Each question is put twice on the same device, first declined and then accepted. The declined
// run comes first because an accepted one may change the device.
TEST_F(WindowActions, ConfirmationsAskTheirButtonsAndOnlyTheAcceptingOneSends)
{
    using Emit = std::function<void(DeviceOverviewModel *, const ManagerDeviceEntry *)>;
    struct Case
    {
        const char *what;
        Emit trigger;
        QString title;
        QString text;
        QStringList buttons;
        QString defaultButton; // seam boxes: the button Enter gives
        QStringList destructive;
        Qt::TextFormat format;
        // Clicked by its text only for boxes with buttons of their own. For a seam box, known by
        // its default button, the loop queues the Yes button instead and this text is just the
        // readable counterpart.
        QString accept; // the answer that goes on
        // Either a line as commands() writes it, or "data " and the hex bytes of a device-data
        // write. The prefix decides which of the two the loop reads from the device.
        QString sent;   // what the device then gets
    };
    const QString n = name();
    const QString yes = QStringLiteral("&Yes"), no = QStringLiteral("&No");
    // The question names the generic model the device is about to become, so its expected text
    // takes the name from the same function instead of spelling it out.
    const QString generic = Tav::deviceTypeName(135);
    // Erase and reset of the flash share one signal. Its flag changes the question and one payload
    // byte, 00000000 against 00010000. Only the text about the custom controllers is rich text,
    // and there the name is escaped. The record for the PIN is 14 bytes: 0a 0e 03 and 11 zero
    // bytes, written as 22 digits.
    const QList<Case> cases{
        {"erase flash",
         [](auto *m, auto *e) { Q_EMIT m->eraseFlashRequested(e, false); },
         QStringLiteral("Erase Flash"),
         QStringLiteral("Erase all data on %1?").arg(n),
         {yes, no},
         no,
         {},
         Qt::PlainText,
         yes,
         QStringLiteral("7 255 00000000")},
        {"reset flash",
         [](auto *m, auto *e) { Q_EMIT m->eraseFlashRequested(e, true); },
         QStringLiteral("Reset Flash"),
         QStringLiteral("Erase all user settings on %1?").arg(n),
         {yes, no},
         no,
         {},
         Qt::PlainText,
         yes,
         QStringLiteral("7 255 00010000")},
        {"reset audio",
         [](auto *m, auto *e) { Q_EMIT m->resetLivePresetRequested(e); },
         QStringLiteral("Reset Audio State"),
         QStringLiteral("Resetting audio state on %1 will lose all changes not saved to a preset.").arg(n),
         {QStringLiteral("Perform Reset"), QStringLiteral("Cancel")},
         {},
         {QStringLiteral("Perform Reset")},
         Qt::PlainText,
         QStringLiteral("Perform Reset"),
         QStringLiteral("7 255 02010000")},
        {"erase custom controllers",
         [](auto *m, auto *e) { Q_EMIT m->eraseCusConsRequested(e); },
         QStringLiteral("Erase Custom Controllers"),
         QStringLiteral("Erase all Custom Controllers on %1? This may leave the Custom Controllers in an "
                        "incomplete state on other devices. Also, don't forget to <b>turn off all input "
                        "signals</b>, as sudden changes in output level may occur.")
             .arg(n.toHtmlEscaped()),
         {QStringLiteral("Erase Them!"), QStringLiteral("Cancel")},
         {},
         {QStringLiteral("Erase Them!")},
         Qt::RichText,
         QStringLiteral("Erase Them!"),
         QStringLiteral("7 255 04010000")},
        {"remove pin",
         [](auto *m, auto *e) { Q_EMIT m->removePasswordRequested(e); },
         QStringLiteral("Remove PIN Protection on \"%1\"?").arg(n),
         QStringLiteral("Make the device touchscreen accessible without any PIN on \"%1\".").arg(n),
         {QStringLiteral("Remove PIN"), QStringLiteral("Cancel")},
         {},
         {},
         Qt::PlainText,
         QStringLiteral("Remove PIN"),
         QStringLiteral("data 0a0e03") + QString(22, QLatin1Char('0'))},
        // Last: it gives the device the generic identity.
        {"reset to generic",
         [](auto *m, auto *e) { Q_EMIT m->resetDeviceRequested(e); },
         QStringLiteral("Reset Device to Generic"),
         QStringLiteral("Erase all data on \"%1\" and reset its type and model information to \"%2\"?")
             .arg(n, generic),
         {yes, no},
         no,
         {},
         Qt::PlainText,
         yes,
         QStringLiteral("7 255 00000000")},
    };
    // One entry serves all the cases, so a case that changes the device has to come after those
    // that still need it as it was.
    const ManagerDeviceEntry *entry = start();
    for (const Case &c : cases) {
        for (const bool accept : {false, true}) {
            udp->messages().received.clear();
            dialogs.asked.clear();
            // Unanswered seam boxes give their default, the others are closed without a click.
            if (accept && c.defaultButton.isEmpty())
                dialogs.clicks = QStringList{c.accept};
            // In the declined run nothing is queued, so the box gives its default, which is No in
            // these cases.
            if (accept && !c.defaultButton.isEmpty())
                dialogs.buttons = {QMessageBox::Yes};
            c.trigger(model(), entry);
            quiet();
            // Exactly one question per action, and a hard stop otherwise, because first() on an
            // empty list is not allowed.
            ASSERT_EQ(dialogs.asked.size(), 1) << c.what;
            const ActionDialogs::Asked &a = dialogs.asked.first();
            EXPECT_EQ(a.title, c.title) << c.what;
            EXPECT_EQ(a.text, c.text) << c.what;
            EXPECT_EQ(a.buttons, sorted(c.buttons)) << c.what;
            EXPECT_EQ(a.format, c.format) << c.what;
            EXPECT_EQ(a.destructive, c.destructive) << c.what;
            if (!c.defaultButton.isEmpty())
                EXPECT_EQ(a.defaultButton, c.defaultButton) << c.what;
            QStringList sent = commands();
            // Device-data writes by their record.
            if (c.sent.startsWith(QLatin1String("data "))) {
                // commands() would show type and component along with the payload. For a record
                // only its bytes matter here, so the list is built again from the writes the
                // device took.
                sent.clear();
                for (const auto &w : udp->messages().deviceDataWrites())
                    sent << QStringLiteral("data ") + QString::fromLatin1(w.bytes.toHex());
            }
            if (accept) {
                // Stops here when nothing arrived, as first() on the next line needs an entry.
                ASSERT_FALSE(sent.isEmpty()) << c.what;
                // Only the first message is compared, because an accepted action may go on with
                // more. A reset to generic, for one, writes device data once the erase has been
                // answered.
                EXPECT_EQ(sent.first(), c.sent) << c.what;
            } else {
                // A declined question is checked against the whole list: not one command may have
                // gone out.
                EXPECT_EQ(sent, QStringList()) << c.what;
            }
        }
    }
}

// The device rejects the write, so that a single round shows both the bytes sent and the wording
// of the failure report.
TEST_F(WindowActions, ScreenLockSendsTheFlagOfTheOtherState)
{
    struct Case
    {
        quint16 protection;
        // The third byte of the record sent. With 0x0004 the screen is locked, so the record
        // starts 0a 0e 02 and the report says "unlock"; with 0x0001 or 0 it starts 0a 0e 0a and
        // the report says "lock".
        QString flag;
        QString verb;
    };
    // Bit 2 of the protection flags tells a locked screen; the PIN bit alone does not.
    for (const Case &c : {Case{0x0004, QStringLiteral("02"), QStringLiteral("unlock")},
                          Case{0x0001, QStringLiteral("0a"), QStringLiteral("lock")},
                          Case{0x0000, QStringLiteral("0a"), QStringLiteral("lock")}}) {
        const ManagerDeviceEntry *entry = start(c.protection);
        // Set anew in each round and only after start(), because the scripted device of the round
        // before was dropped at the end of the loop.
        udp->messages().rejections[DeviceDataMsg] = RejectCode;
        Q_EMIT model()->toggleLockingStateRequested(entry);
        quiet();
        const auto writes = udp->messages().deviceDataWrites();
        // A rejection is an answer and ends the request, so the write must not be repeated. Only
        // silence leads to a resend.
        ASSERT_EQ(writes.size(), 1) << c.protection;
        EXPECT_EQ(writes.first().component, 255);
        EXPECT_TRUE(writes.first().raw);
        EXPECT_EQ(QString::fromLatin1(writes.first().bytes.toHex()),
                  QStringLiteral("0a0e") + c.flag + QString(22, QLatin1Char('0')));
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked.first().title, QStringLiteral("Toggle UI Lock Failed on \"%1\"").arg(name()));
        EXPECT_EQ(dialogs.asked.first().text,
                  QStringLiteral("Failed to %1 the device UI on \"%2\":\n%3")
                      .arg(c.verb, name(),
                           Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::Rejected)));
        // The record in boxes comes from the base class and holds the icon and button flags, while
        // asked holds the texts. A box of the seam is in both, so both are cleared before the next
        // round.
        EXPECT_EQ(dialogs.boxes.first().icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes.first().buttons, QMessageBox::Close);
        dialogs.asked.clear();
        dialogs.boxes.clear();
        // Taken down from the user to the used: window, device, exchanger, socket. The window must
        // really be gone, since show() would otherwise put the next device into the old one.
        window.reset();
        device.reset();
        exchanger.reset();
        udp.reset();
    }
}

// Runs each action three times against the device: rejected, unanswered and answered. The answered
// round comes last, because only there does the action take effect on the device.
TEST_F(WindowActions, FailureReportsByReason)
{
    using Emit = std::function<void(DeviceOverviewModel *, const ManagerDeviceEntry *)>;
    struct Report
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    struct Case
    {
        const char *what;
        quint8 type; // the message type the device rejects or keeps silent on
        Emit trigger;
        // Texts to click in boxes with buttons of their own. It is empty for actions that ask
        // nothing or ask by Yes and No, which the loop answers by itself.
        QStringList answers;
        Report rejected, timedOut;
    };
    const QString n = name();
    // Named, unlike the other triggers, because the end of the test uses it once more outside the
    // table.
    const auto reset = [](auto *m, auto *e) { Q_EMIT m->resetDeviceRequested(e); };
    // The same rejection code is worded differently by action: most texts carry "(Error 3)", the
    // reset to generic says "(BUSY)", and the removal of the PIN uses the general text for the
    // failure reason. The icon differs too, so it is part of each expected report.
    const QList<Case> cases{
        {"reboot",
         12,
         [](auto *m, auto *e) { Q_EMIT m->rebootRequested(e); },
         {},
         {QMessageBox::Critical, QStringLiteral("Failed Triggering Reboot"),
          QStringLiteral("\"%1\" rejected our request to reboot. (Error 3)").arg(n)},
         {QMessageBox::Warning, QStringLiteral("Reboot Command Timed Out"),
          QStringLiteral("Received no answer from \"%1\" to our request to reboot.").arg(n)}},
        {"reset audio",
         7,
         [](auto *m, auto *e) { Q_EMIT m->resetLivePresetRequested(e); },
         {QStringLiteral("Perform Reset")},
         {QMessageBox::Warning, QStringLiteral("Error Resetting Audio State"),
          QStringLiteral("\"%1\" rejected our request to reset the audio state. (Error 3)").arg(n)},
         {QMessageBox::Warning, QStringLiteral("Timeout Resetting Audio State"),
          QStringLiteral("We couldn't get an answer from \"%1\" to our request to reset the audio state.")
              .arg(n)}},
        {"erase custom controllers",
         7,
         [](auto *m, auto *e) { Q_EMIT m->eraseCusConsRequested(e); },
         {QStringLiteral("Erase Them!")},
         {QMessageBox::Warning, QStringLiteral("Error Erasing Custom Controllers"),
          QStringLiteral("\"%1\" rejected our request to erase the Custom Controllers. (Error 3)").arg(n)},
         {QMessageBox::Warning, QStringLiteral("Timeout Erasing Custom Controllers"),
          QStringLiteral(
              "We couldn't get an answer from \"%1\" to our request to erase all Custom Controllers.")
              .arg(n)}},
        {"erase flash",
         7,
         [](auto *m, auto *e) { Q_EMIT m->eraseFlashRequested(e, false); },
         {},
         {QMessageBox::Warning, QStringLiteral("Error Erasing Flash"),
          QStringLiteral("\"%1\" rejected our request to erase the flash memory. (Error 3)").arg(n)},
         {QMessageBox::Warning, QStringLiteral("Timeout Erasing Flash"),
          QStringLiteral("We couldn't get an answer from \"%1\" to our request to erase the flash memory.")
              .arg(n)}},
        {"remove pin",
         2,
         [](auto *m, auto *e) { Q_EMIT m->removePasswordRequested(e); },
         {QStringLiteral("Remove PIN")},
         {QMessageBox::Critical, QStringLiteral("Remove PIN Protection failed on \"%1\"").arg(n),
          QStringLiteral("Failed to unset the PIN on \"%1\":\n%2")
              .arg(n, Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::Rejected))},
         {QMessageBox::Critical, QStringLiteral("Remove PIN Protection failed on \"%1\"").arg(n),
          QStringLiteral("Failed to unset the PIN on \"%1\":\n%2")
              .arg(n, Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::TimedOut))}},
        {"recall",
         4,
         [](auto *m, auto *e) {
             Q_EMIT m->presetRecallRequested(e->device(), Ost::PresetInfoList::Index{1, 0, 0});
         },
         {},
         {QMessageBox::Warning, QStringLiteral("Preset Recall Failed"),
          QStringLiteral("\"%1\" rejected our request to recall the preset. (Error 3)").arg(n)},
         {QMessageBox::Warning, QStringLiteral("Preset Recall Failed"),
          QStringLiteral("We couldn't get an answer from \"%1\" to our preset recall request.").arg(n)}},
        {"return to encoder",
         4,
         [](auto *m, auto *e) { Q_EMIT m->returnToEncoderSettingRequested(e); },
         {},
         {QMessageBox::Warning, QStringLiteral("Preset Recall Failed"),
          QStringLiteral("\"%1\" rejected our request to recall the preset. (Error 3)").arg(n)},
         {QMessageBox::Warning, QStringLiteral("Preset Recall Failed"),
          QStringLiteral("We couldn't get an answer from \"%1\" to our preset recall request.").arg(n)}},
        // Last: once answered it gives the device the generic identity.
        {"reset to generic",
         7,
         reset,
         {},
         {QMessageBox::Warning, QStringLiteral("Error Resetting Device To Generic"),
          QStringLiteral(
              "\"%1\" rejected our request to erase the flash memory. (BUSY) Model information was "
              "left unchanged.")
              .arg(n)},
         {QMessageBox::Warning, QStringLiteral("Timeout Resetting Device To Generic"),
          QStringLiteral(
              "We couldn't get an answer from \"%1\" to our request to erase the flash memory. Model "
              "information was left unchanged.")
              .arg(n)}},
    };
    const ManagerDeviceEntry *entry = start();
    for (const Case &c : cases) {
        // Minus one stands for an ordinary answer. It lies outside the failure reasons used here,
        // so neither of the two conditions below makes the device misbehave.
        for (const int reason :
             {int(Ost::AbstractRequest::Rejected), int(Ost::AbstractRequest::TimedOut), -1}) {
            udp->messages().rejections.clear();
            udp->messages().silentTypes.clear();
            if (reason == Ost::AbstractRequest::Rejected)
                udp->messages().rejections[c.type] = RejectCode;
            if (reason == Ost::AbstractRequest::TimedOut)
                udp->messages().silentTypes << c.type;
            dialogs.asked.clear();
            dialogs.boxes.clear();
            udp->messages().received.clear();
            // Assigned and not appended, so a click that was not used in one round cannot answer a
            // box of the next.
            dialogs.clicks = c.answers;
            // The Yes/No questions are answered Yes.
            dialogs.buttons = {QMessageBox::Yes};
            c.trigger(model(), entry);
            // Questions and reports land in the same list and are told apart by their buttons. A
            // report has just Ok or just Close; a question has Yes and No together, so its flags
            // equal neither.
            const auto reportsShown = [this] {
                QStringList shown;
                for (const auto &b : dialogs.boxes) {
                    if (b.buttons == QMessageBox::Ok || b.buttons == QMessageBox::Close)
                        shown << b.title;
                }
                return shown;
            };
            // A time-out ends with the last retry, which a loaded machine may delay past the quiet time.
            if (reason >= 0)
                OstTest::waitUntil([&] { return !reportsShown().isEmpty(); });
            // Still needed after the report was seen: late messages and objects waiting for
            // deletion would otherwise run into the next round.
            quiet();
            const QStringList shownTitles = titles();
            const QStringList reports = reportsShown();
            if (reason < 0) {
                // Answered: no report.
                EXPECT_EQ(reports, QStringList()) << c.what << " " << shownTitles.join('|').toStdString();
                continue;
            }
            const Report &r = reason == Ost::AbstractRequest::Rejected ? c.rejected : c.timedOut;
            ASSERT_FALSE(dialogs.boxes.isEmpty()) << c.what << reason;
            // The last box is the report. An action that asks by Yes and No has its question
            // recorded before it.
            const auto &box = dialogs.boxes.last();
            EXPECT_EQ(box.icon, r.icon) << c.what << reason;
            EXPECT_EQ(box.title, r.title) << c.what << reason;
            EXPECT_EQ(box.text, r.text) << c.what << reason;
            // The device name holds markup, which has to appear as typed and not be rendered.
            EXPECT_EQ(dialogs.asked.last().format, Qt::PlainText) << c.what << reason;
        }
    }
    // A reset to generic goes on with the generic identity only after the erase went through.
    udp->messages().rejections.clear();
    udp->messages().silentTypes.clear();
    udp->messages().received.clear();
    dialogs.buttons = {QMessageBox::Yes};
    // Run once more with nothing rejected or silent. The device must get data writes, and its
    // first command must be the erase, which together show the order of the two steps.
    reset(model(), entry);
    quiet();
    ASSERT_FALSE(udp->messages().deviceDataWrites().isEmpty());
    EXPECT_EQ(commands().first(), QStringLiteral("7 255 00000000"));
}

TEST_F(WindowActions, ProcessingErrorsReportTheReasonNumber)
{
    // A device whose factories build nothing ends every request with a processing error (reason 3).
    others.push_back(std::make_unique<OstTest::TestDevice>());
    OstTest::TestDevice &bare = *others.back();
    // No scripted device answers for this one, so its data is set by hand, including the name
    // "Bare" that the reports show.
    bare.data = Ost::DeviceData::fromEntries({OstTest::deviceEntry(0, 1, 0, 1, Firmware, "Bare")});
    // This is what makes the requests fail on the program's side, before an answer from a device
    // could matter.
    bare.factories.clear();
    // Only the bare device is put into the window's table. The scripted one is started for the
    // bench, whose waiting in quiet() is used here as well.
    startDevice(OstTest::deviceEntry(273, 1, 0, 0x1234, Firmware, DeviceName), {}, {});
    const ManagerDeviceEntry *entry = show(&bare);
    using Emit = std::function<void(DeviceOverviewModel *, const ManagerDeviceEntry *)>;
    struct Case
    {
        const char *what;
        Emit trigger;
        QStringList answers;
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    // The expected texts all carry reason 3, or its general wording for the lock. They differ from
    // the texts for a rejection, so a mix-up of the two branches shows.
    const QList<Case> cases{
        {"reboot",
         [](auto *m, auto *e) { Q_EMIT m->rebootRequested(e); },
         {},
         QMessageBox::Critical,
         QStringLiteral("Application Error while Triggering Reboot"),
         QStringLiteral(
             "An unexpected error occurred. Our request to reboot \"Bare\" probably didn't have any "
             "effect (technical reason #3). ")},
        {"reset audio",
         [](auto *m, auto *e) { Q_EMIT m->resetLivePresetRequested(e); },
         {QStringLiteral("Perform Reset")},
         QMessageBox::Critical,
         QStringLiteral("Error Resetting Audio State"),
         QStringLiteral(
             "Something went wrong while trying to reset the audio state on Bare. (technical reason "
             "#3). ")},
        {"erase custom controllers",
         [](auto *m, auto *e) { Q_EMIT m->eraseCusConsRequested(e); },
         {QStringLiteral("Erase Them!")},
         QMessageBox::Critical,
         QStringLiteral("Error Erasing Custom Controllers"),
         QStringLiteral(
             "Something went wrong while trying to erase all Custom Controllers on Bare. (technical "
             "reason #3). ")},
        {"reset flash",
         [](auto *m, auto *e) { Q_EMIT m->eraseFlashRequested(e, true); },
         {},
         QMessageBox::Critical,
         QStringLiteral("Error Erasing Flash"),
         QStringLiteral("Something went wrong while trying to erase flash on Bare. (technical reason #3). ")},
        {"reset to generic",
         [](auto *m, auto *e) { Q_EMIT m->resetDeviceRequested(e); },
         {},
         QMessageBox::Critical,
         QStringLiteral("Error Resetting Device To Generic"),
         QStringLiteral(
             "Something went wrong while trying to erase flash on Bare. (technical reason #3). Model "
             "information was left unchanged.")},
        {"lock",
         [](auto *m, auto *e) { Q_EMIT m->toggleLockingStateRequested(e); },
         {},
         QMessageBox::Critical,
         QStringLiteral("Toggle UI Lock Failed on \"Bare\""),
         QStringLiteral("Failed to lock the device UI on \"Bare\":\n") +
             Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::ProcessingError)},
    };
    for (const Case &c : cases) {
        dialogs.boxes.clear();
        dialogs.clicks = c.answers;
        // Both kinds of answer are prepared for each case, and the one that fits the question is
        // used. An action that asks nothing leaves them alone, and the next round sets them again.
        dialogs.buttons = {QMessageBox::Yes};
        c.trigger(model(), entry);
        quiet();
        // The last box is taken because a question by Yes and No may come before the report.
        ASSERT_FALSE(dialogs.boxes.isEmpty()) << c.what;
        EXPECT_EQ(dialogs.boxes.last().icon, c.icon) << c.what;
        EXPECT_EQ(dialogs.boxes.last().title, c.title) << c.what;
        EXPECT_EQ(dialogs.boxes.last().text, c.text) << c.what;
    }
}

// Unlike the other actions, this one must not hold up the program. Its report is therefore looked
// for among the children of the window, while the seam for blocking boxes has to stay unused.
TEST_F(WindowActions, IdentifyReportsWithoutBlocking)
{
    struct Case
    {
        int reason; // -1: answered
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    const ManagerDeviceEntry *entry = start();
    const QString n = name();
    for (const Case &c :
         {Case{Ost::AbstractRequest::Rejected, QMessageBox::Warning, QStringLiteral("Identify Device Failed"),
               QStringLiteral("\"%1\" rejected our request to identify itself. (Error 3)").arg(n)},
          Case{Ost::AbstractRequest::TimedOut, QMessageBox::Warning,
               QStringLiteral("Identify Device Timeout"),
               QStringLiteral("We couldn't get an answer from \"%1\" to our request to identify itself.")
                   .arg(n)},
          Case{-1, QMessageBox::NoIcon, {}, {}}}) {
        udp->messages().rejections.clear();
        udp->messages().silentTypes.clear();
        if (c.reason == Ost::AbstractRequest::Rejected)
            udp->messages().rejections[17] = RejectCode;
        if (c.reason == Ost::AbstractRequest::TimedOut)
            udp->messages().silentTypes << 17;
        udp->messages().received.clear();
        Q_EMIT model()->sendIdentifyRequested(entry);
        quiet();
        // A silent device hears the command again with each resend.
        QStringList sent = commands();
        sent.removeDuplicates();
        EXPECT_EQ(sent, QStringList{QStringLiteral("17 255 00000000")});
        // A box that is merely opened does not pass through the dialogs of the seam, so it has to
        // be found as a child of the window.
        const auto boxes = window->findChildren<QMessageBox *>();
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        if (c.reason < 0) {
            EXPECT_TRUE(boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1) << c.reason;
        QMessageBox *box = boxes.first();
        EXPECT_TRUE(box->isVisible());
        // Being visible while this code goes on shows that the call has returned. Window-modal
        // still blocks input to the manager window until the box is closed.
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), c.title);
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Close);
        box->button(QMessageBox::Close)->click();
        // Closing only schedules the deletion of the box. The event is delivered here by hand,
        // since the next round counts on finding no box but its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window->findChildren<QMessageBox *>().isEmpty());
    }
}

TEST_F(WindowActions, RecallAsksOnlyWithUnsavedChanges)
{
    struct Case
    {
        const char *what;
        bool dirty;
        QString click;
        bool sent;
    };
    const ManagerDeviceEntry *entry = start();
    Ost::PresetListSyncer *syncer = entry->presetListSyncer();
    for (const Case &c :
         {Case{"clean", false, {}, true}, Case{"dirty, cancelled", true, QStringLiteral("Cancel"), false},
          Case{"dirty, discarded", true, QStringLiteral("Switch Preset and Discard Changes"), true}}) {
        // Marked again for each case that needs it, and the clean case runs first, before anything
        // has set the mark.
        if (c.dirty)
            syncer->markActivePresetDirty();
        dialogs.asked.clear();
        // In the clean case this holds one empty text. No box comes up to use it, and the next
        // round replaces the list.
        dialogs.clicks = QStringList{c.click};
        udp->messages().received.clear();
        // Index 1 is the second preset of the scripted device and shows up on the wire as "recall
        // 1".
        Q_EMIT model()->presetRecallRequested(device.get(), Ost::PresetInfoList::Index{1, 0, 0});
        quiet();
        // No question at all for a clean preset, and just one for a changed one, whichever way it
        // is answered.
        EXPECT_EQ(dialogs.asked.size(), c.dirty ? 1 : 0) << c.what;
        if (c.dirty) {
            EXPECT_EQ(dialogs.asked.first().title, QStringLiteral("Discard Changes to Current Preseet?"));
            EXPECT_EQ(
                dialogs.asked.first().text,
                QStringLiteral("Switching Preset will irrevocably discard the unsaved changes made to the "
                               "current preset."));
            EXPECT_EQ(
                dialogs.asked.first().buttons,
                sorted({QStringLiteral("Switch Preset and Discard Changes"), QStringLiteral("Cancel")}));
        }
        EXPECT_EQ(only(wire(), QStringLiteral("recall")),
                  c.sent ? QStringList{QStringLiteral("recall 1")} : QStringList())
            << c.what;
    }
    // Returning to the encoder setting asks the same way with its own words.
    syncer->markActivePresetDirty();
    dialogs.asked.clear();
    dialogs.clicks = QStringList{QStringLiteral("Cancel")};
    udp->messages().received.clear();
    Q_EMIT model()->returnToEncoderSettingRequested(entry);
    quiet();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(
        dialogs.asked.first().text,
        QStringLiteral("Returning to encoder setting discards all changes made to the current preset."));
    EXPECT_EQ(dialogs.asked.first().buttons,
              sorted({QStringLiteral("Return to Encoder and Discard Changes"), QStringLiteral("Cancel")}));
    // Cancel must leave the device alone, so the whole list of commands has to be empty and not
    // only the recall missing.
    EXPECT_EQ(commands(), QStringList());
}

// Both signals are emitted directly, with no failing traffic behind them. Only the way from a
// reason to icon, title and text is under test, which also reaches reasons that are hard to
// provoke with a device.
TEST_F(WindowActions, InputSwitchAndSyncFailureReports)
{
    start();
    const QString n = name();
    struct Case
    {
        int reason;
        QMessageBox::Icon icon;
        QString text;
    };
    // The error number in the second text is 65535, the 16-bit value with all bits set, which the
    // request reports as long as no answer has given it a code.
    for (const Case &c :
         {Case{0, QMessageBox::Critical,
               QStringLiteral("The input switch on \"%1\" failed (technical reason #0).").arg(n)},
          Case{1, QMessageBox::Warning,
               QStringLiteral("\"%1\" rejected our request to switch the input. (Error 65535)").arg(n)},
          Case{2, QMessageBox::Warning,
               QStringLiteral("We couldn't get an answer from \"%1\" to our request to switch the input.")
                   .arg(n)},
          Case{3, QMessageBox::Critical,
               QStringLiteral("The input switch on \"%1\" failed (technical reason #3).").arg(n)}}) {
        // A request that never went out: no error code from the device.
        auto request = std::make_unique<Ost::SimpleCommandRequest>(device.get(), nullptr);
        dialogs.boxes.clear();
        // The window gets a plain pointer to a request that this loop owns. It is valid until the
        // end of the round, so the report has to be finished within the emit.
        Q_EMIT model()->setInputFailed(request.get(), Ost::AbstractRequest::FailureReason(c.reason));
        ASSERT_EQ(dialogs.boxes.size(), 1) << c.reason;
        EXPECT_EQ(dialogs.boxes.first().icon, c.icon) << c.reason;
        EXPECT_EQ(dialogs.boxes.first().title, QStringLiteral("Input Switch Failed"));
        EXPECT_EQ(dialogs.boxes.first().text, c.text) << c.reason;
    }

    struct Sync
    {
        int code;
        QString title;
        QString text;
    };
    // The same reason is passed with each signal below, so this text is the tail expected wherever
    // the report explains why.
    const QString why = Ost::AbstractRequest::failureReasonText(Ost::AbstractRequest::TimedOut);
    // Codes 3 to 5 name the device and leave out the reason; 0 to 2, 6 and 7 end with the reason
    // text. Code 8 has no title here, which marks a failure that must stay without a report.
    const QList<Sync> syncs{
        {0, QStringLiteral("Failed Selecting Input"),
         QStringLiteral("An error occurred when trying to select input: ") + why},
        {1, QStringLiteral("Failed Setting Name"),
         QStringLiteral("An error occurred when trying to set name: ") + why},
        {2, QStringLiteral("Failed Sending Master Gain"),
         QStringLiteral("An error occurred when trying to send Master Gain: ") + why},
        {3, QStringLiteral("Failed Uploading User Preset"),
         QStringLiteral("The preset could not be uploaded to %1.").arg(n)},
        {4, QStringLiteral("Failed Uploading Imported Preset"),
         QStringLiteral("The preset could not be uploaded to %1.").arg(n)},
        {5, QStringLiteral("Failed Uploading Imported Preset"),
         QStringLiteral("The base preset could not be obtained from \"%1\".").arg(n)},
        {6, QStringLiteral("Failed Recalling Preset"),
         QStringLiteral("An error occurred when trying to recall preset: ") + why},
        {7, QStringLiteral("Failed Recalling New Preset"),
         QStringLiteral("An error occurred when trying to recall the new preset: ") + why},
        {8, {}, {}},
    };
    for (const Sync &s : syncs) {
        dialogs.boxes.clear();
        dialogs.asked.clear();
        // Emitted in the name of the device manager, so the connection from it to the window is
        // tested along with the texts.
        Q_EMIT window->deviceManager()->syncFailed(device.get(), Tav::SyncFail(s.code),
                                                   Ost::AbstractRequest::TimedOut);
        if (s.title.isEmpty()) {
            EXPECT_TRUE(dialogs.boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(dialogs.boxes.size(), 1) << s.code;
        EXPECT_EQ(dialogs.boxes.first().icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes.first().title, s.title) << s.code;
        EXPECT_EQ(dialogs.boxes.first().text, s.text) << s.code;
        EXPECT_EQ(dialogs.asked.first().format, Qt::PlainText);
    }
}

TEST_F(WindowActions, RefreshBySyncManagerPortOrNeither)
{
    // Two linked ends of a pseudo terminal: the program opens the first as the device's port, and
    // the scripted serial device listens on the second.
    OstTest::PtyPair ptys;
    ASSERT_TRUE(ptys.ready());
    OstTest::SerialDevice serialDevice{ptys.b()};
    // The spy is in place before the device is added to the window, so a frame sent early is not
    // missed.
    QSignalSpy frames{&serialDevice, &OstTest::SerialDevice::frameReceived};
    const ManagerDeviceEntry *entry = start();
    Tav::AbstractSyncManager *sync = entry->syncManager();
    ASSERT_NE(sync, nullptr);
    // The interest makes the manager read the preset list. After quiet() that has been done and
    // the record is cleared, so a later read can only come from the refresh.
    sync->addInterest({Tav::AbstractSyncManager::PresetList});
    quiet();
    udp->messages().received.clear();
    Q_EMIT model()->refreshDeviceRequested(entry);
    quiet();
    // Forced: the list is read again though it is in sync.
    EXPECT_EQ(only(wire(), QStringLiteral("list?")), QStringList{QStringLiteral("list?")});

    const ManagerDeviceEntry *portEntry = show(other(ptys.a()));
    const ManagerDeviceEntry *nowhereEntry = show(other(QString()));
    // Without a sync manager the refresh has to take another road, and this check makes sure that
    // the case really tests it.
    ASSERT_EQ(portEntry->syncManager(), nullptr);
    Q_EMIT model()->refreshDeviceRequested(portEntry);
    // The device on the port is asked for its device data.
    ASSERT_TRUE(OstTest::waitUntil([&] { return frames.size() >= 1; }, 5000));
    // The basic header starts 8 bytes into the frame, so these are cut off before it is parsed.
    const Ost::BasicHeader query(frames.first().first().toByteArray().mid(8));
    EXPECT_EQ(query.messageType(), 2);
    EXPECT_TRUE(query.isRequest());

    // Opened only now, so that nothing logged by the two refreshes before can count towards the
    // one expected warning.
    OstTest::LogCapture log;
    Q_EMIT model()->refreshDeviceRequested(nowhereEntry);
    EXPECT_EQ(log.count(QStringLiteral("refreshDevice is not implemented for this type")), 1);
}

TEST_F(WindowActions, SwitchToFirmwareUpdateSendsOneFrameOnThePort)
{
    OstTest::PtyPair ptys;
    ASSERT_TRUE(ptys.ready());
    OstTest::SerialDevice serialDevice{ptys.b()};
    QSignalSpy frames{&serialDevice, &OstTest::SerialDevice::frameReceived};
    const ManagerDeviceEntry *portEntry = show(other(ptys.a()));
    const ManagerDeviceEntry *nowhereEntry = show(other(QString()));

    // The device without a connection has no road for the command. The action must give up with a
    // log line instead of sending.
    OstTest::LogCapture log;
    Q_EMIT model()->switchToFirmwareUploadRequested(nowhereEntry);
    EXPECT_EQ(log.count(QStringLiteral("switch to fwu: Device is offline.")), 1);

    Q_EMIT model()->switchToFirmwareUploadRequested(portEntry);
    ASSERT_TRUE(OstTest::waitUntil([&] { return frames.size() >= 1; }, 5000));
    // Logged once per action, even when the command itself goes out more than once.
    EXPECT_EQ(log.count(QStringLiteral("Triggering FWU on \"%1\"").arg(ptys.nameA())), 1);
    // One command; an unanswered one is resent by the port's engine as it is.
    for (const QList<QVariant> &frame : frames) {
        const QByteArray payload = frame.first().toByteArray().mid(8);
        ASSERT_TRUE(Ost::isBasicHeaderDatagram(payload));
        // Resends are allowed but must be the same bytes as the first frame, so a second,
        // different command would fail here.
        EXPECT_EQ(payload, frames.first().first().toByteArray().mid(8));
        const Ost::BasicHeader h(payload);
        EXPECT_EQ(h.messageType(), 12);
        EXPECT_EQ(h.component(), 255);
        EXPECT_FALSE(h.isRequest());
        EXPECT_EQ(h.payload(), QByteArray(4, '\0'));
    }
}

} // namespace windowactionstest

namespace windowactionstest {

TEST_F(WindowActions, FirmwareFileChoiceByRoad)
{
    // A network device takes a secure update file, a device on a serial port its USB drive's files; the
    // start folder is the last file kept, else the desktop. Cancelling sends nothing.
    const ManagerDeviceEntry *network = start();
    // The port does not have to exist. The choice of dialog goes by the kind of connection, and
    // cancelling ends the action before anything would be sent.
    const ManagerDeviceEntry *serial = show(other(QStringLiteral("/dev/null-port")));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Stored in the temporary folder set up by SetUp(). The expected requests below show that only
    // the serial device starts at this file; the network device still begins at the desktop.
    QSettings().setValue(QStringLiteral("firmwareFnam"), QStringLiteral("/some/where/fw.bin"));
    udp->messages().received.clear();
    Q_EMIT model()->guidedFirmwareUploadRequested(network);
    Q_EMIT model()->guidedFirmwareUploadRequested(serial);
    quiet();
    EXPECT_EQ(
        dialogs.openRequests,
        (QList<QStringList>{{QStringLiteral("Choose Firmware..."), desktop,
                             QStringLiteral("Secure Firmware Update (*.sfwu)")},
                            {QStringLiteral("USB Firmware Update"), QStringLiteral("/some/where/fw.bin"),
                             QStringLiteral("Firmware (*.bin);;Secure Firmware Update (*.sfwu)")}}));
    // Neither a command nor a message box: cancelling the choice of a file is not a failure and is
    // not reported.
    EXPECT_EQ(commands(), QStringList());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

} // namespace windowactionstest

namespace windowactionstest {

TEST_F(WindowActions, SyncCellClickResyncsWhatIsOutOfSync)
{
    const ManagerDeviceEntry *entry = start();
    Tav::AbstractSyncManager *sync = entry->syncManager();
    ASSERT_NE(sync, nullptr);
    // Brings the list in sync first. Without it the round that expects no reading could not tell a
    // click from the ordinary first reading.
    sync->addInterest({Tav::AbstractSyncManager::PresetList});
    quiet();
    auto *table = window->findChild<QAbstractItemView *>(QStringLiteral("deviceTableView"));
    ASSERT_NE(table, nullptr);
    // The index has to come from the filter model, which is the one the table shows. An index of
    // the model beneath it would belong to the wrong model for the view's signal.
    const QModelIndex cell = window->deviceFilterModel()->index(0, 0);
    for (const bool outOfSync : {false, true}) {
        if (outOfSync)
            sync->setLinkState(Tav::AbstractSyncManager::PresetList, Tav::AbstractSyncManager::OutOfSync);
        udp->messages().received.clear();
        // Emitted directly instead of by a mouse event, so the test depends neither on the layout
        // nor on the window being visible.
        Q_EMIT table->clicked(cell);
        quiet();
        // The same click reads nothing while the list is in sync and reads it exactly once when it
        // is marked as out of sync.
        EXPECT_EQ(only(wire(), QStringLiteral("list?")),
                  outOfSync ? QStringList{QStringLiteral("list?")} : QStringList())
            << outOfSync;
    }
}

} // namespace windowactionstest

namespace windowactionstest {

TEST_F(WindowActions, DialogsOfADeviceAndTheOnlineOnes)
{
    using Emit = std::function<void(DeviceOverviewModel *, const ManagerDeviceEntry *)>;
    struct Case
    {
        const char *what;
        Emit trigger;
        // As the meta object reports it, so with the namespace where the class has one.
        const char *className;
        const char *offlineWarning; // null: opened offline too
    };
    const QList<Case> cases{
        {"pin", [](auto *m, auto *e) { Q_EMIT m->setPasswordRequested(e); }, "Zos::SetPasswordDialog",
         nullptr},
        {"device info", [](auto *m, auto *e) { Q_EMIT m->showDeviceInfoRequested(e); }, "DeviceInfoDialog",
         nullptr},
        {"doctor", [](auto *m, auto *e) { Q_EMIT m->deviceDoctorRequested(e); }, "DeviceDoctorDialog",
         nullptr},
        {"vendor id", [](auto *m, auto *e) { Q_EMIT m->openVendorIdDialogRequested(e); }, "VendorIdDialog",
         "change vendor id: Device is offline."},
        {"vendor data", [](auto *m, auto *e) { Q_EMIT m->openVendorDataDialogRequested(e); },
         "VendorDataDialog", "open vendor data: Device is offline."},
        {"model info", [](auto *m, auto *e) { Q_EMIT m->openModelInfoDialogRequested(e); }, "ModelInfoDialog",
         "open model info: Device is offline."},
    };
    startDevice(OstTest::deviceEntry(273, 1, 0, 0x1234, Firmware, DeviceName), {}, {});
    // The cast is sound because other() makes nothing but devices of this class.
    auto *port = static_cast<PortDevice *>(other(QStringLiteral("/dev/null-port")));
    // No device answers behind this port, so its data is given by hand.
    port->data = Ost::DeviceData::fromEntries({OstTest::deviceEntry(273, 1, 0, 1, Firmware, "Port")});
    const ManagerDeviceEntry *entry = show(port);
    for (const Case &c : cases) {
        for (const bool online : {true, false}) {
            port->online = online;
            dialogs.execClasses.clear();
            // Made anew in each round, so the count of one below covers this action alone.
            OstTest::LogCapture log;
            c.trigger(model(), entry);
            // Dialogs without a warning text open in both states; those with one open only online.
            // Offline they must leave exactly that line in the log and no dialog.
            const bool opens = online || !c.offlineWarning;
            EXPECT_EQ(dialogs.execClasses,
                      opens ? QStringList{QString::fromLatin1(c.className)} : QStringList())
                << c.what << online;
            if (!opens)
                EXPECT_EQ(log.count(QString::fromLatin1(c.offlineWarning)), 1) << c.what;
        }
    }
    // The encoder simulation is for demo encoder devices only.
    dialogs.execClasses.clear();
    OstTest::LogCapture log;
    // The entry belongs to an ordinary device, so the action has to stop with a log line before it
    // opens a dialog.
    Q_EMIT model()->encoderSimulationRequested(entry);
    EXPECT_TRUE(dialogs.execClasses.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("encoder simulation: not a demo encoder device.")), 1);
}

} // namespace windowactionstest
