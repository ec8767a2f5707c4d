#pragma once

// A signal-flow simulation whose FIRs are what the test says: FIR filters per output, completion on the
// test's word.

#include "core/dsp/firfilter.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"

#include <map>
#include <memory>
#include <vector>

namespace OstTest {

class FakeSimulation : public Tav::SignalFlowSim
{
public:
    FakeSimulation(Ost::DPreset *preset, Tav::MeasurementListModel *measurements, QObject *parent = nullptr)
        : Tav::SignalFlowSim(preset, measurements, parent)
    {
    }
    bool namesForKey() const override { return complete; }
    const Ost::Filter *filterOf(const Tav::FullCurveId &id) const override
    {
        const auto it = firs.find(id.index);
        if (id.kind != Tav::FullCurveId::Fir || id.direction != Tav::FullCurveId::Output || it == firs.end())
            return nullptr;
        return it->second.get();
    }
    void finish()
    {
        complete = true;
        Q_EMIT allFirsCompleted();
    }

    bool complete = true;
    std::map<int, std::shared_ptr<Ost::FirFilter>> firs;
};

inline std::shared_ptr<Ost::FirFilter> firOf(const std::vector<float> &taps, double fs = 48000.0)
{
    return std::shared_ptr<Ost::FirFilter>(
        Ost::FirFilter::fromTaps(taps, Ost::FrequencyGrid::forSampleRate(fs), true).release());
}

} // namespace OstTest
