#pragma once

// What the scenario needs of its simulation, which lives in a library above the scenario's: the scenario
// objects hold it through this interface. Made by the maker that the scenario configuration hands to the
// scenario database manager, with the manager as parent. GUI thread only.

#include "logic/scenario/base/autoeqcurves.h"

#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QVector3D>
#include <QVector>

namespace Tav {

class AutoEqObject;
class LoudspeakerSystemObject;

class AbstractSimulation : public QObject
{
    Q_OBJECT

public:
    explicit AbstractSimulation(QObject *parent = nullptr);
    ~AbstractSimulation() override;

    // The system is fed from a source that already belongs to another system of the audio system.
    virtual bool isConflictingSpeaker(LoudspeakerSystemObject *system) = 0;
    // The response curve at the point (metres), computed off the GUI thread; the first point's y is the total
    // SPL there. Cancelled or empty while no audio system is available; this base answers cancelled.
    virtual QFuture<QVector<QPointF>> computeResponseAt(const QVector3D &point, int flags);
    // The curves of the auto-EQ from its parameters, its listener and its linked systems, computed off the GUI
    // thread; this base answers cancelled.
    virtual QFuture<Qem::AutoEqCurves> computeAutoEqCurves(AutoEqObject *autoEq);

Q_SIGNALS:
    // A new audio system has been built and routed.
    void audioSystemChanged();
};

} // namespace Tav
