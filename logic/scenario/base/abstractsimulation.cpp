/*
 * Gives simulations without curve computation a default: both requests ignore their arguments and
 * return a cancelled future, so callers must check for cancellation before taking a result.
 */
#include "logic/scenario/base/abstractsimulation.h"
#include "core/preset/readyfutures.h"

#include <QFutureInterface>

namespace Tav {

AbstractSimulation::AbstractSimulation(QObject *parent) : QObject(parent) {}

AbstractSimulation::~AbstractSimulation() = default;

QFuture<QVector<QPointF>> AbstractSimulation::computeResponseAt(const QVector3D &, int)
{
    return Ost::cancelledFuture<QVector<QPointF>>();
}

QFuture<Qem::AutoEqCurves> AbstractSimulation::computeAutoEqCurves(AutoEqObject *)
{
    return Ost::cancelledFuture<Qem::AutoEqCurves>();
}

} // namespace Tav
