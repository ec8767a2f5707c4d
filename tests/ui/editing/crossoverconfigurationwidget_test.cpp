// The crossover tab on a real project: the visibility rules per crossover type, the measurement warning, the
// latency and SPL texts, the crossover controls on the input pages, the target responses, the IIR lists'
// surplus rows, the copy into another preset, and the FIR latency from the signal flow.

#include "ui/editing/crossoverconfigurationwidget.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/curves/fullcurveid.h"
#include "logic/curves/signalflowsim.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetutils.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "ui/editing/crossovercontrol.h"
#include "ui/editing/crossoverfireditor.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/kyrdeveloperfiltertablemodel.h"
#include "ui/editing/xovertypelistmodel.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/treetableroles.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

TIAddr tabDevice(const char *tag)
{
    return TIAddr{"device", tag};
}

// The index picks one of several values under the same tag: tabFir(1, "frequency", 1) is the
// second frequency of output 1. Tags with a single value use the default 0.
TIAddr tabFir(int n, const char *tag, int index = 0)
{
    return TIAddr{"device", "output", n, "crossover-fir", tag, index};
}

TIAddr tabFilter(int n, int r, const char *tag)
{
    return TIAddr{"device", "output", n, "filter", r, tag};
}

// Adds a signal flow simulation to the fixture's manager. The pointer is not owned: whoever sets
// it must keep the simulation alive as long as a tab uses this manager.
class SimPresetManager : public OstTest::FakePresetManager
{
public:
    Tav::SignalFlowSim *signalFlowSim() const override { return sim; }
    Tav::SignalFlowSim *sim = nullptr;
};

class CrossoverTab : public OstTest::ProjectTest
{
protected:
    // The working preset: 6500 with the outputs given, all five crossover pairs, type t.
    void makeWorking(int outputs, int type)
    {
        // Meant for a project without presets: row 0 is taken as the working one, so the preset
        // added here has to be the first.
        addPreset(QStringLiteral("work"), 6500, outputs);
        takeWorking(0);
        // The five lock entries are created before the loop writes below them.
        working->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 5);
        // Pairs neighbouring outputs and wraps round, so every index stays valid. With 3 outputs
        // the pairs are 0-1, 1-2, 2-0, 0-1 and 1-2; with 4 outputs the fourth pair is 3-0.
        for (int k = 0; k < 5; ++k) {
            working->setValue(TIAddr{"device", "xover-lock", k, "output-map", 0}, k % outputs);
            working->setValue(TIAddr{"device", "xover-lock", k, "output-map", 1}, (k + 1) % outputs);
        }
        working->setValue(tabDevice("xover-type"), type);
    }
    // The tab reads the working preset as it stands at this moment. What a test sets earlier
    // checks the loading, and what it sets later checks that the tab follows changes.
    std::unique_ptr<CrossoverConfigurationWidget> makeTab()
    {
        auto tab = std::make_unique<CrossoverConfigurationWidget>(&manager);
        tab->initialize();
        return tab;
    }
};

} // namespace

TEST_F(CrossoverTab, VisibilityFollowsTheCrossoverType)
{
    makeWorking(3, 0);
    // Output 1 is the special one and output 0 is not, which is why the two user-controllable
    // columns of the table differ.
    working->setValue(TIAddr{"device", "output", 1, "is-special"}, true);
    // The rows expect no warning for any type, so each output needs a nonzero measurement id. The
    // number itself does not matter here.
    working->setValue(TIAddr{"device", "output", 0, "measurement-id"}, 7);
    working->setValue(TIAddr{"device", "output", 1, "measurement-id"}, 7);
    working->setValue(TIAddr{"device", "output", 2, "measurement-id"}, 7);
    auto tab = makeTab();
    EXPECT_EQ(tab->tabTitle(), QStringLiteral("Crossover"));
    EXPECT_EQ(tab->copyButton()->text(), QStringLiteral("Copy Crossover to ..."));
    // 0 hidden, 1 disabled, 2 enabled.
    struct Row
    {
        int type;
        int splBox, splLock, latencyBox, latencyLock, inputTabs, controls, iir, userControllable0,
            userControllable1, fir;
    };
    // Type 2 shows the SPL and latency boxes ready for input but without their locks; type 4 adds
    // both locks. The crossover groups read 1 for types 1, 2 and 4, which means shown but not
    // checkable.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 0, 2, 0, 2, 1, 0, 0, 0, 2},
        {2, 2, 0, 2, 0, 2, 1, 0, 0, 0, 2},
        {3, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0},
        {4, 2, 2, 2, 2, 2, 1, 1, 0, 2, 2},
    };
    // The tab is not shown, so isHidden() is asked for the widget's own flag. isEnabled() also
    // counts disabled parents, so an enabled child in a disabled group reads 1.
    auto state = [](const QWidget *w) { return w->isHidden() ? 0 : w->isEnabled() ? 2 : 1; };
    // For group boxes 2 means checkable, not enabled; the enabled state plays no part in these
    // columns.
    auto groupState = [](const QGroupBox *b) { return b->isHidden() ? 0 : b->isCheckable() ? 2 : 1; };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        // No events are processed after this write, so the tab must have adapted by the time
        // setValue() returns.
        working->setValue(tabDevice("xover-type"), r.type);
        EXPECT_EQ(state(tab->splBox()), r.splBox);
        EXPECT_EQ(state(tab->splLabel()), r.splBox);
        EXPECT_EQ(state(tab->splLock()), r.splLock);
        EXPECT_EQ(state(tab->latencyBox()), r.latencyBox);
        EXPECT_EQ(state(tab->latencyLabel()), r.latencyBox);
        EXPECT_EQ(state(tab->latencyLock()), r.latencyLock);
        EXPECT_EQ(state(tab->inputTabs()), r.inputTabs);
        for (const CrossoverControl *c : tab->crossoverControls())
            EXPECT_EQ(groupState(c), r.controls);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(groupState(tab->iirBoxes().at(n)), r.iir);
        EXPECT_EQ(state(tab->userControllableBoxes().at(0)), r.userControllable0);
        EXPECT_EQ(state(tab->userControllableBoxes().at(1)), r.userControllable1);
        EXPECT_EQ(state(tab->firEditors().at(0)), r.fir);
        EXPECT_TRUE(tab->warningLabel()->isHidden());
        // The phase button does not depend on the type: it stays usable even for type 0, where the
        // rest of the row is hidden.
        EXPECT_EQ(state(tab->phaseButtons().at(0)), 2);
    }
    // A pair without its lock entry stays hidden.
    working->setValue(tabDevice("xover-type"), 2);
    // Two locks are left, so controls 0 and 1 keep their entry and 2 loses it. Type 2 was set
    // first because it shows the controls, so a hidden one can be put down to the missing lock.
    // The events are processed in case the update is deferred.
    working->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->crossoverControls().at(1)->isHidden());
    EXPECT_TRUE(tab->crossoverControls().at(2)->isHidden());
}

TEST_F(CrossoverTab, LocksAndTheMeasurementWarning)
{
    // Type 4 is one that shows the SPL lock, so the clicks act on a button the user can reach.
    makeWorking(3, 4);
    // Set before the tab is built, so the first two checks are about loading a stored lock and the
    // clicks after them about writing it.
    working->setValue(tabDevice("spl-locked"), true);
    auto tab = makeTab();
    EXPECT_TRUE(tab->splLock()->isChecked());
    EXPECT_TRUE(tab->splBox()->isEnabled());
    tab->splLock()->click();
    EXPECT_FALSE(working->value(tabDevice("spl-locked")).toBool());
    EXPECT_FALSE(tab->splBox()->isEnabled());
    // Locks again, because the box is enabled only while the lock is set and the next step enters
    // a value there.
    tab->splLock()->click();
    tab->splBox()->setValue(92.0);
    // The common target is written into the outputs' own FIR settings; output 0 is looked at here.
    EXPECT_DOUBLE_EQ(working->value(tabFir(0, "target-spl")).toDouble(), 92.0);

    working->setValue(tabDevice("xover-type"), 2);
    // Gives the ids 5, 0 and 5: one output without a measurement is enough for the warning.
    for (int n = 0; n < 3; ++n)
        working->setValue(TIAddr{"device", "output", n, "measurement-id"}, n == 1 ? 0 : 5);
    EXPECT_FALSE(tab->warningLabel()->isHidden());
    EXPECT_EQ(tab->warningLabel()->toolTip(),
              QStringLiteral("For speaker compensation to work,\nplease choose a measurement for each output."));
    working->setValue(TIAddr{"device", "output", 1, "measurement-id"}, 3);
    EXPECT_TRUE(tab->warningLabel()->isHidden());
    // The measurement is removed again before the type changes, so the hidden warning below is the
    // effect of type 1 and not of a complete set of measurements.
    working->setValue(TIAddr{"device", "output", 1, "measurement-id"}, 0);
    working->setValue(tabDevice("xover-type"), 1);
    EXPECT_TRUE(tab->warningLabel()->isHidden());
}

TEST_F(CrossoverTab, LatencyAndSplTextsAndTheVt9Variant)
{
    makeWorking(3, 4);
    auto tab = makeTab();
    // No characteristic in the context: the unknown one, default gain 22.88 dB.
    EXPECT_EQ(tab->splLabel()->text(), QStringLiteral("Target SPL @ 0 dBu analog/-22.9 dBFS digital"));
    EXPECT_EQ(tab->latencyLabel()->text(), QStringLiteral("Target Latency (w/o 2.54 ms system)"));
    EXPECT_EQ(tab->iirBoxes().at(0)->title(), QStringLiteral("IIR Filter"));
    // This type of preset offers the whole list of crossover types; the 2000 preset below does
    // not.
    EXPECT_TRUE(tab->typeModel()->allTypesSelectable());

    addPreset(QStringLiteral("vt9"), 2000);
    // Row 1 is the preset just added. The first tab has been checked by now, since the working
    // preset changes under it.
    takeWorking(1);
    auto vt9 = makeTab();
    EXPECT_EQ(vt9->latencyLabel()->text(), QStringLiteral("Target Latency"));
    EXPECT_EQ(vt9->latencyBox()->toolTip(), QStringLiteral("+ system latency"));
    EXPECT_FALSE(vt9->typeModel()->allTypesSelectable());
    // The barred rows stay in the list but lose ItemIsEnabled, so they can be seen and not chosen.
    EXPECT_FALSE(vt9->typeModel()->flags(vt9->typeModel()->index(0)) & Qt::ItemIsEnabled);
    EXPECT_FALSE(vt9->typeModel()->flags(vt9->typeModel()->index(3)) & Qt::ItemIsEnabled);
    EXPECT_EQ(vt9->iirBoxes().at(0)->title(), QStringLiteral("IIR Filter (NOT EXPORTED)"));
}

TEST_F(CrossoverTab, ControlsSitOnThePagesOfCompatibleInputs)
{
    makeWorking(4, 2);
    auto tab = makeTab();
    // The spy is made before the changes below, so it may also count signals sent while the input
    // pages are rebuilt. That is why the later check asks for at least one and not for an exact
    // number.
    QSignalSpy current(tab.get(), &CrossoverConfigurationWidget::currentInputChanged);
    // Outputs on Analog 1 and Analog 2: the rules make two inputs of those types.
    for (int n = 0; n < 4; ++n)
        working->setValue(TIAddr{"device", "output", n, "inputtype"}, n < 2 ? 3 : 4);
    // The pages follow the inputs the preset rules create, so their number in the preset is
    // settled first; the address of input 1 below would not exist otherwise.
    ASSERT_EQ(working->childCount(TIAddr{"device"}, QStringLiteral("input")), 2);
    ASSERT_EQ(tab->inputTabs()->count(), 2);
    // The type is read back and not assumed, so the test does not depend on which type the rules
    // give to the second input.
    const int type1 = working->value(TIAddr{"device", "input", 1, "inputtype"}).toInt();
    EXPECT_EQ(tab->inputTabs()->tabText(1), Tav::inputTypeCaptions.value(type1));
    // A control belongs to the page that is its parent widget. The result is -1 when the parent is
    // no input page.
    auto pageOf = [&tab](const CrossoverControl *c) { return tab->inputPages().indexOf(c->parentWidget()); };
    // Works out the page from the preset alone, independently of the tab: the last input whose
    // compatible types contain the control's type, or -1 if none does.
    auto expectedPage = [this](const CrossoverControl *c) {
        int page = -1;
        for (int i = 0; i < working->childCount(TIAddr{"device"}, QStringLiteral("input")); ++i) {
            const int t = working->value(TIAddr{"device", "input", i, "inputtype"}).toInt();
            if (Tav::compatibleInputTypes(t).contains(c->inputType()))
                page = i;
        }
        return page;
    };
    // Counts the comparisons really made. Without the check after the loop the test would pass
    // even if every control were skipped.
    int placed = 0;
    for (const CrossoverControl *c : tab->crossoverControls()) {
        if (expectedPage(c) < 0)
            continue;
        EXPECT_EQ(pageOf(c), expectedPage(c)) << c->title().toStdString();
        ++placed;
    }
    EXPECT_GT(placed, 0);
    tab->inputTabs()->setCurrentIndex(1);
    EXPECT_EQ(tab->currentInput(), 1);
    EXPECT_GE(current.count(), 1);

    // All outputs on Analog 1: one input, every placed control on its page.
    for (int n = 2; n < 4; ++n)
        working->setValue(TIAddr{"device", "output", n, "inputtype"}, 3);
    // With one input left, the expected page is 0 or -1. The loop below skips nothing, so a
    // control that fits no input must also have left the pages.
    ASSERT_EQ(working->childCount(TIAddr{"device"}, QStringLiteral("input")), 1);
    EXPECT_EQ(tab->inputTabs()->count(), 1);
    EXPECT_EQ(tab->inputTabs()->tabText(0), Tav::inputTypeCaptions.value(3));
    for (const CrossoverControl *c : tab->crossoverControls())
        EXPECT_EQ(pageOf(c), expectedPage(c)) << c->title().toStdString();
}

// A control that fits no input sits in no layout and is not seen, also when its rule would show it; placed
// again, it shows on its page.
TEST_F(CrossoverTab, ControlsThatFitNoInputAreNotSeen)
{
    makeWorking(4, 2);
    auto tab = makeTab();
    for (int n = 0; n < 4; ++n)
        working->setValue(TIAddr{"device", "output", n, "inputtype"}, 3);
    ASSERT_EQ(working->childCount(TIAddr{"device"}, QStringLiteral("input")), 1);
    tab->resize(900, 1000);
    // This test asks isVisible(), which needs the whole chain of parents to be on screen, so the
    // tab is really shown.
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    const TIAddr input0{"device", "input", 0, "inputtype"};
    // Assigns the preset a copy of itself, so the tab takes up the changed lock through a
    // replacement of the whole preset. The clone is a separate object that lives until assign() is
    // done.
    const auto reload = [this] {
        const std::unique_ptr<Ost::DPreset> same(working->clone());
        working->assign(*same, true);
    };
    // A placed control is seen when its rule shows it: when its lock has the frequency flag.
    const auto expectPlaces = [this, &tab](const QVector<int> &unplaced) {
        // Moves between pages may still be waiting in the event loop, so they are let through
        // before the parents are looked at.
        QCoreApplication::processEvents();
        for (int k = 0; k < tab->crossoverControls().size(); ++k) {
            const CrossoverControl *c = tab->crossoverControls().at(k);
            if (unplaced.contains(k)) {
                // Both conditions count: a control without a page could still be drawn as a loose
                // child of the tab.
                EXPECT_EQ(tab->inputPages().indexOf(c->parentWidget()), -1) << k;
                EXPECT_FALSE(c->isVisible()) << k;
            } else {
                EXPECT_EQ(tab->inputPages().indexOf(c->parentWidget()), 0) << k;
                const bool shown = working->contains(TIAddr{"device", "xover-lock", k, "frequency-locked"});
                // A control that should appear gets up to 5 seconds, as showing may take some
                // turns of the event loop. One that should stay hidden is tested with a timeout of
                // 0, so it costs no waiting.
                EXPECT_EQ(QTest::qWaitFor([c] { return c->isVisible(); }, shown ? 5000 : 0), shown) << k;
            }
        }
    };
    // The starting point: with one input of type 3 every control has its place, so a control
    // missing later was removed by the case.
    expectPlaces({});
    // The cases build on each other and their order matters. The first takes all five controls off
    // the page, the second has to bring them back, and the third leaves lock 1 broken for the
    // final check.
    const struct
    {
        const char *change;
        std::function<void()> apply;
        QVector<int> unplaced;
    } cases[] = {
        {"input 0 of type 7", [&] { ASSERT_TRUE(working->setValue(input0, 7)); }, {0, 1, 2, 3, 4}},
        {"input 0 back to type 3",
         [&] { ASSERT_TRUE(working->setValue(input0, 3) || working->value(input0).toInt() == 3); },
         {}},
        {"lock 1 without its lower output",
         [&] {
             // -1 stands for no output, so the pair of lock 1 is incomplete and its control has no
             // input to belong to.
             ASSERT_TRUE(working->setValue(TIAddr{"device", "xover-lock", 1, "output-map", 0}, -1));
             reload();
         },
         {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        expectPlaces(c.unplaced);
    }
    // The rules run again (the type changes between two that show the controls): still not seen.
    working->setValue(tabDevice("xover-type"), 4);
    expectPlaces({1});
}

TEST_F(CrossoverTab, TargetResponsesFollowTheCrossoverSettings)
{
    makeWorking(3, 2);
    // The FIRs are active before the tab is built, so all three outputs contribute from the start
    // and the later step can switch one off.
    for (int n = 0; n < 3; ++n)
        working->setValue(tabFir(n, "active"), true);
    auto tab = makeTab();
    ASSERT_TRUE(tab->crossoverTargets());
    ASSERT_EQ(tab->crossoverTargets()->size(), 3);
    for (const TargetFrEqEditor *editor : tab->targetEditors())
        EXPECT_EQ(editor->plot()->summedMagnitudes().size(), 1000);
    // The old set is still read after the change, so an update has to put a new set in place and
    // leave this one as it was.
    const CrossoverTargetSet before = tab->crossoverTargets();
    working->setValue(tabFir(1, "frequency", 1), 3000.0);
    EXPECT_NE(tab->crossoverTargets(), before);
    // The set must differ in the entry of the edited output; a new set with the old numbers would
    // not be enough.
    EXPECT_NE(tab->crossoverTargets()->at(1), before->at(1));
    // An inactive FIR leaves the sum of the input's editor.
    EXPECT_TRUE(tab->targetEditors().at(0)->plot()->sourceCurve(1)->isVisible());
    working->setValue(tabFir(1, "active"), false);
    EXPECT_FALSE(tab->targetEditors().at(0)->plot()->sourceCurve(1)->isVisible());

    // An output without "crossover-fir": its magnitudes are 0, the others stay.
    Ost::TreeItem *output = working->item(TIAddr{"device", "output", 2});
    output->removeChildren(QStringLiteral("crossover-fir"));
    tab->updateTargetResponses();
    ASSERT_EQ(tab->crossoverTargets()->size(), 3);
    EXPECT_EQ(tab->crossoverTargets()->at(2), QVector<double>(1000, 0.0));
}

TEST_F(CrossoverTab, SurplusSpecialFiltersAreMarked)
{
    // Type 3 is one that shows the IIR boxes, where these filters are listed.
    makeWorking(3, 3);
    working->setChildCount(TIAddr{"device", "output", 0}, QStringLiteral("filter"), 3);
    // Three filters of the same type: rows 0 and 1 are special and active, row 2 is neither. Row 0
    // is the first special one and may stay, row 1 repeats it and is surplus, and row 2 is not
    // counted as it is not special.
    for (int r = 0; r < 3; ++r) {
        working->setValue(tabFilter(0, r, "filtertype"), 1);
        working->setValue(tabFilter(0, r, "is-special"), r < 2);
        working->setValue(tabFilter(0, r, "active"), r != 2);
    }
    auto tab = makeTab();
    auto *model = qobject_cast<KyrDeveloperFilterTableModel *>(tab->iirEditors().at(0)->eqTableView()->model());
    // The cast gives null for any other kind of model, so this also pins the model class the
    // editor uses.
    ASSERT_TRUE(model);
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 7);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Max."));
    EXPECT_FALSE(model->index(0, 1).data(Qt::BackgroundRole).isValid());
    // The mark covers the row and not one cell: the colour is read in column 3 and the tip in
    // column 0.
    EXPECT_EQ(model->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(243, 243, 35, 217));
    EXPECT_EQ(model->index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("surplus High Pass filter unusable in %1 Controller").arg(QCoreApplication::applicationName()));
    EXPECT_FALSE(model->index(0, 0).data(Qt::ToolTipRole).isValid());
    // Row 2 is inactive and has a tint of its own, different from the surplus colour.
    EXPECT_EQ(model->index(2, 1).data(Qt::BackgroundRole).value<QColor>(), QColor::fromHsv(37, 5, 235, 255));
    EXPECT_EQ(model->index(0, 6).data(CellKindRole).toString(), QStringLiteral("button"));
    EXPECT_EQ(model->index(0, 6).data(ButtonKindRole).toString(), QStringLiteral("remove"));
    // An exact comparison: the remove cell can be clicked but is neither selectable nor editable.
    EXPECT_EQ(model->flags(model->index(0, 6)), Qt::ItemIsEnabled);
    // Another type is no surplus.
    working->setValue(tabFilter(0, 1, "filtertype"), 0);
    EXPECT_FALSE(model->isSurplusRow(1));
}

TEST_F(CrossoverTab, CopyCrossoverReplacesFiltersAndLeavesEqs)
{
    makeWorking(3, 4);
    addPreset(QStringLiteral("same"), 6500, 3);
    // The edits are spread over the kinds of setting a crossover has: FIR values, an output's
    // phase, a device flag, a lock and the IIR list. Each is looked up in the target afterwards.
    working->setValue(tabFir(1, "taps"), 1024);
    working->setValue(tabFir(2, "frequency", 1), 4321.0);
    working->setValue(TIAddr{"device", "output", 2, "phase-inversion"}, true);
    working->setValue(tabDevice("spl-locked"), false);
    working->setValue(TIAddr{"device", "xover-lock", 3, "order-locked"}, true);
    working->setChildCount(TIAddr{"device", "output", 1}, QStringLiteral("filter"), 2);
    working->setValue(tabFilter(1, 1, "frequency"), 1234.0);
    // One EQ here against four in the target, so a copy that also took the EQs would be noticed.
    working->setChildCount(TIAddr{"device", "output", 1}, QStringLiteral("eq"), 1);
    {
        // The target gets three filters on output 0, where the working preset has none, so a copy
        // that merely adds filters would leave them behind. It also gets the five locks, so lock 3
        // exists there. The block ends the life of this object before the copy runs.
        auto target = manager.presets->presetAt(1, false);
        target->setChildCount(TIAddr{"device", "output", 0}, QStringLiteral("filter"), 3);
        target->setChildCount(TIAddr{"device", "output", 1}, QStringLiteral("eq"), 4);
        target->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 5);
        ASSERT_TRUE(manager.presets->setPresetAt(1, *target));
    }
    // Ties the test to the number of copied patterns; whoever adds or removes one has to adjust it
    // and should look at the checks below as well.
    EXPECT_EQ(CrossoverConfigurationWidget::copyValuePatterns().size(), 19);
    auto tab = makeTab();
    Q_EMIT tab->copyMenu()->aboutToShow();
    ASSERT_FALSE(tab->copyMenu()->actions().isEmpty());
    OstTest::FakeDialogs dialogs;
    tab->copyMenu()->actions().first()->trigger();
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // The stored preset is binary, so it is fetched as hex text and turned back into bytes.
    // Reading it from the database shows what the copy really saved.
    const QByteArray stored = QByteArray::fromHex(sqlite(QStringLiteral("SELECT hex(xml) FROM presets WHERE name = 'same';")).toLatin1());
    QByteArray xml = Tav::presetXmlFromStored(stored);
    // QBuffer works on the byte array it is given and does not copy it, so xml has to stay in
    // place until the preset is read.
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    const auto copied = Ost::DPreset::readXml(&buffer, &OstTest::builtInRepository());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->value(tabDevice("xover-type")).toInt(), 4);
    EXPECT_EQ(copied->value(tabFir(1, "taps")).toInt(), 1024);
    EXPECT_DOUBLE_EQ(copied->value(tabFir(2, "frequency", 1)).toDouble(), 4321.0);
    EXPECT_TRUE(copied->value(TIAddr{"device", "output", 2, "phase-inversion"}).toBool());
    EXPECT_FALSE(copied->value(tabDevice("spl-locked")).toBool());
    EXPECT_TRUE(copied->value(TIAddr{"device", "xover-lock", 3, "order-locked"}).toBool());
    // The filters were replaced and not merged: output 0 goes from three to none, and output 1
    // takes over the two of the working preset.
    EXPECT_EQ(copied->childCount(TIAddr{"device", "output", 0}, QStringLiteral("filter")), 0);
    EXPECT_EQ(copied->childCount(TIAddr{"device", "output", 1}, QStringLiteral("filter")), 2);
    EXPECT_DOUBLE_EQ(copied->value(tabFilter(1, 1, "frequency")).toDouble(), 1234.0);
    EXPECT_EQ(copied->childCount(TIAddr{"device", "output", 1}, QStringLiteral("eq")), 4);
}

TEST_F(CrossoverTab, FirLatencyFollowsTheSignalFlow)
{
    makeWorking(3, 4);
    // Declared before the manager and the tab that point to it. Locals are destroyed in reverse
    // order, so the tab goes first and does not outlive the simulation.
    Tav::SignalFlowSim sim(working.get(), manager.measurementList);
    SimPresetManager withSim;
    // The second manager shares the fixture's preset and lists and differs in the simulation
    // alone, so the tab works on the same project.
    withSim.working = manager.working;
    withSim.presets = manager.presets;
    withSim.measurementList = manager.measurementList;
    withSim.sim = &sim;
    CrossoverConfigurationWidget tab(&withSim);
    tab.initialize();
    CrossoverFirEditor *editor = tab.firEditors().at(2);
    // A known number is put in first, so the text below can be told from a box that was empty from
    // the start.
    editor->setNominalLatency(120);
    // The signal is sent by hand, so the test covers the tab's reaction without having to compute
    // a signal flow.
    Q_EMIT sim.resultInvalidated(Tav::FullCurveId{Tav::FullCurveId::Fir, Tav::FullCurveId::Output, 2});
    EXPECT_EQ(editor->latencyBox()->text(), QStringLiteral("not computed"));
    EXPECT_EQ(editor->latencyBox2()->text(), QStringLiteral("not computed"));
    // Other kinds and other outputs leave it.
    tab.firEditors().at(1)->setNominalLatency(80);
    // Both signals use index 1, the editor just set to 80. The first has the right side but
    // another kind, the second the right kind but an input, so kind, side and index must all match
    // before the latency is cleared.
    Q_EMIT sim.resultInvalidated(Tav::FullCurveId{Tav::FullCurveId::Net, Tav::FullCurveId::Output, 1});
    Q_EMIT sim.resultInvalidated(Tav::FullCurveId{Tav::FullCurveId::Fir, Tav::FullCurveId::Input, 1});
    EXPECT_EQ(tab.firEditors().at(1)->latencyBox()->value(), 80);
}

// At the width the Designer gives the tab beside a scroll bar, the SPL and latency titles are shown whole.
TEST_F(CrossoverTab, TargetTitlesStayWholeInANarrowTab)
{
    makeWorking(3, 4);
    auto tab = makeTab();
    // Type 2 shows both the SPL and the latency row, so both titles are there to be measured.
    working->setValue(tabDevice("xover-type"), 2);
    tab->resize(380, 900);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    for (QLabel *title : {tab->splLabel(), tab->latencyLabel()}) {
        SCOPED_TRACE(title->text().toStdString());
        ASSERT_TRUE(title->isVisible());
        // Unlike a wrapping title, these must fit in one line, so the full text is measured with
        // the label's own font.
        EXPECT_GE(title->contentsRect().width(), QFontMetrics(title->font()).horizontalAdvance(title->text()));
    }
}
