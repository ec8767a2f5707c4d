#include "logic/simulation/speakerofsystem.h"

#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/speakerassembly.h"
#include "logic/speakerlib/systemcalccontext.h"

namespace Tav {

QFuture<Ost::AudioSystem::Speaker> buildSpeakerOfSystem(LoudspeakerSystemObject *system)
{
    // The build's continuation keeps its own copy of the context.
    SystemCalcContext context;
    system->configureAssembly(context);
    return buildSpeaker(context);
}

} // namespace Tav
