#pragma once

namespace Ost {

// Parameters of one EQ band. type is the "eqtype" value:
// 0 "Low Pass 6", 1 "Low Pass 12", 2 "High Pass 6", 3 "High Pass 12", 4 "Bell", 5 "Low Shelf 6",
// 6 "Low Shelf 12", 7 "High Shelf 6", 8 "High Shelf 12", 9 "Allpass 6", 10 "Allpass 12".
struct BiquadParam
{
    double frequency = 1000.0; // Hz
    int type = 4;
    double quality = 0.577315; // Q; ignored by the first-order types
    double gain = 0.0;         // dB; bell and shelves only
};

// Normalised section (a0 = 1): H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²).
struct BiquadCoefficients
{
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

} // namespace Ost
