#include "core/preset/bandresolution.h"

#include <cmath>

namespace Ost {

double bandCentreFrequency(int resolution, int band)
{
    // 0.3 is the base-ten octave: one octave multiplies by 10^0.3 (the nominal, not the exact, octave).
    const double b = band;
    double x = 0.0;
    switch (resolution) {
    case Broadband:
        return 2000.0;
    case ThreeOctaves:
        x = (3.0 * b - 3.0) * 0.3;
        break;
    case Octave:
        x = (b - 5.0) * 0.3;
        break;
    case ThirdOctave:
        x = (b - 16.0) * 0.3 / 3.0;
        break;
    case SixthOctave:
        x = (2.0 * b - 63.0) * 0.3 / 12.0;
        break;
    case TwelfthOctave:
        x = (2.0 * b - 129.0) * 0.3 / 24.0;
        break;
    case TwentyFourthOctave:
        x = (2.0 * b - 261.0) * 0.3 / 48.0;
        break;
    default:
        return -1.0;
    }
    return 1000.0 * std::pow(10.0, x);
}

} // namespace Ost
