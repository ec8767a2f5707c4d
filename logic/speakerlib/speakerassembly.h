#pragma once

// One loudspeaker system as the audio-system evaluation sees it: a speaker of one composite radiator per
// independently driven group of drivers, each placed in the system's frame, and the placement of every part of
// the system. Built on the GUI thread; radiators load their measurements on the global thread pool.

#include "core/dsp/audiosystem.h"
#include "core/dsp/compositeradiator.h"
#include "core/dsp/placement.h"
#include "logic/speakerlib/riggeometry.h"
#include "logic/speakerlib/systemcalccontext.h"

#include <QFuture>
#include <QVector>

namespace Tav {

class SpeakerLibrary;

struct SpeakerComponentBuild
{
    QVector<QVector<int>> inputs; // per input, the member radiators it drives
    double gain = 0.0;            // dB
    Ost::Placement placement;
    QFuture<Ost::CompositeRadiator> radiatorFuture;
};

// One placement per part, in part order (empty for a setup system without library or parts).
QVector<Ost::Placement> partPlacements(const SystemCalcContext &context);
QVector<Ost::Placement> clusterSetupPlacements(const SystemCalcContext &context);
// tilt in degrees: the angle of part 0.
QVector<Ost::Placement> setupElementPlacements(const QVector<SetupDescription::Element> &elements,
                                               const SpeakerLibrary *library, const SystemCalcContext &context,
                                               double tilt);

// The speaker of the context's system: one result, or finished without one when the system cannot be built (a
// bad filter setting, no speaker component, a part without placement); canceled when a radiator build fails.
// The context may go as soon as this returns.
QFuture<Ost::AudioSystem::Speaker> buildSpeaker(const SystemCalcContext &context);
// Runs once every radiator future has finished. Throws std::out_of_range for an input naming no member.
Ost::AudioSystem::Speaker assembleSpeaker(const QVector<SpeakerComponentBuild> &builds, bool ownDsp,
                                          const SystemCalcContext &context);

} // namespace Tav
