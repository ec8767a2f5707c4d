/*
 * Reads input 0 and the outputs of the beam preset into a DspModel. One loop appends the filter,
 * the limiters and the route of each output, so the three lists share one index, which is also the
 * index used to ask the system for the delay correction.
 */
#include "logic/simulation/beamsystemdsp.h"

#include "core/preset/dpreset.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "logic/speakerlib/channelfilterstack.h"

namespace Tav {

std::shared_ptr<DspModel> buildBeamSystemDsp(BeamLoudspeakerSystemObject *system, bool withInputFilters)
{
    const Ost::DPreset *preset = system ? system->dspPreset() : nullptr;
    if (!preset)
        return nullptr;
    auto dsp = std::make_shared<DspModel>();
    dsp->inputFilters.push_back(
        buildPresetChannelStack(*preset, Ost::TIAddr::fromString(QStringLiteral("/device[0]/input[0]")),
                                withInputFilters, 1));
    const QList<Ost::TIAddr> outputs =
        preset->addressesOf(Ost::TIAddr::patternsFromString(QStringLiteral("/device[0]/output[*]")));
    for (int i = 0; i < outputs.size(); ++i) {
        std::shared_ptr<ChannelFilterStack> stack = buildPresetChannelStack(*preset, outputs.at(i), true, 1);
        stack->setBaseDelay(system->outputDelayOffset(i));
        dsp->outputFilters.push_back(stack);
        dsp->limiters.push_back(buildBandLimiters(*preset, outputs.at(i)));
        // Input 0 is the single input added above, so it is the source for each output.
        dsp->routing.push_back({0});
    }
    return dsp;
}

} // namespace Tav
