#pragma once

#include <qwt_plot.h>

#include <QColor>

class CurvePlotCurve;
class QwtPlotGrid;

// Base of the response plots: a background grid whose colour the style sheet sets, canvas aligned to the
// scales, axis titles, and a factory for its curves. GUI thread only.
class CurvePlot : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)

public:
    CurvePlot(QWidget *parent, const QString &xTitle, const QString &yTitle);
    ~CurvePlot() override;

    QColor gridColor() const;
    // Width 0, solid.
    void setGridColor(const QColor &colour);
    QwtPlotGrid *grid() const { return m_grid; }

    // A visible, antialiased curve owned by the plot, its line shown in the legend; the title only when given.
    static CurvePlotCurve *addCurve(QwtPlot *plot, const QPen &pen, const QString &title);

private:
    QwtPlotGrid *m_grid;
};
