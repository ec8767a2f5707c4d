/*
 * Exercises the calculation context of a loudspeaker system, which is built from a system id, a
 * list of parts and optional angles, using the rigs that the fixture loads before each test. The
 * tests follow the parts through DSP entries to gain-staged channels, then cover the values a
 * caller may set. The last two deal with the splay search: the context lists the angles offered at
 * the joints and enumerates their combinations as fixed-size lists of indices. Those lists bound
 * both the number of choices and the angles per choice.
 */
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "core/preset/presetitemutils.h"
#include "logic/presets/devicetypes.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/riggeometry.h"
#include "logic/speakerlib/systemcalccontext.h"

#include "tests/logic/speakerlib/rigfixture.h"

#include <cmath>

using Tav::SystemCalcContext;

namespace {

class CalcContextTest : public OstTest::RigTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run before the rigs are loaded. loadRigs() returns an error text,
        // and a non-empty one fails here, so the test body does not run.
        RigTest::SetUp();
        ASSERT_EQ(loadRigs(), QString());
    }

    static QVector<quint16> modelIds(const SystemCalcContext &c)
    {
        QVector<quint16> ids;
        for (const SystemCalcContext::DspEntry &e : c.dspEntries())
            ids.append(e.dsp.modelId);
        return ids;
    }

    // Returns the message of an Ost::Exception, or an empty string when the options could be
    // built. Other exception types pass through and fail the test.
    QString splayError(const SystemCalcContext &c)
    {
        try {
            c.splayOptions();
            return QString();
        } catch (const Ost::Exception &e) {
            return QString::fromUtf8(e.what());
        }
    }
};

// Builds an expected option: the given indices come first and the unused slots hold 255, so
// opt({2, 1}) is 2, 1, 255 and so on. The list must not be longer than the option, as the loop
// does not check.
SplayingOption opt(std::initializer_list<int> used)
{
    SplayingOption o;
    o.fill(255);
    std::size_t i = 0;
    for (int v : used)
        o[i++] = quint8(v);
    return o;
}

} // namespace

TEST_F(CalcContextTest, DspEntriesFollowTheSignalOrder)
{
    const struct
    {
        QString system;
        QString frame;
        QVector<quint16> models;
    } cases[] = {
        {"arr", "fly", {9, 7}},    // hung and routed from the bottom
        {"arr", "stack", {7, 9}},  // a ground frame is not hung
        {"plain", "fly", {7, 9}},  // not routed from the bottom
        {"nosuch", "fly", {7, 9}}, // unknown system: parts still give entries
    };
    for (const auto &c : cases) {
        // The parts below the frame stay the same, so a different order can come only from the
        // system or the frame.
        const SystemCalcContext ctx = context(c.system, {c.frame, "top", "bot"});
        EXPECT_EQ(modelIds(ctx), c.models) << c.system.toStdString() << " " << c.frame.toStdString();
    }
    // The unknown part adds no entry, which leaves the 7 of "top".
    const SystemCalcContext unknown = context("nosuch", {"fly", "top", "nopart"});
    EXPECT_EQ(unknown.description().id, QString());
    EXPECT_EQ(modelIds(unknown), QVector<quint16>{7});
    EXPECT_TRUE(unknown.channels().isEmpty()); // no DSP type, no preset description
}

TEST_F(CalcContextTest, ChannelsAreGainStagedForTheSystemsDsp)
{
    const int type = 257;
    const SystemCalcContext ctx = context("plain", {"fly", "top", "bot"});
    ASSERT_EQ(ctx.channels().size(), 5);
    // The offset is negative and becomes the stack's base delay, which delay() subtracts: the
    // total is the filter's own delay plus 1.04e-5.
    const double offset = Tav::deviceTypeDelayOffset(type);
    ASSERT_DOUBLE_EQ(offset, -1.04e-5);
    const std::shared_ptr<Tav::ChannelFilterStack> f1 = library.resolveFilter("acme.line", "f1", QString());
    for (int i = 0; i < 3; ++i) {
        const Tav::ChannelFilterStack &s = *ctx.channels()[i].stack;
        EXPECT_DOUBLE_EQ(s.baseDelay(), offset) << i;
        EXPECT_NEAR(s.stage().delay, i < 2 ? 1e-3 : 0.0, 1e-15) << i; // the stage keeps the definition's delay
        EXPECT_FALSE(ctx.channels()[i].isSub);
    }
    EXPECT_NEAR(ctx.channels()[0].stack->delay(), f1->delay() + 1.04e-5, 1e-15);
    EXPECT_NEAR(ctx.channels()[1].stack->delay(), f1->delay() + 1.04e-5, 1e-15);
    // These two sub channels get no offset, so their base delay stays exactly zero.
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(ctx.channels()[i].stack->baseDelay(), 0.0) << i;
        EXPECT_TRUE(ctx.channels()[i].isSub);
    }
    EXPECT_NEAR(ctx.channels()[3].stack->delay(), f1->delay(), 1e-15);
    // The library's filter is not changed through the copies.
    EXPECT_EQ(f1->baseDelay(), 0.0);

    // "$x" finds nothing without a filterset: a muted stack.
    EXPECT_TRUE(ctx.channels()[4].filterMissing);
    // isinf() accepts either sign; the point is that the gain is not a finite level.
    EXPECT_TRUE(std::isinf(ctx.channels()[4].stack->gain()));
    EXPECT_FALSE(ctx.channels()[3].filterMissing);

    // Levels: the DAC voltage and the amplifier gain as the preset's items store them.
    const Ost::PresetDescription *d = Tav::presetDescriptionForDeviceType(&OstTest::rigRepository(), type);
    ASSERT_TRUE(d);
    const Ost::ItemProperties *maxv = d->itemProperties("maxv");
    const Ost::ItemProperties *ext = d->itemProperties("extgain");
    ASSERT_TRUE(maxv && ext);
    // The factor is ln(10)/20, so this is 0.7746 * 10^(10.003/20), about 2.45 volts.
    const double volts = 0.7746 * std::exp(10.003 * 0.1151292546497023);
    const double stored = Ost::quantizedValue(volts, maxv);
    // Guards the test itself: if the voltage were already a multiple of the step, the checks below
    // would pass without any rounding.
    ASSERT_NE(stored, volts); // not a multiple of the item's step
    const Tav::ChannelFilterStack &first = *ctx.channels()[0].stack;
    // Converts the rounded voltage back to a level, so the result lies slightly off the 10.003 it
    // started from.
    EXPECT_NEAR(first.dacOutDbu(), 20.0 * std::log10(stored / 0.7746), 1e-12);
    EXPECT_NE(first.dacOutDbu(), 10.003);
    EXPECT_DOUBLE_EQ(first.extGain(), Ost::quantizedValue(30.01, ext));
    EXPECT_DOUBLE_EQ(first.adcInDbu(), Ost::AmplifierCharacteristic::lookup(type, 0).defaultGainDb());
    EXPECT_DOUBLE_EQ(ctx.channels()[3].stack->adcInDbu(), 10.0);

    // Without an entry's own level, type 176 takes its default amplifier gain.
    const SystemCalcContext a176 = context("a176", {"fly", "top"});
    ASSERT_EQ(a176.channels().size(), 3);
    EXPECT_DOUBLE_EQ(a176.channels()[0].stack->adcInDbu(), 23.0);
    EXPECT_EQ(a176.channels()[0].stack->baseDelay(), 0.0);
}

TEST_F(CalcContextTest, ValuesAndPartsAsSet)
{
    SystemCalcContext ctx = context("plain", {"fly", "top", "top", "bot"}, {1, 2, 3, 4});
    // One pair per part, the frame included, so four parts start with four neutral values.
    EXPECT_EQ(ctx.componentValues(), (SystemCalcContext::ComponentValues(4, {0.0, 0})));
    EXPECT_EQ(ctx.gain(), 0.0);
    EXPECT_FALSE(ctx.isFlipped());
    ctx.setGain(-4.5);
    ctx.setPlacement(QVector3D(1.5f, -2.0f, 3.25f), 30.0, true);
    ctx.setComponentValues({{0.0, -1}, {-2.0, 1}, {1.5, 0}, {3.0, 0}});
    EXPECT_EQ(ctx.gain(), -4.5);
    EXPECT_EQ(ctx.position(), QVector3D(1.5f, -2.0f, 3.25f));
    EXPECT_EQ(ctx.dirPhi(), 30.0);
    EXPECT_TRUE(ctx.isFlipped());
    EXPECT_EQ(ctx.componentGain(1), -2.0);
    EXPECT_EQ(ctx.componentFilterSetting(1), 1);

    // A list shorter than the parts replaces the leading angles and keeps the rest: 1, 2, 3, 4
    // becomes -1, 7, 3, 4.
    ctx.setPartAngles({-1.0, 7.0});
    EXPECT_EQ(ctx.partCount(), 4);
    EXPECT_EQ(ctx.partAngle(0), -1.0);
    EXPECT_EQ(ctx.partAngle(1), 7.0);
    EXPECT_EQ(ctx.partAngle(2), 3.0);
    EXPECT_EQ(ctx.partAngle(3), 4.0);
    EXPECT_EQ(ctx.partIds(), (QStringList{"acme.line.fly", "acme.line.top", "acme.line.top", "acme.line.bot"}));
    EXPECT_EQ(ctx.topFrame().frameCategory, 0);
    EXPECT_EQ(ctx.topFrame().pinPoints.size(), 3);
    // Index 1 is a loudspeaker, so asking for it as a frame gives a default with an empty id.
    // componentAt() does the same for the frame at index 0.
    EXPECT_EQ(ctx.frameAt(1).mechanics.partId, QString());
    EXPECT_EQ(ctx.componentAt(1).mechanics.partId, "acme.line.top");
    EXPECT_EQ(ctx.componentAt(0).mechanics.partId, QString());
    EXPECT_EQ(ctx.mechanicsAt(0).partId, "acme.line.fly");
    EXPECT_FALSE(ctx.isStackedOrFixed());
    EXPECT_TRUE(context("plain", {"stack", "top"}).isStackedOrFixed());
    // A cabinet without any frame counts as fixed.
    EXPECT_TRUE(context("single", {"top"}).isStackedOrFixed());
    EXPECT_EQ(context("setups", {"top"}, {}, "pair").clusterSetup().elements.size(), 2);
}

TEST_F(CalcContextTest, SplayOptionsEnumerateTheChoosableJoints)
{
    // Joints fly-top, top-top, top-bot offer 1, 3 and 2 angles.
    const QStringList parts{"fly", "top", "top", "bot"};
    SystemCalcContext ctx = context("plain", parts, {0.5, 1, 2, 3});
    // The angles of the top frame act as one more choice ahead of the joints, giving 3 * 1 * 3 * 2
    // = 18 options. The joint with a single angle takes no slot, so an option uses three.
    ctx.setThetas({-2, 0, 2});
    const QVector<SplayingOption> options = ctx.splayOptions();
    ASSERT_EQ(options.size(), 18);
    EXPECT_EQ(options[0], opt({0, 0, 0}));
    EXPECT_EQ(options[1], opt({0, 0, 1}));
    // The last slot varies fastest, so index 17 is 2 * 6 + 2 * 2 + 1, the highest index in each
    // used slot.
    EXPECT_EQ(options[17], opt({2, 2, 1}));
    EXPECT_TRUE(std::is_sorted(options.cbegin(), options.cend()));
    const Tav::SplayAngleTable table = ctx.jointAngleChoices();
    // Unlike the options, the table keeps a column for the joint with a single angle.
    EXPECT_EQ(table.choices, (QVector<QVector<double>>{{-2, 0, 2}, {1}, {0, 2, 4}, {1, 3}}));
    EXPECT_FALSE(table.usePinPoints);
    EXPECT_EQ(table.geometry.parts.size(), 4);
    EXPECT_EQ(table.geometry.parts[2].angle, 2.0);
    EXPECT_EQ(table.geometry.topFrame.mechanics.partId, "acme.line.fly");

    // A single theta is no longer a choice: its slot disappears and 3 * 2 = 6 options remain,
    // while the table still lists the value.
    ctx.setThetas({0});
    EXPECT_EQ(ctx.splayOptions().size(), 6);
    EXPECT_EQ(ctx.splayOptions()[5], opt({2, 1}));
    EXPECT_EQ(ctx.jointAngleChoices().choices[0], QVector<double>{0});
    // With no thetas set, the table falls back to the first part's own angle, 0.5.
    ctx.setThetas({});
    EXPECT_EQ(ctx.jointAngleChoices().choices[0], QVector<double>{0.5});

    SystemCalcContext pins = context("plain", {"fly", "top"});
    // The first slot now counts the three pin points of the "fly" frame instead of angles. They do
    // not appear among the table's angle choices.
    pins.setUsePinPoints(true);
    EXPECT_EQ(pins.splayOptions(), (QVector<SplayingOption>{opt({0}), opt({1}), opt({2})}));
    EXPECT_EQ(pins.jointAngleChoices().choices, (QVector<QVector<double>>{{0}}));
    SystemCalcContext noPins = context("plain", {"stack", "bot"});
    noPins.setUsePinPoints(true);
    // Having no pin point to hang from gives no option at all, unlike the single part below, which
    // gives one option with no slot used.
    EXPECT_TRUE(noPins.splayOptions().isEmpty());

    const SystemCalcContext one = context("plain", {"top"});
    EXPECT_EQ(one.splayOptions(), QVector<SplayingOption>{opt({})});
    EXPECT_TRUE(one.jointAngleChoices().choices.isEmpty());

    // The explicit length is needed because the literal begins with a zero byte, which would
    // otherwise end it at once.
    EXPECT_EQ(Tav::indexList(3), QByteArray("\x00\x01\x02", 3));
    // Each option is repeated once per new index, which goes into its first unused slot.
    EXPECT_EQ(Tav::expandSplayOptions({opt({4})}, 2), (QVector<SplayingOption>{opt({4, 0}), opt({4, 1})}));
}

TEST_F(CalcContextTest, SplayOptionsThatDoNotFitAreRefused)
{
    // Eight joints of three angles fill an option; a ninth choice does not fit.
    QStringList parts{"fly"};
    for (int i = 0; i < 9; ++i)
        parts.append("top");
    SystemCalcContext ctx = context("plain", parts);
    // The joint between the frame and the first cabinet has one angle and takes no slot, so 3^8 =
    // 6561 options come from the eight joints between cabinets.
    EXPECT_EQ(ctx.splayOptions().size(), 6561);
    // Two thetas make the frame's angle a real choice, the ninth.
    ctx.setThetas({-1, 1});
    EXPECT_EQ(splayError(ctx), "Splay search needs 9 choices, at most 8 fit");

    SystemCalcContext wide = context("plain", {"fly", "top"});
    QVector<double> thetas;
    for (int i = 0; i < 255; ++i)
        thetas.append(i * 0.1);
    wide.setThetas(thetas);
    // Indices 0 to 254 fit a slot. A 256th angle would need index 255, which already marks a slot
    // as unused.
    EXPECT_EQ(wide.splayOptions().size(), 255);
    thetas.append(99.0);
    wide.setThetas(thetas);
    EXPECT_EQ(splayError(wide), "Joint top offers 256 angles, at most 255 fit");
}
