// The device table's view and delegate over a model that carries the device table's roles (value lists that
// send only a pick of another entry, pseudo buttons, the busy label, the warning sign, the action buttons,
// the drops), then over the device table model of a device found on loopback (drops, recalls, going offline,
// the input list that a double click drops down).

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/persistence/xoverpresetmimedata.h"
#include "resources/appresources.h"
#include "tests/ui/manager/table/devicetablefixture.h"
#include "tests/ui/manager/window/solidiconprovider.h"
#include "ui/kit/actionpushbutton.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/manager/table/devicemanagertableview.h"
#include "ui/manager/table/kyrdeviceoverviewdelegate.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace devicetableviewtest {

constexpr int CellKindRole = DeviceOverviewModel::CellKindRole;
constexpr int EditorItemsRole = DeviceOverviewModel::EditorItemsRole;
constexpr int EditorDataRole = DeviceOverviewModel::EditorDataRole;
constexpr int BusyRole = DeviceOverviewModel::BusyRole;
constexpr int StatusTextRole = DeviceOverviewModel::StatusTextRole;
// The key under which the scripted device keeps its preset-list answer in readData. The recall
// test fills that entry before the preset-list syncer asks for the list.
constexpr quint8 DtPresetListMsg = 3;

// Records what the delegate and the view ask of the model.
class CellModel : public QStandardItemModel
{
public:
    CellModel() : QStandardItemModel(2, 3) {}

    // Edits under Qt::EditRole are recorded and not stored, so a pick leaves the cell's own value
    // as it was and a test sees exactly what was sent. Other roles go to the base class. The tests
    // set cell contents through QStandardItem, which does not pass through here and so adds no
    // commit.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole)
            return QStandardItemModel::setData(index, value, role);
        commits.push_back({index, value});
        return true;
    }
    // Notes the row and column asked about, then accepts a copy onto acceptedRow alone. The parent
    // is ignored: the drop test expects the cell itself as row and column, not −1, −1 with the
    // cell as parent, which is how Qt's item views pass a drop onto an item.
    bool canDropMimeData(const QMimeData *, Qt::DropAction action, int row, int column,
                         const QModelIndex &) const override
    {
        dropQuestions.push_back({row, column});
        return action == Qt::CopyAction && row == acceptedRow;
    }
    // Records the drop before deciding, so refused drops and drops outside the rows (−1, −1) show
    // up in drops as well.
    bool dropMimeData(const QMimeData *, Qt::DropAction, int row, int column, const QModelIndex &) override
    {
        drops.push_back({row, column});
        return row == acceptedRow;
    }
    // Announces a change even where the value stayed the same. QStandardItem::setData emits
    // nothing when the new value equals the old one, so a refresh from "B" to "B" would otherwise
    // never reach an open editor.
    void refresh(const QModelIndex &index) { emit dataChanged(index, index); }

    struct Commit
    {
        QModelIndex index;
        QVariant value;
    };
    std::vector<Commit> commits;
    // Mutable because canDropMimeData is const and still has to record the question.
    mutable std::vector<std::pair<int, int>> dropQuestions;
    std::vector<std::pair<int, int>> drops;
    int acceptedRow = 1;
};

// The view's state, which Qt keeps protected.
class ProbedTableView : public DeviceManagerTableView
{
public:
    // NoState means that neither an editor nor a drag is in progress. The tests check it after a
    // list closes or a drop ends, since a view left in another state would treat later input
    // differently.
    bool isIdle() const { return state() == NoState; }
    bool isDragging() const { return state() == DraggingState; }
};

// Finds the combo box that the view holds at the index, or null when there is none or the widget
// is of another type. The QPointer turns null once the editor is destroyed, which is how the tests
// tell that a list has closed.
QPointer<QComboBox> openEditorOf(const QAbstractItemView &view, const QModelIndex &index)
{
    return qobject_cast<QComboBox *>(view.indexWidget(index));
}

// Carries out pending deleteLater() calls at once. A view releases a closed editor that way, so a
// QPointer to it would stay set until control returned to an event loop, and a check straight
// after closing would fail.
void flushDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the view and delegate over CellModel, without any device. The member order matters: the
// delegate takes the view in its initializer, so the view must be declared before it, and the
// model before the view so that it outlives it. The delegate is a child of the view and is deleted
// with it.
class DeviceTableView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Solid icons coloured by name, as the device table model's tests install them, so that the order of
        // the suites does not matter.
        GlobalStyleParams::instance()->install(QString(), QString(), new OstTest::SolidIconProvider);
        // The busy animation is a built-in resource.
        ostInitAppResources();
    }

    DeviceTableView()
    {
        view.setModel(&model);
        // CurrentChanged is left out so that making a cell current does not open its editor by
        // itself; open() does that with an explicit edit().
        view.setEditTriggers(QAbstractItemView::EditTriggers(QAbstractItemView::AllEditTriggers) &
                             ~QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged));
        // As the manager window's form sets it up.
        view.setFocusPolicy(Qt::NoFocus);
        view.setAcceptDrops(true);
        view.setDragDropMode(QAbstractItemView::DropOnly);
        view.setDefaultDropAction(Qt::CopyAction);
        view.setSelectionMode(QAbstractItemView::NoSelection);
        view.resize(600, 200);
        // A fresh QStandardItemModel has no items and item() returns null, so every cell gets one
        // here. cell() can then be dereferenced without a check. The model owns the items.
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                model.setItem(row, column, new QStandardItem);
    }

    QStandardItem *cell(int row, int column) { return model.item(row, column); }

    // Presets "A", "B", "C" with the item data 10, 20, 30; "B" is current.
    QModelIndex presetList(int row = 0, int column = 0)
    {
        QStandardItem *item = cell(row, column);
        item->setData(QStringLiteral("valuelist"), CellKindRole);
        // The two lists run in parallel: entry i shows the text i and sends the data i. Picking
        // "C", entry 2, therefore commits 30 and not the text or the position.
        item->setData(QStringList{"A", "B", "C"}, EditorItemsRole);
        item->setData(QVariant::fromValue(QList<int>{10, 20, 30}), EditorDataRole);
        item->setData(QStringLiteral("B"), Qt::EditRole);
        return item->index();
    }

    // Makes the cell current first, because a list closes when another cell becomes current, then
    // starts editing. The result is null if the view opened no combo box, so callers assert it
    // before use.
    QPointer<QComboBox> open(const QModelIndex &index)
    {
        view.setCurrentIndex(index);
        view.edit(index);
        return openEditorOf(view, index);
    }

    // ASSERT_TRUE needs a function returning void and leaves this helper only; after a failure
    // here the calling test still goes on.
    void show()
    {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Paints immediately instead of queuing an update, so that a test can look right away at what
    // painting brings about: labels and buttons in cells, their enabled state, and lists closed
    // over disabled cells.
    void repaint() { view.viewport()->repaint(); }

    CellModel model;
    ProbedTableView view;
    KyrDeviceOverviewDelegate *delegate = new KyrDeviceOverviewDelegate(&view);
};

// Constructing the delegate with the view is all the setup it needs. showTable() of the second
// fixture relies on this, as it creates the delegate without keeping or installing it.
TEST_F(DeviceTableView, DelegateInstallsItselfOnTheView)
{
    EXPECT_EQ(view.itemDelegate(), delegate);
    EXPECT_EQ(delegate->parent(), &view);
}

TEST_F(DeviceTableView, ValueListDropsDownAtOnceAndSendsOnlyAnotherEntry)
{
    // One way of using the open list. The pick is a position in the list, and an empty sent means
    // that the pick must commit nothing.
    struct Case
    {
        const char *what;
        std::optional<QString> refreshTo; // the model's current value changes while the list is open
        int pick;
        std::optional<int> sent;
    };
    // A pick is compared with the value current when it is made, not when the list opened.
    // Starting from "B", a refresh to "C" makes entry 2 the current one, so picking it sends
    // nothing, while entry 1, "B", now sends 20. With "-" no entry matches, the current index
    // becomes −1 and any pick counts as a change.
    const Case cases[] = {
        {"another entry", {}, 2, 30},
        {"the current entry", {}, 1, {}},
        {"a refresh of the same value, then another entry", QStringLiteral("B"), 0, 10},
        {"the entry a refresh made current", QStringLiteral("C"), 2, {}},
        {"the entry that was current before a refresh", QStringLiteral("C"), 1, 20},
        {"any entry when the current value is not listed", QStringLiteral("-"), 1, 20},
    };
    show();
    const QModelIndex index = presetList();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        model.commits.clear();
        // An earlier case may have refreshed the cell to another value, so the starting value is
        // put back before the list opens.
        cell(0, 0)->setData(QStringLiteral("B"), Qt::EditRole);
        QPointer<QComboBox> combo = open(index);
        ASSERT_TRUE(combo);
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(2), "C");
        EXPECT_EQ(combo->itemData(2, Qt::UserRole), 30);
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_TRUE(combo->view()->isVisible());

        if (c.refreshTo) {
            // Setting the item already announces a changed value; the explicit refresh covers the
            // case in which "B" is set again. Neither may commit anything or replace the open
            // editor.
            cell(0, 0)->setData(*c.refreshTo, Qt::EditRole);
            model.refresh(index);
            EXPECT_TRUE(model.commits.empty());
            EXPECT_EQ(openEditorOf(view, index), combo);
            EXPECT_EQ(combo->currentIndex(), combo->findText(*c.refreshTo));
        }

        // Moving the highlight in the popup does not choose the entry yet; Return does. This is
        // the path of a user at the keyboard, and it also reaches the case where the entry chosen
        // is already the current one.
        combo->view()->setCurrentIndex(combo->model()->index(c.pick, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        flushDeletions();
        EXPECT_FALSE(combo);
        EXPECT_TRUE(view.isIdle());
        if (c.sent) {
            ASSERT_EQ(model.commits.size(), 1u);
            EXPECT_EQ(model.commits[0].index, index);
            EXPECT_EQ(model.commits[0].value, *c.sent);
        } else {
            EXPECT_TRUE(model.commits.empty());
        }
    }
}

TEST_F(DeviceTableView, ValueListClosesUnsentWhenAnotherCellIsCurrentOrItsCellIsDisabled)
{
    show();
    const QModelIndex index = presetList();

    QPointer<QComboBox> combo = open(index);
    ASSERT_TRUE(combo);
    // Only the current cell changes here, without a key or click in the list, so closing has to
    // follow from that change alone and must not commit the highlighted entry.
    view.setCurrentIndex(model.index(1, 2));
    flushDeletions();
    EXPECT_FALSE(combo);

    combo = open(index);
    ASSERT_TRUE(combo);
    repaint();
    EXPECT_TRUE(combo) << "an enabled cell keeps its list";
    // Clearing the flag is followed by a repaint, because the check for a disabled cell is
    // expected when the cell is painted. The repaint before it shows that painting an enabled cell
    // leaves its list open.
    cell(0, 0)->setFlags(cell(0, 0)->flags() & ~Qt::ItemIsEnabled);
    repaint();
    flushDeletions();
    EXPECT_FALSE(combo);
    EXPECT_TRUE(model.commits.empty());

    // Nothing recorded any more: closing again does nothing.
    delegate->closeEditorAt(index);
    delegate->closeEditorAt(model.index(1, 1));
}

TEST_F(DeviceTableView, PseudoButtonSendsOnReleaseAndOpensNoEditor)
{
    show();
    cell(0, 1)->setData(QStringLiteral("pseudobutton"), CellKindRole);
    const QModelIndex index = cell(0, 1)->index();
    const QPoint centre = view.visualRect(index).center();

    // Press and release are sent separately so that the commit can be pinned to the release: after
    // the press alone nothing may have been recorded, and after the release exactly one true.
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(model.commits.empty());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(model.commits.size(), 1u);
    EXPECT_EQ(model.commits[0].index, index);
    EXPECT_EQ(model.commits[0].value, true);

    // Even an explicit edit() must open nothing on this kind of cell, and the view must not be
    // left in its editing state.
    view.edit(index);
    EXPECT_EQ(view.indexWidget(index), nullptr);
    EXPECT_TRUE(view.isIdle());
}

TEST_F(DeviceTableView, BusyLabelIsMadeOnceAndShownWhileBusy)
{
    show();
    cell(1, 2)->setData(QStringLiteral("connection"), CellKindRole);
    // The cell starts out not busy, so the checks below show that the label already exists with
    // its movie running and is merely hidden until needed.
    cell(1, 2)->setData(false, BusyRole);
    const QModelIndex index = cell(1, 2)->index();
    repaint();
    QPointer<QLabel> label = qobject_cast<QLabel *>(view.indexWidget(index));
    ASSERT_TRUE(label);
    ASSERT_TRUE(label->movie());
    EXPECT_TRUE(label->movie()->isValid());
    EXPECT_EQ(label->movie()->state(), QMovie::Running);
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // isHidden() tells whether the label itself was hidden, whatever the state of its parents, so
    // it reflects the delegate's choice.
    EXPECT_TRUE(label->isHidden());

    // Going to busy, back and to busy again covers both switches. Comparing with the first label
    // makes sure that repeated painting reuses it instead of putting a new widget and movie into
    // the cell each time.
    for (bool busy : {true, false, true}) {
        cell(1, 2)->setData(busy, BusyRole);
        repaint();
        EXPECT_EQ(view.indexWidget(index), label.data());
        EXPECT_EQ(label->isHidden(), !busy);
    }
    // Other kinds get no label.
    EXPECT_EQ(view.indexWidget(model.index(0, 2)), nullptr);
}

TEST_F(DeviceTableView, WarningSignEndsThreePixelsInsideTheCellVerticallyCentred)
{
    // The reference sign comes from the same style icon at 18 × 18 pixels. A null pixmap would
    // draw nothing and make the comparisons below meaningless, hence the assertion.
    const QPixmap sign = GlobalStyleParams::instance()->icon(QStringLiteral("warning32"), 1).pixmap(18, 18);
    ASSERT_FALSE(sign.isNull());
    cell(0, 0)->setData(QStringLiteral("warning"), CellKindRole);
    const QModelIndex index = cell(0, 0)->index();

    const auto canvas = [] {
        QImage image(140, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    const auto optionFor = [](const QRect &rect) {
        QStyleOptionViewItem option;
        option.rect = rect;
        option.state = QStyle::State_Enabled;
        return option;
    };
    // Paints through the delegate straight into an image, without the view, so the cell rectangle
    // can be chosen freely and the result compared pixel by pixel.
    const auto painted = [&](const QRect &rect) {
        QImage image = canvas();
        QPainter painter(&image);
        delegate->paint(&painter, optionFor(rect), index);
        return image;
    };
    // What the base delegate paints, and the sign where it belongs.
    const auto expected = [&](const QRect &rect, const std::optional<QPoint> &signAt) {
        QImage image = canvas();
        QPainter painter(&image);
        QStyledItemDelegate().paint(&painter, optionFor(rect), index);
        if (signAt)
            painter.drawPixmap(QRect(*signAt, QSize(18, 18)), sign);
        return image;
    };

    struct Case
    {
        QRect cell;
        QPoint signAt; // right edge x + width − 21; top + round((height − 18) / 2)
    };
    // The 21 is the sign's width of 18 plus the gap of 3. For the second cell that gives x = 10 +
    // 100 − 21 = 89 and y = 5 + 7 = 12, the offset 6.5 having been rounded up. The third cell is
    // exactly as tall as the sign, so its y stays 40.
    const Case cases[] = {
        {QRect(0, 0, 120, 30), QPoint(99, 6)},
        {QRect(10, 5, 100, 31), QPoint(89, 12)}, // 6.5 rounds up
        {QRect(3, 40, 57, 18), QPoint(39, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell.width());
        cell(0, 0)->setData(QStringLiteral("status"), StatusTextRole);
        const QImage image = painted(c.cell);
        EXPECT_EQ(image, expected(c.cell, c.signAt));
        // Shifting the expected sign by a single pixel must break the match. This shows that the
        // sign really is visible in the image and that the comparison notices the smallest
        // misplacement.
        EXPECT_NE(image, expected(c.cell, c.signAt + QPoint(1, 0)));
        EXPECT_NE(image, expected(c.cell, c.signAt - QPoint(0, 1)));
        cell(0, 0)->setData(QString(), StatusTextRole);
        EXPECT_EQ(painted(c.cell), expected(c.cell, std::nullopt)) << "no status, no sign";
    }
}

TEST_F(DeviceTableView, ButtonsHoldTheCellsActionsAndFollowTheCellsEnabledState)
{
    show();
    QAction toggle(QStringLiteral("Show Controller"));
    toggle.setCheckable(true);
    QAction first(QStringLiteral("Info")), second(QStringLiteral("Reboot"));
    cell(0, 1)->setData(QStringLiteral("button"), CellKindRole);
    // What EditorItemsRole holds depends on the cell kind: a single QAction pointer for "button",
    // a list of them for "menu", and strings for "valuelist".
    cell(0, 1)->setData(QVariant::fromValue(&toggle), EditorItemsRole);
    cell(0, 2)->setData(QStringLiteral("menu"), CellKindRole);
    cell(0, 2)->setData(QVariant::fromValue(QList<QAction *>{&first, &second}), EditorItemsRole);
    repaint();

    auto *button = qobject_cast<ActionPushButton *>(view.indexWidget(cell(0, 1)->index()));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->action(), &toggle);
    EXPECT_EQ(button->text(), "Show Controller");
    auto *gear = qobject_cast<QPushButton *>(view.indexWidget(cell(0, 2)->index()));
    ASSERT_TRUE(gear);
    EXPECT_TRUE(gear->text().isEmpty());
    ASSERT_TRUE(gear->menu());
    EXPECT_EQ(gear->menu()->actions(), (QList<QAction *>{&first, &second}));

    // Disabled comes first and enabled last, because click() on a disabled button does nothing and
    // the toggle check after the loop needs a live one. The widgets must stay the same throughout;
    // only their enabled state follows the cell.
    for (bool enabled : {false, true}) {
        for (int column : {1, 2}) {
            Qt::ItemFlags flags = cell(0, column)->flags();
            flags.setFlag(Qt::ItemIsEnabled, enabled);
            cell(0, column)->setFlags(flags);
        }
        repaint();
        EXPECT_EQ(view.indexWidget(cell(0, 1)->index()), button);
        EXPECT_EQ(view.indexWidget(cell(0, 2)->index()), gear);
        EXPECT_EQ(button->isEnabled(), enabled);
        EXPECT_EQ(gear->isEnabled(), enabled);
    }
    button->click();
    EXPECT_TRUE(toggle.isChecked());
}

TEST_F(DeviceTableView, CrossoverPresetsAloneAreLetInAndTheModelDecidesTheRow)
{
    show();
    // No database is needed here: CellModel never looks into the mime data and decides by action
    // and row.
    Tav::XoverPresetMimeData presets(nullptr, {0, 2});
    QMimeData text;
    text.setText(QStringLiteral("not presets"));
    const QPoint onRow1 = view.visualRect(model.index(1, 1)).center();
    // Two pixels above the lower edge of the viewport, which is well below the two rows in a view
    // 200 pixels high, so no index lies there.
    const QPoint below = QPoint(5, view.viewport()->height() - 2);

    QDragEnterEvent refused(onRow1, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    struct Case
    {
        const char *what;
        QPoint at;
        int row, column;
        bool accepted;
    };
    // CellModel takes row 1 by default, so row 0 stands for a refusal, and a point outside the
    // rows has to arrive as −1, −1.
    const Case cases[] = {
        {"a row the model takes", onRow1, 1, 1, true},
        {"a row the model refuses", view.visualRect(model.index(0, 2)).center(), 0, 2, false},
        {"outside any row", below, -1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        model.dropQuestions.clear();
        model.drops.clear();
        QDragEnterEvent enter(c.at, Qt::CopyAction, &presets, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        // Entering depends on the kind of data, not on the place: it is accepted even over a
        // refusing row or outside the rows, so that the drag can move on to a row that takes it.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(view.isDragging());

        // The source offers a move as well as a copy. The model accepts copies alone, so the view
        // has to ask with its default action, the copy.
        QDragMoveEvent move(c.at, Qt::CopyAction | Qt::MoveAction, &presets, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        // The questions were cleared before the enter event, so a count of one also shows that
        // entering did not ask the model.
        ASSERT_EQ(model.dropQuestions.size(), 1u);
        EXPECT_EQ(model.dropQuestions[0], std::make_pair(c.row, c.column));
        EXPECT_EQ(move.isAccepted(), c.accepted);

        // The view takes every drop; the model alone acts on it.
        QDropEvent drop(c.at, Qt::CopyAction | Qt::MoveAction, &presets, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        ASSERT_EQ(model.drops.size(), 1u);
        EXPECT_EQ(model.drops[0], std::make_pair(c.row, c.column));
        EXPECT_TRUE(view.isIdle());
    }
}

// Over the device table model of a device found on loopback, shown through a sort proxy as the window shows
// it.
class DeviceTableViewOverDevices : public devtabletest::DeviceTableTest
{
protected:
    // Call this after find(), which replaces the model; the proxy is pointed at the new one each
    // time. The table is built anew as well, with the same settings as in the other fixture.
    void showTable()
    {
        proxy.setSourceModel(model.get());
        table = std::make_unique<ProbedTableView>();
        table->setFocusPolicy(Qt::NoFocus);
        table->setAcceptDrops(true);
        table->setDragDropMode(QAbstractItemView::DropOnly);
        table->setDefaultDropAction(Qt::CopyAction);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setEditTriggers(QAbstractItemView::EditTriggers(QAbstractItemView::AllEditTriggers) &
                               ~QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged));
        new KyrDeviceOverviewDelegate(table.get());
        table->setModel(&proxy);
        table->resize(800, 200);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }
    // The table shows the proxy, so its cells must be addressed by proxy indexes; an index of the
    // source model would be foreign to the view.
    QModelIndex at(int column) const { return proxy.index(0, column); }
    // Switches the state on the device object itself, so no polling time-out has to run out first.
    void goOffline(Ost::Device *device)
    {
        qobject_cast<Ost::DirectlyConnectedDevice *>(device)->setOnline(false);
    }

    // The table is declared after the proxy and so destroyed before it. Both are gone before the
    // base fixture's destructor resets the model and the manager.
    QSortFilterProxyModel proxy;
    std::unique_ptr<ProbedTableView> table;
};

TEST_F(DeviceTableViewOverDevices, CrossoverPresetsDropOnlyOntoAnOnlineRowOfTheirType)
{
    QTemporaryDir files;
    // The number is the device type written to the project settings: 176 matches the device found
    // below, 130 does not.
    auto own = std::make_shared<devtabletest::DtSettingsDb>(
        QDir(files.path()).filePath(QStringLiteral("own.ddd")), 176);
    auto other = std::make_shared<devtabletest::DtSettingsDb>(
        QDir(files.path()).filePath(QStringLiteral("other.ddd")), 130);
    Tav::XoverPresetMimeData fits(own, {0, 2});
    Tav::XoverPresetMimeData foreign(other, {0});

    struct Case
    {
        const char *what;
        const Tav::XoverPresetMimeData *presets;
        bool onRow;
        bool offline;
        bool taken;
    };
    const Case cases[] = {
        {"presets of the row's type", &fits, true, false, true},
        {"presets of another type", &foreign, true, false, false},
        {"an offline row", &fits, true, true, false},
        {"outside any row", &fits, false, false, false},
    };
    // Every case finds its device anew, as one of them takes it offline and the model has to start
    // without traces of earlier drops.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Type and firmware are given and the other fields keep their defaults; dtFw(1, 0, 4, 0)
        // packs one byte per part into 0x01000400.
        Ost::Device *device = find({176, devtabletest::dtFw(1, 0, 4, 0)});
        ASSERT_NE(device, nullptr);
        showTable();
        if (c.offline)
            goOffline(device);
        QSignalSpy upload(model.get(), &DeviceOverviewModel::uploadSelectionRequested);
        const QPoint point =
            c.onRow ? table->visualRect(at(1)).center() : QPoint(5, table->viewport()->height() - 2);

        QDragEnterEvent enter(point, Qt::CopyAction, c.presets, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(point, Qt::CopyAction, c.presets, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        EXPECT_EQ(move.isAccepted(), c.taken);
        if (c.taken || !c.onRow) {
            // Qt drops only after an accepted move; a drop outside the rows is the model's to refuse.
            QDropEvent drop(point, Qt::CopyAction, c.presets, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &drop);
            EXPECT_TRUE(drop.isAccepted());
        }
        ASSERT_EQ(upload.count(), c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(upload.at(0).at(0).value<const ManagerDeviceEntry *>(), model->entryAt(0));
            EXPECT_EQ(upload.at(0).at(1).value<const Tav::XoverPresetMimeData *>(), c.presets);
        }
        // The table has to go before the next find() destroys the model underneath it.
        table.reset();
    }
}

TEST_F(DeviceTableViewOverDevices, PresetListRecallsAPickAndClosesWhenTheDeviceGoesOffline)
{
    Ost::Device *device = find({134, devtabletest::dtFw(1, 0, 4, 0)});
    ASSERT_NE(device, nullptr);
    udp->messages().readData[DtPresetListMsg] = devtabletest::dtPresetList({{1, "One"}, {2, "Two"}});
    // The spy is connected before the request, so an answer cannot slip by unnoticed.
    QSignalSpy retrieved(device->presetListSyncer(), &Ost::PresetListSyncer::retrievedPresetList);
    device->presetListSyncer()->retrievePresetList();
    ASSERT_TRUE(retrieved.wait(devtabletest::DtWaitMs));
    showTable();
    QSignalSpy recall(model.get(), &DeviceOverviewModel::presetRecallRequested);
    const QModelIndex preset = at(DeviceOverviewModel::PresetColumn);
    ASSERT_EQ(preset.data(DeviceOverviewModel::CellKindRole).toString(), "valuelist");

    auto open = [&] {
        table->setCurrentIndex(preset);
        table->edit(preset);
        return openEditorOf(*table, preset);
    };
    QPointer<QComboBox> combo = open();
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->count(), 2);
    // Row 1 is "Two", whose preset index is 2. The recall must carry that index, {2, 0, 0}, and
    // not the row.
    combo->view()->setCurrentIndex(combo->model()->index(1, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    flushDeletions();
    EXPECT_FALSE(combo);
    ASSERT_EQ(recall.count(), 1);
    EXPECT_EQ(recall.at(0).at(0).value<Ost::Device *>(), device);
    EXPECT_EQ(recall.at(0).at(1).value<devtabletest::DtIndex>(), (devtabletest::DtIndex{2, 0, 0}));

    // The device reports the recalled preset active: the open list follows and sends nothing.
    combo = open();
    ASSERT_TRUE(combo);
    device->presetListSyncer()->setActivePresetReference(devtabletest::DtIndex{2, 0, 0}, {}, false);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(recall.count(), 1);

    // An offline device is expected to leave its preset cell disabled, so the next paint closes
    // the list, and closing must not count as another recall.
    goOffline(device);
    table->viewport()->repaint();
    flushDeletions();
    EXPECT_FALSE(combo);
    EXPECT_EQ(recall.count(), 1);
}

TEST_F(DeviceTableViewOverDevices, DoubleClickOnTheInputCellDropsDownItsListAndAPickSelectsTheInput)
{
    struct Case
    {
        const char *what;
        quint32 features;
        int inputs;
    };
    // The features are bits: 0x06 has bits 1 and 2 set, which adds two inputs to the analog one
    // and makes three. With 0 the analog input stands alone.
    const Case cases[] = {
        {"analog alone, as the demo device has it", 0, 1},
        {"analog, AES (feature 1) and Dante (feature 2)", 0x06, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        devtabletest::DtFields fields{130, devtabletest::dtFw(1, 0, 4, 0)};
        fields.features = c.features;
        ASSERT_NE(find(fields), nullptr);
        showTable();
        // A sheet above the editor and a narrow column, as the window has them.
        table->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid gray; }"));
        table->setColumnWidth(DeviceOverviewModel::InputColumn, 60);
        const QModelIndex input = at(DeviceOverviewModel::InputColumn);
        ASSERT_EQ(input.data(CellKindRole).toString(), "valuelist");
        const QStringList names = input.data(EditorItemsRole).toStringList();
        const QList<int> ids = input.data(EditorDataRole).value<QList<int>>();
        ASSERT_EQ(names.size(), c.inputs);
        ASSERT_EQ(ids.size(), c.inputs);

        // As the window system delivers a double click: press, release, press, release on the cell.
        const QRect cellRect = table->visualRect(input);
        // The cell is converted to screen coordinates because the popup is a window of its own,
        // and its geometry can be compared with the cell only there.
        const QRect cell(table->viewport()->mapToGlobal(cellRect.topLeft()), cellRect.size());
        // The clicks go to the native window rather than to the viewport, so Qt routes them as
        // real input, including to a popup that opened in between. Sent straight to the widget,
        // they would bypass the handling that might close the list again.
        QTest::mouseDClick(table->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           table->viewport()->mapTo(table->window(), cellRect.center()));
        QPointer<QComboBox> combo = openEditorOf(*table, input);
        ASSERT_TRUE(combo);
        ASSERT_EQ(combo->count(), c.inputs);
        EXPECT_EQ(combo->currentIndex(), names.indexOf(input.data(Qt::EditRole).toString()));
        EXPECT_EQ(QRect(combo->mapToGlobal(QPoint()), combo->size()), cell) << "the editor is the cell";
        ASSERT_TRUE(combo->view()->isVisible());
        QWidget *popup = combo->view()->window();
        EXPECT_EQ(QApplication::activePopupWidget(), popup);
        // A list under the cell and as wide, not a menu over it (where a single entry looks like the cell).
        EXPECT_GE(popup->geometry().top(), cell.bottom());
        EXPECT_EQ(popup->geometry().left(), cell.left());
        EXPECT_EQ(popup->geometry().right(), cell.right());

        // A click on an entry other than the current one.
        const int pick = combo->currentIndex() == 0 ? 1 : 0;
        QWidget *list = combo->view()->viewport();
        // An entry may be wider than the list: aim at the middle of the list.
        const QPoint entry(list->width() / 2,
                           combo->view()->visualRect(combo->model()->index(pick, 0)).center().y());
        ASSERT_TRUE(list->rect().contains(entry));
        // Forgets the earlier traffic, so that a matching write found below must have arrived
        // after this point.
        udp->messages().received.clear();
        QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, list->mapTo(popup, entry));
        flushDeletions();
        EXPECT_FALSE(combo);
        const QByteArray record = Tav::SyncManagerAmp::userInputRecord(quint8(ids.at(pick)));
        // The write travels over UDP and arrives some time after the click, so the received writes
        // are searched until the record turns up. All of them are looked at, as others may come
        // before it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const OstTest::ScriptedDevice::DeviceDataWrite &write :
                     udp->messages().deviceDataWrites())
                    if (write.bytes == record)
                        return true;
                return false;
            },
            devtabletest::DtWaitMs))
            << "the input " << names.at(pick).toStdString() << " is sent";
        table.reset();
    }
}

} // namespace devicetableviewtest
