/*
 * Adds up the pressures of several radiators, each weighted by its own filter, and scales the sum
 * by one linear gain. sumOfMembers() does so directly for a frequency list or a band axis.
 * prepare() sets up the same sum for one fixed list: filter values and gain are copied once, and
 * each later call only places the point, multiplies and adds. A prepared object points to the
 * members without owning them, so they must outlive it.
 */
#include "core/dsp/compositeradiator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ost {

namespace {

// The composite's sum on one list, member by member as sumOfMembers forms it.
class CompositePreparedRadiator : public PreparedRadiator
{
public:
    struct Member
    {
        // Its placement is read on every call, so moving the member after prepare() affects later
        // results, unlike a new filter or gain.
        const Radiator *radiator;
        std::unique_ptr<PreparedRadiator> prepared;
        CxDoubleVector filter; // empty without a filter
    };

    CompositePreparedRadiator(std::vector<Member> members, std::size_t count, double gain)
        : m_members(std::move(members)), m_count(count), m_gain(gain)
    {
    }

    void localResponse(const Point &local, std::complex<double> *out) const override
    {
        // out must have room for m_count values; without members they all stay 0.
        std::fill(out, out + m_count, std::complex<double>());
        // The scratch buffer is local, so simultaneous calls do not share it.
        CxDoubleVector r(m_count);
        for (const Member &m : m_members) {
            m.prepared->localResponse(m.radiator->placement.toLocal(local), r.data());
            if (!m.filter.empty())
                for (std::size_t i = 0; i < m_count; ++i)
                    r[i] *= m.filter[i];
            for (std::size_t i = 0; i < m_count; ++i)
                out[i] += r[i];
        }
        for (std::size_t i = 0; i < m_count; ++i)
            out[i] *= m_gain;
    }

private:
    const std::vector<Member> m_members;
    const std::size_t m_count;
    const double m_gain;
};

} // namespace

CompositeRadiator::CompositeRadiator() = default;

CompositeRadiator::CompositeRadiator(const CompositeRadiator &other) : Radiator(other), m_gain(other.m_gain)
{
    m_members.reserve(other.m_members.size());
    for (const auto &m : other.m_members)
        m_members.push_back(m->clone());
}

// Moving the base first is fine, as that touches only the Radiator part of other and leaves its
// m_members for the next initializer.
CompositeRadiator::CompositeRadiator(CompositeRadiator &&other) noexcept
    : Radiator(std::move(other)), m_members(std::move(other.m_members)), m_gain(other.m_gain)
{
}

CompositeRadiator::~CompositeRadiator() = default;

std::unique_ptr<Radiator> CompositeRadiator::clone() const
{
    return std::unique_ptr<Radiator>(new CompositeRadiator(*this));
}

std::optional<double> CompositeRadiator::minimumOfMembers(const Filter &excitation) const
{
    if (m_members.empty())
        return std::nullopt;
    double result = std::numeric_limits<double>::max();
    for (const auto &m : m_members) {
        const std::optional<double> h = m->headroomDb(excitation);
        // One member without a known headroom makes the whole result unknown; otherwise the
        // smallest counts, so 6 dB and 3.5 dB give 3.5 dB.
        if (!h)
            return std::nullopt;
        result = std::min(result, *h);
    }
    return result;
}

// frequencies selects the members' response() overload, while omegas holds the points at which the
// filters are evaluated; for a band axis these are its edges.
template <typename Frequencies>
CxDoubleVector CompositeRadiator::sumOfMembers(const Frequencies &frequencies, const std::vector<double> &omegas,
                                               const Point &local) const
{
    const std::size_t n = omegas.size();
    CxDoubleVector sum(n);
    for (const auto &m : m_members) {
        CxDoubleVector r = m->response(frequencies, local);
        // A member that answers with fewer values adds to the first bins only, and surplus values
        // are ignored.
        const std::size_t count = std::min(n, r.size());
        if (const FilterPtr &f = m->filter(); f && n > 0) {
            for (std::size_t i = 0; i < count; ++i)
                r[i] *= f->response(omegas[i]);
        }
        for (std::size_t i = 0; i < count; ++i)
            sum[i] += r[i];
    }
    for (auto &s : sum)
        s *= m_gain;
    return sum;
}

CxDoubleVector CompositeRadiator::localResponse(const std::vector<double> &frequencies, const Point &local) const
{
    return sumOfMembers(frequencies, frequencies, local);
}

CxDoubleVector CompositeRadiator::localResponse(const LogBandAxis &axis, const Point &local) const
{
    return sumOfMembers(axis, axis.edges, local);
}

std::unique_ptr<PreparedRadiator> CompositeRadiator::prepare(const std::vector<double> &frequencies) const
{
    std::vector<CompositePreparedRadiator::Member> members;
    members.reserve(m_members.size());
    for (const auto &m : m_members)
        members.push_back({m.get(), m->prepare(frequencies), filterOnList(m->filter(), frequencies)});
    return std::make_unique<CompositePreparedRadiator>(std::move(members), frequencies.size(), m_gain);
}

void CompositeRadiator::environmentChanged(const std::shared_ptr<RadiatorEnvironment> &environment)
{
    for (auto &m : m_members)
        m->setEnvironment(environment);
}

// The member must not be null: it is dereferenced here and, without a check, by the other methods.
void CompositeRadiator::addRadiator(std::unique_ptr<Radiator> member)
{
    member->setEnvironment(environment());
    m_members.push_back(std::move(member));
}

std::vector<std::unique_ptr<Radiator>> CompositeRadiator::takeRadiators()
{
    // The swap leaves m_members surely empty. The members handed out keep the environment they
    // were last given.
    std::vector<std::unique_ptr<Radiator>> out;
    out.swap(m_members);
    return out;
}

void CompositeRadiator::setGainDb(double dB)
{
    // The constant is ln(10)/20, so this equals 10^(dB/20): −20 dB gives 0.1 and 6 dB about 1.995.
    m_gain = std::exp(dB * 0.1151292546497023);
}

} // namespace Ost
