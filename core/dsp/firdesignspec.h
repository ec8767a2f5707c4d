#pragma once

#include <QtGlobal>

#include <vector>

namespace Ost {

class TreeItem;

// FIR design settings of one output, as its crossover FIR item holds them.
struct FirDesignSpec
{
    // The FIR length accepted from a preset: at most the length of the design's impulse response.
    static constexpr int maxTaps = 16384;

    double smoothingOctFraction = 3.0; // octave fraction of the magnitude smoothing
    double targetDelay = -1.0;         // s
    double targetSpl = 0.0;            // dB
    qint32 taps = 1024;
    bool equalizeMeasurement = true;
    bool lowPassOnly = false;
    quint8 irWindowing = 1;            // 0 rectangular, 1 tapered
    std::vector<float> window;         // empty: the design builds the window
    bool useOptimizer = false;

    // Missing optional keys keep their defaults. TreeItemDataOutOfRange for "taps" outside 1 … maxTaps (checked
    // before any window is allocated), an "ir-windowing" mode other than 0, 1, 2 and a "window-type" other than
    // 0, 1; ChildNotFoundError for a child that the manual window needs. Window parameters outside their item
    // type's range are clamped to it.
    static FirDesignSpec fromItem(const TreeItem *item);
};

// The "window-type" child of that index: 0 (Tukey) or 1 (Planck); TreeItemDataOutOfRange otherwise.
int windowTypeOf(const TreeItem *item, int index);

} // namespace Ost
