// The firmware overview of the device table and its batch runner: a device found by the real device manager
// for the cells, and a batch over real UDP devices, the version-1 ones fetching from the one TFTP port with
// tftp-hpa's client.

#include "ui/manager/firmware/devicefirmwareoverviewmodel.h"

#include "logic/look/itemroles.h"
#include "tests/core/device/firmware/udpbench.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/ui/manager/firmware/fwtablefixture.h"
#include "ui/manager/table/abstractdeviceoverviewmodel.h"

namespace fwoverviewtest {

using namespace devtabletest;
using M = DeviceFirmwareOverviewModel;
using V = Ost::FirmwareVersionNumber;

using FwOverviewTest = fwtabletest::FwTableTest;

TEST_F(FwOverviewTest, CellsOfTheDeviceAgainstTheDeliveredFirmware)
{
    const QColor alert = GlobalStyleParams::instance()->alertFontColor();
    const QColor weak = GlobalStyleParams::instance()->tableFontColourWeak();
    struct Case
    {
        quint32 device;
        const char *latest; // empty: no file
        bool offerUpdates;
        QString tip;
        QColor colour; // invalid: the default
        V shownLatest;
    };
    const quint32 d = dtFw(1, 0, 4, 0);
    const V none(-1, -1, -1, -1);
    const Case cases[] = {
        {d, "1.0.5.0", true, "The device can be upgraded to firmware version 1.0.5.0", {}, V(1, 0, 5, 0)},
        {d, "1.0.5.0", false, "Firmware on device is out-of-date", {}, V(1, 0, 5, 0)},
        {d, "1.0.4.0", true,
         "The device has already installed the same firmware as delivered with this software. Select to "
         "reinstall it.",
         weak, V(1, 0, 4, 0)},
        {d, "1.0.4.0", false, "Firmware on device is up-to-date", weak, V(1, 0, 4, 0)},
        {d, "1.0.3.0", true,
         "The firmware provided by this software package is older than the one found on the device. Select "
         "to "
         "downgrade.",
         alert, V(1, 0, 3, 0)},
        {d, "1.0.3.0", false, "Firmware on device is newer than the one provided with this software", alert,
         V(1, 0, 3, 0)},
        {d, "", true, "Firmware unknown", alert, none},
        // Too old for an automatic update, whatever the repository holds.
        {dtFw(1, 0, 1, 0), "1.0.5.0", false, "Firmware unknown", alert, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        Ost::Device *device = findWithFile(c.device, QString::fromLatin1(c.latest));
        ASSERT_NE(device, nullptr);
        M overview(model.get(), firmware.get(), c.offerUpdates);
        QAbstractItemModelTester check(&overview, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(overview.latestFirmwareVersion(0), c.shownLatest);
        for (int column : {2, 3}) {
            const QModelIndex i = overview.index(0, column);
            EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), c.tip);
            const QVariant colour = i.data(Qt::ForegroundRole);
            // A cell without a colour is mapped to an invalid QColor, so that it compares equal to
            // the {} in the table.
            EXPECT_EQ(colour.isValid() ? colour.value<QBrush>().color() : QColor(), c.colour);
            // -1 means no progress; a started upload reports 0 or more in the status column, as
            // the next test checks.
            EXPECT_EQ(i.data(OstGui::ProgressRole).toDouble(), -1.0);
        }
        const V shownDevice(c.device);
        EXPECT_EQ(overview.index(0, 2).data().toString(), shownDevice.toDisplayString());
        EXPECT_EQ(overview.index(0, 3).data().toString(), c.shownLatest.toDisplayString());
        EXPECT_EQ(overview.index(0, 2).data(M::FwVersionRole).value<V>(), shownDevice);
        EXPECT_EQ(overview.index(0, 3).data(M::FwVersionRole).value<V>(), c.shownLatest);
        EXPECT_EQ(overview.index(0, 2).data(M::FwSortRole).toUInt(), shownDevice.toWord());
        EXPECT_EQ(overview.index(0, 3).data(M::FwSortRole).toUInt(), c.shownLatest.toWord());
    }
}

// Follows one row through its states: ready and selectable, then running and locked against
// selection, then failed with the uploader's own messages.
TEST_F(FwOverviewTest, RowsBeforeAndAfterTheStart)
{
    Ost::Device *device = findWithFile(dtFw(1, 0, 4, 0), QStringLiteral("1.0.5.0"));
    ASSERT_NE(device, nullptr);
    auto *direct = qobject_cast<Ost::DirectlyConnectedDevice *>(device);
    M overview(model.get(), firmware.get(), true);
    QAbstractItemModelTester check(&overview, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(overview.uploadTimeout(), 60000);
    EXPECT_EQ(overview.tftpPort(), 69);
    // Has to come before the start, as the uploader is expected to carry this value. It also lets
    // the upload fail within the 30000 ms waited for at the end, which the default of 60000 would
    // exceed.
    overview.setUploadTimeout(2000);
    EXPECT_EQ(overview.columnCount(), 5);
    EXPECT_EQ(overview.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Latest Firmware"));
    EXPECT_EQ(overview.index(0, 0).data().toString(), model->index(0, 0).data().toString());
    EXPECT_EQ(overview.index(0, 0).data(M::FwSortRole).toString(), model->index(0, 0).data().toString());
    EXPECT_EQ(overview.index(0, 1).data(M::FwDeviceRole).value<Ost::DirectlyConnectedDevice *>(), direct);
    EXPECT_EQ(overview.index(0, 4).data().toString(), QStringLiteral("Ready"));
    EXPECT_EQ(overview.updateStatus(0), M::NotStarted);
    EXPECT_TRUE(overview.flags(overview.index(0, 2)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(overview.isUpdateRunning());

    // The log capture and the spy have to exist before the start, or its log line and its
    // dataChanged would be missed.
    OstTest::LogCapture log;
    QSignalSpy changed(&overview, &QAbstractItemModel::dataChanged);
    // A start goes through setData with a role of its own. The value names no file here, so the
    // upload takes the repository's file for this device, as the path check below confirms.
    EXPECT_TRUE(overview.setData(overview.index(0, 3), QString(), M::FwStartRole));
    Ost::FirmwareUploader *uploader = overview.uploaderOf(direct);
    ASSERT_NE(uploader, nullptr);
    EXPECT_EQ(uploader->firmwarePath(), firmware->firmwareFilePath(device->deviceData()));
    EXPECT_EQ(uploader->timeout(), 2000);
    EXPECT_EQ(uploader->tempDirName(), QStringLiteral("batch_tftp_tmp"));
    EXPECT_FALSE(overview.flags(overview.index(0, 2)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(overview.updateStatus(0), M::Running);
    EXPECT_EQ(overview.index(0, 0).data(M::FwStatusRole).toInt(), int(M::Running));
    EXPECT_TRUE(overview.isUpdateRunning());
    EXPECT_GE(overview.index(0, 4).data(OstGui::ProgressRole).toDouble(), 0.0);

    // A second start keeps the first upload.
    overview.startUpdate(direct, QStringLiteral("/no/such/file"));
    EXPECT_EQ(overview.uploaderOf(direct), uploader);
    EXPECT_EQ(uploader->firmwarePath(), firmware->firmwareFilePath(device->deviceData()));
    EXPECT_EQ(log.count(QStringLiteral("FWU already started on %1").arg(device->toString())), 1);
    EXPECT_EQ(log.count(QStringLiteral("Starting FWU on %1").arg(device->toString())), 1);

    // The fixture's device never takes the transfer: the upload ends failed.
    QSignalSpy finished(&overview, &M::fwUpdateFinished);
    // wait() runs the event loop, which the upload needs to move on. It returns as soon as the
    // signal arrives, so 30000 ms is just the upper limit.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(overview.updateStatus(0), M::Failed);
    EXPECT_FALSE(overview.isUpdateRunning());
    EXPECT_EQ(overview.index(0, 4).data(OstGui::ProgressRole).toDouble(), -1.0);
    EXPECT_EQ(overview.index(0, 4).data(Qt::ForegroundRole).value<QBrush>().color(),
              GlobalStyleParams::instance()->alertFontColor());
    // Title and tooltip still match the uploader after the failure, and the test reads both
    // through the earlier pointer, so the uploader has to live on past the end of its upload.
    EXPECT_EQ(overview.index(0, 4).data().toString(), uploader->statusTitle());
    EXPECT_EQ(overview.index(0, 4).data(Qt::ToolTipRole).toString(), uploader->statusText());
}

// The devices of a batch, one per row, for the overview without a device table around it.
class ListedDevices : public Tav::AbstractDeviceOverviewModel
{
public:
    // The pointers are not owned, so the devices have to outlive the model. A null entry is
    // allowed and gives a row without a device.
    explicit ListedDevices(const QList<Ost::Device *> &devices) : m_devices(devices) {}
    Ost::Device *deviceAt(int row) const override { return m_devices.at(row); }
    // Gives -1 for a device that is not listed. The const_cast is there because the list holds
    // non-const pointers; the device is just compared.
    int rowOf(const Ost::Device *device) const override
    {
        return m_devices.indexOf(const_cast<Ost::Device *>(device));
    }
    // A valid parent has no children, which keeps this a flat table; otherwise views and the
    // tester would see a tree without end.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_devices.size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    // The index has to be valid, as its row goes straight into at(). The column is ignored, so
    // both columns give the device's name.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Ost::Device *device = m_devices.at(index.row());
        return role == Qt::DisplayRole && device ? QVariant(device->name()) : QVariant();
    }

private:
    QList<Ost::Device *> m_devices;
};

// The overview gets a null firmware repository and must still answer for both rows. Neither has a
// directly connected device, so a start is refused: setData returns false and the status stays
// NotStarted.
TEST(FwOverviewRows, RowsWithoutADirectlyConnectedDeviceTakeNoUpload)
{
    // A row of the table whose device has gone, and a device that is not directly connected.
    OstTest::TestDevice indirect;
    indirect.data = backuptest::kyrDeviceData();
    ListedDevices listed({nullptr, &indirect});
    M overview(&listed, nullptr, true);
    QAbstractItemModelTester check(&overview, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(overview.index(row, 0).data(M::FwDeviceRole).value<Ost::DirectlyConnectedDevice *>(),
                  nullptr);
        EXPECT_FALSE(overview.setData(overview.index(row, 0), QString(), M::FwStartRole));
        EXPECT_EQ(overview.updateStatus(row), M::NotStarted);
        EXPECT_EQ(overview.latestFirmwareVersion(row), V(-1, -1, -1, -1));
        EXPECT_EQ(overview.index(row, 3).data(Qt::ToolTipRole).toString(),
                  QStringLiteral("Firmware unknown"));
    }
    EXPECT_FALSE(overview.isUpdateRunning());
    // Without a device nothing is shown or selectable but the status cell.
    EXPECT_FALSE(overview.index(0, 4).data().isValid());
    EXPECT_EQ(overview.index(0, 2).data(M::FwSortRole).toUInt(), V(-1, -1, -1, -1).toWord());
    for (int column = 0; column < M::ColumnCount; ++column)
        EXPECT_EQ(overview.flags(overview.index(0, column)),
                  column == 4 ? Qt::ItemIsEnabled : Qt::NoItemFlags)
            << column;
    EXPECT_EQ(overview.index(1, 4).data().toString(), QStringLiteral("Ready"));
}

// Four uploads are started together. The two version-1 devices share one TFTP port, so the second
// has to wait for the first to finish, while the version-2 uploads start at once.
TEST(FwOverviewBatch, VersionOneUploadsTakeTurnsOnTheOneServerVersionTwoRunSideBySide)
{
    // A free port replaces the default 69, which ordinary users usually cannot bind on Unix. The
    // benches' uploaders and the overview get the same number.
    const quint16 port = uploadtest::freeUdpPort();
    std::vector<std::unique_ptr<udptest::UdpBench>> benches;
    for (int version : {Ost::V1, Ost::V1, Ost::V2, Ost::V2}) {
        benches.push_back(std::make_unique<udptest::UdpBench>(udptest::Fetch::WhileAway, version));
        benches.back()->uploader.setTftpPort(port);
    }
    QList<Ost::Device *> devices;
    for (auto &b : benches)
        devices << b->device.get();
    ListedDevices listed(devices);
    M overview(&listed, nullptr, true);
    QAbstractItemModelTester check(&overview, QAbstractItemModelTester::FailureReportingMode::Fatal);
    overview.setUploadTimeout(3000);
    overview.setTftpPort(port);
    QTemporaryDir dir;
    const QByteArray image = uploadtest::fwuFile(3000);
    const QString path = uploadtest::writeFile(dir, QStringLiteral("fw.sfwu"), image);

    QList<int> finishedRows;
    QList<int> v1Starts; // rows whose server was bound, by the order the device switched
    // The handler takes no arguments from the signal, so it scans the rows and appends those newly
    // out of Running. A row not yet started would count too, since NotStarted is not Running; the
    // four starts therefore have to come before the first signal.
    QObject::connect(&overview, &M::fwUpdateFinished, [&] {
        for (int r = 0; r < 4; ++r)
            if (overview.updateStatus(r) != M::Running && !finishedRows.contains(r))
                finishedRows << r;
    });
    // Rows start in ascending order, which puts row 0 ahead of row 1 for the port. The path comes
    // with the start, so the overview needs no repository here.
    for (int r = 0; r < 4; ++r)
        overview.setData(overview.index(r, 0), path, M::FwStartRole);
    auto u = [&](int r) { return overview.uploaderOf(benches.at(r)->device.get()); };
    // Both version-2 uploads are under way at once; of the version-1 ones only the first.
    EXPECT_NE(u(2)->state(), Ost::FirmwareUploader::Idle);
    EXPECT_NE(u(3)->state(), Ost::FirmwareUploader::Idle);
    EXPECT_NE(u(0)->state(), Ost::FirmwareUploader::Idle);
    EXPECT_EQ(u(1)->state(), Ost::FirmwareUploader::Idle);
    // A queued upload already counts as running for the overview while its uploader is still Idle;
    // the status text is what tells waiting from uploading.
    EXPECT_EQ(overview.updateStatus(1), M::Running);
    EXPECT_EQ(overview.index(1, 4).data().toString(), QStringLiteral("Waiting..."));
    bool secondBeforeFirst = false;
    ASSERT_TRUE(OstTest::waitUntil(
        [&] {
            // The order has to be caught during the wait, since at the end both devices have
            // switched and both rows are finished. The flag stays set once device 1 has switched
            // while row 0 is not yet in finishedRows.
            if (benches.at(1)->switches > 0 && !finishedRows.contains(0))
                secondBeforeFirst = true;
            return finishedRows.size() == 4;
        },
        60000));
    EXPECT_FALSE(secondBeforeFirst);
    EXPECT_FALSE(overview.isUpdateRunning());
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(overview.updateStatus(r), M::Succeeded);
        EXPECT_EQ(benches.at(r)->switches, 1);
    }
    // What each version-1 device fetched is the image without its header.
    for (int r : {0, 1})
        EXPECT_EQ(udptest::readAll(benches.at(r)->out), image.mid(8));
}

} // namespace fwoverviewtest
