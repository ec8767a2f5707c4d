#pragma once

#include "core/dsp/audiosystem.h"

#include <map>
#include <vector>

namespace Ost {

// An audio system with the path response of every loudspeaker input evaluated once on a fixed frequency list, so
// that curves at many points need only the radiator pressures. The cache keeps the paths (and loudspeaker gains)
// as they were at construction. Read-only after construction; evaluated from many threads at once.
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
    std::vector<double> m_frequencies;
    std::map<Input, CxDoubleVector> m_pathCache;
};

} // namespace Ost
