#include "ui/kit/fixedrelativecolumnsizetableview.h"

#include <QEvent>

#include <cmath>

FixedRelativeColumnSizeTableView::FixedRelativeColumnSizeTableView(QWidget *parent) : QTableView(parent)
{
    viewport()->installEventFilter(this);
}

void FixedRelativeColumnSizeTableView::setRelativeColumnSizes(const std::vector<double> &sizes)
{
    if (sizes != m_relativeColumnSizes)
        m_relativeColumnSizes = sizes;
    layoutColumns();
}

bool FixedRelativeColumnSizeTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::Resize && !m_relativeColumnSizes.empty())
        layoutColumns();
    return QTableView::eventFilter(watched, event);
}

void FixedRelativeColumnSizeTableView::layoutColumns()
{
    const int n = static_cast<int>(m_relativeColumnSizes.size());
    if (n == 0)
        return;
    const int total = viewport()->width();
    int used = 0;
    for (int column = 0; column < n - 1; ++column) {
        const int width =
            static_cast<int>(std::lround(total * m_relativeColumnSizes[static_cast<size_t>(column)]));
        setColumnWidth(column, width);
        used += width;
    }
    setColumnWidth(n - 1, total - used);
}
