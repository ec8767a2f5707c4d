/*
 * Produces the FIR of one output and publishes its delayed response. compute() takes one of three
 * routes: the identity or the preset's taps are set and published at once, while a design starts
 * on the thread pool and is published later by onDesignFinished(). The routes meet in
 * finishComputation(), which derives the centroid and the extra curve from m_filter and
 * m_preFirDelay, so both must be set before it runs. m_origin remembers the route, and
 * isAffectedBy() uses it to tell the commit of a designed FIR from a real change of source.
 */
#include "logic/curves/fircurvecalculator.h"

#include "core/dsp/channelcrossovertarget.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/curves/crossovertargetassembly.h"
#include "logic/curves/curveresponse.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetutils.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent>

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>

namespace Tav {

namespace {

constexpr double kFirTwoPi = boost::math::double_constants::two_pi;
const QString kFirCrossoverFir = QStringLiteral("crossover-fir");
const QString kFirAlgorithmId = QStringLiteral("algorithm-id");

FullCurveId firCurveId(const Ost::TIAddr &address)
{
    // last() needs an element, so an empty address gets the input id with index −1 instead.
    if (address.isEmpty())
        return FullCurveId{FullCurveId::Fir, FullCurveId::Input, -1};
    const bool output = address.last().tag == QLatin1String("output");
    return FullCurveId{FullCurveId::Fir, output ? FullCurveId::Output : FullCurveId::Input, address.last().index};
}

Ost::FrequencyGrid firDesignGrid(double fs)
{
    // Bins 0 to 32768 lie π·fs/32768 rad/s apart, so the last one falls on π·fs, the Nyquist
    // frequency: at 48 kHz they are about 0.732 Hz apart and end at 24 kHz.
    return Ost::FrequencyGrid{fs, 32769, boost::math::double_constants::pi * fs / 32768.0, 0.0};
}

// Between the FIR's bins; 0 from the last bin's upper half on, where the FIR has no spectrum.
std::complex<double> firResponseAt(const Ost::FirFilter &fir, double frequencyHz)
{
    const double omega = kFirTwoPi * frequencyHz;
    const double index = omega / fir.grid().step;
    // The negated form also sends a NaN index to 0. With 5 spectrum bins, index 4.4 is still
    // interpolated and 4.5 gives 0.
    if (!(index >= 0.0 && index < double(fir.spectrum().size()) - 0.5))
        return {};
    return fir.interpolatedResponse(omega);
}

} // namespace

FirCurveCalculator::FirCurveCalculator(std::shared_ptr<CurveCalculator> source, QVector<double> frequencies,
                                       Ost::DPreset *preset, const Ost::TIAddr &outputAddress, DesignFunction design)
    : CurveCalculatorBase(firCurveId(outputAddress), preset), m_preset(preset), m_output(outputAddress),
      m_source(source), m_frequencies(std::move(frequencies)), m_watcher(new QFutureWatcher<FirDesignOutcome>(this)),
      m_design(std::move(design))
{
    const int n = outputAddress.isEmpty() ? -1 : outputAddress.last().index;
    // A side with a lock address ties this FIR to the neighbour's crossover FIR, so edits there
    // must reach this output as well as edits of the lock itself.
    for (int side : {0, 1}) {
        const Ost::TIAddr lock = crossoverLockOf(preset, n, side);
        if (!lock.isEmpty())
            watchedAddresses << lock << neighbourCrossoverFirAddress(preset, lock, side);
    }
    const QList<Ost::TIAddr> inputs = referencedInputs(*preset, outputAddress);
    // Of several referenced inputs, just the first one's global target is watched.
    if (!inputs.isEmpty())
        watchedAddresses << inputs.first().child(QStringLiteral("global-fir-target"));
    watchedAddresses << outputAddress;
    // m_source took its copy in the initialiser list, so the parameter can be moved from here.
    addDependency(std::move(source));
    // The watcher belongs to the calculator and signals in its thread, so the outcome is stored
    // there and not on the pool thread.
    connect(m_watcher, &QFutureWatcher<FirDesignOutcome>::finished, this, &FirCurveCalculator::onDesignFinished);
}

// A design still running finishes on the pool; its FIR goes with the future.
FirCurveCalculator::~FirCurveCalculator() = default;

QList<CurveCalculator::ResultType> FirCurveCalculator::resultTypes() const
{
    return {ExtraDataResult, FilterResult, CurveOnGridResult};
}

std::complex<double> FirCurveCalculator::delayedResponse(double frequencyHz) const
{
    // A delay of t seconds turns the phase by −2πft and keeps the magnitude: 0.25 ms at 1000 Hz
    // gives −π/2. m_filter is read unchecked, so callers must have set it.
    return Ost::complexProduct(firResponseAt(*m_filter, frequencyHz),
                               std::polar(1.0, -kFirTwoPi * frequencyHz * m_preFirDelay.seconds));
}

Ost::SampledResponse FirCurveCalculator::curveOn(const Ost::FrequencyGrid &grid) const
{
    Ost::SampledResponse r;
    r.grid = grid;
    // Before the first computation the grid comes back with no values.
    if (!m_filter)
        return r;
    const std::vector<double> f = gridFrequencies(grid);
    r.values.resize(f.size());
    for (std::size_t j = 0; j < f.size(); ++j)
        r.values[j] = std::complex<float>(delayedResponse(f[j]));
    return r;
}

void FirCurveCalculator::compute()
{
    const Ost::TreeItem *item = m_preset->item(m_output);
    const Ost::TreeItem *settings = item->child(kFirCrossoverFir);
    // Read before any route is chosen, because each published response includes this delay and the
    // grids below take their sample rate from it.
    m_preFirDelay = delayWithUnitAt(*m_preset, m_output.child(QStringLiteral("pre-fir-delay")), Ost::DelaySamples);
    const double fs = m_preFirDelay.sampleRate;

    bool identity = !childReadsTrue(settings, QStringLiteral("active"));
    if (const Ost::TreeItem *inputType = item->findChild(QStringLiteral("inputtype"))) {
        const int type = inputType->value().toInt();
        // The cast wraps negative types to large numbers, so one comparison rejects both −1 and
        // 26. The check also runs when the crossover FIR is inactive, so a bad type throws in that
        // case too.
        if (quint32(type) > 25u)
            throw Ost::TreeItemDataOutOfRange(type, QStringLiteral("inputtype"));
        // Type 16 forces the identity even when the crossover FIR is active.
        identity = identity || type == 16;
    }
    if (identity) {
        m_filter = Ost::FirFilter::create(1, Ost::FrequencyGrid::forSampleRate(fs));
        m_origin = Origin::Identity;
        m_failed = false;
        finishComputation();
        return;
    }

    const Ost::FrequencyGrid designGrid = firDesignGrid(fs);
    const int algorithm = settings->childValue(kFirAlgorithmId).toInt();
    // With any id but 0 the taps come from the preset; nothing is designed and the source curve is
    // not read.
    if (algorithm != 0) {
        qDebug() << "FIR has AlgorithmId:" << algorithm;
        m_filter = Ost::makeFirFilterFromItem(item->child(QStringLiteral("fir")), designGrid, true);
        m_origin = Origin::Stored;
        m_failed = false;
        finishComputation();
        return;
    }

    Ost::FirDesignSpec designSpec = Ost::FirDesignSpec::fromItem(settings);
    const Ost::SampledResponse source = m_source->curve();
    // The pre-FIR delay already supplies part of the target, so the FIR gets the rest, held
    // between 0 and its own length. With 4800 taps at 48 kHz (100 ms) and a pre-delay of 10 ms, a
    // 30 ms target leaves 20 ms and a 150 ms target is capped at 100 ms. The measurement's offset
    // is added after this clamp and is not limited by it.
    designSpec.targetDelay = std::max(0.0, std::min(double(designSpec.taps) / fs, designSpec.targetDelay - m_preFirDelay.seconds));
    // The microphone's time of flight lies in the measurement the FIR equalises.
    if (designSpec.equalizeMeasurement)
        designSpec.targetDelay += source.grid.offsetMs / 1000.0;
    // Built before the task starts because it needs the preset, which the pool thread then does
    // not have to read.
    const Ost::ChannelCrossoverTarget target =
        makeChannelCrossoverTarget(m_preset, m_output.last().index, globalFirTargetFilters(m_preset));

    // The task owns copies of everything it reads; the calculator may be gone when it ends.
    const DesignFunction design = m_design;
    const Ost::CxFloatVector values = source.values;
    const Ost::FrequencyGrid valuesGrid = source.grid;
    // Naming a member inside the lambda would capture this, hence the locals above. setFuture()
    // replaces the future being watched, so the finished signal speaks for the latest design.
    m_watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [=]() -> FirDesignOutcome {
        FirDesignOutcome outcome;
        // An exception that escaped would be thrown again by result() in onDesignFinished(). It
        // becomes an error text here, and a null FIR is treated the same way.
        try {
            outcome.filter = design(values, valuesGrid, designSpec, target, designGrid);
            if (!outcome.filter)
                outcome.error = QStringLiteral("no FIR designed");
        } catch (const std::exception &e) {
            outcome.error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            outcome.error = QStringLiteral("unknown error");
        }
        return outcome;
    }));
}

void FirCurveCalculator::onDesignFinished()
{
    const QFuture<FirDesignOutcome> future = m_watcher->future();
    // A cancelled future can end without a result, and result() must not be called then; the empty
    // outcome leads into the failure branch.
    const FirDesignOutcome outcome = future.resultCount() > 0 ? future.result() : FirDesignOutcome{};
    if (outcome.filter) {
        m_filter = outcome.filter;
        m_origin = Origin::Designed;
        m_failed = false;
    } else {
        qCritical().noquote() << "FIR design failed for" << id().toString() << outcome.error;
        useIdentity();
        m_failed = true;
    }
    finishComputation();
}

void FirCurveCalculator::useIdentity()
{
    // Takes the rate from the preset and not from m_preFirDelay, so it does not depend on an
    // earlier compute() having filled that.
    m_filter = Ost::FirFilter::create(1, Ost::FrequencyGrid::forSampleRate(Ost::presetSampleRate(m_preset)));
    m_origin = Origin::Identity;
}

void FirCurveCalculator::finishComputation()
{
    // Needs a non-null m_filter, which each route sets before calling.
    m_energyCentroid = int(std::lround(m_filter->energyCentroid()));
    std::vector<std::complex<double>> response(std::size_t(m_frequencies.size()));
    for (int i = 0; i < m_frequencies.size(); ++i)
        response[std::size_t(i)] = delayedResponse(m_frequencies[i]);
    m_extraData.values = std::move(response);
    m_extraData.frequencies.assign(m_frequencies.begin(), m_frequencies.end());
    // Comes last, so that listeners woken by it read the new centroid and curve.
    notifyCompleted();
}

// Fills the extra curve as finishComputation() does, but sends no notification and sets the
// centroid to 0 without asking the filter.
void FirCurveCalculator::resetResult()
{
    // For display only: the designer must not store this as the output's FIR.
    useIdentity();
    m_failed = true;
    m_energyCentroid = 0;
    std::vector<std::complex<double>> response(std::size_t(m_frequencies.size()));
    for (int i = 0; i < m_frequencies.size(); ++i)
        response[std::size_t(i)] = delayedResponse(m_frequencies[i]);
    m_extraData.values = std::move(response);
    m_extraData.frequencies.assign(m_frequencies.begin(), m_frequencies.end());
}

bool FirCurveCalculator::isAffectedBy(const Ost::TIAddr &addr)
{
    const QString last = addr.isEmpty() ? QString() : addr.last().tag;
    if (last == kFirAlgorithmId) {
        // The designer's commit of a designed FIR (0 → 3) keeps it; any other switch changes where this
        // output's FIR comes from. A neighbour's id does not matter.
        if (!addr.startsWith(m_output))
            return false;
        // An id that is gone from the preset reads −1, which is not 3 and so counts as a change.
        // Id 3 keeps the FIR only if it was designed here; after an identity or stored FIR it
        // leads to a new computation.
        const int algorithm = m_preset->contains(addr) ? m_preset->value(addr).toInt() : -1;
        return !(m_origin == Origin::Designed && algorithm == 3);
    }
    // The algorithm id carries this tag too and therefore had to be settled above. Any other
    // crossover setting counts, a neighbour's included.
    if (addr.containsTag(kFirCrossoverFir))
        return true;
    // The size test keeps the index size − 2 in range; the delay must sit directly below an
    // output.
    if (last == QLatin1String("pre-fir-delay") && addr.size() >= 2 && addr.at(addr.size() - 2).tag == QLatin1String("output"))
        return true;
    if (last == QLatin1String("overlap-active") || last == QLatin1String("overlap-ratio"))
        return true;
    if (addr.containsTag(QStringLiteral("global-fir-target")))
        return true;
    // New taps for a FIR taken from the preset (an import, a copy from another preset).
    if (last == QLatin1String("fir") && addr.parent() == m_output) {
        // compute() reads the "fir" child only for an id other than 0, so new taps are ignored
        // while the id is 0.
        const Ost::TIAddr algorithm = m_output.child(kFirCrossoverFir).child(kFirAlgorithmId);
        return m_preset->contains(algorithm) && m_preset->value(algorithm).toInt() != 0;
    }
    return false;
}

} // namespace Tav
