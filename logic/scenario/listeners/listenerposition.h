#pragma once

// A point listener (object type 0): its total sound pressure level "calc.spl_total", computed by the
// simulation in the background 10 ms after the last move or audio-system change, and its pin-shaped marker in
// its colour. GUI thread only; only the future crosses threads.

#include "logic/scenario/listeners/listenerobject.h"

#include <QFutureWatcher>
#include <QPixmap>
#include <QPointF>
#include <QTimer>

namespace Tav {

class ListenerPosition : public ListenerObject
{
    Q_OBJECT

public:
    // "calc.spl_total" while no level is known: the lowest finite double.
    static constexpr double noLevel = -1.7976931348623157e308;
    static constexpr int debounceMs = 10;

    ListenerPosition(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerPosition() override;

    QVariant calcValue(const QString &name) override;
    void aboutToSetValue(const QString &key, const QVariant &value) override;
    void afterValueSet(const QString &key, const QVariant &value) override;

    WeightedSamples weightedSamples(double density) override;
    QVector<QSqlRecord> geometryRecords() override;
    QRectF boundingRect() override;
    QIcon icon() override;

    // 23 x 32, transparent: a circle open at the bottom over a triangle pointing down.
    static QPixmap markerPixmap(const QColor &border, const QColor &fill);

public Q_SLOTS:
    // Drops the level (announced when there was one), cancels the computation and restarts the timer.
    void invalidateSpl();

private:
    void startComputation();
    void onComputationFinished();
    void updateIcon(const QColor &colour);

    QIcon m_icon;
    QTimer *m_timer;
    QFutureWatcher<QVector<QPointF>> *m_watcher;
    double m_spl = noLevel;
    bool m_splValid = false;
};

} // namespace Tav
