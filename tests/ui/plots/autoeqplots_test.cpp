/*
 * Sets each style property through Qt's property system and checks the plot items that should
 * change with it. The first test walks a table: a case builds a fresh widget, sets one property by
 * name, runs its own check on pens, brushes or text colours, and where the row allows it reads the
 * property back. The second test loads the application style sheet on a parent window and checks
 * that the values arrive in child views. Curve colours are checked in two forms, the faded pen
 * that the curve shows and the full pen that the plot's pens() keeps for it.
 */
#include "tests/ui/kit/styleparamsguard.h"
#include "ui/kit/appstyle.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/plots/designviews.h"
#include "ui/plots/autoeqplots.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Alpha is 220 and the brush below has a dense pattern, so a setter that lost the alpha or turned
// the brush into a plain colour would fail the comparisons.
const QColor kEqColour(200, 40, 90, 220);
const QBrush kEqBrush(QColor(9, 8, 7, 6), Qt::Dense3Pattern);

// Expected fill under a curve: the alpha is replaced, not scaled, so kEqColour with alpha 220
// gives (200, 40, 90, 40).
QBrush alpha40(const QColor &c)
{
    QColor fill = c;
    fill.setAlpha(40);
    return QBrush(fill);
}

} // namespace

TEST(AutoEqPlotStyle, ItemsFollowTheirProperties)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *()> make;
        const char *property;
        QVariant value;
        // Casts to the concrete type without a runtime check, so it must match what make in the
        // same row returns.
        std::function<void(QWidget *)> check;
        // False where the getter reports the colour of the curve's current pen: that pen is faded,
        // so the value read differs from the value set.
        bool readsBack;
    };
    const QPen wide = OstGui::penAndBrushFor(kEqColour).first;
    // QPen equality also covers width, cap and join, so these have to be spelled out and not just
    // the colour.
    const QPen result(QBrush(kEqColour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const auto model = [](QWidget *w) { return static_cast<ModelCurvePlot *>(w); };
    const auto spectrum = [](QWidget *w) { return static_cast<Spectrum *>(w); };
    const auto widget = [](QWidget *w) { return static_cast<ApplyAutoEqWidget *>(w); };
    const Case cases[] = {
        {"apply font", [] { return new ApplyAutoEqPlot; }, "fontColor", kEqColour,
         [](QWidget *w) { EXPECT_EQ(static_cast<ApplyAutoEqPlot *>(w)->legendItem()->textPen(), QPen(kEqColour)); },
         true},
        {"apply background", [] { return new ApplyAutoEqPlot; }, "fontBackground", kEqBrush,
         [](QWidget *w) {
             EXPECT_EQ(static_cast<ApplyAutoEqPlot *>(w)->legendItem()->backgroundBrush(), kEqBrush);
         },
         true},
        {"model font", [] { return new ModelCurvePlot; }, "fontColor", kEqColour,
         [&](QWidget *w) { EXPECT_EQ(model(w)->legendItem()->textPen(), QPen(kEqColour)); }, true},
        {"model curve", [] { return new ModelCurvePlot; }, "modelCurveColor", kEqColour,
         [&](QWidget *w) {
             // The curve shows the faded pen while pens() must still hold the full one. If only
             // the faded pen were kept, the original colour could not be restored from it.
             EXPECT_EQ(model(w)->modelCurve()->pen(), OstGui::fadedPen(wide));
             EXPECT_EQ(model(w)->pens().fullPen(model(w)->modelCurve()), wide);
             EXPECT_EQ(model(w)->modelCurve()->brush(), alpha40(kEqColour));
             // Read from the curve, which shows the faded colour.
             EXPECT_EQ(w->property("modelCurveColor").value<QColor>(), OstGui::fadedPen(wide).color());
         },
         false},
        {"source curve", [] { return new ModelCurvePlot; }, "srcCurveColor", kEqColour,
         [&](QWidget *w) {
             EXPECT_EQ(model(w)->sourceCurve()->pen(), OstGui::fadedPen(result));
             EXPECT_EQ(model(w)->pens().fullPen(model(w)->sourceCurve()), result);
         },
         false},
        {"spectrum font", [] { return new Spectrum; }, "fontColor", kEqColour,
         [&](QWidget *w) {
             // One property drives two items here, the legend and the text box.
             EXPECT_EQ(spectrum(w)->legendItem()->textPen(), QPen(kEqColour));
             EXPECT_EQ(spectrum(w)->textBox()->textColour, kEqColour);
         },
         true},
        {"spectrum background", [] { return new Spectrum; }, "fontBackground", kEqBrush,
         [&](QWidget *w) {
             EXPECT_EQ(spectrum(w)->legendItem()->backgroundBrush(), kEqBrush);
             EXPECT_EQ(spectrum(w)->textBox()->background, kEqBrush);
         },
         true},
        {"spectrum fir", [] { return new Spectrum; }, "firCurveColor", kEqColour,
         [&](QWidget *w) {
             EXPECT_EQ(spectrum(w)->firCurve()->pen(), OstGui::fadedPen(wide));
             EXPECT_EQ(spectrum(w)->firCurve()->brush(), alpha40(kEqColour));
         },
         true},
        {"widget model", [] { return new ApplyAutoEqWidget; }, "modelCurveColor", kEqColour,
         [&](QWidget *w) {
             // The same look as on ModelCurvePlot, but this widget returns the colour as it was
             // set, so the row reads it back.
             EXPECT_EQ(widget(w)->modelCurve()->pen(), OstGui::fadedPen(wide));
             EXPECT_EQ(widget(w)->plot()->pens().fullPen(widget(w)->modelCurve()), wide);
             EXPECT_EQ(widget(w)->modelCurve()->brush(), alpha40(kEqColour));
         },
         true},
        {"widget fir", [] { return new ApplyAutoEqWidget; }, "firCurveColor", kEqColour,
         [&](QWidget *w) {
             EXPECT_EQ(widget(w)->firCurve()->pen(), OstGui::fadedPen(wide));
             EXPECT_EQ(widget(w)->firCurve()->brush(), alpha40(kEqColour));
         },
         true},
        {"widget target", [] { return new ApplyAutoEqWidget; }, "targetCurveColor", kEqColour,
         [&](QWidget *w) {
             EXPECT_EQ(widget(w)->targetCurve()->pen(), OstGui::fadedPen(QPen(kEqColour)));
             EXPECT_EQ(widget(w)->plot()->pens().fullPen(widget(w)->targetCurve()), QPen(kEqColour));
         },
         true},
        {"widget result", [] { return new ApplyAutoEqWidget; }, "resultCurveColor", kEqColour,
         [&](QWidget *w) { EXPECT_EQ(widget(w)->resultCurve()->pen(), OstGui::fadedPen(result)); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w(c.make());
        // setProperty returns false for a name that is not a declared property, which catches a
        // misspelt row. A failure here ends the whole test, so later rows do not run.
        ASSERT_TRUE(w->setProperty(c.property, c.value));
        c.check(w.get());
        if (c.readsBack)
            EXPECT_EQ(w->property(c.property), c.value);
    }
}

TEST(AutoEqPlotStyle, ApplicationSheetReachesTheViews)
{
    // Declared before the window, so it is destroyed after the window and its views.
    const OstTest::StyleParamsGuard guard;
    QWidget window;
    window.setStyleSheet(OstGui::loadStyleSheet(&window));
    auto *top = new TopViewWidget(&window);
    auto *side = new SideViewWidget(&window);
    auto *beam = new BeamsteeringSideView(&window);
    auto *mom2 = new Mom2Analyser(&window);
    auto *rigging = new RiggingPlot(&window);
    auto *model = new ModelCurvePlot(&window);
    const QColor grid(5, 106, 140, 102);
    for (QWidget *w : std::initializer_list<QWidget *>{top, side, beam, mom2, rigging}) {
        // Style sheet values are applied on polishing, which otherwise waits until a widget is
        // shown. Without this call the window, never shown here, would leave the defaults in
        // place.
        w->ensurePolished();
        // Comparing rgba() ignores the colour spec and the extra precision that QColor's own
        // equality takes into account.
        EXPECT_EQ(w->property("gridColor").value<QColor>().rgba(), grid.rgba()) << w->metaObject()->className();
    }
    model->ensurePolished();
    // Only validity is checked, so the sheet may change these two colours without touching the
    // test.
    EXPECT_TRUE(model->pens().fullPen(model->modelCurve()).color().isValid());
    EXPECT_TRUE(model->pens().fullPen(model->sourceCurve()).color().isValid());
}
