#pragma once

// The curves the simulation computes for one auto-EQ: the modelled response of its linked systems at its
// listener, normalised to the mid band, and the correction derived from it, both on one grid. Copied freely.

#include "core/dsp/frequencygrid.h"

#include <QVector>

namespace Tav {
namespace Qem {

struct AutoEqCurves
{
    // Linear magnitude per grid point; 1.0 is the level between 750 and 1500 Hz.
    QVector<double> modelCurve;
    // Linear correction magnitude per grid point.
    QVector<double> correctionCurve;
    // 48 kHz, 8193 points from 0 Hz to 24 kHz.
    Ost::FrequencyGrid grid = Ost::FrequencyGrid::forSampleRate(48000.0);
};

} // namespace Qem
} // namespace Tav
