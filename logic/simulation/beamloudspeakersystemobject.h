#pragma once

// Stand-in: the beam-steered loudspeaker system, a loudspeaker system with its own DSP. Its beam preset, filter
// state and package compatibility come with the simulation; the three calls of the scenario do nothing yet.
// GUI thread only.

#include "logic/scenario/abstractbeamsystem.h"

namespace Tav {

class BeamLoudspeakerSystemObject : public AbstractBeamSystem
{
    Q_OBJECT

public:
    BeamLoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row);
    ~BeamLoudspeakerSystemObject() override;

    void recheckWbxCompatibility(const QStringList &componentIds) override;
    void invalidateForArea(ListenerAreaObject *area) override;
    void selectFilterset(bool fallBackToFirst) override;
    // Flown with a definition that routes from the bottom; never yet.
    bool routesFromBottom() const;

    // Makes a Tav::BeamLoudspeakerSystemObject for each such row.
    static BeamSystemMaker maker();
};

} // namespace Tav
