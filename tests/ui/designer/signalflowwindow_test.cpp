// The signal-flow diagram and window: layout, activation, hover, pictures, and what the window asks of the
// simulation, with a simulation whose routing, curves and completions the test sets.

#include "core/preset/dpreset.h"
#include "tests/ui/designer/fakesimulation.h"
#include "tests/ui/editing/editingfixture.h"
#include "ui/designer/signalflowdiagram.h"
#include "ui/designer/signalflowwindow.h"

#include <QFontMetrics>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Ost::TIAddr;
using SignalFlow::ComponentId;
using Tav::FullCurveId;

// Tests a single SignalFlowDiagram1xn first, then the static picture functions, and last the
// window that holds one diagram per input. A ComponentId joins a kind with an index: kinds 1 and 2
// stand once per diagram and carry the input, kinds 3 to 6 stand once per output and carry the
// output. Pictures and blocks are compared by rendering them into images. In the window tests a
// preset and a PictureSimulation are the two sources of change: the tests set values on the one,
// and routing, missing curves and signals on the other, then look at the blocks and at the list of
// requested curves.
QList<SignalFlowElement *> flowBlocksOf(const AbstractSignalFlowDiagram &diagram)
{
    QList<SignalFlowElement *> out;
    for (QGraphicsItem *item : diagram.flowScene()->items())
        if (auto *element = dynamic_cast<SignalFlowElement *>(item))
            out.append(element);
    return out;
}

QList<QGraphicsPathItem *> flowConnectionsOf(const AbstractSignalFlowDiagram &diagram)
{
    QList<QGraphicsPathItem *> out;
    for (QGraphicsItem *item : diagram.flowScene()->items())
        if (auto *path = dynamic_cast<QGraphicsPathItem *>(item))
            out.append(path);
    return out;
}

QImage renderedFlowPicture(const QPicture &picture, const QSize &size = QSize(65, 30))
{
    QImage image(size, QImage::Format_ARGB32);
    // A transparent ground keeps the alpha of each fill readable from the image and lets an empty
    // picture leave no trace.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPicture(0, 0, picture);
    painter.end();
    return image;
}

QImage renderedFlowBlock(SignalFlowElement *element)
{
    // A block covers 101 x 61 around its own origin, so the origin is moved to the middle of an
    // image one pixel larger each way.
    QImage image(102, 62, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(51, 31);
    // Called directly and not through a scene, so the test relies on paint() using neither the
    // style option nor the widget.
    element->paint(&painter, nullptr, nullptr);
    painter.end();
    return image;
}

Ost::ComplexCurve flatFlowCurve(double gain)
{
    Ost::ComplexCurve c;
    for (int k = 0; k <= 100; ++k) {
        // 101 points spaced evenly on a logarithmic axis from 20 to 20000; k = 50 gives about 632.
        // The gain is a linear factor, so 1.0 means 0 dB.
        c.frequencies.push_back(20.0 * std::pow(1000.0, k / 100.0));
        c.values.emplace_back(gain, 0.0);
    }
    return c;
}

// Pixels of the picture close to the label colour, which no fill or line of a block picture has.
int flowLabelPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Near white in HSV terms. The alpha limit is strict because the fills checked below
            // have an alpha of at most 200 and must not count.
            if (c.alpha() > 200 && c.value() > 200 && c.saturation() < 40)
                ++n;
        }
    return n;
}

TEST(SignalFlowDiagram, LaysOutOneRowPerOutput)
{
    struct Case
    {
        QList<int> outputs;
        QList<double> rows;
    };
    // Rows are 75 apart and centred on 0: four outputs start at -1.5 * 75 = -112.5. The last case
    // is unsorted with a gap, to show that rows follow the order of the list while the ids keep
    // the output number.
    const Case cases[] = {{{}, {}}, {{0, 1, 2}, {-75, 0, 75}}, {{3, 1, 0, 5}, {-112.5, -37.5, 37.5, 112.5}}};
    for (const Case &c : cases) {
        SignalFlowDiagram1xn diagram;
        diagram.build(1, c.outputs, QStringLiteral("Analog 2"));
        const int n = c.outputs.size();
        // Two shared blocks and four per output, so three outputs make 14 blocks and 13
        // connections. With no output the two shared blocks and the line between them remain.
        EXPECT_EQ(flowBlocksOf(diagram).size(), 2 + 4 * n);
        EXPECT_EQ(flowConnectionsOf(diagram).size(), 1 + 4 * n);
        ASSERT_TRUE(diagram.element(ComponentId{1, 0}));
        EXPECT_EQ(diagram.element(ComponentId{1, 0})->text(), QStringLiteral("Input\nAnalog 2"));
        EXPECT_EQ(diagram.element(ComponentId{1, 0})->pos(), QPointF(-240, 0));
        // The index is the input given to build(), not an output.
        EXPECT_EQ(diagram.element(ComponentId{2, 1})->pos(), QPointF(-120, 0));
        for (int i = 0; i < n; ++i) {
            const int o = c.outputs.at(i);
            const double y = c.rows.at(i);
            EXPECT_EQ(diagram.element(ComponentId{3, o})->pos(), QPointF(0, y)) << o;
            EXPECT_EQ(diagram.element(ComponentId{4, o})->pos(), QPointF(120, y)) << o;
            EXPECT_EQ(diagram.element(ComponentId{5, o})->pos(), QPointF(240, y)) << o;
            EXPECT_EQ(diagram.element(ComponentId{6, o})->pos(), QPointF(360, y)) << o;
            EXPECT_EQ(diagram.element(ComponentId{6, o})->text(), QStringLiteral("Speaker %1").arg(o + 1));
            EXPECT_FALSE(diagram.element(ComponentId{6, o})->picture().isNull());
            EXPECT_TRUE(diagram.hasComponent(ComponentId{6, o}));
            EXPECT_FALSE(diagram.hasComponent(ComponentId{4, o})) << "the channel block answers as its group";
        }
        // With no rows the formula would give a height of -75 + 61 = -14. Otherwise the width is
        // the 600 between the outer block centres plus one block of 101, and three rows are 2 * 75
        // + 61 = 211 high.
        if (n > 0)
            EXPECT_EQ(diagram.flowScene()->itemsBoundingRect().size(), QSizeF(701, (n - 1) * 75 + 61));
        for (QGraphicsPathItem *path : flowConnectionsOf(diagram)) {
            // A start point and one cubic curve are stored as four elements: the start, two
            // control points and the end.
            const QPainterPath p = path->path();
            ASSERT_EQ(p.elementCount(), 4);
            const QPointF start = p.elementAt(0), c1 = p.elementAt(1), c2 = p.elementAt(2),
                          end = p.elementAt(3);
            // Control points level with the ends make the line leave and arrive horizontally,
            // whatever the height between the rows.
            EXPECT_EQ(c1, start + QPointF(7, 0));
            EXPECT_EQ(c2, end - QPointF(7, 0));
            // A brush would fill the area between the curve and its chord.
            EXPECT_EQ(path->brush().style(), Qt::NoBrush);
        }
    }
}

TEST(SignalFlowDiagram, ClickHoverAndUnknownIds)
{
    SignalFlowDiagram1xn diagram;
    diagram.build(0, {0, 1}, QStringLiteral("A"));
    // The click below goes through viewport coordinates, so the view needs its real size and has
    // to be on screen first.
    diagram.resize(diagram.sizeHint());
    diagram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&diagram));
    QSignalSpy changed(&diagram, &AbstractSignalFlowDiagram::activeComponentChanged);

    // A real click on the speaker of output 1 activates its group: channel and speaker block.
    SignalFlowElement *speaker = diagram.element(ComponentId{6, 1});
    // 20 below the centre is still inside the block, whose half height is about 30.
    QTest::mouseClick(diagram.viewport(), Qt::LeftButton, {},
                      diagram.mapFromScene(speaker->pos() + QPointF(0, 20)));
    // One click gives one signal, although two blocks change their state.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<ComponentId>(), (ComponentId{6, 1}));
    for (SignalFlowElement *e : flowBlocksOf(diagram)) {
        const bool inGroup =
            e->componentId() == (ComponentId{6, 1}) || e->componentId() == (ComponentId{4, 1});
        EXPECT_EQ(e->state(), inGroup ? SignalFlow::Active : SignalFlow::Normal) << e->text().toStdString();
    }

    // Hovering the channel block of row 0 lights its speaker; leaving puts both back.
    auto hover = [&](SignalFlowElement *e, QEvent::Type type) {
        // Sent straight to the item through the scene, so the result does not depend on where the
        // real cursor is.
        QGraphicsSceneHoverEvent event(type);
        diagram.flowScene()->sendEvent(e, &event);
    };
    SignalFlowElement *channel0 = diagram.element(ComponentId{4, 0});
    hover(channel0, QEvent::GraphicsSceneHoverEnter);
    EXPECT_EQ(diagram.element(ComponentId{6, 0})->state(), SignalFlow::Hovered);
    hover(channel0, QEvent::GraphicsSceneHoverLeave);
    EXPECT_EQ(diagram.element(ComponentId{6, 0})->state(), SignalFlow::Normal);
    // An active block stays active.
    hover(diagram.element(ComponentId{4, 1}), QEvent::GraphicsSceneHoverEnter);
    // Output 1 is still active from the click above, and hovering must not cover that.
    EXPECT_EQ(diagram.element(ComponentId{6, 1})->state(), SignalFlow::Active);
    hover(diagram.element(ComponentId{4, 1}), QEvent::GraphicsSceneHoverLeave);
    EXPECT_EQ(diagram.element(ComponentId{4, 1})->state(), SignalFlow::Active);

    // An id no block carries leaves all normal, and is still reported.
    diagram.setActiveComponent(ComponentId{5, 7});
    // The second signal; the first came from the click.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.last().first().value<ComponentId>(), (ComponentId{5, 7}));
    for (SignalFlowElement *e : flowBlocksOf(diagram))
        EXPECT_EQ(e->state(), SignalFlow::Normal) << e->text().toStdString();
}

TEST(SignalFlowDiagram, DisabledKindsGreyTheirOwnBlocksWithoutPictures)
{
    SignalFlowDiagram1xn diagram;
    diagram.build(0, {0, 1}, QStringLiteral("A"));
    // Kinds 4 and 6 light up together as a group, but enabling goes by the block's own kind, so
    // disabling one leaves the other enabled.
    for (int kind : {6, 4}) {
        diagram.setKindEnabled(kind, false);
        for (SignalFlowElement *e : flowBlocksOf(diagram))
            EXPECT_EQ(e->isEnabled(), e->componentId().kind != kind) << kind << e->text().toStdString();
        diagram.setKindEnabled(kind, true);
    }

    SignalFlowElement *speaker = diagram.element(ComponentId{6, 0});
    const QPicture picture = speaker->picture();
    const QImage withPicture = renderedFlowBlock(speaker);
    speaker->setPicture(QPicture());
    // Shows that the picture is drawn while the block is enabled; otherwise the equality for the
    // disabled block would prove nothing.
    EXPECT_NE(renderedFlowBlock(speaker), withPicture);

    diagram.setKindEnabled(6, false);
    const QImage disabledWithout = renderedFlowBlock(speaker);
    speaker->setPicture(picture);
    EXPECT_EQ(renderedFlowBlock(speaker), disabledWithout);
    // The grey of a disabled block, left of the text.
    EXPECT_EQ(disabledWithout.pixel(51 - 44, 31 + 22), QColor::fromHsv(37, 5, 160).rgb());
}

TEST(SignalFlowDiagram, ABlocksTextStaysOffItsPicture)
{
    QPicture picture;
    {
        // The inner scope ends the painter, and with it the recording, before the picture is used.
        // Solid black makes any text drawn over it show as a changed pixel.
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, 65, 30), Qt::black);
    }
    // The window's sheet gives its font in pixels.
    QFont font;
    font.setPixelSize(14);
    const auto render = [&](const QString &text) {
        SignalFlowElement element(text, ComponentId{2, 0});
        element.setPicture(picture);
        QImage image(102, 62, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.translate(51, 31);
        element.paint(&painter, nullptr, nullptr);
        painter.end();
        return image;
    };
    const QImage bare = render(QString());
    const QImage labelled = render(QStringLiteral("Master/Room EQ"));
    // Some text has to be drawn, or the count of differing pixels below would be 0 for the wrong
    // reason.
    EXPECT_NE(bare, labelled);
    // The picture's area, in the image: centred, from half a line below the middle upwards.
    const int fontHeight = QFontMetrics(font, &bare).height();
    // A font height of 16, for example, gives columns 19 to 83 and rows 24 to 53.
    const QRect area(51 - 32, 31 + fontHeight / 2 - 15, 65, 30);
    int differing = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            differing += bare.pixel(x, y) != labelled.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // And the whole text is shown: without its last word the block looks different.
    EXPECT_NE(labelled, render(QStringLiteral("Master/Room")));
}

TEST(SignalFlowPictures, LimiterCrossoverAndResponse)
{
    struct Look
    {
        QPicture picture;
        int hue;
        int alpha;
        bool label;
    };
    const Ost::ComplexCurve none;
    // Only the fill and the presence of a label are checked, so limiter types 0 and 1 share one
    // expectation. The empty curve keeps a response line out of the crossover pictures.
    const Look looks[] = {
        {SignalFlowWindow::limiterPicture(0), 127, 200, true},
        {SignalFlowWindow::limiterPicture(1), 127, 200, true},
        {SignalFlowWindow::limiterPicture(2), 217, 200, true},
        {SignalFlowWindow::limiterPicture(3), 0, 200, true},
        {SignalFlowWindow::crossoverPicture(0, none), 0, 200, true},
        {SignalFlowWindow::crossoverPicture(1, none), 127, 100, true},
        {SignalFlowWindow::crossoverPicture(3, none), 127, 100, true},
        {SignalFlowWindow::crossoverPicture(4, none), 217, 100, false},
    };
    for (const Look &look : looks) {
        const QImage image = renderedFlowPicture(look.picture);
        EXPECT_EQ(look.picture.boundingRect(), QRect(0, 0, 65, 30));
        // A point near the corner, inside the frame and away from the middle, shows the fill
        // alone.
        const QColor fill = image.pixelColor(5, 5);
        // Blending a translucent colour rounds its channels, which can move the hue by a step.
        EXPECT_NEAR(fill.hue(), look.hue, 1) << look.hue << " " << look.alpha;
        EXPECT_EQ(fill.alpha(), look.alpha) << look.hue << " " << look.alpha;
        EXPECT_EQ(flowLabelPixels(image) > 0, look.label) << look.hue << " " << look.alpha;
    }
    // Types past the known ones must draw nothing, so they are compared with the rendering of an
    // empty picture.
    for (const QPicture &empty :
         {SignalFlowWindow::limiterPicture(4), SignalFlowWindow::crossoverPicture(5, none)})
        EXPECT_EQ(renderedFlowPicture(empty), renderedFlowPicture(QPicture()));

    // A flat 0 dB response lies on the middle line of the frame (1, 1, 63, 28), +10 dB a quarter above; the
    // antialiased line of width 1 at y covers the rows y - 1 and y by half.
    auto lineAt = [](const QImage &image, int y) {
        // Column 32 is the middle of the picture. Both rows have to be dark, so a line one pixel
        // off does not pass.
        return image.pixelColor(32, y - 1).value() < 180 && image.pixelColor(32, y).value() < 180;
    };
    // The frame runs from 1 to 29, so its middle is 15. The checks at 11 and 19 rule out a dark
    // area passing for a line.
    const QImage flat = renderedFlowPicture(SignalFlowWindow::masterEqPicture(flatFlowCurve(1.0)));
    EXPECT_TRUE(lineAt(flat, 15));
    EXPECT_FALSE(lineAt(flat, 11));
    EXPECT_FALSE(lineAt(flat, 19));
    const QImage up =
        renderedFlowPicture(SignalFlowWindow::masterEqPicture(flatFlowCurve(std::pow(10.0, 10.0 / 20.0))));
    // A quarter of the frame height of 28 is 7, and 15 - 7 = 8. The factor passed in is 10^0.5,
    // about 3.16.
    EXPECT_TRUE(lineAt(up, 8));
    EXPECT_FALSE(lineAt(up, 15));
}

// Curves complete unless listed, known unless listed, each a flat response of 0 dB.
class PictureSimulation : public OstTest::FakeSimulation
{
public:
    using OstTest::FakeSimulation::FakeSimulation;
    bool hasCurve(const FullCurveId &id) const override { return !unknown.contains(id); }
    Ost::ComplexCurve extraCurveData(const FullCurveId &) const override { return flatFlowCurve(1.0); }
    // The feeds are replaced before the signal goes out, because a receiver reads the routing
    // while it handles the signal.
    void route(const QHash<int, QList<int>> &routing)
    {
        feeds = routing;
        Q_EMIT routingChanged();
    }
    QSet<FullCurveId> unknown;
};

class SignalFlowWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        preset = OstTest::builtInPreset(6500, 4);
        preset->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
        sim = std::make_unique<PictureSimulation>(preset.get(), nullptr);
        // Set without a signal and before the window exists, so the window has to read the first
        // routing on construction.
        sim->feeds = {{0, {0, 1}}};
        window = std::make_unique<SignalFlowWindow>(sim.get(), preset.get());
    }
    // Returns null when the diagram has no such block, which some tests check; the diagram index
    // itself must be valid.
    SignalFlowElement *block(int diagram, const ComponentId &id) const
    {
        return window->diagrams().at(diagram)->element(id);
    }

    // Members are destroyed in reverse order: the window goes before the simulation and the preset
    // it was given as plain pointers, and the simulation before the preset.
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<PictureSimulation> sim;
    std::unique_ptr<SignalFlowWindow> window;
};

TEST_F(SignalFlowWindowTest, OneDiagramPerInputAndOneActiveComponent)
{
    EXPECT_TRUE(window->windowFlags() & Qt::Tool);
    ASSERT_EQ(window->diagrams().size(), 2);
    // Input 0 feeds two outputs, which makes 2 + 4 * 2 = 10 blocks. Input 1 feeds none but still
    // has its diagram with the two shared blocks.
    EXPECT_EQ(window->diagrams().at(0)->allElements().size(), 10);
    EXPECT_EQ(window->diagrams().at(1)->allElements().size(), 2);
    EXPECT_EQ(window->activeComponent(), (ComponentId{6, 0}));
    EXPECT_EQ(block(0, ComponentId{6, 0})->state(), SignalFlow::Active);

    // Output 1 is now fed by both inputs, so its blocks exist in both diagrams under the same ids.
    sim->route({{0, {0, 1}}, {1, {1, 2}}});
    ASSERT_EQ(window->diagrams().size(), 2);
    QSignalSpy changed(window.get(), &SignalFlowWindow::activeComponentChanged);
    // The signal is emitted on the block itself, which takes the path of a click without needing
    // the window on screen.
    emit block(1, ComponentId{5, 1})->clicked(ComponentId{5, 1});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<ComponentId>(), (ComponentId{5, 1}));
    // The id must light up in each diagram that has it, not just in the clicked one, while the
    // window reports one change.
    for (SignalFlowDiagram1xn *diagram : window->diagrams())
        for (SignalFlowElement *e : diagram->allElements())
            EXPECT_EQ(e->state(),
                      e->componentId() == (ComponentId{5, 1}) ? SignalFlow::Active : SignalFlow::Normal);

    // Setting the id that is already active must stay silent, both in the diagram and in the
    // window.
    QSignalSpy first(window->diagrams().at(0), &AbstractSignalFlowDiagram::activeComponentChanged);
    window->setActiveComponent(ComponentId{5, 1});
    EXPECT_EQ(first.size(), 0);
    EXPECT_EQ(changed.size(), 1);
    // Only input 1 feeds output 2, so diagram 0 has no such block and the window still takes the
    // id as active.
    window->setActiveComponent(ComponentId{3, 2});
    EXPECT_EQ(block(0, ComponentId{3, 2}), nullptr);
    EXPECT_EQ(block(1, ComponentId{3, 2})->state(), SignalFlow::Active);
    EXPECT_EQ(window->activeComponent(), (ComponentId{3, 2}));
}

TEST_F(SignalFlowWindowTest, DisabledKindsSurviveARebuild)
{
    window->setKindEnabled(2, false);
    // New routing builds new blocks, which start enabled unless the window applies its disabled
    // kinds again.
    sim->route({{0, {0}}, {1, {1}}});
    for (int i = 0; i < 2; ++i) {
        // Input i feeds output i here, so the same index serves for both kinds.
        EXPECT_FALSE(block(i, ComponentId{2, i})->isEnabled());
        EXPECT_TRUE(block(i, ComponentId{3, i})->isEnabled());
    }
    window->setKindEnabled(2, true);
    sim->route({{0, {0}}});
    // The opposite direction: a kind enabled again must not come back disabled with the next
    // rebuild.
    EXPECT_TRUE(block(1, ComponentId{2, 1})->isEnabled());
    EXPECT_EQ(window->disabledKinds(), QSet<int>());
}

TEST_F(SignalFlowWindowTest, LimiterAndCrossoverPicturesFollowThePreset)
{
    // All four outputs on input 0, so one diagram holds every row the test looks at.
    sim->route({{0, {0, 1, 2, 3}}});
    // Curves are requested and drawn only while the window is shown.
    window->show();
    const TIAddr limiterType{"device", "output", 2, "limiter-type"};
    ASSERT_TRUE(preset->contains(limiterType));
    // The value alone has to change the picture; no curve completes and no routing changes in
    // between.
    preset->setValue(limiterType, 3);
    EXPECT_EQ(renderedFlowPicture(block(0, ComponentId{5, 2})->picture()),
              renderedFlowPicture(SignalFlowWindow::limiterPicture(3)));

    // Outputs 0..3: IIR and FIR active, IIR only, FIR only, none.
    const std::pair<bool, bool> actives[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // The expected type per output. IIR adds 3 and FIR adds 1, so both give 3 + 1 = 4 and none
    // gives 0.
    const int types[] = {4, 3, 1, 0};
    for (int o = 0; o < 4; ++o) {
        const TIAddr out{"device", "output", o};
        // The filter has to exist before its active flag can be set.
        preset->setChildCount(out, QStringLiteral("filter"), 1);
        ASSERT_TRUE(preset->contains(out.child("crossover-fir").child("active"))) << o;
        preset->setValue(out.child("filter").child("active"), actives[o].first);
        preset->setValue(out.child("crossover-fir").child("active"), actives[o].second);
    }
    // Completed only after all flags are set. The simulation answers each curve with a flat 0 dB
    // response, which is what the expected pictures are built from.
    for (int o = 0; o < 4; ++o)
        sim->completeCurve(FullCurveId{FullCurveId::Crossover, FullCurveId::Output, o});
    for (int o = 0; o < 4; ++o)
        EXPECT_EQ(renderedFlowPicture(block(0, ComponentId{3, o})->picture()),
                  renderedFlowPicture(SignalFlowWindow::crossoverPicture(types[o], flatFlowCurve(1.0))))
            << o;
}

TEST_F(SignalFlowWindowTest, CurvesAreAskedForOnlyWhileShown)
{
    const FullCurveId crossover{FullCurveId::Crossover, FullCurveId::Output, 1};
    const FullCurveId input1{FullCurveId::Iir, FullCurveId::Input, 1};
    // The watched set is complete before the window is shown and goes beyond the routing: input 1
    // and output 3 are in it, though input 0 feeds just outputs 0 and 1.
    EXPECT_TRUE(window->watchedCurves().contains(input1));
    EXPECT_TRUE(
        window->watchedCurves().contains(FullCurveId{FullCurveId::Crossover, FullCurveId::Output, 3}));
    sim->incomplete = {crossover};
    Q_EMIT sim->resultInvalidated(crossover);
    // The invalidation reached a hidden window, which must not cause a calculation.
    EXPECT_TRUE(sim->requested.isEmpty());
    window->show();
    // Showing the window catches up on what was left out while it was hidden.
    EXPECT_TRUE(sim->requested.contains(crossover));
    sim->requested.clear();
    Q_EMIT sim->resultInvalidated(input1);
    // Comparing the whole list also shows that one invalidated curve causes one request and does
    // not ask again for the others.
    EXPECT_EQ(sim->requested, (QList<FullCurveId>{input1}));

    // An output the simulation does not know yet only logs, and asks for nothing.
    sim->requested.clear();
    sim->unknown = {crossover};
    // Hiding and showing makes the window go through its curves again, now with one that is
    // unknown.
    window->hide();
    window->show();
    EXPECT_FALSE(sim->requested.contains(crossover));
    // The picture is taken away too, so the block does not keep showing an old response.
    EXPECT_TRUE(block(0, ComponentId{3, 1})->picture().isNull());
}

TEST_F(SignalFlowWindowTest, EveryInputsMasterEqPictureFollowsItsCurve)
{
    const FullCurveId input1{FullCurveId::Iir, FullCurveId::Input, 1};
    // Set before the window is shown, so the two inputs start differently: input 0 gets its
    // picture at once, input 1 has to wait for its curve.
    sim->incomplete = {input1};
    window->show();
    EXPECT_FALSE(block(0, ComponentId{2, 0})->picture().isNull());
    EXPECT_TRUE(block(1, ComponentId{2, 1})->picture().isNull());
    EXPECT_TRUE(sim->requested.contains(input1));
    // The completion must reach the second diagram as well, with no new show or routing.
    sim->completeCurve(input1);
    EXPECT_FALSE(block(1, ComponentId{2, 1})->picture().isNull());
    EXPECT_EQ(renderedFlowPicture(block(1, ComponentId{2, 1})->picture()),
              renderedFlowPicture(SignalFlowWindow::masterEqPicture(flatFlowCurve(1.0))));
}

TEST_F(SignalFlowWindowTest, ShowAndCloseAreReported)
{
    QSignalSpy visibility(window.get(), &SignalFlowWindow::visibilityChanged);
    window->show();
    window->close();
    // Exactly one report for each step, so close() must not report hiding twice.
    ASSERT_EQ(visibility.size(), 2);
    EXPECT_TRUE(visibility.at(0).first().toBool());
    EXPECT_FALSE(visibility.at(1).first().toBool());
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("%1 Designer - Signal Flow").arg(QCoreApplication::applicationName()));
}

} // namespace
