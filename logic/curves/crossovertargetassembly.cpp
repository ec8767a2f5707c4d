/*
 * Turns preset settings into the filters and edge corrections an output's FIR design starts from.
 * A caller first builds one filter per input with globalFirTargetFilters() and hands that list to
 * makeChannelCrossoverTarget() for each output. That function looks up a lock for either side of
 * the output, follows it to the neighbour's settings and adds the filter of the first referenced
 * input. Nothing is cached between calls, so a changed preset needs a new target.
 */
#include "logic/curves/crossovertargetassembly.h"

#include "core/dsp/bypassfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"
#include "logic/presets/ampmapping.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"

#include <QDebug>
#include <QVariant>

namespace Tav {

namespace {

const QString kTargetCrossoverFir = QStringLiteral("crossover-fir");

} // namespace

Ost::TIAddr crossoverLockOf(const Ost::DPreset *preset, int outputIndex, int side)
{
    // The side names the edge, and the output sits at the opposite entry of the map. With
    // output-map {2, 3} in lock 0, output 3 finds the lock for side 0 and output 2 finds it for
    // side 1.
    const int entry = side == 0 ? 1 : 0;
    const QList<QVariant> outputs =
        preset->valuesAt(Ost::TIAddr::pattern({"device", "xover-lock", Ost::TIAddr::AnyIndex(), "output-map", entry}));
    // The position in the returned list serves directly as the lock's index.
    const int c = outputs.indexOf(QVariant(outputIndex));
    if (c < 0)
        return Ost::TIAddr();
    return Ost::TIAddr{"device", "xover-lock", c};
}

Ost::TIAddr neighbourCrossoverFirAddress(const Ost::DPreset *preset, const Ost::TIAddr &lock, int side)
{
    // Reads the entry crossoverLockOf() did not match: for output 3 in the map {2, 3}, side 0
    // reads entry 0 and yields output 2.
    const int m = preset->value(lock.child(QStringLiteral("output-map"), side == 0 ? 0 : 1)).toInt();
    return outputAddress(m).child(kTargetCrossoverFir);
}

std::shared_ptr<Ost::Filter> inputGlobalFirTarget(const Ost::DPreset *preset, double sampleRate, int inputIndex)
{
    const Ost::TreeItem *target =
        preset->findItem(Ost::TIAddr{"device", "input", inputIndex, "global-fir-target"});
    // A missing target still yields a filter, never null, so the list built from these results
    // keeps one entry per input.
    if (!target)
        return std::make_shared<Ost::BypassFilter>(Ost::FrequencyGrid::forSampleRate(sampleRate));
    auto chain = std::make_shared<Ost::SerialFilter>(Ost::FrequencyGrid::forSampleRate(48000.0));
    for (const Ost::TreeItem *eq : target->children(QStringLiteral("eq"))) {
        if (childReadsTrue(eq, QStringLiteral("active")))
            chain->append(Ost::makeBiquadFilterFromItem(eq, sampleRate));
    }
    return chain;
}

std::vector<std::shared_ptr<Ost::Filter>> globalFirTargetFilters(const Ost::DPreset *preset)
{
    const double fs = Ost::presetSampleRate(preset);
    std::vector<std::shared_ptr<Ost::Filter>> filters;
    // Inputs are visited in index order without skipping any, because makeChannelCrossoverTarget()
    // uses the input index as the position in this list.
    for (int k : makeIndexRange(0, preset->childCount(Ost::TIAddr{"device"}, QStringLiteral("input"))))
        filters.push_back(inputGlobalFirTarget(preset, fs, k));
    return filters;
}

Ost::ChannelCrossoverTarget makeChannelCrossoverTarget(Ost::DPreset *preset, int outputIndex,
                                                       const std::vector<std::shared_ptr<Ost::Filter>> &inputFilters)
{
    const Ost::TIAddr out = outputAddress(outputIndex);
    const QList<Ost::TIAddr> inputs = referencedInputs(*preset, out);
    Ost::ChannelCrossoverTarget target(preset, out.child(kTargetCrossoverFir));
    for (int side : {0, 1}) {
        const Ost::TIAddr lock = crossoverLockOf(preset, outputIndex, side);
        if (lock.isEmpty())
            continue;
        const Ost::TIAddr neighbour = neighbourCrossoverFirAddress(preset, lock, side);
        const Ost::TIAddr active = lock.child(QStringLiteral("overlap-active"));
        // Each contains() test comes before the value it guards is needed; an absent or inactive
        // overlap, or a neighbour without crossover settings, leaves that edge uncorrected.
        if (!preset->contains(active) || !preset->value(active).toBool() || !preset->contains(neighbour))
            continue;
        // Both outputs of a lock read the same ratio and use complementary shares: with 0.3 and
        // the map {2, 3}, output 3 passes 0.3 to its second edge and output 2 passes 0.7 to its
        // first.
        const double ratio = preset->value(lock.child(QStringLiteral("overlap-ratio"))).toDouble();
        if (side == 0)
            target.updateSecondEdge(neighbour, ratio);
        else
            target.updateFirstEdge(neighbour, 1.0 - ratio);
    }
    // An output without inputs, or an empty filter list, simply gets no edge filter and no
    // warning.
    if (!inputs.isEmpty() && !inputFilters.empty()) {
        const int k = inputs.first().last().index;
        if (k >= 0 && std::size_t(k) < inputFilters.size())
            target.setEdgeFilter(inputFilters[std::size_t(k)]);
        else
            qWarning() << "No global FIR target for input" << k;
    }
    return target;
}

} // namespace Tav
