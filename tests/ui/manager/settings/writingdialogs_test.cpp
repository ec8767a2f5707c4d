// Every settings dialog that writes to a device, over the scripted UDP device: while the write waits for its
// answer, Escape and the window's close button leave the dialog open, as its disabled Cancel does; the answer
// then closes it as before, and a refused write ends it even while another one runs.

#include "ui/manager/settings/deviceinfodialog.h"
#include "ui/manager/settings/inputselectplusdialog.h"
#include "ui/manager/settings/modelinfodialog.h"
#include "ui/manager/settings/modelinfotablemodel.h"
#include "ui/manager/settings/setpassworddialog.h"
#include "ui/manager/settings/vendordatadialog.h"
#include "ui/manager/settings/vendoriddialog.h"

#include "core/preset/inputpriority.h"
#include "logic/devices/syncmanagerspeaker.h"
#include "logic/presets/vendortable.h"
#include "tests/ui/manager/settings/devicedialogbench.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

class WritingDialogs : public OstTest::DeviceDialogBench
{
protected:
    void TearDown() override
    {
        dialog.reset();
        syncManager.reset();
        DeviceDialogBench::TearDown();
    }
    template<typename T> T *child(const char *name) const
    {
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Escape where the user's keys go: the focused widget, from which it travels up to the dialog.
    void pressEscape()
    {
        QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
        QTest::keyClick(target, Qt::Key_Escape);
    }

    Tav::VendorTable vendors;
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Tav::SyncManagerSpeaker> syncManager;
    std::unique_ptr<QDialog> dialog;
};

TEST_F(WritingDialogs, EscapeAndCloseWaitForTheAnswerOfTheWrite)
{
    struct Case
    {
        const char *what;
        // Starts the device and leaves a dialog whose Ok sends one write.
        std::function<void()> open;
    };
    const Case cases[] = {
        {"device and network settings",
         [this] {
             start(29, Ost::DdeList{QByteArray()});
             dialog.reset(new DeviceInfoDialog(device.get(), nullptr, nullptr, parent.get()));
             child<QLineEdit>("deviceNameLineEdit")->setText(QStringLiteral("Renamed"));
         }},
        {"model info",
         [this] {
             start(3, OstTest::modelBlock(0x21, QStringLiteral("Old")));
             auto *d = new ModelInfoDialog(device.get(), parent.get());
             dialog.reset(d);
             d->model()->setData(d->model()->index(0, ModelInfoTableModel::ModelNameColumn),
                                 QStringLiteral("New"));
         }},
        {"PIN",
         [this] {
             start(29, Ost::DdeList{QByteArray()}, 0, 176);
             dialog.reset(new Zos::SetPasswordDialog(device.get(), parent.get()));
             child<QLineEdit>("pwEdit1")->setText(QStringLiteral("8073"));
             child<QLineEdit>("pwEdit2")->setText(QStringLiteral("8073"));
         }},
        {"vendor data",
         [this] {
             start(9, Ost::DdeList{QByteArray()}, 0x01);
             dialog.reset(new VendorDataDialog(device.get(), &repository, &vendors, parent.get()));
         }},
        {"vendor id",
         [this] {
             vendors.names = {{5, QStringLiteral("Five")}};
             start(3, Ost::DdeList{QByteArray()});
             dialog.reset(new VendorIdDialog(device.get(), &vendors, parent.get()));
             child<QComboBox>("vendorSelector")->setCurrentIndex(0);
         }},
        {"input selection",
         [this] {
             preset = repository.preset(252);
             Ost::InputPriorities aes;
             Ost::appendInputPriority(aes, 7, 0, -100, *preset->description(), 0);
             // Type 273 with analog, AES and Dante inputs.
             start(29, Ost::DdeList{Ost::inputPriorityRecord(aes)}, 0x07, 273);
             syncManager = std::make_unique<Tav::SyncManagerSpeaker>(preset.get(), device.get());
             syncManager->setPulseTimings(600000, Tav::SyncManagerBase::ConnectionModeTimeoutMs);
             dialog.reset(new InputSelectPlusDialog(syncManager.get(), parent.get()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_TRUE(okButton(*dialog)->isEnabled());

        // The device holds its answers back until the user has tried to leave.
        udp->messages().silentTypes << DeviceDataMsg;
        okButton(*dialog)->click();
        ASSERT_TRUE(OstTest::waitUntil([this] { return !writes().isEmpty(); }));
        pressEscape();
        EXPECT_TRUE(dialog->isVisible()) << "Escape";
        EXPECT_FALSE(dialog->windowHandle()->close());
        EXPECT_TRUE(dialog->isVisible()) << "close button";

        // The engine repeats the write; the device answers the next one and the dialog ends by itself.
        udp->messages().silentTypes.clear();
        EXPECT_TRUE(OstTest::waitUntil([this] { return !dialog->isVisible(); }));
        settle();
        EXPECT_TRUE(dialogs.shown.isEmpty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        TearDown();
    }
}

TEST_F(WritingDialogs, AFailedModelInfoWriteEndsTheDialogWhileTheOtherStillRuns)
{
    start(3,
          Ost::DdeList{OstTest::modelBlock(0x1a, QStringLiteral("Main")).first(),
                       OstTest::modelBlock(0x2b, QStringLiteral("Ext")).first()},
          0, 273, 2);
    // The first record is refused; the second goes out after it.
    udp->messages().rejectionsAt[DeviceDataMsg][0] = 9;
    auto *d = new ModelInfoDialog(device.get(), parent.get());
    dialog.reset(d);
    dialog->show();
    for (int row : {0, 1})
        ASSERT_TRUE(d->model()->setData(d->model()->index(row, ModelInfoTableModel::ModelNameColumn),
                                        QStringLiteral("New")));
    okButton(*dialog)->click();
    EXPECT_TRUE(OstTest::waitUntil([this] { return !dialog->isVisible(); }));
    settle();
    EXPECT_EQ(writes().size(), 2);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().title, QStringLiteral("Error Setting Model Info"));
}

TEST_F(WritingDialogs, EscapeAndCloseEndADialogThatWritesNothing)
{
    start(29, Ost::DdeList{QByteArray()}, 0, 176);
    for (bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "close button");
        dialog.reset(new Zos::SetPasswordDialog(device.get(), parent.get()));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        if (byEscape)
            pressEscape();
        else
            EXPECT_TRUE(dialog->windowHandle()->close());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(writes().isEmpty());
}

} // namespace
