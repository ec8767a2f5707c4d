#pragma once

namespace Tav {
namespace Qem {

// States of a device's filters; a new DSP row stores Uninitialized.
enum FilterState
{
    Uninitialized = -1,
    Off = 0,
    UpToDate = 1,
    NeedRecompute = 2,
    NotReproducible = 3,
    OldAlgorithm = 100,
    NewAlgorithm = 101
};

} // namespace Qem
} // namespace Tav
