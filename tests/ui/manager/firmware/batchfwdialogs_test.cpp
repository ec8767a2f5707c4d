// The batch firmware dialogs over the device table of the real device manager: candidates, preselection, the
// count, the start and the report, Escape and close while the batch runs; batches over three scripted devices
// on loopback addresses of their own, and the candidates of a device on a pty pair.

#include "ui/manager/firmware/batchfwdialogs.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/device/protocol/basicheader.h"
#include "tests/core/device/firmware/udpbench.h"
#include "tests/core/device/firmware/uploadbench.h"
#include "tests/core/device/support/ptypair.h"
#include "tests/ui/manager/firmware/fwtablefixture.h"
#include "ui/kit/quitguard.h"
#include "ui/manager/firmware/devicefirmwareoverviewmodel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <memory>
#include <vector>

namespace batchfwtest {

using namespace devtabletest;
using Fw = DeviceFirmwareOverviewModel;

// What a scripted device does after the switch into the update, once the exchanger has seen it go.
enum class Restart
{
    Returns,   // answers again about 150 ms later: the upload succeeds
    StaysAway, // never answers again: the upload fails after its time-out
    WhenLet,   // answers again once the test lets it
    Refuses    // rejects the firmware transfer, so that it never switches: the upload fails at once
};

// A scripted device taking an upload: it answers the version request with bootloader versions that need no
// update, counts the switches into the update and falls silent on each.
class FwPeer
{
public:
    // Hooks the peer into the scripted device and the device's online signal. The scripted device
    // is kept by reference and must outlive the peer.
    FwPeer(OstTest::ScriptedUdpDevice &udp, Ost::Device *device, Restart restart)
        : m_udp(udp), m_restart(restart)
    {
        // The rejection is in place before any upload starts, so this device never gets as far as
        // the switch, and its count stays 0.
        if (restart == Restart::Refuses)
            udp.messages().rejections[uploadtest::FirmwareMsg] = 1;
        // Returning true means that the script has answered the datagram itself; false leaves it
        // to the scripted device's normal answer, which the switch still needs.
        udp.script = [this](const QByteArray &datagram) {
            if (isVersionRequest(datagram)) {
                m_udp.send(m_udp.messages().answer(datagram, {}, uploadtest::versionAnswer()));
                return true;
            }
            if (udptest::isV2Switch(datagram)) {
                // Counted on arrival, so a second start of the same device would show as 2.
                ++switches;
                // After the switch's answer.
                QTimer::singleShot(0, &m_context, [this] {
                    // Run from a zero timer, thus only after the script has returned and the
                    // switch has been answered. Silence from here on is what makes the device go
                    // offline.
                    m_udp.setSilent(true);
                    m_silent = true;
                });
            }
            return false;
        };
        // Only a loss of the device after the switch counts as its restart. Coming online, or
        // going offline before the switch, is ignored.
        QObject::connect(device, &Ost::Device::onlineStateChanged, &m_context, [this, device] {
            if (device->isOnline() || !m_silent)
                return;
            m_away = true;
            // A device released before it went offline needs no second call: m_let is already set,
            // so it returns like one that plays Returns.
            if (m_restart == Restart::Returns || m_let)
                QTimer::singleShot(150, &m_context, [this] { comeBack(); });
        });
    }
    // The script captures this, so it has to be removed before the peer is gone.
    ~FwPeer() { m_udp.script = nullptr; }
    // May be called before or after the device has gone offline. Before, it only leaves the mark
    // that the online handler looks at; after, it brings the device back at once.
    void letReturn()
    {
        m_let = true;
        if (m_away)
            comeBack();
    }

    int switches = 0;

private:
    static bool isVersionRequest(const QByteArray &datagram)
    {
        // The datagram is checked first, so that only one with a basic header is read as such. The
        // payload's first byte then tells this version request from others of the same message
        // type.
        if (!Ost::isBasicHeaderDatagram(datagram))
            return false;
        const Ost::BasicHeader h(datagram);
        return h.messageType() == uploadtest::VersionMsg && h.isRequest() && !h.flag(Ost::BasicHeader::RES) &&
               h.payload().startsWith('\x01');
    }
    void comeBack()
    {
        // Both marks are cleared with the silence, so a later loss of the device isn't taken for a
        // restart unless another switch came before it.
        m_away = m_silent = false;
        m_udp.setSilent(false);
    }

    OstTest::ScriptedUdpDevice &m_udp;
    Restart m_restart;
    // m_silent holds from the switch to the return, m_away from the moment the device is seen
    // offline; m_let, once set, stays.
    bool m_silent = false, m_away = false, m_let = false;
    // Context of the timers and of the online connection. As the last member it is destroyed
    // first, which cancels them before the members they use are gone.
    QObject m_context;
};

// Adds scripted devices to the table fixture. The index ties them together: devices.at(i),
// peers.at(i) and udpOf(i) stand for the same device, whatever row it has in a table.
class BatchFwDialogTest : public fwtabletest::FwTableTest
{
protected:
    // Gives null when no T of that object name lies below w; the callers rely on the name being
    // right.
    template<class T> static T *child(QWidget *w, const char *name)
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    // Counts what the dialog's filter lets through, not the rows of the fixture's model.
    static int listed(QWidget *w) { return child<QTableView>(w, "devicesTable")->model()->rowCount(); }
    static int selected(QWidget *w)
    {
        // Only rows selected across all columns are counted.
        return child<QTableView>(w, "devicesTable")->selectionModel()->selectedRows().size();
    }

    // The repository's newer file for the KYR devices of vendor 1.
    static std::pair<QString, QByteArray> newest()
    {
        // Newer than the firmware of the threeDevices() set, so the update dialog preselects all
        // three.
        return {QStringLiteral("amp-01-1-v1.0.5.0.sfwu"), uploadtest::fwuFile(64)};
    }
    static QList<DtFields> threeDevices()
    {
        return {kyrFields("amp-a"), kyrFields("amp-b"), kyrFields("amp-c")};
    }
    // The devices of the fields, each playing its restart; a silent device goes offline within a second.
    bool findPeers(const QList<DtFields> &fields, const QList<Restart> &restarts,
                   const QList<std::pair<QString, QByteArray>> &files)
    {
        // A peer's destructor still writes to its scripted device, so the old peers go before the
        // devices are set up anew.
        peers.clear();
        engineTimings = Ost::EngineTimings{1000, 500};
        devices = findSeveralWithFiles(fields, files);
        // With fewer devices than asked for, the indexes would no longer match the restarts; no
        // peer is made and the caller's assertion stops the test.
        if (devices.size() != fields.size())
            return false;
        // restarts needs an entry for each device, in the order of the fields.
        for (int i = 0; i < devices.size(); ++i)
            peers.push_back(std::make_unique<FwPeer>(udpOf(i), devices.at(i), restarts.at(i)));
        return true;
    }
    Fw::UpdateStatus statusOf(BatchFwDialogBase &dialog, int i) const
    {
        // The row is looked up on each call; i is an index into devices, not a row of the model or
        // of the dialog's table.
        return dialog.overviewModel()->updateStatus(model->rowOf(devices.at(i)));
    }
    static bool ends(BatchFwDialogBase &dialog)
    {
        // Runs the event loop while waiting, which the scripted devices and their timers need.
        // False means that the batch still ran after 30 seconds.
        return QTest::qWaitFor([&] { return !dialog.overviewModel()->isUpdateRunning(); }, 30000);
    }
    // "name: status" of each row the dialog lists, by name.
    static QStringList listedRows(QWidget *w)
    {
        const QAbstractItemModel *table = child<QTableView>(w, "devicesTable")->model();
        QStringList rows;
        // Reads the name from column 0 and the status from column 4 of the filtered model.
        for (int r = 0; r < table->rowCount(); ++r)
            rows << table->index(r, 0).data().toString() + QStringLiteral(": ") +
                        table->index(r, 4).data().toString();
        // Sorted by text, so the result doesn't depend on how the view is sorted at that moment.
        rows.sort();
        return rows;
    }
    // While the batch runs: the progress line, no icon, no close button.
    static void expectProgressShown(QWidget *w, const QString &progress)
    {
        // Page 0 holds the buttons from before and during the batch; the tests expect page 1 with
        // the close button once it has ended.
        EXPECT_EQ(child<QStackedWidget>(w, "buttonStack")->currentIndex(), 0);
        EXPECT_EQ(child<QLabel>(w, "reportLabel")->text(), progress);
        EXPECT_TRUE(child<QLabel>(w, "errorIcon")->isHidden());
    }
    static QString updatingThree()
    {
        return QStringLiteral("Updating firmware on 3 device(s). This may take a few minutes...");
    }

    QList<Ost::Device *> devices;
    // Held by pointer, because a peer's callbacks capture its address and its QObject member can't
    // be copied or moved.
    std::vector<std::unique_ptr<FwPeer>> peers;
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
        // For the equal and older files this selects nothing although one row is listed: the
        // button takes updates only.
        child<QPushButton>(&dialog, "selectAllButton")->click();
        EXPECT_EQ(selected(&dialog), c.selected);
    }
}

TEST_F(BatchFwDialogTest, UploadCandidatesByFamily)
{
    OstTest::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    Ost::Device *network = findWithFile(dtFw(1, 0, 4, 0), QString());
    ASSERT_NE(network, nullptr);
    // The same type over a serial port takes ZEK firmware.
    Ost::DirectlyConnectedDevice *serial = addSerialDevice(pty.a(), 134, dtFw(1, 0, 4, 0));
    // Both devices are in the model for each case below, so a listed count of 1 shows that the
    // filter dropped the other one.
    ASSERT_EQ(model->rowCount(), 2);
    QTemporaryDir files;
    struct Case
    {
        QByteArray header;
        int listed;
        Ost::Device *device;
    };
    // The same device type is matched by the firmware its connection takes: KYR lists the network
    // device, ZEK the serial one, and CMD neither.
    const Case cases[] = {{")KYR)FWU", 1, network}, {")ZEK)FWU", 1, serial}, {")CMD)FWU", 0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header.constData());
        auto *uploader = new Ost::FirmwareUploader(QStringLiteral("tftp_tmp"), nullptr);
        // Done before the dialog is built, since the label and the candidates are checked right
        // after construction.
        uploader->identifyFirmware(
            uploadtest::writeFile(files, QStringLiteral("custom.sfwu"), c.header + QByteArray(64, 'x')));
        BatchFwUploadDialog dialog(model.get(), firmware.get(), uploader);
        EXPECT_TRUE(child<QLabel>(&dialog, "instructionLabel")
                        ->text()
                        .contains(QStringLiteral("<b>custom.sfwu</b>")));
        EXPECT_EQ(listed(&dialog), c.listed);
        // A count of 1 could also come from the wrong device, so the row's device itself is
        // compared. The last case has no row to look at.
        if (c.device) {
            EXPECT_EQ(child<QTableView>(&dialog, "devicesTable")
                          ->model()
                          ->index(0, 0)
                          .data(Fw::FwDeviceRole)
                          .value<Ost::DirectlyConnectedDevice *>(),
                      c.device);
        }
        EXPECT_EQ(selected(&dialog), 0);
        EXPECT_TRUE(child<QTableView>(&dialog, "devicesTable")->isColumnHidden(3));
        child<QPushButton>(&dialog, "selectAllButton")->click();
        // Here "Select all" takes each listed device, whatever firmware version it runs.
        EXPECT_EQ(selected(&dialog), c.listed);
    }
}

TEST_F(BatchFwDialogTest, ARunningBatchHoldsTheDialogAndReportsItsEnd)
{
    ASSERT_NE(findWithFile(dtFw(1, 0, 4, 0), QStringLiteral("1.0.5.0")), nullptr);
    BatchFwUpdateDialog dialog(model.get(), firmware.get());
    // Has to precede the start; it bounds how long the upload to the unresponsive device keeps the
    // batch running.
    dialog.overviewModel()->setUploadTimeout(2000);
    dialog.show();
    // The device is preselected, so the button is enabled. The click starts the batch before it
    // returns, and the running state can be checked without waiting.
    child<QPushButton>(&dialog, "okayButton")->click();
    EXPECT_TRUE(dialog.overviewModel()->isUpdateRunning());
    EXPECT_EQ(child<QStackedWidget>(&dialog, "introStack")->currentIndex(), 1);
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("Updating firmware on 1 device(s). This may take a few minutes..."));
    EXPECT_FALSE(child<QPushButton>(&dialog, "okayButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&dialog, "cancelButton")->isEnabled());
    EXPECT_EQ(listed(&dialog), 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered at once; QDialog's own handling of Escape would reject and hide the dialog.
    QCoreApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    // A quit of the program waits for the batch, and the dialog says so.
    QList<bool> quitsWhileRunning;
    // The callback stands for the program's quit and records whether the batch still ran when it
    // was called. The list stays empty as long as the guard holds.
    OstGui::QuitGuard::quitWhenUnguarded(
        [&] { quitsWhileRunning << dialog.overviewModel()->isUpdateRunning(); });
    EXPECT_TRUE(quitsWhileRunning.isEmpty());
    EXPECT_TRUE(child<QLabel>(&dialog, "quitNote")->isVisible());

    // The fixture's device never takes the transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.overviewModel()->isUpdateRunning(); }, 30000));
    // Waited for separately, as the quit need not come in the same event loop pass as the end of
    // the batch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quitsWhileRunning.isEmpty(); }, 5000));
    // Exactly one entry, and it is false: the quit came once, and only after the batch had ended.
    EXPECT_EQ(quitsWhileRunning, QList<bool>{false});
    EXPECT_EQ(child<QStackedWidget>(&dialog, "buttonStack")->currentIndex(), 1);
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("<b>Update failed on 1 of 1 devices:</b>"));
    EXPECT_FALSE(child<QLabel>(&dialog, "errorIcon")->isHidden());
    child<QPushButton>(&dialog, "closeButton")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BatchFwDialogTest, ABatchOfThreeReportsOnceAllEnded)
{
    struct Case
    {
        bool upload;
        Restart second;
        const char *report;
        bool icon;
        const char *secondStatus;
    };
    // The middle device decides the outcome. StaysAway has switched and then times out as
    // "Disappeared"; Refuses is turned down before the switch and ends as "Failed". Either one
    // turns the whole report into a failure, while the outer two still end as "Done".
    const Case cases[] = {
        {false, Restart::Returns, "Successfully updated firmware on 3 device(s):", false, "Done"},
        {false, Restart::StaysAway, "<b>Update failed on 1 of 3 devices:</b>", true, "Disappeared"},
        {true, Restart::Returns, "Successfully uploaded <b>custom.sfwu</b> on 3 device(s):", false, "Done"},
        {true, Restart::Refuses, "<b>Update failed on 1 of 3 devices:</b>", true, "Failed"},
    };
    QTemporaryDir files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        // Each case gets fresh devices and peers, so the switch counts start at 0. The dialog of
        // the case before has gone by then.
        ASSERT_TRUE(findPeers(threeDevices(), {Restart::Returns, c.second, Restart::Returns}, {newest()}));
        std::unique_ptr<BatchFwDialogBase> dialog;
        if (c.upload) {
            auto *uploader = new Ost::FirmwareUploader(QStringLiteral("tftp_tmp"), nullptr);
            uploader->identifyFirmware(
                uploadtest::writeFile(files, QStringLiteral("custom.sfwu"), uploadtest::fwuFile(64)));
            dialog = std::make_unique<BatchFwUploadDialog>(model.get(), firmware.get(), uploader);
            // The upload dialog starts with nothing selected, so the selection is made by hand;
            // the update dialog has preselected all three.
            child<QPushButton>(dialog.get(), "selectAllButton")->click();
        } else {
            dialog = std::make_unique<BatchFwUpdateDialog>(model.get(), firmware.get());
        }
        // Long enough for a device to be noticed offline and to return 150 ms later; the device
        // that stays away uses it up in full.
        dialog->overviewModel()->setUploadTimeout(5000);
        dialog->show();
        ASSERT_EQ(selected(dialog.get()), 3);
        child<QPushButton>(dialog.get(), "okayButton")->click();
        ASSERT_TRUE(ends(*dialog));
        EXPECT_EQ(child<QStackedWidget>(dialog.get(), "buttonStack")->currentIndex(), 1);
        EXPECT_EQ(child<QLabel>(dialog.get(), "reportLabel")->text(), QString::fromLatin1(c.report));
        EXPECT_EQ(!child<QLabel>(dialog.get(), "errorIcon")->isHidden(), c.icon);
        auto *filter =
            qobject_cast<BatchFwFilterBase *>(child<QTableView>(dialog.get(), "devicesTable")->model());
        // After the batch the table is held to the devices that took part, so the report's rows
        // are the batch's and not the candidates of the moment.
        EXPECT_EQ(filter->mode(), BatchFwFilterBase::InBatch);
        EXPECT_EQ(listedRows(dialog.get()),
                  (QStringList{QStringLiteral("amp-a: Done"),
                               QStringLiteral("amp-b: ") + QString::fromLatin1(c.secondStatus),
                               QStringLiteral("amp-c: Done")}));
        // One switch for each device, also for the one that stays away, and 0 for the refusing
        // one.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(peers.at(size_t(i))->switches, i == 1 && c.second == Restart::Refuses ? 0 : 1) << i;
    }
}

TEST_F(BatchFwDialogTest, AnUploadEndingWhileOthersRunLeavesTheProgressShown)
{
    // The first upload fails at once while the other two can't end before the test lets them,
    // which fixes the order of the three ends.
    ASSERT_TRUE(
        findPeers(threeDevices(), {Restart::Refuses, Restart::WhenLet, Restart::WhenLet}, {newest()}));
    BatchFwUpdateDialog dialog(model.get(), firmware.get());
    // Must outlast the time in which the held devices are kept away, or they would fail by
    // time-out instead of waiting for letReturn.
    dialog.overviewModel()->setUploadTimeout(20000);
    dialog.show();
    child<QPushButton>(&dialog, "okayButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(dialog, 0) == Fw::Failed; }, 20000));
    // A failure is already known, yet neither the report nor the error icon may show while other
    // uploads run.
    expectProgressShown(&dialog, updatingThree());

    peers.at(1)->letReturn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(dialog, 1) == Fw::Succeeded; }, 20000));
    // The third device has not been let back, so the batch is still open after one failure and one
    // success.
    EXPECT_EQ(statusOf(dialog, 2), Fw::Running);
    expectProgressShown(&dialog, updatingThree());

    peers.at(2)->letReturn();
    ASSERT_TRUE(ends(dialog));
    EXPECT_EQ(child<QStackedWidget>(&dialog, "buttonStack")->currentIndex(), 1);
    // The early failure is remembered to the end: two later successes don't turn the report into a
    // success.
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("<b>Update failed on 1 of 3 devices:</b>"));
    EXPECT_FALSE(child<QLabel>(&dialog, "errorIcon")->isHidden());
}

TEST_F(BatchFwDialogTest, AnUploadEndingWithinItsStartCountsOnceTheLastEnds)
{
    // The first device's file is a version-1 image, and no bootloader to go back to is delivered: its upload
    // fails inside its start.
    ASSERT_TRUE(
        findPeers({kyrFields("amp-a", 2), kyrFields("amp-b"), kyrFields("amp-c")},
                  {Restart::Returns, Restart::WhenLet, Restart::WhenLet},
                  {newest(), {QStringLiteral("amp-02-1-v1.0.5.0.sfwu"), uploadtest::v1ImageFile(600)}}));
    BatchFwUpdateDialog dialog(model.get(), firmware.get());
    dialog.overviewModel()->setUploadTimeout(20000);
    dialog.show();
    // It starts first.
    child<QTableView>(&dialog, "devicesTable")->sortByColumn(0, Qt::AscendingOrder);
    // All three are selected after the sort, so amp-a is the first to be started.
    child<QPushButton>(&dialog, "selectAllButton")->click();
    ASSERT_EQ(selected(&dialog), 3);
    child<QPushButton>(&dialog, "okayButton")->click();
    // Read right after the click, with no event loop in between. When the first start had failed,
    // no upload was running although two were still to be started; that moment must not be taken
    // for the end of the batch.
    EXPECT_EQ(statusOf(dialog, 0), Fw::Failed);
    EXPECT_EQ(statusOf(dialog, 1), Fw::Running);
    EXPECT_EQ(statusOf(dialog, 2), Fw::Running);
    expectProgressShown(&dialog, updatingThree());

    // Both may be let back at once; a device that hasn't gone offline yet keeps the permission
    // until it does.
    peers.at(1)->letReturn();
    peers.at(2)->letReturn();
    ASSERT_TRUE(ends(dialog));
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("<b>Update failed on 1 of 3 devices:</b>"));
    EXPECT_FALSE(child<QLabel>(&dialog, "errorIcon")->isHidden());
    EXPECT_EQ(listedRows(&dialog),
              (QStringList{QStringLiteral("amp-a: Failed"), QStringLiteral("amp-b: Done"),
                           QStringLiteral("amp-c: Done")}));
    // The upload failed before the device was told to switch.
    EXPECT_EQ(peers.at(0)->switches, 0);
}

TEST_F(BatchFwDialogTest, AReSortDuringTheStartsStartsEachDeviceOnce)
{
    ASSERT_TRUE(
        findPeers(threeDevices(), {Restart::Returns, Restart::Returns, Restart::Returns}, {newest()}));
    BatchFwUpdateDialog dialog(model.get(), firmware.get());
    dialog.overviewModel()->setUploadTimeout(5000);
    dialog.show();
    // A started device leaves "Ready" and moves down.
    auto *table = child<QTableView>(&dialog, "devicesTable");
    // Sorting by the status column makes each start move a row while the batch is still going
    // through the selection.
    table->sortByColumn(4, Qt::DescendingOrder);
    child<QPushButton>(&dialog, "selectAllButton")->click();
    ASSERT_EQ(selected(&dialog), 3);
    bool resortedMidway = false;
    // layoutChanged is what a sorting proxy model emits when it reorders its rows. The handler
    // runs inside the click, between the starts.
    QObject::connect(table->model(), &QAbstractItemModel::layoutChanged, &dialog, [&] {
        int started = 0;
        // A device with an uploader counts as started. A count of 1 or 2 at a re-sort proves that
        // rows moved between two starts; 0 or 3 would lie before or after them.
        for (Ost::Device *device : qAsConst(devices))
            started += dialog.overviewModel()->uploaderOf(
                           qobject_cast<Ost::DirectlyConnectedDevice *>(device)) != nullptr;
        resortedMidway = resortedMidway || (started > 0 && started < 3);
    });
    child<QPushButton>(&dialog, "okayButton")->click();
    // Guards the test itself: without a re-sort midway, the checks below would say nothing about
    // it.
    EXPECT_TRUE(resortedMidway);
    expectProgressShown(&dialog, updatingThree());
    ASSERT_TRUE(ends(dialog));
    EXPECT_EQ(child<QLabel>(&dialog, "reportLabel")->text(),
              QStringLiteral("Successfully updated firmware on 3 device(s):"));
    for (int i = 0; i < 3; ++i) {
        // Going by row numbers while rows move could start one device twice and pass over another;
        // a count of 1 for each rules out both.
        EXPECT_EQ(peers.at(size_t(i))->switches, 1) << i;
        EXPECT_EQ(statusOf(dialog, i), Fw::Succeeded) << i;
    }
}

} // namespace batchfwtest
