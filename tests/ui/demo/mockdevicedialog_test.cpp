// The mock-device manager offscreen: what the form describes, the mocks it builds and their online state.

#include "ui/demo/mockdevicedialog.h"

#include "core/device/devices/mockdevice.h"
#include "logic/demo/mockdevicelistmodel.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Finds a widget by type and object name, so renaming one in the form breaks these tests. A
// missing widget is reported by name, but null is still returned, because ASSERT cannot be used in
// a function with a return value.
template<typename W> W *formWidget(const QDialog &dialog, const char *name)
{
    W *w = dialog.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void selectMockRows(MockDeviceDialog &dialog, std::initializer_list<int> rows)
{
    auto *view = formWidget<QListView>(dialog, "deviceListView");
    view->selectionModel()->clearSelection();
    // The Select flag adds a row to the selection without clearing the others, which is why the
    // old selection is removed first and several rows can be chosen.
    for (int r : rows)
        view->selectionModel()->select(dialog.model()->index(r), QItemSelectionModel::Select);
}

} // namespace

TEST(MockDeviceDialog, FormDescribesTypeFlagsAndName)
{
    MockDeviceDialog dialog(&binaryTestRepo(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mock Device Manager"));
    EXPECT_EQ(dialog.size(), QSize(400, 179));
    auto *types = formWidget<QComboBox>(dialog, "typeSelector");
    const QList<int> order{140, 146, 141, 147, 142, 148, 143, 149, 128, 150, 144,
                           151, 145, 152, 129, 130, 131, 132, 133, 136, 137};
    ASSERT_EQ(types->count(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        // The stored type is checked separately because toInt() would also convert other number
        // types and hide a change.
        EXPECT_EQ(types->itemData(i).userType(), qMetaTypeId<quint16>());
        EXPECT_EQ(types->itemData(i).toInt(), order[i]);
        EXPECT_TRUE(types->itemIcon(i).isNull());
    }
    EXPECT_TRUE(formWidget<QPushButton>(dialog, "buildButton")->isDefault());

    // Read before any widget is touched, so these are the defaults of a new form.
    const Ost::DeviceData &fresh = dialog.description().deviceData;
    EXPECT_EQ(fresh.deviceTypeId(), 140);
    EXPECT_EQ(fresh.name(), QStringLiteral("My Mock"));
    EXPECT_EQ(fresh.featureFlags(), 0u);

    auto *aes = formWidget<QCheckBox>(dialog, "aesBox");
    auto *dante = formWidget<QCheckBox>(dialog, "danteBox");
    // The AES box contributes 2 and the Dante box 4, so both together give 6. The last case
    // unticks both and shows that the flags are cleared again.
    const struct
    {
        bool aes, dante;
        quint32 flags;
    } boxes[] = {{true, false, 2}, {true, true, 6}, {false, true, 4}, {false, false, 0}};
    for (const auto &b : boxes) {
        aes->setChecked(b.aes);
        dante->setChecked(b.dante);
        EXPECT_EQ(dialog.description().deviceData.featureFlags(), b.flags) << b.aes << b.dante;
    }
    types->setCurrentIndex(order.indexOf(152));
    EXPECT_EQ(dialog.description().deviceData.deviceTypeId(), 152);

    auto *name = formWidget<QLineEdit>(dialog, "nameEdit");
    const struct
    {
        QString typed, shown;
    } names[] = {{QString(31, 'n'), QString(31, 'n')},
                 {QString(32, 'n'), QStringLiteral("BAD NAME")},
                 {QString(), QStringLiteral("BAD NAME")},
                 {QStringLiteral("Caf\u20ac"), QStringLiteral("BAD NAME")},
                 {QStringLiteral("Caf\u00e9"), QStringLiteral("Caf\u00e9")}};
    for (const auto &n : names) {
        name->setText(n.typed);
        EXPECT_EQ(name->text(), n.shown) << n.typed.toStdString();
        EXPECT_EQ(dialog.description().deviceData.name(), n.shown);
    }
}

TEST(MockDeviceDialog, BuildsListAndTogglesMocks)
{
    MockDeviceDialog dialog(&binaryTestRepo(), nullptr);
    dialog.show();
    auto *name = formWidget<QLineEdit>(dialog, "nameEdit");
    auto *build = formWidget<QPushButton>(dialog, "buildButton");
    // The first mock is built with the untouched form, so it carries the default name and type
    // checked below.
    QTest::mouseClick(build, Qt::LeftButton);
    name->setText(QStringLiteral("Second"));
    QTest::mouseClick(build, Qt::LeftButton);

    Tav::MockDeviceListModel *model = dialog.model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(formWidget<QListView>(dialog, "deviceListView")->model(), model);
    EXPECT_EQ(model->data(model->index(0)).toString(), QStringLiteral("My Mock"));
    EXPECT_EQ(model->data(model->index(1)).toString(), QStringLiteral("Second"));
    // Mocks built one after the other get consecutive ids.
    EXPECT_EQ(model->device(1)->uniqueId(), model->device(0)->uniqueId() + 1);
    EXPECT_EQ(model->device(0)->deviceTypeId(), 140);

    auto *toggle = formWidget<QPushButton>(dialog, "toggleOnlineButton");
    {
        // Nothing has been selected yet, so the click must log a message and leave both mocks
        // online.
        OstTest::LogCapture log;
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(log.count(QStringLiteral("What shall I toggle? No device selected.")), 1);
        EXPECT_TRUE(model->device(0)->isOnline());
        EXPECT_TRUE(model->device(1)->isOnline());
    }
    selectMockRows(dialog, {1});
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The swap below needs one mock online and one offline, so the test stops here if this toggle
    // failed.
    ASSERT_FALSE(model->device(1)->isOnline());
    // One online and one offline mock swap their states, and back.
    selectMockRows(dialog, {0, 1});
    // Each selected mock is toggled by itself and not set to a common state: online and offline
    // become offline and online, and the second click restores them.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(model->device(0)->isOnline());
    EXPECT_TRUE(model->device(1)->isOnline());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(model->device(0)->isOnline());
    EXPECT_FALSE(model->device(1)->isOnline());
}
