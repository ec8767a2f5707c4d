#pragma once

#include "core/dsp/audiosysteminconsistency.h"
#include "core/dsp/excitationspectrumfilter.h"
#include "core/dsp/filter.h"
#include "core/dsp/frequencygrid.h"
#include "core/dsp/logbandaxis.h"
#include "core/dsp/placement.h"
#include "core/dsp/radiator.h"
#include "core/dsp/radiatorenvironment.h"
#include "core/dsp/serialfilter.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ost {

// The routing model of a sound system: signal sources through DSP devices (inputs, routing, outputs) to
// loudspeakers made of radiators, and the sound pressure they give at a point. Built on one thread, then
// evaluated read-only from many at once; nothing may change it meanwhile. Positions in metres (world
// coordinates), angular frequencies in rad/s, pressures in Pa, powers in Pa².
class AudioSystemCore
{
public:
    struct Input;
    struct Output;

    class Speaker
    {
    public:
        struct Internal
        {
            Placement placement;
            double gain = 1.0; // linear
        };

        explicit Speaker(std::vector<std::shared_ptr<Radiator>> radiators);

        Input input(std::size_t i) const;
        void setGainDb(double dB);
        // Only the cached sine and cosine of the rotation about z change.
        void setRotation(double angle);
        void setPosition(double x, double y, double z);

        // Pressure of radiator i at a world position, times its own filter when it has one. Throws
        // std::out_of_range for an index beyond the radiators.
        CxDoubleVector radiatorPressure(const std::vector<double> &frequencies, const Point &position,
                                        std::size_t i) const;
        CxDoubleVector radiatorPressure(const LogBandAxis &axis, const Point &position, std::size_t i) const;

        std::vector<std::shared_ptr<Radiator>> radiators; // one per loudspeaker input
        std::shared_ptr<Internal> internal;               // shared by copies of the handle
    };

    struct Limiter
    {
        bool marker = false;
        double limit = 0.0; // largest admissible power at the limiter, linear
        FilterPtr weighting;
    };

    class DSP
    {
    public:
        struct Internal
        {
            std::vector<FilterPtr> inputFilters;
            std::vector<FilterPtr> outputFilters;
            std::vector<std::vector<std::size_t>> routing; // per output: the inputs summed into it
            std::vector<std::vector<Limiter>> limiters;    // per output
            std::vector<double> inputClips;                // dB per input; empty: no limit
        };

        DSP(std::vector<FilterPtr> inputFilters, std::vector<FilterPtr> outputFilters,
            std::vector<std::vector<std::size_t>> routing);

        Input input(std::size_t i) const;
        Output output(std::size_t i) const;

        std::shared_ptr<Internal> internal;
    };

    struct Input
    {
        bool isSpeakerInput = false;
        const void *owner = nullptr; // Speaker::Internal or DSP::Internal; identity only
        quint64 index = 0;

        bool operator==(const Input &o) const
        {
            return isSpeakerInput == o.isSpeakerInput && owner == o.owner && index == o.index;
        }
        // Loudspeaker inputs first, then by owner and index.
        bool operator<(const Input &o) const;
    };

    struct Output
    {
        const DSP::Internal *dsp = nullptr;
        quint64 index = 0;

        bool operator==(const Output &o) const { return dsp == o.dsp && index == o.index; }
    };

    using InputVisitor = std::function<void(const Input &, const Filter &)>;
    using OutputVisitor = std::function<void(const Output &, const Filter &)>;

    AudioSystemCore();
    // The source keeps no environment, lists or connections.
    AudioSystemCore(AudioSystemCore &&other) noexcept;
    AudioSystemCore &operator=(AudioSystemCore &&other) noexcept;
    AudioSystemCore(const AudioSystemCore &) = delete;
    AudioSystemCore &operator=(const AudioSystemCore &) = delete;
    virtual ~AudioSystemCore();

    // Hands every radiator the system's environment, then appends the speaker.
    void addSpeaker(Speaker speaker);

    // The composed filter from the sources to an input. Throws AudioSystemInconsistency for a broken or cyclic
    // connection and std::out_of_range for indices beyond a DSP's lists.
    SerialFilter pathFilter(const Input &input) const;

    Speaker findSpeaker(const Input &input) const; // "Input doesn't belong to speaker"
    DSP findDsp(const Output &output) const;       // "Broken Output Connection"

    CxDoubleVector speakerPressure(const std::vector<double> &frequencies, const Point &position,
                                   const Speaker &speaker) const;
    CxDoubleVector speakerPressure(const LogBandAxis &axis, const Point &position, const Speaker &speaker) const;
    // Pressures add up to coherenceLimit (inclusive), powers above it.
    std::vector<double> powerAt(const std::vector<double> &frequencies, const Point &position) const;
    std::vector<double> powerAt(const LogBandAxis &axis, const Point &position) const;
    std::vector<double> splCurveDb(const std::vector<double> &frequencies, const Point &position) const;

    // What powerAt on an axis computes apart from the point: for every speaker and radiator, its path filter
    // and its own filter at the axis' edges (an empty list for a radiator without a filter of its own).
    struct AxisPaths
    {
        std::vector<std::vector<CxDoubleVector>> paths;   // per speaker, per radiator
        std::vector<std::vector<CxDoubleVector>> filters; // per speaker, per radiator
    };
    AxisPaths axisPaths(const LogBandAxis &axis) const;
    // powerAt(axis, position), the same numbers bit for bit, with the paths of axisPaths(axis) of this system
    // in the state it is in now.
    std::vector<double> powerAt(const LogBandAxis &axis, const Point &position, const AxisPaths &paths) const;

    // dB SPL re 20 µPa of a power in Pa², floored at the smallest normal double.
    static double levelDb(double power);

    FrequencyGrid grid;
    std::shared_ptr<RadiatorEnvironment> environment;
    std::vector<Speaker> speakers;
    std::vector<DSP> dsps;
    std::map<Input, Output> connections; // each input has at most one source
    double coherenceLimit;               // rad/s

protected:
    // The same lookups without copying handles (no allocation or reference counting on the evaluation path).
    const Speaker &speakerFor(const Input &input) const;
    const DSP &dspFor(const Output &output) const;

    std::vector<double> combinePower(const std::vector<CxDoubleVector> &pressures,
                                     const std::vector<double> &frequencies) const;
    // Sums the radiators' pressures weighted by their path responses into s.
    static void addRadiatorPressures(CxDoubleVector &s, const Speaker &speaker, const LogBandAxis &axis,
                                     const Point &position, const std::vector<CxDoubleVector> &paths,
                                     const std::vector<CxDoubleVector> *filters);
    using PathInputVisitor = std::function<void(const Input &, const SerialFilter &)>;
    using PathOutputVisitor = std::function<void(const Output &, const SerialFilter &)>;
    // Walks upstream from input, appending the path to f and calling the visitors on the way; path holds the
    // outputs on the current recursion path.
    void walk(SerialFilter &f, const Input &input, const PathInputVisitor &onInput,
              const PathOutputVisitor &onOutput, std::vector<Output> &path) const;
    void walkOutput(SerialFilter &f, const Output &output, const PathInputVisitor &onInput,
                    const PathOutputVisitor &onOutput, std::vector<Output> &path) const;
};

// The routing model with the excitation that weights its paths and levels, and the headroom search.
class AudioSystem : public AudioSystemCore
{
public:
    struct Headroom
    {
        double value = 0.0; // dB
        int limitedBy = 1;  // 0 a DSP output limiter, 1 a loudspeaker, 2 a DSP input clip
    };

    AudioSystem();
    AudioSystem(AudioSystem &&other) noexcept;
    AudioSystem &operator=(AudioSystem &&other) noexcept;

    // New lists and connections around the same DSP models, speaker records, radiators, environment and
    // excitation filter: a change of one of those shows in both systems, a new connection in one only.
    AudioSystem sharedCopy() const;

    void setExcitationSpectrum(std::shared_ptr<const ExcitationSpectrum> spectrum);

    // Walks upstream from start; each visitor gets the path up to that point followed by excitationFilter.
    void visit(const Input &start, const InputVisitor &onInput, const OutputVisitor &onOutput) const;
    // How far the chain into start can be driven before a limiter, a loudspeaker or an input clip limits it.
    Headroom minimumOverPaths(const Input &start) const;

    // Mean power over the axis, weighted by the excitation's band powers when there is an excitation.
    // Throws AudioSystemInconsistency("Band axis not covered by excitation") when the excitation's band axis
    // does not contain axis; NaN for fewer than two edges.
    double meanPower(const LogBandAxis &axis, const std::vector<double> &powers) const;
    double totalSplDb(const LogBandAxis &axis, const Point &position) const;

    std::shared_ptr<ExcitationSpectrumFilter> excitationFilter;
};

} // namespace Ost
