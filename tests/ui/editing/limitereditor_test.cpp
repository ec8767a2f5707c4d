// The limiter editor of one output: thresholds in W, V and dBu, the maximum-power mark, the maximum power
// from the load table, the group editors by limiter type, with and without band limiters, and the values the
// editor must not write on its own.

#include "ui/editing/limitereditor.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/outputlayout.h"
#include "tests/ui/editing/tabsfixture.h"
#include "ui/editing/eqeditor.h"
#include "ui/kit/cautiouswidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// The fixture holds what several objects share by pointer. makePreset() fills the characteristic
// and builds the context first, and makeEditor() then passes the address of that same
// characteristic to the editor, so the calls must come in this order. As members, both outlive the
// presets and editors, which are locals of a test body. The tests declare the preset before the
// editor, so the editor is destroyed first and never holds a dangling preset pointer.
class LimiterEditorTest : public ::testing::Test
{
protected:
    // A preset of the type under a context with the characteristic of the device type (0: none set).
    std::unique_ptr<Ost::DPreset> makePreset(int presetTypeId, int deviceTypeId, int outputs = 4)
    {
        // This overwrites the shared member, so an editor from an earlier call would see the new
        // device type through its pointer. GroupEditorsByLimiterType calls makePreset() in a loop,
        // which works because each pass destroys its preset and editor before the next one starts.
        characteristic = Ost::AmplifierCharacteristic::lookup(deviceTypeId, 0);
        auto preset = OstTest::builtInPreset(presetTypeId, outputs);
        context = std::make_shared<OstTest::TabsContext>();
        // The context gets the same device type id as the lookup above, so a reader of the tree
        // value and a reader of the characteristic agree on the device.
        context->set(TIAddr{"context", "device-type-id"}, deviceTypeId);
        context->setCharacteristic(&characteristic);
        // The fixture keeps its own reference to the context, which lets
        // ValueChangesMoveTheDisplays set the characteristic again while the preset is in use.
        preset->setContext(context);
        return preset;
    }
    // Binding is a step of its own after construction. Tests that need an editor without a
    // characteristic build it themselves with nullptr, and they too must call bindLimiters()
    // before they look at the groups.
    std::unique_ptr<LimiterEditor> makeEditor(Ost::DPreset *preset, int output = 0)
    {
        auto editor = std::make_unique<LimiterEditor>(&characteristic, preset, output);
        editor->bindLimiters();
        return editor;
    }
    // The order is fixed: GroupEditorsByLimiterType pairs the position in this list with the
    // position in its "shown" array.
    static QList<LimiterGroupEditorBase *> groups(const LimiterEditor &e)
    {
        return {e.peakLFGroup(), e.rmsLFGroup(), e.peakHFGroup(), e.rmsHFGroup()};
    }
    // Looks a widget up by type and object name through the whole subtree. For a row of one
    // limiter group, pass that group as the parent, not the editor, so that the search stays
    // inside it. The check is an EXPECT because a gtest ASSERT needs a function that returns void;
    // a missing child is therefore reported by name and the null pointer is still returned.
    template<class T> static T *child(const QObject *parent, const char *name)
    {
        T *found = parent->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    Ost::AmplifierCharacteristic characteristic;
    std::shared_ptr<OstTest::TabsContext> context;
};

// Builds the address of one value of a limiter: (0, "band-peaklimiter", 0, "powerthreshold") gives
// device, output 0, band-peaklimiter 0, powerthreshold. For a value one level deeper, callers
// append to the result, as with "eq" plus "active".
TIAddr limiterAddr(int n, const char *tag, int index, const char *child)
{
    return TIAddr{"device", "output", n, tag, index, child};
}

} // namespace

// Reference values from Python: sqrt(100 * 8) = 28.284 V, times sqrt(2) = 40.000 V,
// 20 * log10(28.284 / 0.77459667) = 31.249 dBu.
TEST_F(LimiterEditorTest, ThresholdInVoltsAndDbu)
{
    // The peak flag changes only the voltage: 100 W at 8 Ohm reads 28.3 V or 40.0 V, but 31.2 dBu
    // both times, since the level is taken from the RMS voltage. The other rows have no usable
    // voltage: zero watts, zero ohms, or -8 Ohm, where the root of -800 would not be a number.
    // They must all end at 0 V and at the floor of -99 dBu, because the logarithm of zero has no
    // finite value.
    struct Case
    {
        double watts, ohms;
        bool peak;
        double volts, dbu;
    } cases[] = {
        {100, 8, false, 28.3, 31.2}, {100, 8, true, 40.0, 31.2},  {0, 8, false, 0.0, -99.0},
        {0, 0, true, 0.0, -99.0},    {100, 0, false, 0.0, -99.0}, {100, -8, true, 0.0, -99.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.watts << " W at " << c.ohms << " Ohm, peak " << c.peak);
        LimiterThresholdComponent threshold;
        threshold.setPeak(c.peak);
        threshold.setImpedance(c.ohms);
        threshold.setValue(c.watts);
        // A QDoubleSpinBox rounds what it is given to its number of decimals, so value() returns
        // exactly 28.3 for 28.284 and the comparison needs no tolerance.
        EXPECT_DOUBLE_EQ(threshold.voltBox()->value(), c.volts);
        EXPECT_DOUBLE_EQ(threshold.dbuBox()->value(), c.dbu);
        EXPECT_EQ(threshold.voltBox()->suffix(),
                  c.peak ? QStringLiteral(" V (Peak)") : QStringLiteral(" V (RMS)"));
    }

    LimiterThresholdComponent threshold;
    threshold.setValue(100);
    // The limit itself is still allowed: 100 W against 100 W leaves no mark, 99 W sets it.
    // Changing only the limit must be enough to judge the unchanged threshold again.
    threshold.setMaxPower(100);
    EXPECT_FALSE(threshold.wattBox()->property("isRangeViolated").toBool());
    EXPECT_TRUE(threshold.wattBox()->toolTip().isEmpty());
    threshold.setMaxPower(99);
    EXPECT_TRUE(threshold.wattBox()->property("isRangeViolated").toBool());
    EXPECT_EQ(threshold.wattBox()->toolTip(), QStringLiteral("value exceeds maximum power"));
}

TEST_F(LimiterEditorTest, ThresholdAboveTheMaximumPowerIsMarkedAndStillWritten)
{
    auto preset = makePreset(6500, 152);
    auto editor = makeEditor(preset.get());
    const double maxw = preset->value(OstTest::outAddr(0, "maxw")).toDouble();
    LimiterThresholdComponent *threshold = editor->peakLFGroup()->thresholdBox();
    // The limit must already be there after binding, read from the stored "maxw" without any edit
    // of the impedance.
    EXPECT_DOUBLE_EQ(threshold->maxPower(), maxw);
    // The value is taken relative to the stored maximum, so it lies above the limit whatever the
    // preset holds. The mark is a hint and not a clamp: the full value has to reach the tree, and
    // the box must not fall back to the maximum.
    const double above = maxw + 10.0;
    threshold->wattBox()->setValue(above);
    EXPECT_DOUBLE_EQ(preset->value(limiterAddr(0, "band-peaklimiter", 0, "powerthreshold")).toDouble(),
                     above);
    EXPECT_TRUE(threshold->wattBox()->property("isRangeViolated").toBool());
    EXPECT_EQ(threshold->wattBox()->toolTip(), QStringLiteral("value exceeds maximum power"));
}

// The table of device type 152: 2.7 Ohm 725 W, 4 Ohm 490 W, 8 Ohm 245 W; reference values from Python on the
// segment that begins at the first key at or above the load, linear in the admittance.
TEST_F(LimiterEditorTest, ImpedanceSetsTheMaximumPowerFromTheLoadTable)
{
    auto preset = makePreset(6500, 152);
    auto editor = makeEditor(preset.get());
    auto *impedance = child<QDoubleSpinBox>(editor.get(), "speakerImpedanceDoubleSpinBox");
    auto *power = child<QDoubleSpinBox>(editor.get(), "maximumPowerDoubleSpinBox");
    struct Case
    {
        // Between 4 and 8 Ohm the power is 1960 W divided by the ohms. 3 Ohm uses this segment
        // because 4 is the first key at or above it: 1960 / 3 = 653.33. 16 Ohm lies past the last
        // key and extends the same line: 1960 / 16 = 122.5. 2 Ohm uses the segment from 2.7 to 4
        // Ohm, whose slope is 235 / (1/2.7 - 1/4) = 1952.3, so 490 + (1/2 - 1/4) * 1952.3 =
        // 978.08.
        double ohms, watts;
    } cases[] = {{3, 653.33}, {16, 122.5}, {2, 978.08}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ohms);
        // Setting the box emits valueChanged like a user's entry, and this drives the whole chain
        // from the load table to the groups. Neighbouring cases differ, since a spin box stays
        // silent when its value does not change.
        impedance->setValue(c.ohms);
        EXPECT_DOUBLE_EQ(preset->value(OstTest::outAddr(0, "impedance")).toDouble(), c.ohms);
        // "maxw" holds whole watts.
        EXPECT_NEAR(preset->value(OstTest::outAddr(0, "maxw")).toDouble(), c.watts, 0.5);
        EXPECT_NEAR(power->value(), c.watts, 0.5);
        for (LimiterGroupEditorBase *group : groups(*editor)) {
            // The tolerance is a hundredth of the one above on purpose. The groups must receive
            // the computed power and not the stored whole watts: for 3 Ohm a rounded 653 would be
            // off by 0.33 and fail here.
            EXPECT_NEAR(group->thresholdBox()->maxPower(), c.watts, 0.005)
                << group->objectName().toStdString();
            EXPECT_DOUBLE_EQ(group->thresholdBox()->impedance(), c.ohms);
        }
    }
    // The table makes gain and power read-only.
    EXPECT_TRUE(power->isReadOnly());
    EXPECT_TRUE(child<QDoubleSpinBox>(editor.get(), "amplifierGainDoubleSpinBox")->isReadOnly());
}

TEST_F(LimiterEditorTest, WithoutLoadTableTheMaximumPowerStays)
{
    // Device type 134 has a known characteristic but no load table, so there is nothing to derive
    // a power from and the stored one has to survive an impedance edit.
    auto preset = makePreset(6500, 134);
    auto editor = makeEditor(preset.get());
    const double before = preset->value(OstTest::outAddr(0, "maxw")).toDouble();
    auto *impedance = child<QDoubleSpinBox>(editor.get(), "speakerImpedanceDoubleSpinBox");
    // Picks a value that differs from the current one. With an equal value the box would emit
    // nothing, and the check below would pass without an edit having taken place.
    impedance->setValue(impedance->value() == 6.0 ? 5.0 : 6.0);
    EXPECT_DOUBLE_EQ(preset->value(OstTest::outAddr(0, "maxw")).toDouble(), before);
    EXPECT_FALSE(child<QDoubleSpinBox>(editor.get(), "maximumPowerDoubleSpinBox")->isReadOnly());
    EXPECT_FALSE(child<QDoubleSpinBox>(editor.get(), "amplifierGainDoubleSpinBox")->isReadOnly());
    // A known characteristic: the DAC level is not the user's.
    EXPECT_TRUE(child<QDoubleSpinBox>(editor.get(), "dacOutBox")->isReadOnly());
}

TEST_F(LimiterEditorTest, GroupEditorsByLimiterType)
{
    // One row for each limiter type, which is also the index in the selector, and one for a preset
    // without a type. Type 3 shows no group at all, yet its title is still checked: hidden groups
    // keep the title of the type chosen before, here "Peak (Band 1)" from type 2.
    struct Case
    {
        int presetTypeId;
        int type; // -1: the preset stores none
        // peak LF, RMS LF, peak HF, RMS HF
        bool shown[4];
        // Only type 2 lets the user switch the groups on and off one by one, so only there do the
        // group boxes carry a check mark.
        bool checkable;
        // The user box belongs to type 0 with a stored type. The preset that is merely read as
        // "Simple" has the same groups and title but must not offer the box.
        bool userBox;
        bool note;
        const char *peakLFTitle;
    } cases[] = {
        {6500, 1, {true, true, true, true}, false, false, false, "Peak (LF Limiter Band)"},
        {6500, 0, {true, true, false, false}, false, true, false, "Peak"},
        {6500, 2, {true, true, true, true}, true, false, true, "Peak (Band 1)"},
        {6500, 3, {false, false, false, false}, false, false, false, "Peak (Band 1)"},
        // Single limiters and no stored type: read as "Simple".
        {2000, -1, {true, true, false, false}, false, false, false, "Peak"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.presetTypeId << " type " << c.type);
        auto preset = makePreset(c.presetTypeId, 152, 2);
        auto editor = makeEditor(preset.get());
        auto *selector = child<QComboBox>(editor.get(), "limiterTypeSelector");
        // Without a stored type there is nothing the selector could write, so it has to be
        // disabled.
        EXPECT_EQ(selector->isEnabled(), c.type >= 0);
        if (c.type >= 0) {
            // Through the selector, as a user picks it; 2 first so that the titles are the ones of "Custom".
            selector->setCurrentIndex(2);
            // For the row with type 2 this second call changes nothing, as the index is already 2;
            // for the others it is the switch under test.
            selector->setCurrentIndex(c.type);
            EXPECT_EQ(preset->value(OstTest::outAddr(0, "limiter-type")).toInt(), c.type);
        } else {
            // Opening the editor on a preset without a type must not create the item, even though
            // the editor displays it as "Simple".
            EXPECT_FALSE(preset->contains(OstTest::outAddr(0, "limiter-type")));
        }
        const QList<LimiterGroupEditorBase *> all = groups(*editor);
        for (int g = 0; g < 4; ++g) {
            // The editor is never shown on screen, so isVisible() would be false for every group.
            // isHidden() tells whether the widget itself was hidden, which is what the editor
            // decides.
            EXPECT_EQ(!all[g]->isHidden(), c.shown[g]) << all[g]->objectName().toStdString();
            if (c.shown[g]) {
                EXPECT_EQ(all[g]->isCheckable(), c.checkable) << all[g]->objectName().toStdString();
            }
        }
        EXPECT_EQ(editor->peakLFGroup()->title(), QLatin1String(c.peakLFTitle));
        EXPECT_EQ(!child<QCheckBox>(editor.get(), "userControllableBox")->isHidden(), c.userBox);
        EXPECT_EQ(!child<QLabel>(editor.get(), "kyrCompatWarning")->isHidden(), c.note);
        // This preset has single limiters under other tags than the band limiters, and the two LF
        // groups must be bound to those.
        if (c.presetTypeId == 2000) {
            EXPECT_EQ(editor->peakLFGroup()->address(), TIAddr({"device", "output", 0, "peaklimiter", 0}));
            EXPECT_EQ(editor->rmsLFGroup()->address(), TIAddr({"device", "output", 0, "rmslimiter", 0}));
        }
    }
}

TEST_F(LimiterEditorTest, RowsFollowTheLimitersOwnValues)
{
    auto preset = makePreset(6500, 152, 2);
    auto editor = makeEditor(preset.get());
    PeakLimiterEditor *peak = editor->peakLFGroup();
    // Searched from the peak group, so that the row belongs to the limiter whose values are
    // changed below.
    auto *frequency = child<QWidget>(peak, "eqFrequencyBox");
    // 2 Band: the band cut-off rows follow the band filter's "active", no sidechain EQ.
    preset->setValue(OstTest::outAddr(0, "limiter-type"), 1);
    // The values are set in the preset and not in the widgets, so each step also proves that the
    // editor listens to the tree. Two different "active" values are in play: this one belongs to
    // the band filter below "eq", the other directly to the limiter.
    preset->setValue(limiterAddr(0, "band-peaklimiter", 0, "eq") + TIAddr{"active"}, true);
    EXPECT_FALSE(frequency->isHidden());
    EXPECT_TRUE(peak->eqEditor()->isHidden());
    preset->setValue(limiterAddr(0, "band-peaklimiter", 0, "eq") + TIAddr{"active"}, false);
    EXPECT_TRUE(frequency->isHidden());

    // Custom: an active limiter shows its sidechain EQ, never the cut-off rows.
    preset->setValue(limiterAddr(0, "band-peaklimiter", 0, "eq") + TIAddr{"active"}, true);
    // The filter was switched on again just before this. If it were still off, the cut-off rows
    // would be hidden for that reason and the check would say nothing about type 2.
    preset->setValue(OstTest::outAddr(0, "limiter-type"), 2);
    preset->setValue(limiterAddr(0, "band-peaklimiter", 0, "active"), true);
    EXPECT_FALSE(peak->eqEditor()->isHidden());
    EXPECT_TRUE(frequency->isHidden());

    // An inactive limiter: the label instead of the main area.
    preset->setValue(limiterAddr(0, "band-peaklimiter", 0, "active"), false);
    // The label is shown but disabled, so it appears greyed. The filter's "active" is still true
    // at this point, so the sidechain EQ is hidden because of the inactive limiter alone.
    EXPECT_FALSE(peak->inactiveLabel()->isHidden());
    EXPECT_FALSE(peak->inactiveLabel()->isEnabled());
    EXPECT_TRUE(child<QWidget>(peak, "mainEditor")->isHidden());
    EXPECT_TRUE(peak->eqEditor()->isHidden());

    // Preset type 6500 hides lookahead, release and attack.
    for (const char *name : {"lookaheadBox", "releaseBox", "attackBox"})
        EXPECT_TRUE(child<QWidget>(peak, name)->isHidden()) << name;
}

// The tree holds only the four listed types; a selector without a current item (index -1) must not try to
// store one.
TEST_F(LimiterEditorTest, SelectorWithoutItemWritesNoType)
{
    // The type is stored before the editor exists, so index 1 comes from loading. Starting from a
    // known item also makes the change to -1 a real one that emits the selector's signal.
    auto preset = makePreset(6500, 152, 2);
    preset->setValue(OstTest::outAddr(0, "limiter-type"), 1);
    auto editor = makeEditor(preset.get());
    auto *selector = child<QComboBox>(editor.get(), "limiterTypeSelector");
    ASSERT_EQ(selector->currentIndex(), 1);
    selector->setCurrentIndex(-1);
    EXPECT_EQ(preset->value(OstTest::outAddr(0, "limiter-type")).toInt(), 1);
    // Refreshing must bring the selector back from the tree, and setting the index while loading
    // must not end in a write either.
    editor->refresh();
    EXPECT_EQ(selector->currentIndex(), 1);
    EXPECT_EQ(preset->value(OstTest::outAddr(0, "limiter-type")).toInt(), 1);
}

TEST_F(LimiterEditorTest, ImpedanceBelowTheMinimumIsMarkedNotWritten)
{
    auto preset = makePreset(6500, 152, 2);
    // Pins the 2.0 that the impedance box shows below; with another table value the expectations
    // of this test would lose their basis.
    ASSERT_DOUBLE_EQ(characteristic.dacOutValue(0), 2.0);
    // The low value is in place before the editor is built, so it is met while loading and not
    // through an edit.
    preset->item(OstTest::outAddr(0, "impedance"))->setValue(1.0);
    auto editor = makeEditor(preset.get());
    auto *impedance = child<QDoubleSpinBox>(editor.get(), "speakerImpedanceDoubleSpinBox");
    EXPECT_DOUBLE_EQ(impedance->value(), 2.0);
    EXPECT_TRUE(impedance->property("isRangeViolated").toBool());
    // The box cannot show 1.0 and displays 2.0, but the displayed value must not flow back into
    // the preset just because the editor was opened.
    EXPECT_DOUBLE_EQ(preset->value(OstTest::outAddr(0, "impedance")).toDouble(), 1.0);
    // The groups calculate with the stored impedance and not with the displayed one. For 100 W
    // this means sqrt(100 * 1) = 10 V instead of sqrt(100 * 2) = 14.1 V.
    for (LimiterGroupEditorBase *group : groups(*editor))
        EXPECT_DOUBLE_EQ(group->thresholdBox()->impedance(), 1.0) << group->objectName().toStdString();

    // An edit clears the mark.
    impedance->setValue(4.0);
    EXPECT_FALSE(impedance->property("isRangeViolated").toBool());
    EXPECT_DOUBLE_EQ(preset->value(OstTest::outAddr(0, "impedance")).toDouble(), 4.0);
}

TEST_F(LimiterEditorTest, ValueChangesMoveTheDisplays)
{
    auto preset = makePreset(6500, 152, 2);
    auto editor = makeEditor(preset.get());
    auto *gain = child<QDoubleSpinBox>(editor.get(), "amplifierGainDoubleSpinBox");
    auto *dac = child<QDoubleSpinBox>(editor.get(), "dacOutBox");
    auto *total = child<QDoubleSpinBox>(editor.get(), "totalGainAnalogInDoubleSpinBox");

    preset->setValue(OstTest::outAddr(0, "extgain"), 30.0);
    EXPECT_DOUBLE_EQ(gain->value(), 30.0);
    // Both values are read after the gain change, so a difference found later can come only from
    // the new "maxv".
    const double totalAfterGain = total->value();
    const double dacBefore = dac->value();
    preset->setValue(OstTest::outAddr(0, "maxv"), 20.0);
    // parent() strips "maxv" and leaves the address of the output, which is what the level
    // function expects. The tolerance allows for the rounding of the box to its decimals.
    EXPECT_NEAR(dac->value(), Tav::outputMaxLevelDbu(*preset, OstTest::outAddr(0, "maxv").parent()), 0.005);
    EXPECT_NE(dac->value(), dacBefore);
    EXPECT_NE(total->value(), totalAfterGain);

    // A change of the context's characteristic makes the editor read the preset again.
    {
        // While the blocker lives, the preset emits no signals, so the tree and the display drift
        // apart: 24 in the preset, still 30 in the box. The block must end before the
        // characteristic is set, or the preset would stay silent for the rest of the test.
        const QSignalBlocker silent(preset.get());
        preset->setValue(OstTest::outAddr(0, "extgain"), 24.0);
    }
    EXPECT_DOUBLE_EQ(gain->value(), 30.0);
    // The pointer is the same as before. The announcement by the context alone has to trigger the
    // reload, not a comparison of old and new.
    context->setCharacteristic(&characteristic);
    EXPECT_DOUBLE_EQ(gain->value(), 24.0);
}

// One output with band peak limiters that carry an attack rate and their own user flag, and neither amplifier
// gain nor maximum voltage.
const QByteArray kSpecialLimiterXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="special-limiters">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Output</name><xml-tag>output</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Peak</name><xml-tag>band-peaklimiter</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Limiter Type</name><xml-tag>limiter-type</xml-tag><type bits="4">enum</type>
    <value-list><value0>Simple</value0><value1>2 Band</value1><value2>Custom</value2><value3>Off</value3></value-list>
    <default-value>2 Band</default-value></tree-item-properties>
  <tree-item-properties><name>Active</name><xml-tag>active</xml-tag><type>bool</type>
    <default-value>true</default-value></tree-item-properties>
  <tree-item-properties><name>Special</name><xml-tag>is-special</xml-tag><type>bool</type>
    <default-value>false</default-value></tree-item-properties>
  <tree-item-properties><name>Attack</name><xml-tag>attack-rate</xml-tag><type>double</type>
    <min>0</min><max>1000</max><default-value>100</default-value></tree-item-properties>
  <tree-item-properties><name>Threshold</name><xml-tag>powerthreshold</xml-tag><type>double</type>
    <min>0</min><max>10000</max><default-value>100</default-value></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent>
    <child><xml-tag>output</xml-tag><min-elements>1</min-elements><max-elements>1</max-elements></child></family>
  <family><parent>output</parent><child><xml-tag>limiter-type</xml-tag></child>
    <child><xml-tag>band-peaklimiter</xml-tag><min-elements>2</min-elements><max-elements>2</max-elements></child></family>
  <family><parent>band-peaklimiter</parent><child><xml-tag>active</xml-tag></child>
    <child><xml-tag>is-special</xml-tag></child><child><xml-tag>attack-rate</xml-tag></child>
    <child><xml-tag>powerthreshold</xml-tag></child></family>
</configuration>
)";

TEST_F(LimiterEditorTest, AttackOfAUserControllableLimiterIsShownDisabled)
{
    // Owns the preset, and the editor below gets only a raw pointer into it, so it has to be
    // declared before the editor.
    OstTest::InlinePreset inlinePreset(kSpecialLimiterXml);
    Ost::DPreset *preset = inlinePreset.preset.get();
    ASSERT_TRUE(preset->contains(limiterAddr(0, "band-peaklimiter", 0, "attack-rate")));
    // No value was written: the default "2 Band" of the value list stands at index 1. With this
    // type the editor uses the band limiters, the only ones this configuration has.
    ASSERT_EQ(preset->value(OstTest::outAddr(0, "limiter-type")).toInt(), 1);
    LimiterEditor editor(nullptr, preset, 0);
    editor.bindLimiters();
    auto *attack = child<QWidget>(editor.peakLFGroup(), "attackBox");
    // The default of "is-special" is false, so starting with true makes both passes a real change
    // that the editor is told about.
    for (bool special : {true, false}) {
        SCOPED_TRACE(special);
        preset->setValue(limiterAddr(0, "band-peaklimiter", 0, "is-special"), special);
        // The row stays visible in both passes; only its enabled state follows the flag. Preset
        // type 6500, by contrast, hides the attack row altogether.
        EXPECT_FALSE(attack->isHidden());
        EXPECT_EQ(attack->isEnabled(), !special);
    }
    // Without "extgain" the gain box shows 0 and is off; without "maxv" the DAC level has nothing to edit.
    auto *gain = child<QDoubleSpinBox>(&editor, "amplifierGainDoubleSpinBox");
    EXPECT_FALSE(gain->isEnabled());
    EXPECT_DOUBLE_EQ(gain->value(), 0.0);
    EXPECT_FALSE(child<QDoubleSpinBox>(&editor, "dacOutBox")->isEnabled());
    // The total gain has neither of its two inputs here, so its box is off as well.
    EXPECT_FALSE(child<QDoubleSpinBox>(&editor, "totalGainAnalogInDoubleSpinBox")->isEnabled());
}

TEST_F(LimiterEditorTest, WithoutCharacteristicNothingIsFixed)
{
    auto preset = makePreset(6500, 152, 2);
    // Only the editor goes without a characteristic. The context still offers the one of type 152,
    // which has a load table, so the free fields below show that the editor follows its own
    // pointer.
    LimiterEditor editor(nullptr, preset.get(), 0);
    editor.bindLimiters();
    const double maxw = preset->value(OstTest::outAddr(0, "maxw")).toDouble();
    auto *impedance = child<QDoubleSpinBox>(&editor, "speakerImpedanceDoubleSpinBox");
    // Again a value that surely differs from the current one, so that an edit really happens
    // before "maxw" is compared.
    impedance->setValue(impedance->value() == 3.0 ? 5.0 : 3.0);
    EXPECT_DOUBLE_EQ(preset->value(OstTest::outAddr(0, "maxw")).toDouble(), maxw);
    for (const char *name : {"amplifierGainDoubleSpinBox", "maximumPowerDoubleSpinBox", "dacOutBox"})
        EXPECT_FALSE(child<QDoubleSpinBox>(&editor, name)->isReadOnly()) << name;
    EXPECT_TRUE(child<QDoubleSpinBox>(&editor, "dacOutBox")->isEnabled());
    // The lower limit of 2.0 for this device type comes from the characteristic; without one the
    // box starts at zero.
    EXPECT_DOUBLE_EQ(impedance->minimum(), 0.0);

    // Editable DAC level: written as "maxv".
    child<QDoubleSpinBox>(&editor, "dacOutBox")->setValue(12.0);
    // The level goes through a conversion to volts for "maxv" and back again, hence the small
    // tolerance.
    EXPECT_NEAR(Tav::outputMaxLevelDbu(*preset, OstTest::outAddr(0, "maxv").parent()), 12.0, 0.01);
}
