/*
 * Checks how the design plots and views turn style properties, listener angles and section lines
 * into pens, symbols and curve points. A table test builds a widget per row, sets one property,
 * checks the items it drives and reads the value back. Further tests cover deleted child objects,
 * the turning of listener symbols, and the height profile of an area cut by a section line, first
 * through the free function listenerAreaProfile and then in a SideViewWidget. WarningCapture
 * collects logged warnings through the global g_warnings, so just one may be alive at a time.
 */
#include "ui/kit/globalstyleparams.h"
#include "ui/plots/designplots.h"
#include "ui/plots/designviews.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

#include <gtest/gtest.h>

#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

// Global because a Qt message handler is a plain function pointer: the lambda installed below can
// capture nothing and needs this to find the list. Null means that no capture is active.
QStringList *g_warnings = nullptr;

// The warnings logged while it lives.
class WarningCapture
{
public:
    WarningCapture()
    {
        // Set before the handler is installed, so the first warning already finds the list.
        g_warnings = &lines;
        // Replaces the handler for the whole process. Messages are not passed on to the previous
        // one, so other message types are dropped while the capture lives.
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg && g_warnings)
                g_warnings->append(text);
        });
    }
    ~WarningCapture()
    {
        // The old handler goes back first, then the pointer is cleared, so that nothing is
        // appended to a list about to be destroyed.
        qInstallMessageHandler(m_previous);
        g_warnings = nullptr;
    }
    QStringList lines;

private:
    QtMessageHandler m_previous;
};

// Expected outline pen. QPen equality compares style, cap and join too, so a helper that left them
// to chance could fail for reasons other than colour and width.
QPen square(const QColor &c, int width)
{
    return QPen(QBrush(c), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void expectSymbol(const QwtSymbol *symbol, QwtSymbol::Style style, int size, const QBrush &brush, const QPen &pen)
{
    // Leaves only this helper when the symbol is missing, so the null pointer is not read; the
    // calling test goes on, marked as failed.
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->style(), style);
    EXPECT_EQ(symbol->size(), QSize(size, size));
    EXPECT_EQ(symbol->brush(), brush);
    EXPECT_EQ(symbol->pen(), pen);
}

// Neither value is opaque and the brush has a pattern, so a property that lost alpha or pattern on
// its way would show up.
const QColor kColour(10, 200, 30, 150);
const QBrush kBrush(QColor(1, 2, 3, 4), Qt::Dense4Pattern);

// A U seen from above: the line y = 5 crosses its two prongs, 3.25 wide each.
QPolygonF uShape()
{
    // The first point is repeated at the end to close the outline. At y = 5 the prongs span x from
    // 0 to 3.25 and from 6.75 to 10.
    return QPolygonF(
        QVector<QPointF>{{0, 0}, {10, 0}, {10, 10}, {6.75, 10}, {6.75, 3}, {3.25, 3}, {3.25, 10}, {0, 10}, {0, 0}});
}

void expectPoint(const QPointF &got, double x, double y)
{
    // Compared with a tolerance, since the intersection and the distance along the section are
    // computed in floating point.
    EXPECT_NEAR(got.x(), x, 1e-9);
    EXPECT_NEAR(got.y(), y, 1e-9);
}

} // namespace

TEST(DesignViewStyle, ItemsFollowTheirProperties)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *()> make;
        const char *property;
        QVariant value;
        std::function<void(QWidget *)> check;
    };
    const auto grid = [](QwtPlot *plot) {
        const QwtPlotItemList grids = plot->itemList(QwtPlotItem::Rtti_PlotGrid);
        // Without this check a plot with no grid would pass, because the loop below would have
        // nothing to compare. All grids of the plot must follow the colour, not just the first.
        EXPECT_FALSE(grids.isEmpty());
        for (QwtPlotItem *item : grids)
            EXPECT_EQ(static_cast<QwtPlotGrid *>(item)->majorPen(), QPen(QBrush(kColour), 0, Qt::SolidLine));
    };
    const auto rigging = [](QWidget *w) { return static_cast<RiggingPlot *>(w); };
    const auto top = [](QWidget *w) { return static_cast<TopViewWidget *>(w); };
    // Fills the view before the property is set, so the rows test that existing items are
    // restyled. The two aimed items let the aim line row see both values of the flag given to
    // curvePen.
    const auto makeTop = [] {
        auto *view = new TopViewWidget;
        view->addAimedItem(0, false);
        view->addAimedItem(1, true);
        view->addGroupMarker();
        view->addListener({{1, 2}, 30.0, QColor(Qt::green), false, true, "L"});
        return view;
    };
    const auto makeSide = [] {
        auto *view = new SideViewWidget;
        // The line y = 5 cuts both prongs of the U, so the area has a profile to draw. The null
        // height function goes with a flat area.
        view->setSection(QLineF(-20, 5, 20, 5));
        view->addListenerArea({uShape(), nullptr, true, 0, QColor(Qt::yellow), false, false, "area"});
        return view;
    };
    const Case cases[] = {
        {"pie", [] { return new OstGui::PiePlot; }, "separatorColor", kColour,
         [](QWidget *w) { EXPECT_EQ(static_cast<OstGui::PiePlot *>(w)->separator()->pen(), QPen(kColour)); }},
        {"mom2 font", [] { return new Mom2Analyser; }, "fontColor", kColour,
         [](QWidget *w) { EXPECT_EQ(static_cast<Mom2Analyser *>(w)->legendItem()->textPen(), QPen(kColour)); }},
        {"mom2 background", [] { return new Mom2Analyser; }, "fontBackground", kBrush,
         [](QWidget *w) { EXPECT_EQ(static_cast<Mom2Analyser *>(w)->legendItem()->backgroundBrush(), kBrush); }},
        {"mom2 grids", [] { return new Mom2Analyser; }, "gridColor", kColour,
         [&](QWidget *w) { grid(static_cast<QwtPlot *>(w)); }},
        {"directivity font", [] { return new DirectivityPlot; }, "fontColor", kColour,
         [](QWidget *w) { EXPECT_EQ(static_cast<DirectivityPlot *>(w)->textBox()->textColour, kColour); }},
        {"directivity background", [] { return new DirectivityPlot; }, "fontBackground", kBrush,
         [](QWidget *w) { EXPECT_EQ(static_cast<DirectivityPlot *>(w)->textBox()->background, kBrush); }},
        {"directivity grid", [] { return new DirectivityPlot; }, "gridColor", kColour,
         [&](QWidget *w) { grid(static_cast<QwtPlot *>(w)); }},
        {"beam grid", [] { return new BeamsteeringSideView; }, "gridColor", kColour,
         [&](QWidget *w) { grid(static_cast<QwtPlot *>(w)); }},
        {"beam virtual areas",
         [] {
             // Two areas, so that a setter which restyled just one of them would fail.
             auto *view = new BeamsteeringSideView;
             view->addVirtualArea();
             view->addVirtualArea();
             return view;
         },
         "virtAreaColor", kColour,
         [](QWidget *w) {
             for (QwtPlotCurve *c : static_cast<BeamsteeringSideView *>(w)->virtualAreas())
                 EXPECT_EQ(c->pen(), QPen(QBrush(kColour), 3, Qt::DashLine, Qt::RoundCap, Qt::BevelJoin));
         }},
        {"rigging grid", [] { return new RiggingPlot; }, "gridColor", kColour,
         [&](QWidget *w) { grid(static_cast<QwtPlot *>(w)); }},
        {"rigging font", [] { return new RiggingPlot; }, "fontColor", kColour,
         [&](QWidget *w) { EXPECT_EQ(rigging(w)->textBox()->textColour, kColour); }},
        {"rigging gravity centre",
         [] {
             // The brush is set first and the property then sets the outline colour. Both must be
             // present in the symbol, so changing one may not reset the other. The pin point row
             // does it the other way round.
             auto *plot = new RiggingPlot;
             plot->setGravityCenterBrush(kBrush);
             return plot;
         },
         "gravityCenterColor", kColour,
         [&](QWidget *w) {
             expectSymbol(rigging(w)->gravityCenterMarker()->symbol(), QwtSymbol::Ellipse, 7, kBrush,
                          square(kColour, 2));
         }},
        {"rigging pin point",
         [] {
             auto *plot = new RiggingPlot;
             plot->setPinPointColor(kColour);
             return plot;
         },
         "pinPointBrush", kBrush,
         [&](QWidget *w) {
             expectSymbol(rigging(w)->pinPointMarker()->symbol(), QwtSymbol::Ellipse, 7, kBrush, square(kColour, 2));
             // The curve takes its pen from the colour set in make; the brush property must leave
             // it alone.
             EXPECT_EQ(rigging(w)->pinPointCurve()->pen(), square(kColour, 2));
         }},
        {"rigging speaker edge", [] { return new RiggingPlot; }, "speakerEdgeColor", kColour,
         [&](QWidget *w) {
             expectSymbol(rigging(w)->speakerEdgeCurve()->symbol(), QwtSymbol::Ellipse, 3, QBrush(Qt::NoBrush),
                          QPen(kColour));
         }},
        {"area distribution font", [] { return new BsdAreaDistributionPlot; }, "fontColor", kColour,
         [](QWidget *w) {
             auto *plot = static_cast<BsdAreaDistributionPlot *>(w);
             EXPECT_EQ(plot->legendItem()->textPen(), QPen(kColour));
             EXPECT_EQ(plot->textBox()->textColour, kColour);
         }},
        {"area distribution background", [] { return new BsdAreaDistributionPlot; }, "fontBackground", kBrush,
         [](QWidget *w) {
             auto *plot = static_cast<BsdAreaDistributionPlot *>(w);
             EXPECT_EQ(plot->legendItem()->backgroundBrush(), kBrush);
             EXPECT_EQ(plot->textBox()->background, kBrush);
         }},
        {"delay alignment font", [] { return new DelayAlignmentPlot; }, "fontColor", kColour,
         [](QWidget *w) { EXPECT_EQ(static_cast<DelayAlignmentPlot *>(w)->textBox()->textColour, kColour); }},
        {"delay alignment background", [] { return new DelayAlignmentPlot; }, "fontBackground", kBrush,
         [](QWidget *w) { EXPECT_EQ(static_cast<DelayAlignmentPlot *>(w)->textBox()->background, kBrush); }},
        {"side grid", [] { return new SideViewWidget; }, "gridColor", kColour,
         [&](QWidget *w) { grid(static_cast<QwtPlot *>(w)); }},
        {"side area border", makeSide, "listenerObjectBorderColor", kColour,
         [](QWidget *w) {
             // Only the outer curve takes the border colour. The inner one keeps the yellow of the
             // area itself, 1 wide against 3.
             const auto &area = static_cast<SideViewWidget *>(w)->listenerAreas().front();
             EXPECT_EQ(area->outer->pen(), QPen(QBrush(kColour), 3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
             EXPECT_EQ(area->inner->pen(),
                       QPen(QBrush(Qt::yellow), 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
         }},
        {"top grid", makeTop, "gridColor", kColour, [&](QWidget *w) { grid(static_cast<QwtPlot *>(w)); }},
        {"top font", makeTop, "fontColor", kColour,
         [&](QWidget *w) { EXPECT_EQ(top(w)->textBox()->textColour, kColour); }},
        {"top background", makeTop, "fontBackground", kBrush,
         [&](QWidget *w) { EXPECT_EQ(top(w)->textBox()->background, kBrush); }},
        {"top rubber band colour", makeTop, "rubberBandColor", kColour,
         [&](QWidget *w) { EXPECT_EQ(top(w)->picker()->rubberBandPen().color(), kColour); }},
        {"top rubber band width", makeTop, "rubberBandWidth", 4,
         [&](QWidget *w) { EXPECT_EQ(top(w)->picker()->rubberBandPen().width(), 4); }},
        {"top listener active border", makeTop, "listenerObjectActiveBorderColor", kColour,
         [&](QWidget *w) {
             const TopViewListener *l = top(w)->listeners().front().get();
             EXPECT_EQ(l->symbol->symbol()->pen(), square(kColour, 1));
             // The listener was added with its second flag true, which gives its own green an
             // alpha of 230; the property changes the outline and the label line, not the fill.
             QColor fill(Qt::green);
             fill.setAlpha(230);
             EXPECT_EQ(l->symbol->symbol()->brush(), QBrush(fill));
             // Width 0 is a cosmetic pen in Qt: one pixel wide at any scale.
             EXPECT_EQ(l->label->linePen, QPen(QBrush(kColour), 0, Qt::SolidLine));
         }},
        {"top aim lines", makeTop, "aimLineBaseColor", kColour,
         [&](QWidget *w) {
             EXPECT_EQ(top(w)->aimedItems(0).front().aimLine->pen(), OstGui::curvePen(kColour, true));
             EXPECT_EQ(top(w)->aimedItems(1).front().aimLine->pen(), OstGui::curvePen(kColour, false));
         }},
        {"top group markers", makeTop, "groupMarkerColor", kColour,
         [&](QWidget *w) {
             expectSymbol(top(w)->groupMarkers().front()->symbol(), QwtSymbol::Ellipse, 45, QBrush(Qt::transparent),
                          square(kColour, 2));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> w(c.make());
        // A false result means that the name is not a declared property. The assertion ends the
        // test, so the plain members below are then not reached either.
        ASSERT_TRUE(w->setProperty(c.property, c.value));
        c.check(w.get());
        // Unlike some curve colours that come back faded, the values in this table must come back
        // exactly as set.
        EXPECT_EQ(w->property(c.property), c.value);
    }

    // Plain members are stored and read back.
    const std::pair<QWidget *, const char *> plain[] = {
        {new BeamsteeringSideView, "listenerObjectActiveBorderColor"}, {new RiggingPlot, "aimLineBaseColor"},
        {new SideViewWidget, "speakerEdgeInactiveColor"}, {new TopViewWidget, "handleBorderColor"}};
    // All four widgets exist before the loop and are adopted one by one. The checks inside are
    // EXPECT and not ASSERT because leaving early would leak the widgets not yet adopted.
    for (const auto &p : plain) {
        std::unique_ptr<QWidget> w(p.first);
        EXPECT_TRUE(w->setProperty(p.second, kColour));
        EXPECT_EQ(w->property(p.second).value<QColor>(), kColour) << p.second;
    }
}

TEST(DesignViewStyle, TopViewWithoutTextBoxOrPicker)
{
    TopViewWidget view;
    view.setFontColor(Qt::red);
    // The view must notice that these objects are gone: the setters below have to do nothing
    // instead of using a dangling pointer, and the view's destructor must not delete them again.
    delete view.textBox();
    delete view.picker();
    view.setFontColor(Qt::blue);
    view.setFontBackground(kBrush);
    view.setRubberBandColor(Qt::blue);
    view.setRubberBandWidth(3);
    // Neither the red set before the deletion nor the blue set after it is remembered, because the
    // getter has no text box to ask. The width likewise falls back to 0, not 3.
    EXPECT_FALSE(view.fontColor().isValid());
    EXPECT_EQ(view.rubberBandWidth(), 0);
}

TEST(DesignViewStyle, ListenerSymbolTurnsWithItsAngle)
{
    TopViewWidget view;
    const TopViewListener *l = view.addListener({{3, 4}, 90.0, QColor(Qt::red), false, false, "L"});
    // Rotated by −90°: (x, y) becomes (y, −x).
    const QPainterPath path = l->symbol->symbol()->path();
    // Working back from the rule above, the unturned outline is (−10, 0), (10, 5), (8, 0), (10,
    // −5), closed at its start. For example (10, 5) becomes (5, −10).
    const QPointF expected[] = {{0, 10}, {5, -10}, {0, -8}, {-5, -10}, {0, 10}};
    // Guards the element access in the loop: one move and four lines.
    ASSERT_EQ(path.elementCount(), 5);
    for (int i = 0; i < 5; ++i) {
        // A tolerance is needed because the cosine of 90° computed from π is not exactly zero.
        EXPECT_NEAR(path.elementAt(i).x, expected[i].x(), 1e-12) << i;
        EXPECT_NEAR(path.elementAt(i).y, expected[i].y(), 1e-12) << i;
    }
    // The angle turns the symbol, not its place: the marker stays at the listener's position in
    // plot coordinates.
    EXPECT_EQ(l->symbol->value(), QPointF(3, 4));
    EXPECT_NEAR(l->label->offset.x(), 0.0, 1e-12);
    // The offset is in pixels with y pointing down, so an angle of 90° puts the label 22 px above
    // the position.
    EXPECT_NEAR(l->label->offset.y(), -22.0, 1e-12);
    QColor fill(Qt::red);
    // With both flags false the fill has alpha 180, against 230 for the listener with the second
    // flag set in the table test.
    fill.setAlpha(180);
    EXPECT_EQ(l->symbol->symbol()->brush(), QBrush(fill));

    // Any angle: the tip turns like the label, 22 px out.
    const double a = 30.0 * M_PI / 180.0;
    // For 30° this is about (19.05, −11): cosine for x, and a negated sine for y because the angle
    // runs counter-clockwise while pixel y grows downwards.
    const QPointF offset = listenerLabelOffset(30.0);
    EXPECT_NEAR(offset.x(), 22 * std::cos(a), 1e-12);
    EXPECT_NEAR(offset.y(), -22 * std::sin(a), 1e-12);
    EXPECT_NEAR(std::hypot(offset.x(), offset.y()), 22.0, 1e-12);
}

TEST(DesignViewStyle, AreaProfileAlongTheSection)
{
    const QLineF section(-20, 5, 20, 5);
    // Takes a point in plan coordinates, not a distance along the section, so x = 3.25 gives a
    // height of 1.625.
    const auto heightAt = [](const QPointF &p) { return 0.5 * p.x(); };
    WarningCapture warnings;

    // Four crossings: two pieces, each led by a gap point.
    ListenerAreaProfile p = listenerAreaProfile(section, uShape(), heightAt, true, "U");
    // The points are indexed directly below, so a wrong size has to stop the test.
    ASSERT_TRUE(p.visible);
    ASSERT_EQ(p.points.size(), 6);
    // The NaN point separates the pieces, so that no line is drawn across the opening between the
    // prongs.
    EXPECT_TRUE(std::isnan(p.points[0].x()) && std::isnan(p.points[0].y()));
    expectPoint(p.points[1], 20, 0);
    // x is the distance from the start of the section and y the height. The section starts at x =
    // −20, so the crossing at 3.25 lies 23.25 along it.
    expectPoint(p.points[2], 23.25, 1.625);
    EXPECT_TRUE(std::isnan(p.points[3].x()) && std::isnan(p.points[3].y()));
    expectPoint(p.points[4], 26.75, 3.375);
    expectPoint(p.points[5], 30, 5);

    // Not flat: ceil(2 · 3.25) = 7 evenly spaced samples per piece.
    p = listenerAreaProfile(section, uShape(), heightAt, false, "U");
    ASSERT_EQ(p.points.size(), 2 * (1 + 7));
    // Seven samples make six steps, both ends included. Index 0 is the gap and 1 the start, so
    // index 2 is one step in: 3.25 / 6 further along and half of that in height.
    expectPoint(p.points[2], 20 + 3.25 / 6, 3.25 / 12);
    expectPoint(p.points[7], 23.25, 1.625);

    // Three crossings (a vertex touching the line): the middle one is dropped.
    const QPolygonF touching(QVector<QPointF>{{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}, {0, 0}});
    p = listenerAreaProfile(section, touching, heightAt, true, "V");
    // The crossings are at x = 0, 5 and 10. Dropping the middle one leaves a single piece, a gap
    // point and two ends, running from 20 to 30 along the section.
    ASSERT_EQ(p.points.size(), 3);
    expectPoint(p.points[1], 20, 0);
    expectPoint(p.points[2], 30, 5);

    // Five: not drawn, and said so.
    const QPolygonF five(QVector<QPointF>{
        {0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 4}, {5, 5}, {3, 4}, {3, 10}, {0, 10}, {0, 0}});
    // The three calls above must not have logged anything, otherwise the count below would not
    // belong to this case.
    EXPECT_TRUE(warnings.lines.isEmpty());
    // The crossings are at x = 0, 3, 5, 7 and 10, where the 5 is again a vertex touching the line.
    // Unlike the case of three, no point is dropped.
    p = listenerAreaProfile(section, five, heightAt, true, "W");
    EXPECT_FALSE(p.visible);
    EXPECT_TRUE(p.points.isEmpty());
    // Must hold before front() is used, which needs a non-empty list.
    ASSERT_EQ(warnings.lines.size(), 1);
    EXPECT_TRUE(warnings.lines.front().startsWith("Listener Area \"W\" has 5 intersecs :"));
    EXPECT_TRUE(warnings.lines.front().endsWith("NOT IMPLEMENTED"));

    // Missed.
    EXPECT_FALSE(listenerAreaProfile(QLineF(-20, 15, 20, 15), uShape(), heightAt, true, "U").visible);
}

TEST(DesignViewStyle, SideViewAreasByModeAndSelection)
{
    SideViewWidget view;
    view.setListenerObjectActiveBorderColor(Qt::red);
    view.setListenerObjectBorderColor(QColor(0, 0, 255, 200));
    view.setSection(QLineF(-20, 5, 20, 5));
    // The view keeps the object. The pointer is used again after another area is added and the
    // section is moved, so neither may relocate or replace it.
    SideViewListenerArea *area =
        view.addListenerArea({uShape(), nullptr, true, 2, QColor(Qt::green), true, false, "<b>x"});
    EXPECT_TRUE(area->outer->isVisible());
    // The name is escaped before it is put in bold, so markup typed into a name appears as text.
    EXPECT_EQ(area->outer->title().text(), "<b>&lt;b&gt;x</b>");
    EXPECT_EQ(area->outer->pen(), QPen(QBrush(QColor(0, 0, 255, 200)), 7, Qt::SolidLine, Qt::RoundCap,
                                       Qt::BevelJoin));
    // In this mode the inner line is dashed, while the outer one stays solid in the border colour.
    EXPECT_EQ(area->inner->pen(), QPen(QBrush(Qt::green), 5, Qt::DashLine, Qt::RoundCap, Qt::BevelJoin));
    // A flat area has just the two ends of each piece, so it is drawn with straight lines and no
    // spline.
    EXPECT_FALSE(area->outer->testCurveAttribute(QwtPlotCurve::Fitted));
    // Two pieces of one gap point and two ends each, as in the profile test.
    EXPECT_EQ(area->outer->dataSize(), 6u);

    const struct
    {
        int mode;
        bool emphasised;
        QColor outer;
        int outerWidth;
        QColor inner;
        int innerWidth;
    } modes[] = {
        {0, true, Qt::red, 5, Qt::green, 3},
        {1, false, Qt::red, 7, Qt::green, 3},
        {1, true, Qt::red, 9, Qt::green, 5},
        {3, false, QColor(0, 0, 255, 60), 5, QColor(0, 255, 0, 102), 3},
    };
    // The pens are tested without a view. In mode 1 the emphasis adds 2 to both widths, 7 and 3
    // becoming 9 and 5. Mode 3 keeps the hues but lowers the alpha, from 200 to 60 for the border
    // and from 255 to 102 for the area colour.
    for (const auto &m : modes) {
        const auto pens = listenerAreaPens(m.mode, m.emphasised, Qt::red, QColor(0, 0, 255, 200), Qt::green);
        EXPECT_EQ(pens.first.color(), m.outer) << m.mode;
        EXPECT_EQ(pens.first.width(), m.outerWidth) << m.mode;
        EXPECT_EQ(pens.second.color(), m.inner) << m.mode;
        EXPECT_EQ(pens.second.width(), m.innerWidth) << m.mode;
    }

    // A sloped area: its gapped samples drawn fitted with a spline.
    SideViewListenerArea *sloped = view.addListenerArea(
        {uShape(), [](const QPointF &p) { return 0.1 * p.x(); }, false, 0, QColor(Qt::green), false, true, "s"});
    EXPECT_TRUE(sloped->inner->testCurveAttribute(QwtPlotCurve::Fitted));
    // Two pieces of one gap point and seven samples each: 2 · (1 + 7) = 16.
    EXPECT_EQ(sloped->inner->dataSize(), 16u);
    view.resize(400, 300);
    // Renders the view without showing it, so the spline fit and the painting really run over
    // samples that contain NaN gap points.
    EXPECT_FALSE(view.grab().isNull());

    // Moved off the area: hidden.
    view.setSection(QLineF(-20, 15, 20, 15));
    EXPECT_FALSE(area->outer->isVisible());
    EXPECT_FALSE(area->inner->isVisible());
}
