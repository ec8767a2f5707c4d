#pragma once

// Readers of the filter and limiter definitions of a package. Every filter is built on the default grid; all
// faults throw Ost::ConfigurationError (or its JSON-path member).

#include "core/dsp/biquadparam.h"
#include "logic/speakerlib/speakerdescriptions.h"

#include <memory>

namespace Ost {
class BiquadFilter;
class IirFilter;
struct JpObject;
} // namespace Ost

namespace Tav {

class ChannelFilterStack;

// Highest order an IIR definition may ask for.
constexpr int maxIirOrder = 64;

// "type" (0..10), "freq", "gain", "q".
Ost::BiquadParam readBiquadParam(const Ost::JpObject &object);
std::shared_ptr<Ost::BiquadFilter> makeBiquadFilter(const Ost::BiquadParam &param);
// Position of the member's text in filterCharacteristicNames().
int iirCharacteristicFromJson(const Ost::JpObject &object, const QString &key);
// "type", "freq", "char", "order"; a type error is reported at the member's path for DSP stacks and for the file
// name "type" otherwise. Orders the design refuses, orders above maxIirOrder and frequencies that are not finite
// and positive are refused; orders below 1 stay flat.
std::shared_ptr<Ost::IirFilter> readIirFilter(const Ost::JpObject &object, bool dspStack);

// The DSP filter of an entry of class "dsp", empty for any other class.
std::shared_ptr<ChannelFilterStack> readDspFilterStack(const Ost::JpObject &object);

SpeakerComponentDescription::Limiter readLimiter(const Ost::JpObject &object);
SpeakerComponentDescription::Limiter::PeakBand readLimiterPeakBand(const Ost::JpObject &band);
SpeakerComponentDescription::Limiter::RmsBand readLimiterRmsBand(const Ost::JpObject &band);
// "eqs", or the deprecated single "eq_…" biquad.
QVector<std::shared_ptr<Ost::BiquadFilter>> readBandFilters(const Ost::JpObject &band);

} // namespace Tav
