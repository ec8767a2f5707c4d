/*
 * Checks the frequency-domain models that Tav builds from presets: channel filter stacks, limiters
 * and routing, then whole DSP models for amplifiers, second-generation amplifiers and the virtual
 * matrix. The early tests write tags into a bare preset and inspect the stack built from it. The
 * later ones insert database rows, reload the manager and build models from the resulting device
 * objects. Expected gains and responses come from hand-worked constants or from a Python process
 * with numpy and scipy, which therefore has to be present at /usr/bin/python3. Models hold their
 * filters behind FilterPtr, so the tests downcast to see which kind was chosen.
 */
#include "logic/simulation/dspmodels.h"

#include "core/dsp/bypassfilter.h"
#include "core/dsp/mutefilter.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"
#include "logic/presets/globalpresetcontext.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/userpresets.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/packagexoverlookup.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/presets/presetfixture.h"
#include "tests/logic/scenario/amplifierfixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

using Ost::TIAddr;
using OstTest::LogCapture;

namespace {

// Yields the channel's own address when no tag is given, which is what the stack builders take,
// and the address of one value below it otherwise.
TIAddr dspChannel(const char *channel, int n, const char *tag = nullptr)
{
    TIAddr a{"device", TIAddr::Part(channel), n};
    return tag ? a.child(QString::fromLatin1(tag)) : a;
}

// numpy's value of a Python expression.
double numpyValue(const QString &expression)
{
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import numpy as np; print(repr(float(" + expression + ")))"});
    EXPECT_TRUE(python.waitForFinished(30000));
    return python.readAllStandardOutput().trimmed().toDouble();
}

// Switches the new child on before writing the other values and returns it, so a caller can chain
// a further setChildValue, for instance to turn the same filter off again.
Ost::TreeItem *addActive(Ost::TreeItem *channel, const char *tag,
                         const QList<QPair<const char *, QVariant>> &values)
{
    Ost::TreeItem *item = channel->addChild(QString::fromLatin1(tag));
    EXPECT_NE(item, nullptr) << tag;
    item->setChildValue("active", true);
    for (const auto &v : values)
        item->setChildValue(QString::fromLatin1(v.first), v.second);
    return item;
}

// Null when the filter is of another kind, such as a MuteFilter, so tests assert on it before use.
// The pointer is only borrowed: the model that holds the FilterPtr has to outlive it.
Tav::ChannelFilterStack *stackOf(const Ost::FilterPtr &filter)
{
    return dynamic_cast<Tav::ChannelFilterStack *>(filter.get());
}

class DspChannels : public OstTest::PresetFixture
{
};

} // namespace

TEST_F(DspChannels, FiltersDelaysAndBypasses)
{
    // Second-generation input: EQs, "delay192" and the bypasses.
    auto input = makePreset(4001);
    // The channel has to exist before item() is asked for it; this preset type is made here
    // without an output count, and the input is added by hand.
    input->setChildCount(TIAddr{"device"}, "input", 1);
    Ost::TreeItem *in = input->item(dspChannel("input", 0));
    addActive(in, "eq", {{"frequency", 1000.0}, {"gain", 6.0}});
    // The second EQ is complete but inactive, so the stack below must hold one EQ and not two.
    addActive(in, "eq", {{"frequency", 2000.0}, {"gain", -3.0}})->setChildValue("active", false);
    in->setChildValue("delay192", 100);
    EXPECT_EQ(Tav::buildChannelStack(in, 48000.0, true)->eqFilters().size(), 1);
    // "delay192" counts samples at 192 kHz whatever rate the stack is built for: 100 / 192000 =
    // 0.00052083 s, not 100 / 48000.
    EXPECT_DOUBLE_EQ(Tav::buildChannelStack(in, 48000.0, true)->delay(), 0.0005208333333333333);
    EXPECT_TRUE(Tav::buildChannelStack(in, 48000.0, false)->eqFilters().isEmpty());
    // Both bypass flags leave the stored EQ and delay in the preset; only the built stack loses
    // them, even with filters requested.
    in->setChildValue("bypass-eq", true);
    in->setChildValue("bypass-delay", true);
    const auto bypassed = Tav::buildChannelStack(in, 48000.0, true);
    EXPECT_TRUE(bypassed->eqFilters().isEmpty());
    EXPECT_EQ(bypassed->delay(), 0.0);

    // First-generation output: active crossovers after the EQs, the FIR last, "delay" in samples.
    auto preset = makePreset(6500, 1);
    Ost::TreeItem *out = preset->item(dspChannel("output", 0));
    addActive(out, "filter", {{"frequency", 100.0}});
    addActive(out, "filter", {{"frequency", 5000.0}});
    addActive(out, "filter", {{"frequency", 50.0}})->setChildValue("active", false);
    // Added after the crossovers on purpose of the order check below: the stack sorts by kind of
    // filter, not by the order of the children.
    addActive(out, "eq", {{"frequency", 300.0}, {"gain", 3.0}});
    out->setChildValue("delay", 48);
    out->setChildValue("gain", -4.5);
    out->setChildValue("phase-inversion", true);
    const auto stack = Tav::buildChannelStack(out, 48000.0, true);
    // Three crossovers were added, but the 50 Hz one is inactive and is left out.
    ASSERT_EQ(stack->xoverFilters().size(), 2);
    ASSERT_EQ(stack->eqFilters().size(), 1);
    ASSERT_NE(stack->firFilter(), nullptr);
    const auto &members = stack->members();
    // One stage, one EQ, two crossovers and the FIR make five members. The stage always comes
    // first here, even when nothing else is built.
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members[0].get(), &stack->stage());
    EXPECT_EQ(members[1].get(), stack->eqFilters().at(0));
    EXPECT_EQ(members[2].get(), stack->xoverFilters().at(0));
    EXPECT_EQ(members[4].get(), stack->firFilter());
    // In this generation "delay" counts samples at 48 kHz: 48 / 48000 = 0.001 s.
    EXPECT_DOUBLE_EQ(stack->delay(), 0.001);
    EXPECT_DOUBLE_EQ(stack->gain(), -4.5);
    EXPECT_TRUE(stack->isPhaseInverted());
    // Without filters the stage alone.
    EXPECT_EQ(Tav::buildChannelStack(out, 48000.0, false)->members().size(), 1u);
}

// Compares the complex response of a whole output channel with an independent scipy calculation,
// so that filter design, gain, polarity and delay are all checked in one pass, phase included.
TEST_F(DspChannels, OutputResponseMatchesScipy)
{
    auto preset = makePreset(6500, 1);
    Ost::TreeItem *out = preset->item(dspChannel("output", 0));
    // These tags have to describe the same filters as the script: filtertype 1 is its high pass
    // and 0 its low pass, and characteristic 2 is its Butterworth. The orders are passed as
    // strings.
    const QList<QPair<const char *, QVariant>> highPass{
        {"filtertype", 1}, {"frequency", 100.0}, {"characteristic", 2}, {"order", "2"}};
    const QList<QPair<const char *, QVariant>> lowPass{
        {"filtertype", 0}, {"frequency", 5000.0}, {"characteristic", 2}, {"order", "4"}};
    addActive(out, "filter", highPass);
    addActive(out, "filter", lowPass);
    out->setChildValue("delay", 48);
    out->setChildValue("gain", -4.5);
    out->setChildValue("phase-inversion", true);
    const auto stack = Tav::buildPresetChannelStack(*preset, dspChannel("output", 0), true, 1);
    // The script multiplies the cascaded sections by -1 for the phase inversion, by the gain in dB
    // plus the level references from argv, and by exp(-j*om*48/fs) for the 48 samples of delay. It
    // evaluates every 41st bin of a 16384-point grid at 48 kHz and prints real and imaginary parts
    // in turn.
    const QString script = R"PY(
import sys
import numpy as np
from scipy import signal
fs = 48000.0
sos = np.vstack([signal.butter(2, 100.0, btype="highpass", output="sos", fs=fs),
                 signal.butter(4, 5000.0, btype="lowpass", output="sos", fs=fs)])
om = np.arange(0, 8193, 41) * 2 * np.pi * 48000.0 / 16384.0
_, h = signal.sosfreqz(sos, worN=om / fs)
h = -h * 10 ** ((-4.5 + float(sys.argv[1])) / 20) * np.exp(-1j * om * 48 / fs)
print(" ".join("%.17g %.17g" % (z.real, z.imag) for z in h))
)PY";
    QProcess python;
    // The channel's output stage: its level references add to the gain.
    const double referenceDb = stack->dacOutDbu() - stack->adcInDbu() + stack->extGain();
    // No external gain is set in this test, so 26 is what the preset supplies by itself; it enters
    // the script through the reference level.
    EXPECT_EQ(stack->extGain(), 26.0);
    // 17 significant digits carry a double through text unchanged, so the argument adds no
    // rounding error to the comparison.
    python.start("/usr/bin/python3", {"-c", script, QString::number(referenceDb, 'g', 17)});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QStringList values =
        QString::fromLatin1(python.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
    // Bins 0, 41, ... 8159 are 8192 / 41 + 1 = 200 points, each with two numbers, so 400 values. A
    // script that failed prints fewer, and its error text then appears in the message.
    ASSERT_EQ(values.size(), 2 * ((8192 / 41) + 1)) << python.readAllStandardError().toStdString();
    // The script's om advances by 2*pi*48000/16384 per bin, so the bins line up only if the
    // default grid's step is that same angular frequency.
    const double step = Ost::FrequencyGrid::defaultGrid().step;
    for (int i = 0; i < values.size() / 2; ++i) {
        const std::complex<double> ref(values[2 * i].toDouble(), values[2 * i + 1].toDouble());
        const std::complex<double> ours = stack->response(41.0 * i * step);
        // The relative bound covers the normal range. The small absolute term is needed where the
        // reference vanishes, as at bin 0, where the high pass lets nothing through and a purely
        // relative bound would demand an exact match.
        ASSERT_LE(std::abs(ours - ref), 1e-7 * std::abs(ref) + 1e-10) << "bin " << 41 * i;
    }
}

// Follows the level references into the linear stage gain: preset gain plus DAC level minus ADC
// level plus external gain, all in dB.
TEST_F(DspChannels, OutputLevelReferencesAndMute)
{
    auto preset = makePreset(6500, 1);
    context->values.insert(TIAddr{"context", "adc-in-dbu"}, 12.0);
    const TIAddr out = dspChannel("output", 0);
    // The level is written and then read back, because the stored voltage is rounded. Later
    // expectations use the value read back, not 20.
    Tav::setOutputMaxLevelDbu(*preset, out, 20.0);
    // "maxv" keeps two decimals.
    const double dac = Tav::outputMaxLevelDbu(*preset, out);
    ASSERT_NEAR(dac, 20.0, 0.01);
    preset->item(out.child("extgain"))->setValue(3.0);
    preset->item(out.child("gain"))->setValue(-6.0);
    preset->item(out.child("inputtype"))->setValue(3);
    // With the numbers set above this is about -6 + 20 - 12 + 3 = 5 dB, a linear stage gain near
    // 1.78.
    auto stack = Tav::buildPresetChannelStack(*preset, out, true, 1);
    EXPECT_EQ(stack->dacOutDbu(), dac);
    EXPECT_DOUBLE_EQ(stack->adcInDbu(), 12.0);
    EXPECT_DOUBLE_EQ(stack->extGain(), 3.0);
    // The tolerance is tight enough to notice the rounding of the maximum level, hence the formula
    // takes dac with all its digits.
    EXPECT_NEAR(stack->stage().gain,
                numpyValue(QString("10 ** ((-6 + %1 - 12 + 3) / 20)").arg(dac, 0, 'g', 17)), 1e-9);
    // A digital source (User1 under user input 2 is Aes1) is referred to 1 V.
    preset->item(out.child("inputtype"))->setValue(0);
    // 1 V is 20 * log10(1 / 0.7746) = 2.2185 dBu, which replaces the context's 12 dBu. The same
    // preset under user input 1 goes back to 12, so the last argument alone decides here.
    EXPECT_DOUBLE_EQ(Tav::buildPresetChannelStack(*preset, out, true, 2)->adcInDbu(), 2.218487487657987);
    EXPECT_DOUBLE_EQ(Tav::buildPresetChannelStack(*preset, out, true, 1)->adcInDbu(), 12.0);
    // Muting sets the linear gain to zero rather than adding a large negative dB value, so the
    // comparison can be exact.
    preset->item(out.child("mute"))->setValue(true);
    EXPECT_EQ(Tav::buildPresetChannelStack(*preset, out, true, 1)->stage().gain, 0.0);
}

// Covers the device-wide gain that an input receives according to its type, and then solo, which
// makes one input's stage depend on the other inputs' tags.
TEST_F(DspChannels, InputTypeGainsAndSolo)
{
    auto preset = makePreset(4001);
    preset->setChildCount(TIAddr{"device"}, "input", 3);
    // Three different values, so that each result shows which of the tags was read.
    preset->item(TIAddr{"device", "analog-gain"})->setValue(-6.0);
    preset->item(TIAddr{"device", "aes-gain"})->setValue(4.0);
    preset->item(TIAddr{"device", "rariza-gain"})->setValue(10.0);
    // Type 0 has no source of its own and follows the user input: 1, 2 and 3 give -6, 4 and 10 dB.
    // The other types are all tried under user input 1 and keep to one tag.
    const struct
    {
        int type, userInput;
        double gainDb; // NaN: no stage
    } cases[] = {{3, 1, -6.0},  {22, 1, -6.0}, {0, 1, -6.0},  {0, 2, 4.0},  {25, 1, 4.0},
                 {10, 1, 10.0}, {0, 3, 10.0},  {15, 1, 10.0}, {16, 1, NAN}, {2, 1, -6.0}};
    const TIAddr in = dspChannel("input", 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        preset->item(in.child("inputtype"))->setValue(c.type);
        // Captured anew in each round, so a message from one case cannot be counted in the next.
        LogCapture log;
        const auto stack = Tav::buildPresetChannelStack(*preset, in, true, c.userInput);
        if (std::isnan(c.gainDb)) {
            // Type 16 is Off: no device gain applies, so the channel's stage remains the only
            // member and a debug message says why.
            EXPECT_EQ(stack->members().size(), 1u);
            EXPECT_EQ(log.count(QtDebugMsg, "Skipping E::Inputtype(Off) ( 1 ): No gain tag"), 1)
                << log.lines().join('|').toStdString();
        } else {
            ASSERT_EQ(stack->members().size(), 2u);
            // The device gain is a member of its own behind the channel's stage, not merged into
            // it. That is why the stack has two members although no EQ or crossover exists.
            auto *gain = dynamic_cast<Ost::GainDelayPhaseFilter *>(stack->members().back().get());
            ASSERT_NE(gain, nullptr);
            // Gains in dB are held as linear factors: -6 dB becomes 10^(-0.3), about 0.501.
            EXPECT_NEAR(gain->gain, std::pow(10.0, c.gainDb / 20.0), 1e-12);
            EXPECT_TRUE(stack->eqFilters().isEmpty() && stack->xoverFilters().isEmpty());
        }
    }
    // Solo false, true, false: the others are muted; without any solo none is.
    preset->item(dspChannel("input", 1, "solo"))->setValue(true);
    // Input 0 still has the type of the last case, with -6 dB, yet its stage gain can be exactly 1
    // further down because the device gain sits in the separate member.
    QList<double> gains;
    for (int i = 0; i < 3; ++i)
        gains << Tav::buildPresetChannelStack(*preset, dspChannel("input", i), true, 1)->stage().gain;
    EXPECT_EQ(gains, (QList<double>{0.0, 1.0, 0.0}));
    preset->item(dspChannel("input", 1, "solo"))->setValue(false);
    EXPECT_EQ(Tav::buildPresetChannelStack(*preset, dspChannel("input", 0), true, 1)->stage().gain, 1.0);
}

// Shows how a limiter's power threshold becomes its limit: 2 * P * Z, the square of the peak
// voltage of a sine that delivers P into Z.
TEST_F(DspChannels, BandLimiters)
{
    auto preset = makePreset(6500, 1);
    const TIAddr out = dspChannel("output", 0);
    preset->item(out.child("impedance"))->setValue(8.0);
    // The channel's maximum power caps the thresholds. The first limiter asks for 500 but is held
    // to 400, the second stays at its own 100.
    preset->item(out.child("maxw"))->setValue(400.0);
    Ost::TreeItem *first = preset->item(out.child("band-peaklimiter", 0));
    first->setChildValue("powerthreshold", 500.0);
    first->setChildValue("active", true);
    first->child("eq")->setChildValue("active", true);
    preset->item(out.child("band-peaklimiter", 1))->setChildValue("powerthreshold", 100.0);
    const auto limiters = Tav::buildBandLimiters(*preset, out);
    ASSERT_EQ(limiters.size(), 2u);
    EXPECT_TRUE(limiters[0].marker);
    // 2 * 400 * 8 = 6400 for the capped threshold; uncapped it would be 8000. The second gives 2 *
    // 100 * 8 = 1600.
    EXPECT_DOUBLE_EQ(limiters[0].limit, 6400.0);
    // The active EQ of the band becomes the single member of the weighting filter.
    EXPECT_EQ(dynamic_cast<Ost::SerialFilter &>(*limiters[0].weighting).members().size(), 1u);
    // Active was not set on this one. It still gets an entry with its limit, and only the marker
    // tells the two apart.
    EXPECT_FALSE(limiters[1].marker);
    EXPECT_DOUBLE_EQ(limiters[1].limit, 1600.0);
    // Without an active EQ the weighting is an empty serial filter, not a null pointer, so it can
    // be dereferenced like the first.
    EXPECT_TRUE(dynamic_cast<Ost::SerialFilter &>(*limiters[1].weighting).members().empty());
}

TEST_F(DspChannels, RoutingByInputType)
{
    using Routing = std::vector<std::vector<std::size_t>>;
    // Outputs AnalogSum, Off, Aes1, Aes2; inputs Analog1, Aes1, Analog2, Aes1.
    LogCapture log;
    // The result lists input indexes for each output. AnalogSum collects both analog inputs, 0 and
    // 2. Aes1 is present twice, at 1 and 3, but only the first match is taken. Off stays empty
    // silently, while Aes2, which no input offers, is also empty but is logged as critical.
    EXPECT_EQ(Tav::routeOutputsByInputType({5, 16, 7, 8}, {3, 7, 4, 7}), (Routing{{0, 2}, {}, {1}, {}}));
    EXPECT_EQ(log.count(QtCriticalMsg, "Inconsistent Preset: E::Inputtype(Aes2) not found in inputs!"), 1);

    auto preset = makePreset(6500, 1);
    Ost::TreeItem *out = preset->item(dspChannel("output", 0));
    out->setChildValue("inputtype", 25);
    EXPECT_EQ(Tav::inputTypeOfItem(out), 25);
}

namespace {

// Same addressing as dspChannel, but with the tag required, for the values that sit directly below
// a channel.
TIAddr ampChannel(const char *channel, int n, const char *tag)
{
    return TIAddr{"device", TIAddr::Part(channel), n, tag};
}

// Inputs Aes1, Analog1, Analog2; output 1 takes AnalogSum, output 2 Aes1; hardware output 2 plays output 1,
// 3 nothing, 4 output 2.
void shapeModelBase(Ost::DPreset &base, int)
{
    // The counts come first because the item() calls below address channels by index.
    base.setChildCount(TIAddr{"device"}, "input", 3);
    base.setChildCount(TIAddr{"device"}, "output", 4);
    base.setChildCount(TIAddr{"device"}, "hardwareoutput", 5);
    const int inputTypes[] = {7, 3, 4};
    for (int i = 0; i < 3; ++i)
        base.item(ampChannel("input", i, "inputtype"))->setValue(inputTypes[i]);
    base.item(ampChannel("output", 1, "inputtype"))->setValue(5);
    base.item(ampChannel("output", 2, "inputtype"))->setValue(7);
    base.item(ampChannel("output", 2, "impedance"))->setValue(8.0);
    // The output map makes the path from hardware output to input a double lookup: hardware output
    // 2 to output 1 to its input type, and from there to the inputs of that type.
    base.item(ampChannel("hardwareoutput", 2, "output-map"))->setValue(1);
    base.item(ampChannel("hardwareoutput", 3, "output-map"))->setValue(-1);
    base.item(ampChannel("hardwareoutput", 4, "output-map"))->setValue(2);
}

// Fixture for models of real device objects: it installs one definition and gives the tests a way
// to add amplifiers with or without one.
class DspModels : public OstTest::AmplifierScenarioTest
{
protected:
    // Vendor 3, type 154, model 5 is the only combination with a base preset from here. A test
    // that inserts another model number gets an amplifier without a definition.
    void writeDefinitions() override { installDefinition(3, 154, 5, 6500, {"Base A"}, shapeModelBase); }

    // The DSP row is written first because the device row refers to its id. The new device has no
    // object until the manager is reloaded, and the vendor is fixed to 3 to match the installed
    // definition.
    int insertAmplifier(const QString &name, int type, int model, int presetType = 6501)
    {
        const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, user_preset) "
                             "VALUES (?, 3, ?, 1, ?);",
                             {type, model, OstTest::builtInRepository().defaultPresetXml(presetType)});
        return exec("INSERT INTO device(category, name, dsp_id) VALUES (0, ?, ?);", {name, dsp});
    }
    // Looks the object up by id on each call, so it can be used again after a reload. It gives
    // null when the row holds another class of device.
    Tav::AmplifierObject *amplifier(int id)
    {
        return qobject_cast<Tav::AmplifierObject *>(devices->deviceAt(devices->rowOfId(id)));
    }
};

} // namespace

// Follows an amplifier from database row to model, with a second one beside it whose model number
// 9 has no definition.
TEST_F(DspModels, AmplifierFromItsEffectivePreset)
{
    const int id = insertAmplifier("amp", 154, 5);
    const int orphan = insertAmplifier("orphan", 154, 9);
    manager->reloadAll();
    ASSERT_EQ(rows("SELECT count(*) FROM device WHERE category = 0;"), "2");
    // The stored user preset takes the base's shape and values; its own input gain reaches the model.
    Ost::DPreset *user = amplifier(id)->dspPreset();
    ASSERT_TRUE(user && amplifier(id)->basePreset());
    // Shape first, then values, and the test's own gain last, so that neither call can replace the
    // -3 dB that the model is expected to show.
    Tav::Rux::adaptUserPreset(*user, *amplifier(id)->basePreset());
    Tav::Rux::restoreDefaultValues(*user, *amplifier(id)->basePreset());
    user->item(ampChannel("input", 1, "gain"))->setValue(-3.0);
    LogCapture log;
    const auto dsps = Tav::buildAmplifierDsps({amplifier(id), amplifier(orphan)}, true);
    EXPECT_EQ(log.count(QtWarningMsg, "No preset for amp \"orphan\""), 1)
        << log.lines().join('|').toStdString();
    // The orphan is skipped with a warning and does not stop the other amplifier from being built.
    ASSERT_EQ(dsps.size(), 1) << log.lines().join('|').toStdString();
    const Tav::DeviceDsp &model = dsps.value(amplifier(id));
    ASSERT_TRUE(model.dsp && model.preset);
    EXPECT_EQ(model.preset->value(ampChannel("input", 1, "gain")).toDouble(), -3.0);
    const Tav::DspModel &dsp = *model.dsp;
    ASSERT_EQ(dsp.inputFilters.size(), 3u);
    EXPECT_EQ(stackOf(dsp.inputFilters[1])->gain(), -3.0);
    // The difference between dBu and dB relative to 1 V is taken off, leaving about 27.58. Input 0
    // is Aes1, a digital source, and clips at 0 instead.
    const double analogClip = 29.8 - 2.218487487657987;
    EXPECT_EQ(dsp.inputClips, (std::vector<double>{0.0, analogClip, analogClip}));
    EXPECT_EQ(log.count(QtDebugMsg,
                        QString("Setting input clips to QVector(0, %1, %1) for \"amp\"").arg(analogClip)),
              1)
        << log.lines().join('|').toStdString();

    // 154 allows fewer outputs: the six hardware outputs of the description, by output map.
    ASSERT_EQ(dsp.outputFilters.size(), 6u);
    using Routing = std::vector<std::vector<std::size_t>>;
    // Hardware output 2 plays output 1, whose AnalogSum takes inputs 1 and 2. Hardware output 4
    // plays output 2, whose Aes1 is input 0. Output 3 is mapped to -1, and 5 lies beyond the five
    // hardware outputs of the base.
    EXPECT_EQ(dsp.routing, (Routing{{}, {}, {1, 2}, {}, {0}, {}}));
    // Unconnected outputs keep their place in the vectors as mute filters with no limiters, so
    // that outputFilters, routing and limiters can share one index.
    for (int k : {0, 1, 3, 5}) {
        EXPECT_NE(dynamic_cast<Ost::MuteFilter *>(dsp.outputFilters[std::size_t(k)].get()), nullptr) << k;
        EXPECT_TRUE(dsp.limiters[std::size_t(k)].empty()) << k;
    }
    ASSERT_NE(stackOf(dsp.outputFilters[4]), nullptr);
    ASSERT_EQ(dsp.limiters[4].size(), 2u);
    // The 8 ohm set on preset output 2 arrives at hardware output 4: 1000 * 2 * 8 = 16000.
    EXPECT_DOUBLE_EQ(dsp.limiters[4][0].limit, 1000.0 * 2 * 8);
    // The level belongs to preset output 1, which hardware output 2 plays; reading output 2 by the
    // hardware index would be the wrong channel.
    EXPECT_EQ(stackOf(dsp.outputFilters[2])->dacOutDbu(),
              Tav::outputMaxLevelDbu(*model.preset, ampChannel("output", 1, "maxv").parent()));

    // Without a definition the DSP row's type stands in; without either there is no model.
    const auto preset = std::shared_ptr<Ost::DPreset>(model.preset->clone());
    // Given a preset directly, the builder needs no base preset for the orphan. The last argument
    // leaves the filters out, which the EQ check below confirms.
    const auto fallback = Tav::buildAmplifierDsp(amplifier(orphan), *preset, false);
    ASSERT_TRUE(fallback);
    // 154's default gain; the orphan knows no input classes, so none is digital.
    EXPECT_EQ(fallback->inputClips, std::vector<double>(3, analogClip));
    EXPECT_TRUE(stackOf(fallback->inputFilters[0])->eqFilters().isEmpty());
    exec("UPDATE dsp SET device_type_id = 0 WHERE id = (SELECT dsp_id FROM device WHERE id = ?);", {orphan});
    // The object only reflects the changed row after a reload, and amplifier() then has to be
    // asked again.
    manager->reloadAll();
    EXPECT_EQ(Tav::buildAmplifierDsp(amplifier(orphan), *preset, false), nullptr);
}

// The matrix model has twice as many outputs as the preset: 0 to n-1 are the analog copies, n to
// 2n-1 the digital ones in the same order.
TEST_F(DspModels, VirtualMatrixHasAnAnalogAndADigitalCopyOfEachOutput)
{
    manager->reloadAll();
    Tav::VirtualMatrixObject *matrix = devices->virtualMatrix();
    ASSERT_TRUE(matrix && matrix->dspPreset());
    Ost::DPreset *preset = matrix->dspPreset();
    const int n = preset->childCount(TIAddr{"device"}, "output");
    ASSERT_GT(n, 0);
    // The tag is optional in this preset, so it is checked before writing. Both copies of output 0
    // get the same gain, so it cancels in the final ratio.
    if (preset->contains(ampChannel("output", 0, "gain")))
        preset->item(ampChannel("output", 0, "gain"))->setValue(-2.0);
    const Tav::VirtualMatrixDsp vm = Tav::buildVirtualMatrixDsp(matrix);
    ASSERT_TRUE(vm.dsp);
    ASSERT_EQ(vm.dsp->inputFilters.size(), 1u);
    EXPECT_NE(dynamic_cast<Ost::BypassFilter *>(vm.dsp->inputFilters[0].get()), nullptr);
    ASSERT_EQ(vm.dsp->outputFilters.size(), std::size_t(2 * n));
    ASSERT_EQ(vm.analogStages.size(), n);
    ASSERT_EQ(vm.digitalStages.size(), n);
    // Every output is fed from the single bypass input, index 0.
    EXPECT_EQ(vm.dsp->routing, std::vector<std::vector<std::size_t>>(std::size_t(2 * n), {0}));
    EXPECT_TRUE(vm.dsp->inputClips.empty());
    for (int j = 0; j < n; ++j) {
        const auto &analog =
            dynamic_cast<Ost::SerialFilter &>(*vm.dsp->outputFilters[std::size_t(j)]).members();
        const auto &digital =
            dynamic_cast<Ost::SerialFilter &>(*vm.dsp->outputFilters[std::size_t(n + j)]).members();
        ASSERT_EQ(analog.size(), digital.size());
        // Each copy ends in its own gain stage, and the analogStages and digitalStages lists point
        // to exactly those objects. Everything in front of the stage is the same set of filter
        // objects.
        EXPECT_EQ(analog.back(), vm.analogStages[j]);
        EXPECT_EQ(digital.back(), vm.digitalStages[j]);
        EXPECT_NE(vm.analogStages[j], vm.digitalStages[j]);
        // The channel's filters are shared by both copies.
        EXPECT_EQ(std::vector<Ost::FilterPtr>(analog.begin(), analog.end() - 1),
                  std::vector<Ost::FilterPtr>(digital.begin(), digital.end() - 1));
        EXPECT_EQ(vm.analogStages[j]->gain, 1.0);
    }
    // Changing a stage through the list alters the model's response at once, without rebuilding.
    // Only the analog copy is halved, and the digital one serves as the reference.
    vm.analogStages[0]->gain = 0.5;
    EXPECT_NEAR(std::abs(vm.dsp->outputFilters[0]->response(0.0)),
                0.5 * std::abs(vm.dsp->outputFilters[std::size_t(n)]->response(0.0)), 1e-12);
}

namespace {

// A package whose preset database holds the speaker preset "known" of "pl"/"sc" with two outputs: output 0
// with an EQ, a high pass, gain, delay and a 500 W limiter on 8 ohm; output 1 plain.
void shapeAmp2SpeakerPreset(Ost::DPreset &preset, int)
{
    const TIAddr meta{"device", "speaker-meta"};
    // These three ids together name the speaker preset. An input's speaker-preset-ref has to carry
    // the same three to find it.
    preset.setValue(meta.child("preset-id"), QString("known"));
    preset.setValue(meta.child("speaker-component-id"), QString("sc"));
    preset.setValue(meta.child("product-line-id"), QString("pl"));
    preset.setChildCount(TIAddr{"device"}, "output", 2);
    Ost::TreeItem *out = preset.item(dspChannel("output", 0));
    addActive(out, "eq", {{"frequency", 1000.0}, {"gain", 6.0}});
    addActive(out, "filter", {{"frequency", 100.0}});
    out->setChildValue("gain", -2.0);
    out->setChildValue("delay", 48);
    out->setChildValue("impedance", 8.0);
    Ost::TreeItem *limiter = preset.item(dspChannel("output", 0).child("band-peaklimiter"));
    limiter->setChildValue("powerthreshold", 500.0);
    limiter->setChildValue("active", true);
}

// Adds what a second-generation amplifier needs on top of DspModels: a package with speaker
// presets and device rows of category 4.
class Amplifier2Models : public DspModels
{
protected:
    // Writes the definition file, opens it read-only and hangs the open database into the entry
    // "speakers.pkg" of the speakers tables. The file has to be complete before it is opened, and
    // the list model is checked before lookups depend on it.
    void addSpeakerPackage()
    {
        const QString target = path("packages/speakers.pkg.ddd");
        writeDefinition(target, 3, 176, 1, 4000, {"known"}, shapeAmp2SpeakerPreset);
        std::shared_ptr<Tav::DbManager> presetDb =
            Tav::DbManager::openReadOnly(&OstTest::builtInRepository(), target);
        ASSERT_TRUE(presetDb && presetDb->presetListModel());
        OstTest::PackageTables::packages(*speakers)["speakers.pkg"].presetDb = presetDb;
    }
    int insertAmplifier2(const QString &name)
    {
        const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, user_preset) "
                             "VALUES (176, 3, 1, 0, ?);",
                             {OstTest::builtInRepository().defaultPresetXml(4001)});
        return exec("INSERT INTO device(category, name, dsp_id) VALUES (4, ?, ?);", {name, dsp});
    }
    Tav::Amplifier2Object *amplifier2(int id)
    {
        return qobject_cast<Tav::Amplifier2Object *>(devices->deviceAt(devices->rowOfId(id)));
    }
};

// inputRef picks the input and with it the speaker preset, scci picks the output inside that
// preset, and channel picks the amplifier channel whose levels the context is asked for.
void setAmp2Output(Ost::DPreset &preset, int n, int inputRef, int scci, int channel)
{
    preset.item(ampChannel("output", n, "input-ref"))->setValue(inputRef);
    preset.item(ampChannel("output", n, "speaker-component-channel-id"))->setValue(scci);
    preset.item(ampChannel("output", n, "amp-channel"))->setValue(channel);
}

} // namespace

TEST_F(Amplifier2Models, OutputsTakeTheSpeakerPresetsOfTheirInputs)
{
    addSpeakerPackage();
    const int id = insertAmplifier2("amp2");
    const int bare = insertAmplifier2("bare");
    // Without a DSP row the device has no preset at all, which is the case the warning below is
    // about.
    exec("UPDATE device SET dsp_id = NULL WHERE id = ?;", {bare});
    manager->reloadAll();
    Tav::Amplifier2Object *amp = amplifier2(id);
    ASSERT_TRUE(amp && amp->dspPreset());
    ASSERT_TRUE(amplifier2(bare) && !amplifier2(bare)->dspPreset());
    Ost::DPreset &preset = *amp->dspPreset();
    // Inputs Analog1 and Aes1, both of speaker preset "known"; the input EQ is left out without input
    // filters.
    preset.setChildCount(TIAddr{"device"}, "input", 2);
    preset.setChildCount(TIAddr{"device"}, "output", 4);
    for (int i = 0; i < 2; ++i) {
        preset.item(ampChannel("input", i, "inputtype"))->setValue(i == 0 ? 3 : 7);
        const TIAddr ref = ampChannel("input", i, "speaker-preset-ref");
        preset.item(ref.child("product-line-id"))->setValue(QString("pl"));
        preset.item(ref.child("speaker-component-id"))->setValue(QString("sc"));
        preset.item(ref.child("preset-id"))->setValue(QString("known"));
    }
    addActive(preset.item(dspChannel("input", 0)), "eq", {{"frequency", 500.0}, {"gain", 3.0}});
    // 0: speaker output 0 from input 0 on amp channel 1; 1: speaker output 1 from the digital input, muted;
    // 2: a speaker output the preset lacks; 3: no input.
    setAmp2Output(preset, 0, 0, 0, 1);
    setAmp2Output(preset, 1, 1, 1, 0);
    setAmp2Output(preset, 2, 0, 2, 0);
    preset.item(ampChannel("output", 1, "mute"))->setValue(true);
    // This context answers just with the values inserted here. Only amplifier channel 1 is given
    // levels, so output 1, on channel 0, shows what happens when they are absent.
    auto context = std::make_shared<OstTest::MapContext>();
    context->values.insert(TIAddr{"context", "adc-in-dbu"}, 12.0);
    const TIAddr channel1{"context", "amp-ref", 0, "amp-channel", 1};
    context->values.insert(channel1.child("dac-out-dbu"), 20.0);
    context->values.insert(channel1.child("extgain"), 3.0);
    preset.setContext(context);

    LogCapture log;
    const auto dsps = Tav::buildAmplifier2Dsps({amp, amplifier2(bare)}, speakers, false);
    EXPECT_EQ(log.count(QtWarningMsg, "No preset for amp \"bare\""), 1);
    ASSERT_EQ(dsps.size(), 1);
    const Tav::DeviceDsp &model = dsps.value(amp);
    ASSERT_TRUE(model.dsp && model.preset);
    // The model keeps a copy of the preset, not the device's own object, so later edits to the
    // device do not reach it.
    EXPECT_NE(model.preset.get(), &preset);
    EXPECT_EQ(model.preset->value(ampChannel("output", 0, "amp-channel")).toInt(), 1);
    const Tav::DspModel &dsp = *model.dsp;
    EXPECT_TRUE(dsp.inputClips.empty());
    ASSERT_EQ(dsp.inputFilters.size(), 2u);
    EXPECT_TRUE(stackOf(dsp.inputFilters[0])->eqFilters().isEmpty());
    using Routing = std::vector<std::vector<std::size_t>>;
    // Output 2 keeps its route to input 0 although its speaker channel is unknown; silence comes
    // from the mute filter, not from the routing. Output 3 has no input and so no route.
    EXPECT_EQ(dsp.routing, (Routing{{0}, {1}, {0}, {}}));
    EXPECT_EQ(log.count(QtWarningMsg, "Unknown reference to SCCI 2 in \"pl.sc.known\""), 1)
        << log.lines().join('|').toStdString();
    for (int k : {2, 3}) {
        EXPECT_NE(dynamic_cast<Ost::MuteFilter *>(dsp.outputFilters[std::size_t(k)].get()), nullptr) << k;
        EXPECT_TRUE(dsp.limiters[std::size_t(k)].empty()) << k;
    }

    // The speaker output's filters and stage with the amplifier channel's levels.
    Tav::ChannelFilterStack *first = stackOf(dsp.outputFilters[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->eqFilters().size(), 1);
    EXPECT_EQ(first->xoverFilters().size(), 1);
    EXPECT_DOUBLE_EQ(first->delay(), 0.001);
    EXPECT_DOUBLE_EQ(first->adcInDbu(), 12.0);
    EXPECT_DOUBLE_EQ(first->dacOutDbu(), 20.0);
    EXPECT_DOUBLE_EQ(first->extGain(), 3.0);
    // -2 + 20 - 12 + 3 = 9 dB, a factor of about 2.82. The -2 comes from the speaker preset, the
    // rest from the amplifier's context.
    EXPECT_NEAR(first->stage().gain, numpyValue("10 ** ((-2 + 20 - 12 + 3) / 20)"), 1e-12);
    ASSERT_EQ(dsp.limiters[0].size(), 2u);
    EXPECT_TRUE(dsp.limiters[0][0].marker);
    EXPECT_DOUBLE_EQ(dsp.limiters[0][0].limit, 500.0 * 2 * 8);
    // The digital input is referred to 1 V; channel 0's values are not in the context.
    Tav::ChannelFilterStack *second = stackOf(dsp.outputFilters[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->adcInDbu(), 2.218487487657987);
    // Levels the context does not hold count as 0.0. The stage gain below is zero for a different
    // reason: the amplifier output is muted.
    EXPECT_EQ(second->dacOutDbu(), 0.0);
    EXPECT_EQ(second->extGain(), 0.0);
    EXPECT_EQ(second->stage().gain, 0.0);

    // Input filters on request; a speaker preset no package holds mutes its outputs.
    EXPECT_EQ(stackOf(Tav::buildAmplifier2Dsps({amp}, speakers, true).value(amp).dsp->inputFilters[0])
                  ->eqFilters()
                  .size(),
              1);
    // Changes the reference of input 1 only, so output 1 loses its speaker preset while output 0,
    // on input 0, must still get its stack.
    preset.item(ampChannel("input", 1, "speaker-preset-ref").child("preset-id"))->setValue(QString("gone"));
    LogCapture missing;
    const auto without = Tav::buildSpeakerPresetDsp(preset, Tav::PackageXoverLookup(speakers), false);
    EXPECT_EQ(missing.count(QtWarningMsg, "Unknown reference to SCCI 1 in \"pl.sc.gone\""), 1)
        << missing.lines().join('|').toStdString();
    EXPECT_NE(dynamic_cast<Ost::MuteFilter *>(without->outputFilters[1].get()), nullptr);
    EXPECT_EQ(without->routing[1], std::vector<std::size_t>{1});
    EXPECT_NE(stackOf(without->outputFilters[0]), nullptr);
}

// The device context of a second-generation amplifier computes its channels' levels without reporting them as
// held: the hardware table's levels where it knows the channel, the device type's fallback otherwise.
TEST_F(Amplifier2Models, OutputLevelsAreTheDeviceContextsLevels)
{
    addSpeakerPackage();
    const int id = insertAmplifier2("amp2");
    manager->reloadAll();
    Tav::Amplifier2Object *amp = amplifier2(id);
    ASSERT_TRUE(amp && amp->dspPreset());
    Ost::DPreset &preset = *amp->dspPreset();
    // Confirms that the device really uses this kind of context before the test swaps in another
    // one with a table of its own.
    ASSERT_NE(dynamic_cast<Tav::GlobalPresetContext *>(preset.context().get()), nullptr);
    preset.setChildCount(TIAddr{"device"}, "input", 1);
    preset.setChildCount(TIAddr{"device"}, "output", 2);
    preset.item(ampChannel("input", 0, "inputtype"))->setValue(3);
    const TIAddr ref = ampChannel("input", 0, "speaker-preset-ref");
    preset.item(ref.child("product-line-id"))->setValue(QString("pl"));
    preset.item(ref.child("speaker-component-id"))->setValue(QString("sc"));
    preset.item(ref.child("preset-id"))->setValue(QString("known"));
    // Channel 1 is in the table, channel 5 is not.
    setAmp2Output(preset, 0, 0, 0, 1);
    setAmp2Output(preset, 1, 0, 0, 5);

    QTemporaryDir dir;
    QFile file(dir.filePath("hw.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"preset_limits": [], "hardware_params": [{"vid": 3, "dti": 176, "mid": 1, "adc_in_dbu": 14.5,
        "amps": {"#0": [{"extgain_db": 26, "dac_out_dbu": 10.85}, {"extgain_db": 32, "dac_out_dbu": 12.06}]}}]})");
    // Closing flushes the buffered text to disk; load() opens the file by name and would otherwise
    // risk reading an incomplete table.
    file.close();
    Ost::HwParamsRepo table;
    table.load(file.fileName());
    auto context = std::make_shared<Tav::GlobalPresetContext>(&table);
    // The key names the same vendor, type and model as the JSON entry, so the channel lookup can
    // find its row.
    context->setModelKey(Ost::DeviceModelKey(Ost::VendorId(3), 176, {1}));
    preset.setContext(context);

    const auto dsps = Tav::buildAmplifier2Dsps({amp}, speakers, false);
    ASSERT_TRUE(dsps.value(amp).dsp);
    const Tav::DspModel &dsp = *dsps.value(amp).dsp;
    Tav::ChannelFilterStack *known = stackOf(dsp.outputFilters[0]);
    ASSERT_NE(known, nullptr);
    EXPECT_DOUBLE_EQ(known->adcInDbu(), 14.5);
    // Amplifier channel 1 is the second entry of the list, counted from zero: 12.06 dBu and 32 dB,
    // not the 10.85 and 26 of channel 0.
    EXPECT_DOUBLE_EQ(known->dacOutDbu(), 12.06);
    EXPECT_DOUBLE_EQ(known->extGain(), 32.0);
    // -2 + 12.06 - 14.5 + 32 = 27.56 dB, a factor of about 23.9.
    EXPECT_NEAR(known->stage().gain, numpyValue("10 ** ((-2 + 12.06 - 14.5 + 32) / 20)"), 1e-12);

    const Ost::AmplifierCharacteristic fallback{176, 0};
    // If the fallback were zero, the check below could not tell it from a level that was simply
    // not found.
    ASSERT_NE(fallback.dacOutEntry(0), 0.0);
    Tav::ChannelFilterStack *unknown = stackOf(dsp.outputFilters[1]);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->dacOutDbu(), fallback.dacOutEntry(0));
    EXPECT_EQ(unknown->extGain(), fallback.dacOutSecondValue(0));
}
