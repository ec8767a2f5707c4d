#pragma once

#include "core/dsp/filter.h"
#include "core/dsp/logbandaxis.h"
#include "core/dsp/placement.h"
#include "core/dsp/radiatorenvironment.h"

#include <complex>
#include <memory>
#include <optional>
#include <vector>

namespace Ost {

// Pressures in Pa, one per angular frequency.
using CxDoubleVector = std::vector<std::complex<double>>;

// A radiator made ready for one frequency list, to be evaluated at many points: the numbers of its
// localResponse on that list, with what depends on the list alone (measurement look-ups, the air's absorption,
// members' filters) worked out once. Placements are read at each call; the environment and the filters count
// as they were when it was made. The radiator must outlive it. Evaluated read-only from many threads.
class PreparedRadiator
{
public:
    virtual ~PreparedRadiator();
    // localResponse(frequencies, local) into out, one value per frequency of the list.
    virtual void localResponse(const Point &local, std::complex<double> *out) const = 0;
};

// A radiator filter's response at every frequency of a list, for prepared evaluations; empty without a filter.
CxDoubleVector filterOnList(const FilterPtr &filter, const std::vector<double> &frequencies);

// Root of the acoustic source models: the complex pressure at a point for a list of angular frequencies (rad/s).
// Built on one thread, then evaluated read-only from many. Copies share the environment and the filter.
class Radiator
{
public:
    // Neutral placement, no filter, an own environment at 20 °C, no power limit.
    Radiator();
    virtual ~Radiator();

    virtual std::unique_ptr<Radiator> clone() const = 0;
    // Headroom in dB when the radiator has no power limit of its own; empty in the base.
    virtual std::optional<double> minimumOfMembers(const Filter &excitation) const;
    // Pressure at a point in the radiator's own coordinates (acoustic axis +x).
    virtual CxDoubleVector localResponse(const std::vector<double> &frequencies, const Point &local) const = 0;
    // The same at the axis' edges.
    virtual CxDoubleVector localResponse(const LogBandAxis &axis, const Point &local) const;
    // Made ready for the list; the base calls localResponse on the list at every point (std::out_of_range when
    // it gives fewer values than frequencies).
    virtual std::unique_ptr<PreparedRadiator> prepare(const std::vector<double> &frequencies) const;
    // Called by setEnvironment after the new environment is stored.
    virtual void environmentChanged(const std::shared_ptr<RadiatorEnvironment> &environment);

    // Position in world coordinates; turned into local ones with placement.
    CxDoubleVector response(const std::vector<double> &frequencies, const Point &position) const;
    CxDoubleVector response(const LogBandAxis &axis, const Point &position) const;

    void setEnvironment(std::shared_ptr<RadiatorEnvironment> environment);
    const std::shared_ptr<RadiatorEnvironment> &environment() const { return m_environment; }

    // The electrical path ahead of this radiator; may be empty.
    void setFilter(FilterPtr filter);
    const FilterPtr &filter() const { return m_filter; }

    // 10·log10(powerLimit / Σ|X_i·filter_i|²) over the excitation's own grid; minimumOfMembers without a limit.
    std::optional<double> headroomDb(const Filter &excitation) const;

    Placement placement;
    // Largest input power as the square of an input voltage (rated power × impedance); empty when unknown.
    std::optional<double> powerLimit;

protected:
    Radiator(const Radiator &) = default;
    Radiator(Radiator &&) = default;
    Radiator &operator=(const Radiator &) = delete;

private:
    FilterPtr m_filter;
    std::shared_ptr<RadiatorEnvironment> m_environment;
};

} // namespace Ost
