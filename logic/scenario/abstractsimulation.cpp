/*
 * Supplies the answers of a simulation that computes nothing: both computations return a future
 * that is already cancelled and finished, so a caller neither waits nor finds a result.
 */
#include "logic/scenario/abstractsimulation.h"

#include <QFutureInterface>

namespace Tav {

AbstractSimulation::AbstractSimulation(QObject *parent) : QObject(parent) {}

AbstractSimulation::~AbstractSimulation() = default;

namespace {

template<typename T> QFuture<T> simulationRefusedFuture()
{
    QFutureInterface<T> refused;
    refused.reportStarted();
    // Without this the future would pass for a completed computation that merely holds no result.
    refused.cancel();
    refused.reportFinished();
    return refused.future();
}

} // namespace

QFuture<QVector<QPointF>> AbstractSimulation::computeResponseAt(const QVector3D &, int)
{
    return simulationRefusedFuture<QVector<QPointF>>();
}

QFuture<Qem::AutoEqCurves> AbstractSimulation::computeAutoEqCurves(AutoEqObject *)
{
    return simulationRefusedFuture<Qem::AutoEqCurves>();
}

} // namespace Tav
