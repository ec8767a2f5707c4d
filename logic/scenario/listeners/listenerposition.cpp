/*
 * A single listener point with a marker icon and a sound level that is computed in the background.
 * A changed position or audio system marks the level invalid, cancels the running computation and
 * restarts a timer; when the timer fires, the simulation is asked for a future, and its end stores
 * the level. Both steps announce "calc.spl_total", so views ask calcValue() again.
 */
#include "logic/scenario/listeners/listenerposition.h"

#include "logic/scenario/base/abstractsimulation.h"
#include "logic/scenario/listeners/listenerlook.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"

#include <QPainter>
#include <QPolygonF>

namespace Tav {

ListenerPosition::ListenerPosition(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerObject(model, row), m_timer(new QTimer(this)),
      m_watcher(new QFutureWatcher<QVector<QPointF>>(this))
{
    updateIcon(colour());
    // Single shot and restarted by each change, so a burst of changes, such as a drag, leads to
    // one computation after the last of them.
    m_timer->setSingleShot(true);
    m_timer->setInterval(debounceMs);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &ListenerPosition::onComputationFinished);
    if (AbstractSimulation *simulation = model ? model->simulation() : nullptr)
        connect(simulation, &AbstractSimulation::audioSystemChanged, this, &ListenerPosition::invalidateSpl);
    connect(m_timer, &QTimer::timeout, this, &ListenerPosition::startComputation);
}

ListenerPosition::~ListenerPosition() = default;

QVariant ListenerPosition::calcValue(const QString &name)
{
    // Until a result has arrived, and after each invalidation, the placeholder noLevel is given
    // instead of the old level.
    if (name == QLatin1String("spl_total"))
        return m_splValid ? m_spl : noLevel;
    return ListenerObject::calcValue(name);
}

void ListenerPosition::aboutToSetValue(const QString &key, const QVariant &value)
{
    // Repaints from the passed colour, not from the stored row, so the icon does not depend on
    // when the value is written.
    if (key == QLatin1String("colour"))
        updateIcon(QColor(value.toString()));
}

void ListenerPosition::afterValueSet(const QString &key, const QVariant &)
{
    // Covers pos_x, pos_y and pos_z; other values do not affect the level.
    if (key.startsWith(QLatin1String("pos_")))
        invalidateSpl();
}

WeightedSamples ListenerPosition::weightedSamples(double)
{
    // A point needs no sampling, so the density is ignored and the single sample carries the full
    // weight of 1.
    return {WeightedSample{position(), 1.0}};
}

QVector<QSqlRecord> ListenerPosition::geometryRecords()
{
    return {};
}

QRectF ListenerPosition::boundingRect()
{
    // The small extent keeps the rectangle from being null; a null one would be replaced instead
    // of united in ListenerAverage::rectOnPath().
    return QRectF(valueAt(3).toDouble(), valueAt(4).toDouble(), 0.1, 0.1);
}

QIcon ListenerPosition::icon()
{
    return m_icon;
}

void ListenerPosition::invalidateSpl()
{
    // Announced only on the change from valid to invalid, so further changes while waiting stay
    // quiet.
    if (m_splValid) {
        m_splValid = false;
        Q_EMIT somethingChanged(QStringLiteral("calc.spl_total"));
    }
    m_watcher->future().cancel();
    m_timer->start();
}

void ListenerPosition::startComputation()
{
    auto *listeners = listenerObjectsModel();
    AbstractSimulation *simulation = listeners ? listeners->simulation() : nullptr;
    if (!simulation)
        return;
    const QFuture<QVector<QPointF>> future = simulation->computeResponseAt(position(), 0);
    // The watcher is attached only when the simulation hands out a different future from the one
    // already watched.
    if (future != m_watcher->future())
        m_watcher->setFuture(future);
}

void ListenerPosition::onComputationFinished()
{
    const QFuture<QVector<QPointF>> future = m_watcher->future();
    // A cancelled future finishes too, so this is checked first. The result count comes before
    // result(), which needs at least one result to read.
    if (!future.isCanceled() && future.resultCount() > 0 && !future.result().isEmpty()) {
        m_spl = future.result().first().y();
        m_splValid = true;
    } else {
        m_splValid = false;
    }
    // Sent for failure as well, so that views show the placeholder when no level came.
    Q_EMIT somethingChanged(QStringLiteral("calc.spl_total"));
}

// Only the border differs between the two modes; the pixmaps are painted here once, so icon() just
// returns the stored copy.
void ListenerPosition::updateIcon(const QColor &colour)
{
    QIcon icon;
    icon.addPixmap(markerPixmap(listenerBorderColour(false), colour), QIcon::Normal, QIcon::Off);
    icon.addPixmap(markerPixmap(listenerBorderColour(true), colour), QIcon::Active, QIcon::Off);
    m_icon = icon;
}

QPixmap ListenerPosition::markerPixmap(const QColor &border, const QColor &fill)
{
    constexpr int w = 23;
    constexpr int h = 32;
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 because the outline pen is 2 wide and centred on the edge; the circle spans 1 to
    // 22 in both directions.
    const QRectF circle = QRectF(0, 0, w, w).adjusted(1, 1, -1, -1);
    // With w = 23 and h = 32 the corners are (4.5, 20), (11.5, 31) and (18.5, 20), so the tip
    // points down and the upper corners overlap the circle.
    const QPolygonF triangle(
        QVector<QPointF>{QPointF(4.5, w - 3), QPointF(w / 2.0, h - 1), QPointF(w - 4.5, w - 3)});
    // Sixteenths of a degree: from -50 degrees over 280, open towards the triangle.
    constexpr int startAngle = -800;
    constexpr int spanAngle = 4480;
    // Fills both shapes without a pen first, then draws the outlines on top. The arc and the
    // polyline stay open where circle and triangle meet, so no line crosses the marker there.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    painter.drawChord(circle, startAngle, spanAngle);
    painter.drawPolygon(triangle);
    painter.setPen(QPen(QBrush(border), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(circle, startAngle, spanAngle);
    painter.drawPolyline(triangle);
    return pixmap;
}

} // namespace Tav
