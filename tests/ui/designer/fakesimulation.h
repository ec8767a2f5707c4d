/*
 * Replaces the calculated signal flow by values that a test sets directly, so that code waiting
 * for filters or curves can be driven step by step. Tests fill the public fields; finish() and
 * completeCurve() change the state first and then emit the matching signal, so a listener that
 * asks back at once sees the new state. Requests for curves are only recorded.
 */
#pragma once

// A signal-flow simulation whose FIRs and curves are what the test says: FIR
// filters per output, completion on the test's word, routing, input EQs and
// flat curves of a known value per curve.

#include "core/dsp/firfilter.h"
#include "core/dsp/sampledresponse.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"

#include <QHash>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

namespace OstTest {

class FakeSimulation : public Tav::SignalFlowSim {
public:
  FakeSimulation(Ost::DPreset *preset, Tav::MeasurementListModel *measurements,
                 QObject *parent = nullptr)
      : Tav::SignalFlowSim(preset, measurements, parent) {}
  // Set complete to false to hold back whatever waits for the FIRs, until finish() is called.
  bool namesForKey() const override { return complete; }
  // Answers for output FIRs only; another kind or direction, or an index without an entry, gives
  // null. The filter stays owned by firs.
  const Ost::Filter *filterOf(const Tav::FullCurveId &id) const override {
    const auto it = firs.find(id.index);
    if (id.kind != Tav::FullCurveId::Fir ||
        id.direction != Tav::FullCurveId::Output || it == firs.end())
      return nullptr;
    return it->second.get();
  }
  void finish() {
    complete = true;
    Q_EMIT allFirsCompleted();
  }

  bool hasInputEq() const override { return inputEq; }
  int inputCount() const override { return inputs; }
  const QHash<int, QList<int>> &routing() const override { return feeds; }
  bool isCurveComplete(const Tav::FullCurveId &id) const override {
    return !incomplete.contains(id);
  }
  void requestCurve(const Tav::FullCurveId &id) override { requested << id; }
  // Every bin of a curve holds (kind, 10·direction + index).
  Ost::SampledResponse curveOn(const Tav::FullCurveId &id,
                               const Ost::FrequencyGrid &grid) const override {
    Ost::SampledResponse r;
    r.grid = grid;
    // With direction 1 and index 3 the imaginary part is 13, so a test can tell from any bin which
    // curve it got.
    r.values.assign(grid.binCount,
                    std::complex<float>(float(id.kind),
                                        float(10 * id.direction + id.index)));
    return r;
  }
  void completeCurve(const Tav::FullCurveId &id) {
    incomplete.remove(id);
    Q_EMIT resultCompleted(id);
  }

  bool complete = true;
  std::map<int, std::shared_ptr<Ost::FirFilter>> firs;
  bool inputEq = false;
  int inputs = 1;
  QHash<int, QList<int>> feeds;
  QSet<Tav::FullCurveId> incomplete;
  QList<Tav::FullCurveId> requested;
};

inline std::shared_ptr<Ost::FirFilter> firOf(const std::vector<float> &taps,
                                             double fs = 48000.0) {
  // release() hands the filter over to the shared pointer, which deletes it from then on.
  return std::shared_ptr<Ost::FirFilter>(
      Ost::FirFilter::fromTaps(taps, Ost::FrequencyGrid::forSampleRate(fs),
                               true)
          .release());
}

} // namespace OstTest
