/*
 * Wraps a pair of FFTW plans, one per direction, around two buffers that both directions share.
 * Forward input is copied into the real buffer and padded with zeros; inverse input goes through
 * the complex buffer and comes back scaled. A mark for the used part of the real buffer passes
 * from call to call, so that padding clears only what an earlier call left behind. Planning and
 * plan destruction take a process-wide lock, execution does not.
 */
#include "core/dsp/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace Ost {

namespace {
[[noreturn]] void throwIndexError()
{
    // The text of the linear-algebra library's index check, which callers already know.
    throw std::logic_error("Mat::operator(): index out of bounds");
}
} // namespace

std::mutex &Fft::plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

Fft &Fft::ofThread(quint64 binCount)
{
    thread_local std::map<quint64, std::unique_ptr<Fft>> transforms;
    // A first request inserts a null pointer that is filled below; if construction throws, the
    // entry stays null and the next call tries again.
    std::unique_ptr<Fft> &fft = transforms[binCount];
    if (!fft)
        fft = std::make_unique<Fft>(binCount);
    return *fft;
}

Fft::Fft(quint64 binCount) : m_binCount(binCount), m_length(0)
{
    // Checked first because binCount − 1 would wrap round for 0. The next limit keeps 2 ·
    // (binCount − 1) within the int that FFTW takes as length.
    if (binCount < 2)
        throw std::invalid_argument("Fft: at least two bins are needed, got " + std::to_string(binCount));
    if (binCount - 1 > static_cast<quint64>(INT_MAX / 2))
        throw std::invalid_argument("Fft: " + std::to_string(binCount) + " bins are too many");
    m_length = static_cast<std::size_t>(2 * binCount - 2);
    // The fresh buffer is uninitialised, so all of it counts as dirty until the first forward
    // transform has padded it.
    m_dirty = m_length;

    m_real = static_cast<float *>(fftwf_malloc(sizeof(float) * m_length));
    m_complex = fftwf_malloc(sizeof(fftwf_complex) * binCount);
    if (!m_real || !m_complex) {
        fftwf_free(m_real);
        fftwf_free(m_complex);
        throw std::bad_alloc();
    }
    auto *spectrum = static_cast<fftwf_complex *>(m_complex);
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        const int n = static_cast<int>(m_length);
        m_forwardPlan = fftwf_plan_dft_r2c_1d(n, m_real, spectrum, FFTW_ESTIMATE);
        m_inversePlan = fftwf_plan_dft_c2r_1d(n, spectrum, m_real, FFTW_ESTIMATE);
        // The destructor does not run when a constructor throws, so whichever plan was made and
        // both buffers are released here, the plans still under the lock.
        if (!m_forwardPlan || !m_inversePlan) {
            if (m_forwardPlan)
                fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
            if (m_inversePlan)
                fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
            fftwf_free(m_real);
            fftwf_free(m_complex);
            throw std::invalid_argument("Fft: FFTW cannot plan a transform of length " + std::to_string(n));
        }
    }
}

Fft::~Fft()
{
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    }
    fftwf_free(m_real);
    fftwf_free(m_complex);
}

CxFloatVector Fft::forward(const std::vector<float> &samples)
{
    if (samples.size() != m_length)
        throwIndexError();
    CxFloatVector result(m_binCount);
    forwardPadded(samples.data(), samples.size(), result.data());
    return result;
}

void Fft::forwardPadded(const float *samples, std::size_t count, std::complex<float> *out)
{
    if (count > m_length)
        throwIndexError();
    std::copy_n(samples, count, m_real);
    // Clears only the leftovers: with length 8, 6 samples last time and 3 now, positions 3 to 5
    // are zeroed, while 6 and 7 are zero already.
    if (m_dirty > count)
        std::fill(m_real + count, m_real + m_dirty, 0.0f);
    m_dirty = count;
    // Straight into the caller's bins where they are aligned as the planned buffer is (FFTW's rule for
    // executing a plan on other arrays); otherwise through the buffer.
    auto *direct = reinterpret_cast<fftwf_complex *>(out);
    if (fftwf_alignment_of(reinterpret_cast<float *>(out)) ==
        fftwf_alignment_of(static_cast<float *>(m_complex))) {
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_forwardPlan), m_real, direct);
    } else {
        fftwf_execute(static_cast<fftwf_plan>(m_forwardPlan));
        const auto *spectrum = static_cast<const fftwf_complex *>(m_complex);
        for (quint64 k = 0; k < m_binCount; ++k)
            out[k] = {spectrum[k][0], spectrum[k][1]};
    }
    out[0].imag(0.0f);
    out[m_binCount - 1].imag(0.0f);
}

std::vector<float> Fft::inverse(const CxFloatVector &values)
{
    if (values.size() != m_binCount)
        throwIndexError();
    // c2r destroys its input, so it works on the object's own copy.
    auto *spectrum = static_cast<fftwf_complex *>(m_complex);
    for (quint64 k = 0; k < m_binCount; ++k) {
        spectrum[k][0] = values[k].real();
        spectrum[k][1] = values[k].imag();
    }
    // The first and last bins of a real signal's spectrum are real, so imaginary parts given there
    // are dropped.
    spectrum[0][1] = 0.0f;
    spectrum[m_binCount - 1][1] = 0.0f;
    fftwf_execute(static_cast<fftwf_plan>(m_inversePlan));
    // The output has overwritten the whole real buffer, so the next forward transform must clear
    // everything beyond its samples.
    m_dirty = m_length;

    std::vector<float> result(m_real, m_real + m_length);
    // FFTW leaves the inverse unscaled, a factor of the length too large.
    const float length = static_cast<float>(m_length);
    for (float &v : result)
        v /= length;
    return result;
}

} // namespace Ost
