/*
 * Moves a model's rows through the clipboard and by drag and drop, leaving the packing and
 * unpacking of the data to the model. Copy asks the model for mime data and paste hands the
 * clipboard's content back to it. Whether the two actions are enabled is worked out again when the
 * selection, the clipboard or the model changes. Drags are let in by the class of their data, and
 * their source decides between move and copy.
 */
#include "ui/editing/userpresettableview.h"

#include "logic/look/itemroles.h"
#include "logic/presets/userpresetmimedata.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>

UserPresetTableView::UserPresetTableView(QWidget *parent)
    : QTableView(parent), m_copyAction(new QAction(tr("Copy"), this)),
      m_pasteAction(new QAction(tr("Paste"), this))
{
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_pasteAction->setShortcut(QKeySequence::Paste);
    for (QAction *a : {m_copyAction, m_pasteAction}) {
        a->setShortcutVisibleInContextMenu(true);
        // A shortcut only works in the view while the action is one of its own.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    m_copyAction->setVisible(false);
    m_copyAction->setEnabled(false);
    m_pasteAction->setEnabled(false);
    connect(m_copyAction, &QAction::triggered, this, &UserPresetTableView::copySelection);
    connect(m_pasteAction, &QAction::triggered, this, &UserPresetTableView::paste);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &UserPresetTableView::updatePasteEnabled);
}

void UserPresetTableView::setCopyEnabled(bool enabled)
{
    m_copyEnabled = enabled;
    m_copyAction->setVisible(enabled);
    // With no selection model yet the enabled state stays as it is; setModel brings it up to date
    // later.
    if (selectionModel())
        updateCopyEnabled();
}

bool UserPresetTableView::canCopy() const
{
    return m_copyEnabled && selectionModel() && !selectionModel()->selectedRows(0).isEmpty();
}

void UserPresetTableView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    if (model) {
        updatePasteEnabled();
        updateCopyEnabled();
    }
}

void UserPresetTableView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    // A null slot drops every connection of this signal to the view, the base class's own
    // included. It must therefore come before the base call, which connects again, even when the
    // same selection model is set twice.
    if (m_watchedSelection)
        disconnect(m_watchedSelection, &QItemSelectionModel::selectionChanged, this, nullptr);
    QTableView::setSelectionModel(selectionModel);
    m_watchedSelection = selectionModel;
    if (selectionModel)
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                &UserPresetTableView::updateCopyEnabled);
}

void UserPresetTableView::copySelection()
{
    if (!model() || !selectionModel())
        return;
    // One column 0 index stands for each fully selected row, so a row is not packed once per cell.
    // The clipboard takes ownership of the data.
    QMimeData *data = model()->mimeData(selectionModel()->selectedRows(0));
    if (data)
        QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void UserPresetTableView::paste()
{
    if (!model())
        return;
    const QMimeData *data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data)
        model()->dropMimeData(data, Qt::CopyAction, -1, -1, QModelIndex());
}

void UserPresetTableView::updatePasteEnabled()
{
    const QMimeData *data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Asks with the same arguments as paste: -1, -1 and an invalid parent name no particular row,
    // so the model chooses the place.
    m_pasteAction->setEnabled(model() && data &&
                              model()->canDropMimeData(data, Qt::CopyAction, -1, -1, QModelIndex()));
}

void UserPresetTableView::updateCopyEnabled()
{
    m_copyAction->setEnabled(canCopy());
}

void UserPresetTableView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addActions(actions());
    const QModelIndex index = indexAt(event->pos());
    // With three rows selected, only the view's own actions appear, since row actions belong to a
    // single preset.
    if (index.isValid() && selectionModel() && selectionModel()->selectedRows(0).size() == 1) {
        const QList<QAction *> rowActions = index.data(OstGui::RowActionsRole).value<QList<QAction *>>();
        if (!rowActions.isEmpty()) {
            menu.addSeparator();
            menu.addActions(rowActions);
        }
    }
    menu.exec(event->globalPos());
}

Qt::DropAction UserPresetTableView::dropActionFor(const QDropEvent *event) const
{
    return event->source() == this ? Qt::MoveAction : Qt::CopyAction;
}

void UserPresetTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // Tests the object's class rather than its formats, so data that merely offers the same
    // formats is refused.
    if (qobject_cast<const Tav::UserPresetMimeData *>(event->mimeData())) {
        event->accept();
        setState(QAbstractItemView::DraggingState);
    } else {
        event->ignore();
    }
}

void UserPresetTableView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = dropActionFor(event);
    event->setDropAction(action);
    QTableView::dragMoveEvent(event);
    // The base handler may accept the proposed action, which replaces the one set above.
    event->setDropAction(action);
}

void UserPresetTableView::dropEvent(QDropEvent *event)
{
    event->setDropAction(dropActionFor(event));
    QTableView::dropEvent(event);
}
