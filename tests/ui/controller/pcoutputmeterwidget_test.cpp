// The output meter block: levels in dB, the limiters' reduction, the third meter and the two lamps.

#include "ui/controller/pcoutputmeterwidget.h"

#include "ui/kit/globalstyleparams.h"
#include "ui/kit/ledindicator.h"
#include "ui/plots/scalelevelmeter.h"

#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Finds a named child of the widget. A missing child is recorded as a failure with its name, but
// the test goes on with a null pointer, so a caller that needs several children asserts on them
// before use.
template<class T> T *part(const QWidget &w, const char *name)
{
    T *child = w.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace

TEST(PcOutputMeterWidget, FormAndMeterRanges)
{
    PcOutputMeterWidget w;
    EXPECT_EQ(w.objectName(), QStringLiteral("PcOutputMeterWidget"));
    auto *limiter = part<ScaleLevelMeter>(w, "limiterMeter");
    auto *level = part<ScaleLevelMeter>(w, "outLevelMeter");
    auto *temp = part<ScaleLevelMeter>(w, "tempMeter");
    // The pointers are used directly below, so the test has to stop here if a child is missing.
    ASSERT_TRUE(limiter && level && temp);
    // The limiter meter fills downwards from 0.
    EXPECT_TRUE(limiter->meter()->isInverted());
    EXPECT_EQ(limiter->emptyLevel(), 0.0);
    // The full end lies below the empty one: the bar grows from 0 towards -12 as the limiters take
    // more away.
    EXPECT_EQ(limiter->meter()->fullLevel(), -12.0);
    EXPECT_EQ(limiter->scaleWidget()->scaleDraw()->scaleDiv().ticks(QwtScaleDiv::MajorTick),
              (QList<double>{-12, -6, 0}));
    EXPECT_EQ(level->emptyLevel(), -60.0);
    EXPECT_EQ(level->meter()->fullLevel(), 0.0);
    EXPECT_EQ(temp->emptyLevel(), 0.0);
    EXPECT_EQ(temp->meter()->fullLevel(), 255.0);
    EXPECT_EQ(temp->scaleWidget()->scaleDraw()->scaleDiv().ticks(QwtScaleDiv::MajorTick),
              (QList<double>{0, 100}));
    EXPECT_EQ(temp->height(), 60);
    EXPECT_EQ(part<LedIndicator>(w, "peakLimLed")->toolTip(), QStringLiteral("Peak Limiter"));
    EXPECT_EQ(part<LedIndicator>(w, "rmsLimLed")->toolTip(), QStringLiteral("RMS Limiter"));
    EXPECT_EQ(temp->toolTip(), QStringLiteral("RMS"));
}

TEST(PcOutputMeterWidget, SetValuesShowsDecibelsAndLightsLampsBelow099)
{
    const QColor lit = GlobalStyleParams::instance()->meterLevelLimit();
    const QColor dark = GlobalStyleParams::instance()->meterBackground();
    // If both colours were equal, the lamp checks below would pass whatever the lamps showed.
    ASSERT_NE(lit, dark);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double level;
        // Both are linear gains, 1 meaning no reduction. The meter shows their product in dB: 0.5
        // and 0.5 give 0.25, which is -12.04 dB.
        float peak, rms;
        quint8 byte;
        bool enabled;
        double levelDb;     // as the meter shows it; -60 is empty
        double reductionDb; // 0 is empty
        bool peakLit, rmsLit;
    } cases[] = {
        {1.0, 1.0f, 1.0f, 0, true, 0.0, 0.0, false, false},                         // the neutral record
        {0.5, 0.5f, 1.0f, 128, true, -6.020599913279624, -6.0206003f, true, false}, // peak only
        {0.1, 1.0f, 0.5f, 255, true, -20.0, -6.0206003f, false, true},
        {0.1, 0.99f, 0.99f, 10, true, -20.0, 20 * std::log10(0.99f * 0.99f), false, false}, // exactly 0.99
        {0.1, 0.989f, 0.99f, 10, true, -20.0, 20 * std::log10(0.989f * 0.99f), true, false},
        {0.5, 0.5f, 0.5f, 7, false, -6.020599913279624, -12.041201f, false, false}, // disabled: dark lamps
        {0.0, 1.0f, 1.0f, 0, true, -60.0, 0.0, false, false},                       // -inf: empty
        {nan, 1.0f, 1.0f, 0, true, -60.0, 0.0, false, false},
        {-1.0, 1.0f, 1.0f, 0, true, -60.0, 0.0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.peak << " " << c.rms << " " << c.enabled);
        // Each row gets a new widget, so no level or lamp colour is left over from the row before.
        PcOutputMeterWidget w;
        // Set before the values, so that the lamps are decided with the final state. In the
        // disabled row both gains are 0.5, under the threshold, yet the lamps stay dark while the
        // meters still show their levels.
        w.setEnabled(c.enabled);
        w.setValues(c.level, {c.peak, c.rms, c.byte});
        EXPECT_NEAR(part<ScaleLevelMeter>(w, "outLevelMeter")->level(), c.levelDb, 1e-9);
        // Wider tolerance than for the level, because the gains and some expected values are only
        // float precise.
        EXPECT_NEAR(part<ScaleLevelMeter>(w, "limiterMeter")->level(), c.reductionDb, 1e-5);
        // The byte is shown unscaled, 128 as 128, which is why that meter's full level is 255.
        EXPECT_DOUBLE_EQ(part<ScaleLevelMeter>(w, "tempMeter")->level(), c.byte);
        EXPECT_EQ(part<LedIndicator>(w, "peakLimLed")->brush().color(), c.peakLit ? lit : dark);
        EXPECT_EQ(part<LedIndicator>(w, "rmsLimLed")->brush().color(), c.rmsLit ? lit : dark);
    }
}
