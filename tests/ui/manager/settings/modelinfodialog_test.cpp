// The model-info dialog: what its table shows of each component's record, and the records it writes back.

#include "ui/manager/settings/modelinfodelegates.h"
#include "ui/manager/settings/modelinfodialog.h"
#include "ui/manager/settings/modelinfotablemodel.h"

#include "tests/ui/manager/settings/devicedialogbench.h"
#include "ui/kit/globalstyleparams.h"

#include <QSpinBox>
#include <QStyleOptionViewItem>

using OstTest::pyBytes;

namespace {

// A whole model-info record as the layout packs it: name, model id, flags, the byte after them, numeric
// serial, vendor text.
QString modelRecordExpr(const QString &name, int modelId, int flags = 0, int spare = 0, int serial = 0,
                        const QString &text = QString())
{
    // The fields add up to 50 bytes, the value in the second byte: 2 + 24 + 2 + 1 + 1 + 2 + 18.
    // Python's "24s" pads a short name with zero bytes and cuts a long one. The texts go into byte
    // literals, so they must be ASCII without quotes or percent markers.
    return QStringLiteral("struct.pack('<BB24sHBBH18s', 4, 50, b'%1', %2, %3, %4, %5, b'%6')")
        .arg(name)
        .arg(modelId)
        .arg(flags)
        .arg(spare)
        .arg(serial)
        .arg(text);
}

class ModelInfoDialogTest : public OstTest::DeviceDialogBench
{
};

// Each case edits one cell and compares the whole record sent, so that fields the user did not
// touch are checked too.
TEST_F(ModelInfoDialogTest, WritesWholeRecordsOfEditedComponents)
{
    // One character more than the name field holds; its left parts give the 23 and 24 character
    // cases.
    const QString n25 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");
    struct Case
    {
        const char *what;
        // Decides what the serial column shows: for vendor 4 it is the text at the record's end,
        // for vendor 3 the number.
        quint8 vendor;
        QByteArray block;
        // 0 is the model id, 1 the name, 2 the serial.
        int column;
        QVariant value;
        // "-" stands for no serial: flag bit 0 is clear and the vendor is not 4. With the bit set
        // the number shows, 100 in the numeric case.
        QString shownSerial;
        QString sent; // python expression of the record written to component 0
    };
    // The 0x77 sits in the byte after the flags, which the dialog does not show. It has to come
    // back unchanged in what is written.
    const QByteArray full = pyBytes(modelRecordExpr(QStringLiteral("Old"), 0x21, 0, 0x77));
    // A device reporting only the first 30 bytes, its length byte saying so.
    QByteArray shortRecord = full.left(30);
    // 30 bytes end right after the 0x77 byte, so name, id and flags are there while serial and
    // text are not. The record written back is full length again, with zeros in the missing part.
    shortRecord[1] = char(30);
    // The "no record" block holds a record of another kind, so the dialog starts from an all-zero
    // one with id 0. The vendor-4 text has 18 characters and fills its field with no zero byte at
    // the end.
    const Case cases[] = {
        {"no record", 3, QByteArray::fromHex("0104aabb"), 1, QStringLiteral("Sub"), QStringLiteral("-"),
         modelRecordExpr(QStringLiteral("Sub"), 0)},
        {"short record", 3, shortRecord, 0, 0x1a, QStringLiteral("-"),
         modelRecordExpr(QStringLiteral("Old"), 0x1a, 0, 0x77)},
        {"23 characters", 3, full, 1, n25.left(23), QStringLiteral("-"),
         modelRecordExpr(n25.left(23), 0x21, 0, 0x77)},
        {"24 characters", 3, full, 1, n25.left(24), QStringLiteral("-"),
         modelRecordExpr(n25.left(24), 0x21, 0, 0x77)},
        {"25 characters", 3, full, 1, n25, QStringLiteral("-"), modelRecordExpr(n25.left(24), 0x21, 0, 0x77)},
        {"numeric serial", 3, pyBytes(modelRecordExpr(QStringLiteral("Old"), 0x21, 1, 0x77, 100)), 2, 65534,
         QStringLiteral("100"), modelRecordExpr(QStringLiteral("Old"), 0x21, 1, 0x77, 65534)},
        {"vendor-4 text", 4,
         pyBytes(modelRecordExpr(QStringLiteral("Old"), 0x21, 0, 0, 0, QStringLiteral("VT-ABCDEFGHIJKLMNO"))),
         1, QStringLiteral("New"), QStringLiteral("VT-ABCDEFGHIJKLMNO"),
         modelRecordExpr(QStringLiteral("New"), 0x21, 0, 0, 0, QStringLiteral("VT-ABCDEFGHIJKLMNO"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The record behind another one, as a device's block holds it.
        start(c.vendor, Ost::DdeList{QByteArray::fromHex("0306000000") + QByteArray(1, '\0') + c.block});
        {
            // Lives in its own block so that it is destroyed before TearDown() below takes the
            // bench down.
            ModelInfoDialog dialog(device.get());
            dialog.show();
            ModelInfoTableModel *model = dialog.model();
            ASSERT_EQ(model->rowCount(), 1);
            EXPECT_EQ(model->index(0, 2).data().toString(), c.shownSerial);
            // Nothing has been edited yet, so there is nothing to write and Ok is off; the first
            // accepted edit enables it.
            EXPECT_FALSE(okButton(dialog)->isEnabled());
            ASSERT_TRUE(model->setData(model->index(0, c.column), c.value));
            EXPECT_TRUE(okButton(dialog)->isEnabled());
            EXPECT_TRUE(okAndWait(dialog));
            const auto sent = writes();
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent.first().component, 0);
            EXPECT_TRUE(sent.first().raw);
            EXPECT_EQ(sent.first().bytes.toHex(), pyBytes(c.sent).toHex());
            EXPECT_TRUE(dialogs.shown.isEmpty());
            // A wait cursor is set during the write and has to be taken off again, or it would
            // stay on the whole application.
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
        // Ends the case by hand so that start() can run again. The framework calls TearDown() once
        // more after the test, so it has to bear a second call.
        TearDown();
    }
}

TEST_F(ModelInfoDialogTest, TableOfTwoComponents)
{
    const QByteArray numbered = pyBytes(modelRecordExpr(QStringLiteral("Main"), 0x1a, 1, 0, 4711));
    const QByteArray plain = pyBytes(modelRecordExpr(QStringLiteral("Ext"), 0x2b));
    // One block per component: the first with a numeric serial (flag bit 0 set), the second
    // without.
    start(3, Ost::DdeList{numbered, plain}, 0, 273, 2);
    ModelInfoDialog dialog(device.get());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Model Info for \"Amp <b>1</b>\""));
    ModelInfoTableModel *model = dialog.model();
    ASSERT_EQ(model->rowCount(), 2);
    QStringList headers;
    for (int s = 0; s < 3; ++s)
        headers << model->headerData(s, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Model ID", "Model Name", "Vendor Serial"}));
    EXPECT_FALSE(model->headerData(3, Qt::Horizontal).isValid());
    // The cell shows four hex digits, while the edit role hands the plain number 26 to the spin
    // box.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("0x001a"));
    EXPECT_EQ(model->index(0, 0).data(Qt::EditRole).toInt(), 0x1a);
    EXPECT_EQ(model->index(0, 2).data().toInt(), 4711);
    EXPECT_EQ(model->flags(model->index(0, 2)), Qt::ItemIsEnabled | Qt::ItemIsEditable);
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("-"));
    // Without a serial the cell can be neither edited nor enabled, and setData() refuses a value
    // even when called directly.
    EXPECT_EQ(model->flags(model->index(1, 2)), Qt::NoItemFlags);
    EXPECT_FALSE(model->setData(model->index(1, 2), 5));
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsSelectable);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("Ext 2")));
    ASSERT_EQ(changed.count(), 1);
    // The change is reported for the whole row, though only the name was edited, because the
    // colour that marks an edited component applies to each of its cells.
    EXPECT_EQ(changed.first().at(0).toModelIndex(), model->index(1, 0));
    EXPECT_EQ(changed.first().at(1).toModelIndex(), model->index(1, 2));
    const QColor semiAlert = GlobalStyleParams::instance()->semiAlertFontColor();
    EXPECT_EQ(model->index(1, 2).data(Qt::ForegroundRole).value<QBrush>().color(), semiAlert);
    EXPECT_FALSE(model->index(0, 1).data(Qt::ForegroundRole).isValid());

    // An offline device takes no records; the edits stay.
    device->setOnline(false);
    EXPECT_FALSE(okButton(dialog)->isEnabled());
    device->setOnline(true);
    EXPECT_TRUE(okAndWait(dialog));
    const auto sent = writes();
    // One record for two components: the untouched one is not written.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().component, 1);
    EXPECT_EQ(sent.first().bytes, pyBytes(modelRecordExpr(QStringLiteral("Ext 2"), 0x2b)));
}

TEST_F(ModelInfoDialogTest, RejectedWriteIsReportedAndCloses)
{
    start(3, Ost::DdeList{pyBytes(modelRecordExpr(QStringLiteral("Old"), 1))});
    udp->messages().rejections[DeviceDataMsg] = 9;
    ModelInfoDialog dialog(device.get());
    dialog.show();
    // The edit is needed to enable Ok; its return value does not matter here.
    dialog.model()->setData(dialog.model()->index(0, 1), QStringLiteral("New"));
    okButton(dialog)->click();
    // One record in flight: a second Ok cannot send it again.
    EXPECT_FALSE(okButton(dialog)->isEnabled());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(OstTest::waitUntil([&] { return !dialog.isVisible(); }));
    settle();
    // A rejected record is not sent a second time.
    EXPECT_EQ(writes().size(), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Error Setting Model Info"));
    EXPECT_EQ(
        dialogs.shown.first().text,
        QStringLiteral("Something went wrong while trying to assign new model data to \"Amp <b>1</b>\":\n"
                       "Request rejected by device."));
    // The device name contains markup, so the message must be plain text to show it literally.
    EXPECT_EQ(dialogs.shown.first().format, Qt::PlainText);
}

TEST(ModelInfoDelegates, SpinBoxRanges)
{
    QWidget parent;
    const QStyleOptionViewItem option;
    ModelIdDelegate modelId;
    VendorSerialDelegate vendorSerial;
    // The editors are children of the parent and are also owned here. Being declared after it they
    // are destroyed first and leave its child list, so they are not deleted twice.
    std::unique_ptr<QSpinBox> id(qobject_cast<QSpinBox *>(modelId.createEditor(&parent, option, {})));
    std::unique_ptr<QSpinBox> serial(
        qobject_cast<QSpinBox *>(vendorSerial.createEditor(&parent, option, {})));
    ASSERT_TRUE(id && serial);
    // An id of 0, which a component without a record starts with, cannot be entered.
    EXPECT_EQ(id->minimum(), 1);
    EXPECT_EQ(id->maximum(), 0xFFFF);
    EXPECT_EQ(id->displayIntegerBase(), 16);
    id->setValue(0x1a);
    EXPECT_EQ(id->text(), QStringLiteral("0x1a"));
    EXPECT_FALSE(id->hasFrame());
    EXPECT_EQ(serial->minimum(), 0);
    // One below the 16-bit maximum: 65534 can be entered, 65535 cannot.
    EXPECT_EQ(serial->maximum(), 0xFFFE);
    EXPECT_EQ(serial->displayIntegerBase(), 10);
}

} // namespace
