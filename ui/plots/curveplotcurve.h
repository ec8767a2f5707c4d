#pragma once

#include <qwt_plot_curve.h>

// A plot curve whose legend entry exists only while it is visible.
class CurvePlotCurve : public QwtPlotCurve
{
public:
    explicit CurvePlotCurve(const QString &title = QString());
    ~CurvePlotCurve() override;

    // Nothing happens when the visibility stays; otherwise the legend is told.
    void setVisible(bool on) override;
    QList<QwtLegendData> legendData() const override;
};
