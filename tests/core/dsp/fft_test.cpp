/*
 * Holds the wrapper around the real FFT to one convention: b bins stand for 2·(b − 1) samples, the
 * forward transform is unscaled and the inverse divides by the length. Signals with known spectra
 * pin this down, and an external oracle confirms packing and scale on random data. Other cases
 * deal with state: an object reuses its buffer between calls, so a result must not depend on what
 * ran before, and transforms are made and kept on several threads. Sizes that do not fit must
 * throw.
 */
#include "core/dsp/fft.h"

#include "scipyoracle.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

// The generator is seeded by the caller, so a failing case repeats with the same samples on the
// next run.
std::vector<float> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float &v : x)
        v = dist(gen);
    return x;
}
} // namespace

TEST(Fft, ImpulseAndFlatSpectrumOnTheDefaultGrid)
{
    Fft fft(8193);
    EXPECT_EQ(fft.length(), 16384u);
    std::vector<float> impulse(16384, 0.0f);
    impulse[0] = 1.0f;
    // Only sample 0 contributes, with phase 0 in each bin, so the spectrum is exactly 1 and can be
    // compared without a tolerance.
    const CxFloatVector x = fft.forward(impulse);
    ASSERT_EQ(x.size(), 8193u);
    for (const auto &v : x)
        ASSERT_EQ(v, std::complex<float>(1.0f, 0.0f));

    // Shows the scale of the inverse: 16384 equal contributions meet at sample 0, which would read
    // 16384 instead of 1 without the division.
    const std::vector<float> back = fft.inverse(CxFloatVector(8193, {1.0f, 0.0f}));
    ASSERT_EQ(back.size(), 16384u);
    EXPECT_NEAR(back[0], 1.0f, 1e-6f);
    for (std::size_t i = 1; i < back.size(); ++i)
        ASSERT_NEAR(back[i], 0.0f, 1e-6f) << i;

    // The sum of 16384 ones is a power of two, which float holds exactly, hence the exact
    // comparison.
    const CxFloatVector dc = fft.forward(std::vector<float>(16384, 1.0f));
    EXPECT_EQ(dc[0], std::complex<float>(16384.0f, 0.0f));
}

TEST(Fft, SineOfWholeCyclesAndIgnoredEdgeImaginaryParts)
{
    Fft fft(513);
    const std::size_t L = fft.length();
    std::vector<float> sine(L);
    // With 37 whole cycles in the 1024 samples nothing leaks into neighbouring bins. Bin 37 gets
    // half the length, 512; the other half belongs to the negative frequency, which the packed
    // spectrum does not store.
    for (std::size_t n = 0; n < L; ++n)
        sine[n] = static_cast<float>(std::sin(2 * pi * 37.0 * n / L));
    const CxFloatVector x = fft.forward(sine);
    EXPECT_NEAR(std::abs(x[37]), L / 2.0, 1e-3);
    EXPECT_NEAR(std::abs(x[36]), 0.0, 1e-3);

    CxFloatVector s(513);
    std::mt19937 gen(5);
    std::normal_distribution<float> d;
    for (auto &v : s)
        v = {d(gen), d(gen)};
    // The first and last bins (DC and Nyquist) of a real signal are real. Random imaginary parts
    // there must change nothing, so the same spectrum with both cleared has to give identical
    // samples.
    const std::vector<float> withEdges = fft.inverse(s);
    s.front().imag(0.0f);
    s.back().imag(0.0f);
    EXPECT_EQ(fft.inverse(s), withEdges);
}

// Packing and scaling against numpy.fft.rfft/irfft (float64 of the same float32 input). Tolerance: float32
// transforms of length L carry errors of about eps·log2(L) of the signal norm; 1e-5 of the largest bin
// (samples: of the largest sample) covers L = 16384 with a margin and still catches a wrong bin or scale.
TEST(Fft, MatchesNumpyForwardAndInverse)
{
    // The lengths are 2, 4, 8, 1998 and 16384: the smallest possible transform, one that is not a
    // power of two, and the default one.
    for (quint64 bins : {2ull, 3ull, 5ull, 1000ull, 8193ull}) {
        Fft fft(bins);
        const std::vector<float> x = randomSignal(fft.length(), static_cast<unsigned>(bins));
        QJsonArray xs;
        // Widening float to double is exact, so the oracle works on the very samples that
        // forward() gets.
        for (float v : x)
            xs.append(static_cast<double>(v));
        const auto ref = runComplexOracle("rfft", QJsonObject{{"x", xs}});
        const CxFloatVector ours = fft.forward(x);
        ASSERT_EQ(ref.size(), ours.size()) << bins;
        double peak = 0;
        for (const auto &r : ref)
            peak = std::max(peak, std::abs(r));
        for (std::size_t k = 0; k < ours.size(); ++k)
            ASSERT_LE(std::abs(std::complex<double>(ours[k]) - ref[k]), 1e-5 * peak) << bins << " bin " << k;

        CxFloatVector spectrum(bins);
        QJsonArray re, im;
        std::mt19937 gen(static_cast<unsigned>(bins) + 99);
        std::normal_distribution<float> d;
        for (auto &v : spectrum) {
            v = {d(gen), d(gen)};
            re.append(static_cast<double>(v.real()));
            // The random imaginary parts of the edge bins are sent along as well; irfft drops
            // them, as inverse() must.
            im.append(static_cast<double>(v.imag()));
        }
        const std::vector<double> refSignal = runOracle("irfft", QJsonObject{{"re", re}, {"im", im}});
        const std::vector<float> signal = fft.inverse(spectrum);
        ASSERT_EQ(refSignal.size(), signal.size()) << bins;
        double peakSample = 0;
        for (double v : refSignal)
            peakSample = std::max(peakSample, std::abs(v));
        for (std::size_t n = 0; n < signal.size(); ++n)
            ASSERT_NEAR(signal[n], refSignal[n], 1e-5 * peakSample) << bins << " sample " << n;
    }
}

TEST(Fft, RoundTrip)
{
    Fft fft(1025);
    const std::vector<float> x = randomSignal(fft.length(), 3);
    const std::vector<float> y = fft.inverse(fft.forward(x));
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(y[n], x[n], 1e-6f) << n;
}

// Short inputs are padded with zeros, whatever an earlier longer input or an inverse left in the object's
// buffer; the output is the same wherever it lies in memory.
TEST(Fft, PaddedForwardAfterLongerInputs)
{
    Fft fft(1025);
    const std::vector<float> x = randomSignal(fft.length(), 4);
    CxFloatVector out(fft.binCount());
    // The order matters: after the full 2048 samples come shorter counts, so a tail that is not
    // cleared would show up as a difference from the explicitly padded signal. Count 0 must give
    // the spectrum of silence.
    for (std::size_t count : {fft.length(), std::size_t(700), std::size_t(0), std::size_t(300)}) {
        fft.forwardPadded(x.data(), count, out.data());
        std::vector<float> padded(fft.length(), 0.0f);
        std::copy_n(x.begin(), count, padded.begin());
        EXPECT_EQ(out, fft.forward(padded)) << count;
        // Bins that are not aligned as FFTW's own buffer take the copying path, with the same values.
        CxFloatVector shifted(fft.binCount() + 1);
        // One bin takes 8 bytes, so starting at the second element breaks a 16-byte alignment of
        // the vector's start.
        fft.forwardPadded(x.data(), count, shifted.data() + 1);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), shifted.begin() + 1)) << count;
        // Leaves foreign data in the object before the next, shorter count.
        fft.inverse(CxFloatVector(fft.binCount(), {1.0f, 0.0f}));
    }
    // x holds exactly length() samples, so the count has to be refused before anything is read.
    EXPECT_THROW(fft.forwardPadded(x.data(), fft.length() + 1, out.data()), std::logic_error);
}

TEST(Fft, WrongSizesAreRefused)
{
    // One bin would mean a length of 2·(1 − 1) = 0, and for zero bins the unsigned subtraction
    // would wrap around.
    EXPECT_THROW(Fft(0), std::invalid_argument);
    EXPECT_THROW(Fft(1), std::invalid_argument);
    Fft fft(9);
    // Nine bins mean 16 samples, so this tries empty input and one sample to either side; the loop
    // below does the same around 9 bins.
    for (std::size_t n : {0u, 15u, 17u})
        EXPECT_THROW(fft.forward(std::vector<float>(n)), std::logic_error) << n;
    for (std::size_t n : {0u, 8u, 10u}) {
        // EXPECT_THROW checks only the type. Catching by hand also pins the message, and
        // ADD_FAILURE reports a call that returns normally.
        try {
            fft.inverse(CxFloatVector(n));
            ADD_FAILURE() << n;
        } catch (const std::logic_error &e) {
            EXPECT_STREQ(e.what(), "Mat::operator(): index out of bounds");
        }
    }
}

TEST(Fft, ObjectsMadeOnPoolThreads)
{
    // Planning from many threads at once must be serialised inside the class.
    const QList<int> sizes{17, 33, 65, 129, 257, 513, 1025, 2049, 17, 33, 65, 129, 257, 513, 1025, 2049};
    // Returns a verdict instead of asserting, since gtest's ASSERT macros need a function
    // returning void; the calling thread does the expectations. Each size occurs twice in the
    // list, so equal sizes can be planned at the same time too.
    const std::function<bool(const int &)> transform = [](const int &bins) {
        Fft fft(static_cast<quint64>(bins));
        std::vector<float> impulse(fft.length(), 0.0f);
        impulse[0] = 1.0f;
        const CxFloatVector x = fft.forward(impulse);
        return x.size() == static_cast<std::size_t>(bins) && x.back() == std::complex<float>(1.0f, 0.0f);
    };
    const QList<bool> ok = QtConcurrent::blockingMapped(sizes, transform);
    for (bool b : ok)
        EXPECT_TRUE(b);
}

TEST(Fft, EachThreadKeepsOneTransformPerSize)
{
    // The reference must stay valid while a transform of another size is added for this thread;
    // first.binCount() below relies on it.
    Fft &first = Fft::ofThread(65);
    EXPECT_EQ(&Fft::ofThread(65), &first);
    EXPECT_EQ(Fft::ofThread(129).binCount(), 129u);
    EXPECT_EQ(first.binCount(), 65u);
    // A kept transform gives what a new one gives, after other work on it.
    const std::vector<float> x = randomSignal(first.length(), 7);
    first.inverse(CxFloatVector(first.binCount(), {1.0f, 0.0f}));
    Fft fresh(65);
    EXPECT_EQ(first.forward(x), fresh.forward(x));
    const Fft *other = nullptr;
    // The pointer is only compared, never dereferenced, because the thread has ended by then. The
    // comparison is meaningful as first is still alive, so the two objects existed at the same
    // time.
    std::thread([&other] { other = &Fft::ofThread(65); }).join();
    EXPECT_NE(other, &first);
    EXPECT_THROW(Fft::ofThread(1), std::invalid_argument);
}
