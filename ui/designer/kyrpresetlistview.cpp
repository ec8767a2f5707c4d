/*
 * Turns gestures on the list into signals that carry row numbers; the model is read here for names
 * and counts but not changed. The context menu and the Ctrl+Shift key releases lead to the same
 * swap signal, and both compare the row with the model's row count first, so that at the ends of
 * the list nothing is asked for.
 */
#include "ui/designer/kyrpresetlistview.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

bool isCtrlShift(const QKeyEvent *event)
{
    // Arrow keys can arrive with the keypad modifier set, as on macOS, so it is masked out. The
    // comparison is exact: Ctrl+Shift+Alt does not match.
    return (event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

KyrPresetListView::KyrPresetListView(QWidget *parent) : QListView(parent) {}

void KyrPresetListView::selectRow(int row)
{
    if (model())
        setCurrentIndex(model()->index(row, 0));
}

void KyrPresetListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A cleared or reset model makes the current index invalid; receivers are not told of that and
    // can use the current row unchecked.
    if (current.isValid())
        Q_EMIT sigCurrentChanged(current, previous);
}

void KyrPresetListView::fillContextMenu(QMenu *menu, int row)
{
    const int rows = model() ? model()->rowCount() : 0;
    const QString name = model() ? model()->index(row, modelColumn()).data().toString() : QString();
    QAction *up = menu->addAction(QIcon(QStringLiteral("://resources/arrowup.png")),
                                  tr("Move \"%1\" up in list").arg(name));
    up->setEnabled(row > 0);
    connect(up, &QAction::triggered, this, [this, row] { Q_EMIT presetSwapRequested(row, row - 1); });
    QAction *down = menu->addAction(QIcon(QStringLiteral("://resources/arrowdown.png")),
                                    tr("Move \"%1\" down in list").arg(name));
    // With three rows, row 0 can only go down, row 2 only up, and row 1 both ways.
    down->setEnabled(row < rows - 1);
    connect(down, &QAction::triggered, this, [this, row] { Q_EMIT presetSwapRequested(row, row + 1); });
    menu->addSeparator();
    QAction *remove =
        menu->addAction(QIcon(QStringLiteral(":/ost_icons/remove_icon")), tr("Delete \"%1\"").arg(name));
    // The last remaining preset cannot be deleted from the menu.
    remove->setEnabled(rows > 1);
    connect(remove, &QAction::triggered, this, [this, row] { Q_EMIT deleteRequested(row); });
}

void KyrPresetListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // The menu may live on the stack because exec returns after it has closed.
    QMenu menu(this);
    fillContextMenu(&menu, index.row());
    menu.exec(event->globalPos());
}

void KyrPresetListView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Shift+arrows act on release; the press must not move the current row.
    if (isCtrlShift(event))
        return;
    QListView::keyPressEvent(event);
}

void KyrPresetListView::keyReleaseEvent(QKeyEvent *event)
{
    if (!isCtrlShift(event)) {
        QListView::keyReleaseEvent(event);
        return;
    }
    const int r = currentIndex().isValid() ? currentIndex().row() : -1;
    const int rows = model() ? model()->rowCount() : 0;
    if (event->key() == Qt::Key_Down) {
        // With three rows and the last one current, 2 + 1 < 3 fails: no signal goes out, yet the
        // key still counts as handled.
        if (r >= 0 && r + 1 < rows)
            Q_EMIT presetSwapRequested(r, r + 1);
        event->accept();
    } else if (event->key() == Qt::Key_Up) {
        if (r > 0)
            Q_EMIT presetSwapRequested(r, r - 1);
        event->accept();
    } else {
        QListView::keyReleaseEvent(event);
    }
}

void KyrPresetListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        QListView::mousePressEvent(event);
}
