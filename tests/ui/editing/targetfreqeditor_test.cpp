// The target response editor of one input: the log-spaced series filter, the crossover-target magnitudes, the
// sum of the active outputs' targets times the target EQs against numpy, and the table's binding and widths.

#include "ui/editing/targetfreqeditor.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/crossovertarget.h"
#include "core/preset/dpreset.h"
#include "tests/ui/editing/editingfixture.h"
#include "tests/ui/kit/pythonlines.h"
#include "ui/editing/eqeditor.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curveplotcurve.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTableView>

#include <qwt_legend_data.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Ost::TIAddr;

namespace {

// Filters take the angular frequency in rad/s while the tests think in Hz; this factor converts
// between them.
constexpr double kTargetTestTwoPi = 2.0 * M_PI;

// |H| of a first-order low pass at fc, as a target.
class LowPassTarget : public Ost::CrossoverTarget
{
public:
    explicit LowPassTarget(double fc) : m_fc(fc) {}
    std::complex<double> response(double omega) const override
    {
        // At omega = 2π·fc this is 1 / (1 + j), whose magnitude is 1/√2, about 0.707 or −3 dB.
        return 1.0 / std::complex<double>(1.0, omega / (kTargetTestTwoPi * m_fc));
    }

private:
    double m_fc;
};

// Output i's magnitudes: 1 / sqrt(1 + (f / (500·(i+1)))^2), written the same way for numpy.
CrossoverTargetSet formulaSet(int outputs)
{
    // The corner rises by 500 Hz per output: 500, 1000 and 1500 Hz for three. Different curves
    // make it visible when a sum includes the wrong output. Any change to the formula has to be
    // made in the numpy text of oracle() too.
    auto set = std::make_shared<QVector<QVector<double>>>();
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    for (int i = 0; i < outputs; ++i) {
        QVector<double> m(f.size());
        for (int k = 0; k < f.size(); ++k)
            m[k] = 1.0 / std::sqrt(1.0 + std::pow(f[k] / (500.0 * (i + 1)), 2));
        set->append(m);
    }
    return set;
}

// Address of one value of target EQ i of input 0, the input the fixture's editor shows.
TIAddr targetEq(int i, const char *tag)
{
    return TIAddr{"device", "input", 0, "global-fir-target", "eq", i, tag};
}

} // namespace

TEST(LogSeriesFilter, NearestLogSpacedSampleLimitedToTheEnds)
{
    // Each sample holds its own index, so the response tells directly which sample was picked.
    QVector<double> series(1000);
    for (int k = 0; k < 1000; ++k)
        series[k] = k;
    const LogSeriesFilter filter(series);
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    EXPECT_EQ(filter.response(kTargetTestTwoPi * f[500]), std::complex<double>(500.0, 0.0));
    EXPECT_EQ(filter.response(kTargetTestTwoPi * f[1]).real(), 1.0);
    // Frequencies past 20 kHz read the last sample and those below 20 Hz the first, rather than
    // indexing outside the series.
    EXPECT_EQ(filter.response(kTargetTestTwoPi * 25000.0).real(), 999.0);
    EXPECT_EQ(filter.response(kTargetTestTwoPi * 20000.0).real(), 999.0);
    EXPECT_EQ(filter.response(kTargetTestTwoPi * 10.0).real(), 0.0);
    // ln 0 is −∞, a NaN stays NaN: both read the first sample.
    EXPECT_EQ(filter.response(0.0).real(), 0.0);
    EXPECT_EQ(filter.response(std::numeric_limits<double>::quiet_NaN()).real(), 0.0);
    // Infinity is limited to the last sample, which requires limiting before the position becomes
    // an integer index.
    EXPECT_EQ(filter.response(std::numeric_limits<double>::infinity()).real(), 999.0);
    // Bin 0 of the grid and the rest of the evaluation on it.
    const Ost::CxFloatVector onGrid = filter.responseOnGrid();
    ASSERT_EQ(onGrid.size(), 8193u);
    EXPECT_EQ(onGrid.front().real(), 0.0f);
    EXPECT_EQ(onGrid.back().real(), 999.0f);
    // An empty series is neutral: a gain of 1 leaves a product unchanged, where 0 would silence
    // it.
    EXPECT_EQ(LogSeriesFilter({}).response(kTargetTestTwoPi * 1000.0), std::complex<double>(1.0, 0.0));
}

TEST(CrossoverTargetMagnitudes, AbsoluteResponseAtThePlotFrequencies)
{
    const LowPassTarget a(1000.0), b(100.0);
    const QVector<QVector<double>> m = crossoverTargetMagnitudes({&a, &b});
    ASSERT_EQ(m.size(), 2);
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    ASSERT_EQ(m[0].size(), 1000);
    // The first, one inner and the last frequency. Checking both targets also shows that the
    // result keeps the order in which they were passed.
    for (int k : {0, 300, 999}) {
        EXPECT_NEAR(m[0][k], 1.0 / std::sqrt(1.0 + std::pow(f[k] / 1000.0, 2)), 1e-12);
        EXPECT_NEAR(m[1][k], 1.0 / std::sqrt(1.0 + std::pow(f[k] / 100.0, 2)), 1e-12);
    }
}

class TargetEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preset = OstTest::builtInPreset(6500, 3);
        // The EQ has to exist before its values can be set below.
        preset->setChildCount(TIAddr{"device", "input", 0, "global-fir-target"}, QStringLiteral("eq"), 1);
        // Type, frequency, gain and quality must match the design call in oracle(), which repeats
        // them in another order: frequency, type, quality, gain.
        preset->setValue(targetEq(0, "eqtype"), 4);
        preset->setValue(targetEq(0, "frequency"), 2000.0);
        preset->setValue(targetEq(0, "gain"), 6.0);
        preset->setValue(targetEq(0, "quality"), 1.5);
        preset->setValue(targetEq(0, "active"), true);
        // Comes last, so the editor starts from the finished EQ and the first check needs no
        // update.
        editor.setPreset(preset.get(), TIAddr{"device", "input", 0});
    }
    // numpy: 10·log10 |E·Σ s_i|² over the outputs listed (none: s = 1), E the bell's response from scipy.
    QByteArrayList oracle(const QString &outputs)
    {
        // The coefficients come from the program's own filter design, so the comparison covers the
        // response, the sum and the conversion to dB, not the design itself.
        const Ost::BiquadCoefficients c = Ost::BiquadFilter::design({2000.0, 4, 1.5, 6.0}, 48000.0);
        // Seventeen significant digits carry a double through text without loss. The power is
        // raised to the smallest normal double before the logarithm, so a zero would not give −∞.
        return OstTest::pythonLines(
            QStringLiteral("import numpy as np\nfrom scipy.signal import freqz\n"
                           "f = np.geomspace(20, 20000, 1000)\n"
                           "e = freqz([%1, %2, %3], [1, %4, %5], worN=2 * np.pi * f / 48000)[1]\n"
                           "o = [%6]\n"
                           "s = sum(1 / np.sqrt(1 + (f / (500 * (i + 1))) ** 2) for i in o) if o else 1\n"
                           "for v in 10 * np.log10(np.maximum(np.abs(e * s) ** 2, np.finfo(float).tiny)):"
                           " print(repr(float(v)))")
                .arg(c.b0, 0, 'g', 17)
                .arg(c.b1, 0, 'g', 17)
                .arg(c.b2, 0, 'g', 17)
                .arg(c.a1, 0, 'g', 17)
                .arg(c.a2, 0, 'g', 17)
                .arg(outputs));
    }
    // The fatal checks end only this helper, not the calling test; they keep a curve of the wrong
    // size from being indexed and stop after the first bad point.
    static void expectCurve(const CurvePlotCurve *curve, const QByteArrayList &expected)
    {
        ASSERT_EQ(curve->dataSize(), 1000u);
        ASSERT_EQ(expected.size(), 1000);
        for (int k = 0; k < 1000; ++k) {
            // The frequencies must be exactly those of the shared grid, while the levels may
            // differ by 1e-4 dB.
            ASSERT_EQ(curve->sample(std::size_t(k)).x(), OstGui::defaultFrequencyGrid()[k]);
            ASSERT_NEAR(curve->sample(std::size_t(k)).y(), expected[k].toDouble(), 1e-4) << k;
        }
    }

    // Declared before the editor, so it is destroyed after it and the editor never outlives the
    // preset it shows.
    std::unique_ptr<Ost::DPreset> preset;
    TargetFrEqEditor editor;
};

TEST_F(TargetEditor, MainCurveIsTheSumOfTheActiveTargetsTimesTheEqs)
{
    // Before any set, the target EQ alone.
    EXPECT_TRUE(editor.plot()->summedMagnitudes().isEmpty());
    expectCurve(editor.plot()->mainCurve(), oracle(QString()));

    // The active outputs are set before any targets arrive, so the editor has to remember them
    // until the set comes.
    for (int j = 0; j < 6; ++j)
        editor.setOutputActive(j == 0 || j == 2, j);
    editor.setCrossoverTargets(formulaSet(3));
    // Magnitudes are added, not powers: at 500 Hz output 0 gives 0.707 and output 2 gives 0.949,
    // together 1.656 or about 4.4 dB before the EQ.
    expectCurve(editor.plot()->mainCurve(), oracle(QStringLiteral("0, 2")));
    // The single output's curve includes the target EQ as well, since oracle() multiplies by it in
    // each case.
    expectCurve(editor.plot()->sourceCurve(0), oracle(QStringLiteral("0")));
    expectCurve(editor.plot()->sourceCurve(2), oracle(QStringLiteral("2")));
    EXPECT_FALSE(editor.plot()->sourceCurve(1)->isVisible());
    EXPECT_TRUE(editor.plot()->sourceCurve(1)->legendData().isEmpty());
    EXPECT_FALSE(editor.plot()->sourceCurve(0)->legendData().isEmpty());

    // Output 2 leaves the curves, the legend and the sum at once.
    editor.setOutputActive(false, 2);
    // The set is not passed again: the change of the flag alone must update the curves.
    EXPECT_FALSE(editor.plot()->sourceCurve(2)->isVisible());
    EXPECT_TRUE(editor.plot()->sourceCurve(2)->legendData().isEmpty());
    expectCurve(editor.plot()->mainCurve(), oracle(QStringLiteral("0")));

    // No output fed: the main curve lies on the floor, far below the scale.
    editor.setOutputActive(false, 0);
    // A set with no active output sums to zeros, unlike the start of the test, where no set
    // exists, the sum is empty and the EQ is drawn alone.
    const QVector<double> zeros(1000, 0.0);
    EXPECT_EQ(editor.plot()->summedMagnitudes(), zeros);
    // Ten times the logarithm of the smallest normal double is about −3077 dB, so a floor of that
    // kind stays finite and still passes this bound.
    EXPECT_LT(editor.plot()->mainCurve()->maxYValue(), -3000.0);
}

TEST_F(TargetEditor, TableFollowsTheInputsGlobalTargetAndItsWidths)
{
    EXPECT_FALSE(editor.table()->isHidden());
    EXPECT_FALSE(editor.addButton()->isHidden());
    EXPECT_EQ(editor.model()->rowCount(), 1);
    EXPECT_TRUE(editor.addButton()->isEnabled());
    EXPECT_EQ(editor.addButton()->text(), QStringLiteral("Add Target Response EQ"));
    editor.addButton()->click();
    // The click must reach the preset and not just the table: the one EQ from SetUp becomes two.
    EXPECT_EQ(preset->childCount(TIAddr{"device", "input", 0, "global-fir-target"}, QStringLiteral("eq")), 2);

    QWidget *viewport = editor.table()->viewport();
    viewport->resize(500, 200);
    // The widget is never shown, and Qt holds back the resize event of a hidden widget, so the
    // event is sent by hand.
    QResizeEvent resize(QSize(500, 200), QSize(100, 200));
    QCoreApplication::sendEvent(viewport, &resize);
    QList<int> widths;
    for (int i = 0; i < 6; ++i)
        widths << editor.table()->columnWidth(i);
    // The widths add up to the viewport's 500 pixels, so the columns fill it without a scroll bar.
    EXPECT_EQ(widths, (QList<int>{45, 150, 110, 75, 75, 45}));

    // An input the preset does not have yet: table and button hidden, the plot stays.
    TargetFrEqEditor later;
    later.setPreset(preset.get(), TIAddr{"device", "input", 3});
    EXPECT_TRUE(later.table()->isHidden());
    EXPECT_TRUE(later.addButton()->isHidden());
    EXPECT_FALSE(later.plot()->isHidden());
    EXPECT_EQ(later.model()->rowCount(), 0);
    // Created after setPreset, so resets during the binding are not counted.
    QSignalSpy resets(later.model(), &QAbstractItemModel::modelReset);
    // A change elsewhere in the preset, here the EQs of input 0, must not reset this table.
    preset->setChildCount(TIAddr{"device", "input", 0}, QStringLiteral("eq"), 2);
    EXPECT_EQ(resets.count(), 0);
    // Four inputs make index 3 exist, and the waiting editor binds to it without another
    // setPreset. More than one reset is accepted.
    preset->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 4);
    EXPECT_FALSE(later.table()->isHidden());
    EXPECT_GE(resets.count(), 1);
}
