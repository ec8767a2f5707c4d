#pragma once

// The scenario's simulation in tests: answers what a test sets, announces a new audio system on request, and
// hands out auto-EQ curve futures that the test finishes or cancels.

#include "logic/scenario/base/abstractsimulation.h"

#include <QFutureInterface>
#include <QList>
#include <QSet>

namespace OstTest {

class FakeSimulation : public Tav::AbstractSimulation
{
public:
    using AbstractSimulation::AbstractSimulation;
    ~FakeSimulation() override
    {
        for (auto &pending : autoEqRequests) {
            if (!pending.isFinished())
                pending.reportFinished();
        }
    }

    bool isConflictingSpeaker(Tav::LoudspeakerSystemObject *system) override
    {
        return conflicting.contains(system);
    }
    void announceAudioSystem() { Q_EMIT audioSystemChanged(); }

    QFuture<Tav::Qem::AutoEqCurves> computeAutoEqCurves(Tav::AutoEqObject *autoEq) override
    {
        autoEqsAsked << autoEq;
        autoEqRequests.append(QFutureInterface<Tav::Qem::AutoEqCurves>());
        autoEqRequests.last().reportStarted();
        return autoEqRequests.last().future();
    }
    void finishAutoEq(int request, const Tav::Qem::AutoEqCurves &curves)
    {
        autoEqRequests[request].reportResult(curves);
        autoEqRequests[request].reportFinished();
    }
    void cancelAutoEq(int request)
    {
        autoEqRequests[request].cancel();
        autoEqRequests[request].reportFinished();
    }

    QSet<Tav::LoudspeakerSystemObject *> conflicting;
    QList<Tav::AutoEqObject *> autoEqsAsked;
    QList<QFutureInterface<Tav::Qem::AutoEqCurves>> autoEqRequests;
};

} // namespace OstTest
