/*
 * Adds drop handling and editor closing to the table view. A drag goes through three steps:
 * dragEnterEvent() looks only at the kind of data, dragMoveEvent() asks the model about the cell
 * under the pointer, and dropEvent() hands the data to the model for that cell.
 */
#include "ui/manager/table/devicemanagertableview.h"

#include "ui/manager/table/kyrdeviceoverviewdelegate.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

DeviceManagerTableView::DeviceManagerTableView(QWidget *parent) : FixedRelativeColumnSizeTableView(parent) {}

void DeviceManagerTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only crossover presets are let in; which row takes them is the model's answer while moving.
    if (event->mimeData() && event->mimeData()->inherits("Tav::XoverPresetMimeData")) {
        event->accept();
        // The base handler isn't called, so the state is set here; dropEvent() resets it.
        setState(QAbstractItemView::DraggingState);
    } else {
        event->ignore();
    }
}

void DeviceManagerTableView::dragMoveEvent(QDragMoveEvent *event)
{
    // Beside the cells this index is invalid and its row is -1, which DeviceOverviewModel refuses.
    const QModelIndex index = indexAt(event->pos());
    if (model() && model()->canDropMimeData(event->mimeData(), event->proposedAction(), index.row(),
                                            index.column(), index.parent())) {
        event->setDropAction(event->proposedAction());
        event->accept();
    } else {
        event->ignore();
    }
}

void DeviceManagerTableView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (model())
        model()->dropMimeData(event->mimeData(), event->proposedAction(), index.row(), index.column(),
                              index.parent());
    // A refused drop is still taken here: the model has logged why.
    event->setDropAction(event->proposedAction());
    event->accept();
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

void DeviceManagerTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (previous.isValid()) {
        // The cast passes over cells drawn by another delegate.
        if (auto *delegate = qobject_cast<KyrDeviceOverviewDelegate *>(itemDelegate(previous)))
            delegate->closeEditorAt(previous);
    }
    FixedRelativeColumnSizeTableView::currentChanged(current, previous);
}
