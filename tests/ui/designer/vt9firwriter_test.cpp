// VT9 FIR data files of built-in VT9 presets against a simulation with chosen FIR filters, read back by
// Python's xml.etree and judged by xmllint.

#include "ui/designer/vt9firwriter.h"

#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/xmllint.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/editingfixture.h"
#include "tests/ui/kit/pythonlines.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using Ost::TIAddr;

namespace {

// Per channel: number, pass-band gain with its unit, downsampling, pre-delay, the limiter's values with
// units, and the coefficients; the root's version, name and sampling rate first.
const char kVt9Reader[] = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, root.get('version'), root.find('name').text, root.find('samplingrate').text)
for c in root.findall('channel-data'):
    pg = c.find('passband-gain')
    lim = c.find('limiter')
    print('channel', c.get('number'), pg.text, pg.get('unit'), c.find('downsampling').text, c.find('pre-delay').text)
    print('limiter', lim.get('reference'), ' '.join('%s=%s[%s]' % (e.tag, e.text, e.get('unit')) for e in lim))
    print('coeffs', repr(c.find('coeffs').text))
)";

// Holds a one-output preset with channel 0 on output 0, and a fake simulation whose FIR for that
// output has the same two taps. The writer takes the peak from the simulation's response and the
// taps from the row, so a test can change either side alone.
class Vt9Export : public ::testing::Test
{
protected:
    // Also called again in the middle of the refusal test to get back to a valid state. The
    // directory, the path and a file already written stay as they are.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The simulation holds a pointer to the preset, so on a repeated call it has to go before
        // the preset is replaced.
        sim.reset();
        preset = OstTest::builtInPreset(2000, 1);
        preset->setValue(TIAddr{"device", "name"}, QStringLiteral("N"));
        preset->setValue(TIAddr{"device", "samplerate"}, 48000);
        setTaps(0, {0.5f, 0.25f});
        preset->setValue(vt9Out(0, "extgain"), 0.0);
        map({0, -1, -1, -1});
        sim = std::make_unique<OstTest::FakeSimulation>(preset.get(), nullptr);
        // The response behind these taps peaks at 0.5 + 0.25 = 0.75, the divisor in most of the
        // expected numbers below.
        sim->firs[0] = OstTest::firOf({0.5f, 0.25f});
    }
    static TIAddr vt9Out(int n, const char *tag)
    {
        return TIAddr{"device", "output", n}.child(QString::fromLatin1(tag));
    }
    // The taps as the row holds them once its FIR was stored.
    void setTaps(int n, const Ost::FloatVector &taps)
    {
        preset->setValue(vt9Out(n, "fir"), QVariant::fromValue(taps));
        setFir(n, true, 3);
    }
    // The output's FIR choice: on or off, computed (algorithm id 0), stored (3) or imported (254).
    void setFir(int n, bool active, int algorithm)
    {
        // The id is written after the active flag, since a change of the FIR's settings may mark
        // it for recomputation and overwrite an id set earlier.
        preset->setValue(vt9Out(n, "crossover-fir").child("active"), active);
        preset->setValue(vt9Out(n, "crossover-fir").child("algorithm-id"), algorithm);
    }
    // Needs four entries, one output index or -1 per channel; at() does not allow a shorter list.
    void map(const QVector<int> &mapping)
    {
        for (int k = 0; k < 4; ++k)
            preset->setValue(TIAddr{"device", "output-map", k}, mapping.at(k));
    }
    // Writes the file and returns what the reader prints.
    QByteArrayList exported(bool encipher = false)
    {
        QString reason;
        EXPECT_TRUE(writer.exportFile(*preset, path, sim.get(), encipher, &reason)) << reason.toStdString();
        // The file is checked as well-formed before Python parses it, so a broken document is
        // reported as such and not as missing lines.
        EXPECT_TRUE(xmllintAcceptsFile(path));
        // The reader is passed as program text, so its argument list is set by a line put in
        // front. It prints one line for the root and three per channel (channel, limiter, coeffs):
        // 4 lines for one channel, 7 for two.
        return OstTest::pythonLines(QStringLiteral("import sys; sys.argv = ['', '%1']\n").arg(path) +
                                    QString::fromLatin1(kVt9Reader));
    }
    // A file that cannot be opened reads as empty.
    QByteArray bytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Uses dir in its initializer, so it has to be declared after it.
    QString path = dir.filePath(QStringLiteral("out.xml"));
    std::unique_ptr<Ost::DPreset> preset;
    // Declared after the preset it points to, and therefore destroyed before it.
    std::unique_ptr<OstTest::FakeSimulation> sim;
    Vt9FirWriter writer;
};

} // namespace

TEST_F(Vt9Export, WritesOneChannelScaledToItsPeak)
{
    // Has to exist before the export to catch its log line.
    OstTest::LogCapture log;
    const QByteArrayList lines = exported();
    EXPECT_EQ(log.count(QStringLiteral("Exporting to %1 , mapping: (0, -1, -1, -1)").arg(path)), 1)
        << log.all().join('\n').toStdString();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0).toStdString(), "vt9-firdata 1.0 N 48000");
    // |H| peaks at 0.75 (DC): −2.4988 dB, taps / 0.75, last first.
    EXPECT_EQ(lines.at(1).toStdString(), "channel 0 -34.4988 dB 1 0");
    // These taps carry the stored id 3, and they are written in reverse: 0.25 / 0.75 comes before
    // 0.5 / 0.75. The gain above is the peak plus extgain minus 32: -2.4988 + 0 - 32 = -34.4988
    // dB.
    EXPECT_EQ(lines.at(3).toStdString(), "coeffs '0.333333\\n0.666667\\n'");
    // The reader does not show the declaration or the indentation of one space per level, so these
    // are checked on the raw bytes.
    const QByteArray xml = bytes();
    EXPECT_TRUE(xml.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vt9-firdata version=\"1.0\">\n <name>N</name>"));
    EXPECT_TRUE(xml.contains("\n  <passband-gain unit=\"dB\">"));
}

TEST_F(Vt9Export, MapsChannelsToOutputs)
{
    struct Case
    {
        QVector<int> mapping;
        QByteArrayList channels;
    };
    // A preset with no mapped channel still gives a valid file. One output may feed two channels,
    // and these keep their own numbers 0 and 2 instead of being counted through.
    const Case cases[] = {{{-1, -1, -1, -1}, {}},
                          {{0, -1, 0, -1}, {"channel 0 -34.4988 dB 1 0", "channel 2 -34.4988 dB 1 0"}}};
    for (const Case &c : cases) {
        map(c.mapping);
        QByteArrayList channels;
        for (const QByteArray &line : exported())
            if (line.startsWith("channel"))
                channels << line;
        EXPECT_EQ(channels, c.channels);
    }
    const QByteArrayList lines = exported();
    EXPECT_EQ(lines.at(2), lines.at(5));
    EXPECT_EQ(lines.at(3), lines.at(6));
}

TEST_F(Vt9Export, LowersEveryChannelWhenATapWouldPassOne)
{
    // The fixture's preset has one output; the second must exist before values are set on it.
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 2);
    map({0, 1, -1, -1});
    // Output 0: peak 6 dB, largest tap 0.5, so it stays at its peak.
    // A gain change sends the output's FIR back to be computed: the stored taps come after it.
    preset->setValue(vt9Out(0, "extgain"), 3.0);
    preset->setValue(vt9Out(1, "extgain"), 0.0);
    // 10^0.3 is 1.99526, which is 20 * 0.3 = 6 dB.
    sim->firs[0] = OstTest::firOf({float(std::pow(10.0, 0.3))});
    setTaps(0, {0.5f, 0.25f});
    sim->firs[1] = OstTest::firOf({0.25f});
    setTaps(1, {0.25f});
    QByteArrayList lines = exported();
    ASSERT_EQ(lines.size(), 7);
    // 6 dB peak + 3 dB extgain - 32 = -23 dB.
    EXPECT_EQ(lines.at(1).toStdString(), "channel 0 -23 dB 1 0");
    // 0.25 / 1.99526 = 0.125297 and 0.5 / 1.99526 = 0.250594, last tap first.
    EXPECT_EQ(lines.at(3).toStdString(), "coeffs '0.125297\\n0.250594\\n'");
    // 0.25 is -12.0412 dB, and less 32 that gives -44.0412. Its tap becomes 0.25 / 0.25 = 1, which
    // just fits, so no channel is lowered yet.
    EXPECT_EQ(lines.at(4).toStdString(), "channel 1 -44.0412 dB 1 0");
    EXPECT_EQ(lines.at(6).toStdString(), "coeffs '1\\n'");

    // Output 1's tap of 2 lies 6.02 dB above its peak of 0 dB: both channels are lowered by 6.02 dB more.
    sim->firs[1] = OstTest::firOf({1.0f});
    setTaps(1, {2.0f});
    lines = exported();
    // What the taps lose the gain takes back: -23 + 6.0206 = -16.9794 dB, while the coefficients
    // below are half of those before. Channel 1 goes from -32 to -25.9794 dB with its tap at 2 / 2
    // = 1.
    EXPECT_EQ(lines.at(1).toStdString(), "channel 0 -16.9794 dB 1 0");
    EXPECT_EQ(lines.at(3).toStdString(), "coeffs '0.0626484\\n0.125297\\n'");
    EXPECT_EQ(lines.at(4).toStdString(), "channel 1 -25.9794 dB 1 0");
    EXPECT_EQ(lines.at(6).toStdString(), "coeffs '1\\n'");
}

TEST_F(Vt9Export, CopiesTheLimiterValuesWithTheirUnits)
{
    preset->setValue(vt9Out(0, "delay"), 12);
    // Enters the file twice: as amp-gain, and inside the pass-band gain.
    preset->setValue(vt9Out(0, "extgain"), 4.5);
    preset->setValue(vt9Out(0, "maxw"), 300.0);
    preset->setValue(TIAddr{"device", "output", 0, "rmslimiter", "powerthreshold"}, 100.0);
    preset->setValue(TIAddr{"device", "output", 0, "rmslimiter", "timeconstant"}, 4);
    preset->setValue(TIAddr{"device", "output", 0, "peaklimiter", "powerthreshold"}, 400.0);
    preset->setValue(vt9Out(0, "impedance"), 8.0);
    const QByteArrayList lines = exported();
    ASSERT_EQ(lines.size(), 4);
    // -2.4988 + 4.5 - 32 = -29.9988 dB; the last number is the delay of 12, copied as the
    // pre-delay.
    EXPECT_EQ(lines.at(1).toStdString(), "channel 0 -29.9988 dB 1 12");
    // The distinct values show where each one goes: maxw becomes amp-rms-power, the RMS limiter's
    // threshold and time constant become speaker-rms-power and speaker-rms-time, and the peak
    // limiter's threshold becomes speaker-peak-power.
    EXPECT_EQ(lines.at(2).toStdString(),
              "limiter amp-output amp-gain=4.5[dB] amp-rms-power=300[W] speaker-rms-power=100[W] "
              "speaker-rms-time=4[s] speaker-peak-power=400[W] impedance=8[None]");
}

TEST_F(Vt9Export, WritesOneLinePerTapAndEnciphersTheSameDocument)
{
    Ost::FloatVector taps(512, 0.001f);
    taps[100] = 0.5f;
    setTaps(0, taps);
    // The response peaks at 0.5 + 511 * 0.001 = 1.011, above the largest tap, so scaling leaves
    // every coefficient below 1.
    sim->firs[0] = OstTest::firOf(std::vector<float>(taps.begin(), taps.end()));
    exported();
    const QByteArray plain = bytes();
    // 8 is the length of the opening tag, so the slice starts at the first coefficient.
    const int start = plain.indexOf("<coeffs>") + 8;
    const QByteArray coeffs = plain.mid(start, plain.indexOf("</coeffs>") - start);
    EXPECT_EQ(coeffs.count('\n'), 512);
    EXPECT_TRUE(coeffs.endsWith('\n'));

    QString reason;
    // Writes to the same path, so the plain bytes had to be read before this.
    ASSERT_TRUE(writer.exportFile(*preset, path, sim.get(), true, &reason));
    const QByteArray enciphered = bytes();
    EXPECT_FALSE(xmllintAccepts(enciphered));
    bool ok = false;
    // Deciphering gives back the plain file byte for byte: enciphering changes nothing in the
    // document itself.
    EXPECT_EQ(Ost::decryptPreset(enciphered, Ost::presetKeyText(), &ok), plain);
    EXPECT_TRUE(ok);
}

TEST_F(Vt9Export, AComputedFirNotYetStoredInTheRowIsExportedAsComputed)
{
    // A new project's row holds no taps until the working preset is written; a row may hold stale ones.
    for (const Ost::FloatVector &stored : {Ost::FloatVector{}, Ost::FloatVector{0.9f}}) {
        SCOPED_TRACE(stored.size());
        setTaps(0, stored);
        // Comes after setTaps(), which sets the id to 3. Id 0 is what makes the writer pass over
        // the row's taps.
        setFir(0, true, 0);
        const QByteArrayList lines = exported();
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines.at(1).toStdString(), "channel 0 -34.4988 dB 1 0");
        // Taken from the simulation, the taps keep their order: 0.5 / 0.75 first, the reverse of
        // the stored case. The stale 0.9 leaves no trace.
        EXPECT_EQ(lines.at(3).toStdString(), "coeffs '0.666667\\n0.333333\\n'");
    }
}

TEST_F(Vt9Export, RefusesWhatItCannotScaleSaysWhatToDoAndKeepsTheOldFile)
{
    // Leaves a valid file at the path; a refused export must not touch it, which is compared after
    // each case.
    exported();
    const QByteArray old = bytes();
    const std::string off = "No computed FIR for Out 1. Its FIR is off: switch on the FIR of Out 1 in the "
                            "Crossover tab, wait until it is computed, then export again.";
    const std::string check =
        "No computed FIR for Out 1. Check the FIR settings of Out 1 in the Crossover tab "
        "and export again once its FIR is computed.";
    struct Case
    {
        const char *what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"off, no FIR",
         [this] {
             setFir(0, false, 3);
             sim->firs.erase(0);
         },
         off},
        {"off, no taps",
         [this] {
             // setTaps() switches the FIR on, so it is switched off afterwards.
             setTaps(0, {});
             setFir(0, false, 3);
         },
         off},
        {"on, not computed",
         [this] {
             setFir(0, true, 0);
             sim->firs.erase(0);
         },
         check},
        {"on, all-zero taps",
         [this] {
             // The simulation still has a usable FIR here, but with id 3 the row's taps count, and
             // zeros are refused.
             setTaps(0, {0.0f, 0.0f});
         },
         check},
        {"on, silent response", [this] { sim->firs[0] = OstTest::firOf({0.0f}); }, check},
        {"imported, no taps",
         [this] {
             // Id 254 has to follow setTaps(), which would put 3 in its place. An imported FIR
             // gets its own advice, as waiting for a computation would not help.
             setTaps(0, {});
             setFir(0, true, 254);
         },
         "No computed FIR for Out 1. Its imported FIR holds no taps: import one for Out 1 in the Crossover "
         "tab."},
        {"output gone",
         [this] {
             // Index 1 and output 2 count from 0, so the message speaks of VT9 Channel 2 and Out
             // 3; the preset has Out 1 alone.
             map({-1, 2, -1, -1});
         },
         "No computed FIR for Out 3. The preset has no Out 3: choose one of its outputs for VT9 Channel 2."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case, so that a refusal has a single cause.
        SetUp();
        c.make();
        QString reason;
        EXPECT_FALSE(writer.exportFile(*preset, path, sim.get(), false, &reason));
        EXPECT_EQ(reason.toStdString(), c.reason);
        EXPECT_EQ(bytes(), old);
    }
    SetUp();
    QString reason;
    // The path runs through an existing file as if it were a directory, so opening fails although
    // the preset is valid.
    EXPECT_FALSE(writer.exportFile(*preset, path + QStringLiteral("/below.xml"), sim.get(), false, &reason));
    // The text depends on the system, so it is merely required to be there.
    EXPECT_FALSE(reason.isEmpty());
    // A preset of another layout, as a crafted project may hold under the VT9 type.
    const std::unique_ptr<Ost::DPreset> other = OstTest::builtInPreset(6500, 1);
    EXPECT_FALSE(writer.exportFile(*other, path, sim.get(), false, &reason));
    EXPECT_EQ(reason.toStdString(), "The preset is not a VT9 preset: it has no channel map.");
    EXPECT_EQ(bytes(), old);
}
