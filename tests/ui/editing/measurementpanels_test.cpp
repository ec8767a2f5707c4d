// The measurement facts under an output's selector and the clean-up of unused measurements, on a real project
// file.

#include "ui/editing/measurementcleanupdialog.h"
#include "ui/editing/measurementinfodisplay.h"

#include "core/dsp/itemfilters.h"
#include "core/dsp/sampledresponse.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <boost/math/constants/constants.hpp>

#include <cmath>
#include <complex>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// A unit impulse delayed by delayMs, as `bins` bins from 0 to fs/2.
Ost::SampledResponse delayedImpulse(double fs, quint64 bins, double delayMs)
{
    // The grid counts in radians per second. The highest bin lies at fs/2, which is pi * fs, and
    // the bins - 1 gaps share it evenly: 48000 Hz with 8193 bins gives 24000 / 8192 = 2.93 Hz or
    // 18.41 rad/s for each. At least two bins are needed, as one would divide by zero.
    Ost::SampledResponse r;
    const double step = boost::math::double_constants::pi * fs / double(bins - 1);
    r.grid = Ost::FrequencyGrid{fs, bins, step, 0.0};
    r.values.resize(bins);
    // A pure delay leaves the magnitude at 1 and turns the phase back in proportion to the
    // frequency; the division by 1000 turns milliseconds into seconds.
    for (quint64 k = 0; k < bins; ++k)
        r.values[k] = std::polar(1.0f, float(-double(k) * step * delayMs / 1000.0));
    return r;
}

// Adds measurements to the list of the project fixture and reads the database beside it, so a test
// can compare what a widget shows with what is stored. Rows and ids are different things: row 0 is
// the built-in flat response, so added measurements start at row 1, while SQL statements and the
// list of unused measurements need the id from column 0.
class MeasurementPanels : public OstTest::ProjectTest
{
protected:
    // The new measurement's row.
    int add(const QString &name, double fs, quint64 bins, double delayMs = 2.5)
    {
        const int row = manager.measurementList->addMeasurement(name, delayedImpulse(fs, bins, delayMs));
        EXPECT_GE(row, 0);
        return row;
    }
    int idAt(int row) const { return manager.measurementList->index(row, 0).data().toInt(); }
    QString count() const { return sqlite(QStringLiteral("SELECT count(*) FROM measurements;")); }
};

} // namespace

TEST_F(MeasurementPanels, StatusSaysWhyAMeasurementIsUnfit)
{
    auto preset48 = OstTest::builtInPreset(6500, 1);
    // The expected tips quote the rate of the preset, so the table holds only for 48 kHz.
    ASSERT_DOUBLE_EQ(Ost::presetSampleRate(preset48.get()), 48000.0);
    // The required count follows the rate of the measurement, not of the preset: 8193 bins at 48
    // kHz and twice the intervals, 2 * 8192 + 1 = 16385, at 96 kHz. So 8192 is one short, and
    // 10000 would do at 48 kHz but not at 96. Each impulse starts at 2.5 ms; a distance of 3.0 ms
    // lies beyond it and warns, while an equal 2.5 ms passes. The first three rows use 0.0, so
    // only their own reason can apply.
    struct Case
    {
        const char *name;
        double fs;
        quint64 bins;
        double distanceMs;
        const char *picture;
        QString tip;
    } cases[] = {
        {"lower rate", 44100, 8193, 0.0, "warning32",
         "Measurements used for computing FIRs should at least have\nthe sampling rate of the current preset "
         "(48.0 kHz).\n"},
        {"too few samples", 48000, 8192, 0.0, "warning32",
         "At a sampling rate of 48.0 kHz, we recommend using\na measurement with at least 8193 samples.\n"},
        {"too few at 96 kHz", 96000, 10000, 0.0, "warning32",
         "At a sampling rate of 96.0 kHz, we recommend using\na measurement with at least 16385 samples.\n"},
        {"microphone farther than the impulse", 48000, 8193, 3.0, "warning32",
         "The detected offset is smaller than\nthe specified microphone distance."},
        {"fit", 48000, 8193, 2.5, "check32", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int row = add(QString::fromLatin1(c.name), c.fs, c.bins);
        MeasurementInfoDisplay panel(manager.measurementList, preset48.get());
        panel.setMeasurementDistance(c.distanceMs);
        panel.setMeasurementRow(row);
        EXPECT_TRUE(panel.statusPicture().contains(QLatin1String(c.picture))) << panel.statusPicture().toStdString();
        EXPECT_EQ(panel.statusIcon()->toolTip(), c.tip);
        EXPECT_EQ(panel.samplesLabel()->text(), QString::number(c.bins));
        EXPECT_EQ(panel.samplingRateLabel()->text(), QString::number(c.fs / 1000, 'f', 1) + " kHz");
        // Applies to the last two rows. There 2.5 ms is exactly 120 samples, so the start found in
        // the impulse can match the text without a rounding difference.
        if (c.fs == 48000 && c.bins == 8193)
            EXPECT_EQ(panel.impulseStartLabel()->text(), QStringLiteral("2.5 ms"));
    }
}

TEST_F(MeasurementPanels, PresetRateChangesReevaluateAtOnce)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    const int row = add(QStringLiteral("m"), 48000, 8193);
    MeasurementInfoDisplay panel(manager.measurementList, preset.get());
    panel.setMeasurementRow(row);
    EXPECT_TRUE(panel.statusPicture().contains(QLatin1String("check32")));
    // The same measurement becomes unfit only because the preset now runs faster. No method of the
    // panel is called in between, so the new status must come from the change in the preset
    // itself.
    preset->setValue(TIAddr{"device", "samplerate"}, 96000);
    ASSERT_DOUBLE_EQ(Ost::presetSampleRate(preset.get()), 96000.0);
    EXPECT_TRUE(panel.statusPicture().contains(QLatin1String("warning32")));
    EXPECT_TRUE(panel.statusIcon()->toolTip().contains(QLatin1String("(96.0 kHz)")));
    // Row 0 is the built-in flat response: nothing to show.
    panel.setMeasurementRow(0);
    EXPECT_EQ(panel.samplesLabel()->text(), QStringLiteral("-"));
    EXPECT_EQ(panel.samplingRateLabel()->text(), QStringLiteral("- kHz"));
    EXPECT_EQ(panel.offsetLabel()->text(), QStringLiteral("- ms"));
    EXPECT_TRUE(panel.statusPicture().contains(QLatin1String("block32")));
    // The built-in response has no voltage that could be stored, so the box must not accept an
    // entry.
    EXPECT_FALSE(panel.voltageBox()->isEnabled());
    EXPECT_DOUBLE_EQ(panel.voltageBox()->value(), 0.01);
}

TEST_F(MeasurementPanels, VoltageEditIsStoredAndShownByEveryPanel)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    // A second measurement beside the edited one, so the comparison of all voltages further down
    // also covers a row that no panel shows.
    add(QStringLiteral("a"), 48000, 8193);
    const int row = add(QStringLiteral("b"), 48000, 8193);
    const int id = idAt(row);
    // This goes past the list straight into the database, so the list has to be refreshed before
    // the panels read it.
    sqlite(QStringLiteral("UPDATE measurements SET measurement_voltage = 2.83 WHERE id = %1;").arg(id));
    manager.measurementList->refresh();
    const QString before = sqlite(QStringLiteral("SELECT group_concat(measurement_voltage) FROM measurements;"));
    MeasurementInfoDisplay first(manager.measurementList, preset.get());
    MeasurementInfoDisplay second(manager.measurementList, preset.get());
    // The row is looked up again by id after the refresh instead of trusting the number that add()
    // returned.
    first.setMeasurementRow(manager.measurementList->rowOfId(id));
    second.setMeasurementRow(manager.measurementList->rowOfId(id));
    EXPECT_DOUBLE_EQ(first.voltageBox()->value(), 2.83);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT group_concat(measurement_voltage) FROM measurements;")), before)
        << "loading never stores";

    // Only the first panel is edited. The second has no link to it except the shared list, so it
    // can show 4.0 only if the list passes the change on.
    first.voltageBox()->setValue(4.0);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT measurement_voltage FROM measurements WHERE id=%1;").arg(id)),
              QStringLiteral("4.0"));
    EXPECT_DOUBLE_EQ(second.voltageBox()->value(), 4.0);
}

TEST_F(MeasurementPanels, CleanUpRemovesTheSelectedUnusedMeasurements)
{
    for (const char *name : {"used", "one", "two", "three"})
        add(QString::fromLatin1(name), 48000, 8193);
    // The manager reports these ids as unused; "used" is left out and must therefore never be
    // offered.
    for (const char *name : {"one", "two", "three"})
        manager.unused << sqlite(QStringLiteral("SELECT id FROM measurements WHERE name = '%1';").arg(name)).toInt();
    // Must exist before exec(): it takes the place of the modal loop, so exec() returns at once
    // and the test can press the buttons itself. It also records the dialogs and message boxes.
    OstTest::FakeDialogs dialogs;
    MeasurementCleanUpDialog dialog(&manager);
    dialog.exec();
    ASSERT_EQ(dialogs.executed.size(), 1);
    ASSERT_FALSE(dialog.measurementListView()->isHidden());
    QAbstractItemModel *names = dialog.measurementListView()->model();
    ASSERT_EQ(names->rowCount(), 3);
    EXPECT_EQ(names->index(1, 0).data().toString(), QStringLiteral("two"));
    // Everything unused is selected at the start, so the user takes out what should stay.
    EXPECT_EQ(dialog.measurementListView()->selectionModel()->selectedRows().size(), 3);
    EXPECT_EQ(dialog.buttonBox()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Remove Selected Measurements"));
    // Row 1 is "two". It is unused as well, and it survives only because it is no longer selected.
    dialog.measurementListView()->selectionModel()->select(names->index(1, 0), QItemSelectionModel::Deselect);
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT group_concat(name) FROM measurements ORDER BY id;")),
              QStringLiteral("used,two"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(MeasurementPanels, CleanUpWithNothingToRemoveCancelOrALateAnswer)
{
    add(QStringLiteral("a"), 48000, 8193);
    add(QStringLiteral("b"), 48000, 8193);
    OstTest::FakeDialogs dialogs;
    {
        // Every measurement is used.
        MeasurementCleanUpDialog dialog(&manager);
        dialog.exec();
        EXPECT_EQ(dialog.label()->text(), QStringLiteral("There are no unused measurements in this project."));
        EXPECT_TRUE(dialog.measurementListView()->isHidden());
        // With nothing to remove there is nothing to cancel either, so OK is the only button and
        // merely closes the dialog.
        EXPECT_EQ(dialog.buttonBox()->standardButtons(), QDialogButtonBox::Ok);
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(count(), QStringLiteral("2"));
    }
    // Rows 1 and 2 are the two added measurements, as row 0 is the built-in one.
    manager.unused = {idAt(1), idAt(2)};
    {
        MeasurementCleanUpDialog dialog(&manager);
        dialog.exec();
        dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(count(), QStringLiteral("2"));
    }
    // From here on the manager keeps the dialog's callback in "pending" instead of answering at
    // once, and the test decides when the answer arrives.
    manager.answerLater = true;
    {
        // Closed while the project was still being prepared: the answer leaves it alone.
        auto *dialog = new MeasurementCleanUpDialog(&manager);
        dialog->exec();
        const QString preparing = dialog->label()->text();
        dialog->reject();
        // The answer reaches a dialog that is already rejected. Text and list must stay as they
        // were, and the OK click that follows must not remove anything.
        manager.pending(manager.unused);
        EXPECT_EQ(dialog->label()->text(), preparing);
        EXPECT_EQ(dialog->measurementListView()->model(), nullptr);
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        delete dialog;
        // Now the dialog is gone. The callback must notice this and neither touch the deleted
        // object nor remove a measurement.
        manager.pending(manager.unused);
        EXPECT_EQ(count(), QStringLiteral("2"));
    }
}

TEST_F(MeasurementPanels, FailedRemovalIsNamedInAWarning)
{
    add(QStringLiteral("keep"), 48000, 8193);
    add(QStringLiteral("stuck"), 48000, 8193);
    add(QStringLiteral("gone"), 48000, 8193);
    manager.unused = {idAt(2), idAt(3)};
    // The trigger makes the database refuse to delete this one row, while the deletion of others
    // still works.
    sqlite(QStringLiteral("CREATE TRIGGER stuck BEFORE DELETE ON measurements WHEN old.name = 'stuck' "
                          "BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    OstTest::FakeDialogs dialogs;
    MeasurementCleanUpDialog dialog(&manager);
    dialog.exec();
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    // "gone" comes after "stuck" in the list of ids, so its absence shows that one failure does
    // not stop the rest.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT group_concat(name) FROM measurements ORDER BY id;")),
              QStringLiteral("keep,stuck"));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.at(0).text, QStringLiteral("These measurements could not be removed:\nstuck"));
    // A partial failure leads to the warning but still closes the dialog as accepted.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
