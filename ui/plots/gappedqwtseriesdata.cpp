/*
 * Lets a curve have gaps without their NaN values spoiling the bounding rectangle that Qwt asks
 * for.
 */
#include "ui/plots/gappedqwtseriesdata.h"

#include <qwt_plot_curve.h>

#include <cmath>

GappedQwtSeriesData::GappedQwtSeriesData(const QVector<QPointF> &samples)
{
    setSamples(samples);
}

void GappedQwtSeriesData::setSamples(const QVector<QPointF> &samples)
{
    QwtArraySeriesData<QPointF>::setSamples(samples);
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    // Without this, boundingRect() would go on answering for the old samples.
    m_boundsKnown = false;
}

QRectF GappedQwtSeriesData::boundingRect() const
{
    if (m_boundsKnown)
        return d_boundingRect;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    for (const QPointF &p : d_samples) {
        if (std::isnan(p.y()))
            continue;
        // The first real point sets the limits, since starting from zero would pull the origin in:
        // (100, -3) and (200, -6) give x 100, y -6, width 100, height 3.
        if (!any) {
            minX = maxX = p.x();
            minY = maxY = p.y();
            any = true;
            continue;
        }
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    d_boundingRect = any ? QRectF(minX, minY, maxX - minX, maxY - minY) : QRectF(0.0, 0.0, -1.0, -1.0);
    m_boundsKnown = true;
    return d_boundingRect;
}

void setGappedSamples(QwtPlotCurve *curve, const QVector<QPointF> &points)
{
    // The curve owns the new object and deletes the one it had.
    curve->setData(new GappedQwtSeriesData(points));
}
