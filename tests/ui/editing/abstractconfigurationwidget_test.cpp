// The frame of the configuration tabs on a real project: output pages and tabs, the add/remove buttons, the
// copy menu and the copy into another preset, and the block while FIRs come from another algorithm version.

#include "ui/editing/abstractconfigurationwidget.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "ui/editing/plusminuswidget.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

const QString kTagEq = QStringLiteral("eq");

// The smallest concrete tab: it passes the block check, the invalidation and the copy to the
// shared helpers, and its public fields let a test choose what is copied and whether FIRs are
// checked.
class TestTab : public AbstractConfigurationWidget
{
public:
    TestTab(AbstractPresetManager *manager, bool tabs, bool overlay) : AbstractConfigurationWidget(manager, tabs, overlay)
    {
    }
    QString tabTitle() const override { return QStringLiteral("Test"); }
    QString copyActionText() const override { return QStringLiteral("Copy test settings to..."); }

    // Outputs whose page was reported hidden, in the order of the calls.
    QList<int> hidden;
    // AnyIndex makes the pattern cover the gain of all outputs; a test may replace it before it
    // triggers a copy.
    QList<TIAddr> valuePatterns = TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"});
    QList<TIAddr> itemPatterns;
    // Off by default, which makes the block reason 0 and leaves the tab usable whatever FIRs the
    // preset holds.
    bool firCheck = false;

protected:
    void buildOutputPage(QWidget *page, int output) override { page->setObjectName(QString::number(output)); }
    void updateOutputPage(int) override {}
    void outputPageHidden(int output) override { hidden.append(output); }
    int blockReason() override { return firCheck ? firAlgorithmBlockReason(*preset()) : 0; }
    void invalidateFirs() override { invalidateComputedFirs(*preset()); }
    void copyToPreset(Ost::DPreset &target) override { copyPatternsToPreset(target, valuePatterns, itemPatterns); }
};

TIAddr firAddr(int n, const char *tag)
{
    return TIAddr{"device", "output", n, "crossover-fir", tag};
}

class ConfigurationTab : public OstTest::ProjectTest
{
protected:
    QList<QAction *> menuActions(TestTab &tab)
    {
        // Stands in for opening the menu: a popup emits this signal before it shows, and the
        // actions are read after it. The menu never appears on screen.
        Q_EMIT tab.copyMenu()->aboutToShow();
        return tab.copyMenu()->actions();
    }
};

} // namespace

TEST_F(ConfigurationTab, OutputTabsFollowTheOutputCount)
{
    database->setDeviceTypeId(134);
    addPreset(QStringLiteral("six"), 6500, 6);
    takeWorking(0);
    TestTab tab(&manager, true, false);
    tab.initialize();
    ASSERT_EQ(tab.outputTabs()->count(), 6);
    EXPECT_EQ(tab.pages().size(), 6);
    EXPECT_FALSE(tab.plusMinus()->isHidden());
    // Six outputs are the upper bound, so no further one can be added.
    EXPECT_FALSE(tab.plusMinus()->findChild<QPushButton *>(QStringLiteral("plusButton"))->isEnabled());

    // Drops whatever initialize() reported, so the list holds the pages hidden by the removal.
    tab.hidden.clear();
    Q_EMIT tab.plusMinus()->minusClicked();
    // Polls while running the event loop, since the tabs may follow the preset's change later than
    // the signal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab.outputTabs()->count() == 5; }));
    // Outputs count from 0, so going from six to five hides page 5.
    EXPECT_TRUE(tab.hidden.contains(5));
    EXPECT_EQ(Tav::outputCount(*working), 5);
}

TEST_F(ConfigurationTab, AddAndRemoveButtonsByCharacteristicAndBounds)
{
    // Type 134 lets the user change the count, and the bounds 1 and 6 each disable one button.
    // Type 140 hides both buttons, while their enabled state still follows the count of 3.
    struct Case
    {
        const char *name;
        int deviceType;
        int outputs;
        bool visible, plus, minus;
    } cases[] = {
        {"one output", 134, 1, true, true, false},
        {"six outputs", 134, 6, true, false, true},
        {"in between", 134, 3, true, true, true},
        {"characteristic keeps its count", 140, 3, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        database->setDeviceTypeId(c.deviceType);
        addPreset(QString::fromLatin1(c.name), 6500, c.outputs);
        // Each round adds a preset to the same project, so the one just added is in the last row.
        takeWorking(manager.presets->rowCount() - 1);
        TestTab tab(&manager, true, false);
        tab.initialize();
        auto *plus = tab.plusMinus()->findChild<QPushButton *>(QStringLiteral("plusButton"));
        auto *minus = tab.plusMinus()->findChild<QPushButton *>(QStringLiteral("minusButton"));
        ASSERT_TRUE(plus && minus);
        // isHidden() is the widget's own state. isVisible() would be false in every case, because
        // the tab is never shown.
        EXPECT_EQ(!tab.plusMinus()->isHidden(), c.visible);
        EXPECT_EQ(plus->isEnabled(), c.plus);
        EXPECT_EQ(minus->isEnabled(), c.minus);
    }

    // A preset without context reads as the unknown characteristic: no buttons.
    auto bare = OstTest::builtInPreset(6500, 3);
    manager.working = bare.get();
    TestTab tab(&manager, true, false);
    tab.initialize();
    EXPECT_TRUE(tab.plusMinus()->isHidden());
}

TEST_F(ConfigurationTab, CopyMenuListsTheOtherPresetsAndCopiesIntoTheRow)
{
    addPreset(QStringLiteral("work"), 6500, 4);
    addPreset(QStringLiteral("same"), 6500, 4);
    addPreset(QStringLiteral("two"), 6500, 2);
    addPreset(QStringLiteral("vt9"), 2000);
    addPreset(QStringLiteral("broken"), 6500, 4);
    // Overwrites the row behind the model's back, so the model is read again on the next line.
    sqlite(QStringLiteral("UPDATE presets SET xml = 'garbage' WHERE name = 'broken';"));
    ASSERT_TRUE(manager.presets->select());
    takeWorking(0);
    TestTab tab(&manager, false, false);
    tab.initialize();
    EXPECT_EQ(tab.copyButton()->text(), QStringLiteral("Copy test settings to..."));
    EXPECT_EQ(tab.copyButton()->menu(), tab.copyMenu());

    const QList<QAction *> actions = menuActions(tab);
    QStringList listed;
    for (QAction *a : actions)
        listed << QStringLiteral("%1:%2").arg(a->text()).arg(a->isEnabled());
    // The working preset itself is missing from the list. The others stay listed but disabled when
    // they cannot take the settings: "two" has fewer outputs, "vt9" is of another type and
    // "broken" cannot be read.
    EXPECT_EQ(listed, (QStringList{"same:1", "two:0", "vt9:0", "broken:0"}));

    // Changed in the working preset alone; the copy has to carry this value into the row of
    // "same".
    working->setValue(TIAddr{"device", "output", 2, "gain"}, -6.5);
    // The hex form lets the stored blob be compared as text, before and after the copy.
    const QString before = sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';"));
    OstTest::FakeDialogs dialogs;
    actions.at(0)->trigger();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // Row 1 is "same"; it is read back from the project, so the check covers what was stored.
    const auto stored = manager.presets->presetAt(1, false);
    EXPECT_NE(sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';")), before)
        << stored->value(TIAddr{"device", "output", 2, "gain"}).toDouble();
    EXPECT_DOUBLE_EQ(stored->value(TIAddr{"device", "output", 2, "gain"}).toDouble(), -6.5);
}

TEST_F(ConfigurationTab, FailedCopyWritesNothingAndSaysWhy)
{
    addPreset(QStringLiteral("work"), 6500, 4);
    addPreset(QStringLiteral("same"), 6500, 4);
    takeWorking(0);
    TestTab tab(&manager, false, false);
    tab.initialize();
    // The target has fewer EQs on output 0 than the working preset, so their gains have no place there.
    working->setChildCount(TIAddr{"device", "output", 0}, kTagEq, 20);
    // Covers the gains of the 20 EQs on output 0, some of which have no counterpart in the target.
    tab.valuePatterns = TIAddr::pattern({"device", "output", 0, "eq", TIAddr::AnyIndex{}, "gain"});
    const QString before = sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';"));
    OstTest::FakeDialogs dialogs;
    menuActions(tab).at(0)->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("Copy failed"));
    // The box names the target preset, and the reason follows the colon.
    EXPECT_TRUE(dialogs.boxes.at(0).text.startsWith(QStringLiteral("The settings could not be copied to \"same\": ")))
        << dialogs.boxes.at(0).text.toStdString();
    // Gains that did have a place in the target must not be stored either: the copy is all or
    // nothing.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';")), before);

    // A database that refuses the write gives the same box.
    tab.valuePatterns = TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "gain"});
    working->setValue(TIAddr{"device", "output", 3, "gain"}, -3.0);
    // The trigger aborts any update of the table, so this time the values fit and the write itself
    // fails.
    sqlite(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON presets BEGIN SELECT RAISE(ABORT, 'no'); END;"));
    const QString kept = sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';"));
    // Removes the box of the first failure, so that the count of 1 below belongs to the second.
    dialogs.boxes.clear();
    menuActions(tab).at(0)->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).title, QStringLiteral("Copy failed"));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';")), kept);
}

TEST(FirAlgorithmVersion, BlockReasonOfTheActiveFirs)
{
    // The reason adds up: 1 for an active FIR older than version 3, 2 for a newer one, 3 for both.
    // Id 254 (imported), id 0 (invalid) and inactive FIRs add nothing, and the order of the
    // outputs does not matter.
    struct Case
    {
        const char *name;
        QList<QPair<int, bool>> firs; // algorithm id and active, per output
        int reason;
    } cases[] = {
        {"current and imported", {{3, true}, {254, true}}, 0},
        {"older", {{1, true}, {3, true}}, 1},
        {"older, other order", {{3, true}, {1, true}}, 1},
        {"older at 2", {{2, true}}, 1},
        {"newer", {{4, true}}, 2},
        {"both", {{1, true}, {5, true}}, 3},
        {"inactive old", {{1, false}, {3, true}}, 0},
        {"invalid", {{0, true}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto preset = OstTest::builtInPreset(6500, c.firs.size());
        // The id last: a change of the FIR's settings marks it for recomputation.
        for (int i = 0; i < c.firs.size(); ++i) {
            preset->setValue(firAddr(i, "active"), c.firs.at(i).second);
            preset->setValue(firAddr(i, "algorithm-id"), c.firs.at(i).first);
        }
        EXPECT_EQ(firAlgorithmBlockReason(*preset), c.reason);
    }
    // Ids below 3 other than 0 read as older, 3 as current and 254 as imported; 4 reads as
    // unknown.
    EXPECT_EQ(firAlgorithmText(0), QStringLiteral("FIR invalid"));
    EXPECT_EQ(firAlgorithmText(2), QStringLiteral("Generated by older version"));
    EXPECT_EQ(firAlgorithmText(3), QStringLiteral("Generated"));
    EXPECT_EQ(firAlgorithmText(254), QStringLiteral("Imported"));
    EXPECT_EQ(firAlgorithmText(4), QStringLiteral("Generated by unknown version"));

    // Outputs without a FIR item block nothing and have nothing to invalidate.
    auto gx = OstTest::builtInPreset(250, 2);
    // Makes sure that the preset really lacks the item, or the checks after it would prove
    // nothing.
    ASSERT_FALSE(gx->contains(TIAddr{"device", "output", 0, "crossover-fir"}));
    EXPECT_EQ(firAlgorithmBlockReason(*gx), 0);
    invalidateComputedFirs(*gx);
}

TEST_F(ConfigurationTab, RecomputeFirUnblocksTheTab)
{
    addPreset(QStringLiteral("firs"), 6500, 3);
    takeWorking(0);
    // One older, one imported and one newer FIR, so both kinds of mismatch are present and the
    // import must survive.
    const int ids[] = {1, 254, 5};
    for (int i = 0; i < 3; ++i) {
        // The active flag goes first, since changing it after the id could mark the FIR for
        // recomputation.
        working->setValue(firAddr(i, "active"), true);
        working->setValue(firAddr(i, "algorithm-id"), ids[i]);
    }
    TestTab tab(&manager, true, true);
    // Set before initialize(), so that the first block check already looks at the FIRs.
    tab.firCheck = true;
    tab.initialize();
    tab.resize(600, 400);
    ASSERT_FALSE(tab.overlay()->isHidden());
    EXPECT_EQ(tab.overlay()->label()->text(),
              QStringLiteral("The FIR filters for this Preset were computed with a different version of the "
                             "algorithm and may change if recomputed by this version."));
    // The blocked page cannot be scrolled under the overlay.
    EXPECT_EQ(tab.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // The click invalidates the computed FIRs. Their id becomes 0, which gives no block reason, so
    // the overlay goes and scrolling returns.
    tab.overlay()->button()->click();
    EXPECT_TRUE(tab.overlay()->isHidden());
    EXPECT_EQ(tab.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Output 1 keeps 254, as an imported FIR cannot be computed again; outputs 0 and 2 fall from 1
    // and 5 to 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(working->value(firAddr(i, "algorithm-id")).toInt(), i == 1 ? 254 : 0) << i;
}

TEST(ConfigurationTabPresets, OutputsBeyondTheSixthGetNoPage)
{
    auto gx = OstTest::builtInPreset(250, 8);
    OstTest::FakePresetManager manager;
    manager.working = gx.get();
    TestTab tab(&manager, true, false);
    tab.initialize();
    // The preset has eight outputs, but the tabs stop at six, so code that walks the pages must
    // not take their number for the output count.
    EXPECT_EQ(tab.outputTabs()->count(), 6);
    // The fallback text is returned both for an address the preset lacks and, in the next check,
    // for a null preset.
    EXPECT_EQ(presetValueText(gx.get(), TIAddr{"device", "output", 7, "nothing"}, QStringLiteral("fb")),
              QStringLiteral("fb"));
    EXPECT_EQ(presetValueText(nullptr, TIAddr{"device"}, QStringLiteral("fb")), QStringLiteral("fb"));
}
