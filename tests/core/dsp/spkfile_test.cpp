/*
 * Checks the SPK format from both ends: what SpkWriter produces is compared with bytes packed
 * independently by Python, and SpkReader is fed Python-made, truncated and corrupted input. A file
 * is a 256-byte header followed by one block per channel, each holding the real parts and then the
 * imaginary parts as float32. The reader takes the header in its constructor and then hands out
 * channels strictly in order, so a test has to read channel 0 before it can reach channel 1.
 * Excitation energy and the offset grid are checked on the same grid type.
 */
#include "core/dsp/excitationspectrum.h"
#include "core/dsp/spkfile.h"

#include "tests/core/dsp/radiatortestsupport.h"
#include "tests/core/dsp/errortext.h"

#include <boost/math/constants/constants.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

using namespace Ost;

namespace {

// Real and imaginary parts differ in every bin, so swapped blocks or shifted bins show up. For the
// scales and lengths used here the values are exact in float, which permits comparison with ==.
CxFloatVector ramp(std::size_t n, float scale)
{
    CxFloatVector v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = {scale * float(k) + 0.25f, -scale * float(k) * 0.5f};
    return v;
}

std::unique_ptr<std::istream> memory(const std::string &bytes)
{
    return std::make_unique<std::istringstream>(bytes, std::ios::binary);
}

// A file that cannot be opened fails the test but still returns, with an empty string, so callers
// check the size before using the bytes.
std::string fileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

// A file made by python's struct: header word n, sample rate, channel count, then values float32 values.
std::string pythonSpk(const QString &n, double fs, int channels, int values, int fillReserved = 0)
{
    // The bin count takes bytes 0 to 3, the rate 4 to 11 and the channel count byte 14; the fill
    // byte covers 15 to 255. The values simply count 0, 1, 2 and so on, so each one tells its
    // position in the file.
    const QString script = QStringLiteral(
        "import struct, sys\n"
        "n=int(sys.argv[1]); fs=float(sys.argv[2]); ch=int(sys.argv[3]); vals=int(sys.argv[4]); fill=int(sys.argv[5])\n"
        "h=struct.pack('<id', n, fs) + b'\\0\\0' + struct.pack('<B', ch)\n"
        "h += bytes([fill]) * (256 - len(h))\n"
        "d=struct.pack('<%df' % vals, *[float(i) for i in range(vals)])\n"
        "sys.stdout.buffer.write(h + d)\n");
    // 17 significant digits carry a double through text without loss, so the header gets exactly
    // the rate the test asked for.
    const QByteArray out = RadiatorTest::python(
        script, {n, QString::number(fs, 'g', 17), QString::number(channels), QString::number(values),
                 QString::number(fillReserved)});
    return out.toStdString();
}

using OstTest::errorText;

} // namespace

// Write two channels, check every byte of the header against python's struct and the layout, read back.
TEST(SpkFile, WriteMatchesLayoutAndReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("two.spk"));
    const FrequencyGrid grid; // 48000 Hz, 8193 bins
    const CxFloatVector c0 = ramp(8193, 0.5f), c1 = ramp(8193, -2.0f);
    {
        // The inner block ends the writer's life, and with it any buffering, before the file is
        // read back.
        SpkWriter w(path, grid, 2);
        w.writeData(c0);
        w.writeData(c1);
    }
    const std::string bytes = fileBytes(path);
    // Each bin takes two floats of 4 bytes: 256 + 2·8·8193 = 131344 bytes.
    ASSERT_EQ(bytes.size(), 256u + 2 * 8 * 8193);

    // The '<' in the formats turns off padding, so the fields sit at odd offsets: the lone double
    // 1.0 starts at byte 31 and the three doubles after it at byte 135.
    const QString script = QStringLiteral(
        "import struct, sys\n"
        "h=struct.pack('<id', 8193, 48000.0) + bytes(2) + bytes([2, 0, 1]) + bytes(10) + bytes([1, 1]) + bytes(2)\n"
        "h+=struct.pack('<d', 1.0) + bytes(96) + struct.pack('<ddd', 100.0, 100.0, 1.0) + bytes(97)\n"
        "assert len(h) == 256\n"
        "sys.stdout.write(h.hex())\n");
    const QByteArray expectedHeader = QByteArray::fromHex(RadiatorTest::python(script));
    EXPECT_EQ(QByteArray(bytes.data(), 256).toHex(), expectedHeader.toHex());

    // Channel data: real parts, then imaginary parts, float32 little-endian.
    const QString dataScript = QStringLiteral(
        "import struct, sys\n"
        "d=open(sys.argv[1],'rb').read()[256:]\n"
        "n=8193\n"
        "v=struct.unpack('<%df' % (4*n), d)\n"
        "print(repr(v[5]), repr(v[n+5]), repr(v[2*n+7]), repr(v[3*n+7]))\n");
    // A channel takes 2n floats, so channel 1 has its real parts from 2n and its imaginary parts
    // from 3n.
    const std::vector<double> v = RadiatorTest::numbers(RadiatorTest::python(dataScript, {path}));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(float(v[0]), c0[5].real());
    EXPECT_EQ(float(v[1]), c0[5].imag());
    EXPECT_EQ(float(v[2]), c1[7].real());
    EXPECT_EQ(float(v[3]), c1[7].imag());

    SpkReader r(std::make_unique<std::ifstream>(QFile::encodeName(path).toStdString(), std::ios::binary));
    EXPECT_EQ(r.channelCount(), 2);
    EXPECT_EQ(r.grid().sampleRate, 48000.0);
    EXPECT_EQ(r.grid().binCount, 8193u);
    // The header does not store the step; the reader derives it as π·48000/8192 from the rate and
    // the bin count.
    EXPECT_EQ(r.grid().step, 18.407769454627694);
    EXPECT_EQ(r.grid().offsetMs, 0.0);
    EXPECT_EQ(r.readChannel(), c0);
    EXPECT_EQ(r.readChannel(), c1);
    // The header promised two channels, so a third read fails rather than returning an empty one.
    EXPECT_EQ(errorText([&] { r.readChannel(); }), "Could not read channel.");
}

TEST(SpkFile, HeaderBinCountLimits)
{
    struct Case
    {
        const char *n;
        bool headerOk;
    };
    // The count is a signed 32-bit word. 10 000 000 is the largest accepted value, and the
    // negative ones must be caught before they turn into huge unsigned sizes.
    const Case cases[] = {{"10000000", true}, {"10000001", false}, {"-1", false}, {"-2147483648", false},
                          {"0", true}, {"1", true}};
    for (const Case &c : cases) {
        // Four floats are enough for the counts 0 and 1, which therefore read successfully.
        const std::string bytes = pythonSpk(QString::fromLatin1(c.n), 44100.0, 1, 4);
        if (!c.headerOk) {
            EXPECT_EQ(errorText([&] { SpkReader r(memory(bytes)); }), "Could not read spk header.") << c.n;
            continue;
        }
        SpkReader r(memory(bytes));
        const quint64 n = r.grid().binCount;
        EXPECT_EQ(n, quint64(std::stoll(c.n)));
        if (n < 2) {
            // Fewer than two bins have no spacing: step 0 instead of a negative or infinite one.
            EXPECT_EQ(r.grid().step, 0.0) << c.n;
            EXPECT_EQ(r.readChannel().size(), n);
        } else {
            // A header promising 10 000 000 bins over 16 bytes of data fails without reading on.
            EXPECT_EQ(errorText([&] { r.readChannel(); }), "Could not read channel.");
        }
    }
}

// Hostile and damaged files give the reader's two texts, never a crash or a huge allocation, on seekable and on
// unseekable (zip entry like) streams alike.
TEST(SpkFile, DamagedFilesGiveReaderErrors)
{
    // Four bins in two channels: 32 bytes per channel, so channel 0 ends at byte 288 and the whole
    // file at 320.
    const std::string good = pythonSpk(QStringLiteral("4"), 48000.0, 2, 16);
    struct Case
    {
        std::string name, bytes, error;
        int channelsBeforeError;
    };
    // The cuts fall on either side of the format's borders. "second channel short" keeps 8 bytes
    // of channel 1, so channel 0 must still be readable before the error.
    const std::vector<Case> cases = {
        {"empty", "", "Could not read spk header.", 0},
        {"header cut at 100", good.substr(0, 100), "Could not read spk header.", 0},
        {"header cut at 255", good.substr(0, 255), "Could not read spk header.", 0},
        {"header only", good.substr(0, 256), "Could not read channel.", 0},
        {"channel one value short", good.substr(0, 256 + 8 * 4 - 4), "Could not read channel.", 0},
        {"second channel short", good.substr(0, 256 + 8 * 4 + 8), "Could not read channel.", 1},
        {"huge count, no data", pythonSpk(QStringLiteral("10000000"), 48000.0, 1, 0), "Could not read channel.", 0},
    };
    for (const Case &c : cases) {
        for (bool seekable : {true, false}) {
            // Without seeking the reader cannot ask for the remaining length, so the shortage has
            // to be noticed another way and still give the same text.
            auto stream = seekable ? memory(c.bytes)
                                   : std::unique_ptr<std::istream>(new RadiatorTest::UnseekableStream(c.bytes));
            // Construction and reading share one lambda, because a bad header throws in the
            // constructor and a bad channel in the last readChannel().
            const std::string text = errorText([&] {
                SpkReader r(std::move(stream));
                for (int i = 0; i < c.channelsBeforeError; ++i)
                    r.readChannel();
                r.readChannel();
            });
            EXPECT_EQ(text, c.error) << c.name << (seekable ? " (seekable)" : " (unseekable)");
        }
    }
    EXPECT_EQ(errorText([] { SpkReader r(nullptr); }), "Could not read spk header.");
}

// A rate that is not a positive number would make the grid's step and every frequency meaningless; a NaN or
// infinity among the values would run through every later sum: both are refused like the other faults.
TEST(SpkFile, RefusesNonFiniteRatesAndValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    // -0.0 compares equal to 0.0, so the rule "greater than zero" refuses both; NaN fails every
    // such comparison.
    for (double rate : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, -48000.0})
        EXPECT_EQ(errorText([&] { SpkReader r(memory(pythonSpk(QStringLiteral("4"), rate, 1, 8))); }),
                  "Could not read spk header.")
            << rate;
    // Tiny but positive passes.
    EXPECT_NO_THROW(SpkReader r(memory(pythonSpk(QStringLiteral("4"), 1e-300, 1, 8))));
    const std::string good = pythonSpk(QStringLiteral("4"), 48000.0, 2, 16);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // The first real part, the last imaginary part of channel 0, a value of channel 1.
    for (std::size_t at : {256u, 256u + 7 * 4, 256u + 8 * 4 + 5 * 4}) {
        for (float v : bad) {
            std::string bytes = good;
            std::memcpy(&bytes[at], &v, 4);
            // Values are checked as their channel is read: a fault in channel 1, from byte 288 on,
            // leaves channel 0 readable.
            const int goodChannels = at >= 256 + 8 * 4 ? 1 : 0;
            SpkReader r(memory(bytes));
            for (int i = 0; i < goodChannels; ++i)
                r.readChannel();
            EXPECT_EQ(errorText([&] { r.readChannel(); }), "Could not read channel.") << at << " " << v;
        }
    }
}

TEST(SpkFile, ReservedBytesAreNotRead)
{
    const std::string plain = pythonSpk(QStringLiteral("4"), 96000.0, 1, 8, 0);
    // The fill also covers the bytes where the writer puts its own constants, so the reader must
    // not depend on those.
    const std::string noisy = pythonSpk(QStringLiteral("4"), 96000.0, 1, 8, 0xA5);
    SpkReader a(memory(plain));
    SpkReader b(std::make_unique<RadiatorTest::UnseekableStream>(noisy));
    EXPECT_EQ(a.channelCount(), b.channelCount());
    EXPECT_EQ(a.grid().step, b.grid().step);
    const CxFloatVector ca = a.readChannel();
    EXPECT_EQ(ca, b.readChannel());
    ASSERT_EQ(ca.size(), 4u);
    // The values count from 0 with four real parts first, so bin 1 pairs value 1 with value 5.
    EXPECT_EQ(ca[1], std::complex<float>(1.0f, 5.0f));
}

TEST(SpkFile, WriterRefusals)
{
    const FrequencyGrid grid{48000.0, 4, 1.0, 0.0};
    auto out = std::make_shared<std::ostringstream>();
    // One byte holds the count: 256 would be written as 0.
    EXPECT_EQ(errorText([&] { SpkWriter w(out, grid, 256); }), "An SPK file holds at most 255 channels, not 256.");
    // The channel count is refused before the first byte goes out, so a rejected call leaves the
    // stream untouched.
    EXPECT_TRUE(out->str().empty());
    EXPECT_NO_THROW(SpkWriter(out, grid, 255));
    EXPECT_EQ(quint8(out->str()[14]), 255);

    auto one = std::make_shared<std::ostringstream>();
    SpkWriter w(one, grid, 1);
    // A vector that is too short is refused before anything is written and does not use up the
    // channel, so the next call can still fill it.
    EXPECT_THROW(w.writeData(CxFloatVector(3)), std::out_of_range);
    EXPECT_EQ(one->str().size(), 256u);
    w.writeData(CxFloatVector(5, {1.0f, 2.0f})); // only the first four are written
    EXPECT_EQ(one->str().size(), 256u + 32u);
    // The header already fixes the channel count; another block would contradict it, so the stream
    // must not grow.
    EXPECT_EQ(errorText([&] { w.writeData(CxFloatVector(4)); }), "SPK file already holds its 1 channels.");
    EXPECT_EQ(one->str().size(), 256u + 32u);

    // One bin above the limit the reader accepts, so the writer refuses to make a file that could
    // not be read back.
    const FrequencyGrid tooLong{48000.0, 10000001, 1.0, 0.0};
    EXPECT_THROW(SpkWriter(std::make_shared<std::ostringstream>(), tooLong, 1), SpkWriteError);

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/x.spk"));
    EXPECT_EQ(errorText([&] { SpkWriter(missing, grid, 1); }), ("Could not open " + missing + ".").toStdString());

    // The header is written in the constructor, so a stream that is already bad fails there; one
    // that breaks afterwards fails in writeData() with a different text.
    auto broken = std::make_shared<std::ostringstream>();
    broken->setstate(std::ios::badbit);
    EXPECT_EQ(errorText([&] { SpkWriter(broken, grid, 1); }), "Failed writing default SPK header.");
    auto failsLater = std::make_shared<std::ostringstream>();
    SpkWriter late(failsLater, grid, 1);
    failsLater->setstate(std::ios::badbit);
    EXPECT_EQ(errorText([&] { late.writeData(CxFloatVector(4)); }), "Failed writing SPK data.");
}

TEST(ExcitationSpectrum, EnergyAndGrid)
{
    // The energy is the sum of squared magnitudes of the values given, 3² + 4² = 25, although the
    // default grid has many more bins.
    const ExcitationSpectrum e({{3.0f, 4.0f}}, FrequencyGrid{});
    EXPECT_EQ(e.energy, 25.0);

    auto buffer = std::make_shared<std::stringstream>();
    const FrequencyGrid grid{44100.0, 3, 0.0, 0.0};
    SpkWriter w(buffer, grid, 1);
    w.writeData({{1.0f, 1.0f}, {0.0f, 2.0f}, {-3.0f, 0.0f}});
    // The writer is still alive here, so its data must have reached the shared stream by the time
    // writeData() returns.
    SpkReader r(std::make_unique<std::istringstream>(buffer->str()));
    const ExcitationSpectrum fromFile(r);
    EXPECT_EQ(fromFile.energy, 2.0 + 4.0 + 9.0);
    EXPECT_EQ(fromFile.grid.binCount, 3u);
    // The grid was written with step 0, yet the reader works out its own: three bins have two
    // intervals up to π·44100.
    EXPECT_DOUBLE_EQ(fromFile.grid.step, boost::math::double_constants::pi * 44100.0 / 2.0);
}

TEST(SpkFile, OffsetGrid)
{
    // Rate and bin count are kept, while the step 123 is recomputed and the old offset 5 replaced:
    // 0.01 s becomes 10 ms.
    const FrequencyGrid g = offsetGrid(0.01, FrequencyGrid{48000.0, 8193, 123.0, 5.0});
    EXPECT_EQ(g.sampleRate, 48000.0);
    EXPECT_EQ(g.binCount, 8193u);
    EXPECT_EQ(g.step, 18.407769454627694);
    EXPECT_EQ(g.offsetMs, 10.0);
    // A single bin has no spacing, so the step is 0 instead of a division by zero.
    EXPECT_EQ(offsetGrid(0.0, FrequencyGrid{48000.0, 1, 1.0, 0.0}).step, 0.0);
}
