// The FIR settings of one output on a real project: the strategy selector's writes, the element states by
// crossover type, activity and the crossover locks, the taps range, the latency texts, and both imports with
// their refusals.

#include "ui/editing/crossoverfireditor.h"

#include "core/dsp/itemfilters.h"

#include "core/preset/dpreset.h"
#include "tests/ui/editing/projectfixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "ui/editing/firchannelimportdialog.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/guihelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using Ost::TIAddr;

namespace {

// Address of one FIR setting of output n. For values with two edges, such as "order", index 0 is
// the low edge and 1 the high one.
TIAddr editorFir(int n, const char *tag, int index = 0)
{
    return TIAddr{"device", "output", n, "crossover-fir", tag, index};
}

// Address of one lock field of pair k; for "output-map" the index picks the lower (0) or the upper
// (1) band's output.
TIAddr editorLock(int k, const char *tag, int index = 0)
{
    return TIAddr{"device", "xover-lock", k, tag, index};
}

// Reads the stored coefficients. They lie in the output's own "fir" item, not below
// "crossover-fir" with the settings.
QVector<float> editorFirTaps(const Ost::DPreset &preset, int n)
{
    return preset.value(OstTest::outAddr(n, "fir")).value<QVector<float>>();
}

// Keeps the callbacks until told to run them, as a manager with a pending write does.
class LaterPresetManager : public OstTest::FakePresetManager
{
public:
    // Runs the callback at once unless "later" is set; then it is stored until runWaiting(). This
    // lets a test act between the request and the answer, for instance by destroying the editor.
    void afterWorkingPresetSaved(const std::function<void()> &callback) override
    {
        if (later)
            waiting.append(callback);
        else
            callback();
    }
    void runWaiting()
    {
        // The list is copied and cleared before the calls, so a callback that asks again joins the
        // next run and does not change the list being walked.
        const auto callbacks = waiting;
        waiting.clear();
        for (const auto &c : callbacks)
            c();
    }

    bool later = false;
    QList<std::function<void()>> waiting;
};

// Answers the channel dialog by choosing a preset row and a channel row before it is accepted.
class ChannelChooser : public OstTest::FakeDialogs
{
public:
    // Makes the selection in the dialog itself and then leaves the result to the base class. Any
    // other dialog goes straight to the base, since the cast gives null for it.
    int exec(QDialog *dialog) override
    {
        if (auto *d = qobject_cast<FirChannelImportDialog *>(dialog)) {
            d->presetList()->selectionModel()->select(d->presetList()->model()->index(presetRow, 1),
                                                      QItemSelectionModel::ClearAndSelect);
            // The channel row is looked up after the preset has been selected. Keep this order:
            // the channels on offer belong to a preset.
            d->channelList()->selectionModel()->select(d->channelModel()->index(channelRow),
                                                       QItemSelectionModel::ClearAndSelect);
        }
        return FakeDialogs::exec(dialog);
    }
    // Rows count from zero in the manager's preset list, where makeWorking() has put "work" at row
    // 0; presets a test adds follow from row 1.
    int presetRow = 0;
    int channelRow = 0;
};

// Fixture for the editor of output 1. The editor gets "later" as its manager, which shares the
// preset list of the fixture's own manager, so presets added there can be imported.
class FirEditor : public OstTest::ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // Settings go to the temporary directory, so the tests neither read nor change those of
        // the user running them.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, files.filePath(QStringLiteral("config")));
        // The import path is remembered in the settings; without this a path from an earlier test
        // could decide where the next dialog starts.
        QSettings().remove(QStringLiteral("firImportPath"));
        later.presets = manager.presets;
        later.measurementList = manager.measurementList;
    }
    void TearDown() override
    {
        // The pointer is dropped before the base class tears down, so the manager does not keep
        // pointing at the working preset.
        later.working = nullptr;
        ProjectTest::TearDown();
    }
    // The working preset: 6500 with three outputs, type Custom, output 1's FIR active.
    void makeWorking(int type = 4)
    {
        addPreset(QStringLiteral("work"), 6500, 3);
        // The preset just added is row 0 and becomes the working one. "later" needs its own
        // pointer to it, as it is a manager separate from the fixture's.
        takeWorking(0);
        later.working = working.get();
        working->setValue(TIAddr{"device", "xover-type"}, type);
        working->setValue(editorFir(1, "active"), true);
    }
    // Writes a file with exactly the bytes that a Python expression yields and returns its path.
    // The expression is pasted into the script, so it must be a complete bytes value such as
    // b'1\n'. A failed run is reported, but the path is returned all the same.
    QString pythonFile(const QString &name, const QString &bytesExpression)
    {
        const QString path = files.filePath(name);
        QProcess py;
        // With -c the script's own name takes argv[0], so the path after the script is argv[1].
        // Passing it as an argument avoids quoting it inside the script.
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys; open(sys.argv[1], 'wb').write(%1)").arg(bytesExpression), path});
        EXPECT_TRUE(py.waitForFinished(60000));
        EXPECT_EQ(py.exitCode(), 0);
        return path;
    }

    QTemporaryDir files;
    LaterPresetManager later;
};

} // namespace

TEST_F(FirEditor, StrategySelectorWritesActivityAndOrigin)
{
    makeWorking();
    // An active FIR with id 254 puts the selector on row 2, whose page tells how many taps are
    // stored.
    working->setValue(editorFir(1, "algorithm-id"), 254);
    working->setValue(OstTest::outAddr(1, "fir"), QVariant::fromValue(QVector<float>{0.5f, 0.25f}));
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    EXPECT_EQ(editor.strategySelector()->currentIndex(), 2);
    EXPECT_EQ(editor.optionsStack()->currentIndex(), 2);
    EXPECT_EQ(editor.importedInfoLabel()->text(), QStringLiteral("Using FIR with 2 taps."));

    // Row 1 replaces the id 254 by 0 and leaves the FIR active.
    editor.strategySelector()->setCurrentIndex(1);
    EXPECT_EQ(working->value(editorFir(1, "algorithm-id")).toInt(), 0);
    EXPECT_TRUE(working->value(editorFir(1, "active")).toBool());
    EXPECT_EQ(editor.optionsStack()->currentIndex(), 1);
    editor.strategySelector()->setCurrentIndex(2);
    EXPECT_EQ(working->value(editorFir(1, "algorithm-id")).toInt(), 254);
    // Going to row 1 and back has not cost the imported coefficients: the selector writes the id,
    // not the taps.
    EXPECT_EQ(editorFirTaps(*working, 1), (QVector<float>{0.5f, 0.25f}));
    // Row 0 is the inactive state, expressed through the "active" flag.
    editor.strategySelector()->setCurrentIndex(0);
    EXPECT_FALSE(working->value(editorFir(1, "active")).toBool());
    EXPECT_EQ(editor.optionsStack()->currentIndex(), 0);

    // The selector follows the preset without writing back.
    working->setValue(editorFir(1, "active"), true);
    // The id 3 also belongs to row 1, but choosing that row by hand would write 0. A write-back
    // from the update below would therefore show as 3 turning into 0.
    working->setValue(editorFir(1, "algorithm-id"), 3);
    editor.updateStrategySelector();
    EXPECT_EQ(editor.strategySelector()->currentIndex(), 1);
    EXPECT_EQ(working->value(editorFir(1, "algorithm-id")).toInt(), 3);

    // Orders are shown one below their value.
    working->setValue(editorFir(1, "order", 1), 16);
    // Order 16 is row 15, and in the other direction row 0 stores order 1.
    EXPECT_EQ(editor.highOrderBox()->currentIndex(), 15);
    editor.lowOrderBox()->setCurrentIndex(0);
    EXPECT_EQ(working->value(editorFir(1, "order", 0)).toInt(), 1);
}

TEST_F(FirEditor, ElementStatesFollowTypeActivityAndLowPassOnly)
{
    makeWorking();
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    // Two crossover types have no FIR settings at all, so the whole editor goes away. The preset
    // write alone is enough; no refresh() follows.
    for (int type : {0, 3}) {
        working->setValue(TIAddr{"device", "xover-type"}, type);
        EXPECT_TRUE(editor.isHidden()) << type;
    }
    // Set before the type changes, because the smoothing box checked below depends on this flag.
    working->setValue(editorFir(1, "equalize-measurement"), true);
    working->setValue(TIAddr{"device", "xover-type"}, 2);
    EXPECT_FALSE(editor.isHidden());
    // Type 2 takes away these controls one by one, while the editor as a whole is shown again.
    for (QWidget *w : std::initializer_list<QWidget *>{editor.strategySelector(), editor.allowLatencyBox(),
                                                      editor.targetSplBox(), editor.equalizeMeasurementBox(),
                                                      editor.irWindowingBox(), editor.irWindowLeftParam()})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    // The smoothing box follows the "equalize-measurement" value, even though the check box for
    // that value is hidden at this type.
    EXPECT_FALSE(editor.smoothingBox()->isHidden());
    working->setValue(editorFir(1, "equalize-measurement"), false);
    EXPECT_TRUE(editor.smoothingBox()->isHidden());

    // Both locks are opened first, since a closed one would disable its box whatever the type is.
    working->setValue(TIAddr{"device", "delay-locked"}, false);
    working->setValue(TIAddr{"device", "spl-locked"}, false);
    working->setValue(TIAddr{"device", "xover-type"}, 4);
    EXPECT_FALSE(editor.strategySelector()->isHidden());
    EXPECT_TRUE(editor.allowLatencyBox()->isEnabled());
    working->setValue(TIAddr{"device", "delay-locked"}, true);
    EXPECT_FALSE(editor.allowLatencyBox()->isEnabled());
    // The delay lock acts on the latency box alone; the target SPL has its own lock, which is
    // still open.
    EXPECT_TRUE(editor.targetSplBox()->isEnabled());
    // The left window parameter stays in place but is disabled for windowing 1; value 2 opens it.
    working->setValue(editorFir(1, "ir-windowing"), 1);
    EXPECT_FALSE(editor.irWindowLeftParam()->isEnabled());
    working->setValue(editorFir(1, "ir-windowing"), 2);
    EXPECT_TRUE(editor.irWindowLeftParam()->isEnabled());

    // The check box shows the opposite of the stored flag: low-pass-only true means the low
    // cut-off is unchecked. The three fields of the low edge close with it, and the high edge
    // stays as it was.
    working->setValue(editorFir(1, "low-pass-only"), true);
    EXPECT_FALSE(editor.lowCutOffCheckBox()->isChecked());
    EXPECT_FALSE(editor.lowFrequencyBox()->isEnabled());
    EXPECT_FALSE(editor.lowCharacteristicBox()->isEnabled());
    EXPECT_FALSE(editor.lowOrderBox()->isEnabled());
    EXPECT_TRUE(editor.highFrequencyBox()->isEnabled());
    EXPECT_TRUE(editor.highOrderBox()->isEnabled());
    // Checking the box writes the inverse, false, and opens the low edge again.
    editor.lowCutOffCheckBox()->click();
    EXPECT_FALSE(working->value(editorFir(1, "low-pass-only")).toBool());
    EXPECT_TRUE(editor.lowFrequencyBox()->isEnabled());

    // Inactive: every edge disabled, the Custom rows shown disabled.
    working->setValue(editorFir(1, "active"), false);
    EXPECT_FALSE(editor.highFrequencyBox()->isEnabled());
    EXPECT_FALSE(editor.lowCutOffCheckBox()->isEnabled());
    // Visibility follows the type, still 4, and enabling follows the activity; so the row is there
    // but cannot be used.
    EXPECT_FALSE(editor.equalizeMeasurementBox()->isHidden());
    EXPECT_FALSE(editor.equalizeMeasurementBox()->isEnabled());
}

// An output can stand in two pairs: as the upper band of one, which governs its low edge, and as
// the lower band of another, which governs its high edge.
TEST_F(FirEditor, CrossoverLocksOfTheFirstPairNamingTheOutput)
{
    makeWorking();
    working->setChildCount(TIAddr{"device"}, QStringLiteral("xover-lock"), 3);
    // Entry 0 of the map is the lower band's output and entry 1 the upper band's.
    auto map = [this](int k, int lo, int hi) {
        working->setValue(editorLock(k, "output-map", 0), lo);
        working->setValue(editorLock(k, "output-map", 1), hi);
    };
    // Output 1 is the upper band in pairs 0 and 2 and the lower band in pair 1. Its low edge
    // therefore follows pair 0 and its high edge pair 1.
    map(0, 0, 1);
    map(1, 1, 2);
    map(2, 2, 1);
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    // With no lock set yet the editor owns both edges.
    EXPECT_TRUE(editor.lowFrequencyBox()->isEnabled());
    EXPECT_TRUE(editor.lowCutOffCheckBox()->isEnabled());

    // Pair 2 also names output 1 as the upper band, but pair 0 comes first.
    working->setValue(editorLock(2, "frequency-locked"), true);
    EXPECT_TRUE(editor.lowFrequencyBox()->isEnabled());
    // A set lock closes the field here, while the same flag opens the row in the pair's own
    // control, so one frequency is edited in one place.
    working->setValue(editorLock(0, "frequency-locked"), true);
    EXPECT_FALSE(editor.lowFrequencyBox()->isEnabled());
    // The cut-off check box closes with the frequency. The order has a flag of its own and stays
    // open.
    EXPECT_FALSE(editor.lowCutOffCheckBox()->isEnabled());
    EXPECT_TRUE(editor.lowOrderBox()->isEnabled());
    EXPECT_TRUE(editor.highFrequencyBox()->isEnabled());

    // As the lower band of pair 1.
    working->setValue(editorLock(1, "order-locked"), true);
    // Pair 1 locks the order only, and only on the high edge: the high frequency and the low order
    // are untouched.
    EXPECT_FALSE(editor.highOrderBox()->isEnabled());
    EXPECT_TRUE(editor.highFrequencyBox()->isEnabled());
    EXPECT_TRUE(editor.lowOrderBox()->isEnabled());
}

TEST_F(FirEditor, TapsRangeLatencyAndTexts)
{
    makeWorking();
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    // For the working preset of type 6500 the upper limit is 2048 taps.
    EXPECT_EQ(editor.tapsBox()->maximum(), 2048);
    EXPECT_EQ(editor.allowLatencyLabel()->text(), QStringLiteral("Target Latency (w/o 2.54 ms system)"));
    // No characteristic in the context: the unknown one's default gain of 22.88 dB.
    EXPECT_EQ(editor.targetSplLabel()->toolTip(), QStringLiteral("Target SPL @ 0 dBu analog in / -22.9 dBFS digital in"));

    // Changes the device type in place; refresh() then works out the limits and texts again.
    working->setPresetTypeId(2100);
    editor.refresh();
    EXPECT_EQ(editor.tapsBox()->minimum(), 128);
    // The limit falls from 2048 to 513 with the new type, and the label no longer gives a system
    // latency in figures.
    EXPECT_EQ(editor.tapsBox()->maximum(), 513);
    EXPECT_EQ(editor.allowLatencyLabel()->text(), QStringLiteral("Target Latency"));
    EXPECT_EQ(editor.allowLatencyBox()->toolTip(), QStringLiteral("+ system latency"));

    editor.setNominalLatency(300);
    // Two boxes show the latency, so they must change together.
    EXPECT_EQ(editor.latencyBox()->value(), 300);
    EXPECT_EQ(editor.latencyBox2()->value(), 300);
    // An empty value is not the same as a latency of zero: the boxes say so in words.
    editor.setNominalLatency(std::nullopt);
    EXPECT_EQ(editor.latencyBox()->text(), QStringLiteral("not computed"));
    EXPECT_EQ(editor.latencyBox2()->text(), QStringLiteral("not computed"));
}

TEST_F(FirEditor, FileImportStoresTheTapsReversedAndRemembersThePath)
{
    makeWorking();
    OstTest::FakeDialogs dialogs;
    // The result given to the import dialog that follows the file selection.
    dialogs.execResult = QDialog::Accepted;
    // Four numbers, one per line, the last without a line end, which must not cost that tap.
    const QString path = pythonFile(QStringLiteral("four.txt"), QStringLiteral("b'0.1\\n0.2\\n0.3\\n0.4'"));
    // The file selection takes its answer from this list too, although it opens a file.
    dialogs.saveAnswers.append({path, QString()});
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    editor.importFileButton()->click();
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    // Of a recorded request, entry 0 is the title, 1 the starting path and 2 the filter.
    EXPECT_EQ(dialogs.openRequests.first().at(0), QStringLiteral("Import FIR Coefficients..."));
    EXPECT_EQ(dialogs.openRequests.first().at(2), QStringLiteral("Text files (*.txt *.csv)"));
    // The first number of the file becomes the last tap: 0.1, 0.2, 0.3, 0.4 is stored as 0.4, 0.3,
    // 0.2, 0.1.
    EXPECT_EQ(editorFirTaps(*working, 1), (QVector<float>{0.4f, 0.3f, 0.2f, 0.1f}));
    EXPECT_EQ(editor.importedInfoLabel()->text(), QStringLiteral("Using FIR with 4 taps."));
    EXPECT_EQ(QSettings().value(QStringLiteral("firImportPath")).toString(), path);
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // The next import starts there; a cancelled dialog writes nothing.
    dialogs.execResult = QDialog::Rejected;
    // A file is chosen here as well; it is the import dialog after it that is cancelled.
    dialogs.saveAnswers.append({pythonFile(QStringLiteral("two.txt"), QStringLiteral("b'1\\n2\\n'")), QString()});
    editor.importFileButton()->click();
    EXPECT_EQ(dialogs.openRequests.last().at(1), path);
    EXPECT_EQ(editorFirTaps(*working, 1).size(), 4);
    // Choosing a file does not change the remembered path; a completed import does, so it still
    // names four.txt.
    EXPECT_EQ(QSettings().value(QStringLiteral("firImportPath")).toString(), path);
}

TEST_F(FirEditor, FileImportRefusals)
{
    makeWorking();
    OstTest::FakeDialogs dialogs;
    dialogs.execResult = QDialog::Accepted;
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    // Whatever the preset holds at the start must still be there after each refusal.
    const QVector<float> before = editorFirTaps(*working, 1);

    // This file is never created. The message gives the name without its directory.
    dialogs.saveAnswers.append({files.filePath(QStringLiteral("gone.txt")), QString()});
    editor.importFileButton()->click();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.last().icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.boxes.last().title, QStringLiteral("FIR Import Error"));
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("The file gone.txt could not be read."));
    // An unreadable file ends the import before the import dialog comes up.
    EXPECT_TRUE(dialogs.executed.isEmpty());

    // Even when accepted, no coefficients and non-numbers store nothing.
    for (const char *bytes : {"b''", "b'0.1\\nnan\\n'"}) {
        // The dialog is set to accept, so it is the editor that must refuse an empty file and a
        // "nan" among the numbers.
        dialogs.saveAnswers.append({pythonFile(QStringLiteral("bad.txt"), QLatin1String(bytes)), QString()});
        editor.importFileButton()->click();
    }
    EXPECT_EQ(editorFirTaps(*working, 1), before);

    // Longer than the device takes (no context: 2048 taps).
    dialogs.saveAnswers.append(
        {pythonFile(QStringLiteral("long.txt"), QStringLiteral("b'0.001\\n' * 5000")), QString()});
    editor.importFileButton()->click();
    // The second box in all: the missing file raised the first and this length the second. The
    // empty and non-numeric files raised none.
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes.last().title, QStringLiteral("FIR Import Error"));
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("The FIR has 5000 taps; this device takes at most 2048."));
    EXPECT_EQ(editorFirTaps(*working, 1), before);
    // None of the refused files became the starting place for the next import.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("firImportPath")));
}

TEST_F(FirEditor, ChannelImportCopiesTheChosenFir)
{
    makeWorking();
    auto source = OstTest::builtInPreset(6500, 3);
    // Twice the rate of the working preset, so a copy from this source has to be confirmed.
    source->setValue(TIAddr{"device", "samplerate"}, 96000);
    source->setValue(editorFir(2, "active"), true);
    source->setValue(editorFir(2, "algorithm-id"), 3);
    source->setValue(OstTest::outAddr(2, "fir"), QVariant::fromValue(QVector<float>{0.75f, 0.5f, 0.25f, 0.0f}));
    source->setValue(editorFir(0, "active"), true);
    source->setValue(editorFir(0, "algorithm-id"), 254);
    // Two taps more than the 2048 the device takes, on channel 0.
    source->setValue(OstTest::outAddr(0, "fir"), QVariant::fromValue(QVector<float>(2050, 0.01f)));
    source->setValue(editorFir(1, "active"), true);
    source->setValue(editorFir(1, "algorithm-id"), 3);
    // Exactly the limit, on channel 1, to show that 2048 itself is still accepted.
    source->setValue(OstTest::outAddr(1, "fir"), QVariant::fromValue(QVector<float>(2048, 0.02f)));
    // An empty row has to be there before a preset is inserted.
    ASSERT_TRUE(manager.presets->appendEmptyRow());
    ASSERT_TRUE(manager.presets->insertPreset(QStringLiteral("source 96k"), *source));
    auto same = OstTest::builtInPreset(6500, 3);
    same->setValue(editorFir(2, "active"), true);
    same->setValue(editorFir(2, "algorithm-id"), 3);
    same->setValue(OstTest::outAddr(2, "fir"), QVariant::fromValue(QVector<float>{0.5f, 0.25f}));
    // The copy without a question at the end rests on this source having the rate of the working
    // preset, so the test stops here if it has not.
    ASSERT_EQ(Ost::presetSampleRate(same.get()), 48000.0);
    ASSERT_TRUE(manager.presets->appendEmptyRow());
    ASSERT_TRUE(manager.presets->insertPreset(QStringLiteral("source 48k"), *same));
    const QString question =
        QStringLiteral("The FIR was made for 96000 Hz; this preset runs at 48000 Hz. Copy it anyway?");

    ChannelChooser dialogs;
    dialogs.execResult = QDialog::Accepted;
    // Row 1 is "source 96k", since "work" holds row 0; channel row 2 is the output with four taps.
    dialogs.presetRow = 1;
    dialogs.channelRow = 2;
    CrossoverFirEditor editor(&later, working.get(), 1);
    editor.refresh();
    const QVector<float> before = editorFirTaps(*working, 1);
    // Another sample rate: asked first, copied only on yes.
    dialogs.buttons = {QMessageBox::No};
    editor.importChannelButton()->click();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.last().icon, QMessageBox::Question);
    EXPECT_EQ(dialogs.boxes.last().text, question);
    EXPECT_EQ(dialogs.boxes.last().buttons, QMessageBox::Yes | QMessageBox::No);
    // The answer No leaves the old coefficients in place.
    EXPECT_EQ(editorFirTaps(*working, 1), before);
    dialogs.buttons = {QMessageBox::Yes};
    editor.importChannelButton()->click();
    EXPECT_EQ(dialogs.boxes.size(), 2);
    // The waiting cursor set for the import must be gone once it ends.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Unlike the file import, a copy from another channel keeps the order of the taps.
    EXPECT_EQ(editorFirTaps(*working, 1), (QVector<float>{0.75f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(editor.importedInfoLabel()->text(), QStringLiteral("Using FIR with 4 taps."));

    // 2048 taps fit this device, 2050 do not (and are not asked about).
    dialogs.boxes.clear();
    dialogs.buttons = {QMessageBox::Yes};
    dialogs.channelRow = 1;
    editor.importChannelButton()->click();
    EXPECT_EQ(editorFirTaps(*working, 1), QVector<float>(2048, 0.02f));
    // One box, and it is the question about the rate: 2048 taps raise no complaint about the
    // length.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.last().text, question);
    dialogs.boxes.clear();
    dialogs.channelRow = 0;
    editor.importChannelButton()->click();
    // The single box is the refusal, so the length is checked before the rate. Asking first would
    // let the user agree to a copy that is then refused.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("The FIR has 2050 taps; this device takes at most 2048."));
    // The 2048 taps of the previous copy are still there.
    EXPECT_EQ(editorFirTaps(*working, 1).size(), 2048);

    // The same sample rate: copied without a question.
    dialogs.boxes.clear();
    // Row 2 is "source 48k".
    dialogs.presetRow = 2;
    dialogs.channelRow = 2;
    editor.importChannelButton()->click();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(editorFirTaps(*working, 1), (QVector<float>{0.5f, 0.25f}));
}

TEST_F(FirEditor, ChannelImportAfterTheEditorIsGoneOnlyRestoresTheCursor)
{
    makeWorking();
    OstTest::FakeDialogs dialogs;
    dialogs.execResult = QDialog::Accepted;
    // From here on callbacks wait, as if the working preset were still being written.
    later.later = true;
    auto editor = std::make_unique<CrossoverFirEditor>(&later, working.get(), 1);
    editor->importChannelButton()->click();
    ASSERT_EQ(later.waiting.size(), 1);
    // The cursor shows the wait from the click until the callback runs.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // The editor goes while its callback is still queued. The callback must notice this and not
    // touch the editor, yet it still has to take back the cursor, which belongs to the whole
    // application.
    editor.reset();
    later.runWaiting();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.executed.isEmpty());

    // With the editor alive the dialog comes once the preset is saved.
    CrossoverFirEditor alive(&later, working.get(), 1);
    alive.importChannelButton()->click();
    // The click alone opens nothing: the dialog must not come before the preset is saved.
    EXPECT_TRUE(dialogs.executed.isEmpty());
    later.runWaiting();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialogs.executed.size(), 1);
}

// In the Designer's narrow tab every title of the FIR settings shows whole, on two lines where it must.
TEST_F(FirEditor, TitlesShowWholeInANarrowTab)
{
    makeWorking();
    // The tab is fixed in width, whatever its pages would need; the text in the program's size.
    QWidget tab;
    tab.setFixedWidth(OstGui::dpiScaled(360));
    QFont font = tab.font();
    // A size in pixels makes the text widths independent of the default font size on the machine
    // running the test.
    font.setPixelSize(OstGui::dpiScaled(12));
    tab.setFont(font);
    auto *layout = new QVBoxLayout(&tab);
    // Created with new because the layout hands it to the tab as a child, and the tab deletes it.
    auto *owned = new CrossoverFirEditor(&later, working.get(), 1);
    layout->addWidget(owned);
    CrossoverFirEditor &editor = *owned;
    editor.refresh();
    // Brings page 1 of the options to the front; the labels of a page that is not current are not
    // visible and would be skipped below.
    editor.findChild<QStackedWidget *>(QStringLiteral("optionsStack"))->setCurrentIndex(1);
    tab.show();
    // The labels have their final sizes only once the window is laid out, so the test stops if it
    // does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    auto *smoothing = editor.findChild<QLabel *>(QStringLiteral("sourceCurveSmoothingBandwidthLabel"));
    ASSERT_NE(smoothing, nullptr);
    bool smoothingSeen = false;
    // At type 3 the editor hides itself, so its labels are passed over in that round.
    for (int type : {1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        working->setValue(TIAddr{"device", "xover-type"}, type);
        editor.refresh();
        // Lets pending layout work finish before sizes are read.
        QCoreApplication::processEvents();
        smoothingSeen = smoothingSeen || smoothing->isVisible();
        for (const QFormLayout *form : editor.findChildren<QFormLayout *>()) {
            for (int r = 0; r < form->rowCount(); ++r) {
                QLayoutItem *item = form->itemAt(r, QFormLayout::LabelRole);
                // A row may have no label item, or one that is not a QLabel; both end as null and
                // are skipped.
                const auto *label = item ? qobject_cast<const QLabel *>(item->widget()) : nullptr;
                if (!label || !label->isVisible())
                    continue;
                // Measures the text at the label's real width, with height to spare. A wrapping
                // title that needs more lines than it got fails on the height, and one that does
                // not wrap fails on the width.
                const QRect needed = label->fontMetrics().boundingRect(
                    QRect(0, 0, label->contentsRect().width(), 10000), label->wordWrap() ? Qt::TextWordWrap : 0,
                    label->text());
                EXPECT_LE(needed.width(), label->contentsRect().width()) << label->text().toStdString();
                EXPECT_LE(needed.height(), label->contentsRect().height()) << label->text().toStdString();
            }
        }
    }
    // Labels out of sight are skipped, so without this the test could pass with the smoothing
    // title never measured.
    EXPECT_TRUE(smoothingSeen);
}
