#include "core/dsp/precomputedaudiosystem.h"

#include <algorithm>
#include <cmath>

namespace Ost {

namespace {

// s[j] = first ? 0 + c[j]·q[j] : s[j] + c[j]·q[j] on raw parts, which the compiler vectorises. A product is
// its plain formula as std::complex forms it unless both of its parts come out NaN (then std::complex
// recovers infinities instead); false when that happened, and s is then to be formed anew.
bool precomputedMultiplyAdd(std::complex<double> *s, const std::complex<double> *c, const std::complex<double> *q,
                            std::size_t n, bool first)
{
    double *sd = reinterpret_cast<double *>(s);
    const double *cd = reinterpret_cast<const double *>(c), *qd = reinterpret_cast<const double *>(q);
    const double zero = 0.0;
    bool plain = true;
    for (std::size_t j = 0; j < n; ++j) {
        const double cr = cd[2 * j], ci = cd[2 * j + 1], qr = qd[2 * j], qi = qd[2 * j + 1];
        const double re = cr * qr - ci * qi, im = cr * qi + ci * qr;
        plain &= !(std::isnan(re) && std::isnan(im));
        sd[2 * j] = (first ? zero : sd[2 * j]) + re;
        sd[2 * j + 1] = (first ? zero : sd[2 * j + 1]) + im;
    }
    return plain;
}

} // namespace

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
    m_prepared.reserve(speakers.size());
    for (const Speaker &s : speakers) {
        std::vector<PreparedInput> inputs;
        inputs.reserve(s.radiators.size());
        for (std::size_t a = 0; a < s.radiators.size(); ++a) {
            const Radiator &r = *s.radiators[a];
            inputs.push_back({&m_pathCache.at(s.input(a)), filterOnList(r.filter(), m_frequencies),
                              r.prepare(m_frequencies)});
        }
        m_prepared.push_back(std::move(inputs));
    }
}

void PrecomputedAudioSystem::formSpeakerPressure(std::size_t k, const Point &position, CxDoubleVector &s,
                                                CxDoubleVector &q) const
{
    const Speaker &speaker = speakers[k];
    const std::vector<PreparedInput> &inputs = m_prepared.at(k);
    const Point local = speaker.internal->placement.toLocal(position);
    const std::size_t n = m_frequencies.size();
    const auto radiatorPressure = [&](std::size_t a) {
        const PreparedInput &in = inputs.at(a);
        in.radiator->localResponse(speaker.radiators[a]->placement.toLocal(local), q.data());
        if (!in.filter.empty())
            for (std::size_t j = 0; j < n; ++j)
                q[j] *= in.filter[j];
        return in.path;
    };
    // The first radiator's products are added to zero as the direct evaluation does, without clearing s.
    bool plain = true;
    for (std::size_t a = 0; a < speaker.radiators.size() && plain; ++a) {
        const CxDoubleVector *path = radiatorPressure(a);
        plain = precomputedMultiplyAdd(s.data(), path->data(), q.data(), n, a == 0);
    }
    if (!plain) {
        // A product came out NaN in both parts: the speaker anew with std::complex's products.
        for (std::size_t a = 0; a < speaker.radiators.size(); ++a) {
            const CxDoubleVector &c = *radiatorPressure(a);
            for (std::size_t j = 0; j < n; ++j)
                s[j] = (a == 0 ? std::complex<double>() : s[j]) + c[j] * q[j];
        }
    }
    if (speaker.radiators.empty())
        std::fill(s.begin(), s.begin() + std::ptrdiff_t(n), std::complex<double>());
}

CxDoubleVector PrecomputedAudioSystem::speakerPressure(const Speaker &speaker, const Point &position) const
{
    const std::size_t n = m_frequencies.size();
    CxDoubleVector s(n), q(n);
    for (std::size_t k = 0; k < speakers.size(); ++k)
        if (speakers[k].internal == speaker.internal && speakers[k].radiators == speaker.radiators) {
            formSpeakerPressure(k, position, s, q);
            return s;
        }
    // A handle whose radiators differ from the system's: evaluated on the list as it stands.
    for (std::size_t a = 0; a < speaker.radiators.size(); ++a) {
        const CxDoubleVector &c = m_pathCache.at(speaker.input(a));
        const CxDoubleVector p = speaker.radiatorPressure(m_frequencies, position, a);
        for (std::size_t j = 0; j < n; ++j)
            s[j] += c.at(j) * p.at(j);
    }
    return s;
}

std::vector<double> PrecomputedAudioSystem::powerAt(const Point &position) const
{
    // combinePower's sums, speaker by speaker in the same order, without keeping every speaker's pressures. The
    // buffers stay with the thread: fresh ones of this size would be mapped and faulted in anew at every call.
    struct Buffers
    {
        CxDoubleVector coherent, s, q;
    };
    thread_local Buffers buffers;
    const std::size_t n = m_frequencies.size();
    CxDoubleVector &coherent = buffers.coherent, &s = buffers.s, &q = buffers.q;
    coherent.assign(n, std::complex<double>());
    s.resize(n);
    q.resize(n);
    std::vector<double> power(n, 0.0);
    const double *frequencies = m_frequencies.data(), limit = coherenceLimit;
    const std::complex<double> *pressures = s.data();
    std::complex<double> *sums = coherent.data();
    double *powers = power.data();
    for (std::size_t k = 0; k < speakers.size(); ++k) {
        formSpeakerPressure(k, position, s, q);
        for (std::size_t j = 0; j < n; ++j) {
            if (frequencies[j] > limit)
                powers[j] += std::norm(pressures[j]);
            else
                sums[j] += pressures[j];
        }
    }
    for (std::size_t j = 0; j < n; ++j)
        if (!(m_frequencies[j] > coherenceLimit))
            power[j] = std::norm(coherent[j]);
    return power;
}

std::vector<double> PrecomputedAudioSystem::splCurveDb(const Point &position) const
{
    std::vector<double> levels = powerAt(position);
    for (double &l : levels)
        l = levelDb(l);
    return levels;
}

} // namespace Ost
