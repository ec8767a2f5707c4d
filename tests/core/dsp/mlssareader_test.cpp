/*
 * Feeds MlssaReader small binary files built in memory and checks the grid it derives from the
 * header, the bins it returns and the errors it throws. Failures come in two stages: the
 * constructor rejects a file it cannot open or whose tag or header is unusable, while missing or
 * non-finite bin data surfaces only in readData. Tests of bad data therefore construct the reader
 * outside their try block, so that an early throw fails them.
 */
#include "core/dsp/mlssareader.h"

#include "tests/core/dsp/measurementfixture.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Ost;
using OstTest::Bytes;

namespace {

using boost::math::double_constants::pi;

// Builds a 12-byte header, with the tag at 0, the spacing a at 4 and the bin count n at 8,
// followed by pairs of floats. Since n and pairs are independent, a file can announce more bins
// than it holds.
Bytes frq(float a, qint32 n, int pairs)
{
    Bytes b(12);
    b.put<quint32>(0, 0xFFFFBCDEu).putFloat(4, a).put<qint32>(8, n);
    // Pair k starts at byte 12 + 8·k and holds (k + 1, -2·k), so swapped parts or a shift by one
    // bin would show: bin 512 is (513, -1024) before scaling.
    for (int k = 0; k < pairs; ++k)
        b.putFloat(12 + 8 * k, float(k + 1)).putFloat(16 + 8 * k, -float(2 * k));
    return b;
}

} // namespace

TEST(MlssaReader, ReadsGridAndScaledBins)
{
    QTemporaryDir dir;
    // Trailing bytes beyond the announced bins are ignored.
    const QString path = OstTest::writeFile(dir, "a.frq", frq(0.0244140625f, 1025, 1025).data() + "tail");
    MlssaReader reader(path);
    // The rate is (2000·n - 2000)·a, here 2048000 · 0.0244140625 = 50000. The step divides π times
    // that rate by the n - 1 = 1024 intervals between bins.
    EXPECT_EQ(reader.grid().sampleRate, 50000.0);
    EXPECT_EQ(reader.grid().binCount, 1025u);
    EXPECT_DOUBLE_EQ(reader.grid().step, pi * 50000.0 / 1024.0);
    EXPECT_EQ(reader.grid().offsetMs, 0.0);
    const CxFloatVector bins = reader.readData();
    ASSERT_EQ(bins.size(), 1025u);
    for (int k : {0, 1, 512, 1024}) {
        EXPECT_EQ(bins[k].real(), float(k + 1) * 0.001f) << k;
        EXPECT_EQ(bins[k].imag(), -float(2 * k) * 0.001f) << k;
    }
}

TEST(MlssaReader, SampleRateOfManyBinsIsFormedIn64Bits)
{
    QTemporaryDir dir;
    const qint32 n = 1073742; // 2000·n overflows 32 bits
    MlssaReader reader(OstTest::writeFile(dir, "big.frq", frq(0.5f, n, 0).data()));
    // The expected value repeats the rounding to float: 2147482000 becomes 2147481984, and half of
    // that is 1073740992. The file holds no bins, which the constructor accepts.
    EXPECT_EQ(reader.grid().sampleRate, double(float(2000.0 * n - 2000.0) * 0.5f));
    EXPECT_GT(reader.grid().sampleRate, 0.0);
}

TEST(MlssaReader, RefusesBadHeaders)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *message;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char *header = "Failed to read MLSSA FRQ header.";
    // A file too short for the tag reports the tag; one that ends right after it reports the
    // header. For the overflow case, 18000 · 3e38 exceeds the float range; a single bin would give
    // a rate of 2000 - 2000 = 0.
    const Case cases[] = {
        {"wrong tag", Bytes(12).put<quint32>(0, 0xFFFFBCDFu).data(), "Wrong IdentificationTag."},
        {"empty file", QByteArray(), "Wrong IdentificationTag."},
        {"tag only", Bytes(4).put<quint32>(0, 0xFFFFBCDEu).data(), header},
        {"zero spacing", frq(0.0f, 10, 10).data(), header},
        {"negative spacing", frq(-1.0f, 10, 10).data(), header},
        {"NaN spacing", frq(nan, 10, 10).data(), header},
        {"infinite spacing", frq(inf, 10, 10).data(), header},
        {"sample rate overflows", frq(3e38f, 10, 10).data(), header},
        {"no bins", frq(1.0f, 0, 0).data(), header},
        {"one bin", frq(1.0f, 1, 1).data(), header},
        {"negative count", frq(1.0f, -5, 0).data(), header},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = OstTest::writeFile(dir, "h.frq", c.bytes);
        try {
            MlssaReader reader(path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MlssaReadError &e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    const QString missing = dir.filePath("none.frq");
    try {
        MlssaReader reader(missing);
        ADD_FAILURE() << "missing file opened";
    } catch (const MlssaReadError &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), "Could not open " + missing + ".");
    }
}

TEST(MlssaReader, TruncatedDataIsAnError)
{
    QTemporaryDir dir;
    struct Case
    {
        qint32 n;
        QByteArray bytes;
    };
    QByteArray halfPair = frq(1.0f, 4, 4).data();
    // Drops the last imaginary part, leaving 40 of the 44 bytes.
    halfPair.chop(4);
    const Case cases[] = {
        {4, frq(1.0f, 4, 0).data()},           // header only
        {4, frq(1.0f, 4, 3).data()},           // one pair short
        {4, halfPair},                         // half a pair short
        {0x7FFFFFFF, frq(1e-9f, 0x7FFFFFFF, 2).data()}, // a count no file holds: nothing is allocated for it
    };
    for (const Case &c : cases) {
        MlssaReader reader(OstTest::writeFile(dir, "t.frq", c.bytes));
        // The grid carries the announced count even when the file holds fewer bins.
        EXPECT_EQ(reader.grid().binCount, quint64(c.n));
        try {
            reader.readData();
            ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
        } catch (const MlssaReadError &e) {
            EXPECT_STREQ(e.what(), "Failed to read MLSSA FRQ data.");
        }
    }
}

TEST(MlssaReader, NonFiniteBinsAreAnError)
{
    QTemporaryDir dir;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()})
        for (int at : {12, 12 + 8 * 3 + 4}) { // first real part, last imaginary part
            // Overwrites one float of a complete 44-byte file, so the header and length stay valid
            // and only the value can cause the error.
            MlssaReader reader(OstTest::writeFile(dir, "n.frq", frq(1.0f, 4, 4).putFloat(at, bad).data()));
            try {
                reader.readData();
                ADD_FAILURE() << "no error for " << bad << " at " << at;
            } catch (const MlssaReadError &e) {
                EXPECT_STREQ(e.what(), "Failed to read MLSSA FRQ data.");
            }
        }
}
