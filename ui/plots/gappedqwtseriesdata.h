#pragma once

#include <qwt_series_data.h>

#include <QVector>

class QwtPlotCurve;

// Curve samples in which a point with a NaN y marks a gap. The bounding rectangle covers the other points only;
// it is computed on first request and kept until new samples come.
class GappedQwtSeriesData : public QwtArraySeriesData<QPointF>
{
public:
    GappedQwtSeriesData() = default;
    explicit GappedQwtSeriesData(const QVector<QPointF> &samples);

    void setSamples(const QVector<QPointF> &samples);
    // (0, 0, -1, -1) when no point has a y.
    QRectF boundingRect() const override;

private:
    mutable bool m_boundsKnown = false;
};

// The curve takes a new GappedQwtSeriesData over the points.
void setGappedSamples(QwtPlotCurve *curve, const QVector<QPointF> &points);
