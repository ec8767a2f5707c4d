/*
 * Reads and writes the colours of Qwt grids and legend items, records curve pens, and creates
 * items already attached to a plot.
 */
#include "ui/plots/viewstyle.h"

#include "ui/kit/globalstyleparams.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_legenditem.h>

ViewTextBox::~ViewTextBox() = default;

void CurvePenRegistry::setPen(QwtPlotCurve *curve, const QPen &pen)
{
    const QPen shown = OstGui::fadedPen(pen);
    // The pair holds the shown pen first and the full pen second, as shownPen and fullPen read it;
    // setting a curve again replaces its pair.
    m_pens.insert(curve, qMakePair(shown, pen));
    curve->setPen(shown);
}

QColor gridColour(const QwtPlotGrid *grid)
{
    return grid->majorPen().color();
}

void setGridColour(QwtPlotGrid *grid, const QColor &colour)
{
    // This sets major and minor pens alike, so gridColour reads the same colour back. Width 0
    // draws one pixel wide at any scale.
    grid->setPen(colour, 0, Qt::SolidLine);
}

QColor legendTextColour(const QwtPlotLegendItem *legend)
{
    return legend->textPen().color();
}

void setLegendTextColour(QwtPlotLegendItem *legend, const QColor &colour)
{
    legend->setTextPen(QPen(colour));
}

QwtPlotGrid *attachViewGrid(QwtPlot *plot)
{
    auto *grid = new QwtPlotGrid;
    // An alpha of 50 out of 255 keeps the grid faint behind the curves.
    grid->setPen(QColor(100, 100, 100, 50), 0, Qt::SolidLine);
    grid->attach(plot);
    return grid;
}

QwtPlotCurve *attachViewCurve(QwtPlot *plot)
{
    auto *curve = new QwtPlotCurve;
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->attach(plot);
    return curve;
}

QwtPlotLegendItem *attachViewLegend(QwtPlot *plot)
{
    auto *legend = new QwtPlotLegendItem;
    legend->attach(plot);
    return legend;
}
