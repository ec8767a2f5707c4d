/*
 * Turns mouse moves into a hovered row, where -1 means none. Moves within one row are dropped
 * early; a new row is stored, repainted and signalled.
 */
#include "ui/kit/rowwisehovertableview.h"

#include <QMouseEvent>

RowWiseHoverTableView::RowWiseHoverTableView(QWidget *parent) : QTableView(parent)
{
    // Without tracking, moves arrive only while a button is held.
    setMouseTracking(true);
}

void RowWiseHoverTableView::mouseMoveEvent(QMouseEvent *event)
{
    const int row = indexAt(event->pos()).row();
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
    Q_EMIT hoveredRowChanged(row);
}

void RowWiseHoverTableView::leaveEvent(QEvent *event)
{
    QTableView::leaveEvent(event);
    m_hoveredRow = -1;
    Q_EMIT hoveredRowChanged(-1);
}
