// The encoder dialog offscreen over a real Weq demo device.

#include "ui/demo/encodersimulationdialog.h"

#include "core/preset/dpreset.h"
#include "logic/demo/weqmockdevice.h"

#include "tests/core/binary/binarytestrepo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns a demo device with a live preset already loaded, so a dialog can be opened on it at once.
struct EncoderRig
{
    EncoderRig() : dev(data(), &binaryTestRepo(), 0x01110222)
    {
        dev.setLivePreset(*binaryTestRepo().preset(252));
    }
    // Static because it is called while dev is still being constructed. It fills one device entry
    // with zeros and writes the type into the first two bytes in little-endian order: 273 is
    // 0x0111, stored as 0x11, 0x01.
    static Ost::DeviceData data()
    {
        QByteArray e(Ost::DeviceData::EntrySize, '\0');
        qToLittleEndian<quint16>(273, e.data());
        return Ost::DeviceData::fromEntries({e});
    }
    Tav::WeqMockDevice dev;
};

// A failing ASSERT leaves just this helper; the calling test carries on and fails at its next
// check.
void pressEncoderButton(EncoderSimulationDialog &dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

} // namespace

TEST(EncoderSimulationDialog, ShowsThePositionsOkSetsThemCancelLeavesThem)
{
    EncoderRig rig;
    {
        EncoderSimulationDialog dialog(&rig.dev);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Encoder Setting (DEMO)"));
        auto *e1 = dialog.findChild<QComboBox *>(QStringLiteral("encoder1"));
        auto *e2 = dialog.findChild<QComboBox *>(QStringLiteral("encoder2"));
        ASSERT_NE(e1, nullptr);
        ASSERT_NE(e2, nullptr);
        ASSERT_EQ(e1->count(), 15);
        ASSERT_EQ(e2->count(), 15);
        EXPECT_EQ(e1->itemText(14), QStringLiteral("O"));
        EXPECT_EQ(e2->itemText(14), QStringLiteral("15"));
        EXPECT_EQ(e1->currentText(), QStringLiteral("A"));
        EXPECT_EQ(e2->currentText(), QStringLiteral("01"));
        e1->setCurrentText(QStringLiteral("C"));
        e2->setCurrentText(QStringLiteral("12"));
        dialog.show();
        pressEncoderButton(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The device counts positions from zero while the boxes show letters and numbers from one: "C"
    // is 2 and "12" is 11.
    EXPECT_EQ(rig.dev.encoder1(), 2);
    EXPECT_EQ(rig.dev.encoder2(), 11);
    {
        // A new dialog has to take its positions from the device, so this also shows that OK
        // stored them there and not just in the first dialog.
        EncoderSimulationDialog dialog(&rig.dev);
        EXPECT_EQ(dialog.encoder1Box()->currentText(), QStringLiteral("C"));
        EXPECT_EQ(dialog.encoder2Box()->currentText(), QStringLiteral("12"));
        dialog.encoder1Box()->setCurrentIndex(0);
        dialog.encoder2Box()->setCurrentIndex(0);
        dialog.show();
        pressEncoderButton(dialog, QDialogButtonBox::Cancel);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(rig.dev.encoder1(), 2);
    EXPECT_EQ(rig.dev.encoder2(), 11);
}

TEST(EncoderSimulationDialog, OkAfterTheDeviceIsDeletedSetsNothing)
{
    auto rig = std::make_unique<EncoderRig>();
    EncoderSimulationDialog dialog(&rig->dev);
    dialog.show();
    // Deletes the device while the dialog is still open. The dialog has to notice this itself,
    // since pressing OK would otherwise write to a deleted object.
    rig.reset();
    pressEncoderButton(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
