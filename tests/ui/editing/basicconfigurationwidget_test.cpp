// The speakers tab on a real project: the microphone distance in three units and its check against the
// measurements' impulse starts, the sampling-rate row, the channel-EQ titles, the FIR invalidation by channel
// EQ edits, the copy into another preset and the import of a new measurement.

#include "ui/editing/basicconfigurationwidget.h"

#include "core/dsp/sampledresponse.h"
#include "core/preset/dpreset.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/ui/editing/tabsfixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "ui/editing/eqeditor.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/guihelpers.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTableView>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include <boost/math/constants/constants.hpp>

#include <complex>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// A unit impulse delayed by delayMs, 8193 bins at 48 kHz.
Ost::SampledResponse speakerImpulse(double delayMs)
{
    const double fs = 48000.0;
    const quint64 bins = 8193;
    Ost::SampledResponse r;
    // The step is in rad/s. Dividing by bins - 1 puts the last bin at pi * fs, the angular form of
    // half the sampling rate: 8192 steps of about 18.41 rad/s reach 150796 rad/s, which is 24 kHz.
    const double step = boost::math::double_constants::pi * fs / double(bins - 1);
    r.grid = Ost::FrequencyGrid{fs, bins, step, 0.0};
    r.values.resize(bins);
    // A pure delay has magnitude 1 at every bin and a phase that falls linearly with frequency.
    // For 4 ms, bin 1 has -18.41 * 0.004 = -0.074 rad. The phase is worked out in double and
    // narrowed at the end, because at high bins it grows to hundreds of radians.
    for (quint64 k = 0; k < bins; ++k)
        r.values[k] = std::polar(1.0f, float(-double(k) * step * delayMs / 1000.0));
    return r;
}

// Builds the tab on a project with a working preset and puts synthetic measurements of known delay
// into the shared list, so a test can predict the impulse starts the tab compares with.
class SpeakersTab : public OstTest::ProjectTest
{
protected:
    // The preset becomes the working one before the tab is constructed, so initialize() meets a
    // complete preset. Taking the last row lets a test call this again with another type; the
    // newest preset then replaces the working one, so checks on an earlier tab belong before the
    // second call.
    std::unique_ptr<BasicConfigurationWidget> makeTab(int presetTypeId, int outputs = 4)
    {
        addPreset(QStringLiteral("working"), presetTypeId, outputs);
        takeWorking(manager.presets->rowCount() - 1);
        auto tab = std::make_unique<BasicConfigurationWidget>(&manager);
        tab->initialize();
        return tab;
    }
    // The id of the new measurement.
    int addMeasurement(const QString &name, double delayMs)
    {
        const int row = manager.measurementList->addMeasurement(name, speakerImpulse(delayMs));
        // A negative row means the list refused the measurement. This is EXPECT rather than ASSERT
        // because gtest's fatal assertions need a function that returns void.
        EXPECT_GE(row, 0);
        return manager.measurementList->index(row, 0).data().toInt();
    }
};

} // namespace

// Reference values from Python: c = 331.3 * sqrt(1 + 20 / 273.15) = 343.2146 m/s;
// 1 m = 3.2808 ft = 2.9136 ms; 10 ms = 3.4321 m; 10 ft = 3.048 m.
TEST_F(SpeakersTab, DistanceBoxesFollowEachOther)
{
    auto tab = makeTab(6500);
    EXPECT_NEAR(BasicConfigurationWidget::speedOfSound, 343.2146, 1e-4);
    // The value typed is first rounded to whole centimetres, and the boxes are then filled from
    // the rounded metres. 10 ms is 3.4321 m, kept as 3.43 m, which reads back as 9.99 ms and 11.25
    // ft. 10 ft is 3.048 m, kept as 3.05 m, which gives 10.01 ft and 8.89 ms. So the box that was
    // edited may change its own number.
    struct Case
    {
        const char *name;
        int box; // 0 m, 1 ms, 2 ft
        double value;
        double m, ft, ms;
    } cases[] = {
        {"metres", 0, 1.00, 1.00, 3.28, 2.91},
        {"milliseconds", 1, 10.0, 3.43, 11.25, 9.99},
        {"feet", 2, 10.0, 3.05, 10.01, 8.89},
    };
    // The order here must match the numbering of Case::box, which indexes this array.
    QDoubleSpinBox *boxes[] = {tab->distanceBoxM(), tab->distanceBoxMs(), tab->distanceBoxFt()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes[c.box]->setValue(c.value);
        EXPECT_DOUBLE_EQ(tab->distanceBoxM()->value(), c.m);
        EXPECT_DOUBLE_EQ(tab->distanceBoxFt()->value(), c.ft);
        EXPECT_DOUBLE_EQ(tab->distanceBoxMs()->value(), c.ms);
        // Only the metre box is bound.
        EXPECT_NEAR(working->value(TIAddr{"device", "measurement-mic-distance"}).toDouble(), c.m, 1e-9);
    }
}

TEST_F(SpeakersTab, DistanceIsCheckedAgainstTheSmallestImpulseStart)
{
    auto tab = makeTab(6500);
    const int late = addMeasurement(QStringLiteral("late"), 4.0);
    const int early = addMeasurement(QStringLiteral("early"), 3.0);
    // The cases below rest on the arrival time found in the response, not on the delay asked for,
    // so the estimate is checked first. The tightest case, 0.9 ms, passes the 2 ms limit by about
    // 0.1 ms, more than the 0.05 ms allowed here.
    ASSERT_NEAR(manager.measurementList->arrivalDelayMs(early), 3.0, 0.05);
    working->setValue(OstTest::outAddr(0, "measurement-id"), late);
    working->setValue(OstTest::outAddr(1, "measurement-id"), early);
    // The ids are already in the working preset at this point; the tab is then told to take them
    // over output by output and has to report success, or the check would have no impulse starts
    // to compare with.
    ASSERT_TRUE(tab->selectOutputMeasurement(0));
    ASSERT_TRUE(tab->selectOutputMeasurement(1));

    const QString plain = QStringLiteral(
        "The Measurement Mic Distance is needed\nfor latency normalisation in the FIR algorithm.");
    // The smaller start, 3.0 ms, is the reference. 3.5 ms is too large although it lies below the
    // other output's 4.0 ms. 0.9 ms is about 2.1 ms short of 3.0 and breaks the 2 ms limit, while
    // 2.0 ms is 1 ms short and passes. Rounding to centimetres shifts these values by a few
    // microseconds and changes no verdict.
    struct Case
    {
        double ms;
        bool violated;
        QString tip;
    } cases[] = {
        {3.5, true,
         "Are you sure that this value is correct?\nIt is greater than the calculated Impulse Start.\nThe "
         "Measurement Mic Distance distance is needed\nfor latency normalisation in the FIR algorithm."},
        {0.9, true,
         "Are you sure that this value is correct?\nIt is over 2 ms less than the calculated Impulse "
         "Start.\n" +
             plain},
        {2.0, false, plain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        tab->distanceBoxMs()->setValue(c.ms);
        // The distance is one quantity shown three times, so the mark and the tip must appear on
        // all three boxes, whichever of them was edited.
        for (QDoubleSpinBox *box : {tab->distanceBoxM(), tab->distanceBoxMs(), tab->distanceBoxFt()}) {
            EXPECT_EQ(box->property("isRangeViolated").toBool(), c.violated);
            EXPECT_EQ(box->toolTip(), c.tip);
        }
    }

    // A combo without a current row stops the check.
    OstTest::LogCapture log;
    {
        // With the combo's signals blocked, clearing its row does not reach the tab. The message
        // counted below therefore comes from the one explicit call, and the blocker is gone again
        // before that call.
        const QSignalBlocker block(tab->measurementCombos().at(2));
        tab->measurementCombos().at(2)->setCurrentIndex(-1);
    }
    tab->updateMicrophoneDistanceCheck();
    EXPECT_EQ(log.count(QStringLiteral("umds: No value set, returning. We'll be called again!")), 1);
}

TEST_F(SpeakersTab, SamplingRateRowOnlyForType4000)
{
    auto amp = makeTab(4000, 2);
    // The tab is not shown in this test, so isVisible() would be false for every child. isHidden()
    // tells whether the widget itself was hidden, which is what the rule decides.
    EXPECT_FALSE(amp->samplingRateLabel()->isHidden());
    EXPECT_FALSE(amp->samplingRateCombo()->isHidden());
    ASSERT_EQ(amp->samplingRateCombo()->count(), 2);
    EXPECT_EQ(amp->samplingRateCombo()->itemText(0), QStringLiteral("48 kHz"));
    // The item data carries the rate as a number in Hz, apart from the text in kHz that the user
    // reads.
    EXPECT_EQ(amp->samplingRateCombo()->itemData(1).toDouble(), 96000.0);

    auto dsp = makeTab(6500);
    EXPECT_TRUE(dsp->samplingRateLabel()->isHidden());
    EXPECT_TRUE(dsp->samplingRateCombo()->isHidden());
}

TEST_F(SpeakersTab, ChannelEqTitleByDescriptionName)
{
    struct Case
    {
        int presetTypeId;
        const char *title;
    } cases[] = {{2000, "Channel EQ (NOT EXPORTED)"}, {6500, "Channel EQ"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.presetTypeId);
        auto tab = makeTab(c.presetTypeId, 2);
        // The tab has a group for each of its pageCount pages even though the preset has two
        // outputs, so the title must also be right on pages without an output.
        ASSERT_EQ(tab->channelEqGroups().size(), AbstractConfigurationWidget::pageCount);
        for (QGroupBox *group : tab->channelEqGroups())
            EXPECT_EQ(group->title(), QLatin1String(c.title));
    }
}

TEST_F(SpeakersTab, ChannelEqEditInvalidatesAComputedFir)
{
    auto tab = makeTab(6500);
    const TIAddr id{"device", "output", 1, "crossover-fir", "algorithm-id"};
    // If the node were missing, the writes and reads below would say nothing about the
    // invalidation.
    ASSERT_TRUE(working->contains(id));
    // One active EQ gives the table a row to switch, and its stored state must agree with the
    // variable active below.
    working->setChildCount(TIAddr{"device", "output", 1}, QStringLiteral("eq"), 1);
    working->setValue(TIAddr{"device", "output", 1, "eq", 0, "active"}, true);
    // An edit resets 3 to 0 but leaves 254 as it is, so the invalidation must look at the present
    // id and not simply write 0.
    struct Case
    {
        int before, after;
    } cases[] = {{3, 0}, {254, 254}};
    QAbstractItemModel *model = tab->channelEqEditors().at(1)->eqTableView()->model();
    ASSERT_GE(model->rowCount(), 1);
    // Mirrors the stored switch so that each case makes a real change: the first writes false, the
    // second true. Writing the value already there might cause no invalidation at all.
    bool active = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        working->setValue(id, c.before);
        // Shows that setting the id alone does not alter it, so a different value afterwards is
        // the effect of the EQ edit.
        ASSERT_EQ(working->value(id).toInt(), c.before);
        // Switching the EQ on or off changes the response.
        active = !active;
        // The edit goes through the table model, the way a user's edit does, and not straight into
        // the preset. Column 0 is the on/off switch.
        ASSERT_TRUE(model->setData(model->index(0, 0), active, Qt::EditRole));
        EXPECT_EQ(working->value(id).toInt(), c.after);
    }
}

TEST_F(SpeakersTab, CopyReplacesTheTargetsChannelEqs)
{
    auto tab = makeTab(6500);
    addPreset(QStringLiteral("target"), 6500, 4);
    // Row 0 is the working preset and row 1 the new one. The preset is fetched, changed and
    // written back with setPresetAt(), so the three EQs are in the project before the copy runs.
    auto target = manager.presets->presetAt(1, false);
    ASSERT_TRUE(target);
    target->setChildCount(TIAddr{"device", "output", 0}, QStringLiteral("eq"), 3);
    ASSERT_TRUE(manager.presets->setPresetAt(1, *target));
    // Two EQs against the target's three: the copy has to shrink the list on output 0, not just
    // overwrite the rows both have. These edits are made on the working preset in memory, and the
    // copy must take them from there.
    working->setChildCount(TIAddr{"device", "output", 0}, QStringLiteral("eq"), 2);
    working->setValue(TIAddr{"device", "output", 0, "eq", 1, "frequency"}, 1234.0);
    working->setChildCount(TIAddr{"device", "output", 2}, QStringLiteral("eq"), 1);

    OstTest::FakeDialogs dialogs;
    EXPECT_EQ(tab->copyButton()->text(), QStringLiteral("Copy Speaker Settings to ..."));
    // The menu is not opened here, so the signal that fills it is sent by hand. Of the two presets
    // it offers one, as a preset is no target for its own settings.
    Q_EMIT tab->copyMenu()->aboutToShow();
    const QList<QAction *> actions = tab->copyMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    actions.first()->trigger();
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Reads the target back from the project file, so the test sees what was stored and not an
    // object still held in memory.
    auto stored = OstTest::storedPresetNamed(file, QStringLiteral("target"));
    ASSERT_TRUE(stored);
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const TIAddr output{"device", "output", n};
        EXPECT_EQ(stored->childCount(output, QStringLiteral("eq")),
                  working->childCount(output, QStringLiteral("eq")));
    }
    EXPECT_DOUBLE_EQ(stored->value(TIAddr{"device", "output", 0, "eq", 1, "frequency"}).toDouble(), 1234.0);
}

TEST_F(SpeakersTab, NewImportsAMeasurementForThatOutput)
{
    auto tab = makeTab(6500);
    // The .spk bytes of a stored measurement, written to a file of their own.
    const int source = addMeasurement(QStringLiteral("source"), 2.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("woofer.spk"));
    QFile spk(path);
    ASSERT_TRUE(spk.open(QIODevice::WriteOnly));
    // The import reads this file by its path, so it is closed before the click; otherwise buffered
    // bytes might not be on disk yet.
    spk.write(manager.measurementList->readSpkBlob(source));
    spk.close();

    OstTest::FakeDialogs dialogs;
    // The answer must be queued before the click, since the dialog is requested and answered
    // inside it. The fake takes its reply for this open dialog from saveAnswers as well.
    dialogs.saveAnswers.append({path, QString()});
    tab->newButtons().at(2)->click();
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests.first().at(0), QStringLiteral("Import Measurement"));
    // The import adds a row, so the highest id must now lie above the source's. The stored source
    // keeps its own id, and the output must point to the copy.
    const int newest = sqlite(QStringLiteral("SELECT max(id) FROM measurements;")).toInt();
    EXPECT_GT(newest, source);
    EXPECT_EQ(working->value(OstTest::outAddr(2, "measurement-id")).toInt(), newest);
    EXPECT_EQ(tab->measurementCombos().at(2)->currentIndex(), manager.measurementList->rowOfId(newest));
}

// Every reset of the shared measurement list is a reload: each output keeps its measurement and shows it;
// only the output whose "New" was used takes the new one.
TEST_F(SpeakersTab, AResetOfTheMeasurementListChangesNoOtherOutput)
{
    auto tab = makeTab(6500);
    const int a = addMeasurement(QStringLiteral("a"), 2.0);
    const int b = addMeasurement(QStringLiteral("b"), 3.0);
    // No output refers to this one. It is there for the Clean Up case, which has to remove it
    // without disturbing the others.
    const int unused = addMeasurement(QStringLiteral("unused"), 4.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tweeter.spk"));
    QFile spk(path);
    ASSERT_TRUE(spk.open(QIODevice::WriteOnly));
    spk.write(manager.measurementList->readSpkBlob(a));
    spk.close();

    // Runs the dialog as the user pressing OK at once.
    struct AcceptingDialogs : OstTest::FakeDialogs
    {
        int exec(QDialog *dialog) override
        {
            // Besides returning the result, the fake calls accept(), so that whatever is tied to
            // the dialog's acceptance runs as it would after a click. The recorded pointer lets
            // the case confirm that one dialog was run.
            executed.append(dialog);
            dialog->accept();
            return QDialog::Accepted;
        }
    };
    const struct
    {
        const char *action;
        std::function<void()> run;
        // The output that should end with the newest measurement. -1 matches no output, so all
        // four must keep what they had.
        int newOutput;
    } cases[] = {
        {"list refreshed", [&] { manager.measurementList->refresh(); }, -1},
        {"New on output 2",
         [&] {
             OstTest::FakeDialogs dialogs;
             dialogs.saveAnswers.append({path, QString()});
             tab->newButtons().at(2)->click();
         },
         2},
        {"Clean Up",
         [&] {
             AcceptingDialogs dialogs;
             // The list of unused ids comes from the fixture's manager, so the case names the one
             // to be removed before it clicks.
             manager.unused = {unused};
             tab->cleanUpButtons().at(1)->click();
             EXPECT_EQ(dialogs.executed.size(), 1);
         },
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // Two outputs share b and one has no measurement, id 0, so a reload that mixes up outputs
        // or fills in a first row would show.
        const int ids[] = {a, b, 0, b};
        for (int n = 0; n < 4; ++n) {
            // The write may return false when the id is already stored, as in the second round for
            // outputs 0, 1 and 3; the comparison accepts that. Output 2 goes back to 0 after the
            // import case.
            ASSERT_TRUE(working->setValue(OstTest::outAddr(n, "measurement-id"), ids[n]) ||
                        working->value(OstTest::outAddr(n, "measurement-id")).toInt() == ids[n]);
            ASSERT_TRUE(tab->selectOutputMeasurement(n));
        }
        c.run();
        // Read after the action, because the import case creates this id during run(). In the
        // other cases it is not used.
        const int newest = sqlite(QStringLiteral("SELECT max(id) FROM measurements;")).toInt();
        for (int n = 0; n < 4; ++n) {
            const int expected = n == c.newOutput ? newest : ids[n];
            EXPECT_EQ(working->value(OstTest::outAddr(n, "measurement-id")).toInt(), expected) << n;
            EXPECT_EQ(tab->measurementCombos().at(n)->currentIndex(),
                      manager.measurementList->rowOfId(expected))
                << n;
        }
    }
    // A negative row means the id is gone from the list. This depends on Clean Up being the last
    // case.
    EXPECT_LT(manager.measurementList->rowOfId(unused), 0);
}

// Squeezed to the width the Designer's tab has beside a scroll bar, the row titles keep every word visible.
TEST_F(SpeakersTab, RowTitlesStayWholeInANarrowTab)
{
    const struct
    {
        int presetTypeId;
        int outputs;
        std::vector<QString> titles;
    } cases[] = {
        {6500, 4, {QStringLiteral("Measurement Dist."), QStringLiteral("Pre-FIR Delay")}},
        // The amplifier's crossover presets have a sampling-rate row above the distance.
        {4000, 2, {QStringLiteral("Sampling Rate"), QStringLiteral("Measurement Dist.")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.presetTypeId);
        auto tab = makeTab(c.presetTypeId, c.outputs);
        tab->resize(360, 900);
        tab->show();
        // The sizes are read after the window is exposed, since the layout has to have run at the
        // narrow width first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        for (const QString &title : c.titles) {
            SCOPED_TRACE(title.toStdString());
            QLabel *shown = nullptr;
            // Hidden pages may hold labels with the same text, so the search takes one that would
            // be visible within the tab.
            for (QLabel *label : tab->findChildren<QLabel *>())
                if (label->text() == title && label->isVisibleTo(tab.get()))
                    shown = label;
            ASSERT_TRUE(shown);
            const QFontMetrics metrics(shown->font());
            int widestWord = 0;
            for (const QString &word : title.split(QLatin1Char(' ')))
                widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
            // A wrapping label breaks between words, so it needs room for its widest word, for
            // example "Measurement" in "Measurement Dist."; a label that does not wrap needs the
            // whole title in one line. The height check below then catches a second line that is
            // cut off.
            const int needed = shown->wordWrap() ? widestWord : metrics.horizontalAdvance(title);
            EXPECT_GE(shown->contentsRect().width(), needed);
            EXPECT_GE(shown->contentsRect().height(), shown->heightForWidth(shown->contentsRect().width()));
        }
    }
}

// In the Designer's fixed-width tab, with the desktop's 9-point font, the measurement facts and their titles
// are shown whole.
TEST_F(SpeakersTab, MeasurementInfoStaysWholeInTheDesignersTab)
{
    auto tab = makeTab(6500);
    addMeasurement(QStringLiteral("woofer"), 123.4);
    // The new measurement is the last row of the list; choosing it in the combo fills the info
    // display.
    tab->measurementCombos().at(0)->setCurrentIndex(manager.measurementList->rowCount() - 1);
    QFont desktop = tab->font();
    // The text widths depend on the font, so its size is fixed here and not left to the machine
    // that runs the test.
    desktop.setPointSize(9);
    tab->setFont(desktop);
    // The tab widget's own frame takes a few pixels of its fixed width.
    tab->resize(OstGui::dpiScaled(410) - 6, 900);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    QFrame *info = nullptr;
    // The object name may occur on several pages, so the frame that would be visible within the
    // tab is taken.
    for (QFrame *frame : tab->findChildren<QFrame *>(QStringLiteral("MeasurementInfoDisplay")))
        if (frame->isVisibleTo(tab.get()))
            info = frame;
    ASSERT_TRUE(info);
    for (QLabel *label : info->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue; // the status icon
        SCOPED_TRACE(label->text().toStdString());
        const QRect room = label->contentsRect();
        // Without wrapping the whole text has to fit in one line, and the word-by-word checks
        // below do not apply.
        if (!label->wordWrap()) {
            EXPECT_GE(room.width(), label->fontMetrics().horizontalAdvance(label->text()));
            continue;
        }
        // A title may take two lines, but no word is cut and no line falls off the bottom.
        for (const QString &word : label->text().split(QLatin1Char(' ')))
            EXPECT_GE(room.width(), label->fontMetrics().horizontalAdvance(word));
        EXPECT_GE(room.height(), label->heightForWidth(room.width()));
    }
}
