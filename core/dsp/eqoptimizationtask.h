#pragma once

#include "core/dsp/biquadfilter.h"
#include "core/dsp/deminimizer.h"
#include "core/dsp/eqfitpower.h"
#include "core/dsp/eqoptimization.h"

#include <QFutureInterface>
#include <QRunnable>

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace Ost {

// The working state and steps of one EQ fit (see startEqOptimization). Made on the calling thread, then run
// once on a worker; the preparation and the error are readable so that they can be checked on their own.
class EqOptimizationTask : public QRunnable
{
public:
    using BiquadList = std::vector<std::shared_ptr<BiquadFilter>>;
    static constexpr int kPoints = 481; // 1/48 octave from 22.5 Hz to 22.5 kHz

    // Prepares the state from the input; throws Ost::Exception for input that cannot be fitted.
    explicit EqOptimizationTask(const EqOptimizationInput &input);

    QFutureInterface<BiquadList> future;

    void run() override;

    // The fitting frequencies (Hz), the desired level there (dB, within ±40) and the weight of each point.
    const std::array<double, kPoints> &frequencies() const { return m_frequencies; }
    const std::array<double, kPoints> &targetDb() const { return m_targetDb; }
    const std::array<double, kPoints> &weights() const { return m_weights; }

    // Weighted mean square distance in dB between the chain's magnitude (floored at −80 dB) and the target.
    double chainError(const BiquadList &chain) const;

    // The search settings of the candidates of one biquad type.
    static DeSettings candidateSettings(int type);

private:
    using Points = std::array<double, kPoints>;

    BiquadList fit();
    void addBiquad();
    void refine();
    EqFitPoints points() const { return {m_phi.data(), m_targetDb.data(), m_weights.data(), kPoints}; }
    // |response|² of the chain at the points.
    void chainPower(const BiquadList &chain, Points &power) const;
    double errorOf(const Points &power) const;

    std::array<double, kPoints> m_frequencies{};
    std::array<double, kPoints> m_omegas{};
    std::array<double, kPoints> m_targetDb{};
    std::array<double, kPoints> m_weights{};
    std::array<double, kPoints> m_phi{}; // 4·sin²(ω/2) of the points for sections designed at 48 kHz
    int m_filterCount = 0;
    BiquadList m_filters;
    double m_minFrequency = 0.0;
    std::set<int> m_usedTypes;
    DeMinimizer m_de;
};

} // namespace Ost
