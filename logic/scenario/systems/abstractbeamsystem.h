#pragma once

// A loudspeaker system with its own DSP (category 1 with a DSP row), seen from the scenario: the beam-steered
// system lives in the simulation's library, which hands its maker to the scenario configuration. GUI thread
// only.

#include "logic/scenario/systems/loudspeakersystemobject.h"

#include <QSqlRecord>
#include <QStringList>

#include <functional>

namespace Tav {

class ListenerAreaObject;

class AbstractBeamSystem : public LoudspeakerSystemObject
{
    Q_OBJECT

public:
    using LoudspeakerSystemObject::LoudspeakerSystemObject;
    ~AbstractBeamSystem() override;

    // A package changed: the ids of its speaker components.
    virtual void recheckWbxCompatibility(const QStringList &componentIds) = 0;
    virtual void invalidateForArea(ListenerAreaObject *area) = 0;
    virtual void selectFilterset(bool fallBackToFirst) = 0;
};

// Makes the beam system of a device row, as a child of the model.
using BeamSystemMaker = std::function<AbstractBeamSystem *(DevicesModel *, const QSqlRecord &)>;

} // namespace Tav
