#pragma once

namespace Ost {

// Whether this processor has AVX2 and FMA, asked once per process: the kernels built for both
// (the *avx2.cpp files) run only where it answers true.
inline bool cpuHasAvx2Fma()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

} // namespace Ost
