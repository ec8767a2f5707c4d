#include "core/dsp/cliomlsreader.h"

#include "tests/core/dsp/measurementfixture.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace Ost;
using OstTest::Bytes;

namespace {

using boost::math::double_constants::pi;

// A complete file: version, S, both rates, and four blocks of S values whose third and fourth carry the bins.
Bytes mls(quint32 version, quint32 s, quint16 rate16, quint32 rate32)
{
    Bytes b(int(956 + 16 * s));
    b.put<quint32>(28, version).put<quint32>(808, s).put<quint16>(812, rate16).put<quint32>(816, rate32);
    for (quint32 i = 0; i < s; ++i) {
        b.putFloat(int(956 + 4 * i), 1000.0f + i);           // first block: not used
        b.putFloat(int(956 + 4 * s + 4 * i), 2000.0f + i);   // second block: not used
        b.putFloat(int(956 + 8 * s + 4 * i), float(i));      // real parts
        b.putFloat(int(956 + 12 * s + 4 * i), -0.5f * i);    // imaginary parts
    }
    return b;
}

QString mlsErrorOf(const QString &path)
{
    try {
        ClioMlsReader reader(path);
        reader.readData();
    } catch (const ClioMlsReadError &e) {
        return QString::fromStdString(e.what());
    }
    return "no error";
}

} // namespace

TEST(ClioMlsReader, ReadsTheThirdAndFourthBlocks)
{
    QTemporaryDir dir;
    struct Case
    {
        quint32 version;
        quint16 rate16;
        quint32 rate32;
        double fs;
    };
    // Version 627 takes the 32-bit rate, older versions the 16-bit one.
    const Case cases[] = {{627, 0, 48000, 48000.0}, {626, 44100, 96000, 44100.0}, {0, 32000, 0, 32000.0}};
    for (const Case &c : cases) {
        const quint32 s = 32;
        ClioMlsReader reader(OstTest::writeFile(dir, "a.mls", mls(c.version, s, c.rate16, c.rate32).data()));
        EXPECT_EQ(reader.grid().sampleRate, c.fs);
        EXPECT_EQ(reader.grid().binCount, 17u);
        EXPECT_DOUBLE_EQ(reader.grid().step, pi * c.fs / 16.0);
        const CxFloatVector bins = reader.readData();
        ASSERT_EQ(bins.size(), 17u);
        for (quint32 k = 0; k < 17; ++k) {
            EXPECT_EQ(bins[k].real(), float(k));
            EXPECT_EQ(bins[k].imag(), -0.5f * k);
        }
    }
}

TEST(ClioMlsReader, HeaderFailures)
{
    QTemporaryDir dir;
    const QString p = "Failed to read CLIO MLS header: ";
    struct Case
    {
        QByteArray bytes;
        QString message;
    };
    Bytes shortFile(820);
    shortFile.put<quint32>(28, 627).put<quint32>(808, 32);
    const Case cases[] = {
        {mls(627, 32, 0, 48000).data().left(0), p + "0 is not a valid size"},
        {mls(700, 15, 48000, 48000).data(), p + "15 is not a valid size"}, // size before version
        {mls(627, 30, 0, 48000).put<quint32>(808, 31).data(), p + "31 is not a valid size"},
        {mls(627, 14, 0, 48000).data(), p + "14 is not a valid size"},
        {mls(626, 32, 0, 48000).data(), p + "0 is not a valid sampling rate. Version RelBackComp=626"},
        {mls(627, 32, 48000, 31999).data(), p + "31999 is not a valid sampling rate"},
        {mls(700, 32, 48000, 48000).data(), "Unsupported file version. RelBackComp= 700"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mlsErrorOf(OstTest::writeFile(dir, "h.mls", c.bytes)), c.message);
    // Cut inside the header block: the stream state is reported.
    EXPECT_TRUE(mlsErrorOf(OstTest::writeFile(dir, "s.mls", shortFile.data())).startsWith(p + "file readstate = "));
    const QString missing = dir.filePath("none.mls");
    EXPECT_EQ(mlsErrorOf(missing), "Could not open " + missing + ".");
}

TEST(ClioMlsReader, TruncatedOrOversizedDataIsAnError)
{
    QTemporaryDir dir;
    QByteArray lastValueShort = mls(627, 32, 0, 48000).data();
    lastValueShort.chop(4 * 15 + 1); // the imaginary block ends after 17 values; cut into the last one
    const QByteArray headerOnly = mls(627, 32, 0, 48000).data().left(956);
    // A size no file holds: 956 + 12·S overflows 32 bits; refused before anything is allocated.
    const QByteArray huge = mls(627, 32, 0, 48000).put<quint32>(808, 0xFFFFFFFEu).data();
    for (const QByteArray &bytes : {lastValueShort, headerOnly, huge})
        EXPECT_EQ(mlsErrorOf(OstTest::writeFile(dir, "d.mls", bytes)), "Failed to read CLIO MLS data.") << bytes.size();
    // The unused tail of the imaginary block may be missing.
    QByteArray tailCut = mls(627, 32, 0, 48000).data();
    tailCut.chop(4 * 15);
    EXPECT_EQ(mlsErrorOf(OstTest::writeFile(dir, "e.mls", tailCut)), "no error");
}

TEST(ClioMlsReader, NonFiniteBinsAreAnError)
{
    QTemporaryDir dir;
    const quint32 s = 32;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
        for (quint32 at : {956 + 8 * s, 956 + 12 * s + 4 * 16}) { // first real part, last imaginary part
            const QByteArray bytes = mls(627, s, 0, 48000).putFloat(int(at), bad).data();
            EXPECT_EQ(mlsErrorOf(OstTest::writeFile(dir, "n.mls", bytes)), "Failed to read CLIO MLS data.")
                << at;
        }
    // A NaN in the unused blocks is never read.
    const QByteArray unused =
        mls(627, s, 0, 48000).putFloat(956, std::numeric_limits<float>::quiet_NaN()).data();
    EXPECT_EQ(mlsErrorOf(OstTest::writeFile(dir, "u.mls", unused)), "no error");
}
