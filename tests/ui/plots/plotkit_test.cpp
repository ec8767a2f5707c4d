/*
 * Checks the building blocks of the plots one at a time: frequency grid and scale, pens and
 * brushes, trackers, curves with gaps, the axis limit editors, and the filter made from a model
 * row. Most tests compare with fixed expected values; the frequency grid is compared with numpy,
 * run through Python. Qwt items need a plot around them, so many tests create a bare CurvePlot
 * first. The axis editor tests depend most on order, since the spin boxes keep their values and
 * bounds from one showing to the next.
 */
#include "core/dsp/biquadfilter.h"
#include "core/dsp/bypassfilter.h"
#include "core/dsp/logspace.h"
#include "tests/ui/kit/pythonlines.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/axisadjuster.h"
#include "ui/plots/curveplot.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/curveplotpicker.h"
#include "ui/plots/curvepens.h"
#include "ui/plots/eqrowfilter.h"
#include "ui/plots/frequencyscale.h"
#include "ui/plots/gappedqwtseriesdata.h"
#include "ui/plots/stylableplotpicker.h"
#include "ui/plots/treetableroles.h"

#include <qwt_plot_grid.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>
#include <qwt_transform.h>

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tav::FullCurveId;

TEST(PlotFrequencies, LogSpaceMatchesNumpyGeomspace)
{
    const QVector<double> f = Ost::logSpace(1000, 20.0, 20000.0);
    const QByteArrayList lines = OstTest::pythonLines(QStringLiteral(
        "import numpy as np\nfor v in np.geomspace(20, 20000, 1000): print(repr(float(v)))"));
    ASSERT_EQ(f.size(), 1000);
    ASSERT_EQ(lines.size(), 1000);
    // The tolerance is relative, since the values span three decades: 2e-11 at 20 but 2e-8 at
    // 20000.
    for (int i = 0; i < 1000; ++i)
        EXPECT_NEAR(f[i], lines[i].toDouble(), 1e-12 * f[i]) << i;
    // Both ends must be exact and not merely close, because they are used as axis bounds and a
    // rounding error would put the last point outside.
    EXPECT_EQ(f.first(), 20.0);
    EXPECT_EQ(f.last(), 20000.0);
    // One step multiplies by 1000 to the power 1/999, about 1.0069386, and 20 times that is
    // 20.1387726.
    EXPECT_NEAR(f[1], 20.1387726, 1e-7);
    EXPECT_EQ(OstGui::defaultFrequencyGrid(), f);
    // A count of zero or less gives an empty list instead of failing.
    EXPECT_TRUE(Ost::logSpace(0, 20.0, 20000.0).isEmpty());
    EXPECT_TRUE(Ost::logSpace(-3, 20.0, 20000.0).isEmpty());
}

TEST(FrequencyScale, LabelsWholeKilohertzWithK)
{
    const OstGui::FrequencyScaleDraw draw;
    // The short form needs a whole number of kilohertz: 1500 keeps its digits. A tiny excess is
    // tolerated, so 2000.5 reads 2k, while 2002 is written out.
    const std::pair<double, const char *> cases[] = {
        {0, "0"},       {20, "20"},     {50, "50"},       {500, "500"},   {1000, "1k"},
        {1500, "1500"}, {10000, "10k"}, {12000, "12k"},   {15000, "15k"}, {20000, "20k"},
        {999.5, "999.5"}, {2000.5, "2k"}, {2002, "2002"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(draw.label(c.first).text(), QString::fromLatin1(c.second)) << c.first;
}

// On a short axis "20k" would touch "10k" and is left out; "20" gives way to "100" only when shorter still.
TEST(FrequencyScale, LabelsThatWouldTouchADecadeAreLeftOut)
{
    OstGui::FrequencyScaleDraw draw;
    // The scale draw takes ownership of the transform, so it is not deleted here. Without it
    // positions would be linear and the low labels would crowd together.
    draw.setTransformation(new QwtLogTransform);
    draw.setScaleDiv(frequencyScaleDiv());
    const QFont font;
    const struct
    {
        // The axis covers three decades, so at length 200 a decade takes about 67 pixels. 20k then
        // lies 20 pixels from 10k, too close for both labels, while 20 is still 47 pixels from
        // 100. At 40 that gap shrinks to about 9 and 20 goes too.
        int length;
        bool twenty, twentyK;
    } cases[] = {{1000, true, true}, {600, true, true}, {200, true, false}, {40, false, false}};
    for (const auto &c : cases) {
        draw.setLength(c.length);
        EXPECT_EQ(draw.labelShown(font, 20000), c.twentyK) << c.length;
        EXPECT_EQ(draw.labelShown(font, 20), c.twenty) << c.length;
        for (double decade : {100.0, 1000.0, 10000.0})
            EXPECT_TRUE(draw.labelShown(font, decade)) << c.length;
    }
}

TEST(FrequencyScale, DivisionUpToABound)
{
    // The bound itself becomes a major tick, whatever its value. 20000 is then no longer the end
    // and drops to a minor tick.
    const QwtScaleDiv div = frequencyScaleDivUpTo(24000);
    EXPECT_EQ(div.lowerBound(), 20.0);
    EXPECT_EQ(div.upperBound(), 24000.0);
    EXPECT_EQ(div.ticks(QwtScaleDiv::MajorTick), (QList<double>{20, 100, 1000, 10000, 24000}));
    EXPECT_EQ(div.ticks(QwtScaleDiv::MediumTick), (QList<double>{50, 500, 5000}));
    EXPECT_EQ(div.ticks(QwtScaleDiv::MinorTick),
              (QList<double>{30,   40,   60,   70,   80,   90,   200,  300,  400,  600,  700,  800, 900,
                             2000, 3000, 4000, 6000, 7000, 8000, 9000, 20000}));

    // The fixed scale has its own tick set: it adds 15000 as a medium and 12000 as a minor tick,
    // neither of which is in the division up to 24000.
    const QwtScaleDiv fixed = frequencyScaleDiv();
    EXPECT_EQ(fixed.upperBound(), 20000.0);
    EXPECT_EQ(fixed.ticks(QwtScaleDiv::MajorTick), (QList<double>{20, 100, 1000, 10000, 20000}));
    EXPECT_EQ(fixed.ticks(QwtScaleDiv::MediumTick), (QList<double>{50, 500, 5000, 15000}));
    EXPECT_EQ(fixed.ticks(QwtScaleDiv::MinorTick).size(), 23);
    EXPECT_TRUE(fixed.ticks(QwtScaleDiv::MinorTick).contains(12000));

    const QwtScaleDiv phase = phaseScaleDiv();
    EXPECT_EQ(phase.lowerBound(), -180.0);
    EXPECT_EQ(phase.upperBound(), 180.0);
    const QList<double> minor = phase.ticks(QwtScaleDiv::MinorTick);
    // Every 10 degrees from -180 to 180 with both ends makes 360 / 10 + 1 = 37 ticks, so index 19
    // is -180 + 190 = 10. The minor list also holds the positions of major ticks.
    ASSERT_EQ(minor.size(), 37);
    EXPECT_EQ(minor.first(), -180.0);
    EXPECT_EQ(minor[19], 10.0);
    EXPECT_EQ(phase.ticks(QwtScaleDiv::MajorTick), (QList<double>{-180, -90, 0, 90, 180}));
    EXPECT_TRUE(phase.ticks(QwtScaleDiv::MediumTick).isEmpty());
}

TEST(CurvePens, ByCurveId)
{
    const QPen total = curveColor(FullCurveId{FullCurveId::Net, FullCurveId::Output, 1});
    // Output hues move by 60 per index: 97 here for index 1, and 157 for index 2 in the brush
    // checks below. Inputs stay at hue 37 with almost no saturation.
    EXPECT_EQ(total.color(), QColor::fromHsv(97, 245, 210));
    EXPECT_EQ(total.widthF(), 2.0);
    EXPECT_EQ(total.style(), Qt::SolidLine);
    EXPECT_EQ(curveColorByIndex(1), total);
    EXPECT_EQ(curveColor(FullCurveId{FullCurveId::Sum, FullCurveId::Input, 0}).color(),
              QColor::fromHsv(37, 5, 220));

    // The window pen: input colours do not depend on the index.
    for (int index : {0, 3}) {
        const QPen in = coefficientCurvePen(FullCurveId{FullCurveId::Fir, FullCurveId::Input, index});
        EXPECT_EQ(in.color(), QColor::fromHsv(37, 5, 90));
        EXPECT_EQ(in.widthF(), 1.0);
    }
    const QPen out = coefficientCurvePen(FullCurveId{FullCurveId::Fir, FullCurveId::Output, 1});
    EXPECT_EQ(out.color(), QColor::fromHsv(97, 130, 200));
    EXPECT_EQ(out.capStyle(), Qt::SquareCap);
    EXPECT_EQ(out.joinStyle(), Qt::BevelJoin);

    // Runs through all kinds from 0 to 12, so a kind that gains or loses its fill shows up here.
    // The alpha of 40 keeps curves behind a filled one visible.
    for (int kind = 0; kind <= 12; ++kind) {
        const QBrush b = curveBrush(FullCurveId{kind, FullCurveId::Output, 2});
        const bool filled = kind == 2 || kind == 3 || kind == 5 || kind == 6 || kind == 9 || kind == 10;
        EXPECT_EQ(b.style(), filled ? Qt::SolidPattern : Qt::NoBrush) << kind;
        if (filled)
            EXPECT_EQ(b.color(), QColor::fromHsv(157, 130, 200, 40)) << kind;
    }
    EXPECT_EQ(curveBrush(FullCurveId{FullCurveId::Iir, FullCurveId::Input, 4}).color(),
              QColor::fromHsv(37, 5, 200, 40));
}

TEST(CurvePlotPicker, TrackerTextWithUnitsAndPrecisions)
{
    CurvePlot plot(nullptr, QStringLiteral("f"), QStringLiteral("L"));
    // The units carry their own leading space, and each number is the count of decimals for the
    // coordinate before it: 1000.4 with 0 decimals reads 1000, and 94.53 with 1 reads 94.5.
    CurvePlotPicker picker(plot.canvas(), QStringLiteral(" Hz"), 0, QStringLiteral(" dB"), 1);
    EXPECT_EQ(picker.trackerMode(), QwtPicker::AlwaysOn);
    const QwtText t = picker.trackerTextF(QPointF(1000.4, 94.53));
    EXPECT_EQ(t.text(), QStringLiteral("1000 Hz\n94.5 dB"));
    EXPECT_EQ(t.backgroundBrush().color(), QColor::fromHsv(217, 79, 43, 180));
    EXPECT_EQ(t.color(), QColor::fromHsv(217, 25, 245));
    EXPECT_EQ(t.borderRadius(), 2.0);
}

namespace {
// The smallest usable subclass: it supplies the text, while the base class turns it into a QwtText
// and adds the colours.
class CoordinatePicker : public StylablePlotPicker
{
public:
    using StylablePlotPicker::StylablePlotPicker;
    QString trackerString(const QPointF &p) const override { return QStringLiteral("<b>%1</b>").arg(p.x()); }
};
} // namespace

TEST(StylablePlotPicker, TextFromTheSubclassInTheOwnersColours)
{
    CurvePlot plot(nullptr, QString(), QString());
    CoordinatePicker picker(plot.canvas());
    // Until the owner sets colours, the text colour is invalid and the background is an empty
    // brush.
    EXPECT_FALSE(picker.textColour().isValid());
    EXPECT_EQ(picker.textBackground(), QBrush());
    picker.setTextColour(Qt::red);
    picker.setTextBackground(QBrush(Qt::blue));
    const QwtText t = picker.trackerTextF(QPointF(5, 1));
    EXPECT_EQ(t.text(), QStringLiteral("<b>5</b>"));
    EXPECT_EQ(t.color(), QColor(Qt::red));
    EXPECT_EQ(t.backgroundBrush(), QBrush(Qt::blue));
}

TEST(CurvePlot, GridAndCurveFactory)
{
    CurvePlot plot(nullptr, QStringLiteral("frequency"), QStringLiteral("level"));
    EXPECT_EQ(plot.gridColor(), QColor(100, 100, 100, 50));
    EXPECT_EQ(plot.axisTitle(QwtPlot::xBottom).text(), QStringLiteral("frequency"));
    EXPECT_EQ(plot.axisTitle(QwtPlot::yLeft).text(), QStringLiteral("level"));
    EXPECT_EQ(plot.axisWidget(QwtPlot::yLeft)->margin(), 1);
    // setProperty returns true for a declared property; an undeclared name would become a dynamic
    // property, return false and leave the grid as it was.
    EXPECT_TRUE(plot.setProperty("gridColor", QColor(5, 106, 140, 102)));
    EXPECT_EQ(plot.grid()->majorPen().color(), QColor(5, 106, 140, 102));
    // Width 0 is a cosmetic pen in Qt: one pixel wide at any scale.
    EXPECT_EQ(plot.grid()->majorPen().widthF(), 0.0);

    // The factory attaches the curve to the plot, which deletes its attached items at its end, so
    // the test must not delete the curve.
    CurvePlotCurve *untitled = CurvePlot::addCurve(&plot, QPen(Qt::green, 2), QString());
    CurvePlotCurve *titled = CurvePlot::addCurve(&plot, QPen(Qt::red), QStringLiteral("Total"));
    EXPECT_EQ(untitled->plot(), &plot);
    EXPECT_TRUE(untitled->isVisible());
    EXPECT_TRUE(untitled->testRenderHint(QwtPlotItem::RenderAntialiased));
    EXPECT_TRUE(untitled->testLegendAttribute(QwtPlotCurve::LegendShowLine));
    EXPECT_EQ(untitled->pen().color(), QColor(Qt::green));
    EXPECT_TRUE(untitled->title().isEmpty());
    EXPECT_EQ(titled->title().text(), QStringLiteral("Total"));
}

TEST(CurvePlotCurve, HiddenCurveHasNoLegendEntry)
{
    int legendUpdates = 0; // outlives the plot, whose end detaches the curve with one more update
    CurvePlot plot(nullptr, QString(), QString());
    CurvePlotCurve *curve = CurvePlot::addCurve(&plot, QPen(Qt::red), QStringLiteral("a"));
    EXPECT_EQ(curve->legendData().size(), 1);
    QObject::connect(&plot, &QwtPlot::legendDataChanged, [&] { ++legendUpdates; });
    curve->setVisible(false);
    EXPECT_TRUE(curve->legendData().isEmpty());
    // At least one, because the number of updates per change is not fixed; what counts is that the
    // legend hears of it.
    EXPECT_GE(legendUpdates, 1);
    legendUpdates = 0;
    // Setting the state it already has must stay silent, or each refresh of the shown curves would
    // rebuild the legend.
    curve->setVisible(false);
    EXPECT_EQ(legendUpdates, 0);
    curve->setVisible(true);
    EXPECT_GE(legendUpdates, 1);
    EXPECT_EQ(curve->legendData().size(), 1);
}

TEST(GappedQwtSeriesData, BoundsLeaveGapsOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With nothing but gaps there are no bounds; the negative size is how Qwt marks that, and
    // autoscaling then skips the curve.
    GappedQwtSeriesData data({{1, nan}, {2, nan}});
    EXPECT_FALSE(data.boundingRect().isValid());
    EXPECT_EQ(data.boundingRect(), QRectF(0, 0, -1, -1));

    data.setSamples({{1, 5}, {2, nan}, {3, -1}, {40, nan}});
    // The points that count are (1, 5) and (3, -1): x runs from 1 to 3 and y from -1 to 5, so the
    // size is 2 by 6. The gap at x = 40 does not widen the range.
    EXPECT_EQ(data.boundingRect(), QRectF(1, -1, 2, 6));
    data.setSamples({{10, 2}});
    // A single point gives a rectangle of size zero at that point, which differs from the negative
    // size for no points. It also shows that new samples replace the earlier bounds.
    EXPECT_EQ(data.boundingRect(), QRectF(10, 2, 0, 0));

    CurvePlot plot(nullptr, QString(), QString());
    CurvePlotCurve *curve = CurvePlot::addCurve(&plot, QPen(), QString());
    setGappedSamples(curve, {{1, 1}, {2, nan}, {4, 3}});
    // The curve must hold the gap-aware series; with an ordinary one, NaN values would enter the
    // bounds.
    ASSERT_NE(dynamic_cast<GappedQwtSeriesData *>(curve->data()), nullptr);
    EXPECT_EQ(curve->boundingRect(), QRectF(1, 1, 3, 2));
}

TEST(AxisAdjuster, LimitsStayAStepApart)
{
    CurvePlot plot(nullptr, QString(), QString());
    plot.setAxisScale(QwtPlot::yLeft, 40, 120);
    plot.resize(400, 300);
    plot.show();
    // The axis needs its final layout before the click below, which aims at the middle of its
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    AxisAdjuster adjuster(QwtPlot::yLeft, 0, 200, 5, &plot);
    QSignalSpy limits(&adjuster, &AxisAdjuster::limitsChanged);
    EXPECT_EQ(adjuster.upperBox()->decimals(), 0);
    EXPECT_EQ(adjuster.upperBox()->singleStep(), 5.0);
    EXPECT_FALSE(adjuster.editorsShown());

    // A click on the axis shows the editors with the axis interval, announced once.
    QwtScaleWidget *axis = plot.axisWidget(QwtPlot::yLeft);
    QTest::mouseClick(axis, Qt::LeftButton, Qt::NoModifier, QPoint(axis->width() / 2, axis->height() / 2));
    EXPECT_TRUE(adjuster.editorsShown());
    ASSERT_EQ(limits.count(), 1);
    EXPECT_EQ(limits.first(), (QList<QVariant>{40.0, 120.0}));
    EXPECT_EQ(adjuster.upperBox()->value(), 120.0);
    EXPECT_EQ(adjuster.lowerBox()->value(), 40.0);
    // Each box is bounded by the other's value less or plus one step: the lower goes up to 120 - 5
    // = 115, the upper down to 40 + 5 = 45. The outer bounds stay at the 0 and 200 passed in.
    EXPECT_EQ(adjuster.lowerBox()->maximum(), 115.0);
    EXPECT_EQ(adjuster.upperBox()->minimum(), 45.0);
    EXPECT_EQ(adjuster.upperBox()->maximum(), 200.0);
    EXPECT_EQ(adjuster.lowerBox()->minimum(), 0.0);
    EXPECT_TRUE(axis->property("isEdited").toBool());

    limits.clear();
    adjuster.upperBox()->setValue(100);
    EXPECT_EQ(adjuster.lowerBox()->maximum(), 95.0);
    ASSERT_EQ(limits.count(), 1);
    EXPECT_EQ(limits.last(), (QList<QVariant>{40.0, 100.0}));
    // 99 is beyond the lower box's maximum of 95, so the spin box clamps it. The limits thus stay
    // 5 apart, and the upper minimum follows to 100.
    adjuster.lowerBox()->setValue(99);
    EXPECT_EQ(adjuster.lowerBox()->value(), 95.0);
    EXPECT_EQ(adjuster.upperBox()->minimum(), 100.0);
    EXPECT_EQ(limits.last(), (QList<QVariant>{95.0, 100.0}));

    // A second click hides them; showing again when the boxes already show the axis emits nothing.
    QTest::mouseClick(axis, Qt::LeftButton, Qt::NoModifier, QPoint(axis->width() / 2, axis->height() / 2));
    EXPECT_FALSE(adjuster.editorsShown());
    // Puts the axis where the boxes already are, so the next showing has no change to announce.
    plot.setAxisScale(QwtPlot::yLeft, 95, 100);
    plot.replot();
    limits.clear();
    adjuster.showEditors();
    EXPECT_EQ(limits.count(), 0);

    AxisAdjuster fine(QwtPlot::yRight, -2, 2, 0.01, &plot);
    // The decimals follow from the step: 0.01 needs two, the step of 5 above needs none.
    EXPECT_EQ(fine.lowerBox()->decimals(), 2);
}

// Editors shown once at 60..120, the range then reloaded elsewhere: they show the new limits as they are,
// also a range narrower than one step, and a step of either box moves from there.
TEST(AxisAdjuster, ReloadedLimitsShowAsTheyAre)
{
    const struct
    {
        double lo, hi;
        double loMax, hiMin; // the bounds the boxes then have
        // Normally the bounds are hi - 5 and lo + 5. For 100 to 102 those would be 97 and 105 and
        // would push the values apart, so the bounds stop at the values themselves and a step down
        // leaves the upper limit at 102.
        double stepDown;     // the upper limit after a step down
    } reloads[] = {{20, 50, 45, 25, 45},  {130, 190, 185, 135, 185}, {100, 115, 110, 105, 110},
                   {0, 200, 195, 5, 195}, {115, 160, 155, 120, 155}, {100, 102, 100, 102, 102}};
    for (const auto &r : reloads) {
        CurvePlot plot(nullptr, QString(), QString());
        AxisAdjuster adjuster(QwtPlot::yLeft, 0, 200, 5, &plot);
        plot.setAxisScale(QwtPlot::yLeft, 60, 120);
        plot.replot();
        // Leaves the boxes at 60 and 120 with bounds of 115 and 65. A reload to 20..50 or 130..190
        // lies outside those, so the old bounds must give way before the new values go in, or the
        // values would be clamped.
        adjuster.showEditors();
        adjuster.hideEditors();
        plot.setAxisScale(QwtPlot::yLeft, r.lo, r.hi);
        plot.replot();
        QSignalSpy limits(&adjuster, &AxisAdjuster::limitsChanged);
        adjuster.showEditors();
        ASSERT_EQ(limits.count(), 1) << r.lo << ".." << r.hi;
        EXPECT_EQ(limits.last(), (QList<QVariant>{r.lo, r.hi})) << r.lo << ".." << r.hi;
        EXPECT_EQ(adjuster.lowerBox()->value(), r.lo) << r.lo << ".." << r.hi;
        EXPECT_EQ(adjuster.upperBox()->value(), r.hi) << r.lo << ".." << r.hi;
        EXPECT_EQ(adjuster.lowerBox()->maximum(), r.loMax) << r.lo << ".." << r.hi;
        EXPECT_EQ(adjuster.upperBox()->minimum(), r.hiMin) << r.lo << ".." << r.hi;

        adjuster.upperBox()->stepBy(-1);
        EXPECT_EQ(limits.last(), (QList<QVariant>{r.lo, r.stepDown})) << r.lo << ".." << r.hi;
        adjuster.upperBox()->setValue(r.hi);
        // Steps down where there is room; a lower limit of 0 is already at the floor and steps up
        // to 5 instead.
        adjuster.lowerBox()->stepBy(r.lo > 0 ? -1 : 1);
        EXPECT_EQ(limits.last(), (QList<QVariant>{r.lo > 0 ? r.lo - 5 : r.lo + 5, r.hi}))
            << r.lo << ".." << r.hi;
    }
}

TEST(EqRowFilter, FromTheRawValuesOfAModelRow)
{
    QStandardItemModel model(3, 5);
    // Fills one row the way the filter factory reads it: five raw values in the order active,
    // type, frequency, gain, quality, and the sample rate under its own role in the first column.
    const auto put = [&](int row, QVariant active, int type, double f, double gain, double q) {
        const QVariant values[] = {active, type, f, gain, q};
        for (int c = 0; c < 5; ++c)
            model.setData(model.index(row, c), values[c], RawValueRole);
        model.setData(model.index(row, 0), 96000.0, SampleRateRole);
    };
    put(0, true, 4, 1200.0, -3.5, 2.0);
    put(1, false, 4, 1200.0, -3.5, 2.0);
    put(2, true, 11, 1200.0, -3.5, 2.0);

    const std::unique_ptr<Ost::Filter> bell = makeEqFilterFromModelRow(&model, 0);
    const auto *biquad = dynamic_cast<const Ost::BiquadFilter *>(bell.get());
    ASSERT_NE(biquad, nullptr);
    EXPECT_EQ(biquad->param().frequency, 1200.0);
    EXPECT_EQ(biquad->param().type, 4);
    EXPECT_EQ(biquad->param().gain, -3.5);
    EXPECT_EQ(biquad->param().quality, 2.0);
    EXPECT_EQ(biquad->grid().sampleRate, 96000.0);
    // 8192 steps with both ends included make 8193 bins. The step is an angular frequency: 8192 of
    // them reach pi times the sample rate, which is the Nyquist frequency in radians per second.
    EXPECT_EQ(biquad->grid().binCount, 8193u);
    EXPECT_DOUBLE_EQ(biquad->grid().step, M_PI * 96000.0 / 8192.0);

    const std::unique_ptr<Ost::Filter> off = makeEqFilterFromModelRow(&model, 1);
    ASSERT_NE(dynamic_cast<const Ost::BypassFilter *>(off.get()), nullptr);
    // An inactive row gives a bypass filter whose grid keeps 48000 although the row says 96000;
    // the step is pi * 48000 / 8192, about 18.41.
    EXPECT_EQ(off->grid().sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ(off->grid().step, 18.407769454627694);

    // Type 11 yields no filter even though the row is active, so callers have to check for null.
    EXPECT_EQ(makeEqFilterFromModelRow(&model, 2), nullptr);
}
