/*
 * Checks the process-wide style parameters: first the defaults, then the values once the built-in
 * sheet is installed, then the icon cache and the derived colours and pens. The tests share one
 * instance, so order matters: the default values can be seen only before a sheet has been set up
 * in the process. The first test follows the values on into the item look, through which logic
 * code reads them. The colour cycle test measures against the current base colour, so it holds
 * with or without the sheet.
 */
#include "ui/kit/globalstyleparams.h"

#include "ui/kit/appstyle.h"

#include "tests/ui/kit/styleparamsguard.h"

#include <gtest/gtest.h>

namespace {

// Counts the icons it builds.
class CountingProvider : public GlobalStyleParams::IconProvider
{
public:
    explicit CountingProvider(int *built) : m_built(built) {}
    QIcon icon(const QString &, int kind, const QString &) override
    {
        // Counted per call, so a request answered from the cache leaves the number as it was.
        ++*m_built;
        // A filled pixmap keeps the icon from being null, and the colour sets kind 0 apart from
        // the others.
        QPixmap pixmap(2, 2);
        pixmap.fill(kind == 0 ? Qt::black : Qt::white);
        return QIcon(pixmap);
    }
    QIcon speakerIcon() override { return {}; }
    QIcon indexIcon(int, bool) override { return {}; }

private:
    // Borrowed: the counter belongs to the caller and must live as long as icons may be requested
    // through this provider.
    int *m_built;
};

} // namespace

// The only test that installs a sheet: the instance is one per process and keeps what a sheet set.
TEST(GlobalStyleParams, DefaultsUntilTheBuiltInSheetIsInstalled)
{
    GlobalStyleParams *params = GlobalStyleParams::instance();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params, GlobalStyleParams::instance());
    // These are the values before any sheet, so an earlier style set-up in the same process would
    // make the block fail.
    EXPECT_EQ(params->linkFontColor(), QColor(Qt::blue));
    EXPECT_EQ(params->defaultCornerRadius(), 0);
    EXPECT_EQ(params->linkIndicatorInSync(), QColor(Qt::green));
    EXPECT_EQ(params->octaveCycleBaseColour(), QColor::fromHsv(330, 160, 190));
    EXPECT_DOUBLE_EQ(params->meterLevelColourSection(), 0.67);

    // The pointer fetched above is used again afterwards: the set-up has to change the shared
    // instance in place, not replace it.
    OstGui::setupApplicationStyle(QString());

    const QColor baseColour(255, 201, 0);
    EXPECT_EQ(params->linkFontColor(), baseColour);
    EXPECT_EQ(params->defaultCornerRadius(), 5);
    EXPECT_EQ(params->meterBackground(), QColor(18, 18, 18));
    EXPECT_EQ(params->colourCycleBaseColour(), QColor(52, 115, 209));
    EXPECT_EQ(params->linkIndicatorOutOfSync(), QColor(Qt::red));
    // Written with variables the built-in set does not define: the defaults stay.
    EXPECT_EQ(params->linkIndicatorInSync(), QColor(Qt::green));
    EXPECT_EQ(params->linkIndicatorSyncing(), QColor(Qt::yellow));
    // Left alone by the sheet.
    EXPECT_EQ(params->meterLevelLow(), QColor(Qt::darkGreen));
    EXPECT_FALSE(params->speakerIcon().isNull());

    // Themed icons of the installed provider; the two kinds give different variants.
    const QIcon buttonIcon = params->icon(QStringLiteral("check32"), 0);
    const QIcon tableIcon = params->icon(QStringLiteral("check32"), 1);
    EXPECT_FALSE(buttonIcon.isNull());
    // Copies of a QIcon share its cache key, so different keys mean separate icons, and the equal
    // keys below mean the stored icon was handed out again.
    EXPECT_NE(buttonIcon.cacheKey(), tableIcon.cacheKey());
    EXPECT_EQ(params->icon(QStringLiteral("check32"), 0).cacheKey(), buttonIcon.cacheKey());

    // The badges come with the first style load.
    const QString sheet = OstGui::loadStyleSheet(nullptr);
    EXPECT_FALSE(sheet.isEmpty());
    const auto &look = OstGui::sharedItemLook();
    // One badge per index from 0 to 98; index 99 below is one past the end and has to give a null
    // icon, not an invalid access. The assert stops the test early when the badges were not built.
    ASSERT_EQ(look.indexIcons.size(), 99u);
    EXPECT_EQ(look.weakColour, QColor::fromHsv(37, 5, 70));
    EXPECT_FALSE(params->iconByIndex(0, false).isNull());
    EXPECT_FALSE(params->iconByIndex(98, false).isNull());
    EXPECT_TRUE(params->iconByIndex(99, false).isNull());

    // Logic reads the style's colours and icons through the item look.
    EXPECT_EQ(look.colourCycleBaseColour, params->colourCycleBaseColour());
    EXPECT_NE(look.colourCycleBaseColour, QColor(Qt::yellow)); // the sheet's own base
    // Index 0 is the base colour itself, the others are steps along the cycle; the look and the
    // parameters must agree on both.
    for (int n : {0, 1, 2, 7})
        EXPECT_EQ(look.cycleColour(n), params->cycleColour(n)) << n;
    EXPECT_EQ(look.listenerObjectBorder, params->listenerObjectBorder());
    EXPECT_EQ(look.listenerObjectBorderActive, params->listenerObjectBorderActive());
    EXPECT_EQ(look.iconNamed(QStringLiteral("article32")).cacheKey(),
              params->icon(QStringLiteral("article32"), 0).cacheKey());
    EXPECT_FALSE(look.iconNamed(QStringLiteral("article32")).isNull());
    // A look that no style has filled answers with a null icon, so the icon found above must have
    // come from the style load.
    EXPECT_TRUE(OstGui::ItemLook().iconNamed(QStringLiteral("article32")).isNull());
}

TEST(GlobalStyleParams, IconCacheAsksTheProviderOncePerNameKindAndCheckedName)
{
    GlobalStyleParams *params = GlobalStyleParams::instance();
    // The counting providers point at this test's counters.
    const OstTest::StyleParamsGuard guard;
    int built = 0;
    params->install(QString(), QString(), new CountingProvider(&built));
    // The cache belongs to the shared instance, so the name has to be one not requested before: an
    // icon already cached would leave the count at 0 instead of 1.
    const QString name = QStringLiteral("cache-test-icon");
    params->icon(name, 0);
    params->icon(name, 0);
    EXPECT_EQ(built, 1);
    params->icon(name, 1);
    params->icon(name, 0, QStringLiteral("other"));
    // One build for the plain name, one for the other kind and one for the other checked name: 1 +
    // 1 + 1 = 3.
    EXPECT_EQ(built, 3);

    // A new provider does not rebuild what is cached.
    int rebuilt = 0;
    // Replacing the provider affects icons not requested so far; the known name and kind are still
    // served from the cache, so the new counter stays at 0.
    params->install(QString(), QString(), new CountingProvider(&rebuilt));
    params->icon(name, 0);
    EXPECT_EQ(rebuilt, 0);
}

TEST(GlobalStyleParams, ColourCycleAndPens)
{
    GlobalStyleParams *params = GlobalStyleParams::instance();
    const QColor base = params->colourCycleBaseColour().toHsv();
    const QColor first = params->cycleColour(0);
    EXPECT_EQ(first.hsvHue(), base.hsvHue());
    EXPECT_EQ(first.hsvSaturation(), base.hsvSaturation());
    EXPECT_EQ(first.value(), base.value());
    // Hues wrap at 360. Adding 360 before the modulo keeps a wrapped step positive: from hue 300
    // to hue 37 the difference is -263, and -263 + 360 = 97.
    const int step1 = (params->cycleColour(1).hsvHue() - base.hsvHue() + 360) % 360;
    const int step2 = (params->cycleColour(2).hsvHue() - params->cycleColour(1).hsvHue() + 360) % 360;
    EXPECT_EQ(step1, 97);
    // The two steps differ by one degree, so the cycle does not add a fixed whole number; colour 2
    // lies 97 + 98 = 195 degrees from the base.
    EXPECT_EQ(step2, 98);

    const QPen pen = params->devCtlCusConCurvePen();
    EXPECT_EQ(pen.width(), 1);
    EXPECT_EQ(pen.capStyle(), Qt::SquareCap);
    EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);

    const QPen emphasised = OstGui::curvePen(Qt::red, true);
    EXPECT_EQ(emphasised.width(), 2);
    EXPECT_EQ(OstGui::curvePen(Qt::red, false).color().alpha(), 120);
    const auto [p, b] = OstGui::penAndBrushFor(Qt::blue);
    EXPECT_EQ(p.width(), 2);
    EXPECT_EQ(b.color().alpha(), 40);
    // Thin and faint enough for fading to reach its floor: width and alpha both end at exactly 0,
    // as a pen can have neither below that.
    QPen thin(QColor(0, 0, 0, 25), 0.5);
    const QPen faded = OstGui::fadedPen(thin);
    EXPECT_DOUBLE_EQ(faded.widthF(), 0.0);
    EXPECT_EQ(faded.color().alpha(), 0);
    // QColor keeps alpha as an integer, hence the tolerance around 0.8.
    EXPECT_NEAR(OstGui::fadedPen(emphasised).color().alphaF(), 0.8, 1e-3);
}
