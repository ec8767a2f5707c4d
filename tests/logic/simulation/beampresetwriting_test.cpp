// Writing library channels into beam presets of the built-in Gx (251) and Tobr (252) descriptions.

#include "core/preset/itemproperties.h"
#include "core/preset/presetitemutils.h"
#include "core/dsp/biquadfilter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/iirfilter.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/treeitem.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/simulation/beampresetwriting.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"
#include "tests/ui/kit/pythonlines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Limiter = Tav::SpeakerComponentDescription::Limiter;
using LimiterList = QVector<std::shared_ptr<Limiter>>;

// A fresh preset for each call, owned by the caller. A function that returns a value cannot use
// ASSERT, so a type the repository does not know is reported here and the caller goes on with a
// null pointer.
std::unique_ptr<Ost::DPreset> beamPreset(int type)
{
    std::unique_ptr<Ost::DPreset> preset(OstTest::builtInRepository().createPreset(type));
    EXPECT_NE(preset, nullptr);
    return preset;
}

// The pointer leads into the preset's own tree. Tests take it after writing, because a write also
// sets the number of outputs.
Ost::TreeItem *outputOf(const Ost::DPreset &preset, int i)
{
    return preset.deviceItem()->child(QStringLiteral("output"), i);
}

// Taps are given first tap first, the reverse of the order in which the preset stores them. Gain,
// polarity and delay stay untouched, so a test can add just the ones it is about.
std::shared_ptr<Tav::ChannelFilterStack> stackWithFir(const std::vector<float> &taps)
{
    auto stack = std::make_shared<Tav::ChannelFilterStack>();
    stack->setFirFilter(Ost::FirFilter::fromTaps(taps, Ost::FrequencyGrid::defaultGrid(), true));
    return stack;
}

// Type and Q are fixed, so tests tell their bells apart by frequency and gain alone.
std::shared_ptr<Ost::BiquadFilter> bell(double frequency, double gain)
{
    return std::make_shared<Ost::BiquadFilter>(frequency, 4, 1.4, gain, Ost::FrequencyGrid::defaultGrid());
}

// Fourth order on purpose: it splits into two second-order sections, which a preset without filter
// children has to hold as two EQs.
std::shared_ptr<Ost::IirFilter> fourthOrderLowPass()
{
    return std::make_shared<Ost::IirFilter>(800.0, Ost::IirFilter::LowPass, Ost::IirFilter::LinkwitzRiley, 4,
                                            Ost::FrequencyGrid::defaultGrid());
}

// Works for outputs and for the device's input alike, as both keep their taps under the same name.
// The result is in stored order, last tap first.
Ost::FloatVector firOf(const Ost::TreeItem *output)
{
    return output->childValue(QStringLiteral("fir")).value<Ost::FloatVector>();
}

using BeamWritingTest = OstTest::PersistenceTest;

// One stack in, one output out, even when the channel is muted. The empty limiter list and the
// missing identity are valid arguments too, so this is also the smallest write there is.
TEST_F(BeamWritingTest, AMutedChannelWritesNothingButItsLevels)
{
    auto preset = beamPreset(252);
    auto muted = std::make_shared<Tav::ChannelFilterStack>();
    muted->mute();
    Tav::writeBeamPresetOutputs(*preset, {muted}, {}, std::nullopt);
    ASSERT_EQ(preset->deviceItem()->childCount("output"), 1);
    const Ost::TreeItem *out = outputOf(*preset, 0);
    EXPECT_TRUE(firOf(out).isEmpty());
    EXPECT_EQ(out->childCount("eq"), 0);
    EXPECT_EQ(out->childCount("filter"), 0);
    EXPECT_EQ(out->childValue("delay").toInt(), 0);
}

// Runs the same stack twice, first straight from the library and then through toFirStacks. Both
// must store 59: the fraction of 0.256 samples is below a half, so rounding drops it in the first
// case, and in the second it has already moved into the FIR.
TEST_F(BeamWritingTest, WholeSamplesOfDelayStayADelay)
{
    // 1.2345 ms at 48 kHz is 59.256 samples.
    const std::vector<float> taps{0.5f, 0.25f, 0.125f};
    for (const bool firStage : {false, true}) {
        SCOPED_TRACE(firStage);
        auto preset = beamPreset(252);
        auto stack = stackWithFir(taps);
        stack->setDelay(1.2345e-3);
        Tav::ChannelStackList stacks{stack};
        if (firStage)
            stacks = Tav::toFirStacks(stacks);
        Tav::writeBeamPresetOutputs(*preset, stacks, {}, std::nullopt);
        const Ost::TreeItem *out = outputOf(*preset, 0);
        EXPECT_EQ(out->childValue("delay").toInt(), 59);
        // Stored last tap first.
        const Ost::FloatVector fir = firOf(out);
        // The conversion designs a new FIR of fixed length, so only its size is checked here.
        // Unconverted taps must come back exactly; they are powers of two, which a float holds
        // without rounding.
        if (firStage)
            EXPECT_EQ(fir.size(), 512);
        else
            EXPECT_EQ(fir, (Ost::FloatVector{0.125f, 0.25f, 0.5f}));
    }
}

// The same stack goes into both preset types, so what differs between the two blocks comes from
// the preset type and not from the input.
TEST_F(BeamWritingTest, CrossoversAreFiltersOrTheirSectionsAsEqs)
{
    auto stack = std::make_shared<Tav::ChannelFilterStack>();
    stack->addXover(fourthOrderLowPass());
    stack->addEq(bell(2000.0, -3.0));
    {
        SCOPED_TRACE("Tobr: filter children");
        auto preset = beamPreset(252);
        Tav::writeBeamPresetOutputs(*preset, {stack}, {}, std::nullopt);
        const Ost::TreeItem *out = outputOf(*preset, 0);
        ASSERT_EQ(out->childCount("filter"), 1);
        const Ost::TreeItem *filter = out->child("filter");
        EXPECT_EQ(filter->childValue("order").toInt(), 4);
        EXPECT_EQ(filter->childValue("characteristic").toInt(), int(Ost::IirFilter::LinkwitzRiley));
        EXPECT_EQ(filter->childValue("filtertype").toInt(), int(Ost::IirFilter::LowPass));
        // Frequencies are compared within 1 Hz and gains within 0.1 dB, so a preset that rounds
        // its stored values slightly still passes.
        EXPECT_NEAR(filter->childValue("frequency").toDouble(), 800.0, 1.0);
        EXPECT_TRUE(filter->childValue("active").toBool());
        ASSERT_EQ(out->childCount("eq"), 1);
        EXPECT_NEAR(out->child("eq")->childValue("gain").toDouble(), -3.0, 0.1);
    }
    {
        SCOPED_TRACE("Gx: two sections first, then the EQ, grown to the eight the output needs");
        auto preset = beamPreset(251);
        Tav::writeBeamPresetOutputs(*preset, {stack}, {}, std::nullopt);
        const Ost::TreeItem *out = outputOf(*preset, 0);
        // Two sections and one bell fill bands 0 to 2. Bands 3 to 7 take nothing from the stack
        // and are there only to make up the count.
        ASSERT_EQ(out->childCount("eq"), 8);
        // Held in a variable because sections is taken by reference from the filter and must not
        // outlive it.
        const auto lowPass = fourthOrderLowPass();
        const auto &sections = lowPass->sections();
        ASSERT_EQ(sections.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const Ost::TreeItem *eq = out->child("eq", k);
            EXPECT_TRUE(eq->childValue("active").toBool());
            EXPECT_EQ(eq->childValue("eqtype").toInt(), sections[k].param().type);
            EXPECT_NEAR(eq->childValue("frequency").toDouble(), sections[k].param().frequency, 1.0);
        }
        EXPECT_NEAR(out->child("eq", 2)->childValue("gain").toDouble(), -3.0, 0.1);
        EXPECT_NEAR(out->child("eq", 2)->childValue("frequency").toDouble(), 2000.0, 1.0);
        // The device: three hardware inputs of types 2, 1, 0 and a unit impulse on input 0.
        const Ost::TreeItem *device = preset->deviceItem();
        ASSERT_EQ(device->childCount("xhardwareinput"), 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(device->child("xhardwareinput", k)->childValue("active").toBool());
            EXPECT_EQ(device->child("xhardwareinput", k)->childValue("gx-inputtype").toInt(), 2 - k);
        }
        const Ost::FloatVector impulse = firOf(device->child("input"));
        ASSERT_EQ(impulse.size(), 1024);
        // Taps are stored last first, so a one at index 1023 is the first tap in time: the input
        // passes its signal on without delay.
        EXPECT_EQ(impulse.last(), 1.0f);
        // Together with the one at the end, 1023 zeros account for all 1024 taps.
        EXPECT_EQ(std::count(impulse.cbegin(), impulse.cend(), 0.0f), 1023);
    }
}

// Too many limiter bands are no reason to refuse, unlike too many channels, filters or EQs: the
// surplus is dropped with a warning and the rest is written.
TEST_F(BeamWritingTest, LimiterBandsBeyondTheOutputsAreWarnedAboutAndLeftOut)
{
    auto limiter = std::make_shared<Limiter>();
    limiter->speakerImpedance = 8.0;
    limiter->ampMaxPower = 400.0;
    // Each band gets its own threshold and frequency, 100 W at 100 Hz, 101 W at 200 Hz and so on,
    // so the checks below show that the first two were kept, in their order.
    for (int j = 0; j < 6; ++j)
        limiter->bands.append({100.0 + j, {bell(100.0 * (j + 1), 2.0)}});
    // The 120 and the 6 are read back below as time constant and release rate. Two EQs in one band
    // show that a band can hold more than a single filter.
    limiter->rmsBands.append({50.0, 120.0, 6.0, {bell(300.0, 1.0), bell(600.0, 1.0)}});
    auto preset = beamPreset(252);
    OstTest::LogCapture log;
    // The channel's stack is empty, so whatever appears on the output comes from the limiter with
    // the same index.
    Tav::writeBeamPresetOutputs(*preset, {std::make_shared<Tav::ChannelFilterStack>()}, {limiter}, std::nullopt);
    EXPECT_EQ(log.count(QtWarningMsg, "WBX defines too many peak limiters: 6 defined 2 allowed"), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QtWarningMsg, "RMS limiters"), 0);
    const Ost::TreeItem *out = outputOf(*preset, 0);
    EXPECT_EQ(out->childValue("impedance").toDouble(), 8.0);
    EXPECT_EQ(out->childValue("maxw").toDouble(), 400.0);
    ASSERT_EQ(out->childCount("band-peaklimiter"), 2);
    for (int j = 0; j < 2; ++j) {
        const Ost::TreeItem *band = out->child("band-peaklimiter", j);
        EXPECT_TRUE(band->childValue("active").toBool());
        // Neighbouring thresholds are 1 W apart, so a tolerance of 0.5 still tells the bands from
        // each other.
        EXPECT_NEAR(band->childValue("powerthreshold").toDouble(), 100.0 + j, 0.5);
        EXPECT_NEAR(band->child("eq")->childValue("frequency").toDouble(), 100.0 * (j + 1), 1.0);
    }
    const Ost::TreeItem *rms = out->child("band-rmslimiter", 0);
    EXPECT_TRUE(rms->childValue("active").toBool());
    EXPECT_EQ(rms->childCount("eq"), 2);
    EXPECT_NEAR(rms->childValue("release-rate").toDouble(), 6.0, 0.5);
    EXPECT_NEAR(rms->childValue("timeconstant").toDouble(), 120.0, 0.5);
    // The output has a second RMS slot although the library defines one band. The unused slot must
    // be off, or it would limit with values nobody chose.
    EXPECT_FALSE(out->child("band-rmslimiter", 1)->childValue("active").toBool());
}

// A write is all or nothing as far as counts go: they are checked before the first change, so a
// caller that catches the exception still has the preset it started with.
TEST_F(BeamWritingTest, CountsThePresetCannotHoldLeaveItAsItWas)
{
    // Makes n separate stacks, each with the same numbers of crossovers and EQs. The filters'
    // values do not matter here, only how many there are.
    const auto stacks = [](int n, int xovers, int eqs) {
        Tav::ChannelStackList list;
        for (int i = 0; i < n; ++i) {
            auto stack = std::make_shared<Tav::ChannelFilterStack>();
            for (int k = 0; k < xovers; ++k)
                stack->addXover(fourthOrderLowPass());
            for (int k = 0; k < eqs; ++k)
                stack->addEq(bell(1000.0, 1.0));
            list.append(stack);
        }
        return list;
    };
    auto bandEqs = std::make_shared<Limiter>();
    // Five pointers to one and the same bell. Only the count is looked at, so sharing the filter
    // does no harm.
    bandEqs->bands.append({10.0, QVector<std::shared_ptr<Ost::BiquadFilter>>(5, bell(100.0, 1.0))});
    // Each case breaks one limit by the smallest step, 501 channels against 500 or 4 filters
    // against 3, except that no channels at all is refused as well, with the message for a wrong
    // count.
    const struct
    {
        int type;
        Tav::ChannelStackList stacks;
        LimiterList limiters;
        const char *message;
    } cases[] = {
        {252, stacks(501, 0, 0), {}, "WBX defines 501 channels, the preset allows 500"},
        {252, stacks(0, 0, 0), {}, "WBX defines 0 channels, the preset allows 500"},
        {252, stacks(2, 4, 0), {}, "WBX defines 4 filters, the preset allows 3"},
        {252, stacks(1, 0, 7), {}, "WBX defines 7 eq bands, the preset allows 6"},
        // Sections count as EQs where there are no filters: 2 + 7.
        {251, stacks(1, 1, 7), {}, "WBX defines 9 eq bands, the preset allows 8"},
        {252, stacks(1, 0, 0), {bandEqs}, "WBX defines 5 eq bands, the preset allows 4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // A new preset for each case, so one that was changed by mistake cannot spoil the cases
        // after it.
        auto preset = beamPreset(c.type);
        const QByteArray before = preset->toXml();
        try {
            // An identity is passed along so that the comparison below would also notice an
            // identity written ahead of the count checks.
            Tav::writeBeamPresetOutputs(*preset, c.stacks, c.limiters,
                                        Ost::DeviceModelKey(Ost::VendorId(3), 257, {7}));
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << "no refusal";
        } catch (const Tav::ScenarioDataInconsistency &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(c.message))) << error.what();
        }
        EXPECT_EQ(preset->toXml(), before);
    }
    // At the limits it writes.
    auto preset = beamPreset(252);
    // 3 filters and 6 EQs are exactly what an output takes, so a check that refused on equality
    // would show here.
    EXPECT_NO_THROW(Tav::writeBeamPresetOutputs(*preset, stacks(2, 3, 6), {}, std::nullopt));
}

// Each line clones the untouched preset, makes one change and compares. The changes do not add up,
// so a wrong answer points at the single value changed on that line.
TEST_F(BeamWritingTest, OutputTuningIsLeftOutOfTheComparison)
{
    auto a = beamPreset(252);
    const auto changed = [&a](const std::function<void(Ost::DPreset &)> &change) {
        std::unique_ptr<Ost::DPreset> b(a->clone());
        change(*b);
        return Tav::presetsEqualExceptOutputTuning(*a, *b);
    };
    const auto out = [](Ost::DPreset &p) { return p.deviceItem()->child("output"); };
    EXPECT_TRUE(changed([](Ost::DPreset &) {}));
    EXPECT_TRUE(changed([&](Ost::DPreset &p) { out(p)->setChildValue("maxw", 123.0); }));
    EXPECT_TRUE(changed([&](Ost::DPreset &p) { out(p)->setChildValue("extgain", 6.0); }));
    // A different number of EQs counts as tuning, while a different number of outputs, further
    // down, does not.
    EXPECT_TRUE(changed([&](Ost::DPreset &p) { out(p)->setChildCount("eq", 3); }));
    EXPECT_TRUE(changed([&](Ost::DPreset &p) {
        // For this type the device identity may differ as well, so a preset whose identity was
        // filled in later still equals one without it.
        Ost::DeviceModelKey(Ost::VendorId(9), 300, {1, 2}).writeToTreeItem(Ost::identityItem(p));
    }));
    EXPECT_FALSE(changed([&](Ost::DPreset &p) { out(p)->setChildValue("delay", 17); }));
    EXPECT_FALSE(changed([&](Ost::DPreset &p) { p.deviceItem()->setChildCount("output", 2); }));
    EXPECT_FALSE(changed([&](Ost::DPreset &p) { p.deviceItem()->setChildValue("filterset-id", "x.y"); }));
    // Another type never equals.
    auto gx = beamPreset(251);
    EXPECT_FALSE(Tav::presetsEqualExceptOutputTuning(*a, *gx));
    // Only type 251 compares the identity.
    EXPECT_EQ(Tav::presetOutputTuningPatterns(*gx).size() + 1, Tav::presetOutputTuningPatterns(*a).size());
    // The address is built from the identity item's own tag, so the check follows the preset
    // description instead of repeating a name from it.
    const Ost::TIAddr identity = Ost::TIAddr{"device"}.child(Ost::identityItem(*a)->itemProperties()->xmlTag());
    EXPECT_TRUE(Tav::presetOutputTuningPatterns(*a).contains(identity));
    EXPECT_FALSE(Tav::presetOutputTuningPatterns(*gx).contains(identity));
}

// A converted stack keeps only whole samples of delay; everything else of its stage must be found
// in the taps. The first half checks what is left on the stack, the second lets numpy compare the
// taps with the library FIR they stand for.
TEST(BeamFirStacks, GainPolarityAndFractionalDelayMoveIntoTheFir)
{
    // A short low-pass FIR of the library, then gain, polarity and delay of the channel.
    const std::vector<float> taps{0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    // The remainder may have either sign: 59.256 becomes 59 and +0.256, 2.5 becomes 3 and -0.5,
    // and -2.5 becomes -3 and +0.5. Halves round away from zero.
    const struct
    {
        double gainDb;
        bool inverted;
        double delaySamples;
        int wholeSamples;
    } cases[] = {{-6.0, true, 59.256, 59}, {3.0, false, 2.5, 3}, {0.0, true, -2.5, -3}, {-1.0, false, 0.4, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gainDb << " " << c.inverted << " " << c.delaySamples);
        auto stack = stackWithFir(taps);
        // The output level is no part of the FIR and has to come through the conversion unchanged.
        stack->setDacOutDbu(10.0);
        stack->setGain(c.gainDb);
        stack->setPhaseInvert(c.inverted);
        stack->setDelay(c.delaySamples / 48000.0);
        const auto out = Tav::toFirStacks({stack}).first();
        EXPECT_NEAR(out->gain(), 0.0, 1e-9);
        EXPECT_FALSE(out->isPhaseInverted());
        EXPECT_DOUBLE_EQ(out->delay() * 48000.0, c.wholeSamples);
        EXPECT_EQ(out->dacOutDbu(), 10.0);
        // The source keeps its stage.
        EXPECT_NEAR(stack->gain(), c.gainDb, 1e-9);
        // The cast gives null for a missing filter and for one of another kind, so the next line
        // must stop the test before the taps are read.
        const auto *fir = dynamic_cast<const Ost::FirFilter *>(out->firFilter());
        ASSERT_NE(fir, nullptr);
        ASSERT_EQ(fir->taps().size(), 512u);
        QStringList designed;
        // Nine significant digits are enough to give a float back exactly, so Python works on the
        // same taps.
        for (float t : fir->taps())
            designed << QString::number(t, 'g', 9);
        // numpy: the magnitude of the product (library FIR times the gain) against the designed taps over
        // 200 Hz to 16 kHz, and the sign at low frequencies with the linear phase of the design removed.
        const QString script = QStringLiteral(
            "import numpy as np\n"
            "fir=np.array([%1]); lib=np.array([0.1,0.2,0.4,0.2,0.1]); g=10**(%2/20)\n"
            "f=np.geomspace(200,16000,300); w=2*np.pi*f/48000\n"
            "H=lambda h: np.exp(-1j*np.outer(w,np.arange(len(h))))@h\n"
            "err=np.abs(20*np.log10(np.abs(H(fir))/(g*np.abs(H(lib)))))\n"
            "lo=np.exp(-1j*2*np.pi*50/48000*np.arange(512))@fir*np.exp(1j*2*np.pi*50/48000*(256+2+%3))\n"
            "print(err.max()); print(np.sign(lo.real))\n")
                                   .arg(designed.join(','))
                                   .arg(c.gainDb)
                                   .arg(c.delaySamples - c.wholeSamples);
        const QByteArrayList lines = OstTest::pythonLines(script);
        // Stops before the lines are indexed, should the script have printed less than its two
        // results.
        ASSERT_EQ(lines.size(), 2);
        // In dB, the largest deviation over the range. The gain is part of the reference, so a FIR
        // that ignored the -6 dB of the first case would fail here.
        EXPECT_LT(lines[0].toDouble(), 1.0);
        EXPECT_EQ(lines[1].toDouble(), c.inverted ? -1.0 : 1.0);
    }
}

} // namespace
