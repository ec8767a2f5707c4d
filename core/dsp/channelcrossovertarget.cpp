/*
 * Builds the wanted complex response of one crossover output from preset items and evaluates it
 * per angular frequency. Construction and the two edge updates read the preset and turn its items
 * into filter chains; response() then works on those chains alone. An update replaces a
 * neighbour's target and the matching overlap together, so response() tests only the neighbour
 * pointer before it uses both. Updates leave the output's own target as it was built at
 * construction.
 */
#include "core/dsp/channelcrossovertarget.h"

#include "core/dsp/iirfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <QDebug>

#include <cmath>

namespace Ost {

namespace {

// h + (|e| − (|h| + |n|))·weight in the direction of h: the phase of h stays, only its magnitude moves.
std::complex<double> corrected(std::complex<double> h, std::complex<double> n, std::complex<double> e,
                               double weight)
{
    // With |h| = 0.8, |n| = 0.3 and |e| = 1.0, a weight of 1 gives r = −0.1 and a magnitude of
    // 0.7; a weight of −1 gives 0.9.
    const double r = (std::abs(e) - (std::abs(h) + std::abs(n))) * weight;
    // For h = 0 atan2 still yields an angle, where dividing h by |h| would yield NaN.
    const double phi = std::atan2(h.imag(), h.real());
    return h + std::complex<double>(r * std::cos(phi), r * std::sin(phi));
}

} // namespace

ChannelCrossoverTarget::ChannelCrossoverTarget(DPreset *preset_, const TIAddr &itemAddress_)
    : preset(preset_), itemAddress(itemAddress_)
{
    if (preset_)
        ownTarget = buildTargetFilter(preset_, itemAddress_);
}

void ChannelCrossoverTarget::updateFirstEdge(const TIAddr &neighbourAddress, double weight)
{
    updateEdge(neighbourAddress, weight, false, lowerNeighbourTarget, lowerOverlap, lowerWeight);
}

void ChannelCrossoverTarget::updateSecondEdge(const TIAddr &neighbourAddress, double weight)
{
    updateEdge(neighbourAddress, weight, true, upperNeighbourTarget, upperOverlap, upperWeight);
}

// The overlap is the neighbour's edge against ours: our high pass with its low pass below us, its high pass
// with our low pass above us.
void ChannelCrossoverTarget::updateEdge(const TIAddr &neighbourAddress, double weight, bool neighbourAbove,
                                        FilterPtr &neighbourTarget, FilterPtr &overlap, double &sideWeight)
{
    // QPointer turns null once the preset is destroyed, so it is tested before any item is read.
    const DPreset *p = preset.data();
    if (!p)
        return;
    const double fs = presetSampleRate(p);
    FilterPtr neighbour = buildTargetFilter(p, neighbourAddress);
    const TIAddr &highPassOwner = neighbourAbove ? neighbourAddress : itemAddress;
    const TIAddr &lowPassOwner = neighbourAbove ? itemAddress : neighbourAddress;
    const CrossoverEdge highPass = readEdge(p->item(highPassOwner), 0);
    const CrossoverEdge lowPass = readEdge(p->item(lowPassOwner), 1);
    // The overlap holds only the two edges, whereas both targets also carry their active EQ bands.
    FilterPtr newOverlap = buildEdgeFilters(highPass, lowPass, fs);
    // The members change only after everything is built: if a missing item throws above, this side
    // keeps its former filters and weight.
    neighbourTarget = std::move(neighbour);
    overlap = std::move(newOverlap);
    sideWeight = weight;
}

std::complex<double> ChannelCrossoverTarget::response(double omega) const
{
    if (!ownTarget)
        return {0.0, 0.0};
    std::complex<double> h = ownTarget->response(omega);
    if (upperNeighbourTarget)
        h = corrected(h, upperNeighbourTarget->response(omega), upperOverlap->response(omega), upperWeight);
    // This step starts from the h already corrected at the upper edge, so its |h| includes that
    // change and the order of the two steps matters.
    if (lowerNeighbourTarget)
        h = corrected(h, lowerNeighbourTarget->response(omega), lowerOverlap->response(omega), lowerWeight);
    // Applied last, so the extra filter has no part in the magnitudes compared above.
    if (extraFilter)
        h *= extraFilter->response(omega);
    if (std::isnan(h.real()))
        return {0.0, 0.0};
    return h;
}

CrossoverEdge ChannelCrossoverTarget::readEdge(const TreeItem *item, int side)
{
    CrossoverEdge edge;
    const TreeItem *c = item->child(QStringLiteral("characteristic"), side);
    int characteristic = 0;
    // 0 is itself a valid characteristic, so a failed conversion needs its own flag.
    bool converted = false;
    try {
        characteristic = c->itemProperties()->binaryValue(c->value());
        converted = true;
    } catch (const IllegalItemData &) {
        // A value outside an enumeration's list has no binary form; it is as unknown as a number above 3.
    }
    if (!converted || characteristic < IirFilter::Critical || characteristic > IirFilter::LinkwitzRiley) {
        if (converted)
            qWarning() << "Unknown filter type encountered:" << characteristic;
        else
            qWarning().noquote() << "Unknown filter type encountered:" << c->valueText();
        characteristic = IirFilter::Butterworth;
    }
    edge.characteristic = characteristic;
    edge.frequency = item->childValue(QStringLiteral("frequency"), side).toDouble();
    edge.order = item->childValue(QStringLiteral("order"), side).toInt();
    // Only the high pass can be switched off. For side 1 the test short-circuits, and
    // "low-pass-only" is not even looked up.
    edge.enabled = side == 1 || !item->childValue(QStringLiteral("low-pass-only")).toBool();
    return edge;
}

std::shared_ptr<SerialFilter> ChannelCrossoverTarget::buildEdgeFilters(const CrossoverEdge &highPass,
                                                                       const CrossoverEdge &lowPass,
                                                                       double fs)
{
    auto chain = std::make_shared<SerialFilter>();
    const FrequencyGrid grid = FrequencyGrid::forSampleRate(fs);
    if (highPass.enabled)
        chain->append(std::make_shared<IirFilter>(highPass.frequency, IirFilter::HighPass,
                                                  highPass.characteristic, highPass.order, grid));
    if (lowPass.enabled)
        chain->append(std::make_shared<IirFilter>(lowPass.frequency, IirFilter::LowPass,
                                                  lowPass.characteristic, lowPass.order, grid));
    return chain;
}

FilterPtr ChannelCrossoverTarget::buildTargetFilter(const DPreset *preset, const TIAddr &itemAddress)
{
    const TreeItem *item = preset->item(itemAddress);
    const double fs = presetSampleRate(preset);
    // Read in side order, so that the items are visited (and logged) predictably.
    const CrossoverEdge highPass = readEdge(item, 0);
    const CrossoverEdge lowPass = readEdge(item, 1);
    std::shared_ptr<SerialFilter> chain = buildEdgeFilters(highPass, lowPass, fs);
    // The pattern matches the item's "eq" children at any index; inactive ones add nothing to the
    // chain.
    for (const TreeItem *eq : preset->findItems(TIAddr::pattern({itemAddress, "eq", TIAddr::AnyIndex{}}))) {
        if (eq->childValue(QStringLiteral("active")).toBool())
            chain->append(makeFilterFromItem(eq, fs));
    }
    return chain;
}

} // namespace Ost
