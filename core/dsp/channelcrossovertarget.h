#pragma once

#include "core/dsp/crossovertarget.h"
#include "core/dsp/filter.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"

#include <QPointer>

#include <memory>

namespace Ost {

class TreeItem;

// One side of a crossover item: side 0 the high-pass edge, side 1 the low-pass edge.
struct CrossoverEdge
{
    bool enabled = false;
    double frequency = 0.0; // Hz
    int characteristic = 2; // IirFilter::Characteristic
    int order = 0;
};

// Target of one output built from its "crossover-fir" item: the band-pass of its two edges shaped by the
// item's active EQ bands, with the magnitude corrected where the band overlaps the outputs below and above.
// Built and updated on the thread that owns the preset; response() is read-only and may then run on a worker
// thread as long as no update runs at the same time. It does not follow preset changes by itself.
class ChannelCrossoverTarget final : public CrossoverTarget
{
public:
    // The preset is not owned; the items are read at once. ChildNotFoundError for a missing item or child.
    ChannelCrossoverTarget(DPreset *preset, const TIAddr &itemAddress);

    // The neighbour whose low-pass edge meets this output's high-pass edge, and the weight of its correction.
    // Both updates replace that side's filters and weight; they do nothing once the preset is gone.
    void updateFirstEdge(const TIAddr &neighbourAddress, double weight);
    // The neighbour whose high-pass edge meets this output's low-pass edge.
    void updateSecondEdge(const TIAddr &neighbourAddress, double weight);
    // A further filter multiplied into the target; null removes it.
    void setEdgeFilter(const FilterPtr &filter) { extraFilter = filter; }

    // 0 where the response is not a number (and when the preset was gone at construction).
    std::complex<double> response(double omega) const override;

    // A characteristic outside 0 … 3 is logged ("Unknown filter type encountered:") and read as Butterworth.
    static CrossoverEdge readEdge(const TreeItem *item, int side);
    // The enabled high pass, then the enabled low pass, at fs; on the default grid.
    static std::shared_ptr<SerialFilter> buildEdgeFilters(const CrossoverEdge &highPass,
                                                          const CrossoverEdge &lowPass, double fs);
    static FilterPtr buildTargetFilter(const DPreset *preset, const TIAddr &itemAddress);

    const TIAddr &address() const { return itemAddress; }
    const FilterPtr &target() const { return ownTarget; }
    double firstEdgeWeight() const { return lowerWeight; }
    double secondEdgeWeight() const { return upperWeight; }

private:
    void updateEdge(const TIAddr &neighbourAddress, double weight, bool neighbourAbove,
                    FilterPtr &neighbourTarget, FilterPtr &overlap, double &sideWeight);

    QPointer<DPreset> preset;
    TIAddr itemAddress;
    FilterPtr ownTarget;
    FilterPtr lowerNeighbourTarget;
    FilterPtr upperNeighbourTarget;
    FilterPtr lowerOverlap;
    FilterPtr upperOverlap;
    FilterPtr extraFilter;
    double lowerWeight = -1.0;
    double upperWeight = -1.0;
};

} // namespace Ost
