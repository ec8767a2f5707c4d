/*
 * Builds CLIO CRP files in memory, writes them to a temporary directory and checks the grid, the
 * spectrum and the error texts ClioCrpReader produces. Expected spectra come from a separate
 * Python process that parses and windows the same file, so that comparison needs numpy under
 * /usr/bin/python3. The failure tests pass each file through construction and readData() and
 * compare the exact message.
 */
#include "core/dsp/cliocrpreader.h"

#include "tests/core/dsp/measurementfixture.h"

#include <boost/math/constants/constants.hpp>

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace Ost;
using OstTest::Bytes;

namespace {

using boost::math::double_constants::pi;

// The header takes 1110 bytes. The mode is a single byte at 836, so start and end follow unaligned
// at 837 and 841. Sample i lies at 1110 + 4·i, sample 2 for example at 1118. The Python script
// repeats these offsets and has to change with them.
Bytes crp(quint32 s, quint32 rate, quint8 mode, quint32 start, quint32 end, const std::vector<float> &x)
{
    Bytes b(1110);
    b.put<quint32>(828, s).put<quint32>(832, rate).put<quint8>(836, mode).put<quint32>(837, start).put<quint32>(841,
                                                                                                            end);
    for (std::size_t i = 0; i < x.size(); ++i)
        b.putFloat(int(1110 + 4 * i), x[i]);
    return b;
}

// A decaying oscillation whose largest magnitude lies at index peak.
std::vector<float> impulse(quint32 s, quint32 peak)
{
    std::vector<float> x(s);
    for (quint32 i = 0; i < s; ++i) {
        // Converted to double before subtracting, because the unsigned difference would wrap for
        // samples before the peak.
        const double t = double(i) - double(peak);
        // Even if the peak gets the factor 0.8, it stays the largest: its neighbours reach at most
        // exp(-1/9)·cos(0.7) ≈ 0.68.
        x[i] = float(std::exp(-std::fabs(t) / 9.0) * std::cos(0.7 * t) * (i % 3 == 0 ? 1.0 : 0.8));
    }
    return x;
}

// numpy reads the file on its own, windows it as the format prescribes and transforms it with rfft.
std::vector<std::complex<double>> numpySpectrum(const QString &path)
{
    // The '<' in the format string switches off padding, so start is read directly after the mode
    // byte. In mode 1 the samples after the maximum c fall along a half-Hann. With c = 30 and end
    // = 100, d is 140: sample 31 gets sin²(71π/139) ≈ 1 and sample 99 gets sin²(π) = 0. If c
    // equals end the loop is empty and the maximum itself is cut.
    const char *script = R"(
import struct, sys
import numpy as np
data = open(sys.argv[1], 'rb').read()
s, rate, mode, start, end = struct.unpack_from('<IIBII', data, 828)
x = np.frombuffer(data, dtype='<f4', count=s, offset=1110).astype(np.float32)
w = np.ones(s, dtype=np.float32)
w[:start] = 0
w[end:] = 0
if mode == 1:
    c = int(np.argmax(np.abs(x)))
    d = 2 * (end - c)
    for i in range(c + 1, end):
        sn = np.sin(np.float32(np.pi * (i + end - 2 * c) / (d - 1)))
        w[i] = np.float32(sn * sn)
X = np.fft.rfft((x * w).astype(np.float64))
sys.stdout.buffer.write(X.astype('<c16').tobytes())
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QByteArray out = p.readAllStandardOutput();
    // One '<c16' value is two little-endian doubles, 16 bytes, which matches std::complex<double>
    // on a little-endian host. If the script fails the vector comes back empty and the caller's
    // size assertion stops the test.
    std::vector<std::complex<double>> X(std::size_t(out.size()) / 16);
    std::memcpy(X.data(), out.constData(), X.size() * 16);
    return X;
}

QString errorOf(const QString &path)
{
    try {
        // Construction and reading share one try block, so the result does not tell which of them
        // failed, only with what message.
        ClioCrpReader reader(path);
        reader.readData();
    } catch (const ClioCrpReadError &e) {
        return QString::fromStdString(e.what());
    }
    return "no error";
}

} // namespace

TEST(ClioCrpReader, SpectrumMatchesNumpy)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        quint32 s;
        quint8 mode;
        quint32 start, end, peak;
    };
    // An end of 1000 makes the script's slice w[1000:] empty, so in mode 0 nothing is cut and the
    // reader has to agree. The size 2·97 contains a large prime factor.
    const Case cases[] = {
        {"plain FFT", 64, 0, 0, 64, 10},
        {"second half cut", 64, 0, 0, 32, 10},
        {"start and end", 96, 0, 5, 70, 20},
        {"end beyond S in mode 0", 64, 0, 0, 1000, 10},
        {"auto half-Hann", 128, 1, 3, 100, 30},
        {"auto half-Hann, S without FFT-friendly factors", 2 * 97, 1, 0, 150, 40},
        {"maximum at the window end", 64, 1, 0, 25, 25},
    };
    for (const Case &c : cases) {
        const QString path = OstTest::writeFile(dir, "a.crp", crp(c.s, 48000, c.mode, c.start, c.end,
                                                                  impulse(c.s, c.peak)).data());
        ClioCrpReader reader(path);
        const FrequencyGrid grid = reader.spectrumSize();
        EXPECT_EQ(grid.sampleRate, 48000.0);
        EXPECT_EQ(grid.binCount, quint64(c.s / 2 + 1));
        // The step is an angular frequency, 2π·rate/S. For S = 64 there are 33 bins, 750 Hz apart,
        // from DC to 24 kHz.
        EXPECT_DOUBLE_EQ(grid.step, pi * 48000.0 / double(c.s / 2));
        const CxFloatVector bins = reader.readData();
        const std::vector<std::complex<double>> expected = numpySpectrum(path);
        ASSERT_EQ(bins.size(), expected.size()) << c.what;
        double peak = 0;
        for (const auto &v : expected)
            peak = std::max(peak, std::abs(v));
        // float32 samples and transform: errors of a few ulps of the largest bin.
        for (std::size_t k = 0; k < bins.size(); ++k)
            EXPECT_LE(std::abs(std::complex<double>(bins[k]) - expected[k]), 1e-5 * peak) << c.what << " bin " << k;
    }
}

TEST(ClioCrpReader, MaximumAtTheWindowEndIsZeroed)
{
    QTemporaryDir dir;
    const quint32 s = 32;
    std::vector<float> x(s, 0.0f);
    x[4] = 0.25f;
    x[12] = 1.0f; // maximum at the window end
    ClioCrpReader reader(OstTest::writeFile(dir, "z.crp", crp(s, 48000, 1, 0, 12, x).data()));
    const CxFloatVector bins = reader.readData();
    // Only the rectangular part remains: 0.25 at sample 4.
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // The transform of a single sample at index 4 is a rotating phasor; for k = 2 the angle is
        // -π/2 and the bin is -0.25i.
        const std::complex<double> e = 0.25 * std::polar(1.0, -2.0 * pi * double(k) * 4.0 / s);
        EXPECT_NEAR(bins[k].real(), e.real(), 1e-6) << k;
        EXPECT_NEAR(bins[k].imag(), e.imag(), 1e-6) << k;
    }
}

TEST(ClioCrpReader, Failures)
{
    QTemporaryDir dir;
    const QString h = "Failed to read CLIO CRP header: ";
    // The peak at 20 suits the mode 1 cases: a window starting at 21 or ending at 19 leaves it
    // outside.
    const std::vector<float> x = impulse(64, 20);
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QString message;
    };
    QByteArray cutData = crp(64, 48000, 0, 0, 64, x).data();
    // One missing byte makes the last sample incomplete.
    cutData.chop(1);
    // Where a file breaks two rules, the expected text also fixes the order of checks: rate 0 with
    // size 15 must report the rate.
    const Case cases[] = {
        {"rate", crp(64, 31999, 0, 0, 64, x).data(), h + "31999 is not a valid sampling rate"},
        {"rate before size", crp(15, 0, 0, 0, 64, x).data(), h + "0 is not a valid sampling rate"},
        {"odd size", crp(63, 48000, 0, 0, 64, x).data(), h + "63 is not a valid size"},
        {"small size", crp(14, 48000, 0, 0, 64, x).data(), h + "14 is not a valid size"},
        {"data cut", cutData, "Failed to read CLIO CRP data."},
        {"size no file holds", crp(0xFFFFFFFEu, 48000, 0, 0, 64, x).data(), "Failed to read CLIO CRP data."},
        {"start beyond S", crp(64, 48000, 0, 65, 64, x).data(),
         "Failed to read CLIO CRP: window start 65 is beyond the size 64"},
        {"start far beyond S", crp(64, 48000, 1, 0xFFFFFFFFu, 64, x).data(),
         "Failed to read CLIO CRP: window start 4294967295 is beyond the size 64"},
        {"end beyond S in mode 1", crp(64, 48000, 1, 0, 65, x).data(),
         "Auto HalfHann: window end 65 is beyond the size 64"},
        {"maximum before the window", crp(64, 48000, 1, 21, 64, x).data(), "Auto HalfHann: Maximum outside window"},
        {"maximum after the window", crp(64, 48000, 1, 0, 19, x).data(), "Auto HalfHann: Maximum outside window"},
        {"mode", crp(64, 48000, 2, 0, 64, x).data(), "Failed to read CLIO CRP: 2 is not supported"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(OstTest::writeFile(dir, "f.crp", c.bytes)), c.message) << c.what;
    // Cut inside the header block: the stream state is reported.
    const QByteArray shortHeader = crp(64, 48000, 0, 0, 64, x).data().left(840);
    // 840 bytes keep S, rate and mode but end one byte short of the complete start field. The
    // prefix alone is compared, since the state value follows it.
    EXPECT_TRUE(errorOf(OstTest::writeFile(dir, "s.crp", shortHeader)).startsWith(h + "file readstate = "));
    // A window start equal to S leaves nothing but is no error.
    EXPECT_EQ(errorOf(OstTest::writeFile(dir, "e.crp", crp(64, 48000, 0, 64, 64, x).data())), "no error");
    const QString missing = dir.filePath("none.crp");
    EXPECT_EQ(errorOf(missing), "Could not open " + missing + ".");
}

TEST(ClioCrpReader, NonFiniteSamplesAreAnError)
{
    QTemporaryDir dir;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        for (std::size_t at : {std::size_t(0), std::size_t(63)}) {
            // Rebuilt on each pass so that one sample at a time is bad. Zeroing by the window
            // would not remove it, as 0·NaN and 0·∞ are both NaN.
            std::vector<float> x = impulse(64, 20);
            x[at] = bad;
            // Outside the window too: the transform would still carry it.
            EXPECT_EQ(errorOf(OstTest::writeFile(dir, "n.crp", crp(64, 48000, 0, 0, 32, x).data())),
                      "Failed to read CLIO CRP data.")
                << at;
        }
}
