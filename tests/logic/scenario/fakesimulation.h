#pragma once

// The scenario's simulation in tests: answers what a test sets and announces a new audio system on request.

#include "logic/scenario/abstractsimulation.h"

#include <QSet>

namespace OstTest {

class FakeSimulation : public Tav::AbstractSimulation
{
public:
    using AbstractSimulation::AbstractSimulation;

    bool isConflictingSpeaker(Tav::LoudspeakerSystemObject *system) override
    {
        return conflicting.contains(system);
    }
    void announceAudioSystem() { Q_EMIT audioSystemChanged(); }

    QSet<Tav::LoudspeakerSystemObject *> conflicting;
};

} // namespace OstTest
