// The limiter tab on a real project: which output tabs can be edited, the copy of the limiter settings into
// another preset, and the refresh after a device type change.

#include "ui/editing/limiterconfigurationwidget.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"
#include "tests/ui/editing/tabsfixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "ui/editing/limitereditor.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// The tab works on a component manager that shares the project's preset and measurement lists. Its
// working preset and address are copies of the project manager's and have to be brought up to date
// by hand.
class LimiterTab : public OstTest::ProjectTest
{
protected:
    void SetUp() override
    {
        OstTest::ProjectTest::SetUp();
        database->setDeviceTypeId(152);
        characteristic = Ost::AmplifierCharacteristic::lookup(152, 0);
        // Only the address is kept, so the characteristic has to live as long as the component; it
        // is declared first and so destroyed last.
        component.component = &characteristic;
        component.presets = manager.presets;
        component.measurementList = manager.measurementList;
    }
    // Tests call this and not takeWorking() alone, which would leave the component without the
    // newly taken preset and its address.
    void takeWorkingFor(int row)
    {
        takeWorking(row);
        component.working = manager.working;
        component.address = manager.address;
    }

    Ost::AmplifierCharacteristic characteristic;
    OstTest::ComponentPresetManager component;
};

// The index is the place below the tag: output 0, "band-peaklimiter" and 1 lead to the power
// threshold of that limiter's entry 1.
TIAddr thresholdAddr(int n, const char *tag, int index)
{
    return TIAddr{"device", "output", n, tag, index, "powerthreshold"};
}

} // namespace

TEST_F(LimiterTab, VirtualOutputsAndOutputsWithoutInputCannotBeEdited)
{
    addPreset(QStringLiteral("working"), 6500, 3);
    takeWorkingFor(0);
    // Input type 16 makes output 1 one of those that outputInputType() reports, while it remains a
    // physical output.
    working->setValue(OstTest::outAddr(1, "inputtype"), 16);
    Tav::appendVirtualOutput(*working);
    LimiterConfigurationWidget tab(&component);
    tab.initialize();
    EXPECT_EQ(tab.tabTitle(), QStringLiteral("Limiter"));
    const int outputs = Tav::outputCount(*working);
    ASSERT_EQ(tab.outputTabs()->count(), outputs);
    for (int n = 0; n < outputs; ++n) {
        // The expectation comes from the same rules for every output. The three fixed checks after
        // the loop make sure that both enabled and disabled tabs occur.
        const bool editable = Tav::isPhysicalOutput(*working, n) && !Tav::outputInputType(*working, n);
        EXPECT_EQ(tab.outputTabs()->isTabEnabled(n), editable) << n;
    }
    EXPECT_FALSE(tab.outputTabs()->isTabEnabled(outputs - 1));
    EXPECT_FALSE(tab.outputTabs()->isTabEnabled(1));
    EXPECT_TRUE(tab.outputTabs()->isTabEnabled(0));
}

// Target and source get different values for the same settings, so a value that was not copied
// shows up as the target's old one.
TEST_F(LimiterTab, CopyLeavesExactlyTheSourcesLimiters)
{
    addPreset(QStringLiteral("working"), 6500, 2);
    addPreset(QStringLiteral("target"), 6500, 2);
    auto target = manager.presets->presetAt(1, false);
    ASSERT_TRUE(target);
    target->setValue(thresholdAddr(0, "band-peaklimiter", 1), 11.0);
    target->setValue(OstTest::outAddr(1, "limiter-type"), 3);
    target->setValue(OstTest::outAddr(1, "impedance"), 16.0);
    // The changed preset has to be put back into the list before the tab is used, so that the copy
    // meets these values.
    ASSERT_TRUE(manager.presets->setPresetAt(1, *target));
    takeWorkingFor(0);
    working->setValue(thresholdAddr(0, "band-peaklimiter", 1), 222.0);
    working->setValue(thresholdAddr(1, "band-rmslimiter", 0), 111.0);
    working->setValue(OstTest::outAddr(1, "limiter-type"), 1);
    working->setValue(OstTest::outAddr(1, "impedance"), 4.0);

    LimiterConfigurationWidget tab(&component);
    tab.initialize();
    EXPECT_EQ(tab.copyButton()->text(), QStringLiteral("Copy Limiter Settings to ..."));
    // In place before the action is triggered, so that any message box would be recorded; the copy
    // is expected to raise none.
    OstTest::FakeDialogs dialogs;
    // The signal is sent by hand, so the menu gets its entries without being opened. Two presets
    // give one action, because the working preset is not offered as its own target.
    Q_EMIT tab.copyMenu()->aboutToShow();
    ASSERT_EQ(tab.copyMenu()->actions().size(), 1);
    tab.copyMenu()->actions().first()->trigger();
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    auto stored = OstTest::storedPresetNamed(file, QStringLiteral("target"));
    ASSERT_TRUE(stored);
    // The comparison uses the tab's own patterns and covers whatever they name. The fixed values
    // below also catch a setting missing from the patterns: 11 must have become 222, type 3 must
    // be 1 and 16 ohms must be 4.
    EXPECT_TRUE(Ost::presetPartsEqual(*working, *stored, LimiterConfigurationWidget::copyItemPatterns()));
    EXPECT_TRUE(Ost::presetPartsEqual(*working, *stored, LimiterConfigurationWidget::copyValuePatterns()));
    EXPECT_DOUBLE_EQ(stored->value(thresholdAddr(0, "band-peaklimiter", 1)).toDouble(), 222.0);
    EXPECT_EQ(stored->value(OstTest::outAddr(1, "limiter-type")).toInt(), 1);
    EXPECT_DOUBLE_EQ(stored->value(OstTest::outAddr(1, "impedance")).toDouble(), 4.0);
}

TEST_F(LimiterTab, DeviceTypeChangeRefreshesEveryEditor)
{
    addPreset(QStringLiteral("working"), 6500, 3);
    takeWorkingFor(0);
    LimiterConfigurationWidget tab(&component);
    tab.initialize();
    ASSERT_EQ(tab.editors().size(), AbstractConfigurationWidget::pageCount);
    // Written behind the editors' backs.
    {
        // Blocked signals keep the editors from hearing of the new gains. The block ends with the
        // scope, before the device type signal is sent.
        const QSignalBlocker silent(working.get());
        for (int n = 0; n < 3; ++n)
            working->setValue(OstTest::outAddr(n, "extgain"), 20.0 + n);
    }
    for (int n = 0; n < 3; ++n) {
        auto *gain =
            tab.editors().at(n)->findChild<QDoubleSpinBox *>(QStringLiteral("amplifierGainDoubleSpinBox"));
        ASSERT_TRUE(gain);
        // The editors must still show something else here, or the check after the signal would
        // pass without any refresh.
        ASSERT_NE(gain->value(), 20.0 + n) << n;
    }
    // The type sent is the one the project already has, so the refresh must not depend on a
    // different number. Each output has its own gain, 20, 21 and 22, so an editor reading the
    // wrong output would be noticed.
    Q_EMIT component.deviceTypeChanged(Ost::DeviceTypeId(152));
    for (int n = 0; n < 3; ++n) {
        auto *gain =
            tab.editors().at(n)->findChild<QDoubleSpinBox *>(QStringLiteral("amplifierGainDoubleSpinBox"));
        ASSERT_TRUE(gain);
        EXPECT_DOUBLE_EQ(gain->value(), 20.0 + n) << n;
    }
}
