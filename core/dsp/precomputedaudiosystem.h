#pragma once

#include "core/dsp/audiosystem.h"

#include <map>
#include <memory>
#include <vector>

namespace Ost {

// An audio system with the path response of every loudspeaker input evaluated once on a fixed frequency list, so
// that curves at many points need only the radiator pressures. The cache keeps the paths (and loudspeaker gains)
// as they were at construction, and so do the radiators made ready for the list (their own filters, the air);
// placements count as they are. Read-only after construction; evaluated from many threads at once.
class PrecomputedAudioSystem : public AudioSystemCore
{
public:
    // Takes over the core of a finished system (the source keeps nothing) and the list (rad/s).
    PrecomputedAudioSystem(AudioSystemCore &&core, std::vector<double> frequencies);

    using AudioSystemCore::powerAt;
    using AudioSystemCore::speakerPressure;
    using AudioSystemCore::splCurveDb;

    // On frequencies(), with the cached paths. A speaker that was not in the system at construction throws
    // std::out_of_range.
    CxDoubleVector speakerPressure(const Speaker &speaker, const Point &position) const;
    std::vector<double> powerAt(const Point &position) const;
    std::vector<double> splCurveDb(const Point &position) const;

    const std::vector<double> &frequencies() const { return m_frequencies; }
    const std::map<Input, CxDoubleVector> &pathCache() const { return m_pathCache; }

private:
    struct PreparedInput
    {
        const CxDoubleVector *path;
        CxDoubleVector filter; // the radiator's own; empty without one
        std::unique_ptr<PreparedRadiator> radiator;
    };
    // s = the pressure of speakers[k] (both buffers of the list's length); q is scratch.
    void formSpeakerPressure(std::size_t k, const Point &position, CxDoubleVector &s, CxDoubleVector &q) const;

    std::vector<double> m_frequencies;
    std::map<Input, CxDoubleVector> m_pathCache;
    std::vector<std::vector<PreparedInput>> m_prepared; // per speaker, per radiator
};

} // namespace Ost
