#pragma once

#include <boost/math/constants/constants.hpp>

#include <QtGlobal>

#include <complex>
#include <vector>

namespace Ost {

// A complete response: one complex single-precision value per bin of a grid.
using CxFloatVector = std::vector<std::complex<float>>;

// Linear grid of angular frequencies: bin i lies at i·step rad/s. A default-constructed grid is the default grid
// (48000 Hz, 8193 bins up to Nyquist of a 16384-point real FFT). Plain value, copied freely.
struct FrequencyGrid
{
    double sampleRate = 48000.0;                    // Hz
    quint64 binCount = 8193;                        // number of bins
    double step = boost::math::double_constants::two_pi * 48000.0 / 16384.0; // rad/s per bin
    double offsetMs = 0.0;                          // time offset of a measured spectrum, ms

    static FrequencyGrid defaultGrid() { return FrequencyGrid{}; }

    // The grid of filters built from preset items at sample rate fs: 8193 bins from 0 to fs/2.
    static FrequencyGrid forSampleRate(double fs)
    {
        return FrequencyGrid{fs, 8193, fs * boost::math::double_constants::pi / 8192.0, 0.0};
    }
};

} // namespace Ost
