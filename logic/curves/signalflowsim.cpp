/*
 * Builds the graph of curve calculators for a preset and gives access to it by curve id.
 * rebuildRouting() works out which inputs feed which outputs, brings the sample rate and frequency
 * list up to date and then has rebuildCalculators() replace the whole graph. Changes to input
 * types, to the sample rate or to the device's direct children lead back to rebuildRouting(). The
 * calculators' announcements pass through two handlers, which drop those of replaced calculators,
 * start FIR designs at once and report when the last FIR is done. The query methods answer with an
 * empty or neutral value for an unknown id.
 */
#include "logic/curves/signalflowsim.h"

#include "core/binary/presettreeutils.h"
#include "core/dsp/logspace.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "logic/curves/crossovercurvecalculator.h"
#include "logic/curves/fircurvecalculator.h"
#include "logic/curves/firsourcecurvecalculator.h"
#include "logic/curves/iircurvecalculator.h"
#include "logic/curves/measurementcurvecalculator.h"
#include "logic/curves/netfiltercurvecalculator.h"
#include "logic/curves/netfilterpluscurvecalculator.h"
#include "logic/curves/outputcurvecalculator.h"
#include "logic/curves/sumcurvecalculator.h"
#include "logic/curves/totalcurvecalculator.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"

#include <QDebug>
#include <QMap>

#include <algorithm>
#include <exception>
#include <set>

namespace Tav {

namespace {

const Ost::TIAddr kDevice{"device"};

} // namespace

SignalFlowSim::SignalFlowSim(Ost::DPreset *preset, MeasurementListModel *measurements, QObject *parent)
    : QObject(parent), m_preset(preset), m_measurements(measurements)
{
    // Queued connections copy their arguments through the meta-type system, so the types are
    // registered before the first connect.
    registerFullCurveIdMetaType();
    qRegisterMetaType<Ost::TIAddr>();
    qRegisterMetaType<Ost::ChangeType>();
    connect(preset, &Ost::DPreset::presetChanged, this, &SignalFlowSim::rebuildRouting);
    // Queued, so the rebuild runs from the event loop once the code that changed the structure has
    // returned, not in the middle of its work.
    connect(preset, &Ost::DPreset::structureChanged, this, &SignalFlowSim::onStructureChanged,
            Qt::QueuedConnection);
    connect(preset, &Ost::DPreset::valueChanged, this, &SignalFlowSim::onValueChanged);
    // The list must exist before the first rebuild: rebuildRouting() renews it only when the
    // preset's rate differs from m_sampleRate, yet hands it to the calculators in either case.
    updateFrequencies();
    rebuildRouting();
}

SignalFlowSim::~SignalFlowSim() = default;

void SignalFlowSim::updateFrequencies()
{
    // The points run from 20 Hz to half the sample rate, for example to 24000 Hz at 48000 Hz.
    m_frequencies = Ost::logSpace(1000, 20.0, m_sampleRate * 0.5);
}

void SignalFlowSim::rebuildRouting()
{
    m_routing.clear();
    QVector<int> inputTypes;
    QVector<int> outputTypes;
    // Input 0 stands for all the inputs: if it has no input type, the preset is treated as having
    // none.
    if (!m_preset->contains(Ost::TIAddr{"device", "input", 0, "inputtype"})) {
        // Without input types one input feeds every output.
        inputTypes = {0};
        // The lower bound of 0 keeps a negative count from becoming a vector size.
        outputTypes = QVector<int>(std::max(0, m_preset->childCount(kDevice, QStringLiteral("output"))), 0);
    } else {
        inputTypes = intValuesAt(
            *m_preset, Ost::TIAddr::pattern({"device", "input", Ost::TIAddr::AnyIndex(), "inputtype"}));
        outputTypes = intValuesAt(
            *m_preset, Ost::TIAddr::pattern({"device", "output", Ost::TIAddr::AnyIndex(), "inputtype"}));
    }
    for (int i = 0; i < inputTypes.size(); ++i) {
        // Positions in the two type lists serve as channel indices. If only the types at positions
        // 0 and 2 are compatible with this input, its outputs become {0, 2}.
        const QSet<int> compatible = compatibleInputTypes(inputTypes.at(i));
        QList<int> outputs;
        for (int j = 0; j < outputTypes.size(); ++j) {
            if (compatible.contains(outputTypes.at(j)))
                outputs.append(j);
        }
        // An input without a compatible output is still entered, with an empty list, so it gets
        // its own calculators later.
        m_routing.insert(i, outputs);
    }

    const double fs = Ost::presetSampleRate(m_preset);
    // The rate and the frequency list are renewed before the calculators are built, since these
    // receive the list in their constructors. Listeners to samplerateChanged still meet the
    // previous calculators; routingChanged follows once the new graph is in place.
    if (fs != m_sampleRate) {
        m_sampleRate = fs;
        updateFrequencies();
        Q_EMIT samplerateChanged();
    }
    rebuildCalculators();
    Q_EMIT routingChanged();
}

void SignalFlowSim::rebuildCalculators()
{
    m_calculators.clear();

    // Outputs and inputs in increasing order: the same graph, and the same log, every time.
    std::set<int> used;
    // An output that no input feeds is not in this set and gets no calculators. One fed by several
    // inputs appears once.
    for (const QList<int> &outputs : qAsConst(m_routing))
        used.insert(outputs.begin(), outputs.end());
    QList<int> inputs = m_routing.keys();
    std::sort(inputs.begin(), inputs.end());

    QMap<int, std::shared_ptr<CurveCalculator>> outputTotals;
    const Ost::TIAddr micDistance{"device", "measurement-mic-distance"};
    for (int n : used) {
        const Ost::TIAddr out = outputAddress(n);
        // A preset from a file or a device may lack an item a calculator needs; that output's curves are
        // left out, the others go on.
        try {
            QVector<Ost::TIAddr> feeding;
            for (int i : qAsConst(inputs)) {
                if (m_routing.value(i).contains(n))
                    feeding.append(Ost::inputPath(i));
            }
            // The order follows the dependencies: the measurement feeds the pre-FIR response,
            // which feeds the FIR, and the total and net filter build on these. Each constructor
            // takes its sources as finished objects.
            auto measurement = std::make_shared<MeasurementCurveCalculator>(
                m_measurements, m_preset, out.child(QStringLiteral("measurement-id")), micDistance);
            auto preFir =
                std::make_shared<FirSourceCurveCalculator>(measurement, m_preset, out, m_measurements);
            auto fir = std::make_shared<FirCurveCalculator>(preFir, m_frequencies, m_preset, out);
            auto total = std::make_shared<OutputCurveCalculator>(preFir, fir, m_preset, out);
            auto iir = std::make_shared<IirCurveCalculator>(m_frequencies, m_preset, out, FullCurveId::Iir);
            auto crossover = std::make_shared<CrossoverCurveCalculator>(fir, m_preset, out);
            auto netFilter = std::make_shared<NetFilterCurveCalculator>(fir, m_preset, out, feeding);
            auto netFilterPlus = std::make_shared<NetFilterPlusCurveCalculator>(netFilter, m_preset, out);
            // Registration waits until all eight exist. If a constructor throws, none of this
            // output's calculators has been entered, so no part of its graph can be found by id.
            for (const std::shared_ptr<CurveCalculator> &c :
                 std::initializer_list<std::shared_ptr<CurveCalculator>>{measurement, preFir, fir, total, iir,
                                                                         netFilter, netFilterPlus, crossover})
                registerCalculator(c);
            outputTotals.insert(n, total);
        } catch (const std::exception &e) {
            qCritical().noquote() << "Failed to build the curves of" << out.toString() << e.what();
        }
    }

    for (int i : qAsConst(inputs)) {
        const Ost::TIAddr in = Ost::inputPath(i);
        try {
            QList<std::shared_ptr<CurveCalculator>> totals;
            // Outputs whose construction failed have no total and are passed over: if input 0
            // feeds 0, 1 and 2 and output 1 failed, the sum is built from 0 and 2.
            for (int n : m_routing.value(i)) {
                if (outputTotals.contains(n))
                    totals.append(outputTotals.value(n));
            }
            auto sum = std::make_shared<SumCurveCalculator>(totals, m_preset, i);
            auto total = std::make_shared<TotalCurveCalculator>(sum, m_preset, in);
            // These three share one input item and differ in their choice of items: master and
            // room split the EQs by their flag, while Iir takes all the EQs and the filters.
            auto master =
                std::make_shared<IirCurveCalculator>(m_frequencies, m_preset, in, FullCurveId::MasterEq);
            auto room =
                std::make_shared<IirCurveCalculator>(m_frequencies, m_preset, in, FullCurveId::RoomEq);
            auto iir = std::make_shared<IirCurveCalculator>(m_frequencies, m_preset, in, FullCurveId::Iir);
            for (const std::shared_ptr<CurveCalculator> &c :
                 std::initializer_list<std::shared_ptr<CurveCalculator>>{sum, total, master, room, iir})
                registerCalculator(c);
        } catch (const std::exception &e) {
            qCritical().noquote() << "Failed to build the curves of" << in.toString() << e.what();
        }
    }
}

void SignalFlowSim::registerCalculator(const std::shared_ptr<CurveCalculator> &calculator)
{
    // The lambdas capture the raw pointer. A shared pointer held in the calculator's own
    // connection would keep the calculator alive for good.
    CurveCalculator *c = calculator.get();
    m_calculators.insert(c->id(), calculator);
    // The calculator is the context: its queued announcements die with it.
    connect(c, &CurveCalculator::resultInvalidated, c,
            [this, c](Tav::FullCurveId id) { onCalculatorInvalidated(c, id); });
    connect(c, &CurveCalculator::resultCompleted, c,
            [this, c](Tav::FullCurveId id) { onCalculatorCompleted(c, id); });
}

void SignalFlowSim::onCalculatorInvalidated(CurveCalculator *calculator, const FullCurveId &id)
{
    // After a rebuild the same id can belong to a new calculator. Comparing the pointers drops a
    // late announcement from the old one, and also one whose id is no longer in the map.
    if (m_calculators.value(id).get() != calculator)
        return;
    Q_EMIT resultInvalidated(id);
    if (id.kind == FullCurveId::Fir) {
        // The flag is set before the request, so that a design that finishes immediately already
        // finds it set. The invalidation has gone out by then too, which lets listeners see it
        // ahead of the completion.
        m_firsPending = true;
        // The designs start at once, whether or not a plot shows them.
        calculator->request();
    }
}

void SignalFlowSim::onCalculatorCompleted(CurveCalculator *calculator, const FullCurveId &id)
{
    if (m_calculators.value(id).get() != calculator)
        return;
    // With two FIRs pending, the first completion finds the other unfinished and passes on just
    // its own result; the second one clears the flag and emits allFirsCompleted ahead of
    // resultCompleted. The flag keeps a further completion from repeating the signal until a FIR
    // is invalidated again.
    if (id.kind == FullCurveId::Fir && m_firsPending && namesForKey()) {
        m_firsPending = false;
        Q_EMIT allFirsCompleted();
    }
    Q_EMIT resultCompleted(id);
}

void SignalFlowSim::onValueChanged(const Ost::TIAddr &addr)
{
    if (addr.isEmpty())
        return;
    const QString &last = addr.last().tag;
    // A target delay leaves the routing alone and is only passed on, with the index of the output
    // found in its address. Input types and the sample rate shape the graph itself and need a
    // rebuild.
    if (last == QLatin1String("target-delay") && addr.containsTag(QStringLiteral("crossover-fir"))) {
        Q_EMIT latencyChanged(addr.indexOf(QStringLiteral("output")), m_preset->value(addr).toDouble());
    } else if (last == QLatin1String("inputtype") || last == QLatin1String("samplerate")) {
        rebuildRouting();
    }
}

void SignalFlowSim::onStructureChanged(const Ost::TIAddr &parent, Ost::ChangeType, const Ost::TIAddr &)
{
    // Only children of the device itself, such as channels, change the graph. An EQ added to a
    // channel has that channel as parent and causes no rebuild.
    if (parent == kDevice)
        rebuildRouting();
}

CurveCalculator *SignalFlowSim::calculatorOf(const FullCurveId &id) const
{
    // An id without an entry gives an empty shared pointer, hence null here; callers test for it.
    CurveCalculator *c = m_calculators.value(id).get();
    if (!c)
        qWarning().noquote() << "No curve calculator for" << id.toString();
    return c;
}

// Null for an unknown id as well as for a calculator of another type, since a dynamic_cast of null
// is null.
FirCurveCalculator *SignalFlowSim::firOf(const FullCurveId &id) const
{
    return dynamic_cast<FirCurveCalculator *>(calculatorOf(id));
}

// Asks the map directly, so probing for a curve that does not exist logs no warning.
bool SignalFlowSim::hasCurve(const FullCurveId &id) const
{
    return m_calculators.contains(id);
}

bool SignalFlowSim::isCurveComplete(const FullCurveId &id) const
{
    const CurveCalculator *c = calculatorOf(id);
    return c && c->state() == CurveCalculator::StateComplete;
}

void SignalFlowSim::requestCurve(const FullCurveId &id)
{
    // An unknown id is logged and otherwise ignored.
    if (CurveCalculator *c = calculatorOf(id))
        c->request();
}

Ost::SampledResponse SignalFlowSim::curve(const FullCurveId &id) const
{
    const CurveCalculator *c = calculatorOf(id);
    return c ? c->curve() : Ost::SampledResponse();
}

Ost::SampledResponse SignalFlowSim::curveOn(const FullCurveId &id, const Ost::FrequencyGrid &grid) const
{
    const CurveCalculator *c = calculatorOf(id);
    return c ? c->curveOn(grid) : Ost::SampledResponse();
}

Ost::ComplexCurve SignalFlowSim::extraCurveData(const FullCurveId &id) const
{
    const CurveCalculator *c = calculatorOf(id);
    return c ? c->extraCurveData() : Ost::ComplexCurve();
}

const Ost::Filter *SignalFlowSim::filterOf(const FullCurveId &id) const
{
    const CurveCalculator *c = calculatorOf(id);
    // This test must precede the cast below only for the final call on c; the cast itself accepts
    // null.
    if (!c)
        return nullptr;
    // The identity that stands in for a FIR that could not be had must not be stored as the output's FIR.
    if (const auto *fir = dynamic_cast<const FirCurveCalculator *>(c); fir && fir->isFirFailed())
        return nullptr;
    return c->filter();
}

QList<CurveCalculator::ResultType> SignalFlowSim::resultTypesOf(const FullCurveId &id) const
{
    // Looked up without calculatorOf(), so an unknown id quietly gives an empty list. The shared
    // pointer keeps the calculator alive during the call.
    const std::shared_ptr<CurveCalculator> c = m_calculators.value(id);
    return c ? c->resultTypes() : QList<CurveCalculator::ResultType>();
}

int SignalFlowSim::firEnergyCentroid(const FullCurveId &id) const
{
    const FirCurveCalculator *fir = firOf(id);
    // -1 stands for an id that is unknown or does not belong to a FIR.
    return fir ? fir->energyCentroid() : -1;
}

Ost::DelayValue SignalFlowSim::firPreDelay(int output) const
{
    const FirCurveCalculator *fir = firOf(FullCurveId{FullCurveId::Fir, FullCurveId::Output, output});
    return fir ? fir->preFirDelay() : Ost::DelayValue();
}

// True once each FIR calculator is complete, and also when there is none. Other kinds are not
// considered. onCalculatorCompleted() relies on it to recognise the last FIR.
bool SignalFlowSim::namesForKey() const
{
    for (auto it = m_calculators.cbegin(); it != m_calculators.cend(); ++it) {
        if (it.key().kind == FullCurveId::Fir && it.value()->state() != CurveCalculator::StateComplete)
            return false;
    }
    return true;
}

bool SignalFlowSim::hasInputEq() const
{
    // Asks what the preset's description allows, not what is there: an input that may have EQs
    // counts even while it has none.
    return m_preset->description()->maxChildren(QStringLiteral("input"), QStringLiteral("eq")) > 0;
}

bool SignalFlowSim::isOutputMuted(int output) const
{
    const Ost::TIAddr mute = outputAddress(output).child(QStringLiteral("mute"));
    // A preset without the mute item counts as not muted; the check for its presence comes before
    // the read.
    return m_preset->contains(mute) && m_preset->value(mute).toBool();
}

int SignalFlowSim::inputCount() const
{
    return m_preset->childCount(kDevice, QStringLiteral("input"));
}

QString SignalFlowSim::outputCaption(int output) const
{
    return outputChannelCaption(*m_preset, output);
}

double SignalFlowSim::firTargetDelay(int output) const
{
    const Ost::TIAddr delay =
        outputAddress(output).child(QStringLiteral("crossover-fir")).child(QStringLiteral("target-delay"));
    // A missing crossover FIR or delay item reads as 0.
    return m_preset->contains(delay) ? m_preset->value(delay).toDouble() : 0.0;
}

} // namespace Tav
