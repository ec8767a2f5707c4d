/*
 * Places band edges at 2π·1000·10^(0.3·n/bandsPerOctave) rad/s and answers position queries
 * against them. The constructor and indexOf are inverses, so the half-band shift for odd
 * resolutions must stay the same in both. rangeOf compares start numbers and counts, not edge
 * values.
 */
#include "core/dsp/logbandaxis.h"

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <stdexcept>

namespace Ost {

namespace {
using boost::math::double_constants::two_pi;
constexpr double kReferenceHz = 1000.0;
constexpr double kOctaveExponent = 0.3; // base-ten octave, not log10(2)
} // namespace

LogBandAxis::LogBandAxis(int count, int startIndex_, int bandsPerOctave_)
    : startIndex(startIndex_), bandsPerOctave(bandsPerOctave_)
{
    if (count < 0)
        throw std::length_error("LogBandAxis: negative count");
    edges.reserve(static_cast<std::size_t>(count));
    // With an odd resolution band 0 is centred on 1000 Hz: at 3 bands per octave its lower edge is
    // 1000·10^(−0.05) = 891 Hz.
    const bool odd = (bandsPerOctave % 2) != 0;
    for (int k = 0; k < count; ++k) {
        const double n = static_cast<double>(startIndex) + k - (odd ? 0.5 : 0.0);
        edges.push_back(two_pi * kReferenceHz * std::pow(10.0, kOctaveExponent * n / bandsPerOctave));
    }
}

double LogBandAxis::indexOf(double omega) const
{
    double index = std::log10(omega / (two_pi * kReferenceHz)) * bandsPerOctave / kOctaveExponent - startIndex;
    if (bandsPerOctave % 2 != 0)
        index += 0.5;
    return index;
}

std::optional<std::pair<int, int>> LogBandAxis::rangeOf(const LogBandAxis &other) const
{
    if (other.bandsPerOctave != bandsPerOctave)
        return std::nullopt;
    // Widened before subtracting, since two int band numbers can differ by more than an int holds.
    const long long d = static_cast<long long>(other.startIndex) - startIndex;
    if (d < 0)
        return std::nullopt;
    const long long otherCount = static_cast<long long>(other.edges.size());
    if (d + otherCount > static_cast<long long>(edges.size()))
        return std::nullopt;
    // An empty other axis gives last = first − 1.
    return std::make_pair(static_cast<int>(d), static_cast<int>(d + otherCount - 1));
}

const LogBandAxis &defaultBandAxis()
{
    static const LogBandAxis axis(242, -133, 24);
    return axis;
}

} // namespace Ost
