#pragma once

#include "ui/plots/curveplot.h"

#include <QVector>

class CurvePlotCurve;

// The small preview of the text import: one curve, level in dB against a logarithmic frequency axis from
// 20 Hz to 20 kHz; the left axis spans 70 to 130 dB.
class MeasurementImportCurvePlot : public CurvePlot
{
    Q_OBJECT

public:
    explicit MeasurementImportCurvePlot(QWidget *parent = nullptr);
    ~MeasurementImportCurvePlot() override;

    // Replaces the curve's samples and replots; empty vectors clear it.
    void setCurve(const QVector<double> &x, const QVector<double> &y);
    CurvePlotCurve *curve() const { return m_curve; }

private:
    CurvePlotCurve *m_curve;
};
