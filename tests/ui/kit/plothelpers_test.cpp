/*
 * Compares the brush and the pens that two plot helpers return with literal values, with no widget
 * or painting involved. The gradient is checked by its end points and colour stops. The pens are
 * checked through a table of kind, direction and index, followed by two kinds that draw no line.
 */
#include "ui/kit/plothelpers.h"

#include <QLinearGradient>

#include <gtest/gtest.h>

#include <cmath>

TEST(VerticalGradientBrush, RunsFromMinusHToH)
{
    const QBrush brush = makeVerticalGradientBrush(Qt::red, Qt::blue, 20);
    ASSERT_EQ(brush.style(), Qt::LinearGradientPattern);
    // QBrush hands out a pointer to the base class; the cast holds because the style was asserted
    // to be a linear gradient just above.
    const auto *g = static_cast<const QLinearGradient *>(brush.gradient());
    EXPECT_EQ(g->start(), QPointF(0, -20));
    EXPECT_EQ(g->finalStop(), QPointF(0, 20));
    ASSERT_EQ(g->stops().size(), 2);
    EXPECT_EQ(g->stops().first(), qMakePair(0.0, QColor(Qt::red)));
    EXPECT_EQ(g->stops().last(), qMakePair(1.0, QColor(Qt::blue)));
}

TEST(CurveColor, PenTableByKindDirectionAndIndex)
{
    struct Case
    {
        int kind, direction, index;
        QColor colour;
        qreal width;
        Qt::PenStyle style;
    };
    // With direction 1 the hue starts at 37 and moves on by 60 for each index: index 2 gives 157,
    // index 5 gives 337, and index 7 gives 457 - 360 = 97. The row of kind 8 does not follow this
    // step. With direction 0 the hue stays at 37 whatever the index, with a saturation of 5, so
    // these pens are nearly grey.
    const Case cases[] = {
        {0, 1, 0, QColor::fromHsv(37, 135, 210), 2, Qt::DotLine},
        {0, 0, 3, QColor::fromHsv(37, 5, 220), 2, Qt::DotLine},
        {2, 1, 2, QColor::fromHsv(157, 135, 210), 1, Qt::DashLine},
        {3, 1, 1, QColor::fromHsv(97, 135, 210), 1, Qt::DashDotLine},
        {4, 1, 1, QColor::fromHsv(97, 245, 210), 2, Qt::SolidLine},
        {4, 0, 0, QColor::fromHsv(37, 5, 250), 2, Qt::SolidLine},
        {5, 1, 5, QColor::fromHsv(337, 245, 210), 1, Qt::SolidLine},
        {6, 0, 1, QColor::fromHsv(37, 5, 250), 2, Qt::DashLine},
        {7, 0, 0, QColor::fromHsv(37, 5, 220), 1, Qt::SolidLine},
        {8, 1, 4, QColor::fromHsv(217, 90, 200), 2, Qt::SolidLine},
        {9, 1, 0, QColor::fromHsv(37, 135, 210), 1, Qt::DashLine},
        {10, 1, 0, QColor::fromHsv(37, 135, 210), 1, Qt::DashLine},
        {10, 0, 0, QColor::fromHsv(37, 5, 250), 1, Qt::DashLine},
        // Outputs from 6 on wrap round the colour circle.
        {4, 1, 6, QColor::fromHsv(37, 245, 210), 2, Qt::SolidLine},
        {4, 1, 7, QColor::fromHsv(97, 245, 210), 2, Qt::SolidLine},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, for example 4/1/6.
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.direction << "/" << c.index);
        const QPen pen = curveColor(c.kind, c.direction, c.index);
        EXPECT_EQ(pen.color(), c.colour);
        EXPECT_EQ(pen.color().alpha(), 255);
        EXPECT_EQ(pen.widthF(), c.width);
        EXPECT_EQ(pen.style(), c.style);
        EXPECT_EQ(pen.capStyle(), Qt::SquareCap);
        EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);
        EXPECT_EQ(pen.brush().style(), Qt::SolidPattern);
    }
    // Kinds 1 and 11, on either side of the range 2 to 10 in the table, give a pen that draws
    // nothing, while kind 0 does have a line.
    EXPECT_EQ(curveColor(1, 1, 0).style(), Qt::NoPen);
    EXPECT_EQ(curveColor(11, 0, 0).style(), Qt::NoPen);
}
