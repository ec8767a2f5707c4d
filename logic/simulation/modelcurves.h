#pragma once

// What the simulation's curve services compute on their copies of an audio system: an auto-EQ's modelled
// response and correction at a point or over weighted samples, and a point's band levels. Pool threads; each
// call reads only what it is given.

#include "core/dsp/audiosystem.h"
#include "logic/scenario/autoeq/autoeqparameters.h"
#include "logic/scenario/base/autoeqcurves.h"

#include <QPair>
#include <QPointF>
#include <QVector>

#include <memory>
#include <vector>

namespace Ost {
class PrecomputedAudioSystem;
} // namespace Ost

namespace Tav {

// The answer whenever nothing can be computed: two curves of the grid's length, each the smallest normal
// double.
Qem::AutoEqCurves silentAutoEqCurves(const Ost::FrequencyGrid &grid);
// The angular frequencies of the grid's points.
std::vector<double> modelCurveFrequencies(const Ost::FrequencyGrid &grid);
// Model and correction curves of a level curve (dB SPL per grid point).
Qem::AutoEqCurves autoEqCurvesFromLevels(const std::vector<double> &levelsDb, const AutoEqParameters &settings,
                                         const Ost::FrequencyGrid &grid);

struct ModelCurvePositionTask
{
    std::shared_ptr<const Ost::AudioSystem> system;
    std::vector<double> frequencies;
    Ost::Point point;
    Ost::FrequencyGrid grid;
    AutoEqParameters settings;
};
Qem::AutoEqCurves threadedComputeModelCurveFromPosition(const ModelCurvePositionTask &task);

using ModelCurveSample = QPair<Ost::Point, double>;
// Levels in dB SPL per grid point and the sample's weight; no levels for a sample that failed.
using ModelCurveSampleResult = QPair<std::vector<double>, double>;
ModelCurveSampleResult threadedComputeModelCurveFromSamples(const Ost::PrecomputedAudioSystem &system,
                                                            const ModelCurveSample &sample);

struct ModelCurveReduction
{
    int remaining = 0;
    std::vector<double> sum;
    double weightSum = 0.0; // of the samples that succeeded
    AutoEqParameters settings;
    Ost::FrequencyGrid grid;
};
// Folds one sample in; the last one stores the curves of the weighted mean, or silent ones when no sample
// succeeded.
void accumulateModelCurves(ModelCurveReduction &state, Qem::AutoEqCurves &result,
                           const ModelCurveSampleResult &sample);
// The whole reduction over the samples: the system prepared for the grid once, the samples spread over the
// pool, folded in sample order. No samples, or a system that cannot be prepared, give silent curves.
Qem::AutoEqCurves modelCurvesOfSamples(const Ost::AudioSystem &system, const QVector<ModelCurveSample> &samples,
                                       const AutoEqParameters &settings, const Ost::FrequencyGrid &grid);

// (centre Hz, dB SPL) per band of the resolution (0 broadband, then 3/1, 1, 1/3, 1/6, 1/12, 1/24 octaves),
// up to the first band reaching 20 kHz; empty for other resolutions.
QVector<QPointF> bandLevelCurve(const Ost::AudioSystem &system, const Ost::Point &point, int resolution);

} // namespace Tav
