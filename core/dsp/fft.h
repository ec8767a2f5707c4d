#pragma once

#include "core/dsp/frequencygrid.h"

#include <mutex>
#include <vector>

namespace Ost {

// Real FFT of length L = 2N − 2 for the N bins (0 … Nyquist) of a frequency grid, on FFTW in single precision.
// forward: X[k] = Σ x[n]·e^(−2πik·n/L), unscaled; inverse divides by L, so inverse(forward(x)) == x up to
// rounding. An object owns its plans and buffers and serves one thread at a time; separate objects are
// independent.
class Fft
{
public:
    // Throws std::invalid_argument for binCount < 2 and for sizes FFTW cannot plan.
    explicit Fft(quint64 binCount);
    ~Fft();
    Fft(const Fft &) = delete;
    Fft &operator=(const Fft &) = delete;

    quint64 binCount() const { return m_binCount; }
    std::size_t length() const { return m_length; }

    // samples must hold exactly length() values; returns binCount() bins, bins 0 and N − 1 with zero imaginary part.
    CxFloatVector forward(const std::vector<float> &samples);
    // The same for count ≤ length() samples followed by zeros, written to out[0 … binCount() − 1]; allocates
    // nothing. Throws std::logic_error for more than length() samples.
    void forwardPadded(const float *samples, std::size_t count, std::complex<float> *out);
    // spectrum must hold exactly binCount() bins; the imaginary parts of bins 0 and N − 1 are ignored.
    std::vector<float> inverse(const CxFloatVector &spectrum);

    // This thread's transform of binCount bins, planned on its first use and kept until the thread ends: for
    // work that makes one filter after another, where planning would cost more than the transform. Callers
    // must not hold on to it across another call that may use it.
    static Fft &ofThread(quint64 binCount);

    // FFTW's planner is not thread-safe: every plan in the process is made and destroyed under this lock.
    static std::mutex &plannerMutex();

private:
    quint64 m_binCount;
    std::size_t m_length;
    float *m_real = nullptr;
    std::size_t m_dirty = 0;   // m_real[m_dirty …] are zeros: the forward transform keeps its input
    void *m_complex = nullptr; // fftwf_complex[binCount]
    void *m_forwardPlan = nullptr;
    void *m_inversePlan = nullptr;
};

} // namespace Ost
