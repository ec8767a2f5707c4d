#pragma once

// Pieces that the style properties of the system-design views read and write: the text box of a view, the
// registry of shown and full curve pens, and the colours of grids and legend items. GUI thread only.

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPen>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotLegendItem;

// A view's text box: its background and text colour, which the view's fontBackground and fontColor set.
class ViewTextBox : public QObject
{
    Q_OBJECT

public:
    explicit ViewTextBox(QObject *parent = nullptr) : QObject(parent) {}
    ~ViewTextBox() override;

    QBrush background;
    QColor textColour;
};

// Curves drawn faded until emphasised: a curve shows OstGui::fadedPen of the pen set here; the full pen stays
// at hand for emphasis.
class CurvePenRegistry
{
public:
    void setPen(QwtPlotCurve *curve, const QPen &pen);
    QPen shownPen(QwtPlotCurve *curve) const { return m_pens.value(curve).first; }
    QPen fullPen(QwtPlotCurve *curve) const { return m_pens.value(curve).second; }

private:
    QHash<QwtPlotCurve *, QPair<QPen, QPen>> m_pens;
};

// The major pen's colour; writing gives the grid the pen (colour, width 0, solid).
QColor gridColour(const QwtPlotGrid *grid);
void setGridColour(QwtPlotGrid *grid, const QColor &colour);
// The legend item's text pen colour; writing gives it a default pen of the colour.
QColor legendTextColour(const QwtPlotLegendItem *legend);
void setLegendTextColour(QwtPlotLegendItem *legend, const QColor &colour);

// Items attached to (and owned by) a view: a grid of the kit's default pen, an antialiased curve, a legend item.
QwtPlotGrid *attachViewGrid(QwtPlot *plot);
QwtPlotCurve *attachViewCurve(QwtPlot *plot);
QwtPlotLegendItem *attachViewLegend(QwtPlot *plot);
