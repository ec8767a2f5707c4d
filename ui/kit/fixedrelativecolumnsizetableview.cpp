/*
 * Turns a list of fractions into pixel widths whenever the viewport is resized, the fractions are
 * set or the header option changes. All of these end in layoutColumns, which rounds the shares,
 * optionally moves width from roomy columns to those with long titles, and then applies the
 * result. Without fractions it leaves the columns alone.
 */
#include "ui/kit/fixedrelativecolumnsizetableview.h"

#include "ui/kit/guihelpers.h"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>
#include <cmath>

FixedRelativeColumnSizeTableView::FixedRelativeColumnSizeTableView(QWidget *parent) : QTableView(parent)
{
    // Watches the viewport and not the table, because the viewport's width also changes when a
    // vertical scroll bar comes or goes.
    viewport()->installEventFilter(this);
}

void FixedRelativeColumnSizeTableView::setRelativeColumnSizes(const std::vector<double> &sizes)
{
    // The layout below runs even for equal fractions, so a repeated call also picks up changed
    // header titles.
    if (sizes != m_relativeColumnSizes)
        m_relativeColumnSizes = sizes;
    layoutColumns();
}

bool FixedRelativeColumnSizeTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::Resize && !m_relativeColumnSizes.empty())
        layoutColumns();
    // The resize is passed on, since the base class needs it too.
    return QTableView::eventFilter(watched, event);
}

void FixedRelativeColumnSizeTableView::setHeaderTextsKeptWhole(bool whole)
{
    m_headerTextsKeptWhole = whole;
    layoutColumns();
}

int FixedRelativeColumnSizeTableView::headerTextWidth(int column) const
{
    // Needs a model; layoutColumns checks for one before calling.
    const QString text = model()->headerData(column, Qt::Horizontal).toString();
    // The sheet's padding on both sides of a section's title.
    return horizontalHeader()->fontMetrics().horizontalAdvance(text) + OstGui::dpiScaled(16);
}

void FixedRelativeColumnSizeTableView::layoutColumns()
{
    const int n = static_cast<int>(m_relativeColumnSizes.size());
    if (n == 0)
        return;
    const int total = viewport()->width();
    std::vector<int> widths(static_cast<size_t>(n));
    int used = 0;
    for (int column = 0; column < n - 1; ++column) {
        widths[size_t(column)] =
            static_cast<int>(std::lround(total * m_relativeColumnSizes[static_cast<size_t>(column)]));
        used += widths[size_t(column)];
    }
    // The last column's own fraction is not read; it absorbs the rounding. With a total of 100 and
    // fractions of 0.333, the widths are 33, 33 and 34.
    widths[size_t(n - 1)] = total - used;
    if (m_headerTextsKeptWhole && model()) {
        // Columns the model does not have keep a need of 0, as there is no title to measure.
        std::vector<int> needed(static_cast<size_t>(n), 0);
        int missing = 0;
        int spare = 0;
        for (int column = 0; column < n && column < model()->columnCount(); ++column) {
            needed[size_t(column)] = headerTextWidth(column);
            const int difference = needed[size_t(column)] - widths[size_t(column)];
            missing += std::max(0, difference);
            spare += std::max(0, -difference);
        }
        if (missing > 0 && spare > 0) {
            // The part of its spare width that each roomy column gives up. Widths 50, 150, 100
            // with needs 80, 110, 80 miss 30 and have 60 spare, so the share is 0.5 and the result
            // is 80, 130, 90. The cap at 1 stops a column from giving more than it has beyond its
            // title.
            const double share = std::min(1.0, double(missing) / spare);
            for (int column = 0; column < n; ++column) {
                int &width = widths[size_t(column)];
                const int difference = needed[size_t(column)] - width;
                if (difference > 0)
                    width = needed[size_t(column)];
                else
                    width -= static_cast<int>(std::floor(-difference * share));
            }
        }
    }
    if (m_headerTextsKeptWhole) {
        // Rounding leaves a few pixels over or short; the widest column settles them, so no scroll bar
        // appears.
        int sum = 0;
        for (int w : widths)
            sum += w;
        // A reference into widths, so the correction reaches the loop below. The list cannot be
        // empty here because n is at least 1.
        int &widest = *std::max_element(widths.begin(), widths.end());
        widest += total - sum;
    }
    for (int column = 0; column < n; ++column)
        setColumnWidth(column, widths[size_t(column)]);
}
