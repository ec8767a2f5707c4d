#pragma once

#include "core/dsp/radiator.h"

#include <memory>
#include <vector>

namespace Ost {

// A set of member radiators whose pressures add up (a cabinet of drivers, a line array), times a gain.
// Members are owned uniquely and share the composite's environment.
class CompositeRadiator : public Radiator
{
public:
    CompositeRadiator();
    // Clones every member; the copy keeps the gain.
    CompositeRadiator(const CompositeRadiator &other);
    CompositeRadiator(CompositeRadiator &&other) noexcept;
    ~CompositeRadiator() override;

    std::unique_ptr<Radiator> clone() const override;
    std::optional<double> minimumOfMembers(const Filter &excitation) const override;
    CxDoubleVector localResponse(const std::vector<double> &frequencies, const Point &local) const override;
    CxDoubleVector localResponse(const LogBandAxis &axis, const Point &local) const override;
    // The members made ready, their filters on the list and the gain kept.
    std::unique_ptr<PreparedRadiator> prepare(const std::vector<double> &frequencies) const override;
    void environmentChanged(const std::shared_ptr<RadiatorEnvironment> &environment) override;

    // Hands the member this composite's environment, then takes it over.
    void addRadiator(std::unique_ptr<Radiator> member);
    // Moves all members out; the composite is left empty.
    std::vector<std::unique_ptr<Radiator>> takeRadiators();
    const std::vector<std::unique_ptr<Radiator>> &members() const { return m_members; }

    void setGainDb(double dB);
    double gain() const { return m_gain; }

private:
    template <typename Frequencies>
    CxDoubleVector sumOfMembers(const Frequencies &frequencies, const std::vector<double> &omegas,
                                const Point &local) const;

    std::vector<std::unique_ptr<Radiator>> m_members;
    double m_gain = 1.0;
};

} // namespace Ost
