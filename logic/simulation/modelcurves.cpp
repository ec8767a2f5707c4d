/*
 * Turns sound pressure levels into auto-EQ curves and band spectra. One path evaluates a single
 * point; the other spreads weighted samples over the pool, reduces their levels to a weighted mean
 * and converts only that mean, both through autoEqCurvesFromLevels(). A failed computation is
 * logged and answered with silent curves, or left out of the mean if it concerns one sample. The
 * band spectra stand apart: they walk a table of logarithmic axes and ask the system for one total
 * level per band.
 */
#include "logic/simulation/modelcurves.h"

#include "core/dsp/logbandaxis.h"
#include "core/dsp/magnitudenormalization.h"
#include "core/dsp/parallelwork.h"
#include "core/dsp/precomputedaudiosystem.h"
#include "core/process/stoprequest.h"

#include <QDebug>

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace Tav {

namespace {

// Lets exp(dB · this) stand for 10^(dB / 20).
constexpr double kCurvesLn10Over20 = 0.1151292546497023;
constexpr double kCurvesTwoPi = 6.283185307179586;

struct CurvesBandRow
{
    int points;
    int firstIndexPerBand; // first axis index of band k: k · this + offset
    int firstIndexOffset;
};

// Centre frequency of band k at the resolution, in Hz.
double curvesBandCentre(int resolution, int k)
{
    // An octave counts as 10^0.3, about 1.995, in all the cases with bands. At resolution 3, k =
    // 16 gives 1000 Hz and k = 13 gives 1000 · 10^-0.3, about 501 Hz.
    switch (resolution) {
    case 0:
        return 2000.0;
    case 1:
        return 1000.0 * std::pow(10.0, 0.3 * (3 * k - 3));
    case 2:
        return 1000.0 * std::pow(10.0, 0.3 * (k - 5));
    case 3:
        return 1000.0 * std::pow(10.0, 0.3 * (k - 16) / 3.0);
    case 4:
        return 1000.0 * std::pow(10.0, 0.3 * (2 * k - 63) / 12.0);
    case 5:
        return 1000.0 * std::pow(10.0, 0.3 * (2 * k - 129) / 24.0);
    default:
        return 1000.0 * std::pow(10.0, 0.3 * (2 * k - 261) / 48.0);
    }
}

// Rows 1 to 6 hold one point more than their step, so neighbouring bands share an edge point: at
// resolution 2, band 0 covers indices -132 to -108 and band 1 covers -108 to -84. The middle of
// band 0, -120 / 24 = -5 octaves, agrees with k - 5 in curvesBandCentre(), so rows and cases must
// change together.
const CurvesBandRow kCurvesBandRows[] = {{241, 1, -132}, {73, 72, -108}, {25, 24, -132}, {9, 8, -132},
                                         {5, 4, -128},   {3, 2, -130},   {2, 1, -131}};

} // namespace

Qem::AutoEqCurves silentAutoEqCurves(const Ost::FrequencyGrid &grid)
{
    Qem::AutoEqCurves curves;
    curves.grid = grid;
    // Positive rather than 0, so that a logarithm of it stays finite.
    const double silent = std::numeric_limits<double>::min();
    curves.modelCurve = QVector<double>(int(grid.binCount), silent);
    curves.correctionCurve = QVector<double>(int(grid.binCount), silent);
    return curves;
}

std::vector<double> modelCurveFrequencies(const Ost::FrequencyGrid &grid)
{
    std::vector<double> frequencies(grid.binCount);
    // Point 0 is at frequency 0, and the step is already angular, so no factor of 2π belongs here.
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        frequencies[i] = double(i) * grid.step;
    return frequencies;
}

Qem::AutoEqCurves autoEqCurvesFromLevels(const std::vector<double> &levelsDb, const AutoEqParameters &settings,
                                         const Ost::FrequencyGrid &grid)
{
    // Expects one level per grid point in grid order. Levels become pressures relative to 2e-5 Pa:
    // 94 dB gives 2e-5 · 10^4.7, about 1 Pa.
    std::vector<float> pressure(levelsDb.size());
    for (std::size_t i = 0; i < levelsDb.size(); ++i)
        pressure[i] = float(2e-5 * std::exp(levelsDb[i] * kCurvesLn10Over20));
    Qem::AutoEqCurves curves;
    curves.grid = grid;
    // The sample rate as limit keeps every point of the grid.
    const std::vector<double> correction =
        Ost::normalizedMagnitudeWithTarget(settings.toTargetResponseSettings(), pressure, grid, grid.sampleRate);
    const std::vector<double> model = Ost::normalizeTo750to1500Hz(pressure, grid);
    curves.correctionCurve = QVector<double>(correction.cbegin(), correction.cend());
    curves.modelCurve = QVector<double>(model.cbegin(), model.cend());
    return curves;
}

Qem::AutoEqCurves threadedComputeModelCurveFromPosition(const ModelCurvePositionTask &task)
{
    // Caught here so that the future still delivers curves of the grid's length instead of an
    // exception.
    try {
        return autoEqCurvesFromLevels(task.system->splCurveDb(task.frequencies, task.point), task.settings,
                                      task.grid);
    } catch (const std::exception &e) {
        qCritical().noquote() << "threadedComputeModelCurveFromPosition failed:" << e.what();
        return silentAutoEqCurves(task.grid);
    }
}

ModelCurveSampleResult threadedComputeModelCurveFromSamples(const Ost::PrecomputedAudioSystem &system,
                                                            const ModelCurveSample &sample)
{
    try {
        // QPair's constructor would copy the levels.
        ModelCurveSampleResult result;
        result.first = system.splCurveDb(sample.first);
        result.second = sample.second;
        return result;
    } catch (const std::exception &e) {
        qCritical().noquote() << "threadedComputeModelCurveFromSamples failed:" << e.what();
        // The empty level list marks the failure; accumulateModelCurves() then adds neither levels
        // nor weight.
        return {std::vector<double>(), 0.0};
    }
}

void accumulateModelCurves(ModelCurveReduction &state, Qem::AutoEqCurves &result,
                           const ModelCurveSampleResult &sample)
{
    const std::vector<double> &levels = sample.first;
    // The mean is taken over the decibel values, not over energies: 90 dB with weight 1 and 84 dB
    // with weight 3 give (90 + 252) / 4 = 85.5 dB.
    if (!levels.empty()) {
        for (std::size_t i = 0; i < state.sum.size() && i < levels.size(); ++i)
            state.sum[i] += levels[i] * sample.second;
        state.weightSum += sample.second;
    }
    // Failed samples count down too, otherwise the last call would not be recognised. The function
    // must therefore be called exactly as often as remaining says at the start, and result is
    // untouched until then.
    if (--state.remaining != 0)
        return;
    // Written as a negation so that a NaN weight sum ends here as well as a sum of 0.
    if (!(state.weightSum > 0.0)) {
        result = silentAutoEqCurves(state.grid);
        return;
    }
    std::vector<double> mean(state.sum.size());
    for (std::size_t i = 0; i < mean.size(); ++i)
        mean[i] = state.sum[i] / state.weightSum;
    try {
        result = autoEqCurvesFromLevels(mean, state.settings, state.grid);
    } catch (const std::exception &e) {
        qCritical().noquote() << "threadedComputeModelCurveFromSamples failed:" << e.what();
        result = silentAutoEqCurves(state.grid);
    }
}

Qem::AutoEqCurves modelCurvesOfSamples(const Ost::AudioSystem &system, const QVector<ModelCurveSample> &samples,
                                       const AutoEqParameters &settings, const Ost::FrequencyGrid &grid)
{
    // Without samples the fold would never run and result would stay default-constructed.
    if (samples.isEmpty())
        return silentAutoEqCurves(grid);
    std::unique_ptr<Ost::PrecomputedAudioSystem> prepared;
    try {
        prepared = std::make_unique<Ost::PrecomputedAudioSystem>(system.sharedCopy(), modelCurveFrequencies(grid));
    } catch (const std::exception &e) {
        qCritical().noquote() << "threadedComputeModelCurveFromSamples failed:" << e.what();
        return silentAutoEqCurves(grid);
    }
    ModelCurveReduction state;
    state.remaining = samples.size();
    state.sum.assign(grid.binCount, 0.0);
    state.settings = settings;
    state.grid = grid;
    Qem::AutoEqCurves result;
    // Levels are folded in sample order as soon as those before them are, by whichever thread finds the fold
    // free (nobody waits for it), so that only a few samples' levels are held at a time instead of all of
    // them in fresh pages; the calling thread folds what is left.
    const std::size_t count = std::size_t(samples.size());
    std::vector<ModelCurveSampleResult> pending(count);
    // The trailing parentheses initialise every flag to false.
    const std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]());
    std::mutex foldMutex;
    std::size_t folded = 0;
    const auto foldReady = [&] {
        // The acquire pairs with the release in the worker, so a set flag guarantees that
        // pending[folded] is completely written. The fixed order keeps the rounding of the sums
        // independent of thread timing: if sample 2 finishes first it waits until 0 and 1 are
        // folded.
        for (; folded < count && ready[folded].load(std::memory_order_acquire); ++folded) {
            accumulateModelCurves(state, result, pending[folded]);
            pending[folded] = ModelCurveSampleResult();
        }
    };
    // The stop check stands outside the sample function's try block, so an exception from it would
    // not be taken for a failed sample.
    Ost::ParallelWork::forEach(count, [&](std::size_t i) {
        // Thousands of samples take seconds; a stop leaves no curves.
        Ost::stopIfRequested(QStringLiteral("Stopped during the auto-EQ curves"));
        pending[i] = threadedComputeModelCurveFromSamples(*prepared, samples[int(i)]);
        ready[i].store(true, std::memory_order_release);
        const std::unique_lock<std::mutex> lock(foldMutex, std::try_to_lock);
        if (lock.owns_lock())
            foldReady();
    });
    // A worker that missed the lock may have set its flag just after the folding thread looked at
    // it. With all workers done, this call needs no lock and picks up such leftovers.
    foldReady();
    return result;
}

QVector<QPointF> bandLevelCurve(const Ost::AudioSystem &system, const Ost::Point &point, int resolution)
{
    QVector<QPointF> curve;
    if (resolution < 0 || resolution > 6)
        return curve;
    const CurvesBandRow &row = kCurvesBandRows[resolution];
    for (int k = 0;; ++k) {
        const Ost::LogBandAxis axis(row.points, row.firstIndexPerBand * k + row.firstIndexOffset, 24);
        curve.append(QPointF(curvesBandCentre(resolution, k), system.totalSplDb(axis, point)));
        // Tested after appending, so the band that reaches 20 kHz is still part of the curve. The
        // edges are angular, hence the division.
        if (axis.edges.back() / kCurvesTwoPi >= 20000.0)
            break;
    }
    return curve;
}

} // namespace Tav
