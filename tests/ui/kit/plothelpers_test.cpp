#include "ui/kit/plothelpers.h"

#include <QLinearGradient>

#include <gtest/gtest.h>

#include <cmath>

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
