// The vendor data and vendor id dialogs: what they show from the device and the vendor table, and the
// vendor-extension record they send.

#include "ui/manager/settings/vendordatadialog.h"
#include "ui/manager/settings/vendoriddialog.h"

#include "logic/presets/vendortable.h"
#include "tests/ui/manager/settings/devicedialogbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

using OstTest::pyBytes;

namespace {

// The whole extension record: 18 bytes, the value of its second byte, made up of 1 + 1 + 4 + 2 + 2
// + 1 and seven zero bytes.
QString vendorRecordExpr(quint32 flags, int type, int serial, int vendor)
{
    return QStringLiteral("struct.pack('<BBIHHB7x', 2, 18, %1, %2, %3, %4)")
        .arg(flags)
        .arg(type)
        .arg(serial)
        .arg(vendor);
}

class VendorDialogTest : public OstTest::DeviceDialogBench
{
protected:
    static QStringList itemTexts(QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
};

// Covers what the selector offers for a missing, an empty and a filled table, and that only a
// vendor other than the device's own is sent.
TEST_F(VendorDialogTest, VendorIdChoicesFollowTheTable)
{
    // Has no entry for vendor 3, which the device in that case reports, so nothing is selected and
    // the id shows as a number.
    Tav::VendorTable lacking;
    lacking.names = {{5, QStringLiteral("Five")}, {7, QStringLiteral("Seven")}};
    // Names 1 and 255 itself. The table's name wins over the built-in text, so 255 shows
    // "Unassigned" and not "NOT SET".
    Tav::VendorTable naming;
    naming.names = {
        {1, QStringLiteral("Own Brand")}, {3, QStringLiteral("Three")}, {255, QStringLiteral("Unassigned")}};
    const Tav::VendorTable empty;
    struct Case
    {
        const char *what;
        // May be null: the dialog then offers no vendors but still shows the device's own id.
        const Tav::VendorTable *table;
        quint8 deviceVendor;
        QString current;
        QStringList items;
        // Expected index of the device's vendor in the list, -1 if the table lacks it.
        int selected;
        int choose; // -1: nothing more to choose
        // The vendor id expected in the record, or -1 if nothing may be sent.
        int sentVendor;
    };
    const Case cases[] = {
        {"no table", nullptr, 3, QStringLiteral("0x3"), {}, -1, -1, -1},
        {"empty table", &empty, 255, QStringLiteral("NOT SET"), {}, -1, -1, -1},
        {"lacking the device's id", &lacking, 3, QStringLiteral("0x3"), {"Five", "Seven"}, -1, 1, 7},
        {"naming 1 and 255",
         &naming,
         255,
         QStringLiteral("Unassigned"),
         {"Own Brand", "Three", "Unassigned"},
         2,
         0,
         1},
        {"own vendor 1",
         &naming,
         1,
         QStringLiteral("Own Brand"),
         {"Own Brand", "Three", "Unassigned"},
         0,
         2,
         255},
    };
    // Bits 18 to 31 and bits 0 and 2. Changing the vendor must leave all of them as they are.
    const quint32 flags = 0xFFFC0005u;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.deviceVendor, Ost::DdeList{QByteArray()}, flags, 273, 1, 0xA1B2);
        {
            VendorIdDialog dialog(device.get(), c.table);
            dialog.show();
            auto *selector = dialog.findChild<QComboBox *>(QStringLiteral("vendorSelector"));
            EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("currentVendorDisplay"))->text(),
                      c.current);
            EXPECT_EQ(itemTexts(selector), c.items);
            EXPECT_EQ(selector->currentIndex(), c.selected);
            // Neither the device's own vendor nor no vendor at all may be sent.
            EXPECT_FALSE(okButton(dialog)->isEnabled());
            // Calls accept() past the disabled button. The dialog has to make the same check
            // itself, send nothing and stay usable for the choice below; a record sent here would
            // spoil the count further down.
            dialog.accept();
            if (c.choose >= 0) {
                selector->setCurrentIndex(c.choose);
                EXPECT_TRUE(okButton(dialog)->isEnabled());
                // With a valid choice made, the connection alone switches Ok off and on again.
                device->setOnline(false);
                EXPECT_FALSE(okButton(dialog)->isEnabled());
                device->setOnline(true);
                EXPECT_TRUE(okAndWait(dialog));
            }
            settle();
            const auto sent = writes();
            ASSERT_EQ(sent.size(), c.sentVendor < 0 ? 0 : 1);
            if (c.sentVendor >= 0) {
                EXPECT_EQ(sent.first().component, 255);
                // Only the vendor differs from what the device reported; flags, type and serial
                // 0xA1B2 go back as they came.
                EXPECT_EQ(sent.first().bytes.toHex(),
                          pyBytes(vendorRecordExpr(flags, 273, 0xA1B2, c.sentVendor)).toHex());
            }
            EXPECT_TRUE(dialogs.shown.isEmpty());
        }
        TearDown();
    }
}

TEST_F(VendorDialogTest, VendorIdHeaderShowsTheNameAsText)
{
    start(3, Ost::DdeList{QByteArray()});
    VendorIdDialog dialog(device.get(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Change Vendor Id..."));
    // Unlike the window title, the header is rich text, so the name has to be escaped or its tags
    // would take effect.
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("headerLabel"))->text(),
              QStringLiteral("<h2>Change Vendor Id for \"Amp &lt;b&gt;1&lt;/b&gt;\":</h2>"));
}

TEST_F(VendorDialogTest, VendorDataKeepsTheHighFlagsAndReportsRejection)
{
    // Bits 18-31 of the device's flags go back as they were; bits 0-17 follow the boxes.
    const quint32 flags = 0xA5A40001u | (1u << 17);
    Tav::VendorTable table;
    // Markup in a vendor name; the line edit shows it as it is.
    table.names = {{9, QStringLiteral("Nine <Co>")}};
    start(9, Ost::DdeList{QByteArray()}, flags, 273, 1, 0x0102);
    // The repository is passed besides the table; the dialog also shows names for the device type
    // and its flags.
    VendorDataDialog dialog(device.get(), &repository, &table);
    dialog.show();
    auto *conn = dialog.findChild<QLabel *>(QStringLiteral("connLabel"));
    EXPECT_EQ(conn->text(), QStringLiteral("Enter Vendor Data for \"Amp <b>1</b>\" (127.0.0.1):"));
    EXPECT_EQ(conn->textFormat(), Qt::PlainText);
    auto *vid = dialog.findChild<QSpinBox *>(QStringLiteral("vidBox"));
    auto *vidDisplay = dialog.findChild<QLineEdit *>(QStringLiteral("vidDisplay"));
    auto *typeBox = dialog.findChild<QSpinBox *>(QStringLiteral("deviceIdBox"));
    auto *typeDisplay = dialog.findChild<QLineEdit *>(QStringLiteral("deviceIdDisplay"));
    EXPECT_EQ(vid->value(), 9);
    EXPECT_EQ(vidDisplay->text(), QStringLiteral("Nine <Co>"));
    EXPECT_EQ(typeBox->value(), 273);
    EXPECT_EQ(typeDisplay->text(), QStringLiteral("DSP type 273"));
    EXPECT_EQ(dialog.findChild<QSpinBox *>(QStringLiteral("serialNumberSpinBox"))->value(), 0x0102);
    // The flag names belong to the device type, so they change with the type box below.
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("flagLabel1"))->text(),
              QStringLiteral("Flag 1 (AES)"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("flagLabel1"))->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.findChild<QCheckBox *>(QStringLiteral("flagBox0"))->isChecked());
    EXPECT_TRUE(dialog.findChild<QCheckBox *>(QStringLiteral("flagBox17"))->isChecked());
    // Of the two highest boxes, 17 is set in the device's flags and 16 is not, so a shift by one
    // bit would be noticed.
    EXPECT_FALSE(dialog.findChild<QCheckBox *>(QStringLiteral("flagBox16"))->isChecked());

    // The table names only vendor 9, so for 255 and 1 the display falls back to built-in texts.
    vid->setValue(255);
    EXPECT_EQ(vidDisplay->text(), QStringLiteral("NOT SET"));
    vid->setValue(1);
    EXPECT_EQ(vidDisplay->text(), QStringLiteral("Quendal"));
    // A type without names: plain flag numbers.
    typeBox->setValue(300);
    EXPECT_EQ(typeDisplay->text(), QStringLiteral("-- unknown --"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("flagLabel1"))->text(), QStringLiteral("Flag 1"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("flagLabel17"))->text(), QStringLiteral("Flag 17"));
    // Box 0 goes off and box 16 on while 17 stays: 0xA5A60001 becomes 0xA5A70000, with the bits
    // from 18 up untouched.
    dialog.findChild<QCheckBox *>(QStringLiteral("flagBox0"))->setChecked(false);
    dialog.findChild<QCheckBox *>(QStringLiteral("flagBox16"))->setChecked(true);
    dialog.findChild<QSpinBox *>(QStringLiteral("serialNumberSpinBox"))->setValue(65535);

    // The record is still received and can be compared below; only the answer is a rejection.
    udp->messages().rejections[DeviceDataMsg] = 5;
    okButton(dialog)->click();
    EXPECT_FALSE(okButton(dialog)->isEnabled());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // The dialog stays open until the device has answered, and closes even though the answer is a
    // rejection.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(OstTest::waitUntil([&] { return !dialog.isVisible(); }));
    settle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const auto sent = writes();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().component, 255);
    // All the edits arrive in one record: the new flags, type 300, the highest 16-bit serial and
    // vendor 1.
    EXPECT_EQ(sent.first().bytes.toHex(),
              pyBytes(vendorRecordExpr((flags & ~1u) | (1u << 16), 300, 65535, 1)).toHex());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Error Sending Vendor Data"));
    EXPECT_EQ(
        dialogs.shown.first().text,
        QStringLiteral("Sending vendor data on \"Amp <b>1</b>\" failed: \nRequest rejected by device."));
}

TEST_F(VendorDialogTest, VendorDataOfAnOfflineDeviceSendsNothing)
{
    start(3, Ost::DdeList{QByteArray()});
    device->setOnline(false);
    // Opened when the device is already offline and without a vendor table, so Ok must be off from
    // the start and not just after a change of state.
    VendorDataDialog dialog(device.get(), &repository, nullptr);
    EXPECT_FALSE(okButton(dialog)->isEnabled());
    // Again past the disabled button: accept() itself has to refuse while the device is offline.
    dialog.accept();
    settle();
    EXPECT_TRUE(writes().isEmpty());
}

} // namespace
