#include "core/dsp/radiator.h"

#include <cmath>
#include <stdexcept>

namespace Ost {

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
    return 20.0 * std::log10(*powerLimit / sum) * 0.5;
}

} // namespace Ost
