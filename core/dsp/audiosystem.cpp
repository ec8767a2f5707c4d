/*
 * Computes the sound pressure, level and headroom of a system of speakers fed through DSPs. A
 * recursive walk goes from an input back through its connections to the signal sources and builds
 * the combined filter of that path; pressure code multiplies it with the radiators' responses, and
 * headroom code examines it at each node passed. Inputs and outputs refer to their owner by the
 * address of its shared internal state, so copies of a speaker or DSP count as the same one.
 * Frequencies are angular, and a cycle in the connections or an unknown owner raises
 * AudioSystemInconsistency.
 */
#include "core/dsp/audiosystem.h"

#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/parallelfilter.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace Ost {

namespace {
using boost::math::double_constants::two_pi;
// exp(dB * ln(10) / 20) equals 10^(dB / 20), so 20 dB gives an amplitude factor of 10.
constexpr double kLn10Over20 = 0.1151292546497023;
constexpr double kReferencePower = 4.0000000000000007e-10; // (2e-5 Pa)² in double
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kLargest = std::numeric_limits<double>::max();

// A radiator without a filter leaves the pressure as it is. With unequal lengths, entries past the
// shorter one stay unfiltered.
CxDoubleVector applyRadiatorFilter(CxDoubleVector p, const Radiator &r, const std::vector<double> &omegas)
{
    if (const FilterPtr &f = r.filter()) {
        const std::size_t n = std::min(p.size(), omegas.size());
        for (std::size_t j = 0; j < n; ++j)
            p[j] *= f->response(omegas[j]);
    }
    return p;
}

CxDoubleVector edgeResponses(const Filter &f, const LogBandAxis &axis)
{
    CxDoubleVector out(axis.edges.size());
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = f.response(axis.edges[j]);
    return out;
}
} // namespace

// --- Speaker, DSP, Input ---

AudioSystemCore::Speaker::Speaker(std::vector<std::shared_ptr<Radiator>> radiators_)
    : radiators(std::move(radiators_)), internal(std::make_shared<Internal>())
{
}

// The owner pointer serves as an identity and is compared with the internals of the stored
// speakers. Copies of a speaker share that object, so an input taken from any copy finds the
// speaker in the system.
AudioSystemCore::Input AudioSystemCore::Speaker::input(std::size_t i) const
{
    return Input{true, internal.get(), i};
}

// Writes to the shared internals, so copies already added to a system change too. 0 dB gives
// exactly 1.0, for which walk adds no gain stage.
void AudioSystemCore::Speaker::setGainDb(double dB)
{
    internal->gain = std::exp(dB * kLn10Over20);
}

void AudioSystemCore::Speaker::setRotation(double angle)
{
    internal->placement.sinZ = std::sin(angle);
    internal->placement.cosZ = std::cos(angle);
}

void AudioSystemCore::Speaker::setPosition(double x, double y, double z)
{
    internal->placement.position = Point{x, y, z};
}

// The position is given in system coordinates and turned into the speaker's own before the
// radiator is asked. The result includes the radiator's own filter but not the gain or the DSP
// path; an index out of range throws.
CxDoubleVector AudioSystemCore::Speaker::radiatorPressure(const std::vector<double> &frequencies,
                                                          const Point &position, std::size_t i) const
{
    const Radiator &r = *radiators.at(i);
    return applyRadiatorFilter(
        r.response(frequencies, internal->placement.toLocal(position)), r, frequencies);
}

CxDoubleVector AudioSystemCore::Speaker::radiatorPressure(const LogBandAxis &axis, const Point &position,
                                                          std::size_t i) const
{
    const Radiator &r = *radiators.at(i);
    return applyRadiatorFilter(r.response(axis, internal->placement.toLocal(position)), r,
                                            axis.edges);
}

AudioSystemCore::DSP::DSP(std::vector<FilterPtr> inputFilters, std::vector<FilterPtr> outputFilters,
                          std::vector<std::vector<std::size_t>> routing)
    : internal(std::make_shared<Internal>())
{
    internal->inputFilters = std::move(inputFilters);
    internal->outputFilters = std::move(outputFilters);
    internal->routing = std::move(routing);
    // One limiter list per output, empty at first, lets the headroom code index limiters by output
    // number.
    internal->limiters.resize(internal->outputFilters.size());
}

AudioSystemCore::Input AudioSystemCore::DSP::input(std::size_t i) const
{
    return Input{false, internal.get(), i};
}

AudioSystemCore::Output AudioSystemCore::DSP::output(std::size_t i) const
{
    return Output{internal.get(), i};
}

bool AudioSystemCore::Input::operator<(const Input &o) const
{
    if (isSpeakerInput != o.isSpeakerInput)
        return isSpeakerInput;
    // The built-in < on pointers to unrelated objects has no guaranteed order; std::less gives the
    // consistent one that looking up connections needs.
    if (owner != o.owner)
        return std::less<const void *>()(owner, o.owner);
    return index < o.index;
}

// --- AudioSystemCore ---

AudioSystemCore::AudioSystemCore()
    : environment(std::make_shared<RadiatorEnvironment>(20.0)), coherenceLimit(two_pi * 250.0)
{
}

AudioSystemCore::AudioSystemCore(AudioSystemCore &&other) noexcept
    : grid(other.grid), environment(std::move(other.environment)), speakers(std::move(other.speakers)),
      dsps(std::move(other.dsps)), connections(std::move(other.connections)), coherenceLimit(other.coherenceLimit)
{
    // A moved-from container is only promised to be valid, not empty, so clearing makes the
    // source's state definite. Its environment pointer is null until it is assigned anew.
    other.speakers.clear();
    other.dsps.clear();
    other.connections.clear();
}

AudioSystemCore &AudioSystemCore::operator=(AudioSystemCore &&other) noexcept
{
    // Without this check, assigning an object to itself would end with the clears below emptying
    // it.
    if (this != &other) {
        grid = other.grid;
        environment = std::move(other.environment);
        speakers = std::move(other.speakers);
        dsps = std::move(other.dsps);
        connections = std::move(other.connections);
        coherenceLimit = other.coherenceLimit;
        other.environment.reset();
        other.speakers.clear();
        other.dsps.clear();
        other.connections.clear();
    }
    return *this;
}

AudioSystemCore::~AudioSystemCore() = default;

// Radiators are shared objects, so the environment set here is also seen through other copies of
// the speaker, and a radiator added to two systems keeps the one set last.
void AudioSystemCore::addSpeaker(Speaker speaker)
{
    for (const auto &r : speaker.radiators)
        r->setEnvironment(environment);
    speakers.push_back(std::move(speaker));
}

// Returns a reference into the speakers vector, which adding a speaker may invalidate. A DSP input
// matches no speaker and ends in the exception.
const AudioSystemCore::Speaker &AudioSystemCore::speakerFor(const Input &input) const
{
    for (const Speaker &s : speakers)
        if (s.internal.get() == input.owner)
            return s;
    throw AudioSystemInconsistency("Input doesn't belong to speaker");
}

const AudioSystemCore::DSP &AudioSystemCore::dspFor(const Output &output) const
{
    for (const DSP &d : dsps)
        if (d.internal.get() == output.dsp)
            return d;
    throw AudioSystemInconsistency("Broken Output Connection");
}

// The returned copy still shares its internals with the stored speaker, so changing its gain or
// placement changes the system.
AudioSystemCore::Speaker AudioSystemCore::findSpeaker(const Input &input) const
{
    return speakerFor(input);
}

AudioSystemCore::DSP AudioSystemCore::findDsp(const Output &output) const
{
    return dspFor(output);
}

// On return, f has gained what lies between the sources and this input, including a speaker's
// gain. An unconnected input adds no upstream filter, so the signal counts as entering there.
// Visitors run after the recursion, so upstream nodes are reported before the nodes they feed.
void AudioSystemCore::walk(SerialFilter &f, const Input &input, const PathInputVisitor &onInput,
                           const PathOutputVisitor &onOutput, std::vector<Output> &path) const
{
    const auto it = connections.find(input);
    if (it != connections.end())
        walkOutput(f, it->second, onInput, onOutput, path);
    if (input.isSpeakerInput) {
        const double gain = speakerFor(input).internal->gain;
        if (gain != 1.0) { // NaN included
            auto stage = std::make_shared<GainDelayPhaseFilter>(FrequencyGrid::defaultGrid());
            stage->gain = gain;
            f.append(stage);
        }
    }
    onInput(input, f);
}

// Appends the output's filter and then the parallel sum of its routed inputs. For output filter G
// and unconnected inputs 0 and 1 with filters H0 and H1, the response is G * (H0 + H1); the order
// inside the product does not change it.
void AudioSystemCore::walkOutput(SerialFilter &f, const Output &output, const PathInputVisitor &onInput,
                                 const PathOutputVisitor &onOutput, std::vector<Output> &path) const
{
    // Outputs on the current recursion path only: reaching one twice along different branches is no loop.
    if (std::find(path.begin(), path.end(), output) != path.end())
        throw AudioSystemInconsistency("Cyclic connection");
    path.push_back(output);
    const DSP &dsp = dspFor(output);
    const DSP::Internal &d = *dsp.internal;
    f.append(d.outputFilters.at(output.index));
    auto sum = std::make_shared<ParallelFilter>(FrequencyGrid::defaultGrid());
    for (std::size_t g : d.routing.at(output.index)) {
        auto branch = std::make_shared<SerialFilter>(FrequencyGrid::defaultGrid());
        // The visitor sees the branch before the input filter is appended, so a DSP input is
        // judged by the signal arriving at it, not by the filtered one.
        walk(*branch, dsp.input(g), onInput, onOutput, path);
        branch->append(d.inputFilters.at(g));
        sum->append(branch);
    }
    f.append(sum);
    onOutput(output, f);
    // Leaving the output on the path would make a second branch through the same output look like
    // a cycle. After an exception the path is stale, but the callers here keep it as a local and
    // drop it.
    path.pop_back();
}

// Builds the filter afresh on each call, so it picks up current gains and connections. Code that
// evaluates many positions should use axisPaths to avoid repeating the walk.
SerialFilter AudioSystemCore::pathFilter(const Input &input) const
{
    SerialFilter f(FrequencyGrid::defaultGrid());
    std::vector<Output> path;
    walk(
        f, input, [](const Input &, const SerialFilter &) {}, [](const Output &, const SerialFilter &) {}, path);
    return f;
}

CxDoubleVector AudioSystemCore::speakerPressure(const std::vector<double> &frequencies, const Point &position,
                                                const Speaker &speaker) const
{
    CxDoubleVector s(frequencies.size());
    for (std::size_t i = 0; i < speaker.radiators.size(); ++i) {
        const SerialFilter path = pathFilter(speaker.input(i));
        const CxDoubleVector q = speaker.radiatorPressure(frequencies, position, i);
        // The products are added as complex values, so radiators of one speaker interfere at all
        // frequencies; the coherence limit applies only between speakers.
        for (std::size_t j = 0; j < s.size() && j < q.size(); ++j)
            s[j] += path.response(frequencies[j]) * q[j];
    }
    return s;
}

CxDoubleVector AudioSystemCore::speakerPressure(const LogBandAxis &axis, const Point &position,
                                                const Speaker &speaker) const
{
    std::vector<CxDoubleVector> paths;
    paths.reserve(speaker.radiators.size());
    for (std::size_t i = 0; i < speaker.radiators.size(); ++i)
        paths.push_back(edgeResponses(pathFilter(speaker.input(i)), axis));
    CxDoubleVector s(axis.edges.size());
    // With no precomputed filters passed, the callee applies the radiators' own filters itself.
    addRadiatorPressures(s, speaker, axis, position, paths, nullptr);
    return s;
}

void AudioSystemCore::addRadiatorPressures(CxDoubleVector &s, const Speaker &speaker, const LogBandAxis &axis,
                                           const Point &position, const std::vector<CxDoubleVector> &paths,
                                           const std::vector<CxDoubleVector> *filters)
{
    // All radiators of a speaker share one placement, so a single conversion serves the whole
    // loop.
    const Point local = speaker.internal->placement.toLocal(position);
    for (std::size_t i = 0; i < speaker.radiators.size(); ++i) {
        const Radiator &r = *speaker.radiators[i];
        CxDoubleVector q = r.response(axis, local);
        if (filters) {
            const CxDoubleVector &f = (*filters)[i];
            // An empty entry stands for a radiator without a filter: n becomes 0 and the pressure
            // stays unchanged.
            const std::size_t n = std::min(q.size(), f.size());
            for (std::size_t j = 0; j < n; ++j)
                q[j] *= f[j];
        } else {
            q = applyRadiatorFilter(std::move(q), r, axis.edges);
        }
        const CxDoubleVector &path = paths[i];
        for (std::size_t j = 0; j < s.size() && j < q.size(); ++j)
            s[j] += path[j] * q[j];
    }
}

// Collects the parts of the pressure that do not depend on position, indexed by speaker, then
// radiator, then band edge. The result is a snapshot: after a change of gain, filter, connection
// or speaker list it has to be built again, and it fits only the axis it was made for.
AudioSystemCore::AxisPaths AudioSystemCore::axisPaths(const LogBandAxis &axis) const
{
    AxisPaths out;
    out.paths.reserve(speakers.size());
    out.filters.reserve(speakers.size());
    for (const Speaker &speaker : speakers) {
        std::vector<CxDoubleVector> paths, filters;
        paths.reserve(speaker.radiators.size());
        filters.reserve(speaker.radiators.size());
        for (std::size_t i = 0; i < speaker.radiators.size(); ++i) {
            paths.push_back(edgeResponses(pathFilter(speaker.input(i)), axis));
            const FilterPtr &f = speaker.radiators[i]->filter();
            filters.push_back(f ? edgeResponses(*f, axis) : CxDoubleVector());
        }
        out.paths.push_back(std::move(paths));
        out.filters.push_back(std::move(filters));
    }
    return out;
}

std::vector<double> AudioSystemCore::powerAt(const LogBandAxis &axis, const Point &position,
                                             const AxisPaths &paths) const
{
    std::vector<CxDoubleVector> pressures;
    pressures.reserve(speakers.size());
    for (std::size_t k = 0; k < speakers.size(); ++k) {
        CxDoubleVector s(axis.edges.size());
        // The checked access throws if the snapshot covers fewer speakers than the system now has.
        addRadiatorPressures(s, speakers[k], axis, position, paths.paths.at(k), &paths.filters.at(k));
        pressures.push_back(std::move(s));
    }
    return combinePower(pressures, axis.edges);
}

std::vector<double> AudioSystemCore::combinePower(const std::vector<CxDoubleVector> &pressures,
                                                  const std::vector<double> &frequencies) const
{
    const std::size_t n = frequencies.size();
    std::vector<double> power(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        // Up to and including the limit, speakers add as complex pressures; above it their powers
        // add. Two equal pressures of 1 give 4 in the first case and 2 in the second, 3 dB apart.
        // The default limit corresponds to 250 Hz.
        if (frequencies[j] > coherenceLimit) {
            double sum = 0.0;
            for (const CxDoubleVector &p : pressures)
                sum += std::norm(p.at(j));
            power[j] = sum;
        } else {
            std::complex<double> sum(0.0, 0.0);
            for (const CxDoubleVector &p : pressures)
                sum += p.at(j);
            power[j] = std::norm(sum);
        }
    }
    return power;
}

std::vector<double> AudioSystemCore::powerAt(const std::vector<double> &frequencies, const Point &position) const
{
    std::vector<CxDoubleVector> pressures;
    pressures.reserve(speakers.size());
    for (const Speaker &s : speakers)
        pressures.push_back(speakerPressure(frequencies, position, s));
    return combinePower(pressures, frequencies);
}

std::vector<double> AudioSystemCore::powerAt(const LogBandAxis &axis, const Point &position) const
{
    std::vector<CxDoubleVector> pressures;
    pressures.reserve(speakers.size());
    for (const Speaker &s : speakers)
        pressures.push_back(speakerPressure(axis, position, s));
    return combinePower(pressures, axis.edges);
}

std::vector<double> AudioSystemCore::splCurveDb(const std::vector<double> &frequencies,
                                                const Point &position) const
{
    std::vector<double> levels = powerAt(frequencies, position);
    for (double &l : levels)
        l = levelDb(l);
    return levels;
}

double AudioSystemCore::levelDb(double power)
{
    // The floor turns zero power into about -3077 dB instead of minus infinity. A power of 4e-4 is
    // 1e6 times the reference and reads 60 dB. With the ratio as the first argument of std::max, a
    // NaN passes through and is not replaced by the floor.
    return 10.0 * std::log10(std::max(power / kReferencePower, kSmallestNormal));
}

// --- AudioSystem ---

AudioSystem::AudioSystem()
    : excitationFilter(std::make_shared<ExcitationSpectrumFilter>(grid, defaultBandAxis()))
{
}

// The base constructor moves only the base part of other, so its excitation filter is still there
// to be moved afterwards.
AudioSystem::AudioSystem(AudioSystem &&other) noexcept
    : AudioSystemCore(std::move(other)), excitationFilter(std::move(other.excitationFilter))
{
}

AudioSystem &AudioSystem::operator=(AudioSystem &&other) noexcept
{
    AudioSystemCore::operator=(std::move(other));
    excitationFilter = std::move(other.excitationFilter);
    return *this;
}

// Copies the lists but shares what they point to. Adding a speaker or connection to one system
// leaves the other alone, while gains, placements, radiators, the environment and the excitation
// are common to both. Inputs and outputs stay valid in either.
AudioSystem AudioSystem::sharedCopy() const
{
    AudioSystem copy;
    copy.grid = grid;
    copy.environment = environment;
    copy.speakers = speakers;
    copy.dsps = dsps;
    copy.connections = connections;
    copy.coherenceLimit = coherenceLimit;
    copy.excitationFilter = excitationFilter;
    return copy;
}

void AudioSystem::setExcitationSpectrum(std::shared_ptr<const ExcitationSpectrum> spectrum)
{
    // Changes the filter object in place, so systems made by sharedCopy get the new spectrum too.
    excitationFilter->setSpectrum(std::move(spectrum));
}

void AudioSystem::visit(const Input &start, const InputVisitor &onInput, const OutputVisitor &onOutput) const
{
    const FilterPtr excitation = excitationFilter;
    const PathInputVisitor inputWithExcitation = [&](const Input &in, const SerialFilter &f) {
        // The excitation goes on a copy because the walk keeps extending f; appended to f itself,
        // it would be counted again at later nodes.
        SerialFilter copy(f);
        copy.append(excitation);
        onInput(in, copy);
    };
    const PathOutputVisitor outputWithExcitation = [&](const Output &out, const SerialFilter &f) {
        SerialFilter copy(f);
        copy.append(excitation);
        onOutput(out, copy);
    };
    SerialFilter f(FrequencyGrid::defaultGrid());
    std::vector<Output> path;
    walk(f, start, inputWithExcitation, outputWithExcitation, path);
}

// Finds by how many dB the signal at the sources can rise before the first limit on the way to
// start is reached. The second member tells which kind it was: 0 a DSP output limiter, 1 a
// speaker, 2 a DSP input clip level. With no limit at all, the largest double and 1 come back.
AudioSystem::Headroom AudioSystem::minimumOverPaths(const Input &start) const
{
    Headroom result{kLargest, 1};
    auto keep = [&](double h, int limitedBy) {
        // The strict comparison keeps the node visited first when two are equal.
        if (result.value > h)
            result = {h, limitedBy};
    };
    const OutputVisitor onOutput = [&](const Output &out, const Filter &x) {
        const DSP &dsp = dspFor(out);
        double h = kLargest;
        const CxFloatVector xs = x.responseOnGrid();
        for (const Limiter &l : dsp.internal->limiters.at(out.index)) {
            // A limiter without a weighting counts all bins equally. The weighting is evaluated on
            // the path filter's own grid so that the bins match one by one.
            const CxFloatVector ws = l.weighting ? l.weighting->responseOn(x.grid()) : CxFloatVector(xs.size(), 1.0f);
            float sum = 0.0f;
            for (std::size_t i = 0; i < xs.size() && i < ws.size(); ++i)
                sum += std::norm(xs[i]) * std::norm(ws[i]);
            // Power against power: a limit of 4 with a weighted sum of 1 leaves about 6 dB. The
            // tightest of the output's limiters wins.
            h = std::min(h, 10.0 * std::log10(l.limit / sum));
        }
        keep(h, 0);
    };
    const InputVisitor onInput = [&](const Input &in, const Filter &x) {
        if (in.isSpeakerInput) {
            const Speaker &s = speakerFor(in);
            const std::optional<double> h = s.radiators.at(in.index)->headroomDb(x);
            // A radiator that cannot state its headroom aborts the whole search, as leaving it out
            // would make the result too high.
            if (!h)
                throw AudioSystemInconsistency("Speaker power undefined");
            keep(*h, 1);
            return;
        }
        const DSP::Internal *owner = nullptr;
        for (const DSP &d : dsps)
            if (d.internal.get() == in.owner)
                owner = d.internal.get();
        if (!owner)
            throw AudioSystemInconsistency("Input doesn't belong to DSP");
        double h = kLargest;
        // No clip levels means the DSP's inputs set no limit; once there are some, the visited
        // input needs its own entry or at() throws.
        if (!owner->inputClips.empty()) {
            std::vector<std::complex<double>> values(grid.binCount);
            x.evaluateOn(grid, values.data());
            double sum = 0.0;
            for (const auto &v : values)
                sum += std::norm(v);
            // The clip level is in dB already: at 20 dB, a power sum of 10 counts as 10 dB and
            // leaves 10 dB.
            h = owner->inputClips.at(in.index) - 10.0 * std::log10(sum);
        }
        keep(h, 2);
    };
    visit(start, onInput, onOutput);
    return result;
}

// Averages power over the axis by the trapezoidal rule, so uneven bands count by their width.
// Without an excitation, edges 1, 2, 4 with powers 2, 4, 4 give 0.5 / 3 * (1 * 6 + 2 * 8), about
// 3.67. Fewer than two edges enclose no band and give NaN.
double AudioSystem::meanPower(const LogBandAxis &axis, const std::vector<double> &powers) const
{
    const std::vector<double> &x = axis.edges;
    const std::size_t n = x.size();
    if (n < 2)
        return std::numeric_limits<double>::quiet_NaN();
    if (powers.size() < n)
        throw std::out_of_range("Fewer powers than band edges.");
    if (!excitationFilter->excitation()) {
        double sum = 0.0;
        for (std::size_t i = 1; i < n; ++i)
            sum += (x[i] - x[i - 1]) * (powers[i] + powers[i - 1]);
        return 0.5 / (x[n - 1] - x[0]) * sum;
    }
    // There is one weight per band, so n edges need n - 1 of them, and w[i - 1] belongs to the
    // band that ends at edge i.
    const std::vector<double> w = excitationFilter->bandWeights(axis);
    if (w.size() < n - 1)
        throw AudioSystemInconsistency("Band axis not covered by excitation");
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i)
        sum += (x[i] - x[i - 1]) * (powers[i] + powers[i - 1]) * w[i - 1];
    return 0.5 / excitationFilter->grid().step * sum;
}

double AudioSystem::totalSplDb(const LogBandAxis &axis, const Point &position) const
{
    // The mean is taken over powers and converted to dB last. Averaging dB values would differ:
    // powers of 1 and 100 average to 50.5, about 17 dB, whereas their levels of 0 and 20 dB
    // average to 10.
    return levelDb(meanPower(axis, powerAt(axis, position)));
}

} // namespace Ost
