/*
 * Passes mouse events on to QHeaderView only when the section under the cursor is in the given
 * list, and drops the others.
 */
#include "ui/kit/partiallysortableheaderview.h"

#include <QMouseEvent>

#include <algorithm>

PartiallySortableHeaderView::PartiallySortableHeaderView(const std::vector<int> &sortableSections,
                                                         QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_sortableSections(sortableSections)
{
    // A header created on its own has clickable sections switched off.
    setSectionsClickable(true);
}

bool PartiallySortableHeaderView::isSortableAt(const QPoint &position) const
{
    // The index is logical, so the list still names the same columns after sections have been
    // moved. Outside the sections it is -1.
    const int section = logicalIndexAt(position);
    return std::find(m_sortableSections.begin(), m_sortableSections.end(), section) !=
           m_sortableSections.end();
}

void PartiallySortableHeaderView::mousePressEvent(QMouseEvent *event)
{
    if (isSortableAt(event->pos()))
        QHeaderView::mousePressEvent(event);
}

void PartiallySortableHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    if (isSortableAt(event->pos()))
        QHeaderView::mouseMoveEvent(event);
}

void PartiallySortableHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    if (isSortableAt(event->pos()))
        QHeaderView::mouseReleaseEvent(event);
}
