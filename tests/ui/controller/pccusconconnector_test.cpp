// The totals the custom-control connector shows, with a controller on a Kyr demo device followed by the
// real custom-control manager and watcher.

#include "ui/controller/pccusconconnector.h"

#include "core/preset/itemproperties.h"
#include "ui/editing/delayeditor.h"
#include "ui/kit/fancyslider.h"

#include "tests/core/preset/descriptionfixture.h"
#include "tests/ui/controller/controllerrig.h"

#include <QPointer>
#include <QSpinBox>

using Ost::TIAddr;

namespace {

constexpr quint32 kCUidA = 0x0C0C0021, kCUidB = 0x0C0C0022;
// Three cases: input 0 has controls that add to its values, input 1 has just a mute, and input 2
// has no control.
const TIAddr kIn0{"device", "input", 0}, kIn1{"device", "input", 1}, kIn2{"device", "input", 2};

std::unique_ptr<OstGui::FancySlider> slider()
{
    auto s = std::make_unique<OstGui::FancySlider>(Qt::Vertical);
    // In tenths of a dB, so -80 to 20 dB; the gain test runs into both limits.
    s->setRange(-800, 200);
    return s;
}

std::unique_ptr<DelayEditor> display()
{
    auto d = std::make_unique<DelayEditor>();
    // The delay test expects odd totals such as 101 and 103.
    d->setOddSamplesAllowed(true);
    return d;
}

class Connector : public CtlTest::ControllerRig
{
protected:
    // "front" on A: gain and delay at input 0, a mute at input 1; "rear" on B: a gain at its input 0.
    void SetUp() override
    {
        CtlTest::ControllerRig::SetUp();
        a = baseKyr(kCUidA);
        b = baseKyr(kCUidB);
        using CtlTest::at;
        using CusTest::control;
        // turn() addresses a control by its position in this list: 0 is the gain, 1 the delay, 2
        // the mute.
        ASSERT_TRUE(CusTest::submit(
            a, CusTest::definition("front", 1,
                                   {control("gain", Ost::CusConCtlType::Gain, {at(a, kIn0)}),
                                    control("delay", Ost::CusConCtlType::Delay, {at(a, kIn0)}),
                                    control("mute", Ost::CusConCtlType::Mute, {at(a, kIn1)})})));
        // The same input number as in "front" but on the other device, so a match on the channel
        // alone would wrongly count this gain.
        ASSERT_TRUE(CusTest::submit(
            b, CusTest::definition("rear", 1, {control("gain", Ost::CusConCtlType::Gain, {at(b, kIn0)})})));
        start({a, b});
        connector = std::make_unique<PcCusConConnector>(watcher.get(), live());
    }
    // The connector was built on the rig's watcher and live preset, so it has to go while both
    // still exist.
    void endTab() override { connector.reset(); }

    // Through the syncer, as a user turning the control; waits until the device has taken it.
    void turn(const QByteArray &id, int index, const QVariant &value)
    {
        cus->syncer(id)->setCtlValue(index, value);
        // A failed assertion leaves turn() but not the calling test, which runs on and is reported
        // as failed.
        ASSERT_TRUE(idle());
    }
    static QVariant gain(double db) { return QVariant::fromValue(Ost::CusConGainValue(false, db)); }

    CusTest::TestKyr *a = nullptr, *b = nullptr;
    std::unique_ptr<PcCusConConnector> connector;
};

} // namespace

TEST_F(Connector, GainMarkerIsOwnPlusControllerGainClampedToTheSlider)
{
    const auto in0 = slider(), in1 = slider(), in2 = slider();
    // Set before the sliders are connected, so the first markers show that connecting alone
    // already draws them.
    ASSERT_TRUE(live()->setValue(kIn0.child("gain"), -3.0));
    ASSERT_TRUE(live()->setValue(kIn1.child("gain"), -4.5));
    connector->connectGainSlider(in0.get(), kIn0);
    connector->connectGainSlider(in1.get(), kIn1);
    connector->connectGainSlider(in2.get(), kIn2);
    // A mute adds no gain; a channel without controls has no marker.
    EXPECT_EQ(in0->marker(), std::optional<int>(-30));
    EXPECT_EQ(in1->marker(), std::optional<int>(-45));
    EXPECT_EQ(in2->marker(), std::nullopt);

    turn("front", 0, gain(1.5));
    // -3.0 + 1.5 = -1.5 dB, which is -15 tenths.
    EXPECT_EQ(in0->marker(), std::optional<int>(-15));
    // Cut toward zero: -3.0 + 1.55 = -1.45 dB is -14.5 tenths.
    turn("front", 0, gain(1.55));
    EXPECT_EQ(in0->marker(), std::optional<int>(-14));
    ASSERT_TRUE(live()->setValue(kIn0.child("gain"), 18.0));
    turn("front", 0, gain(6.0));
    // 18 + 6 = 24 dB would be 240 tenths; the marker stops at the slider's maximum of 200.
    EXPECT_EQ(in0->marker(), std::optional<int>(200));
    ASSERT_TRUE(live()->setValue(kIn0.child("gain"), -80.0));
    turn("front", 0, gain(-6.0));
    // -80 - 6 = -86 dB would be -860 tenths, held at -800.
    EXPECT_EQ(in0->marker(), std::optional<int>(-800));
    ASSERT_TRUE(live()->setValue(kIn0.child("gain"), 2.0));
    // The control still stands at -6 dB, so the channel's own change is enough to redraw: 2 - 6 =
    // -4 dB. The earlier clamping left no trace in the sum.
    EXPECT_EQ(in0->marker(), std::optional<int>(-40));
}

TEST_F(Connector, ChangesElsewhereRefreshNothing)
{
    const auto in0 = slider();
    const auto delay0 = display();
    connector->connectGainSlider(in0.get(), kIn0);
    connector->connectDelayDisplay(delay0.get(), kIn0);
    // Plants values by hand that any refresh would overwrite. 777 lies above the slider's maximum
    // of 200, so a connector that clamps cannot have written it.
    const auto marked = [&] {
        in0->setMarker(777);
        delay0->setValue(QVariant(142));
    };
    const auto untouched = [&] { return in0->marker() == std::optional<int>(777) && delay0->value() == 142; };

    marked();
    turn("front", 2, QVariant::fromValue(Ost::CusConMuteValue::Muted)); // another channel
    EXPECT_TRUE(untouched());
    turn("rear", 0, gain(3.0)); // another device
    EXPECT_TRUE(untouched());
    ASSERT_TRUE(live()->setValue(kIn1.child("gain"), -1.0)); // another channel's gain
    ASSERT_TRUE(live()->setValue(kIn0.child("mute"), true)); // another tag
    EXPECT_TRUE(untouched());
    // A gain change refreshes the channel's sliders only, a delay change its displays only.
    ASSERT_TRUE(live()->setValue(kIn0.child("gain"), -1.0));
    // The control has not been turned and adds 0, so the marker is the channel's own -1.0 dB.
    EXPECT_EQ(in0->marker(), std::optional<int>(-10));
    EXPECT_EQ(delay0->value(), 142);
    marked();
    ASSERT_TRUE(live()->setValue(kIn0.child("delay"), 40));
    EXPECT_EQ(delay0->value(), 40);
    EXPECT_EQ(in0->marker(), std::optional<int>(777));
}

TEST_F(Connector, DelayDisplayAddsAQuarterOfTheControllerDelayHalvesAwayFromZero)
{
    const auto in0 = display(), in1 = display();
    // A widget that was never shown already counts as hidden, so without these calls the
    // isHidden() checks below would say nothing about the connector.
    in0->show();
    in1->show();
    ASSERT_TRUE(live()->setValue(kIn0.child("delay"), 100));
    connector->connectDelayDisplay(in0.get(), kIn0);
    connector->connectDelayDisplay(in1.get(), kIn1);
    EXPECT_EQ(in0->property("plusCusCon"), QVariant(true));
    // No delay control at input 1: hidden at once.
    EXPECT_TRUE(in1->isHidden());
    EXPECT_FALSE(in0->isHidden());
    // The display shows a sum, which could not be split back into the channel's and the
    // controller's share if it were edited.
    for (const QSpinBox *box : in0->findChildren<QSpinBox *>())
        EXPECT_TRUE(box->isReadOnly());
    // The shown value is 100 plus a quarter of extra, rounded. 10 / 4 = 2.5 gives 103, where
    // rounding halves to even would give 102; 1 / 4 = 0.25 adds nothing. The 0 after the 6 shows
    // that an earlier share is taken away again.
    const struct
    {
        int extra, shown;
    } cases[] = {{2, 101}, {6, 102}, {0, 100}, {1, 100}, {3, 101}, {10, 103}, {192, 148}};
    for (const auto &c : cases) {
        turn("front", 1, c.extra);
        EXPECT_EQ(in0->value(), c.shown) << c.extra;
    }
}

// Two sliders share input 0 and one of them is destroyed, along with the channel's sole delay
// display. Each later step makes the connector go through its widgets by another route: changed
// definitions, a turned gain, a turned delay and a change of the channel's own gain.
TEST_F(Connector, ADestroyedWidgetIsDroppedOnTheNextWalk)
{
    auto gone = slider();
    const auto kept = slider();
    auto goneDisplay = display();
    connector->connectGainSlider(gone.get(), kIn0);
    connector->connectGainSlider(kept.get(), kIn0);
    connector->connectDelayDisplay(goneDisplay.get(), kIn0);
    gone.reset();
    goneDisplay.reset();
    Q_EMIT watcher->cusConDefinitionsChanged();
    turn("front", 0, gain(2.0));
    turn("front", 1, 8);
    ASSERT_TRUE(live()->setValue(kIn0.child("gain"), 1.0));
    // The surviving slider is still served: 1.0 + 2.0 = 3.0 dB.
    EXPECT_EQ(kept->marker(), std::optional<int>(30));
}

TEST_F(Connector, ADescriptionWithoutDelayKeepsTheEditorsRange)
{
    // Uses a connector of its own, because the preset is fixed when a connector is made. The
    // result is the spin box's maximum, which reads one above the editor's: 501 means that the 500
    // set here was left alone.
    const auto ranged = [&](Ost::DPreset *preset) {
        PcCusConConnector c(watcher.get(), preset);
        auto d = display();
        d->setRange(0, 500);
        c.connectDelayDisplay(d.get(), kIn0);
        return d->findChild<QSpinBox *>()->maximum();
    };
    // A description of gains and levels only.
    const std::unique_ptr<Ost::PresetDescription> description = descriptionFrom(presetTestXml());
    // The preset gets a bare pointer, so the description is declared before it and destroyed after
    // it.
    Ost::DPreset gainsOnly(description.get());
    ASSERT_EQ(gainsOnly.itemProperties(QStringLiteral("delay")), nullptr);
    EXPECT_EQ(ranged(&gainsOnly), 501);
    const Ost::ItemProperties *delay = live()->itemProperties(QStringLiteral("delay"));
    ASSERT_NE(delay, nullptr);
    // With a delay in the description, its maximum replaces the 500.
    EXPECT_EQ(ranged(live()), int(delay->max()) + 1);
}
