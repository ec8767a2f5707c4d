#pragma once

#include <qwt_plot_picker.h>

// Shows "x unit" over "y unit" at the mouse, with fixed numbers of decimals; the tracker is always on.
class CurvePlotPicker : public QwtPlotPicker
{
    Q_OBJECT

public:
    CurvePlotPicker(QWidget *canvas, const QString &xUnit, int xPrecision, const QString &yUnit, int yPrecision);

    QwtText trackerTextF(const QPointF &position) const override;

private:
    QString m_xUnit;
    int m_xPrecision;
    QString m_yUnit;
    int m_yPrecision;
};
