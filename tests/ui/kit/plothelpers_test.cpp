#include "ui/kit/plothelpers.h"

#include <QLinearGradient>

#include <gtest/gtest.h>

#include <cmath>

TEST(LogSpace, EndsAndRatiosAndShortLengths)
{
    EXPECT_TRUE(logSpace(0, 20, 20000).isEmpty());
    EXPECT_TRUE(logSpace(-3, 20, 20000).isEmpty());
    // One point has no step: it is the start, not 0/0.
    EXPECT_EQ(logSpace(1, 20, 20000), QVector<double>{20.0});
    EXPECT_EQ(logSpace(2, 1, 100), (QVector<double>{1.0, 100.0}));
    const QVector<double> decades = logSpace(4, 10, 10000);
    ASSERT_EQ(decades.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(decades[i], std::pow(10.0, i + 1), 1e-9 * decades[i]);
}

TEST(VerticalGradientBrush, RunsFromMinusHToH)
{
    const QBrush brush = makeVerticalGradientBrush(Qt::red, Qt::blue, 20);
    ASSERT_EQ(brush.style(), Qt::LinearGradientPattern);
    const auto *g = static_cast<const QLinearGradient *>(brush.gradient());
    EXPECT_EQ(g->start(), QPointF(0, -20));
    EXPECT_EQ(g->finalStop(), QPointF(0, 20));
    ASSERT_EQ(g->stops().size(), 2);
    EXPECT_EQ(g->stops().first(), qMakePair(0.0, QColor(Qt::red)));
    EXPECT_EQ(g->stops().last(), qMakePair(1.0, QColor(Qt::blue)));
}

TEST(CurveColor, KindsAndIndicesGiveDistinctPens)
{
    EXPECT_NE(curveColor(4, 0).color(), curveColor(0, 0).color());
    EXPECT_NE(curveColor(0, 1).color(), curveColor(0, 0).color());
    EXPECT_EQ(curveColor(7, 2), curveColor(0, 2));
}
