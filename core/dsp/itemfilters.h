#pragma once

// The bridge between preset items and filters: builders of the filter that an EQ band, a crossover filter, a
// channel or an FIR item stands for, at the preset's sample rate, and the writer of FIR taps back into an
// item. Builders only read items and run on the thread that owns the preset; missing required children throw
// ChildNotFoundError, out-of-range enumerations TreeItemDataOutOfRange, and nothing partly built escapes.

#include "core/dsp/biquadfilter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/serialfilter.h"

#include <memory>

namespace Ost {

class DPreset;
class TreeItem;

// Result of convertDelay.
struct DelayValue
{
    double seconds = 0.0;
    double temperature = 20.0;   // °C
    double sampleRate = 48000.0; // Hz
};

// Units of convertDelay.
enum DelayUnit
{
    DelaySeconds = 0,
    DelayMilliseconds = 1,
    DelayMetres = 2,
    DelayFeet = 3,
    DelaySamples = 4,
    DelayMillimetres = 5
};

// Sample rate in Hz at /device[0]/samplerate[0]; 48000 for a null preset or one without it. Never throws.
double presetSampleRate(const DPreset *preset);

// Sound at temperature °C: value in unit to seconds; an unknown unit gives 0 s.
DelayValue convertDelay(double value, int unit, double temperature, double sampleRate);

// The biquad of an "eq" item on the item grid of fs.
std::unique_ptr<BiquadFilter> makeBiquadFilterFromItem(const TreeItem *item, double fs);
// The high or low pass of a "filter" item on the item grid of fs; an order the IIR design does not have
// throws its error.
std::unique_ptr<IirFilter> makeIirFilterFromItem(const TreeItem *item, double fs);
// An inactive block is a bypass on the default grid; an active "eq" a biquad, any other an IIR filter.
std::unique_ptr<Filter> makeFilterFromItem(const TreeItem *item, double fs);
// Gain, delay ("delay" in samples, else "delay-with-unit") and polarity of a channel item.
std::unique_ptr<GainDelayPhaseFilter> makeGainDelayPhaseFilterFromItem(const TreeItem *item, double fs);
// A channel's active EQs, then its active filters, then its gain/delay/phase stage; on the default grid.
std::unique_ptr<SerialFilter> makeSerialFilterFromOutputItem(const TreeItem *item, double fs);

// The FIR whose taps the item's value holds (stored last tap first); no taps give the one-tap pass-through.
std::unique_ptr<FirFilter> makeFirFilterFromItem(const TreeItem *item, const FrequencyGrid &grid,
                                                 bool zeroDelay);
// Stores the FIR's taps last tap first; a null FIR stores an empty list. The item reports its change.
void writeFirTapsToItem(const FirFilter *fir, TreeItem *item);

} // namespace Ost
