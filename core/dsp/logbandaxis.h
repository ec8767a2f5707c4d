#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace Ost {

// Logarithmic axis of base-ten fractional-octave band edges (octave ratio 10^0.3, reference 1000 Hz).
// edges[k] is the lower edge, in rad/s, of band number startIndex + k. Plain value.
struct LogBandAxis
{
    int startIndex = 0;
    int bandsPerOctave = 24;
    std::vector<double> edges; // rad/s, increasing

    LogBandAxis() = default;
    // A negative count throws std::length_error; 0 gives an empty axis.
    LogBandAxis(int count, int startIndex, int bandsPerOctave);

    // Fractional position of omega (rad/s) on the axis; indexOf(edges[k]) == k.
    double indexOf(double omega) const;

    // Where another axis of the same resolution lies inside this one: (first, last) value index.
    std::optional<std::pair<int, int>> rangeOf(const LogBandAxis &other) const;
};

// The process-wide default axis: 242 edges at 1/24 octave from band -133 (21.752 Hz) to band 108 (22387 Hz).
const LogBandAxis &defaultBandAxis();

} // namespace Ost
