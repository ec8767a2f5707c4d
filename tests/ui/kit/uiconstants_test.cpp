/*
 * Pins the shared constants of the user interface to fixed values, so that an accidental change to
 * a colour, list, pattern or style sheet fails here. The frequency grid is compared with numbers
 * computed by numpy, the others with literals or with related helpers. The tests share no state
 * and can run in any order.
 */
#include "ui/kit/uiconstants.h"

#include "ui/kit/plothelpers.h"

#include "tests/ui/kit/pythonlines.h"

#include <QRadialGradient>

#include <gtest/gtest.h>

#include <algorithm>

// Needs a Python with numpy. Inner points may differ by a relative 1e-12, about 2e-8 at 20000, but
// both ends have to be exact.
TEST(UiConstants, DefaultFrequencyGridIsNumpysGeomspace)
{
    // repr() prints enough digits for each number to be read back unchanged, so the printing adds
    // no error.
    const QByteArrayList lines = OstTest::pythonLines(
        QStringLiteral("import numpy\nfor f in numpy.geomspace(20, 20000, 1000): print(repr(float(f)))"));
    const QVector<double> &grid = OstGui::defaultFrequencyGrid();
    ASSERT_EQ(grid.size(), 1000);
    ASSERT_EQ(lines.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR(grid[i], lines[i].toDouble(), 1e-12 * grid[i]) << i;
    EXPECT_EQ(grid.first(), 20.0);
    EXPECT_EQ(grid.last(), 20000.0);
}

// A 0 in the list is a separator: 5 of the 38 entries are separators and 33 are types. The order
// holds only within a group, which is why the list can start with 128 and end with 65.
TEST(UiConstants, DeviceTypeMenuOrderAndRestrictedTypes)
{
    const std::vector<int> &order = OstGui::deviceTypeMenuOrder();
    ASSERT_EQ(order.size(), 38u);
    EXPECT_EQ(order.front(), 128);
    EXPECT_EQ(order[22], 0);
    EXPECT_EQ(order[30], 176);
    EXPECT_EQ(order.back(), 65);
    EXPECT_EQ(std::count(order.begin(), order.end(), 0), 5);
    // Between the separators the types go up.
    for (size_t i = 1; i < order.size(); ++i) {
        // A pair that touches a separator is skipped, since the numbers may start lower again
        // after it.
        if (order[i] != 0 && order[i - 1] != 0)
            EXPECT_LT(order[i - 1], order[i]) << i;
    }
    EXPECT_NE(std::find(order.begin(), order.end(), OstGui::firstProjectDeviceType), order.end());
    EXPECT_EQ(OstGui::designerRestrictedDeviceTypes(), (std::vector<int>{134, 64}));
}

// Inputs 0 and 3 stand for any index. The address ending in "gain" shows that the pattern still
// checks the last part.
TEST(UiConstants, PatternsMatchEveryInput)
{
    for (int input : {0, 3}) {
        EXPECT_TRUE(Ost::anyPatternMatches(OstGui::inputTypePattern(),
                                           Ost::TIAddr{"device", "input", input, "inputtype"}));
        EXPECT_TRUE(Ost::anyPatternMatches(OstGui::inputPattern(), Ost::TIAddr{"device", "input", input}));
    }
    EXPECT_FALSE(
        Ost::anyPatternMatches(OstGui::inputTypePattern(), Ost::TIAddr{"device", "input", 0, "gain"}));
}

TEST(UiConstants, ColoursStyleSheetsAndBrushes)
{
    EXPECT_EQ(OstGui::legendBackground(), QColor::fromHsv(217, 79, 43));
    EXPECT_EQ(OstGui::pickerTextBackground().alpha(), 180);
    EXPECT_EQ(OstGui::highlightRowBackground(), QColor(243, 243, 35, 217));
    EXPECT_EQ(OstGui::flowBlockBrushSimple().color(), QColor::fromHsv(127, 217, 166, 200));
    EXPECT_EQ(OstGui::modelIdWarningStyleSheet(), QStringLiteral("\n\t\tcolor: rgb(170, 0, 90);\n"));
    EXPECT_TRUE(OstGui::resourceUsageStyleHigh().contains(QStringLiteral("rgba(243, 243, 35, 0.85)")));

    // Empty parts are dropped, so line breaks around the rules do not count and each remaining
    // line is one rule.
    const QStringList rules = OstGui::designerStyleSheet().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rules.size(), 13);
    EXPECT_EQ(rules.first(), QStringLiteral("\tQTableView QCheckBox { spacing: 0; }"));
    EXPECT_EQ(rules.last(),
              QStringLiteral("\tAccordeonWidgetItem > QPushButton:checked { background-color: #fdfdfd; }"));

    // The cast does not check the kind of gradient, so this brush has to stay radial and the one
    // below linear. A brush without a gradient gives null, which the assertion catches.
    const auto *bg = static_cast<const QRadialGradient *>(OstGui::flowBackgroundBrush().gradient());
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->radius(), 350);
    EXPECT_EQ(bg->focalPoint(), QPointF(0, -70));
    const auto *element = static_cast<const QLinearGradient *>(OstGui::flowElementBrush2().gradient());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->start(), QPointF(0, -20));
    EXPECT_EQ(element->stops().last().second, QColor::fromHsv(54, 5, 253));
    // The pen of the total of input 0.
    EXPECT_EQ(OstGui::flowConnectionPen(), curveColor(4, 0, 0));
    EXPECT_EQ(OstGui::flowConnectionPen().color(), QColor::fromHsv(37, 5, 250));
    EXPECT_EQ(OstGui::flowConnectionPen().widthF(), 2.0);

    EXPECT_EQ(OstGui::levelHeaderLabels(),
              (QStringList{QStringLiteral("Frequency"), QStringLiteral("Magnitude [dB]"),
                           QStringLiteral("Phase [\u00b0]")}));
    EXPECT_EQ(OstGui::packageFileSuffix(), QStringLiteral("wbx"));
}
