/*
 * Drives a preset table view against a small recording model and checks copying, pasting, the
 * context menu and drag and drop, plus the editor that a validating delegate creates. The model
 * hands out data of a preset mime class, accepts just that class, and logs a drop instead of
 * changing its rows, so a test reads the outcome from the log. The fixture ties view and model
 * together and empties the clipboard, which outlives a single test. Menu and drag tests show the
 * view, then send events straight to its viewport.
 */
#include "ui/editing/userpresettableview.h"

#include "logic/look/itemroles.h"
#include "logic/presets/userpresetmimedata.h"
#include "ui/editing/validatingdelegate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// User presets held by a test: only the class matters to the view.
class TestPresetMimeData : public Tav::UserPresetMimeData
{
public:
    explicit TestPresetMimeData(QList<int> rows) : rows(std::move(rows)) {}
    bool isLocal() const override { return true; }
    Ost::DeviceModelKey sourceModelKey() const override { return {}; }
    QString sourceText() const override { return QStringLiteral("test"); }
    QList<Ost::DPreset *> localPresets() const override { return {}; }
    Ost::PresetListSyncer *sourceSyncer() const override { return nullptr; }
    QList<Ost::PresetInfoList::Index> presetIndices() const override { return {}; }

    QList<int> rows;
};

struct DropCall
{
    Qt::DropAction action;
    int row;
    int column;
    bool parentValid;
};

// Four presets; accepts user-preset data only, and records the drops it is asked for.
class PresetTableModel : public QStandardItemModel
{
public:
    PresetTableModel() : QStandardItemModel(4, 2)
    {
        // Column 1 gets no items, but its indexes are valid, so selecting a row still selects two
        // cells.
        for (int r = 0; r < 4; ++r)
            setItem(r, 0, new QStandardItem(QStringLiteral("Preset %1").arg(r)));
        // The model is the parent of both actions and deletes them with itself.
        rowActions = {new QAction(QStringLiteral("Rename"), this),
                      new QAction(QStringLiteral("Delete"), this)};
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Row 1 alone offers actions; the other rows give an invalid QVariant, which the menu test
        // uses for the case without a separator.
        if (role == OstGui::RowActionsRole)
            return index.row() == 1 ? QVariant::fromValue(rowActions) : QVariant();
        return QStandardItemModel::data(index, role);
    }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QList<int> rows;
        for (const QModelIndex &i : indexes)
            rows << i.row();
        // Made with new because the receiver takes ownership, as Qt's clipboard does with mime
        // data it is given.
        return new TestPresetMimeData(rows);
    }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const override
    {
        // The cast yields null for another mime class and for null data, so plain text is refused.
        return qobject_cast<const Tav::UserPresetMimeData *>(data) != nullptr;
    }
    bool dropMimeData(const QMimeData *, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override
    {
        // Nothing is inserted or moved. Returning true reports the drop as handled, and the log is
        // the sole trace of it.
        drops.append({action, row, column, parent.isValid()});
        return true;
    }
    // Both actions are on offer, so a recorded copy is the view's choice and not forced by the
    // model.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    QList<QAction *> rowActions;
    QList<DropCall> drops;
};

class UserPresetTable : public ::testing::Test
{
protected:
    UserPresetTable()
    {
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // As the device windows set their tables up.
        view.setAcceptDrops(true);
        view.setDragEnabled(true);
        view.setDragDropMode(QAbstractItemView::DragDrop);
        // With move as the default, the CopyAction expected after a foreign drop cannot come from
        // this setting.
        view.setDefaultDropAction(Qt::MoveAction);
        view.resize(400, 300);
        // Preset data left by an earlier test would enable Paste from the start, and the copy test
        // first expects it disabled.
        QApplication::clipboard()->clear();
    }
    void selectRows(std::initializer_list<int> rows)
    {
        // The loop adds to the selection, so it is emptied first and the given rows end up as the
        // whole selection.
        view.clearSelection();
        for (int r : rows)
            view.selectionModel()->select(model.index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The texts of the context menu opened over the row (separators as "-").
    QStringList contextMenuOver(int row)
    {
        QStringList texts;
        // Must be queued before the event is sent: it fires from the event loop that runs while
        // the menu is open, reads the entries, and closes the menu so that sendEvent() can return.
        // Without a popup the list stays empty.
        QTimer::singleShot(0, [&texts] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            menu->close();
        });
        const QPoint pos = view.visualRect(model.index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view.viewport(), &event);
        return texts;
    }

    // Declared before the view, so it is destroyed after it and the view never outlives its model.
    PresetTableModel model;
    UserPresetTableView view;
};

TEST_F(UserPresetTable, CopyIsShownOnlyWhenEnabledAndActiveOnlyWithRowsSelected)
{
    QAction *copy = view.copyAction();
    EXPECT_FALSE(copy->isVisible());
    // Copying is off by default, and a selected row alone must not turn it on.
    selectRows({1});
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(view.canCopy());

    view.clearSelection();
    view.setCopyEnabled(true);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_FALSE(copy->isEnabled());
    selectRows({1, 3});
    EXPECT_TRUE(copy->isEnabled());
    view.clearSelection();
    EXPECT_FALSE(copy->isEnabled());

    // Switched off while nothing is selected; the selection made next must not enable the action
    // again.
    view.setCopyEnabled(false);
    selectRows({2});
    EXPECT_FALSE(copy->isVisible());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(view.actions().contains(copy) && view.actions().contains(view.pasteAction()));
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(view.pasteAction()->shortcut(), QKeySequence(QKeySequence::Paste));
}

TEST_F(UserPresetTable, CopyPutsTheSelectedRowsOnTheClipboardAndPasteDropsThemAsACopy)
{
    view.setCopyEnabled(true);
    EXPECT_FALSE(view.pasteAction()->isEnabled());
    selectRows({3, 1});
    view.copyAction()->trigger();
    // TestPresetMimeData has no Q_OBJECT of its own, so qobject_cast cannot tell it from its base;
    // dynamic_cast can.
    const auto *copied = dynamic_cast<const TestPresetMimeData *>(QApplication::clipboard()->mimeData());
    ASSERT_NE(copied, nullptr);
    // Sorted because the order of the rows is not part of the check. Both columns of a row are
    // selected, so a list without repeats also shows that mimeData() got one index per row.
    QList<int> rows = copied->rows;
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{1, 3}));
    // The model accepts its own data: Paste follows the clipboard at once.
    EXPECT_TRUE(view.pasteAction()->isEnabled());

    view.pasteAction()->trigger();
    ASSERT_EQ(model.drops.size(), 1);
    EXPECT_EQ(model.drops[0].action, Qt::CopyAction);
    // Row and column -1 with an invalid parent is Qt's form for a drop on the model as a whole, at
    // no particular row.
    EXPECT_EQ(model.drops[0].row, -1);
    EXPECT_EQ(model.drops[0].column, -1);
    EXPECT_FALSE(model.drops[0].parentValid);

    QApplication::clipboard()->setText(QStringLiteral("foreign"));
    EXPECT_FALSE(view.pasteAction()->isEnabled());
}

TEST_F(UserPresetTable, AReplacedSelectionModelDrivesCopy)
{
    view.setCopyEnabled(true);
    QItemSelectionModel *old = view.selectionModel();
    QItemSelectionModel replacement(&model);
    view.setSelectionModel(&replacement);
    // The view has let go of this selection model, so a change in it must leave Copy disabled.
    old->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(view.copyAction()->isEnabled());
    replacement.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(view.copyAction()->isEnabled());
    // The replacement is a local and dies at the end of this test, before the view, so the old
    // model goes back in first.
    view.setSelectionModel(old);
}

TEST_F(UserPresetTable, ContextMenuAddsTheRowsActionsOnlyForOneSelectedRow)
{
    view.show();
    selectRows({1});
    // Copy is listed although it was not enabled here, since the helper collects hidden actions
    // too.
    EXPECT_EQ(contextMenuOver(1), (QStringList{"Copy", "Paste", "-", "Rename", "Delete"}));
    selectRows({1, 2});
    EXPECT_EQ(contextMenuOver(1), (QStringList{"Copy", "Paste"}));
    // A row without actions adds no separator.
    selectRows({2});
    EXPECT_EQ(contextMenuOver(2), (QStringList{"Copy", "Paste"}));
}

TEST_F(UserPresetTable, OnlyUserPresetDragsEnterAndOneFromElsewhereIsDroppedAsACopy)
{
    view.show();
    const QPoint pos = view.visualRect(model.index(2, 0)).center();
    {
        QMimeData foreign;
        foreign.setText(QStringLiteral("x"));
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    // No QDrag is running, so the events name no source widget and the view sees a drag from
    // elsewhere.
    TestPresetMimeData presets({0});
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &presets, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Qt passes moves and drops on to the widget that accepted the enter event, so the order
    // enter, move, drop matters.
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, &presets, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &presets, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    ASSERT_EQ(model.drops.size(), 1);
    EXPECT_EQ(model.drops[0].action, Qt::CopyAction);
}

TEST(ValidatingDelegate, EditorsAreLineEditsWithTheValidator)
{
    QIntValidator validator(0, 99);
    ValidatingDelegate delegate(&validator);
    QWidget parent;
    QStandardItemModel model(1, 1);
    QWidget *editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0));
    auto *edit = qobject_cast<QLineEdit *>(editor);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parentWidget(), &parent);
    // Compares pointers: the editor must use the very validator given to the delegate, which
    // therefore has to outlive the editor.
    EXPECT_EQ(edit->validator(), &validator);
}

} // namespace
