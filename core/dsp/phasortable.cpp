/*
 * Tabulates the sines and cosines of a grid's bins and shares the tables through a mutex-guarded
 * cache keyed by step, bin count and sample rate.
 */
#include "core/dsp/phasortable.h"

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace Ost {

PhasorTable::PhasorTable(const FrequencyGrid &g, double sampleRate)
    : m_step(g.step), m_sampleRate(sampleRate), m_cos1(g.binCount), m_sin1(g.binCount), m_cos2(g.binCount), m_sin2(g.binCount)
{
    for (quint64 i = 0; i < g.binCount; ++i) {
        const double x = (static_cast<double>(i) * g.step) / sampleRate;
        m_cos1[i] = std::cos(x);
        m_sin1[i] = std::sin(x);
        // Evaluated directly, not by the double-angle identity, which could round differently.
        m_cos2[i] = std::cos(2.0 * x);
        m_sin2[i] = std::sin(2.0 * x);
    }
}

std::shared_ptr<const PhasorTable> PhasorTable::get(const FrequencyGrid &g, double sampleRate)
{
    using Key = std::tuple<double, quint64, double>;
    // The system uses a handful of grids; the bound only keeps odd callers from growing the cache without end.
    constexpr std::size_t kMaxTables = 16;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const PhasorTable>> cache;

    const Key key(g.step, g.binCount, sampleRate);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = cache.find(key);
        if (it != cache.end())
            return it->second;
    }
    // Built without the lock, so other lookups need not wait; if another thread has cached the
    // same key meanwhile, emplace keeps that table and returns it.
    auto table = std::make_shared<const PhasorTable>(g, sampleRate);
    std::lock_guard<std::mutex> lock(mutex);
    // Clearing drops only the cache's own references: callers keep their tables alive through the
    // shared_ptr.
    if (cache.size() >= kMaxTables)
        cache.clear();
    return cache.emplace(key, std::move(table)).first->second;
}

} // namespace Ost
