/*
 * Checks the input selector, the curve check boxes, the extra curve picker and the whole plot
 * group against a preset tree that each test fills itself. A test usually writes channel counts,
 * types and measurements into the preset, builds a simulation on it and then a widget on that
 * simulation, so later preset writes reach the widget through the objects already in place. The
 * picker answers within the call, while the group's curves are finished from the event loop, so
 * tests that look at them wait until the group is idle. Reference measurements and filter
 * responses come from external numpy and scipy runs instead of the code under test.
 */
#include "core/binary/presettreeutils.h"
#include "core/dsp/itemfilters.h"
#include "logic/curves/curveresponse.h"
#include "logic/curves/signalflowsim.h"
#include "logic/presets/inputchoices.h"
#include "tests/logic/curves/responsefixture.h"
#include "tests/ui/kit/fakedialogs.h"
#include "tests/ui/plots/plotgrouptestsupport.h"
#include "ui/kit/extendedbusyanimation.h"
#include "ui/plots/extracurvepicker.h"
#include "ui/plots/plotgroup.h"
#include "ui/plots/plotgroupcontrol.h"
#include "ui/plots/plotgroupplots.h"
#include "ui/plots/specialitems.h"

#include <qwt_plot_curve.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace OstTest;
using Tav::FullCurveId;

namespace {

// Root of the device's part of the preset; the counts of its "output" and "input" children decide
// how many channels a test has.
const Ost::TIAddr kGroupDevice{"device"};

// Ids compare by value, so a freshly built one can look up a plot's curve or stand in an expected
// set. The same kind number can carry a different caption on each side: kind 4 is "Total" for
// both, for instance, while 9 is used here for inputs only.
FullCurveId grpIn(int kind, int i)
{
    return FullCurveId{kind, FullCurveId::Input, i};
}

FullCurveId grpOut(int kind, int n)
{
    return FullCurveId{kind, FullCurveId::Output, n};
}

// The simulation of a preset whose description has no input EQ.
class NoInputEqSim : public Tav::SignalFlowSim
{
public:
    using Tav::SignalFlowSim::SignalFlowSim;
    bool hasInputEq() const override { return false; }
};

// The group's turns between busy and idle, each with what the group showed as it turned.
class BusyTurns : public QObject
{
public:
    // Filled by position in eventFilter, so the order of the fields must stay in step with the
    // braces there.
    struct Turn
    {
        bool enabled;
        bool overlayShown;
        bool complete;
    };

    // The group is borrowed and must outlive this object. Only turns made after construction are
    // recorded, so create it before the edit that is expected to make the group busy.
    explicit BusyTurns(PlotGroup *group) : m_group(group) { group->installEventFilter(this); }

    // Turns the event loop until the group has turned busy and idle again; false when that took over ms.
    bool waitUntilIdleAgain(int ms = 60000)
    {
        // The group may already have been through both turns inside the preset write. Entering the
        // loop then would wait for a quit that nobody sends, until the timeout.
        if (!idleAgain()) {
            QEventLoop loop;
            m_loop = &loop;
            // The loop is the timer's context object, so a timeout still pending when the loop
            // goes out of scope is dropped with it.
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
            // The loop is a local, and turns that come after this wait must not call quit on it.
            m_loop = nullptr;
        }
        // The loop ends the same way on a quit and on a timeout; asking again tells the two apart.
        return idleAgain();
    }

    // Oldest first and never emptied, so a second wait on the same object would still see the
    // turns of the first.
    QVector<Turn> turns;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The change event arrives while the group is turning, so the overlay and the completeness
        // are read at that very moment and not after things have settled.
        if (watched == m_group && event->type() == QEvent::EnabledChange) {
            turns.append(
                {m_group->isEnabled(), m_group->busyOverlay()->isVisible(), m_group->areAllCurvesComplete()});
            if (m_loop && idleAgain())
                m_loop->quit();
        }
        // The group still has to handle its own event, so nothing is filtered out.
        return false;
    }

private:
    // Looks at the first and the latest turn: {busy} is not enough, {busy, idle} is, and {busy,
    // idle, busy} is not again until another idle follows.
    bool idleAgain() const { return turns.size() >= 2 && !turns.first().enabled && turns.last().enabled; }

    PlotGroup *m_group;
    QEventLoop *m_loop = nullptr;
};

class PlotGroupTest : public ResponseFixture
{
protected:
    // Writes one channel per entry, the entry being its type. The inputs' types come last because
    // adding and typing outputs can itself change the inputs, as the input selector test shows.
    void setTypes(const QVector<int> &inputs, const QVector<int> &outputs)
    {
        preset->setChildCount(kGroupDevice, QStringLiteral("output"), outputs.size());
        preset->setChildCount(kGroupDevice, QStringLiteral("input"), inputs.size());
        for (int n = 0; n < outputs.size(); ++n) {
            preset->setValue(output(n).child("inputtype"), outputs[n]);
            // Identity FIRs keep the designs out of the way.
            preset->setValue(output(n).child("crossover-fir").child("active"), false);
        }
        for (int i = 0; i < inputs.size(); ++i)
            preset->setValue(Ost::inputPath(i).child("inputtype"), inputs[i]);
    }

    // Two inputs (types 3, 4) and six outputs: input 0 feeds outputs 0, 1, 4 and 5, input 1 outputs 1, 2 and 3.
    // Outputs 0 and 1 have measurements, and the project one extra measurement, all written by numpy.
    void makeProject()
    {
        // Types decide the routing: an output of type 3 or 4 listens to the input of that type,
        // and output 1 with type 5 to both. That gives input 0 the outputs 0, 1, 4 and 5.
        setTypes({3, 4}, {3, 5, 4, 4, 3, 3});
        preset->setValue(output(0).child("measurement-id"), importSpk(model, "m0", 100.0, 2000.0));
        preset->setValue(output(1).child("measurement-id"), importSpk(model, "m1", 1500.0, 18000.0));
        importSpk(manager->extraMeasurementModel(), "extra", 50.0, 10000.0);
    }

    // Writes a band-pass measurement file, imports it into the given list and returns its id. The
    // 8193 bins are the number of values that tests later expect of the extra curve. Each name
    // becomes a file name, so use a different one for each import within a test.
    int importSpk(Tav::MeasurementListModel *list, const char *name, double low, double high)
    {
        const QString file = path(QLatin1String(name) + QStringLiteral(".spk"));
        runComplexOracle(QStringLiteral("bandpass_spk"), QJsonObject{{"path", file},
                                                                     {"bins", 8193},
                                                                     {"fs", 48000.0},
                                                                     {"delay", 24},
                                                                     {"low", low},
                                                                     {"high", high},
                                                                     {"order", 2},
                                                                     {"scale", 0.8}});
        // A function that returns a value cannot use the fatal ASSERT macros, so a failed import
        // is recorded and the test runs on.
        if (list->importSpkFiles(file) < 0)
            ADD_FAILURE() << "measurement not imported";
        // The id is read back as the highest one in the list's own table, which is the new
        // measurement only straight after the import.
        return sqlite(manager->databaseName(), QStringLiteral("SELECT max(id) FROM %1;").arg(list->tableName()))
            .toInt();
    }

    // Captions in the order of the panel's boxes, which lets a test check the offer and its order
    // in one comparison.
    static QStringList boxTexts(const PlotGroupControl *control)
    {
        QStringList texts;
        for (const QCheckBox *box : control->checkBoxes())
            texts << box->text();
        return texts;
    }

    // Both halves count: no shown curve is waiting for its computation, and the user can operate
    // the group again.
    static bool idle(const PlotGroup &group) { return group.areAllCurvesComplete() && group.isEnabled(); }

    FakeSelectedInput window;
};

} // namespace

// --- Input selector and curve panel ---------------------------------------------------------------------

TEST_F(PlotGroupTest, TheInputSelectorHasOneRowPerInputInInputOrder)
{
    // The captions below follow from the types: 7 reads "AES 1", 8 "AES 2", 4 "Analog 2" and 10
    // "Dante 1".
    setTypes({7, 8}, {7, 8});
    PlotGroupControl control(preset.get(), &window);
    QComboBox *selector = control.inputSelector();
    QAbstractItemModel *rows = selector->model();
    auto texts = [&] {
        QStringList t;
        for (int r = 0; r < rows->rowCount(); ++r)
            t << rows->index(r, 0).data().toString();
        return t;
    };
    EXPECT_EQ(texts(), (QStringList{"AES 1", "AES 2"}));
    // The user role carries the input's type number, not its row.
    EXPECT_EQ(rows->index(1, 0).data(Qt::UserRole).toInt(), 8);
    EXPECT_FALSE(rows->index(1, 0).data(Qt::ToolTipRole).isValid());
    selector->setCurrentIndex(1);
    // Watched from here on because removing and inserting rows would show the right texts too, but
    // could move the selection away from input 1.
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inputChanged(&control, &PlotGroupControl::currentInputChanged);

    // Row r is input r: a type change keeps the rows and the current one.
    preset->setValue(Ost::inputPath(1).child("inputtype"), 4);
    EXPECT_EQ(texts(), (QStringList{"AES 1", "Analog 2"}));
    EXPECT_EQ(control.currentInput(), 1);
    EXPECT_EQ(inputChanged.count(), 0);
    // Two inputs of the same type stay two rows with equal captions; rows are told apart by
    // position, never by type.
    preset->setValue(Ost::inputPath(1).child("inputtype"), 7);
    EXPECT_EQ(texts(), (QStringList{"AES 1", "AES 1"}));
    EXPECT_EQ(removed.count(), 0);

    // The rules give a preset one input per output type.
    preset->setChildCount(kGroupDevice, QStringLiteral("output"), 3);
    preset->setValue(output(2).child("inputtype"), 10);
    ASSERT_EQ(preset->childCount(kGroupDevice, QStringLiteral("input")), 3);
    preset->setValue(Ost::inputPath(2).child("inputtype"), 10);
    QStringList captions;
    // The expected captions are read back from the preset, so the comparison holds whatever types
    // the rules gave the first two inputs.
    for (int i = 0; i < 3; ++i)
        captions << Tav::inputTypeCaptions.value(preset->value(Ost::inputPath(i).child("inputtype")).toInt());
    EXPECT_EQ(texts(), captions);
    EXPECT_EQ(texts().last(), QStringLiteral("Dante 1"));
    EXPECT_EQ(control.currentInput(), 1);
    EXPECT_EQ(removed.count(), 0);
    // Removing outputs may take inputs along. The selector has to match the number of inputs that
    // is left, whatever that is.
    preset->setChildCount(kGroupDevice, QStringLiteral("output"), 1);
    EXPECT_EQ(rows->rowCount(), preset->childCount(kGroupDevice, QStringLiteral("input")));
}

// Covers three rules of the panel: a set of ticks applied together is one state change, a new
// offer keeps the ticks it still contains, and headers can be restyled in place.
TEST_F(PlotGroupTest, TickingEmitsOnceAndAnOfferDropsWhatItNoLongerHas)
{
    setTypes({3}, {3});
    PlotGroupControl control(preset.get(), &window);
    // Key -1 holds the input's own curves, and a key from 0 up those of that output.
    QMultiMap<int, FullCurveId> groups;
    groups.insert(-1, grpIn(4, 0));
    // A QMultiMap returns the newest value of a key first, so kind 4, inserted second, is listed
    // as "Total" ahead of kind 0, "Measurement".
    for (int b : {0, 1}) {
        groups.insert(b, grpOut(0, b));
        groups.insert(b, grpOut(4, b));
    }
    control.setCurves(groups, nullptr);
    // Newest first within a group, the input's group first.
    EXPECT_EQ(boxTexts(&control), (QStringList{"Total", "Total", "Measurement", "Total", "Measurement"}));
    EXPECT_EQ(control.outputHeaders().size(), 2);

    QSignalSpy state(&control, &PlotGroupControl::stateChanged);
    // Five boxes change but one signal is expected, so a listener redraws once with the complete
    // set and never sees a half-ticked state.
    control.setCheckedCurves({grpIn(4, 0), grpOut(0, 0), grpOut(4, 0), grpOut(0, 1), grpOut(4, 1)});
    EXPECT_EQ(state.count(), 1);
    for (const QCheckBox *box : control.checkBoxes())
        EXPECT_TRUE(box->isChecked());
    control.checkBoxes().first()->setChecked(false);
    EXPECT_EQ(state.count(), 2);
    EXPECT_FALSE(control.checkedCurves().contains(grpIn(4, 0)));

    // Output 1 leaves the offer and its two ticks go with it. The count stays at 2: dropping ticks
    // this way is silent, so whoever calls setCurves must read the checked set afterwards.
    groups.remove(1);
    control.setCurves(groups, nullptr);
    EXPECT_EQ(state.count(), 2);
    EXPECT_EQ(control.checkedCurves(), (QSet<FullCurveId>{grpOut(0, 0), grpOut(4, 0)}));
    EXPECT_EQ(control.outputHeaders().size(), 1);

    // One entry per header, each a name and whether that output is muted.
    control.setOutputHeaders({{QStringLiteral("Left"), true}});
    const QLabel *header = control.outputHeaders().first();
    EXPECT_TRUE(header->text().contains(QStringLiteral("://resources/mono/speakermute32.png")));
    EXPECT_EQ(header->styleSheet(), QStringLiteral("color: #056a8c;"));
    EXPECT_EQ(header->toolTip(), QStringLiteral("Left is muted"));
    // An empty list puts the existing header back to its plain look. The label is the one fetched
    // above, so the panel must restyle its headers here and not replace them.
    control.setOutputHeaders({});
    EXPECT_EQ(header->styleSheet(), QStringLiteral("color: #2b1803"));
    EXPECT_EQ(header->toolTip(), QStringLiteral("Select curves to be shown for "));
}

TEST_F(PlotGroupTest, TheFollowButtonFollowsTheDesignersInput)
{
    setTypes({3, 4, 7}, {3, 4, 7});
    PlotGroupControl control(preset.get(), &window);
    // The selection moves to 2 while the button is still off, so the panel stays at input 0.
    window.select(2);
    EXPECT_EQ(control.currentInput(), 0); // off
    // Switching the button on catches up at once with the selection made earlier; no further
    // select is needed.
    control.followButton()->setChecked(true);
    EXPECT_EQ(control.currentInput(), 2);
    window.select(1);
    EXPECT_EQ(control.currentInput(), 1);
    // With no input selected there is nothing to follow, so the panel keeps its last one.
    window.select(-1);
    EXPECT_EQ(control.currentInput(), 1);
}

// --- Extra curve -----------------------------------------------------------------------------------------

TEST_F(PlotGroupTest, TheExtraCurveIsTheMeasurementTimesTheGain)
{
    makeProject();
    Tav::SignalFlowSim sim(preset.get(), model);
    ExtraCurvePicker picker(manager->extraMeasurementModel(), &sim);
    // With a measurement in the list, the picker starts on the first row but switched off, so its
    // curve is empty until the box is ticked.
    ASSERT_EQ(picker.curveSelector()->currentIndex(), 0);
    EXPECT_TRUE(picker.checkBox()->isEnabled());
    EXPECT_TRUE(picker.extraCurve().values.empty()); // off
    EXPECT_FALSE(picker.offsetGainBox()->isEnabled());
    QSignalSpy changed(&picker, &ExtraCurvePicker::curveChanged);
    picker.checkBox()->setChecked(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(picker.offsetGainBox()->isEnabled());
    const Ost::SampledResponse base = picker.extraCurve();
    ASSERT_EQ(base.values.size(), 8193u);
    // 6 dB is a factor of 10^(6/20) = 1.9952623. The values are compared exactly, so the gain has
    // to be applied as one single-precision factor to the unchanged measurement, not on top of an
    // earlier gain.
    picker.offsetGainBox()->setValue(6.0);
    const Ost::SampledResponse raised = picker.extraCurve();
    ASSERT_EQ(raised.values.size(), base.values.size());
    for (std::size_t i = 0; i < base.values.size(); i += 97)
        ASSERT_EQ(raised.values[i], base.values[i] * 1.9952623f) << i;
    // The box clamps to its range of -99.9 to 99.9 instead of rejecting the value.
    picker.offsetGainBox()->setValue(150.0);
    EXPECT_DOUBLE_EQ(picker.offsetGainBox()->value(), 99.9);
    picker.offsetGainBox()->setValue(-150.0);
    EXPECT_DOUBLE_EQ(picker.offsetGainBox()->value(), -99.9);
    EXPECT_EQ(picker.curveId(), grpIn(8, 0));

    // Losing the selection switches it off.
    picker.curveSelector()->setCurrentIndex(-1);
    EXPECT_FALSE(picker.isChecked());
    EXPECT_FALSE(picker.checkBox()->isEnabled());
}

TEST_F(PlotGroupTest, AnImportedFileBecomesTheExtraCurve)
{
    // The import stores its path in the user's settings, so they are redirected to the test's own
    // directory before anything reads or writes them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("config")));
    setTypes({3}, {3});
    Tav::SignalFlowSim sim(preset.get(), model);
    Tav::MeasurementListModel *extras = manager->extraMeasurementModel();
    ExtraCurvePicker picker(extras, &sim);
    ASSERT_EQ(extras->rowCount(), 0);
    // An empty list leaves nothing to show, so the curve cannot be switched on.
    EXPECT_FALSE(picker.checkBox()->isEnabled());
    FakeDialogs dialogs;
    QSignalSpy changed(&picker, &ExtraCurvePicker::curveChanged);
    // No answer is queued yet, which counts as a cancel: the dialog was requested, but the curve
    // stays off and nothing is signalled.
    picker.newButton()->click(); // cancelled
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests.first().at(0), QStringLiteral("Import Extra Curve"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(picker.isChecked());

    const QString file = path(QStringLiteral("picked.spk"));
    runComplexOracle(QStringLiteral("bandpass_spk"), QJsonObject{{"path", file}, {"bins", 1025}, {"fs", 48000.0},
                                                                 {"delay", 4}, {"low", 100.0}, {"high", 5000.0},
                                                                 {"order", 2}, {"scale", 0.5}});
    // The answer must be queued before the click, because the click runs the whole import before
    // it returns.
    dialogs.saveAnswers.append({file, QString()});
    picker.newButton()->click();
    ASSERT_EQ(extras->rowCount(), 1);
    EXPECT_EQ(picker.curveSelector()->currentIndex(), 0);
    // Importing through the picker also selects the new measurement and switches the curve on; the
    // user does not have to tick the box.
    EXPECT_TRUE(picker.isChecked());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(picker.extraCurve().values.size(), 1025u);
    EXPECT_EQ(QSettings().value(QStringLiteral("measurementPath")).toString(), file);
}

// A reset of the extra measurements (another import, a project loaded) keeps the user's measurement and
// whether the curve is on; a measurement that is gone switches it off.
TEST_F(PlotGroupTest, AResetOfTheListKeepsThePickersChoice)
{
    makeProject();
    Tav::MeasurementListModel *extras = manager->extraMeasurementModel();
    importSpk(extras, "second", 200.0, 8000.0);
    // The third import is at row 2, and its id is kept to delete it at the end.
    const int removed = importSpk(extras, "third", 300.0, 6000.0);
    Tav::SignalFlowSim sim(preset.get(), model);
    ExtraCurvePicker picker(extras, &sim);
    const struct
    {
        int row;
        bool on;
    } choices[] = {{0, false}, {1, true}, {1, false}, {0, true}};
    // Covers on and off for two different rows, so neither falling back to row 0 nor always
    // switching the curve off would pass.
    for (const auto &c : choices) {
        picker.curveSelector()->setCurrentIndex(c.row);
        picker.checkBox()->setChecked(c.on);
        extras->refresh();
        EXPECT_EQ(picker.curveSelector()->currentIndex(), c.row) << c.row << c.on;
        EXPECT_EQ(picker.isChecked(), c.on) << c.row << c.on;
        EXPECT_EQ(picker.extraCurve().values.empty(), !c.on) << c.row << c.on;
    }

    // The last choice left the box ticked, so row 2 is selected with the curve on. Deleting it
    // then has to clear the selection instead of sliding on to a neighbouring measurement.
    picker.curveSelector()->setCurrentIndex(2);
    ASSERT_TRUE(picker.isChecked());
    extras->removeMeasurement(removed);
    EXPECT_EQ(picker.curveSelector()->currentIndex(), -1);
    EXPECT_FALSE(picker.isChecked());
    EXPECT_FALSE(picker.checkBox()->isEnabled());
}

TEST_F(PlotGroupTest, EqEditsOfThePickersInputRedrawTheExtraCurve)
{
    makeProject();
    preset->setChildCount(kGroupDevice, QStringLiteral("input"), 3);
    // One band per input gives each of them something to edit.
    for (int i = 0; i < 3; ++i)
        preset->setChildCount(Ost::inputPath(i), QStringLiteral("eq"), 1);
    Tav::SignalFlowSim sim(preset.get(), model);
    ExtraCurvePicker picker(manager->extraMeasurementModel(), &sim);
    picker.checkBox()->setChecked(true);
    QSignalSpy changed(&picker, &ExtraCurvePicker::curveChanged);
    // Returns how many redraws a single gain write caused. Each call for an input uses a new gain,
    // so that the write is a real change.
    auto editEq = [&](int input, double gain) {
        changed.clear();
        preset->setValue(Ost::inputPath(input).child("eq", 0).child("gain"), gain);
        return changed.count();
    };
    picker.setInput(2);
    EXPECT_EQ(editEq(2, 1.0), 0); // no EQ box ticked
    picker.applyMasterEqBox()->setChecked(true);
    // Now that a box is ticked, the edited band is part of the curve; input 0 is still not the
    // picker's input, so its edit is ignored.
    EXPECT_EQ(editEq(2, 2.0), 1);
    EXPECT_EQ(editEq(0, 2.0), 0);
    // Moving to input 0 swaps the two: edits of input 2 no longer count and those of input 0 do.
    picker.setInput(0);
    EXPECT_EQ(editEq(2, 3.0), 0);
    EXPECT_EQ(editEq(0, 3.0), 1);
}

// Room EQ bands are the "is-special" ones; each box multiplies by its own bands, scipy being the oracle.
TEST_F(PlotGroupTest, EachEqBoxAppliesItsOwnBands)
{
    makeProject();
    const Ost::TIAddr in = Ost::inputPath(0);
    preset->setChildCount(in, QStringLiteral("eq"), 2);
    set(in.child("eq", 0), {{"eqtype", 4}, {"frequency", 300.0}, {"gain", -6.0}, {"quality", 1.0},
                            {"active", true}, {"is-special", true}});
    set(in.child("eq", 1), {{"eqtype", 4}, {"frequency", 3000.0}, {"gain", 5.0}, {"quality", 2.0},
                            {"active", true}, {"is-special", false}});
    Tav::SignalFlowSim sim(preset.get(), model);
    ExtraCurvePicker picker(manager->extraMeasurementModel(), &sim);
    picker.checkBox()->setChecked(true);
    // Taken with both EQ boxes off, so dividing a later curve by it leaves only the effect of the
    // bands.
    const Ost::SampledResponse base = picker.extraCurve();
    std::vector<double> hz;
    std::vector<std::size_t> bins;
    // Samples bins 40, 440 and so on up to 8040. The grid's step is angular, so dividing by two pi
    // gives the oracle its frequencies in Hz.
    for (std::size_t i = 40; i < base.values.size(); i += 400) {
        bins.push_back(i);
        hz.push_back(double(i) * base.grid.step / boost::math::double_constants::two_pi);
    }
    Ost::TreeItem *room = preset->item(in.child("eq", 0));
    Ost::TreeItem *master = preset->item(in.child("eq", 1));
    struct Row { bool master, room; QList<Ost::TreeItem *> bands; };
    // Each box alone, then both, where the two bands must multiply.
    for (const Row &r : {Row{false, true, {room}}, Row{true, false, {master}}, Row{true, true, {room, master}}}) {
        picker.applyMasterEqBox()->setChecked(r.master);
        picker.applyRoomEqBox()->setChecked(r.room);
        const Ost::SampledResponse out = picker.extraCurve();
        const Values ref = sectionsOracleAt(r.bands, 48000.0, hz);
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const std::complex<double> ratio =
                std::complex<double>(out.values[bins[k]]) / std::complex<double>(base.values[bins[k]]);
            // The tolerance scales with the reference, so cuts and boosts are held to the same
            // relative accuracy of 1e-4.
            EXPECT_NEAR(std::abs(ratio - ref[k]), 0.0, 1e-4 * std::abs(ref[k])) << r.master << r.room << " " << hz[k];
        }
    }

    LogCapture log;
    // The project has two inputs, so 5 does not exist. The result is an empty curve and one
    // critical message, not a curve without EQ.
    picker.setInput(5);
    EXPECT_TRUE(picker.extraCurve().values.empty());
    EXPECT_EQ(log.count(QtCriticalMsg, QStringLiteral("Missing input channel")), 1);
}

TEST_F(PlotGroupTest, TheItemPassesSplitByIsSpecial)
{
    setTypes({3}, {3});
    const Ost::TIAddr in = Ost::inputPath(0);
    preset->setChildCount(in, QStringLiteral("eq"), 4);
    preset->setValue(in.child("eq", 0).child("is-special"), true);
    preset->setValue(in.child("eq", 1).child("is-special"), false);
    preset->setValue(in.child("eq", 2).child("is-special"), true);
    // A band without the "is-special" child has to count as a plain one, just like a band that
    // says false.
    preset->item(in.child("eq", 3))->removeChildren(QStringLiteral("is-special"));
    QList<Ost::TreeItem *> all;
    for (int k = 0; k < 4; ++k)
        all << preset->item(in.child("eq", k));
    QList<Ost::TreeItem *> special = all;
    // The helpers work like std::remove_if: they move the kept entries to the front in their order
    // and return the new end, so the caller has to erase the rest. Only the list of pointers
    // shrinks; the preset keeps its bands.
    special.erase(removeNonSpecialItems(special.begin(), special.end()), special.end());
    EXPECT_EQ(special, (QList<Ost::TreeItem *>{all[0], all[2]}));
    QList<Ost::TreeItem *> plain = all;
    plain.erase(removeSpecialItems(plain.begin(), plain.end()), plain.end());
    EXPECT_EQ(plain, (QList<Ost::TreeItem *>{all[1], all[3]}));
}

// --- Plot group ------------------------------------------------------------------------------------------

TEST_F(PlotGroupTest, OffersFollowTheInputEqAndTheRouting)
{
    makeProject();
    {
        // Without an input EQ, the input offers its total alone and each of its four outputs three
        // curves, 1 + 4 * 3 = 13 boxes. Measurements are offered even for outputs 4 and 5, which
        // have none assigned.
        NoInputEqSim sim(preset.get(), model);
        PlotGroup group(&sim, manager.get(), &window);
        EXPECT_EQ(boxTexts(group.control()),
                  (QStringList{"Total", "Total", "FIR + Pre-Delay", "Measurement", "Total", "FIR + Pre-Delay",
                               "Measurement", "Total", "FIR + Pre-Delay", "Measurement", "Total",
                               "FIR + Pre-Delay", "Measurement"}));
        EXPECT_EQ(group.currentInputCurves(), (QList<int>{0, 1, 4, 5}));
        EXPECT_EQ(group.control()->outputHeaders().size(), 4);
    }
    Tav::SignalFlowSim sim(preset.get(), model);
    PlotGroup group(&sim, manager.get(), &window);
    const QStringList texts = boxTexts(group.control());
    // The first ten captions are the input's four and then the six of its first output.
    EXPECT_EQ(texts.mid(0, 10), (QStringList{"Total", "Room EQ", "Master EQ", "Total (w/o EQ)", "Total",
                                             "Total Filter + Amp", "Total Filter", "FIR + Pre-Delay",
                                             "IIR + Ch. EQ", "Measurement"}));
    // A fresh group shows only the input's total.
    EXPECT_EQ(group.shownCurves(), (QSet<FullCurveId>{grpIn(4, 0)}));
    EXPECT_EQ(group.control()->checkedCurves(), group.shownCurves());
    ASSERT_TRUE(waitUntil([&] { return idle(group); }));
    EXPECT_TRUE(group.eqPlot()->curve(grpIn(4, 0))->isVisible());
    EXPECT_GT(group.eqPlot()->curve(grpIn(4, 0))->dataSize(), 1000u);

    // Input 0 to input 1: input curves move along, output 0 is no longer fed, output 1 still is.
    QSet<FullCurveId> ticked{grpIn(4, 0), grpIn(9, 0), grpOut(3, 0), grpOut(3, 1)};
    group.control()->setCheckedCurves(ticked);
    group.control()->inputSelector()->setCurrentIndex(1);
    EXPECT_EQ(group.control()->checkedCurves(),
              (QSet<FullCurveId>{grpIn(4, 1), grpIn(9, 1), grpOut(3, 1)}));
    EXPECT_EQ(group.currentInputCurves(), (QList<int>{1, 2, 3}));
    // The picker has to move along, or its EQ boxes would go on applying the bands of input 0.
    EXPECT_EQ(group.picker()->input(), 1);
    ASSERT_TRUE(waitUntil([&] { return idle(group); }));
}

// Input 1 has type 6, which none of the outputs listens to, so switching to it must leave no
// headers and still end idle.
TEST_F(PlotGroupTest, HeadersShowMutedOutputsAndAnUnroutedInputHasNone)
{
    setTypes({3, 6}, {3, 3, 4});
    preset->setValue(output(1).child("mute"), true);
    Tav::SignalFlowSim sim(preset.get(), model);
    ASSERT_TRUE(sim.isOutputMuted(1));
    PlotGroup group(&sim, manager.get(), &window);
    const QList<QLabel *> &headers = group.control()->outputHeaders();
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0]->styleSheet(), QStringLiteral("color: #2b1803"));
    EXPECT_EQ(headers[1]->styleSheet(), QStringLiteral("color: #056a8c;"));
    EXPECT_EQ(headers[1]->toolTip(), QStringLiteral("%1 is muted").arg(sim.outputCaption(1)));
    group.control()->inputSelector()->setCurrentIndex(1);
    EXPECT_TRUE(group.control()->outputHeaders().isEmpty());
    EXPECT_EQ(group.currentInputCurves(), QList<int>());
    ASSERT_TRUE(waitUntil([&] { return idle(group); }));
}

TEST_F(PlotGroupTest, AnInvalidatedShownCurveKeepsTheGroupBusyUntilItIsDrawn)
{
    makeProject();
    Tav::SignalFlowSim sim(preset.get(), model);
    PlotGroup group(&sim, manager.get(), &window);
    // A child of a hidden window never counts as visible, so the group must be shown for the
    // overlay checks to mean anything.
    group.resize(1000, 700);
    group.show();
    QSignalSpy completed(&group, &PlotGroup::curveComputationCompleted);
    ASSERT_TRUE(waitUntil([&] { return idle(group); }));
    EXPECT_FALSE(group.busyOverlay()->isVisible());
    EXPECT_GE(completed.count(), 1);
    EXPECT_EQ(group.busyOverlay()->explanation(), QStringLiteral("Recomputing Graphs..."));
    EXPECT_TRUE(group.busyOverlay()->movie()->isValid()); // the busy picture's second name

    completed.clear();
    // Set up before the edit, because the group may turn busy while the preset write is still
    // running.
    BusyTurns turns(&group);
    // Input 0 feeds output 0, so this gain is part of the shown input total and makes it out of
    // date.
    preset->setValue(output(0).child("gain"), -3.0);
    ASSERT_TRUE(turns.waitUntilIdleAgain());
    // Exactly one turn each way, so the group does not flicker between busy and idle during one
    // recomputation.
    ASSERT_EQ(turns.turns.size(), 2);
    // The overlay is already up when the group is disabled and already gone when it is enabled
    // again, by which time the curves are complete.
    EXPECT_TRUE(turns.turns[0].overlayShown);
    EXPECT_FALSE(turns.turns[0].complete);
    EXPECT_FALSE(turns.turns[1].overlayShown);
    EXPECT_TRUE(turns.turns[1].complete);
    EXPECT_TRUE(idle(group));
    EXPECT_GE(completed.count(), 1);

    // The extra curve is no computation of the simulation: switching it on never makes the group busy.
    completed.clear();
    // Checked without any wait: the picker's curve must be drawn before the call returns.
    group.picker()->checkBox()->setChecked(true);
    EXPECT_TRUE(group.shownCurves().contains(grpIn(8, 0)));
    EXPECT_TRUE(group.isEnabled());
    EXPECT_TRUE(group.areAllCurvesComplete());
    EXPECT_TRUE(group.eqPlot()->curve(grpIn(8, 0))->isVisible());
    EXPECT_EQ(group.eqPlot()->curve(grpIn(8, 0))->dataSize(), 8193u);
    group.picker()->offsetGainBox()->setValue(3.0);
    EXPECT_TRUE(group.isEnabled());
}

TEST_F(PlotGroupTest, FirCoefficientsStartAtThePreDelay)
{
    makeProject();
    set(output(0).child("crossover-fir"), {{"active", true}, {"algorithm-id", 3}});
    // A single unit tap at index 10 in a filter of 64. The plot must still start at tap 0, so the
    // zeros ahead of the peak count as coefficients too.
    std::vector<float> taps(64, 0.0f);
    taps[10] = 1.0f;
    storeFirTaps(output(0), taps);
    // 48 samples at 48 kHz are 1 ms, the value expected as 0.001 s from the simulation and as 1.0
    // on the plot's axis.
    preset->setValue(output(0).child("pre-fir-delay"), 48);
    Tav::SignalFlowSim sim(preset.get(), model);
    PlotGroup group(&sim, manager.get(), &window);
    // Drawing writes the message checked at the end, so the capture has to start before the curve
    // is ticked.
    LogCapture log;
    group.control()->setCheckedCurves({grpOut(3, 0)});
    // Idle alone could hold while the coefficients are still undrawn, so the wait also asks for
    // points.
    ASSERT_TRUE(waitUntil([&] { return idle(group) && group.firCoeffPlot()->curve(grpOut(3, 0))->dataSize() > 0; }));
    EXPECT_NEAR(sim.firPreDelay(0).seconds, 0.001, 1e-12);
    const QwtPlotCurve *coefficients = group.firCoeffPlot()->curve(grpOut(3, 0));
    ASSERT_GE(coefficients->dataSize(), 2u);
    EXPECT_NEAR(coefficients->sample(0).x(), 1.0, 1e-9);
    // Neighbouring coefficients lie one sample apart, 1/48 ms.
    EXPECT_NEAR(coefficients->sample(1).x() - coefficients->sample(0).x(), 1.0 / 48.0, 1e-9);
    EXPECT_GE(log.count(QtDebugMsg, QStringLiteral("delay: 48 samples")), 1);
}

// The first range ends at 20 kHz whatever the rate. The second ends at half the sample rate, 48000
// Hz for 96 kHz.
TEST_F(PlotGroupTest, HalfTheSampleRateEndsTheFrequencyAxis)
{
    setTypes({3}, {3});
    preset->setValue(Ost::TIAddr{"device", "samplerate"}, 96000);
    Tav::SignalFlowSim sim(preset.get(), model);
    PlotGroup group(&sim, manager.get(), &window);
    EXPECT_EQ(group.eqPlot()->axisInterval(QwtPlot::xBottom).maxValue(), 20000.0);
    group.control()->freqRangeSelector()->setCurrentIndex(1);
    // The three plots have different classes, so the casts bring them to the common base that the
    // list needs.
    for (PlotGroupPlot *plot : {static_cast<PlotGroupPlot *>(group.eqPlot()),
                                static_cast<PlotGroupPlot *>(group.phasePlot()),
                                static_cast<PlotGroupPlot *>(group.groupDelayPlot())})
        EXPECT_EQ(plot->axisInterval(QwtPlot::xBottom).maxValue(), 48000.0);
    // A new sample rate moves the end of the range already chosen, to 24000 Hz, without another
    // selection.
    preset->setValue(Ost::TIAddr{"device", "samplerate"}, 48000);
    EXPECT_EQ(group.eqPlot()->axisInterval(QwtPlot::xBottom).maxValue(), 24000.0);
}

// A response whose values do not fit its grid is not drawn.
TEST(PlotGroupResponses, AResponseThatDoesNotFitItsGridIsHidden)
{
    Ost::SampledResponse r;
    // The grid for 48 kHz goes with 8193 values, so 100 of them leave most frequencies without
    // one.
    r.grid = Ost::FrequencyGrid::forSampleRate(48000.0);
    r.values.assign(100, std::complex<float>(1.0f, 0.0f));
    LogCapture log;
    // The mismatch gives a wholly empty curve and a single warning, not a curve cut off after 100
    // points.
    EXPECT_TRUE(PlotGroup::responseCurve(grpOut(0, 0), r).frequencies.empty());
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("Not drawing")), 1);
    r.values.assign(8193, std::complex<float>(1.0f, 0.0f));
    EXPECT_EQ(PlotGroup::responseCurve(grpOut(0, 0), r).frequencies.size(), 8193u);
}
