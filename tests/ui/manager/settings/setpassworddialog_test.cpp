// The device PIN dialog: when "Set PIN" may be pressed, the record it sends, and that neither the log nor the
// dialog's texts carry the PIN or its digest.

#include "ui/manager/settings/setpassworddialog.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/ui/manager/settings/devicedialogbench.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

using OstTest::pyBytes;

namespace {

// The first 8 digest bytes as coreutils computes them over the digits followed by the salt.
QByteArray sha256sumPrefix(const QByteArray &text)
{
    // Gets the expected digest from an outside tool, so the dialog's own hashing is not checked
    // against itself. If the tool cannot run, the wait fails the test and the result is empty.
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {});
    p.write(text);
    // The tool reads its standard input to the end. Without closing the channel it would wait for
    // more and not print anything.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    // The output begins with the digest in hex, so 16 characters make 8 bytes.
    return QByteArray::fromHex(p.readAllStandardOutput().left(16));
}

class PinDialogTest : public OstTest::DeviceDialogBench
{
protected:
    // setText() does not ask a validator, so text such as "12a4" can get into the field and the Ok
    // rule has to deal with it.
    static void type(Zos::SetPasswordDialog &dialog, const QString &first, const QString &second)
    {
        dialog.findChild<QLineEdit *>(QStringLiteral("pwEdit1"))->setText(first);
        dialog.findChild<QLineEdit *>(QStringLiteral("pwEdit2"))->setText(second);
    }
    static QLabel *errorLabel(Zos::SetPasswordDialog &dialog)
    {
        return dialog.findChild<QLabel *>(QStringLiteral("errorLabel"));
    }
};

TEST_F(PinDialogTest, SetPinOnlyForTwoEqualCompletePins)
{
    start(29, Ost::DdeList{QByteArray()}, 0, 176);
    Zos::SetPasswordDialog dialog(device.get());
    // The dialog has to be visible for the checks of the error label below, as isVisible() is
    // false for children of a hidden window.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set PIN for \"Amp <b>1</b>\"..."));
    auto *explanation = dialog.findChild<QLabel *>(QStringLiteral("explanationLabel"));
    EXPECT_EQ(
        explanation->text(),
        QStringLiteral("Set a PIN consisting of 4 digits to lock the device screen of \"Amp <b>1</b>\""));
    // The name contains "<b>"; as rich text the label would make it bold and lose the tags.
    EXPECT_EQ(explanation->textFormat(), Qt::PlainText);
    EXPECT_EQ(okButton(dialog)->text(), QStringLiteral("Set PIN"));
    EXPECT_TRUE(dialog.findChild<QCheckBox *>(QStringLiteral("lockScreenBox"))->isChecked());
    auto *edit1 = dialog.findChild<QLineEdit *>(QStringLiteral("pwEdit1"));
    EXPECT_EQ(edit1->echoMode(), QLineEdit::Password);
    dialog.findChild<QCheckBox *>(QStringLiteral("showPasswdBox"))->setChecked(true);
    EXPECT_EQ(edit1->echoMode(), QLineEdit::Normal);
    dialog.findChild<QCheckBox *>(QStringLiteral("showPasswdBox"))->setChecked(false);
    EXPECT_EQ(edit1->echoMode(), QLineEdit::Password);

    struct Case
    {
        const char *first;
        const char *second;
        bool ok;
        // Set only where both fields hold four digits and differ. An unfinished second PIN such as
        // "123" keeps Ok off without an error, and so does a first one with a letter in it.
        bool error;
    };
    const Case cases[] = {
        {"", "", false, false},         {"1234", "", false, false},    {"123", "123", false, false},
        {"1234", "123", false, false},  {"1234", "1235", false, true}, {"1234", "1234", true, false},
        {"12a4", "1234", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + "/" + c.second);
        // Both fields are set before anything is checked, because in between the second still
        // holds the text of the case before.
        type(dialog, QLatin1String(c.first), QLatin1String(c.second));
        EXPECT_EQ(okButton(dialog)->isEnabled(), c.ok);
        EXPECT_EQ(errorLabel(dialog)->isVisible(), c.error);
    }
}

TEST_F(PinDialogTest, SendsTheDigestRecordAndNeverTheDigits)
{
    struct Case
    {
        const char *pin;
        bool lock;
        // Expected flag byte of the record. Locking the screen adds bits 1 and 3 to the 0x05 that
        // is there anyway: 0x05 + 0x0A = 0x0F.
        int flags;
    };
    const Case cases[] = {{"8073", false, 0x05}, {"8073", true, 0x0F}, {"0000", true, 0x0F}};
    // Digest from the first case, kept over the loop to compare the later ones with it.
    QByteArray digestOf8073;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pin) + (c.lock ? " locked" : ""));
        const QByteArray digest = sha256sumPrefix(QByteArray(c.pin) + "mopvel");
        // Created before the device starts, so the log checks cover the whole case, from
        // connecting to teardown.
        OstTest::LogCapture log;
        start(29, Ost::DdeList{QByteArray()}, 0, 176);
        QByteArray sent;
        {
            Zos::SetPasswordDialog dialog(device.get());
            dialog.show();
            type(dialog, QLatin1String(c.pin), QLatin1String(c.pin));
            dialog.findChild<QCheckBox *>(QStringLiteral("lockScreenBox"))->setChecked(c.lock);
            okButton(dialog)->click();
            // In flight: a second click cannot send a second record.
            EXPECT_FALSE(okButton(dialog)->isEnabled());
            EXPECT_NE(QApplication::overrideCursor(), nullptr);
            EXPECT_TRUE(OstTest::waitUntil([&] { return !dialog.isVisible(); }));
            settle();
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            const auto writesSeen = writes();
            ASSERT_EQ(writesSeen.size(), 1);
            // Component 255 addresses the record to the device and not to one of its components.
            EXPECT_EQ(writesSeen.first().component, 255);
            EXPECT_TRUE(writesSeen.first().raw);
            sent = writesSeen.first().bytes;
        }
        // Taken down before the log is read, so lines written while the dialog and device go away
        // are searched too.
        TearDown();
        // The head is six bytes: a little-endian 0x0E0A, that is 0x0A then 0x0E, the flags and
        // three zero bytes. 0x0E is 14, the head plus the 8 digest bytes.
        EXPECT_EQ(sent.left(6).toHex(),
                  pyBytes(QStringLiteral("struct.pack('<HB3x', 0x0E0A, %1)").arg(c.flags)).toHex());
        EXPECT_EQ(sent.mid(6).toHex(), digest.toHex());
        if (qstrcmp(c.pin, "8073") == 0) {
            // The same PIN is sent with and without locking. Both digests must agree, so the lock
            // choice does not enter the digest either.
            if (digestOf8073.isEmpty())
                digestOf8073 = sent.mid(6);
            EXPECT_EQ(sent.mid(6), digestOf8073); // the salt is fixed
        } else {
            EXPECT_NE(sent.mid(6), digestOf8073);
        }

        const QString digits = QLatin1String(c.pin);
        // Matches the digits only as a number of their own: "PIN 8073" is caught, while "18073" in
        // a longer number such as a time stamp is not.
        const QRegularExpression alone(QStringLiteral("(?<!\\d)%1(?!\\d)").arg(digits));
        // The digest in the usual hex spellings, and the PIN as the hex of its characters, as a
        // dump of raw bytes would show it.
        const QStringList forbidden = {
            QString::fromLatin1(digest.toHex()), QString::fromLatin1(digest.toHex().toUpper()),
            QString::fromLatin1(digest.toHex(' ')), QString::fromLatin1(QByteArray(c.pin).toHex())};
        // With an empty log the loop below would pass without having checked anything.
        EXPECT_FALSE(log.all().isEmpty());
        for (const QString &line : log.all()) {
            EXPECT_FALSE(alone.match(line).hasMatch()) << line.toStdString();
            for (const QString &f : forbidden)
                EXPECT_FALSE(line.contains(f, Qt::CaseInsensitive)) << line.toStdString();
        }
    }
}

TEST_F(PinDialogTest, RejectedRecordIsReportedWithoutThePin)
{
    start(29, Ost::DdeList{QByteArray()}, 0, 176);
    udp->messages().rejections[DeviceDataMsg] = 3;
    Zos::SetPasswordDialog dialog(device.get());
    dialog.show();
    type(dialog, QStringLiteral("4826"), QStringLiteral("4826"));
    EXPECT_TRUE(okAndWait(dialog));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Error Setting PIN"));
    // The whole text is compared, so neither the PIN nor its digest can be part of it.
    EXPECT_EQ(dialogs.shown.first().text,
              QStringLiteral("Something went wrong while trying to set a new PIN on \"Amp <b>1</b>\":\n"
                             "Request rejected by device."));
    EXPECT_EQ(dialogs.shown.first().format, Qt::PlainText);
    EXPECT_EQ(writes().size(), 1);
}

TEST_F(PinDialogTest, DeviceDeletedWhileTheRecordIsOutIsReportedAborted)
{
    start(29, Ost::DdeList{QByteArray()}, 0, 176);
    // The device receives the record but does not answer, which keeps the request open until the
    // device object is deleted.
    udp->messages().silentTypes << DeviceDataMsg;
    Zos::SetPasswordDialog dialog(device.get());
    dialog.show();
    type(dialog, QStringLiteral("4826"), QStringLiteral("4826"));
    okButton(dialog)->click();
    // The record must have arrived first; otherwise the deletion would test a request that had not
    // gone out.
    ASSERT_TRUE(OstTest::waitUntil([this] { return !writes().isEmpty(); }));
    // The dialog is still open and waiting. It has to end the request, close and restore the
    // cursor without using the deleted device.
    device.reset();
    ASSERT_TRUE(OstTest::waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The text still names the device, although the object is gone by the time the message is
    // checked.
    EXPECT_EQ(dialogs.shown.first().text,
              QStringLiteral("Something went wrong while trying to set a new PIN on \"Amp <b>1</b>\":\n"
                             "The request has been aborted."));
}

} // namespace
