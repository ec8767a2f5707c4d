/*
 * Configures a fixed plot of level against logarithmic frequency around a single untitled curve,
 * which setCurve refills and redraws.
 */
#include "ui/plots/measurementimportcurveplot.h"

#include "logic/curves/fullcurveid.h"
#include "ui/plots/curvepens.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/frequencyscale.h"

#include <qwt_scale_engine.h>

MeasurementImportCurvePlot::MeasurementImportCurvePlot(QWidget *parent)
    : CurvePlot(parent, tr("frequency [Hz]"), tr("sensitivity [dB]")),
      m_curve(addCurve(this, curveColor(Tav::FullCurveId{Tav::FullCurveId::Sum, Tav::FullCurveId::Input, 0}),
                       QString()))
{
    setAxisScaleEngine(QwtPlot::xBottom, new QwtLogScaleEngine(10));
    setAxisScale(QwtPlot::xBottom, 20.0, 20000.0);
    // The explicit division comes after the engine and the range because Qwt marks an axis for
    // recalculation in both of those calls, which would discard a division set earlier.
    setAxisScaleDiv(QwtPlot::xBottom, frequencyScaleDiv());
    setAxisScaleDraw(QwtPlot::xBottom, new OstGui::FrequencyScaleDraw);
    setAxisScale(QwtPlot::yLeft, 70.0, 130.0);
}

MeasurementImportCurvePlot::~MeasurementImportCurvePlot() = default;

void MeasurementImportCurvePlot::setCurve(const QVector<double> &x, const QVector<double> &y)
{
    m_curve->setSamples(x, y);
    replot();
}
