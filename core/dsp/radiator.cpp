/*
 * A point in world coordinates passes through placement and on to the virtual localResponse, which
 * concrete radiators supply. For a fixed frequency list, prepare by default returns a wrapper that
 * calls localResponse again at each point, so a radiator without its own prepare gets the same
 * numbers but no saving. The filter kept here is not applied by response itself; headroomDb weighs
 * the excitation with it, and filterOnList tabulates it for callers that multiply it in
 * themselves.
 */
#include "core/dsp/radiator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ost {

namespace {

// Any radiator: its list form at every point.
class ListPreparedRadiator : public PreparedRadiator
{
public:
    ListPreparedRadiator(const Radiator &radiator, std::vector<double> frequencies)
        : m_radiator(radiator), m_frequencies(std::move(frequencies))
    {
    }

    void localResponse(const Point &local, std::complex<double> *out) const override
    {
        const CxDoubleVector p = m_radiator.localResponse(m_frequencies, local);
        // A longer response passes and is cut to the list's length by the copy, so out needs room
        // for exactly one value per listed frequency.
        if (p.size() < m_frequencies.size())
            throw std::out_of_range("Radiator response shorter than its frequency list");
        std::copy(p.begin(), p.begin() + std::ptrdiff_t(m_frequencies.size()), out);
    }

private:
    const Radiator &m_radiator;
    const std::vector<double> m_frequencies;
};

} // namespace

PreparedRadiator::~PreparedRadiator() = default;

CxDoubleVector filterOnList(const FilterPtr &filter, const std::vector<double> &frequencies)
{
    CxDoubleVector values;
    if (!filter)
        return values;
    values.resize(frequencies.size());
    for (std::size_t j = 0; j < frequencies.size(); ++j)
        values[j] = filter->response(frequencies[j]);
    return values;
}

Radiator::Radiator() : m_environment(std::make_shared<RadiatorEnvironment>(20.0)) {}

Radiator::~Radiator() = default;

std::optional<double> Radiator::minimumOfMembers(const Filter &) const
{
    return std::nullopt;
}

CxDoubleVector Radiator::localResponse(const LogBandAxis &axis, const Point &local) const
{
    return localResponse(axis.edges, local);
}

std::unique_ptr<PreparedRadiator> Radiator::prepare(const std::vector<double> &frequencies) const
{
    return std::make_unique<ListPreparedRadiator>(*this, frequencies);
}

void Radiator::environmentChanged(const std::shared_ptr<RadiatorEnvironment> &) {}

CxDoubleVector Radiator::response(const std::vector<double> &frequencies, const Point &position) const
{
    return localResponse(frequencies, placement.toLocal(position));
}

CxDoubleVector Radiator::response(const LogBandAxis &axis, const Point &position) const
{
    return localResponse(axis, placement.toLocal(position));
}

void Radiator::setEnvironment(std::shared_ptr<RadiatorEnvironment> environment)
{
    m_environment = std::move(environment);
    environmentChanged(m_environment);
}

void Radiator::setFilter(FilterPtr filter)
{
    m_filter = std::move(filter);
}

std::optional<double> Radiator::headroomDb(const Filter &excitation) const
{
    // The radiator's own limit takes precedence; minimumOfMembers is consulted only when there is
    // none.
    if (!powerLimit)
        return minimumOfMembers(excitation);
    const FrequencyGrid &g = excitation.grid();
    const CxFloatVector spectrum = excitation.responseOnGrid();
    if (spectrum.size() < g.binCount)
        throw std::out_of_range("Excitation spectrum shorter than its grid.");
    double sum = 0.0;
    for (quint64 i = 0; i < g.binCount; ++i) {
        const double omega = static_cast<double>(i) * g.step;
        const std::complex<double> gain = m_filter ? m_filter->response(omega) : std::complex<double>(1.0, 0.0);
        const std::complex<double> y = std::complex<double>(spectrum[i]) * gain;
        sum += std::norm(y);
    }
    // Half of 20·log10 because both operands are squared voltages: a limit of 400 against a sum of
    // 100 gives 10·log10(4), about 6.02 dB. A silent excitation makes the sum 0 and, with a
    // positive limit, the headroom infinite.
    return 20.0 * std::log10(*powerLimit / sum) * 0.5;
}

} // namespace Ost
