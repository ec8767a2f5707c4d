// The EQ / gain tab on a real project: one input tab per input titled by its type, and the copy of output
// mute and gain and of the inputs' EQ lists into presets with fewer or more inputs.

#include "ui/editing/eqconfigurationwidget.h"

#include "core/preset/dpreset.h"
#include "logic/presets/inputchoices.h"
#include "tests/ui/editing/tabsfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// Runs the EQ / gain tab against the project that the ProjectTest base supplies. Each test first
// stores presets through addWithInputs, then makes row 0 the working preset with takeWorking, and
// only then builds and initializes the tab on the shared manager. From there the tests change the
// working preset and watch the tab, type into the tab and read the working preset, or trigger a
// copy entry and read the target back from the project file.
TIAddr inAddr(int k, const char *tag)
{
    return TIAddr{"device", "input", k, tag};
}

class EqGainTab : public OstTest::ProjectTest
{
protected:
    // A 6500 preset with two outputs and that many inputs; each input k has k + 1 EQs.
    void addWithInputs(const QString &name, int inputs)
    {
        // The inputs must exist before their EQ lists are sized, because the loop addresses each
        // one by index. Four inputs get 1, 2, 3 and 4 EQs, so every input can be told apart by its
        // count alone.
        auto preset = OstTest::builtInPreset(6500, 2);
        preset->setChildCount(TIAddr{"device"}, QStringLiteral("input"), inputs);
        for (int k = 0; k < inputs; ++k)
            preset->setChildCount(TIAddr{"device", "input", k}, QStringLiteral("eq"), k + 1);
        // An ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(manager.presets->appendEmptyRow());
        ASSERT_TRUE(manager.presets->insertPreset(name, *preset));
    }
    void copyTo(EqConfigurationWidget &tab, const QString &name)
    {
        // The menu is never popped up here, so the signal is sent by hand before the entries are
        // read. Entries that are filled in on opening are then present.
        Q_EMIT tab.copyMenu()->aboutToShow();
        for (QAction *action : tab.copyMenu()->actions()) {
            // Returning right after the trigger keeps the loop off the action list once the copy
            // has run, and leaves the failure below for the case that no entry matches.
            if (action->text() == name)
                return action->trigger();
        }
        ADD_FAILURE() << "no menu entry for " << name.toStdString();
    }
};

} // namespace

TEST_F(EqGainTab, OneTabPerInputTitledByItsType)
{
    addWithInputs(QStringLiteral("working"), 4);
    takeWorking(0);
    EqConfigurationWidget tab(&manager);
    tab.initialize();
    EXPECT_EQ(tab.tabTitle(), QStringLiteral("EQ / Gain"));
    ASSERT_EQ(tab.inputTabs()->count(), 4);
    EXPECT_FALSE(tab.inputTabs()->isHidden());
    // The pages are a fixed set of inputPageCount. Those past the input count stay in existence
    // and are only hidden.
    for (int k = 4; k < EqConfigurationWidget::inputPageCount; ++k)
        EXPECT_TRUE(tab.inputPages().at(k)->isHidden()) << k;
    const int type = working->value(inAddr(2, "inputtype")).toInt();
    EXPECT_EQ(tab.inputTabs()->tabText(2), Tav::inputTypeCaptions.value(type));

    // The room editor shows the special EQs, the master editor the others.
    EXPECT_EQ(tab.masterEqEditors().at(0)->roomEqFilter(), 2);
    EXPECT_EQ(tab.roomEqEditors().at(0)->roomEqFilter(), 1);

    // The tab follows at once (the preset's rules may rebuild the inputs afterwards).
    const int first = working->value(inAddr(0, "inputtype")).toInt();
    // Picks a type that surely differs from the present one: 3 becomes 4, anything else becomes 3.
    // Setting an equal value would prove nothing.
    const int other = first == 3 ? 4 : 3;
    working->setValue(inAddr(0, "inputtype"), other);
    EXPECT_EQ(tab.inputTabs()->tabText(0), Tav::inputTypeCaptions.value(other));
    // Guards against two types sharing a caption, which would let the check above pass without an
    // update.
    EXPECT_NE(tab.inputTabs()->tabText(0), Tav::inputTypeCaptions.value(first));

    QSignalSpy current(&tab, &EqConfigurationWidget::currentInputChanged);
    tab.setCurrentInput(3);
    EXPECT_EQ(tab.currentInput(), 3);
    EXPECT_EQ(current.count(), 1);

    // A change of the input count rebuilds the tabs.
    QTest::qWait(0);
    // The count is read again because the type change may have altered the inputs. Going from 2 to
    // 3, or from anything else to 2, is a real change in either case.
    const int inputs = working->childCount(TIAddr{"device"}, QStringLiteral("input"));
    working->setChildCount(TIAddr{"device"}, QStringLiteral("input"), inputs == 2 ? 3 : 2);
    const int now = working->childCount(TIAddr{"device"}, QStringLiteral("input"));
    // The rebuild may come later through the event loop, so the test polls for the count that the
    // preset actually reports.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab.inputTabs()->count() == now; }));
    EXPECT_TRUE(tab.inputPages().at(3)->isHidden());
}

// The source has four inputs and the targets two, six and four, which covers channels left over on
// the source, channels left over on the target, and an exact match without a warning.
TEST_F(EqGainTab, CopyPairsInputsByPositionAndWarnsOnAMismatch)
{
    addWithInputs(QStringLiteral("working"), 4);
    addWithInputs(QStringLiteral("two"), 2);
    addWithInputs(QStringLiteral("six"), 6);
    addWithInputs(QStringLiteral("four"), 4);
    takeWorking(0);
    // Inputs of the working preset: 5, 6, 7 and 8 EQs; input 1's second EQ at 777 Hz.
    for (int k = 0; k < 4; ++k)
        working->setChildCount(TIAddr{"device", "input", k}, QStringLiteral("eq"), k + 5);
    working->setValue(TIAddr{"device", "input", 1, "eq", 1, "frequency"}, 777.0);
    working->setValue(OstTest::outAddr(1, "mute"), true);
    working->setValue(OstTest::outAddr(1, "gain"), -3.0);
    // This delay and the input gain and delay below are markers that must not travel. The checks
    // at the end look for their absence in the target.
    working->setValue(OstTest::outAddr(0, "post-fir-delay"), 96);
    working->setValue(inAddr(0, "gain"), -6.0);
    working->setValue(inAddr(0, "delay"), 48);
    EqConfigurationWidget tab(&manager);
    tab.initialize();
    EXPECT_EQ(tab.copyButton()->text(), QStringLiteral("Copy EQs to ..."));

    struct Case
    {
        const char *target;
        int inputs;
        QString title;
    } cases[] = {
        {"two", 2, "Some channels could not be copied..."},
        {"six", 6, "Some target channels could not be set..."},
        {"four", 4, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // A new recorder for each case starts with no boxes, so the count of one belongs to this
        // copy alone.
        OstTest::FakeDialogs dialogs;
        copyTo(tab, QLatin1String(c.target));
        if (c.title.isEmpty()) {
            EXPECT_TRUE(dialogs.boxes.isEmpty());
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1);
            EXPECT_EQ(dialogs.boxes.first().title, c.title);
            EXPECT_EQ(dialogs.boxes.first().icon, QMessageBox::Warning);
        }
        auto stored = OstTest::storedPresetNamed(file, QLatin1String(c.target));
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->childCount(TIAddr{"device"}, QStringLiteral("input")), c.inputs);
        for (int k = 0; k < c.inputs; ++k) {
            // For "six" the counts are 5, 6, 7, 8 from the source, then 5 and 6 from the target's
            // own k + 1. For "two" they are 5 and 6, where its own would have been 1 and 2.
            const int expected = k < 4 ? k + 5 : k + 1; // inputs 4 and 5 of "six" keep their own
            EXPECT_EQ(stored->childCount(TIAddr{"device", "input", k}, QStringLiteral("eq")), expected) << k;
        }
        // Input 1 and output 1 exist in the smallest target too, so these checks hold for all
        // three cases.
        EXPECT_DOUBLE_EQ(stored->value(TIAddr{"device", "input", 1, "eq", 1, "frequency"}).toDouble(), 777.0);
        EXPECT_TRUE(stored->value(OstTest::outAddr(1, "mute")).toBool());
        EXPECT_DOUBLE_EQ(stored->value(OstTest::outAddr(1, "gain")).toDouble(), -3.0);
        // Input gain and delay and the output delays stay the target's.
        EXPECT_NE(stored->value(inAddr(0, "gain")).toDouble(), -6.0);
        EXPECT_NE(stored->value(inAddr(0, "delay")).toInt(), 48);
        EXPECT_NE(stored->value(OstTest::outAddr(0, "post-fir-delay")).toInt(), 96);
    }
}

TEST_F(EqGainTab, DelaysTakeWhatIsTypedInAnyUnit)
{
    addWithInputs(QStringLiteral("working"), 1);
    takeWorking(0);
    EqConfigurationWidget tab(&manager);
    tab.initialize();
    tab.show();
    // At 48 kHz and 343.2 m/s: 2 ms are 96 samples, 1000 mm 140, 1 ft 42.
    const struct
    {
        const char *editor;
        const char *box;
        const char *typed;
        TIAddr stored;
        int samples;
    } cases[] = {
        {"inputDelayEditor", "delayMsBox", "2", inAddr(0, "delay"), 96},
        {"inputDelayEditor", "delayMmBox", "1000", inAddr(0, "delay"), 140},
        {"outputDelayEditor", "delayFtBox", "1", TIAddr{"device", "output", 0, "post-fir-delay"}, 42}};
    // The first two cases write the same input delay, so the second must turn 96 into 140 and
    // cannot pass on a leftover value.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.editor) + " " + c.box);
        auto *editor = tab.findChild<QWidget *>(QLatin1String(c.editor));
        ASSERT_TRUE(editor);
        auto *box = editor->findChild<QDoubleSpinBox *>(QLatin1String(c.box));
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isReadOnly());
        box->setFocus();
        // Selecting the text makes the keys replace it. Otherwise the digits would be inserted
        // into the number already shown. Return then commits the entry.
        box->selectAll();
        QTest::keyClicks(box, QLatin1String(c.typed));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(manager.working->value(c.stored).toInt(), c.samples);
    }
}
