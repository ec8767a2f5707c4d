#include "logic/scenario/abstractsimulation.h"

#include <QFutureInterface>

namespace Tav {

AbstractSimulation::AbstractSimulation(QObject *parent) : QObject(parent) {}

AbstractSimulation::~AbstractSimulation() = default;

QFuture<QVector<QPointF>> AbstractSimulation::computeResponseAt(const QVector3D &, int)
{
    QFutureInterface<QVector<QPointF>> refused;
    refused.reportStarted();
    refused.cancel();
    refused.reportFinished();
    return refused.future();
}

} // namespace Tav
