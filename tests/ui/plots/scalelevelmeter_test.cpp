#include "ui/plots/scalelevelmeter.h"

#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(ScaleLevelMeter, RangeDividesTheScaleAndSetsTheMetersEnds)
{
    ScaleLevelMeter m;
    m.setRange(-60.0, 0.0, 8);
    const QwtScaleDiv div = m.scaleWidget()->scaleDraw()->scaleDiv();
    EXPECT_EQ(div.lowerBound(), -60.0);
    EXPECT_EQ(div.upperBound(), 0.0);
    const QList<double> major = div.ticks(QwtScaleDiv::MajorTick);
    ASSERT_GE(major.size(), 2);
    EXPECT_LE(major.size() - 1, 8);
    EXPECT_EQ(major.first(), -60.0);
    EXPECT_EQ(major.last(), 0.0);
    // Up to 5 minor steps per major step: at most 4 minor ticks between two major ones.
    const QList<double> minor = div.ticks(QwtScaleDiv::MinorTick);
    EXPECT_FALSE(minor.isEmpty());
    EXPECT_LE(minor.size(), 4 * (major.size() - 1));
    EXPECT_EQ(m.emptyLevel(), -60.0);

    // The inverted bar is empty at the range end, whichever comes first.
    ScaleLevelMeter after;
    after.setRange(-60.0, 0.0, 8);
    after.setInverted(true);
    ScaleLevelMeter before;
    before.setInverted(true);
    before.setRange(-60.0, 0.0, 8);
    EXPECT_EQ(after.emptyLevel(), 0.0);
    EXPECT_EQ(before.emptyLevel(), 0.0);
}

TEST(ScaleLevelMeter, LevelAndPeakHoldReachTheMeter)
{
    ScaleLevelMeter m;
    m.setRange(-60.0, 0.0, 8);
    m.setLevel(-10.0);
    m.setLevel(-40.0);
    // Held: a falling bar does not drop at once.
    EXPECT_DOUBLE_EQ(m.level(), -10.0);
    m.setPeakHold(LevelMeter::NoPeakHold);
    m.setLevel(-40.0);
    EXPECT_DOUBLE_EQ(m.level(), -40.0);
    EXPECT_DOUBLE_EQ(m.meter()->level(), -40.0);
}

TEST(ScaleLevelMeter, ALeftReleaseOverTheWidgetIsAClick)
{
    ScaleLevelMeter m;
    m.resize(60, 200);
    m.show();
    QSignalSpy clicked(&m, &ScaleLevelMeter::clicked);
    const QPoint inside(30, 100);
    QTest::mousePress(&m, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseRelease(&m, Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mousePress(&m, Qt::RightButton, Qt::NoModifier, inside);
    QTest::mouseRelease(&m, Qt::RightButton, Qt::NoModifier, inside);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mousePress(&m, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(&m, Qt::LeftButton, Qt::NoModifier, QPoint(30, 400));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ScaleLevelMeter, ShowingAlignsTheScaleEndsWithTheBar)
{
    ScaleLevelMeter m;
    m.setRange(-60.0, 0.0, 8);
    m.resize(60, 200);
    m.show();
    // The bar's contents margins are 8 at the top and 6 at the bottom; both children start at the top.
    EXPECT_EQ(m.scaleWidget()->startBorderDist(), 8);
    EXPECT_EQ(m.scaleWidget()->endBorderDist(), 7);

    m.setInverted(true);
    m.resize(60, 300);
    // Until the next show nothing moves.
    EXPECT_EQ(m.scaleWidget()->startBorderDist(), 8);
    EXPECT_EQ(m.scaleWidget()->endBorderDist(), 7);
    m.hide();
    m.show();
    EXPECT_EQ(m.scaleWidget()->startBorderDist(), 9);
    EXPECT_EQ(m.scaleWidget()->endBorderDist(), 8);
}
