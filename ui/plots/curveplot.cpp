/*
 * Sets up the common frame of the curve plots: one faint background grid, two titled axes and a
 * canvas aligned to them, plus a factory that attaches styled curves to a given plot.
 */
#include "ui/plots/curveplot.h"

#include "ui/plots/curveplotcurve.h"
#include "ui/plots/plotlayoutsettings.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_widget.h>

CurvePlot::CurvePlot(QWidget *parent, const QString &xTitle, const QString &yTitle)
    : QwtPlot(parent), m_grid(new QwtPlotGrid)
{
    m_grid->setPen(QColor(100, 100, 100, 50), 0.0, Qt::SolidLine);
    m_grid->attach(this);
    alignCanvasToScales(this);
    setAxisTitle(QwtPlot::xBottom, xTitle);
    setAxisTitle(QwtPlot::yLeft, yTitle);
    axisWidget(QwtPlot::xBottom)->setMargin(1);
    axisWidget(QwtPlot::yLeft)->setMargin(1);
    canvas()->setCursor(Qt::ArrowCursor);
}

// Runs while the QwtPlot base is still whole; a plot item detaches itself when deleted, so no
// dangling entry stays in the item list.
CurvePlot::~CurvePlot()
{
    // With auto-delete the plot's item list deletes the grid.
    if (!autoDelete())
        delete m_grid;
}

QColor CurvePlot::gridColor() const
{
    // setPen gives major and minor lines the same pen, so the major one speaks for both.
    return m_grid->majorPen().color();
}

void CurvePlot::setGridColor(const QColor &colour)
{
    m_grid->setPen(colour, 0.0, Qt::SolidLine);
    // Makes the colour show even while auto-replot is off.
    replot();
}

CurvePlotCurve *CurvePlot::addCurve(QwtPlot *plot, const QPen &pen, const QString &title)
{
    auto *curve = new CurvePlotCurve;
    curve->attach(plot);
    curve->setPen(pen);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    if (!title.isEmpty())
        curve->setTitle(title);
    curve->show();
    return curve;
}
