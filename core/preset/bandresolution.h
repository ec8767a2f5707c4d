#pragma once

namespace Ost {

// Band resolutions of band-wise evaluations, by code.
enum BandResolution {
    Broadband = 0,
    ThreeOctaves = 1,
    Octave = 2,
    ThirdOctave = 3,
    SixthOctave = 4,
    TwelfthOctave = 5,
    TwentyFourthOctave = 6
};

// Centre frequency in Hz of band `band` (0 = lowest band) of a resolution code 0 … 6; broadband answers 2000 Hz
// for every band, a code outside 0 … 6 gives -1. Pure function, any thread.
double bandCentreFrequency(int resolution, int band);

} // namespace Ost
