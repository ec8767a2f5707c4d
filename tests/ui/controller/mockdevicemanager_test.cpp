// The mock-device manager as the factory makes it: hidden under the window, shown normal on request; the
// mocks it builds and switches are registered with the real device manager (made for 127.0.0.1).

#include "ui/controller/zoconwindowfactory.h"

#include "core/device/devices/mockdevice.h"
#include "logic/demo/mockdevicelistmodel.h"
#include "logic/demo/mockfactory.h"
#include "logic/devices/devicemanager.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/dcruniversal.h"
#include "ui/demo/mockdevicedialog.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Works the dialog through its own widgets and follows the effects in the dialog's list model, the
// deviceFound signal and the sync managers handed out by the device manager. Two mocks are built
// with the same button, then taken offline and back online through the list selection. The steps
// build on one another: each toggle starts from the selection and online states left by the one
// before.
TEST(MockDeviceManager, MadeByTheFactoryBuildsAndSwitchesRegisteredMocks)
{
    Tav::resetMockUniqueIdCounter();
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    auto window = std::make_unique<QWidget>();
    auto devices =
        std::make_unique<Tav::DeviceManager>(&repository, QHostAddress(QStringLiteral("127.0.0.1")));
    auto *factory = new ZoConWindowFactory(&repository, nullptr, devices.get(), true, window.get());
    MockDeviceDialog *dialog = factory->mockDeviceManager();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), window.get());
    EXPECT_FALSE(dialog->isVisible());
    // Set while the dialog is still hidden, so the check for WindowNoState proves that the request
    // restores the window; a plain show() would leave it minimized.
    dialog->setWindowState(Qt::WindowMinimized);
    factory->showMockDeviceManager();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowState(), Qt::WindowNoState);

    // A spy records from its construction on, so it has to exist before the first click on the
    // build button.
    QSignalSpy found(devices.get(), &Tav::DeviceManager::deviceFound);
    dialog->findChild<QCheckBox *>(QStringLiteral("aesBox"))->setChecked(true);
    auto *build = dialog->findChild<QPushButton *>(QStringLiteral("buildButton"));
    QTest::mouseClick(build, Qt::LeftButton);
    // A name of 32 characters is refused, yet the mock is still built: it stands at row 1 as "BAD
    // NAME".
    dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(QString(32, 'x'));
    QTest::mouseClick(build, Qt::LeftButton);
    Tav::MockDeviceListModel *model = dialog->model();
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(model->data(model->index(1)).toString(), QStringLiteral("BAD NAME"));
    // Kept until the end, to show that going offline and being found again does not give a mock
    // another sync manager.
    Tav::AbstractSyncManager *syncs[2];
    for (int row = 0; row < 2; ++row) {
        Ost::MockDevice *mock = model->device(row);
        EXPECT_EQ(found.at(row).at(0).value<Ost::Device *>(), mock);
        EXPECT_EQ(mock->deviceData().featureFlags(), 2u);
        syncs[row] = devices->syncManagerForDevice(mock);
        EXPECT_NE(qobject_cast<Tav::SyncManagerAmp *>(syncs[row]), nullptr) << row;
    }

    auto *view = dialog->findChild<QListView *>(QStringLiteral("deviceListView"));
    auto *toggle = dialog->findChild<QPushButton *>(QStringLiteral("toggleOnlineButton"));
    view->selectionModel()->select(model->index(1), QItemSelectionModel::Select);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Select adds to the selection, so row 1, now offline, stays selected beside the online row 0.
    view->selectionModel()->select(model->index(0), QItemSelectionModel::Select);
    found.clear();
    // One online and one offline mock: each changes; the one coming back is registered again.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(model->device(0)->isOnline());
    EXPECT_TRUE(model->device(1)->isOnline());
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).value<Ost::Device *>(), model->device(1));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(model->device(0)->isOnline());
    EXPECT_FALSE(model->device(1)->isOnline());
    // The spy was not cleared after the mixed toggle: its one signal plus the return of row 0 make
    // two.
    EXPECT_EQ(found.count(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(devices->syncManagerForDevice(model->device(row)), syncs[row]) << row;

    // The device manager goes first, as in the manager window; the window then takes dialog and mocks.
    devices->stopConnectionPulses();
    QTest::qWait(20);
    devices.reset();
    window.reset();
    // No event loop runs after the test body, so objects waiting for deleteLater() are deleted
    // here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
