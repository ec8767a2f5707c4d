// The crossover pair control: lock buttons that open their rows, the order list's index shift, the rebinding
// to a changed output map, and maps that name no output.

#include "ui/editing/crossovercontrol.h"

#include "core/preset/dpreset.h"
#include "tests/ui/editing/editingfixture.h"
#include "ui/editing/filterordermodel.h"
#include "ui/kit/cautiouswidgets.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using Ost::TIAddr;

namespace {

// Address of one lock field of pair k. The index matters for fields with several entries:
// "output-map" holds the lower output at 0 and the upper one at 1.
TIAddr pairLock(int k, const char *tag, int index = 0)
{
    return TIAddr{"device", "xover-lock", k, tag, index};
}

// Address of one edge value of output n. The tests use index 1, the edge a control edits on the
// lower output of its pair.
TIAddr pairEdge(int n, const char *tag, int index)
{
    return TIAddr{"device", "output", n, "crossover-fir", tag, index};
}

class CrossoverControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preset = OstTest::builtInPreset(6500, 3);
        // Five pairs exist, so the last test can ask for pair 4 after cutting the count to two.
        preset->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 5);
        // Gives the outputs 200, 400 and 600 Hz, so a frequency read from a control tells which
        // output it is bound to.
        for (int n = 0; n < 3; ++n)
            preset->setValue(pairEdge(n, "frequency", 1), 200.0 * (n + 1));
    }
    // Names the two outputs of pair k, counted from zero; the titles show them counted from one.
    void map(int k, int lo, int hi)
    {
        preset->setValue(pairLock(k, "output-map", 0), lo);
        preset->setValue(pairLock(k, "output-map", 1), hi);
    }

    std::unique_ptr<Ost::DPreset> preset;
};

} // namespace

TEST_F(CrossoverControlTest, LocksOpenTheirRowsAndTheOrderListIsShiftedByOne)
{
    map(0, 0, 1);
    CrossoverControl control(preset.get(), 0);
    // The constructor does not read the pair's map yet; the first rebind() does.
    control.rebind();
    EXPECT_FALSE(control.frequencyBox()->isEnabled());
    EXPECT_FALSE(control.characteristicBox()->isEnabled());
    EXPECT_FALSE(control.orderBox()->isEnabled());
    EXPECT_DOUBLE_EQ(control.frequencyBox()->value(), 200.0);

    // A click writes the lock flag to the preset and opens the frequency row alone. The order row
    // waits for its own flag.
    control.frequencyLockButton()->click();
    EXPECT_TRUE(preset->value(pairLock(0, "frequency-locked")).toBool());
    EXPECT_TRUE(control.frequencyBox()->isEnabled());
    EXPECT_FALSE(control.orderBox()->isEnabled());

    control.orderLockButton()->click();
    EXPECT_TRUE(preset->value(pairLock(0, "order-locked")).toBool());
    // Row 0 stands for order 1, so row 2 stores 3. In the other direction a stored 16 selects row
    // 15, without another rebind().
    control.orderBox()->setCurrentIndex(2);
    EXPECT_EQ(preset->value(pairEdge(0, "order", 1)).toInt(), 3);
    preset->setValue(pairEdge(0, "order", 1), 16);
    EXPECT_EQ(control.orderBox()->currentIndex(), 15);

    control.characteristicLockButton()->click();
    // The characteristic has no shift: row 3 is stored as 3.
    control.characteristicBox()->setCurrentIndex(3);
    EXPECT_EQ(preset->value(pairEdge(0, "characteristic", 1)).toInt(), 3);
    // Linkwitz-Riley at the edge: odd orders are not offered.
    EXPECT_FALSE(control.orderModel()->flags(control.orderModel()->index(2)) & Qt::ItemIsEnabled);
    // Row 3 stands for order 4, which is even and stays selectable.
    EXPECT_TRUE(control.orderModel()->flags(control.orderModel()->index(3)) & Qt::ItemIsEnabled);

    control.frequencyBox()->setValue(1200.0);
    EXPECT_DOUBLE_EQ(preset->value(pairEdge(0, "frequency", 1)).toDouble(), 1200.0);
}

TEST_F(CrossoverControlTest, OverlapOffDisablesTheRatioAndKeepsIt)
{
    map(0, 0, 1);
    preset->setValue(pairLock(0, "overlap-active"), true);
    // Set before the control exists, so the box must fetch the 0.3 in rebind().
    preset->setValue(pairLock(0, "overlap-ratio"), 0.3);
    CrossoverControl control(preset.get(), 0);
    control.rebind();
    EXPECT_TRUE(control.overlapRatioBox()->isEnabled());
    EXPECT_DOUBLE_EQ(control.overlapRatioBox()->value(), 0.3);
    // The preset has the overlap on, so this click turns it off.
    control.overlapActiveButton()->click();
    EXPECT_FALSE(preset->value(pairLock(0, "overlap-active")).toBool());
    EXPECT_FALSE(control.overlapRatioBox()->isEnabled());
    // Switching off touches the flag and the enabled state, not the stored ratio.
    EXPECT_DOUBLE_EQ(preset->value(pairLock(0, "overlap-ratio")).toDouble(), 0.3);
}

TEST_F(CrossoverControlTest, AChangedOutputMapRebindsOnlyItsControl)
{
    // Both pairs start with the same outputs, so a later difference between the controls can come
    // only from the map of pair 2.
    map(0, 0, 1);
    map(2, 0, 1);
    CrossoverControl first(preset.get(), 0);
    CrossoverControl third(preset.get(), 2);
    first.rebind();
    third.rebind();
    EXPECT_EQ(first.title(), QStringLiteral("Crossover 1↔2"));
    EXPECT_EQ(third.title(), QStringLiteral("Crossover 1↔2"));

    // Only the lower entry changes, from 0 to 1, and the upper one is 1 already, hence "2↔2". No
    // rebind() is called: the control follows the preset by itself.
    preset->setValue(pairLock(2, "output-map", 0), 1);
    EXPECT_EQ(third.title(), QStringLiteral("Crossover 2↔2"));
    // 400 Hz is the edge of output 1, so the box as well as the title has moved.
    EXPECT_DOUBLE_EQ(third.frequencyBox()->value(), 400.0);
    EXPECT_EQ(first.title(), QStringLiteral("Crossover 1↔2"));
    EXPECT_DOUBLE_EQ(first.frequencyBox()->value(), 200.0);
    EXPECT_EQ(third.inputType(), preset->value(TIAddr{"device", "output", 1, "inputtype"}).toInt());

    // Control 2 now writes output 1's upper edge.
    third.frequencyLockButton()->click();
    third.frequencyBox()->setValue(900.0);
    EXPECT_DOUBLE_EQ(preset->value(pairEdge(1, "frequency", 1)).toDouble(), 900.0);
    EXPECT_DOUBLE_EQ(preset->value(pairEdge(0, "frequency", 1)).toDouble(), 200.0);
}

TEST_F(CrossoverControlTest, MapsThatNameNoOutputBindNothing)
{
    struct Case
    {
        int lo, hi;
        const char *title;
    };
    for (const Case &c : {Case{-1, -1, "Crossover -?-↔-?-"}, Case{3, 5, "Crossover ???↔???"}}) {
        SCOPED_TRACE(c.title);
        map(1, c.lo, c.hi);
        CrossoverControl control(preset.get(), 1);
        control.rebind();
        EXPECT_EQ(control.title(), QString::fromUtf8(c.title));
        // No pattern: every order stays selectable whatever the outputs' characteristics.
        for (int n = 0; n < 3; ++n)
            preset->setValue(pairEdge(n, "characteristic", 1), 3);
        // Row 2 is order 3, the one that characteristic 3 disables when a control is bound to an
        // output.
        EXPECT_TRUE(control.orderModel()->flags(control.orderModel()->index(2)) & Qt::ItemIsEnabled);
        control.frequencyLockButton()->click();
        // With no output bound the typed 5000 must reach none of them: 200, 400 and 600 Hz stay.
        control.frequencyBox()->setValue(5000.0);
        for (int n = 0; n < 3; ++n)
            EXPECT_DOUBLE_EQ(preset->value(pairEdge(n, "frequency", 1)).toDouble(), 200.0 * (n + 1));
    }
}

TEST_F(CrossoverControlTest, AMissingPairEditsOutputZero)
{
    // Two pairs are left, 0 and 1, so pair 4 does not exist.
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 2);
    CrossoverControl control(preset.get(), 4);
    // Until the first rebind() the title is a placeholder.
    EXPECT_EQ(control.title(), QStringLiteral("Crossover x ↔ y"));
    control.rebind();
    // The map of a missing pair reads as zero at both ends, which gives the title "1↔1" and the
    // 200 Hz of output 0.
    EXPECT_EQ(control.outputMap(0), 0);
    EXPECT_EQ(control.title(), QStringLiteral("Crossover 1↔1"));
    EXPECT_DOUBLE_EQ(control.frequencyBox()->value(), 200.0);
}
