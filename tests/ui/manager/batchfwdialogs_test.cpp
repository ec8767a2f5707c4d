// The batch firmware dialogs over the device table of the real device manager: candidates, preselection, the
// count, the start and the report, Escape and close while the batch runs.

#include "ui/manager/batchfwdialogs.h"

#include "core/device/firmware/firmwareuploader.h"
#include "tests/core/device/firmware/uploadbench.h"
#include "tests/ui/manager/fwtablefixture.h"
#include "ui/manager/devicefirmwareoverviewmodel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

namespace batchfwtest {

using namespace devtabletest;

// Drives the batch update and upload dialogs through their widgets and compares the listed rows,
// the selection, the labels and the buttons with what the found device and the firmware file
// allow. Each test first has the fixture find a device, then builds a dialog over the fixture's
// shared model and firmware repository. The static helpers look widgets up by object name and
// count rows as the dialog's own table shows them. Within a loop the dialog goes out of scope
// before the fixture finds the next device.
class BatchFwDialogTest : public fwtabletest::FwTableTest
{
protected:
    // The name must be the object name of a T below w; findChild gives null otherwise, and the
    // callers use the result without a check.
    template<class T> static T *child(QWidget *w, const char *name)
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    static int listed(QWidget *w) { return child<QTableView>(w, "devicesTable")->model()->rowCount(); }
    static int selected(QWidget *w)
    {
        // selectedRows counts a row only when all its columns are selected.
        return child<QTableView>(w, "devicesTable")->selectionModel()->selectedRows().size();
    }
};

TEST_F(BatchFwDialogTest, UpdateCandidatesAndPreselection)
{
    struct Case
    {
        const char *latest;
        int listed, selected;
    };
    const Case cases[] = {{"1.0.5.0", 1, 1}, {"1.0.4.0", 1, 0}, {"1.0.3.0", 1, 0}, {"", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.latest);
        ASSERT_NE(findWithFile(dtFw(1, 0, 4, 0), QString::fromLatin1(c.latest)), nullptr);
        BatchFwUpdateDialog dialog(model.get(), firmware.get());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Update Firmware on Multiple Devices..."));
        EXPECT_EQ(listed(&dialog), c.listed);
        EXPECT_EQ(selected(&dialog), c.selected);
        EXPECT_EQ(child<QLabel>(&dialog, "nDevicesLabel")->text(),
                  QStringLiteral("%1 device(s) selected").arg(c.selected));
        EXPECT_EQ(child<QPushButton>(&dialog, "okayButton")->isEnabled(), c.selected > 0);
        if (c.listed == 0)
            continue;
        child<QPushButton>(&dialog, "unselectAllButton")->click();
        EXPECT_EQ(selected(&dialog), 0);
        EXPECT_FALSE(child<QPushButton>(&dialog, "okayButton")->isEnabled());
        child<QPushButton>(&dialog, "selectAllButton")->click();
        EXPECT_EQ(selected(&dialog), c.selected);
    }
}

TEST_F(BatchFwDialogTest, UploadCandidatesByFamily)
{
    ASSERT_NE(findWithFile(dtFw(1, 0, 4, 0), QString()), nullptr);
    QTemporaryDir files;
    struct Case
    {
        QByteArray header;
        int listed;
    };
    // The header alone decides here: the device is listed for the KYR file and not for the CMD
    // file, while the file name stays the same.
    const Case cases[] = {{")KYR)FWU", 1}, {")CMD)FWU", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.constData());
        auto *uploader = new Ost::FirmwareUploader(QStringLiteral("tftp_tmp"), nullptr);
        // The file is identified before the dialog is built, because the checks below read its
        // name and the candidates without an event loop in between.
        uploader->identifyFirmware(
            uploadtest::writeFile(files, QStringLiteral("custom.sfwu"), c.header + QByteArray(64, 'x')));
        BatchFwUploadDialog dialog(model.get(), firmware.get(), uploader);
        EXPECT_TRUE(child<QLabel>(&dialog, "instructionLabel")
                        ->text()
                        .contains(QStringLiteral("<b>custom.sfwu</b>")));
        EXPECT_EQ(listed(&dialog), c.listed);
        // Unlike the update dialog, the upload dialog preselects nothing; the user has to choose
        // the devices.
        EXPECT_EQ(selected(&dialog), 0);
        EXPECT_TRUE(child<QTableView>(&dialog, "devicesTable")->isColumnHidden(3));
        child<QPushButton>(&dialog, "selectAllButton")->click();
        EXPECT_EQ(selected(&dialog), c.listed);
    }
}

TEST_F(BatchFwDialogTest, ARunningBatchHoldsTheDialogAndReportsItsEnd)
{
    ASSERT_NE(findWithFile(dtFw(1, 0, 4, 0), QStringLiteral("1.0.5.0")), nullptr);
    BatchFwUpdateDialog dialog(model.get(), firmware.get());
    // Set before the start, so that the upload that can't succeed ends after about two seconds.
    dialog.overviewModel()->setUploadTimeout(2000);
    dialog.show();
    child<QPushButton>(&dialog, "okayButton")->click();
    EXPECT_TRUE(dialog.overviewModel()->isUpdateRunning());
    EXPECT_EQ(child<QStackedWidget>(&dialog, "introStack")->currentIndex(), 1);
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("Updating firmware on 1 device(s). This may take a few minutes..."));
    EXPECT_FALSE(child<QPushButton>(&dialog, "okayButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&dialog, "cancelButton")->isEnabled());
    EXPECT_EQ(listed(&dialog), 1);
    // QDialog turns Escape into a reject. sendEvent delivers it at once, so the next line already
    // sees whether the dialog held.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());

    // The fixture's device never takes the transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.overviewModel()->isUpdateRunning(); }, 30000));
    EXPECT_EQ(child<QStackedWidget>(&dialog, "buttonStack")->currentIndex(), 1);
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("<b>Update failed on 1 of 1 devices:</b>"));
    EXPECT_FALSE(child<QLabel>(&dialog, "errorIcon")->isHidden());
    child<QPushButton>(&dialog, "closeButton")->click();
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace batchfwtest
