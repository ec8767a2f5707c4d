// The EQ plot on a preset's EQ table: markers and response come from the table's roles, drags go back into the
// preset through it.

#include "tests/ui/editing/editingfixture.h"
#include "ui/editing/eqtablemodel.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/eqgui.h"
#include "ui/plots/eqmarker.h"

#include "logic/look/itemlook.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using Ost::TIAddr;

// One preset, one table and one plot last through the whole test, and each stage starts from what
// the one before left. The preset is changed first, then the mouse changes it, then the preset
// again, so the order of the blocks matters.
TEST(EqTablePlot, ThePlotEditsThePresetThroughTheTable)
{
    OstGui::ItemLook &look = OstGui::sharedItemLook();
    // The look is shared by the whole process, so icons are filled in only when fewer than three
    // are there.
    if (look.indexIcons.size() < 3) {
        QPixmap badge(20, 20);
        badge.fill(Qt::darkCyan);
        look.indexIcons.assign(99, QIcon(badge));
    }
    auto preset = OstTest::builtInPreset(6500, 1);
    const TIAddr output{"device", "output"};
    EqTableModel eqs;
    eqs.setPreset(preset.get(), output);
    const int first = eqs.addElement();
    const int second = eqs.addElement();
    ASSERT_GE(second, 1);
    preset->setValue(output + TIAddr{"eq", first, "gain"}, 6.0);
    preset->setValue(output + TIAddr{"eq", first, "frequency"}, 200.0);
    preset->setValue(output + TIAddr{"eq", second, "active"}, false);

    EqGui plot;
    plot.setAxisScale(QwtPlot::yLeft, -20, 20);
    plot.resize(700, 420);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    plot.replot();
    plot.setModel(&eqs);
    EqMarker *marker = plot.markers().at(std::size_t(first));
    EXPECT_TRUE(marker->isVisible());
    EXPECT_FALSE(plot.markers().at(std::size_t(second))->isVisible());
    // Only the first element is active, so its 6.0 gain is the peak; the bound leaves 0.1 for a
    // curve that falls just short of it.
    EXPECT_GT(plot.mainCurve()->maxYValue(), 5.9);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(marker, &enter);
    // The sum is used as a canvas position, so the press lands on the marker's hot spot and not on
    // its corner.
    const QPoint from = marker->pos() + marker->hotSpot();
    const QPoint to = from + QPoint(0, 60);
    QTest::mousePress(plot.canvas(), Qt::LeftButton, Qt::NoModifier, from);
    // In a drag no button changes during the move: the button argument is NoButton and the held
    // left button stands in the buttons argument.
    QMouseEvent move(QEvent::MouseMove, to, plot.canvas()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot.canvas(), &move);
    QTest::mouseRelease(plot.canvas(), Qt::LeftButton, Qt::NoModifier, to);
    const double gain = preset->value(output + TIAddr{"eq", first, "gain"}).toDouble();
    EXPECT_LT(gain, 6.0);
    // The release position decides the gain. The axis spans 40 over at most 420 pixels, so 60
    // pixels down take off at least 5.7, which also brings the peak of the curve under 5.9.
    EXPECT_NEAR(gain, plot.invTransform(QwtPlot::yLeft, to.y()), 0.1);
    EXPECT_LT(plot.mainCurve()->maxYValue(), 5.9);

    // Switched off in the preset: the marker goes.
    preset->setValue(output + TIAddr{"eq", first, "active"}, false);
    EXPECT_FALSE(marker->isVisible());
    EXPECT_EQ(plot.mainCurve()->maxYValue(), 0.0);
}
