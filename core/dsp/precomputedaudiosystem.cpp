#include "core/dsp/precomputedaudiosystem.h"

namespace Ost {

PrecomputedAudioSystem::PrecomputedAudioSystem(AudioSystemCore &&core, std::vector<double> frequencies)
    : AudioSystemCore(std::move(core)), m_frequencies(std::move(frequencies))
{
    for (const Speaker &s : speakers)
        for (std::size_t a = 0; a < s.radiators.size(); ++a) {
            const Input in = s.input(a);
            if (m_pathCache.count(in))
                continue;
            const SerialFilter path = pathFilter(in);
            CxDoubleVector values(m_frequencies.size());
            for (std::size_t j = 0; j < values.size(); ++j)
                values[j] = path.response(m_frequencies[j]);
            m_pathCache.emplace(in, std::move(values));
        }
}

CxDoubleVector PrecomputedAudioSystem::speakerPressure(const Speaker &speaker, const Point &position) const
{
    CxDoubleVector s(m_frequencies.size());
    for (std::size_t a = 0; a < speaker.radiators.size(); ++a) {
        const CxDoubleVector &c = m_pathCache.at(speaker.input(a));
        const CxDoubleVector q = speaker.radiatorPressure(m_frequencies, position, a);
        for (std::size_t j = 0; j < s.size(); ++j)
            s[j] += c.at(j) * q.at(j);
    }
    return s;
}

std::vector<double> PrecomputedAudioSystem::powerAt(const Point &position) const
{
    std::vector<CxDoubleVector> pressures;
    pressures.reserve(speakers.size());
    for (const Speaker &s : speakers)
        pressures.push_back(speakerPressure(s, position));
    return combinePower(pressures, m_frequencies);
}

std::vector<double> PrecomputedAudioSystem::splCurveDb(const Point &position) const
{
    std::vector<double> levels = powerAt(position);
    for (double &l : levels)
        l = levelDb(l);
    return levels;
}

} // namespace Ost
