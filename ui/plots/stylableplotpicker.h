#pragma once

#include <qwt_plot_picker.h>

#include <QBrush>
#include <QColor>

// A picker whose tracker text and its colours the owner sets; subclasses say what the text is.
class StylablePlotPicker : public QwtPlotPicker
{
    Q_OBJECT

public:
    using QwtPlotPicker::QwtPlotPicker;

    // Invalid colour and QBrush() at first: Qwt's defaults.
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor &colour) { m_textColour = colour; }
    QBrush textBackground() const { return m_textBackground; }
    void setTextBackground(const QBrush &brush) { m_textBackground = brush; }

    QwtText trackerTextF(const QPointF &position) const override;
    // The text shown at the position, in plot coordinates.
    virtual QString trackerString(const QPointF &position) const = 0;

private:
    QColor m_textColour;
    QBrush m_textBackground;
};
