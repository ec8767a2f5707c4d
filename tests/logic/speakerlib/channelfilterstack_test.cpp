/*
 * Checks a ChannelFilterStack, a chain of filters whose first member is a stage holding gain,
 * delay and phase. The gain, the level references and the two delays all end up in that stage,
 * while the getters must give back each setting on its own. Further filters join behind the stage;
 * the stack's response is the product of its members' responses, its latency their sum. The last
 * test compares the whole grid response with a calculation made outside the program in Python.
 */
#include "core/dsp/biquadfilter.h"
#include "core/dsp/bypassfilter.h"
#include "core/dsp/mutefilter.h"
#include "logic/speakerlib/channelfilterstack.h"

#include "tests/logic/speakerlib/pythonoracle.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using Tav::ChannelFilterStack;

namespace {

// A filter of constant response, to tell chain members apart.
class ConstantFilter : public Ost::Filter
{
public:
    explicit ConstantFilter(std::complex<double> value) : Ost::Filter(Ost::FrequencyGrid()), m_value(value) {}
    std::complex<double> response(double) const override { return m_value; }
    // A quarter is exact in binary, so sums of latencies can be compared without a tolerance.
    double latency() const override { return 0.25; }

private:
    std::complex<double> m_value;
};

std::shared_ptr<Ost::Filter> constant(double re) { return std::make_shared<ConstantFilter>(re); }

// A stack that exposes its chain member replacement.
class OpenStack : public ChannelFilterStack
{
public:
    using ChannelFilterStack::replaceMember;
};

} // namespace

TEST(ChannelFilterStackTest, FreshStackPassesTheSignal)
{
    const ChannelFilterStack stack;
    ASSERT_EQ(stack.members().size(), 1u);
    EXPECT_EQ(stack.members()[0].get(), &stack.stage());
    for (double w : {0.0, 1000.0, 150000.0})
        EXPECT_EQ(stack.response(w), std::complex<double>(1.0, 0.0));
    const Ost::CxFloatVector grid = stack.responseOnGrid();
    // The grid runs from 0 to half the sample rate: 16384 / 2 + 1 = 8193 bins, of which index 8192
    // is the last.
    ASSERT_EQ(grid.size(), 8193u);
    EXPECT_EQ(grid[8192], std::complex<float>(1.0f, 0.0f));
    EXPECT_EQ(stack.latency(), 0.0);
    EXPECT_EQ(stack.gain(), 0.0);
    EXPECT_EQ(stack.delay(), 0.0);
    EXPECT_FALSE(stack.isPhaseInverted());
    EXPECT_EQ(stack.firFilter(), nullptr);
    // The step is an angular frequency, 2 * pi * 48000 / 16384 rad/s.
    EXPECT_EQ(stack.stage().grid().step, 18.407769454627694);
    // The stage stays on the default grid whatever grid the stack has.
    const ChannelFilterStack other(Ost::FrequencyGrid::forSampleRate(96000.0));
    EXPECT_EQ(other.grid().sampleRate, 96000.0);
    EXPECT_EQ(other.stage().grid().sampleRate, 48000.0);
}

TEST(ChannelFilterStackTest, LevelReferencesKeepTheGainSetting)
{
    ChannelFilterStack stack;
    stack.setGain(6.0);
    EXPECT_DOUBLE_EQ(stack.stage().gain, std::pow(10.0, 6.0 / 20.0));
    stack.setDacOutDbu(10.0);
    stack.setAdcInDbu(4.0);
    stack.setExtGain(1.0);
    EXPECT_NEAR(stack.gain(), 6.0, 1e-12);
    // The ADC level is taken off and the others are added: 6 + 10 - 4 + 1 = 13 dB, while gain()
    // still answers 6.
    EXPECT_NEAR(stack.stage().gain, std::pow(10.0, (6.0 + 10.0 - 4.0 + 1.0) / 20.0), 1e-12);
    EXPECT_NEAR(stack.stage().gain, std::pow(10.0, 13.0 / 20.0), 1e-12);
    EXPECT_EQ(stack.dacOutDbu(), 10.0);
    EXPECT_EQ(stack.adcInDbu(), 4.0);
    EXPECT_EQ(stack.extGain(), 1.0);
    // 0 dBu is 0.7746 V, so 10 dBu is about 2.449 V.
    EXPECT_NEAR(stack.dacOutVoltage(), 0.7746 * std::pow(10.0, 0.5), 1e-12);
    // References first, gain after: the same stage.
    ChannelFilterStack other;
    other.setExtGain(1.0);
    other.setAdcInDbu(4.0);
    other.setDacOutDbu(10.0);
    other.setGain(6.0);
    EXPECT_NEAR(other.stage().gain, stack.stage().gain, 1e-12);

    stack.mute();
    EXPECT_EQ(stack.response(100.0), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(stack.gain(), -std::numeric_limits<double>::infinity());
    // The references have to survive the mute, after which the response was zero: 13 - 6 leaves 7
    // dB of references, so the new gain gives 4 dB in all.
    stack.setGain(-3.0);
    EXPECT_NEAR(std::abs(stack.response(100.0)), std::pow(10.0, (-3.0 + 13.0 - 6.0) / 20.0), 1e-12);
}

TEST(ChannelFilterStackTest, BaseDelayIsPartOfTheStageOnly)
{
    ChannelFilterStack stack;
    stack.setDelay(0.002);
    stack.setBaseDelay(0.001);
    EXPECT_NEAR(stack.delay(), 0.002, 1e-15);
    // The stage delays by the sum, 2 ms + 1 ms = 3 ms, and delay() leaves the base part out.
    EXPECT_NEAR(stack.stage().delay, 0.003, 1e-15);
    EXPECT_NEAR(stack.latency(), 0.003, 1e-15);
    stack.setBaseDelay(0.0);
    EXPECT_NEAR(stack.stage().delay, 0.002, 1e-15);
    stack.setPhaseInvert(true);
    EXPECT_TRUE(stack.isPhaseInverted());
    EXPECT_EQ(stack.stage().phase, 3.141592653589793);
    stack.setPhaseInvert(false);
    EXPECT_EQ(stack.stage().phase, 0.0);
    EXPECT_FALSE(stack.isPhaseInverted());
}

TEST(ChannelFilterStackTest, TypedMembersAndTheOneFir)
{
    OpenStack stack;
    // Distinct primes make a product tell which filters are in the chain: 2 * 11 * 3 * 5 = 330 has
    // no factor 7, so f1 is gone.
    const auto x = constant(2.0), e1 = constant(3.0), e2 = constant(5.0), f1 = constant(7.0), f2 = constant(11.0);
    stack.addXover(x);
    stack.setFirFilter(f1);
    stack.addEq(e1);
    ASSERT_EQ(stack.members().size(), 4u);
    // A second FIR takes the place of the first, at index 2 behind the stage and the crossover,
    // instead of joining the chain.
    stack.setFirFilter(f2);
    ASSERT_EQ(stack.members().size(), 4u);
    EXPECT_EQ(stack.members()[2], f2);
    EXPECT_EQ(stack.firFilter(), f2.get());
    stack.addEq(e2);
    EXPECT_EQ(stack.xoverFilters(), (QList<Ost::Filter *>{x.get()}));
    EXPECT_EQ(stack.eqFilters(), (QList<Ost::Filter *>{e1.get(), e2.get()}));
    EXPECT_EQ(stack.response(1.0), std::complex<double>(2.0 * 11.0 * 3.0 * 5.0, 0.0));
    EXPECT_EQ(stack.latency(), 4 * 0.25);
    // The chain now has five members, the stage, x, f2, e1 and e2, so index 5 is the first one
    // past the end.
    EXPECT_THROW(stack.replaceMember(5, x), std::out_of_range);
    EXPECT_THROW(stack.replaceMember(stack.members().size(), x), std::out_of_range);

    // A copy shares the filters, not the stage.
    stack.setGain(2.0);
    ChannelFilterStack copy(stack);
    copy.setGain(-10.0);
    copy.setDelay(0.5);
    copy.setPhaseInvert(true);
    EXPECT_NEAR(stack.gain(), 2.0, 1e-12);
    EXPECT_EQ(stack.delay(), 0.0);
    EXPECT_FALSE(stack.isPhaseInverted());
    EXPECT_NE(&copy.stage(), &stack.stage());
    // The copy's chain must begin with the copy's own stage; were it still the source's, the
    // copy's response would follow the wrong settings.
    EXPECT_EQ(copy.members()[0].get(), &copy.stage());
    EXPECT_EQ(copy.eqFilters(), stack.eqFilters());
    EXPECT_EQ(copy.firFilter(), f2.get());
    // Replacing the FIR in the copy changes the copy's list of members only, although the filters
    // in it are shared.
    copy.setFirFilter(f1);
    EXPECT_EQ(stack.firFilter(), f2.get());
    EXPECT_EQ(copy.members().size(), stack.members().size());
}

TEST(ChannelFilterStackTest, MuteAndBypassFilters)
{
    const Ost::MuteFilter mute;
    const Ost::BypassFilter bypass;
    EXPECT_EQ(mute.response(1234.0), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(mute.grid().binCount, 8193u);
    EXPECT_EQ(mute.responseOnGrid(), Ost::CxFloatVector(8193, {0.0f, 0.0f}));
    EXPECT_EQ(bypass.response(1234.0), std::complex<double>(1.0, 0.0));
}

// The grid response of a stack (gain, delay, phase, level references, two biquads) against numpy's evaluation of
// the same cascade from the biquads' coefficients.
TEST(ChannelFilterStackTest, ResponseAgreesWithNumpy)
{
    ChannelFilterStack stack;
    const auto peak = std::make_shared<Ost::BiquadFilter>(Ost::BiquadParam{1200.0, 4, 2.0, 6.0},
                                                          Ost::FrequencyGrid());
    const auto highPass = std::make_shared<Ost::BiquadFilter>(Ost::BiquadParam{80.0, 3, 0.7071, 0.0},
                                                              Ost::FrequencyGrid());
    stack.addEq(peak);
    stack.addXover(highPass);
    stack.setDacOutDbu(19.0);
    stack.setAdcInDbu(2.218487487657987);
    stack.setGain(-4.5);
    stack.setDelay(0.00125);
    stack.setBaseDelay(0.0002);
    stack.setPhaseInvert(true);

    QJsonArray sections;
    for (const auto &b : {peak, highPass}) {
        const Ost::BiquadCoefficients &c = b->coefficients();
        // One row in the order the script unpacks, b0, b1, b2, a0, a1, a2; the coefficients are
        // scaled to a0 = 1.
        sections.append(QJsonArray{c.b0, c.b1, c.b2, 1.0, c.a1, c.a2});
    }
    // The script gets the plain sums, so the stack alone has to combine its settings: -4.5 + 19 -
    // 2.218 is about 12.28 dB.
    const QJsonObject input{{"sos", sections}, {"gain_db", -4.5 + 19.0 - 2.218487487657987},
                            {"delay", 0.00125 + 0.0002}, {"phase", M_PI}};
    const char *script = R"(
import json, sys, numpy as np
d = json.load(sys.stdin)
w = np.arange(8193) * 2 * np.pi * 48000 / 16384
z = np.exp(1j * w / 48000)
h = 10 ** (d['gain_db'] / 20) * np.exp(1j * (d['phase'] - w * d['delay']))
for b0, b1, b2, a0, a1, a2 in d['sos']:
    h = h * (b0 + b1 / z + b2 / z**2) / (a0 + a1 / z + a2 / z**2)
print(json.dumps({'re': h.real.tolist(), 'im': h.imag.tolist()}))
)";
    const QJsonObject out = OstTest::runPython(script, QJsonDocument(input)).object();
    const QJsonArray re = out["re"].toArray(), im = out["im"].toArray();
    ASSERT_EQ(re.size(), 8193);
    const Ost::CxFloatVector r = stack.responseOnGrid();
    double worst = 0.0;
    for (int i = 0; i < 8193; ++i) {
        // With the floor, an expected value of zero still allows an absolute error of 1e-5 * 1e-3
        // = 1e-8.
        const std::complex<double> expected(re[i].toDouble(), im[i].toDouble());
        // float32 results: relative 1e-5 of the value, with a floor for the zero at DC.
        worst = std::max(worst, std::abs(std::complex<double>(r[size_t(i)]) - expected)
                                    / std::max(std::abs(expected), 1e-3));
        // Each 97th bin, 85 of them from 0 to 8148, also checks response() at a single frequency,
        // in double precision and thus to a tighter tolerance.
        if (i % 97 == 0) {
            EXPECT_NEAR(std::abs(stack.response(i * stack.grid().step) - expected), 0.0,
                        1e-9 * std::max(1.0, std::abs(expected)));
        }
    }
    EXPECT_LT(worst, 1e-5);
}
