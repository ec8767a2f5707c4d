// The delay editors: samples and their derived units, ranges, odd counts and the 192 kHz sum label.
// Expected texts from /usr/bin/python3 with c = 331.3 * sqrt(1 + 20 / 273.15), fs = 48000:
// round(0.50 / c * fs) = 70; 70 / fs -> 1.46 ms, 501 mm, 0.50 m, 1.64 ft.

#include "ui/editing/delay192editor.h"
#include "ui/editing/delayeditor.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/ui/editing/editingfixture.h"
#include "ui/editing/uipresetconnector.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

// The five boxes of an editor, looked up by object name. A name that is not found gives null, and
// the boxes stay the editor's own, so this must not be used after the editor is gone.
struct DelayBoxes
{
    explicit DelayBoxes(DelayEditor &e)
        : samples(e.findChild<QSpinBox *>(QStringLiteral("delaySamplesBox"))),
          ms(e.findChild<QDoubleSpinBox *>(QStringLiteral("delayMsBox"))),
          mm(e.findChild<QDoubleSpinBox *>(QStringLiteral("delayMmBox"))),
          m(e.findChild<QDoubleSpinBox *>(QStringLiteral("delayMBox"))),
          ft(e.findChild<QDoubleSpinBox *>(QStringLiteral("delayFtBox")))
    {
    }
    // The boxes whose values are calculated from the sample count.
    QList<QDoubleSpinBox *> derived() const { return {ms, mm, m, ft}; }

    QSpinBox *samples;
    QDoubleSpinBox *ms;
    QDoubleSpinBox *mm;
    QDoubleSpinBox *m;
    QDoubleSpinBox *ft;
};

} // namespace

TEST(DelayEditor, AMetreValueBecomesAnEvenSampleCountShownInEveryUnit)
{
    DelayEditor editor;
    DelayBoxes b(editor);
    // Stops here if a box was not found, before the pointers are used.
    ASSERT_TRUE(b.samples && b.ms && b.mm && b.m && b.ft);
    editor.setRange(0, 48000);
    editor.setDerivedUnitsReadOnly(false);
    QSignalSpy changed(&editor, &AbstractPresetValueEditor::valueChanged);
    b.m->setValue(0.50);
    // Setting the metres also refreshes the other boxes; one signal shows that those updates do
    // not come back as edits.
    ASSERT_EQ(changed.count(), 1);
    // 0.50 m takes 69.93 samples, and the value sent is the whole count 70, not the metres.
    EXPECT_EQ(changed.at(0).at(0).value<QVariant>(), QVariant(70));
    EXPECT_EQ(editor.value(), 70);
    EXPECT_EQ(b.samples->text(), QStringLiteral("70 smp"));
    EXPECT_EQ(b.ms->text(), QStringLiteral("1.46 ms"));
    EXPECT_EQ(b.mm->text(), QStringLiteral("501 mm"));
    EXPECT_EQ(b.m->text(), QStringLiteral("0.50 m"));
    EXPECT_EQ(b.ft->text(), QStringLiteral("1.64 ft"));

    // 1.45 ms is 69.6 samples: the same count, nothing emitted and the typed value kept.
    b.ms->setValue(1.45);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(editor.value(), 70);
    // The box is not corrected to 1.46, as the count behind it did not change.
    EXPECT_EQ(b.ms->value(), 1.45);

    // Each derived unit converts back.
    const struct
    {
        QDoubleSpinBox *box;
        double typed;
        int samples;
    } back[] = {{b.ms, 2.0, 96}, {b.mm, 1000, 140}, {b.ft, 1.0, 42}};
    // At 48 kHz 2.0 ms is 96 samples, 1000 mm is 139.85 and becomes 140, and 1 ft is 42.63 and
    // ends on the even 42.
    for (const auto &c : back) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        c.box->setValue(c.typed);
        EXPECT_EQ(editor.value(), c.samples);
    }
}

TEST(DelayEditor, OddCountsLoseTheirOddPartTowardZeroUnlessAllowed)
{
    DelayEditor editor;
    DelayBoxes b(editor);
    editor.setRange(-100, 100);
    const struct
    {
        bool oddAllowed;
        int value;
        int shown;
    } cases[] = {{false, 7, 6}, {false, -5, -4}, {false, 8, 8}, {true, 7, 7}, {true, -5, -5}};
    // Without odd counts 7 becomes 6 and -5 becomes -4, not -6: the magnitude shrinks on both
    // sides of zero. Even values pass unchanged.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Set before the value, since the trimming happens when a value is set.
        editor.setOddSamplesAllowed(c.oddAllowed);
        editor.setValue(c.value);
        EXPECT_EQ(editor.value(), c.shown);
        // A step of 2 keeps the arrows on even counts; with odd ones allowed it is 1.
        EXPECT_EQ(b.samples->singleStep(), c.oddAllowed ? 1 : 2);
    }
}

TEST(DelayEditor, RangeAllowsOneSampleMoreAndFollowsInEveryUnit)
{
    DelayEditor editor;
    DelayBoxes b(editor);
    editor.setRange(0, 480);
    EXPECT_EQ(b.samples->minimum(), 0);
    // The samples box goes one past the given maximum, but the derived boxes end at the maximum
    // itself: 480 samples at 48 kHz are 10 ms.
    EXPECT_EQ(b.samples->maximum(), 481);
    EXPECT_DOUBLE_EQ(b.ms->minimum(), 0);
    EXPECT_DOUBLE_EQ(b.ms->maximum(), 10);
    const double c = editor.speedOfSound();
    EXPECT_NEAR(c, 343.2146, 1e-4);
    // Each tolerance is half of the last digit the box shows: 0.5 for whole millimetres, 0.005 for
    // two decimals.
    EXPECT_NEAR(b.mm->maximum(), c * 10, 0.5);
    EXPECT_NEAR(b.m->maximum(), c * 0.01, 0.005);
    EXPECT_NEAR(b.ft->maximum(), c * 0.01 / 0.3048, 0.005);
    // The extra sample is beyond the derived boxes' ranges: clamping them sends nothing back.
    editor.setOddSamplesAllowed(true);
    // The wider range first lets 481 in with the derived boxes showing it unclamped. Going back to
    // 480 then has to clamp the milliseconds from 10.02 to 10.
    editor.setRange(0, 960);
    editor.setValue(481);
    QSignalSpy changed(&editor, &AbstractPresetValueEditor::valueChanged);
    editor.setRange(0, 480);
    EXPECT_EQ(changed.count(), 0);
    // The clamped 10 ms would be 480 samples; had it been sent back, the value would have dropped
    // by one.
    EXPECT_EQ(editor.value(), 481);
    EXPECT_DOUBLE_EQ(b.ms->value(), 10);
}

TEST(DelayEditor, SampleRateAndReadOnlyStates)
{
    DelayEditor editor;
    DelayBoxes b(editor);
    editor.setRange(0, 96000);
    editor.setValue(480);
    QSignalSpy changed(&editor, &AbstractPresetValueEditor::valueChanged);
    // The count is what is kept: 480 samples stay 480 and become 5 ms instead of 10, so no change
    // is reported.
    editor.setSampleRate(96000);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(b.ms->text(), QStringLiteral("5.00 ms"));
    // Coarse decimals change the display to one place, not the value.
    editor.setCoarseDecimals(true);
    EXPECT_EQ(b.ms->text(), QStringLiteral("5.0 ms"));
    EXPECT_EQ(b.ft->decimals(), 1);

    // After construction only the samples box is editable and the metre box is hidden.
    DelayEditor fresh;
    DelayBoxes f(fresh);
    EXPECT_FALSE(f.samples->isReadOnly());
    EXPECT_TRUE(f.m->isHidden());
    // A read-only box takes no focus and is drawn as a read-out on the window's colour, so nothing invites
    // typing into it, whatever style sheet there is or is not.
    for (QDoubleSpinBox *box : f.derived()) {
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        // Without keyboard tracking a number being typed is not reported digit by digit.
        EXPECT_FALSE(box->keyboardTracking());
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(box->hasFrame());
        EXPECT_EQ(box->palette().base().color(), box->palette().window().color());
    }
    EXPECT_NE(f.samples->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(f.samples->hasFrame());
    EXPECT_NE(f.samples->palette().base().color(), f.samples->palette().window().color());
    // Editing allowed again does not open the derived units.
    fresh.setReadOnly(false);
    // Read-only for the editor and for the derived units are two separate states; clearing the
    // first leaves the second.
    for (QDoubleSpinBox *box : f.derived())
        EXPECT_TRUE(box->isReadOnly());
    fresh.setDerivedUnitsReadOnly(false);
    for (QDoubleSpinBox *box : f.derived()) {
        EXPECT_FALSE(box->isReadOnly());
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
        EXPECT_NE(box->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(box->hasFrame());
        // Once editable, a derived box has to look like the samples box again.
        EXPECT_EQ(box->palette().base().color(), f.samples->palette().base().color());
    }
    // The arrows are a matter of looks: the boxes stay editable and keep their frame without them.
    fresh.setDerivedUnitArrows(false);
    for (QDoubleSpinBox *box : f.derived()) {
        EXPECT_FALSE(box->isReadOnly());
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        EXPECT_TRUE(box->hasFrame());
    }
    // The samples box is not a derived unit and keeps its arrows.
    EXPECT_EQ(f.samples->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    // Read-only for the whole editor overrides the derived units having been opened above.
    fresh.setReadOnly(true);
    EXPECT_TRUE(f.samples->isReadOnly());
    EXPECT_EQ(f.samples->focusPolicy(), Qt::NoFocus);
    for (QDoubleSpinBox *box : f.derived()) {
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
    }
    // Five digits and the unit fit beside the arrows.
    EXPECT_GT(f.samples->minimumWidth(),
              f.samples->fontMetrics().horizontalAdvance(QStringLiteral("00000 smp")));
    // The metre box, hidden since construction, can be brought up this way.
    fresh.setUnitsVisible(false, true, false, true);
    EXPECT_TRUE(f.ms->isHidden());
    EXPECT_FALSE(f.mm->isHidden());
    EXPECT_TRUE(f.ft->isHidden());
    EXPECT_FALSE(f.m->isHidden());
}

TEST(DelayEditor, BoundToAPresetDelay)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    const Ost::TIAddr delay = OstTest::outAddr(0, "delay");
    preset->setValue(delay, 96);
    auto *connector = new UiPresetConnector(preset.get());
    DelayEditor editor;
    DelayBoxes b(editor);
    // bind() ties the editor to the address; the preset's value and range are in the editor after
    // reload() below.
    connector->bind(&editor, delay);
    connector->addRangeCheckedBox(&editor);
    connector->reload();
    // One more than the item's maximum, by the same extra sample as in the range test above.
    EXPECT_EQ(b.samples->maximum(), 65535);
    EXPECT_EQ(b.ms->text(), QStringLiteral("2.00 ms"));
    // An edit in the box goes through the editor and the connector into the preset.
    b.samples->setValue(480);
    EXPECT_EQ(preset->value(delay).toInt(), 480);
    EXPECT_FALSE(editor.property("isRangeViolated").toBool());
    // The one sample above the item's maximum is refused by the preset and the editor shows its value again.
    OstTest::LogCapture log;
    // The box takes this value because it is its own maximum, so the refusal has to come from the
    // preset.
    b.samples->setValue(65535);
    EXPECT_EQ(preset->value(delay).toInt(), 480);
    // Editor and preset agree again after the refusal; otherwise the box would show a delay the
    // preset does not hold.
    EXPECT_EQ(editor.value(), 480);
    // One failed write gives one log line, so restoring the old value does not cause another
    // failure.
    EXPECT_EQ(log.count(QStringLiteral("Fail writing /device[0]/output[0]/delay[0] to preset: restoring")),
              1);
}

TEST(Delay192Editor, SumLabelInTheChosenUnit)
{
    OstGui::Delay192Editor editor;
    auto *label = editor.findChild<QLabel *>(QStringLiteral("delaySumLabel"));
    auto *units = editor.findChild<QComboBox *>(QStringLiteral("delayUnitBox"));
    ASSERT_TRUE(label && units);
    // Without a sum there is nothing to show, so the label starts hidden.
    EXPECT_TRUE(label->isHidden());
    editor.setSumDelay(1920);
    EXPECT_FALSE(label->isHidden());
    // The unit is taken from the selector's current text, which the label must match.
    EXPECT_EQ(label->text(), QStringLiteral("Σ 10.00 ") + units->currentText());
    // 1920 samples at 192 kHz: 10 ms, 3.43 m, 11.26 ft, 480 samples at 48 kHz.
    const struct
    {
        int unit;
        const char *number;
    } cases[] = {{OstGui::Delay192Editor::Millimetres, "3432"},
                 {OstGui::Delay192Editor::Metres, "3.432"},
                 {OstGui::Delay192Editor::Feet, "11.26"},
                 {OstGui::Delay192Editor::Samples, "480"},
                 {OstGui::Delay192Editor::Samples192k, "1920"}};
    // The sum is set once, above; changing the unit alone must rewrite the label. At about 343.21
    // m/s, 10 ms are 3.432 m.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        editor.setUnit(c.unit);
        EXPECT_EQ(label->text(),
                  QStringLiteral("Σ %1 %2").arg(QLatin1String(c.number), units->currentText()));
    }
    // Samples at the editor's rate are whole samples, rounded down.
    editor.setSampleRate(44100);
    editor.setUnit(OstGui::Delay192Editor::Samples);
    // 1920 samples at 192 kHz are 441 at 44.1 kHz.
    EXPECT_EQ(label->text(), QStringLiteral("Σ 441 ") + units->currentText());
    // Taking the sum away hides the label again.
    editor.setSumDelay(std::nullopt);
    EXPECT_TRUE(label->isHidden());
}

TEST(Delay192Editor, ValueTravelsAsSamplesAt192k)
{
    OstGui::Delay192Editor editor;
    auto *box = editor.findChild<QDoubleSpinBox *>(QStringLiteral("delayValueBox"));
    ASSERT_TRUE(box);
    // Range and value are counted in samples at 192 kHz, so this allows one second.
    editor.setRange(0, 192000);
    editor.setValue(1920);
    // 1920 / 192 samples per millisecond = 10; the box starts out in milliseconds.
    EXPECT_EQ(box->value(), 10.0);
    QSignalSpy changed(&editor, &AbstractPresetValueEditor::valueChanged);
    box->setValue(2.5);
    ASSERT_EQ(changed.count(), 1);
    // 2.5 ms times 192 is 480. The signal carries the count, not the milliseconds in the box.
    EXPECT_EQ(changed.at(0).at(0).value<QVariant>().toInt(), 480);
    EXPECT_EQ(editor.value(), 480);
}
