#include "logic/simulation/beamloudspeakersystemobject.h"

namespace Tav {

BeamLoudspeakerSystemObject::BeamLoudspeakerSystemObject(DevicesModel *model, const QSqlRecord &row)
    : AbstractBeamSystem(model, row)
{
}

BeamLoudspeakerSystemObject::~BeamLoudspeakerSystemObject() = default;

void BeamLoudspeakerSystemObject::recheckWbxCompatibility(const QStringList &) {}

void BeamLoudspeakerSystemObject::invalidateForArea(ListenerAreaObject *) {}

void BeamLoudspeakerSystemObject::selectFilterset(bool) {}

bool BeamLoudspeakerSystemObject::routesFromBottom() const
{
    return false;
}

BeamSystemMaker BeamLoudspeakerSystemObject::maker()
{
    return [](DevicesModel *model, const QSqlRecord &row) -> AbstractBeamSystem * {
        return new BeamLoudspeakerSystemObject(model, row);
    };
}

} // namespace Tav
