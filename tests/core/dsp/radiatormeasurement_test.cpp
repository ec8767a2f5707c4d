/*
 * Checks loudspeaker measurements read from per-angle spk files (one V row or a balloon of them)
 * and from packed dat cubes, and the pressure that a radiator derives from them. The fixtures
 * encode bin, H and V in each value, so a swapped axis or an index off by one shows up as a
 * different number. Spk bytes are mostly served from memory through a getter that logs its
 * requests, while dat bytes and the unwrap reference come from python3, which must be installed.
 * Sampling is checked in layers: first the index and angle helpers, then the readers, then the
 * shortcuts that must agree with plain sampling, and last the radiator that adds distance, delay
 * and air absorption.
 */
#include "core/dsp/measuredradiator.h"
#include "core/dsp/radiatormeasurement2d.h"
#include "core/dsp/radiatormeasurementballoon.h"
#include "core/dsp/radiatormeasurementdat.h"
#include "core/dsp/spkfile.h"

#include "tests/core/dsp/radiatortestsupport.h"
#include "tests/core/dsp/errortext.h"

#include <boost/math/constants/constants.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

using namespace Ost;

namespace {

using BalloonQuarter = RadiatorMeasurementBalloon<0, 90>;
using BalloonRightHalf = RadiatorMeasurementBalloon<-90, 90>;
using BalloonFull = RadiatorMeasurementBalloon<0, 360>;
using DatQuarter = RadiatorMeasurementDat<0, 90>;
using DatRightHalf = RadiatorMeasurementDat<-90, 90>;
using DatFull = RadiatorMeasurementDat<0, 360>;

using boost::math::double_constants::pi;
// π/180 as a float. Angles built from it carry float rounding, which is why the angle checks use
// tolerances instead of equality.
constexpr float kDeg = 0.017453292f;

// The bin count in the grid comes from values.size(), so a fixture of 0, 1 or 5 bins is a
// consistent file, and a reader that refuses it does so for the count alone.
std::string spkBytes(double fs, const CxFloatVector &values)
{
    // Shared with the writer, so the bytes can still be fetched here after the writer has taken
    // its handle.
    auto out = std::make_shared<std::ostringstream>();
    SpkWriter w(out, FrequencyGrid{fs, values.size(), 0.0, 0.0}, 1);
    w.writeData(values);
    return out->str();
}

// Per-angle files in memory; records every request.
struct FakeFiles
{
    // Keyed by (V, H) in whole degrees, with V as the reader asks for it: -90° is stored under
    // 270.
    std::map<std::pair<int, int>, std::string> files;
    std::vector<std::pair<int, int>> requests;

    // The lambda captures this, so the FakeFiles object must stay alive and in place while a
    // reader uses the getter. Tests may change files between reads, and the next request sees the
    // change.
    SpkStreamGetter getter()
    {
        return [this](int v, int h) -> std::unique_ptr<std::istream> {
            // Logged before the lookup, so requests for absent files count too.
            requests.emplace_back(v, h);
            const auto it = files.find({v, h});
            // An absent pair gives a null stream, which the readers have to turn into an error
            // themselves.
            if (it == files.end())
                return nullptr;
            return std::make_unique<std::istringstream>(it->second);
        };
    }
};

// Files whose magnitude is value(v, h, bin) and whose phase is 0.
template <typename F> FakeFiles makeFiles(const std::vector<int> &vs, int hStep, std::size_t bins, F value)
{
    // H runs from 0 to 180 inclusive, so a step of 45 makes five files per V. value must be
    // positive: a negative real part would read back as its absolute value with phase π.
    FakeFiles f;
    for (int v : vs)
        for (int h = 0; h <= 180; h += hStep) {
            CxFloatVector s(bins);
            for (std::size_t k = 0; k < bins; ++k)
                s[k] = {value(v, h, k), 0.0f};
            f.files[{v, h}] = spkBytes(48000.0, s);
        }
    return f;
}

// Both ends are included and the angles are wrapped into 0 to 359: range(-90, 90, 30) gives 270,
// 300, 330, 0, 30, 60, 90. range(0, 360, 90) ends with a second 0, which in makeFiles just
// overwrites the same map entry.
std::vector<int> range(int from, int to, int step)
{
    std::vector<int> out;
    for (int v = from; v <= to; v += step)
        out.push_back(v < 0 ? v + 360 : (v >= 360 ? v - 360 : v));
    return out;
}

using OstTest::errorText;

// A .dat file by python's struct: value(k, h, t) = 1 + k + 10·h + 100·t for magnitudes, the negative for phases.
std::string datBytes(int nF, int nH, int nSlices, int dropValues = 0)
{
    // Bands vary fastest, then H, then V, and the whole magnitude cube precedes the whole phase
    // cube. dropValues cuts floats off the end, so small values shorten the phases only. For 3
    // bands, 2 columns and 3 slices the file has 2·18 floats, or 144 bytes.
    const QString script = QStringLiteral(
        "import struct, sys\n"
        "nF,nH,nV,drop=map(int,sys.argv[1:])\n"
        "m=[1.0+k+10*h+100*t for t in range(nV) for h in range(nH) for k in range(nF)]\n"
        "v=m+[-x for x in m]\n"
        "v=v[:len(v)-drop]\n"
        "sys.stdout.buffer.write(struct.pack('<%df' % len(v), *v))\n");
    // The conversion goes by the array's size, so zero bytes inside the floats do not end the
    // string.
    return RadiatorTest::python(script, {QString::number(nF), QString::number(nH), QString::number(nSlices),
                                         QString::number(dropValues)})
        .toStdString();
}

// The reader takes ownership of the stream, so each construction needs a fresh one.
std::unique_ptr<std::istream> datStream(const std::string &bytes)
{
    return std::make_unique<std::istringstream>(bytes);
}

} // namespace

// The type name is part of what(), which is why the expected texts further down start with it.
TEST(MeasurementInconsistency, TextHasPrefix)
{
    EXPECT_STREQ(MeasurementInconsistency("Could not read dat file").what(),
                 "MeasurementInconsistency:Could not read dat file");
}

// linear yields a lower index i and a fraction t, with i held at count - 2 so that i + 1 stays a
// valid neighbour. The last point of four is therefore i = 2 with t = 1, not i = 3 with t = 0.
TEST(RadiatorMeasurement, InterpolationRules)
{
    using namespace MeasurementDetail;
    struct Case
    {
        float x;
        std::size_t count, i;
        float t;
        std::size_t nearestIndex;
    };
    // Positions outside the range clamp to its ends, infinity included, and NaN falls to index 0
    // instead of becoming a wild index. Halves round up in nearest: 2.5 gives 3 and 0.5 gives 1,
    // while 2.4 gives 2.
    const Case cases[] = {
        {0.0f, 4, 0, 0.0f, 0},  {1.25f, 4, 1, 0.25f, 1},       {2.5f, 4, 2, 0.5f, 3},
        {3.0f, 4, 2, 1.0f, 3},  {7.0f, 4, 2, 1.0f, 3},         {-2.0f, 4, 0, 0.0f, 0},
        {0.5f, 2, 0, 0.5f, 1},  {std::nanf(""), 4, 0, 0.0f, 0}, {INFINITY, 4, 2, 1.0f, 3},
        {2.4f, 4, 2, 0.4f, 2},
    };
    for (const Case &c : cases) {
        const Linear l = linear(c.x, c.count);
        EXPECT_EQ(l.i, c.i) << c.x;
        EXPECT_NEAR(l.t, c.t, 1e-6) << c.x;
        EXPECT_EQ(nearest(c.x, c.count), c.nearestIndex) << c.x;
    }
}

// The result is an offset from the first stored angle, not the angle itself. For data from -90° to
// 90°, a direction of 100° is mirrored to V = 80°, which lies 170° above the start. Quarter data
// folds -30° and 150° both onto 30°, and full data only adds 360° to negative angles.
TEST(RadiatorMeasurement, VerticalMappings)
{
    using namespace MeasurementDetail;
    // The extra parentheses keep the macro from splitting its arguments at the template's comma.
    EXPECT_NEAR((mapVertical<-90, 90>(-pi)), pi / 2, 1e-6);
    EXPECT_NEAR((mapVertical<-90, 90>(-pi / 2)), 0.0f, 1e-6);
    EXPECT_NEAR((mapVertical<-90, 90>(100 * kDeg)), 170 * kDeg, 1e-5); // stored V = 80°
    EXPECT_NEAR((mapVertical<-90, 90>(0.0f)), 90 * kDeg, 1e-6);
    EXPECT_NEAR((mapVertical<0, 90>(-30 * kDeg)), 30 * kDeg, 1e-6);
    EXPECT_NEAR((mapVertical<0, 90>(150 * kDeg)), 30 * kDeg, 1e-5);
    EXPECT_NEAR((mapVertical<0, 360>(-90 * kDeg)), 270 * kDeg, 1e-5);
    EXPECT_NEAR((mapVertical<0, 360>(45 * kDeg)), 45 * kDeg, 1e-6);
}

TEST(RadiatorMeasurement, UnwrapStepsByOneTurn)
{
    // The first column crosses the ±π seam, while the second changes by only 1 per row and must
    // stay untouched.
    std::vector<std::vector<float>> rows{{3.1f, 0.0f}, {-3.1f, 1.0f}, {3.0f, 2.0f}};
    MeasurementDetail::unwrapAcrossRows(rows);
    EXPECT_FLOAT_EQ(rows[0][0], 3.1f);
    // -3.1 + 2π = 3.183. The next row has to be compared with this corrected value: 3.0 is then
    // only 0.18 away and stays, whereas against the raw -3.1 it would be 6.1 away and be shifted
    // by a turn.
    EXPECT_NEAR(rows[1][0], 3.183f, 1e-3);
    EXPECT_NEAR(rows[2][0], 3.0f, 1e-6);
    EXPECT_EQ(rows[1][1], 1.0f);
    EXPECT_EQ(rows[2][1], 2.0f);
}

// Phases of real files unwrapped across H, against numpy.unwrap over the angle axis.
TEST(RadiatorMeasurement2D, PhasesMatchNumpyUnwrap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each file is a 256-byte header (bin count as int32, sample rate as double, flag bytes, zero
    // padding), then all real parts, then all imaginary parts as little-endian float32. The
    // reference angles are taken from the rounded float32 parts, as the reader sees them, so only
    // the precision of the arctangent differs. Phases drawn from the full ±π range make jumps of
    // more than π between angles likely, and the fixed seed keeps them repeatable.
    const QString script = QStringLiteral(
        "import numpy as np, struct, sys, os\n"
        "d=sys.argv[1]; rng=np.random.default_rng(7)\n"
        "n=16; hs=list(range(0,181,30))\n"
        "ph=rng.uniform(-np.pi, np.pi, (len(hs), n)).astype(np.float32)\n"
        "mag=rng.uniform(0.5, 2.0, (len(hs), n)).astype(np.float32)\n"
        "raw=[]\n"
        "for j,h in enumerate(hs):\n"
        "  re=(mag[j]*np.cos(ph[j])).astype(np.float32); im=(mag[j]*np.sin(ph[j])).astype(np.float32)\n"
        "  raw.append(np.arctan2(im.astype(np.float64), re.astype(np.float64)))\n"
        "  hdr=struct.pack('<id', n, 44100.0)+bytes(2)+bytes([1])\n"
        "  hdr+=bytes(256-len(hdr))\n"
        "  open(os.path.join(d,'v10_h%d.spk' % h),'wb').write(hdr+re.astype('<f4').tobytes()+im.astype('<f4').tobytes())\n"
        "u=np.unwrap(np.array(raw), axis=0)\n"
        "m=np.hypot(re, im)\n"
        "print(' '.join(repr(x) for x in u.ravel()))\n");
    // Flattened with the angle as the outer index: angle j, bin k is at j * 16 + k.
    const std::vector<double> ref = RadiatorTest::numbers(RadiatorTest::python(script, {dir.path()}));
    ASSERT_EQ(ref.size(), 7u * 16u);
    const QString base = dir.path();
    const SpkStreamGetter getter = [base](int v, int h) -> std::unique_ptr<std::istream> {
        const QString path = QDir(base).filePath(QStringLiteral("v%1_h%2.spk").arg(v).arg(h));
        return std::make_unique<std::ifstream>(QFile::encodeName(path).toStdString(), std::ios::binary);
    };
    const RadiatorMeasurement2D m(getter, 10, 30, 2.0f);
    ASSERT_EQ(m.phases().size(), 7u);
    // Sixteen bins have fifteen intervals between 0 and half the sample rate, in radians per
    // second: π·44100/15 ≈ 9236.
    EXPECT_NEAR(m.freqStep(), float(pi * 44100.0 / 15.0), 1e-2);
    EXPECT_NEAR(m.hStep(), 30 * kDeg, 1e-7);
    for (std::size_t j = 0; j < 7; ++j)
        for (std::size_t k = 0; k < 16; ++k)
            // float32 atan2 against float64: a few ulps of π.
            EXPECT_NEAR(m.phases()[j][k], ref[j * 16 + k], 2e-6) << j << " " << k;
}

TEST(RadiatorMeasurement2D, SampleIsBilinearWithNearestBinPhase)
{
    // Magnitude 2·(1 + bin + 10·H index) at voltage 2; phase 0.01·bin + 0.1·H index.
    FakeFiles f;
    for (int h = 0; h <= 180; h += 45) {
        CxFloatVector s(8);
        for (std::size_t k = 0; k < 8; ++k)
            s[k] = std::polar(2.0f * (1.0f + k + 10.0f * (h / 45)), 0.01f * k + 0.1f * (h / 45));
        f.files[{5, h}] = spkBytes(48000.0, s);
    }
    const RadiatorMeasurement2D m(f.getter(), 5, 45, 2.0f);
    // One request per H, in ascending order, and all for the single V given.
    EXPECT_EQ(f.requests, (std::vector<std::pair<int, int>>{{5, 0}, {5, 45}, {5, 90}, {5, 135}, {5, 180}}));
    const float step = m.freqStep();
    // 67.5° is 1.5 steps of 45°, so the expected magnitude is 1 + 2.5 + 15 = 18.5, with the
    // voltage of 2 divided out. Only one V is loaded, so the vertical angle does not enter the
    // expected value.
    const MeasurementSample s = m.sample(2.5f * step, 67.5f * kDeg, 1.0f);
    EXPECT_NEAR(s.magnitude, 1.0f + 2.5f + 15.0f, 1e-4);
    // Phase is interpolated across H only. Along frequency it is taken from one bin: 0.03 + 0.15 =
    // 0.18, where a blend of bins 2 and 3 would give 0.175.
    EXPECT_NEAR(s.phase, 0.01f * 3 + 0.15f, 1e-5); // bin 2.5 rounds to 3
    // Both coordinates lie outside the data (100 steps, and 4 rad > π) and clamp to bin 7 and H =
    // 180°: 1 + 7 + 40 = 48.
    const MeasurementSample beyond = m.sample(100.0f * step, 4.0f, 0.0f);
    EXPECT_NEAR(beyond.magnitude, 1.0f + 7.0f + 40.0f, 1e-4);
}

TEST(RadiatorMeasurementBalloon, AnglesAndMapping)
{
    // Magnitude 1000 + V (signed degrees) + H/1000, constant over bins.
    auto value = [](int v, int h, std::size_t) { return 1000.0f + float(v > 180 ? v - 360 : v) + h / 1000.0f; };
    {
        // Seven V rows times five H columns give the 35 requests expected below.
        FakeFiles f = makeFiles(range(-90, 90, 30), 45, 4, value);
        const BalloonRightHalf m(f.getter(), 30, 45, 1.0f);
        EXPECT_EQ(m.vCount(), 7u);
        EXPECT_EQ(m.hCount(), 5u);
        EXPECT_EQ(f.requests.front(), std::make_pair(270, 0)); // V = −90 wrapped
        EXPECT_EQ(f.requests.size(), 35u);
        EXPECT_NEAR(m.sample(1000.0f, 0.0f, -pi).magnitude, 1000.0f, 1e-3);        // V = 0°
        EXPECT_NEAR(m.sample(1000.0f, 0.0f, -pi / 2).magnitude, 910.0f, 1e-3);     // V = −90°
        EXPECT_NEAR(m.sample(1000.0f, 0.0f, 100 * kDeg).magnitude, 1080.0f, 2e-3); // stored 80°
        // 90° across H adds 90/1000 to the value, which shows that H and V are not swapped.
        EXPECT_NEAR(m.sample(1000.0f, 90 * kDeg, 0.0f).magnitude, 1000.09f, 1e-3);
    }
    {
        FakeFiles f = makeFiles(range(0, 90, 15), 90, 4, value);
        const BalloonQuarter m(f.getter(), 15, 90, 1.0f);
        // Quarter data has no lower or rear half, so -30° and 150° both read the row at V = 30°.
        EXPECT_NEAR(m.sample(0.0f, 0.0f, -30 * kDeg).magnitude, 1030.0f, 2e-3);
        EXPECT_NEAR(m.sample(0.0f, 0.0f, 150 * kDeg).magnitude, 1030.0f, 2e-3);
    }
    {
        // A full balloon asks for V = 0 twice: for 0° and for 360°.
        FakeFiles f = makeFiles(range(0, 360, 90), 90, 4, [](int v, int, std::size_t) { return 1.0f + v; });
        const BalloonFull m(f.getter(), 90, 90, 1.0f);
        EXPECT_EQ(m.vCount(), 5u);
        int zeros = 0;
        for (const auto &r : f.requests)
            zeros += (r == std::make_pair(0, 0));
        EXPECT_EQ(zeros, 2);
        // Halfway between 270° (271) and 360° (file 0: 1).
        EXPECT_NEAR(m.sample(0.0f, 0.0f, -45 * kDeg).magnitude, 136.0f, 1e-3);
    }
}

TEST(RadiatorMeasurementBalloon, HostileStepsAndFiles)
{
    FakeFiles f = makeFiles(range(0, 90, 45), 90, 4, [](int, int, std::size_t) { return 1.0f; });
    const std::string prefix = "MeasurementInconsistency:";
    for (auto steps : std::vector<std::pair<int, int>>{{0, 90}, {45, 0}, {-5, 90}, {91, 90}, {45, 181}}) {
        // Cleared per attempt, so the check below proves that these steps were refused before any
        // file was opened.
        f.requests.clear();
        const std::string text = errorText(
            [&] { BalloonQuarter(f.getter(), steps.first, steps.second, 1.0f); });
        // rfind from position 0 matches only at the start of the text, so this is a prefix test.
        EXPECT_EQ(text.rfind(prefix + "The ", 0), 0u) << text;
        EXPECT_NE(text.find("angle step must lie within 1 to"), std::string::npos) << text;
        EXPECT_TRUE(f.requests.empty());
    }
    EXPECT_EQ(errorText([&] { RadiatorMeasurement2D(f.getter(), 0, 0, 1.0f); }),
              prefix + "The horizontal angle step must lie within 1 to 180 degrees, not 0.");
    EXPECT_EQ(errorText([&] { BalloonFull(f.getter(), 361, 10, 1.0f); }),
              prefix + "The vertical angle step must lie within 1 to 360 degrees, not 361.");

    // Unequal bin counts.
    FakeFiles uneven = makeFiles(range(0, 90, 45), 90, 4, [](int, int, std::size_t) { return 1.0f; });
    // Five bins against the four of the other files.
    uneven.files[{45, 90}] = spkBytes(48000.0, CxFloatVector(5));
    EXPECT_EQ(errorText([&] { BalloonQuarter(uneven.getter(), 45, 90, 1.0f); }),
              prefix + "Expecting the same number of samples in each file!");
    // The 2D reader loads only V = 0, so the odd file must lie in that row to be noticed. Its
    // message also carries a prefix of its own, unlike the balloon's.
    uneven.files[{0, 90}] = spkBytes(48000.0, CxFloatVector(5));
    EXPECT_EQ(errorText([&] { RadiatorMeasurement2D(uneven.getter(), 0, 90, 1.0f); }),
              prefix + "Failed reading spk-files: Expecting the same number of samples in each file!");

    // Fewer than two bins cannot be interpolated.
    for (std::size_t bins : {0u, 1u}) {
        FakeFiles tiny = makeFiles(range(0, 90, 45), 90, bins, [](int, int, std::size_t) { return 1.0f; });
        EXPECT_EQ(errorText([&] { BalloonQuarter(tiny.getter(), 45, 90, 1.0f); }),
                  prefix + "Expecting at least two samples in each file!");
        EXPECT_EQ(errorText([&] { RadiatorMeasurement2D(tiny.getter(), 0, 90, 1.0f); }),
                  prefix + "Failed reading spk-files: Expecting at least two samples in each file!");
    }

    // A missing or damaged per-angle file passes the reader's error out unchanged.
    FakeFiles missing = makeFiles(range(0, 90, 45), 90, 4, [](int, int, std::size_t) { return 1.0f; });
    // The getter now returns null for this pair, and the expected text is the spk reader's own,
    // without the MeasurementInconsistency prefix.
    missing.files.erase({90, 180});
    EXPECT_EQ(errorText([&] { BalloonQuarter(missing.getter(), 45, 90, 1.0f); }),
              "Could not read spk header.");
    // Four bins need 32 bytes after the 256-byte header. Keeping 20 leaves the header whole and
    // cuts the file inside its data.
    missing.files[{90, 180}] = missing.files[{0, 0}].substr(0, 256 + 20);
    EXPECT_THROW(BalloonQuarter(missing.getter(), 45, 90, 1.0f), SpkReadError);
}

TEST(RadiatorMeasurementDat, AngleCountsAndHostileSteps)
{
    // Both ends are counted where the range is open: 180/5 + 1 = 37 for H and 90/5 + 1 = 19 for a
    // quarter. The full sphere stores no slice at 360°, so it has 72, and a step of 360 leaves the
    // single slice at 0°.
    EXPECT_EQ(DatQuarter::hAngleCount(5), 37);
    EXPECT_EQ(DatQuarter::vAngleCount(5), 19);
    EXPECT_EQ((DatRightHalf::vAngleCount(5)), 37);
    EXPECT_EQ(DatFull::vAngleCount(5), 72);
    EXPECT_EQ(DatFull::vAngleCount(360), 1);
    EXPECT_THROW(DatQuarter::hAngleCount(0), MeasurementInconsistency);
    EXPECT_THROW(DatQuarter::hAngleCount(181), MeasurementInconsistency);
    EXPECT_THROW(DatFull::vAngleCount(0), MeasurementInconsistency);
    EXPECT_THROW(DatQuarter::vAngleCount(91), MeasurementInconsistency);
    // The first angle argument is the V step. The constructor must refuse 0 as the static counters
    // do.
    EXPECT_THROW((DatQuarter(datStream(datBytes(4, 3, 3)), 0, 90, 1.0f, LogBandAxis(4, 0, 3), 0.0)),
                 MeasurementInconsistency);
}

// Whatever the step, a file of vAngleCount slices reads back: a slice at 360° repeats slice 0, a step that does not
// divide 360 ends below it and repeats nothing.
TEST(RadiatorMeasurementDat, FullSphereFilesOfEveryStepReadBack)
{
    // stored is the number of slices in the file, slices the number in memory. Step 7 ends at 357°
    // with 52 slices and gets no repeat; step 90 stores 4 and holds 5; step 200 has only 0° and
    // 200°.
    const struct
    {
        int step;
        int stored;
        unsigned slices;
    } cases[] = {{90, 4, 5}, {7, 52, 52}, {5, 72, 73}, {360, 1, 2}, {200, 2, 2}};
    const LogBandAxis axis(3, 0, 3);
    for (const auto &c : cases) {
        ASSERT_EQ(DatFull::vAngleCount(c.step), c.stored) << c.step;
        const DatFull m(datStream(datBytes(3, 2, c.stored)), c.step, 180, 1.0f, axis, 0.0);
        ASSERT_EQ(m.magnitudes().n_slices, c.slices) << c.step;
        const unsigned last = unsigned(c.stored - 1);
        // The last band, column and stored slice: the final float of each cube, so any shift in
        // the layout or a wrong slice count changes it.
        EXPECT_EQ(m.magnitudes().at(2, 1, last), 1.0f + 2 + 10 + 100 * float(last)) << c.step;
        EXPECT_EQ(m.phases().at(2, 1, last), -(1.0f + 2 + 10 + 100 * float(last))) << c.step;
        if (c.slices > unsigned(c.stored)) {
            EXPECT_EQ(m.magnitudes().at(1, 1, c.slices - 1), m.magnitudes().at(1, 1, 0)) << c.step;
        }
        // A single missing float is enough to refuse the file.
        EXPECT_EQ(errorText([&] { DatFull(datStream(datBytes(3, 2, c.stored, 1)), c.step, 180, 1.0f, axis, 0.0); }),
                  "MeasurementInconsistency:Could not read dat file")
            << c.step;
    }
}

TEST(RadiatorMeasurementDat, NonFiniteValuesAreRefused)
{
    const LogBandAxis axis(3, 0, 3);
    const std::string good = datBytes(3, 2, 3);
    EXPECT_NO_THROW(DatQuarter(datStream(good), 45, 180, 1.0f, axis, 0.0));
    // Byte 4·7 is the eighth of the 18 magnitudes, and the last four bytes are the final phase, so
    // both cubes are covered.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A magnitude, the last phase.
    for (std::size_t at : {std::size_t(4 * 7), good.size() - 4})
        for (float bad : {nan, inf}) {
            std::string bytes = good;
            // Overwrites in place, so the length stays right and only the value can cause the
            // refusal.
            std::memcpy(&bytes[at], &bad, 4);
            EXPECT_EQ(errorText([&] { DatQuarter(datStream(bytes), 45, 180, 1.0f, axis, 0.0); }),
                      "MeasurementInconsistency:Could not read dat file")
                << at;
        }
}

TEST(RadiatorMeasurementDat, ReadsCubesAndRepeatsFirstSlice)
{
    const LogBandAxis axis(6, -2, 3);
    // Full sphere at 90°: 4 stored slices (0, 90, 180, 270), the fifth (360) repeats the first.
    const DatFull m(datStream(datBytes(6, 3, 4)), 90, 90, 2.0f, axis, 0.001);
    ASSERT_EQ(m.magnitudes().n_rows, 6u);
    ASSERT_EQ(m.magnitudes().n_cols, 3u);
    ASSERT_EQ(m.magnitudes().n_slices, 5u);
    // 313 in the file, divided by the voltage of 2. The voltage scales magnitudes only, as the
    // phase check below shows.
    EXPECT_EQ(m.magnitudes().at(2, 1, 3), (1.0f + 2 + 10 + 300) / 2.0f);
    EXPECT_EQ(m.magnitudes().at(5, 2, 4), m.magnitudes().at(5, 2, 0));
    // The last constructor argument acts as a delay: delay times angular frequency is added to
    // each stored phase.
    EXPECT_FLOAT_EQ(m.phases().at(2, 1, 3), float(-(1.0 + 2 + 10 + 300) + 0.001 * axis.edges[2]));
    EXPECT_EQ(m.phases().at(3, 0, 4), m.phases().at(3, 0, 0));

    // Trilinear in (band, H, V): the fixture is linear in all three, so interpolation is exact.
    const MeasurementSample s = m.sample(float(axis.edges[2]), 45 * kDeg, -pi / 4); // V 315° → slice 3.5
    // Band 2, H halfway (10·0.5), V halfway between slice 3 (300) and its repeat of slice 0 (0); voltage 2.
    EXPECT_NEAR(s.magnitude, (1.0f + 2 + 5 + 150) / 2.0f, 1e-3);
    EXPECT_NEAR(s.phase, -(1.0f + 2 + 5 + 150) + float(0.001 * axis.edges[2]), 1e-3);
}

TEST(RadiatorMeasurementDat, AxisShortcutEqualsPerFrequencySample)
{
    const LogBandAxis fileAxis(12, -4, 3);
    const DatRightHalf m(datStream(datBytes(12, 5, 5)), 45, 45, 1.0f, fileAxis, 0.0);
    // inside starts two bands above the file's first and ends within it at the same spacing, so
    // its edges fall on stored bands. outside starts below the file, and other has a different
    // spacing.
    const LogBandAxis inside(6, -2, 3), outside(6, -6, 3), other(6, -2, 6);
    for (float theta : {0.0f, 0.3f, 1.7f, 3.1f})
        for (float phi : {-3.0f, -1.0f, 0.2f, 2.5f}) {
            const MeasurementSamples fast = m.samples(inside, theta, phi);
            ASSERT_EQ(fast.magnitudes.size(), 6u);
            for (std::size_t k = 0; k < 6; ++k) {
                const MeasurementSample one = m.sample(float(inside.edges[k]), theta, phi);
                // float32 band index of an edge carries an error of ~1e-6 band.
                EXPECT_NEAR(fast.magnitudes[k], one.magnitude, 2e-3) << k;
                EXPECT_NEAR(fast.phases[k], one.phase, 2e-3) << k;
            }
            // Axes that are not inside fall back to one sample per edge.
            for (const LogBandAxis *a : {&outside, &other}) {
                const MeasurementSamples slow = m.samples(*a, theta, phi);
                ASSERT_EQ(slow.magnitudes.size(), 6u);
                // Exact equality is possible here because the fallback runs the same calculation
                // as sample.
                EXPECT_EQ(slow.magnitudes[3], m.sample(float(a->edges[3]), theta, phi).magnitude);
            }
        }
}

// A list made ready gives what sample gives at each frequency, bit for bit, in pieces of the list: inside,
// between and beyond the edges, in every direction and symmetry.
TEST(RadiatorMeasurementDat, PreparedListSamplesAsSampleDoes)
{
    const LogBandAxis fileAxis(12, -4, 3);
    // Zero, a frequency below the first edge and one beyond the last, then each edge but the last
    // together with a point 70 % of the way to the next one: 3 + 2·11 = 25 frequencies.
    std::vector<double> omegas{0.0, 0.5 * fileAxis.edges.front(), 3.0 * fileAxis.edges.back()};
    for (std::size_t k = 0; k + 1 < fileAxis.edges.size(); ++k) {
        omegas.push_back(fileAxis.edges[k]);
        omegas.push_back(0.3 * fileAxis.edges[k] + 0.7 * fileAxis.edges[k + 1]);
    }
    // The three objects differ in symmetry and in delay (positive, zero, negative), so the
    // prepared path must apply each of them as sample does.
    const DatQuarter quarter(datStream(datBytes(12, 5, 3)), 45, 45, 1.0f, fileAxis, 0.0005);
    const DatRightHalf half(datStream(datBytes(12, 5, 5)), 45, 45, 1.0f, fileAxis, 0.0);
    const DatFull full(datStream(datBytes(12, 5, 8)), 45, 45, 2.0f, fileAxis, -0.001);
    for (const RadiatorMeasurement *m : std::initializer_list<const RadiatorMeasurement *>{&quarter, &half, &full}) {
        const std::unique_ptr<PreparedMeasurement> prepared = m->prepare(omegas);
        std::vector<float> magnitudes(omegas.size()), phases(omegas.size());
        for (float theta : {0.0f, 0.3f, 1.7f, 3.1f, 3.3f})
            for (float phi : {-3.1f, -1.0f, 0.0f, 0.2f, 2.5f, 3.2f}) {
                // 25 frequencies split into 12 and 13. Unequal pieces expose a mix-up of start and
                // count. Inside this loop the name hides the measurement called half.
                const std::size_t half = omegas.size() / 2;
                prepared->samples(theta, phi, 0, half, magnitudes.data(), phases.data());
                // Results are written from the pointers given, not from the start index, so the
                // second piece has to pass shifted pointers.
                prepared->samples(theta, phi, half, omegas.size() - half, magnitudes.data() + half,
                                  phases.data() + half);
                for (std::size_t j = 0; j < omegas.size(); ++j) {
                    const MeasurementSample one = m->sample(float(omegas[j]), theta, phi);
                    // Compares bits, because == would let 0 and -0 pass as equal.
                    ASSERT_EQ(std::memcmp(&magnitudes[j], &one.magnitude, sizeof(float)), 0) << j;
                    ASSERT_EQ(std::memcmp(&phases[j], &one.phase, sizeof(float)), 0) << j;
                }
            }
        // Starting at 1 with the full count reaches one past the end of the list.
        EXPECT_THROW(prepared->samples(0.0f, 0.0f, 1, omegas.size(), magnitudes.data(), phases.data()),
                     std::out_of_range);
    }
}

TEST(RadiatorMeasurementDat, ShortOrHostileFilesFail)
{
    const std::string expected = "MeasurementInconsistency:Could not read dat file";
    const LogBandAxis axis(4, 0, 3);
    // Quarter at 45°: 3 slices × 3 columns × 4 bands of each.
    EXPECT_NO_THROW((DatQuarter(datStream(datBytes(4, 3, 3)), 45, 90, 1.0f, axis, 0.0)));
    // 71 floats where 2·36 = 72 are needed.
    EXPECT_EQ(errorText([&] { DatQuarter(datStream(datBytes(4, 3, 3, 1)), 45, 90, 1.0f, axis, 0.0); }),
              expected);
    EXPECT_EQ(errorText([&] {
                  // The length cannot be found by seeking here, so the shortage has to be noticed
                  // while reading.
                  DatQuarter(std::make_unique<RadiatorTest::UnseekableStream>(datBytes(4, 3, 3, 1)),
                                                45, 90, 1.0f, axis, 0.0);
              }),
              expected);
    EXPECT_EQ(errorText([&] { DatQuarter(nullptr, 45, 90, 1.0f, axis, 0.0); }), expected);
    // An axis of millions of bands over a tiny file fails without allocating the cubes.
    EXPECT_EQ(errorText([&] {
                  // At 1° steps each cube would take 3000000·181·360 floats, about 780 GB.
                  DatFull(datStream(datBytes(4, 3, 3)), 1, 1, 1.0f, LogBandAxis(3000000, 0, 3),
                                                 0.0);
              }),
              expected);
    // The file has the right length for one band, so the axis itself is what gets refused:
    // interpolation needs two edges.
    EXPECT_EQ(errorText([&] { DatQuarter(datStream(datBytes(1, 3, 3)), 45, 90, 1.0f, LogBandAxis(1, 0, 3), 0.0); }),
              "MeasurementInconsistency:A dat measurement needs a band axis of at least two edges");
}

TEST(MeasuredRadiator, PressureFromMeasurement)
{
    FakeFiles f;
    for (int h = 0; h <= 180; h += 90) {
        CxFloatVector s(8);
        // The magnitudes are 4, 2 and 4/3 at 0°, 90° and 180°. Divided by the voltage of 2 they
        // become 2, 1 and 2/3 at 1 m.
        for (std::size_t k = 0; k < 8; ++k)
            s[k] = std::polar(4.0f / (1.0f + h / 90.0f), 0.1f * k);
        f.files[{0, h}] = spkBytes(48000.0, s);
    }
    auto measurement = std::make_shared<RadiatorMeasurement2D>(f.getter(), 0, 90, 2.0f);
    MeasuredRadiator r(measurement);
    const float step = measurement->freqStep();
    const std::vector<double> omegas{0.0, double(step) * 3, double(step) * 7};
    const double c = r.environment()->speedOfSound();

    const CxDoubleVector onAxis = r.response(omegas, {1.0, 0.0, 0.0});
    for (std::size_t j = 0; j < omegas.size(); ++j) {
        const MeasurementSample s = measurement->sample(float(omegas[j]), 0.0f, 0.0f);
        // At 1 m the division by distance changes nothing, which leaves the sampled phase minus
        // the travel time 1/c times the angular frequency.
        const std::complex<double> expected = std::polar(double(s.magnitude), s.phase - omegas[j] / c);
        EXPECT_NEAR(std::abs(onAxis[j] - expected), 0.0, 1e-12) << j;
    }
    EXPECT_NEAR(std::abs(onAxis[1]), 2.0, 1e-6);
    // Off axis at 90° and 2 m: magnitude of the H = 90 row, over r.
    const CxDoubleVector side = r.response(omegas, {0.0, 2.0, 0.0});
    // 90° off axis reads magnitude 1, halved by the distance of 2 m.
    EXPECT_NEAR(std::abs(side[1]), 1.0 / 2.0, 1e-6);

    // Closer than 1 mm: zeros.
    for (const auto &p : r.response(omegas, {0.0005, 0.0, 0.0}))
        EXPECT_EQ(p, std::complex<double>(0.0, 0.0));

    // Placement applies; absorption scales.
    r.placement = Placement(0.0, 0.0, 0.0, {5.0, 0.0, 0.0}, false);
    // Moved to x = 5, the radiator sees x = 6 as 1 m on axis, so the value of 2 returns.
    EXPECT_NEAR(std::abs(r.response(omegas, {6.0, 0.0, 0.0})[1]), 2.0, 1e-6);
    r.environment()->airAbsorption = true;
    // 105 - 5 = 100 m, so 2/100 is further reduced by the absorption over that same distance, not
    // over the 105 m from the origin.
    const double far = std::abs(r.response(omegas, {105.0, 0.0, 0.0})[2]);
    EXPECT_NEAR(far, 2.0 / 100.0 * r.environment()->absorption(omegas[2], 100.0), 1e-9);

    const auto copy = r.clone();
    // The clone refers to the same measurement instead of duplicating its data. It is taken after
    // placement and absorption were set, so the equal responses below show that both were carried
    // over.
    EXPECT_EQ(dynamic_cast<const MeasuredRadiator &>(*copy).measurement(), r.measurement());
    EXPECT_EQ(copy->response(omegas, {6.0, 1.0, 0.0}), r.response(omegas, {6.0, 1.0, 0.0}));

    // Without a measurement nothing radiates.
    const MeasuredRadiator empty(nullptr);
    for (const auto &p : empty.response(omegas, {1.0, 0.0, 0.0}))
        EXPECT_EQ(p, std::complex<double>(0.0, 0.0));
}

// The axis form can use the stored bands directly, while the list form finds its band from each
// frequency in float. They therefore agree only within a tolerance: relative to the level, plus a
// small floor for values near zero.
TEST(MeasuredRadiator, AxisFormMatchesListForm)
{
    const LogBandAxis fileAxis(12, -4, 3), inside(6, -2, 3);
    auto m = std::make_shared<DatQuarter>(datStream(datBytes(12, 5, 3)), 45, 45, 1.0f, fileAxis, 0.0);
    const MeasuredRadiator r(m);
    // One point in front of the radiator and one behind it, so the mirrored half of the quarter
    // data is used as well.
    for (const Point &p : {Point{2.0, 1.0, 0.5}, Point{-1.0, 0.2, -3.0}}) {
        const CxDoubleVector a = r.response(inside, p);
        const CxDoubleVector l = r.response(inside.edges, p);
        ASSERT_EQ(a.size(), l.size());
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(std::abs(a[k] - l[k]), 0.0, 2e-3 * std::abs(l[k]) + 1e-6) << k;
    }
}
