/*
 * Checks the level meter's value handling, its painting and its redraw timer. A helper replaces
 * the clock by a number the test sets and calls the decay step itself, so falling bars and peak
 * holds are exact and need no waiting. Levels go in through setLevel(), time passes through at(),
 * and the result is read as numbers or as pixels of a rendered image. The last test uses a plain
 * meter in a real window, because its timer depends on visibility and enabled state.
 */
#include "ui/kit/levelmeter.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A meter on a clock the test moves, all gradient colours red so that the bar is plainly red.
struct ClockedMeter
{
    explicit ClockedMeter(Qt::Orientation orientation = Qt::Vertical)
    {
        // The clock captures this, so the struct must stay where it was built; its widget member
        // cannot be copied, which ensures that.
        meter.setClock([this] { return now; });
        meter.setOrientation(orientation);
        // With one colour for all parts of the gradient, the position of the colour change does
        // not affect a pixel check.
        meter.setColorScheme(Qt::red, Qt::red, Qt::red, 0.8);
        meter.setProperty("background", QBrush(Qt::black));
        meter.setProperty("backgroundAlarm", QBrush(Qt::blue));
        // 100 pixels along the bar make one pixel one percent of the range.
        if (orientation == Qt::Vertical)
            meter.resize(10, 100);
        else
            meter.resize(100, 10);
    }
    QImage image()
    {
        QImage image(meter.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        meter.render(&image);
        return image;
    }
    void at(qint64 ms)
    {
        // The time is set first, because the decay step works out the fall from the clock.
        now = ms;
        meter.decayStep();
    }

    qint64 now = 0;
    LevelMeter meter;
};

const QRgb red = qRgb(255, 0, 0);
const QRgb black = qRgb(0, 0, 0);
const QRgb alarmBlue = qRgb(0, 0, 255);

} // namespace

TEST(LevelMeter, FallingBarAndTimedPeak)
{
    ClockedMeter m;
    m.meter.setLevel(0.9);
    EXPECT_DOUBLE_EQ(m.meter.level(), 0.9);
    EXPECT_DOUBLE_EQ(m.meter.peakFraction(), 0.9);
    m.now = 100;
    m.meter.setLevel(0.5); // below the bar: not taken over
    // The bar falls by 0.2 per second from 0.9: 0.88 after 100 ms, 0.5 after 2000 ms. The peak
    // holds 0.9 up to and including 2000 ms; one millisecond later it drops to the bar, 0.9 -
    // 2.001 * 0.2 = 0.4998.
    const struct
    {
        qint64 ms;
        double shown;
        double peak;
    } steps[] = {{100, 0.88, 0.9}, {1000, 0.7, 0.9}, {2000, 0.5, 0.9}, {2001, 0.4998, 0.4998}};
    for (const auto &step : steps) {
        m.at(step.ms);
        EXPECT_NEAR(m.meter.level(), step.shown, 1e-12) << step.ms;
        EXPECT_NEAR(m.meter.peakFraction(), step.peak, 1e-12) << step.ms;
    }
    m.at(3000);
    EXPECT_NEAR(m.meter.level(), 0.3, 1e-12);
    // The fall restarts from the new level and time: 100 ms later the bar is at 0.35 - 0.02 =
    // 0.33.
    m.meter.setLevel(0.35); // above the falling bar: at once
    EXPECT_DOUBLE_EQ(m.meter.level(), 0.35);
    m.at(3100);
    EXPECT_NEAR(m.meter.level(), 0.33, 1e-12);
    m.at(10000);
    // Seven seconds of falling would lead to 0.35 - 1.4, below the range, so the bar has to stop
    // at the empty end.
    EXPECT_EQ(m.meter.level(), 0.0);
}

TEST(LevelMeter, AlarmLatchesOnlyInLatchingMode)
{
    for (const auto mode : {LevelMeter::TimedPeakHold, LevelMeter::LatchingPeakHold}) {
        ClockedMeter m;
        m.meter.setPeakHold(mode);
        m.meter.setLevel(1.0);
        EXPECT_EQ(m.image().pixel(5, 0), red); // full bar
        m.at(1000);
        // At 1000 ms the bar is down to 0.8 and its top is near row 20, so row 10 shows
        // background, in the alarm colour because the peak is still held.
        EXPECT_EQ(m.image().pixel(5, 10), alarmBlue) << mode; // above the fallen bar, below the peak marker
        m.at(2500);
        // By 2500 ms the timed hold has run out and the background is black again; the latched
        // peak stays full until reset().
        const bool latched = mode == LevelMeter::LatchingPeakHold;
        EXPECT_EQ(m.meter.peakFraction() >= 1.0, latched) << mode;
        EXPECT_EQ(m.image().pixel(5, 10), latched ? alarmBlue : black) << mode;
        m.meter.reset();
        EXPECT_EQ(m.meter.peakFraction(), 0.0);
        m.at(2600);
        EXPECT_EQ(m.image().pixel(5, 10), black) << mode;
    }
}

TEST(LevelMeter, WithoutPeakHoldTheBarFollowsEveryLevel)
{
    ClockedMeter m;
    m.meter.setPeakHold(LevelMeter::NoPeakHold);
    m.meter.setLevel(0.8);
    m.meter.setLevel(0.2);
    // No time passes between the two calls, so in a falling mode the bar would still show 0.8.
    EXPECT_DOUBLE_EQ(m.meter.level(), 0.2);
    m.at(5000);
    EXPECT_DOUBLE_EQ(m.meter.level(), 0.2);
    EXPECT_EQ(m.meter.peakFraction(), 0.0);
}

TEST(LevelMeter, RangesAndInversion)
{
    // The level -10 in -40 to 0 is (-10 + 40) / 40 = 0.75 of the way. Inverted, empty is 0 and
    // full is -40, which gives 0.25. Upright and not inverted, the bar fills the lower 75 rows, so
    // row 30 is lit and row 20 is not.
    const struct
    {
        Qt::Orientation orientation;
        bool inverted;
        QPoint lit;  // inside the bar
        QPoint dark; // beyond its end
    } cases[] = {
        {Qt::Vertical, false, {5, 30}, {5, 20}},   // three quarters from the bottom
        {Qt::Vertical, true, {5, 20}, {5, 30}},    // one quarter from the top
        {Qt::Horizontal, false, {70, 5}, {80, 5}}, // three quarters from the left
        {Qt::Horizontal, true, {80, 5}, {70, 5}},  // one quarter from the right
    };
    for (const auto &c : cases) {
        ClockedMeter m(c.orientation);
        m.meter.setRange(-40, 0);
        m.meter.setInverted(c.inverted);
        m.meter.setInverted(c.inverted); // a second call swaps nothing
        EXPECT_EQ(m.meter.emptyLevel(), c.inverted ? 0.0 : -40.0);
        EXPECT_EQ(m.meter.fullLevel(), c.inverted ? -40.0 : 0.0);
        m.meter.setLevel(-10);
        EXPECT_DOUBLE_EQ(m.meter.shownFraction(), c.inverted ? 0.25 : 0.75);
        // level() answers in the units of the range, whatever the inversion, while shownFraction()
        // runs from the empty end to the full one.
        EXPECT_DOUBLE_EQ(m.meter.level(), -10);
        const QImage image = m.image();
        EXPECT_EQ(image.pixel(c.lit), red) << c.orientation << c.inverted;
        EXPECT_EQ(image.pixel(c.dark), black) << c.orientation << c.inverted;
    }
}

TEST(LevelMeter, LevelsOutsideTheNumbersPaintClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Not-a-number counts as empty in both directions, and so does any level in a range of zero
    // width, where the fraction would divide by zero. Infinite and huge levels are clamped to the
    // nearer end, which is the full one for low values once inverted.
    const struct
    {
        double min, max, level;
        bool full;         // else empty
        bool fullInverted; // the range's ends swapped
    } cases[] = {
        {0, 1, nan, false, false},  {0, 1, inf, true, false},    {0, 1, -inf, false, true},
        {0, 1, 1e300, true, false}, {0, 1, -1e300, false, true}, {0, 0, 1, false, false},
        {0, 0, 0, false, false},    {0, 0, -1, false, false},    {-1e300, 1e300, 1e300, true, false},
    };
    for (const auto orientation : {Qt::Vertical, Qt::Horizontal}) {
        for (const bool inverted : {false, true}) {
            for (const auto mode : {LevelMeter::NoPeakHold, LevelMeter::TimedPeakHold}) {
                for (const auto &c : cases) {
                    ClockedMeter m(orientation);
                    m.meter.setPeakHold(mode);
                    // Inverted before the range is set, so setRange() has to keep the inversion
                    // when it takes new ends.
                    m.meter.setInverted(inverted);
                    m.meter.setRange(c.min, c.max);
                    m.meter.setLevel(c.level);
                    const QImage image = m.image();
                    // The middle of the meter: lit for a full bar, background for an empty one.
                    const QPoint middle(orientation == Qt::Vertical ? 8 : 50,
                                        orientation == Qt::Vertical ? 50 : 8);
                    EXPECT_EQ(image.pixel(middle) == red, inverted ? c.fullInverted : c.full)
                        << c.min << " " << c.max << " " << c.level << " " << orientation << inverted << mode;
                    // From here on no pixel is compared: painting with a text and after a decay
                    // just has to get through these levels.
                    m.meter.setInlineText(QStringLiteral("ch 1"));
                    m.at(3000);
                    m.image();
                }
            }
        }
    }
}

TEST(LevelMeter, RedrawTimerOnlyWhileVisibleAndEnabled)
{
    QWidget window;
    auto *meter = new LevelMeter(&window);
    EXPECT_EQ(meter->minimumWidth(), 10);
    EXPECT_EQ(meter->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_FALSE(meter->isRedrawTimerRunning());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(meter->isRedrawTimerRunning());
    // Disabling the window disables its children, so the meter has to react to a state change it
    // was not given directly.
    window.setEnabled(false);
    EXPECT_FALSE(meter->isRedrawTimerRunning());
    window.setEnabled(true);
    EXPECT_TRUE(meter->isRedrawTimerRunning());
    meter->hide();
    EXPECT_FALSE(meter->isRedrawTimerRunning());

    meter->setOrientation(Qt::Horizontal);
    // The width is the thickness across the bar, so for a horizontal meter it fixes the height.
    meter->setWidth(14);
    EXPECT_EQ(meter->minimumHeight(), 14);
    EXPECT_EQ(meter->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}
