/*
 * Checks the group's plots from outside: axis ranges, when changed limits reach the project
 * database, phase offsets, and which curves are visible or painted. Tests that need stored
 * settings run on a project fixture; the others build a plot without settings. Curves must be
 * created first, since data for an id without a curve is dropped; then a test feeds data or the
 * shown set and reads the Qwt curve back. Saving and painting wait for the event loop, so those
 * tests check that nothing has happened yet before they wait for the result.
 */
#include "core/binary/presettreeutils.h"
#include "logic/persistence/projectsettings.h"
#include "tests/logic/curves/responsefixture.h"
#include "tests/ui/plots/plotgrouptestsupport.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/axisadjuster.h"
#include "ui/plots/plotgroupcontrol.h"
#include "ui/plots/plotgroupplots.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace OstTest;
using Tav::FullCurveId;

namespace {

FullCurveId pgIn(int kind, int i)
{
    return FullCurveId{kind, FullCurveId::Input, i};
}

FullCurveId pgOut(int kind, int n)
{
    return FullCurveId{kind, FullCurveId::Output, n};
}

// Gives 69 ids: 8 inputs with 4 kinds each, 6 outputs with 6 kinds each, and kind 8 for input 0
// alone. The order matters to callers that index into the list: the first 32 are inputs, and index
// 3 is kind 4 of input 0. Input 8 and output 7 are left out, so tests can use them as ids without
// a curve.
QList<FullCurveId> allPlotIds()
{
    QList<FullCurveId> ids;
    for (int i = 0; i < 8; ++i)
        for (int kind : {7, 9, 10, 4})
            ids << pgIn(kind, i);
    for (int j = 0; j < 6; ++j)
        for (int kind : {0, 2, 3, 5, 6, 4})
            ids << pgOut(kind, j);
    ids << pgIn(8, 0);
    return ids;
}

// Counts paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The event must pass on; returning true would swallow the paint and the widget would stay
        // undrawn.
        return false;
    }
};

class PlotGroupPlotsTest : public ResponseFixture
{
protected:
    Tav::ProjectSettings *settings() const { return manager->projectSettings(); }
    // Queries the database itself instead of the settings object, so a value held only in memory
    // does not count as saved. Two columns come back joined by a bar, as in 45.0|125.0.
    QString stored(const char *columns)
    {
        return sqlite(manager->databaseName(), QStringLiteral("SELECT %1 FROM project_settings;").arg(columns))
            .trimmed();
    }
};

} // namespace

TEST_F(PlotGroupPlotsTest, TheGainAxisSpansTheAmplitudeRangeAroundZero)
{
    EqPlot plot(settings());
    struct Row { double lo, hi, gainLo, gainHi; };
    // The gain axis is centred on the middle of the amplitude range: 60 to 120 has its middle at
    // 90, which gives -30 to 30, and 40 to 140 gives -50 to 50.
    for (const Row &r : {Row{60, 120, -30, 30}, Row{40, 140, -50, 50}}) {
        plot.setRange(r.lo, r.hi);
        EXPECT_EQ(plot.axisInterval(QwtPlot::yLeft).minValue(), r.lo);
        EXPECT_EQ(plot.axisInterval(QwtPlot::yLeft).maxValue(), r.hi);
        EXPECT_EQ(plot.axisInterval(QwtPlot::yRight).minValue(), r.gainLo);
        EXPECT_EQ(plot.axisInterval(QwtPlot::yRight).maxValue(), r.gainHi);
    }
    // A new project: 60 to 120 dB.
    plot.reloadRange();
    // The 40 to 140 set last is gone, because a reload takes the stored limits over those on
    // display.
    EXPECT_EQ(plot.axisInterval(QwtPlot::yLeft).minValue(), 60.0);
    EXPECT_EQ(plot.axisInterval(QwtPlot::yLeft).maxValue(), 120.0);
}

TEST_F(PlotGroupPlotsTest, LimitChangesAreSavedOnce90MsAfterTheLast)
{
    EqPlot eq(settings());
    GroupDelayPlot gd(settings());
    QSignalSpy changed(settings(), &Ost::SqlSingeltonTable::somethingChanged);
    // Three changes in one event-loop turn restart the wait each time, so just the last pair, 45
    // and 125, may reach the database. The other plot has its own wait and must not be held back
    // or merged.
    Q_EMIT eq.axisAdjuster()->limitsChanged(50, 110);
    Q_EMIT eq.axisAdjuster()->limitsChanged(55, 115);
    Q_EMIT eq.axisAdjuster()->limitsChanged(45, 125);
    Q_EMIT gd.axisAdjuster()->limitsChanged(-1, 20);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return stored("spl_range_lo, spl_range_hi") == QLatin1String("45.0|125.0"); }));
    ASSERT_TRUE(waitUntil([&] {
        return stored("group_delay_range_lo, group_delay_range_hi") == QLatin1String("-1.0|20.0");
    }));
    // Both writes have to be in before counting. Saving each of the four changes separately would
    // have given 8 signals.
    EXPECT_EQ(changed.count(), 4); // one statement per plot, announced per column
    EXPECT_EQ(eq.axisInterval(QwtPlot::yLeft).maxValue(), 125.0);

    // A reload inside the 90 ms drops the pending save.
    changed.clear();
    Q_EMIT eq.axisAdjuster()->limitsChanged(70, 100);
    ASSERT_TRUE(eq.isSavePending());
    eq.reloadRange();
    // The pending state has to clear at once: the event processing below runs what is already due
    // and does not sit out the 90 ms.
    EXPECT_FALSE(eq.isSavePending());
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(stored("spl_range_lo, spl_range_hi"), QStringLiteral("45.0|125.0"));
    EXPECT_EQ(eq.axisInterval(QwtPlot::yLeft).minValue(), 45.0);
}

// Missing, inverted or empty ranges would give a degenerate axis: the new-project ranges apply, nothing is written.
TEST_F(PlotGroupPlotsTest, ABrokenStoredRangeReadsAsTheDefaults)
{
    struct Row { const char *lo, *hi; };
    // In turn: text that is no number, lower above upper, equal limits, and a literal too large
    // for a double, which SQLite reads as minus infinity.
    for (const Row &r : {Row{"'n/a'", "'n/a'"}, Row{"120", "60"}, Row{"80", "80"}, Row{"-1e999", "100"}}) {
        sqlite(manager->databaseName(),
               QStringLiteral("UPDATE project_settings SET spl_range_lo=%1, spl_range_hi=%2, "
                              "group_delay_range_lo=%1, group_delay_range_hi=%2;")
                   .arg(QLatin1String(r.lo), QLatin1String(r.hi)));
        // The update went past the settings object, so its cached values must go or the plots
        // would read the old range.
        settings()->clearCache();
        EqPlot eq(settings());
        GroupDelayPlot gd(settings());
        // The spy starts after both plots exist, so it counts what the reloads write.
        QSignalSpy changed(settings(), &Ost::SqlSingeltonTable::somethingChanged);
        eq.reloadRange();
        gd.reloadRange();
        EXPECT_EQ(eq.axisInterval(QwtPlot::yLeft).minValue(), 60.0) << r.lo << " " << r.hi;
        EXPECT_EQ(eq.axisInterval(QwtPlot::yLeft).maxValue(), 120.0) << r.lo << " " << r.hi;
        EXPECT_EQ(gd.axisInterval(QwtPlot::yLeft).minValue(), 0.0) << r.lo << " " << r.hi;
        EXPECT_EQ(gd.axisInterval(QwtPlot::yLeft).maxValue(), 10.0) << r.lo << " " << r.hi;
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST(PlotGroupPlots, TotalPhasesTurnByTheOffset)
{
    PhasePlot plot;
    plot.createCurves(allPlotIds());
    struct Row { FullCurveId id; double offset; double shown; };
    // At 1000 Hz the offset adds 360 degrees per unit: -90 with 0.25 shows 0, and with 0.5 shows
    // 90. Kinds 4 and 7 turn; kind 3 in the last row keeps its -90 although the offset is 0.25.
    for (const Row &r : {Row{pgIn(4, 0), 0.25, 0.0}, Row{pgIn(4, 0), 0.0, -90.0}, Row{pgOut(4, 2), 0.5, 90.0},
                         Row{pgIn(7, 1), 0.25, 0.0}, Row{pgOut(3, 0), 0.25, -90.0}}) {
        // The offset is set before the data, so it has to be applied as the samples come in.
        plot.control()->setOffset(r.offset);
        plot.setCurveData(r.id, {1000.0}, {-90.0});
        const QwtPlotCurve *c = plot.curve(r.id);
        ASSERT_EQ(c->dataSize(), 1u);
        EXPECT_NEAR(c->sample(0).y(), r.shown, 1e-9) << r.id.toString().toStdString() << " " << r.offset;
        EXPECT_TRUE(c->isVisible());
    }
    // Empty data hides the curve.
    plot.setCurveData(pgIn(4, 0), {}, {});
    EXPECT_FALSE(plot.curve(pgIn(4, 0))->isVisible());
    EXPECT_FALSE(plot.isCached(pgIn(4, 0)));
    // An id without a curve is ignored.
    plot.setCurveData(pgIn(4, 8), {1000.0}, {0.0});
    EXPECT_FALSE(plot.isCached(pgIn(4, 8)));
}

TEST(PlotGroupPlots, ThePhaseControlsLabelsAreLightOnTheDarkCanvas)
{
    QWidget canvas;
    // A black label rule on the parent cascades to the control's labels, so the control has to
    // override it with a colour of its own.
    canvas.setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    PhasePlotControl control(&canvas);
    control.show();
    const QList<QLabel *> labels = control.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    for (QLabel *label : labels) {
        // Style sheet colours reach the palette when a widget is polished; forcing that here
        // avoids reading the palette too early.
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(), OstGui::pickerTextColour().rgb())
            << label->text().toStdString();
    }
}

// The offset follows the lowest latency among the outputs the shown totals lead to; for an input's total, the
// outputs it is routed to.
TEST(PlotGroupPlots, TheAutomaticOffsetTakesTheLowestLatencyOfTheRoutedOutputs)
{
    struct Row
    {
        QList<int> routed;
        QList<FullCurveId> totals;
        double expected;
    };
    const QHash<int, double> latencies{{0, 2.0}, {1, 1.5}, {2, 3.0}, {3, 4.0}};
    // Row by row: input 0 takes the smallest of 2.0, 1.5 and 3.0; output 2 alone takes its own
    // 3.0, even though output 1 is lower; outputs 2 and 0 together take 2.0.
    for (const Row &r : {Row{{0, 1, 2}, {pgIn(4, 0)}, 1.5}, Row{{0, 1, 2}, {pgOut(4, 2)}, 3.0},
                         Row{{0, 1, 2}, {pgOut(4, 2), pgOut(4, 0)}, 2.0},
                         // Input 1 feeding outputs 2 and 3 takes their latencies, not those of 0 and 1.
                         Row{{2, 3}, {pgIn(4, 1)}, 3.0}, Row{{2, 3}, {pgIn(7, 1)}, 3.0},
                         // No total leads to an output: the offset stays.
                         Row{{}, {pgIn(4, 1)}, 0.7}, Row{{0, 1}, {pgOut(3, 0)}, 0.7}}) {
        PhasePlot plot;
        plot.createCurves(allPlotIds());
        // 0.7 equals none of the latencies, so an offset left alone can be told from a computed
        // one.
        plot.control()->setOffset(0.7);
        plot.control()->followBox()->setChecked(true);
        EXPECT_FALSE(plot.control()->offsetBox()->isEnabled());
        for (auto it = latencies.cbegin(); it != latencies.cend(); ++it)
            plot.setLatency(it.key(), it.value());
        plot.setRoutedOutputs(r.routed);
        // Having data is what makes a total count here; the shown set is never touched in this
        // test.
        for (const FullCurveId &id : r.totals)
            plot.setCurveData(id, {100.0}, {0.0});
        plot.updateAutoPhase();
        EXPECT_DOUBLE_EQ(plot.phaseOffset(), r.expected) << r.routed.size() << " " << r.totals.size();
    }
}

TEST(PlotGroupPlots, AHiddenPhaseCurveWaitsForNewData)
{
    PhasePlot plot;
    plot.createCurves(allPlotIds());
    const FullCurveId id = pgOut(4, 1);
    plot.setShownCurves({id});
    plot.setCurveData(id, {100.0, 200.0}, {10.0, 20.0});
    plot.setShownCurves({});
    EXPECT_FALSE(plot.isCached(id));
    plot.setShownCurves({id});
    // A new offset redraws from cached data. Hiding the curve emptied its cache, so the curve
    // stays without samples instead of showing stale ones.
    plot.setPhaseOffset(0.1);
    EXPECT_EQ(plot.curve(id)->dataSize(), 0u);
    plot.setCurveData(id, {100.0}, {10.0});
    EXPECT_TRUE(plot.curve(id)->isVisible());
    EXPECT_EQ(plot.curve(id)->dataSize(), 1u);
}

TEST(PlotGroupPlots, FirCurvesHaveAWindowShownAndHiddenWithThem)
{
    FirCoeffPlot plot;
    plot.createCurves(allPlotIds());
    EXPECT_NE(plot.windowCurve(pgOut(3, 4)), nullptr);
    // Kind 4 has a curve in this plot but no window to go with it.
    EXPECT_EQ(plot.windowCurve(pgOut(4, 4)), nullptr);
    plot.setShownCurves({pgOut(3, 4)});
    EXPECT_TRUE(plot.curve(pgOut(3, 4))->isVisible());
    EXPECT_TRUE(plot.windowCurve(pgOut(3, 4))->isVisible());
    // The new set replaces the old one, so output 4 and its window disappear together.
    plot.setShownCurves({pgOut(3, 1)});
    EXPECT_FALSE(plot.curve(pgOut(3, 4))->isVisible());
    EXPECT_FALSE(plot.windowCurve(pgOut(3, 4))->isVisible());
    // Positions without values count as empty data: the window hides although its curve is in the
    // shown set.
    plot.setWindowData(pgOut(3, 1), {0.0, 1.0}, {});
    EXPECT_FALSE(plot.windowCurve(pgOut(3, 1))->isVisible());
}

TEST_F(PlotGroupPlotsTest, FrequencyRangeAndIcons)
{
    EqPlot plot(settings());
    plot.createCurves(allPlotIds());
    EXPECT_EQ(plot.axisInterval(QwtPlot::xBottom).maxValue(), 20000.0);
    plot.setFrequencyRange(24000.0);
    EXPECT_EQ(plot.axisInterval(QwtPlot::xBottom).minValue(), 20.0);
    EXPECT_EQ(plot.axisInterval(QwtPlot::xBottom).maxValue(), 24000.0);
    // Filter kinds are on the gain axis, filled.
    EXPECT_EQ(plot.curve(pgOut(3, 0))->yAxis(), int(QwtPlot::yRight));
    EXPECT_NE(plot.curve(pgOut(3, 0))->brush().style(), Qt::NoBrush);
    EXPECT_EQ(plot.curve(pgOut(4, 0))->yAxis(), int(QwtPlot::yLeft));
    EXPECT_EQ(plot.curveIcon(pgOut(4, 0)).size(), QSize(16, 16));
    EXPECT_TRUE(plot.curveIcon(pgOut(4, 7)).isNull());
    plot.setCurveData(pgOut(4, 7), {1.0}, {1.0}); // no curve: nothing happens
}

// A wave of data in one event-loop turn draws each plot once.
TEST_F(PlotGroupPlotsTest, AWaveOfDataIsDrawnOnce)
{
    EqPlot plot(settings());
    plot.createCurves(allPlotIds());
    plot.resize(1200, 400);
    plot.show();
    // Lets the paints caused by showing the plot finish before the counter is installed.
    QCoreApplication::processEvents();
    PaintCounter counter(plot.canvas());
    QSet<FullCurveId> shown;
    QVector<double> x, y;
    for (int i = 0; i < 500; ++i) {
        x << 20.0 + i * 40.0;
        y << 80.0 + std::sin(i * 0.1);
    }
    // The 32 input curves and the first 8 output curves, so the single repaint has to cover many
    // updates.
    for (const FullCurveId &id : allPlotIds().mid(0, 40)) {
        shown.insert(id);
        plot.setCurveData(id, x, y);
    }
    plot.setShownCurves(shown);
    EXPECT_EQ(counter.paints, 0);
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }, 5000));
    // Gives a surplus repaint the chance to run and be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // The samples stay as given.
    EXPECT_EQ(plot.curve(allPlotIds().at(3))->dataSize(), 500u);
}
