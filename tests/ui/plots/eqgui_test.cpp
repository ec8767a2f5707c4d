/*
 * Checks how an EQ plot turns pointer input into writes to a table model, and how the model's rows
 * come back as markers and curves. Apart from the style sheet test, each test fills an in-memory
 * model, binds it to a plot that is already on screen, sends events straight to a marker or the
 * canvas, and then reads the model's log of writes. The model answers a write with dataChanged,
 * which closes the loop back to the plot. A drag runs as hover, press on the canvas, move,
 * release. The application's override cursor is shared state that a finished or broken-off drag
 * has to give back.
 */
#include "core/dsp/biquadfilter.h"
#include "core/dsp/eqtype.h"
#include "logic/look/itemlook.h"
#include "tests/ui/kit/pythonlines.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/eqgui.h"
#include "ui/plots/eqguiplotpicker.h"
#include "ui/plots/eqmarker.h"
#include "ui/plots/treetableroles.h"

#include <qwt_text.h>

#include <QAbstractTableModel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The fields stand in the order of the model's columns 0 to 4, so {true, 4, 100, 3, 1} is an
// active row of type 4 at 100 Hz with a gain of 3 dB and a quality of 1.
struct EqRow
{
    bool active;
    int type;
    double frequency, gain, quality;
};

// A model with the EQ table's columns that stores what is written, as the preset-bound tables do.
class EqRowsModel : public QAbstractTableModel
{
public:
    explicit EqRowsModel(QVector<EqRow> rows, double fs = 48000.0) : m_rows(std::move(rows)), m_fs(fs) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows.size(); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Answered before the index is used, so the rate does not depend on the cell and can be
        // asked for without a valid one.
        if (role == SampleRateRole)
            return m_fs;
        // Raw, display and edit role share one unformatted value; other roles get an invalid
        // variant.
        if (role != RawValueRole && role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const EqRow &r = m_rows.at(index.row());
        switch (index.column()) {
        case 0: return r.active;
        case 1: return r.type;
        case 2: return r.frequency;
        case 3: return r.gain;
        default: return r.quality;
        }
    }
    // Logs the call before storing it and accepts any role. The role has no effect on what is
    // stored, so tests must check it in the log. Calls made by a test itself are logged as well.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        writes.append({index.row(), index.column(), role, value});
        EqRow &r = m_rows[index.row()];
        switch (index.column()) {
        case 0: r.active = value.toBool(); break;
        case 1: r.type = value.toInt(); break;
        case 2: r.frequency = value.toDouble(); break;
        case 3: r.gain = value.toDouble(); break;
        default: r.quality = value.toDouble(); break;
        }
        // Sent even when the value is unchanged. A bound plot learns of writes through this
        // signal, so without it markers and curves would keep showing the old row.
        emit dataChanged(index, index);
        return true;
    }
    const EqRow &row(int i) const { return m_rows.at(i); }

    struct Write
    {
        int row, column, role;
        QVariant value;
    };
    // In call order. Tests that go through several phases clear it in between, so that first() and
    // size() refer to the latest phase.
    QList<Write> writes;

private:
    QVector<EqRow> m_rows;
    double m_fs;
};

// The style's 99 numbered badges, 18 px, markers of 20 px.
void ensureBadges()
{
    // The look is shared by the whole process, so the sizes are set on every call while the badges
    // are painted once and reused by later tests.
    OstGui::ItemLook &look = OstGui::sharedItemLook();
    look.iconSize = 18;
    look.activeIconSize = 20;
    if (look.indexIcons.size() == 99)
        return;
    look.indexIcons.clear();
    for (int i = 1; i <= 99; ++i) {
        QPixmap pixmap(20, 20);
        // A new pixmap has undefined content, so it is cleared before anything is painted on it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // Steps of 37 degrees keep neighbouring badges apart in colour: badge 1 has hue 37, badge
        // 2 has 74, and badge 10 wraps from 370 to 10.
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 200, 230));
        painter.drawEllipse(1, 1, 18, 18);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(i));
        // Painting ends before the pixmap is copied into the icon.
        painter.end();
        look.indexIcons.push_back(QIcon(pixmap));
    }
}

// A shown plot with a fixed level axis, bound to the model.
struct ShownPlot
{
    // The order matters: the badges exist before the plot is built, and the plot is laid out at
    // its final size before the model is bound, so markers are placed with the axis maps the tests
    // compare against. The model is not owned and has to outlive this object.
    explicit ShownPlot(EqRowsModel *model)
    {
        ensureBadges();
        plot = std::make_unique<EqGui>();
        // Setting a scale also switches off autoscaling for the axis, so a gain keeps its pixel
        // whatever the rows contain.
        plot->setAxisScale(QwtPlot::yLeft, -20.0, 20.0);
        plot->resize(700, 420);
        plot->show();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
        plot->replot();
        plot->setModel(model);
    }
    QWidget *canvas() const { return plot->canvas(); }
    EqMarker *marker(int i) const { return plot->markers().at(std::size_t(i)); }
    // A widget's position is its top left corner; the hot spot added to it gives the point that
    // stands for frequency and gain. The tests use the result as a canvas position.
    QPoint centre(int i) const { return marker(i)->pos() + marker(i)->hotSpot(); }
    // The event is delivered at once and the real pointer stays where it is, so the marker remains
    // hovered until unhover() is called.
    void hover(int i) const
    {
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(marker(i), &enter);
    }
    // A move with the left button held, as the plot receives it from its canvas.
    void drag(const QPoint &canvasPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        // A move has no button that caused it, hence NoButton, while the held left button is
        // passed in the button state.
        QMouseEvent move(QEvent::MouseMove, canvasPoint, canvas()->mapToGlobal(canvasPoint), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(canvas(), &move);
    }
    void unhover(int i) const
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(marker(i), &leave);
    }
    std::unique_ptr<EqGui> plot;
};

// Gives the two tracker texts forms that cannot be confused, so a test can tell which of the
// overrides was asked.
class TextPicker : public EqGuiPlotPicker
{
public:
    using EqGuiPlotPicker::EqGuiPlotPicker;
    QString trackerString(const QPointF &p) const override { return QStringLiteral("at %1").arg(p.x()); }
    QString eqTrackerString(double f, double g, int type) const override
    {
        return QStringLiteral("%1 Hz %2 dB type %3").arg(f).arg(g).arg(type);
    }
};

} // namespace

// The plot keeps 99 markers however few rows there are; a marker shows only if its row exists and
// is active.
TEST(EqGui, MarkersShowTheActiveRows)
{
    EqRowsModel model({{true, 4, 100, 3, 1}, {false, 4, 1000, 3, 1}, {true, 8, 5000, -6, 0.7}});
    ShownPlot p(&model);
    ASSERT_EQ(p.plot->markers().size(), 99u);
    EXPECT_TRUE(p.marker(0)->isVisible());
    EXPECT_FALSE(p.marker(1)->isVisible());
    EXPECT_TRUE(p.marker(2)->isVisible());
    for (int i = 3; i < 99; ++i)
        EXPECT_FALSE(p.marker(i)->isVisible()) << i;
    EXPECT_EQ(p.marker(2)->eqType(), 8);
    // Placed by the hot spot at frequency and gain.
    EXPECT_EQ(p.centre(0).x(), int(p.plot->transform(QwtPlot::xBottom, 100)));
    // The expected pixel is cut to an integer, not rounded, as the marker's placement is.
    EXPECT_EQ(p.centre(0).y(), int(p.plot->transform(QwtPlot::yLeft, 3)));
    EXPECT_EQ(p.centre(2).y(), int(p.plot->transform(QwtPlot::yLeft, -6)));

    // Hiding is a switch on top of the rows' own state: lifting it brings back the active row 0
    // without a write to the model.
    p.plot->setMarkersHidden(true);
    EXPECT_FALSE(p.marker(0)->isVisible());
    p.plot->setMarkersHidden(false);
    EXPECT_TRUE(p.marker(0)->isVisible());
    // A null model unbinds the plot, which must then show neither markers nor the main curve.
    p.plot->setModel(nullptr);
    EXPECT_FALSE(p.marker(0)->isVisible());
    EXPECT_FALSE(p.plot->mainCurve()->isVisible());
}

// For types 0 to 3 the gain is not free. The marker stands at -3 dB whatever the row says, and a
// drag writes a gain that depends on the type alone.
TEST(EqGui, PassMarkersSitAtMinus3AndWriteTheirFixedGain)
{
    // Type and the gain it must write: -6 dB for the first-order types 0 and 2, -12 dB for types 1
    // and 3.
    const std::pair<int, double> cases[] = {{1, -12.0}, {0, -6.0}, {3, -12.0}, {2, -6.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EqRowsModel model({{true, c.first, 1000, 5, 0.7}});
        ShownPlot p(&model);
        // The row's gain of 5 dB must not influence the height.
        EXPECT_EQ(p.centre(0).y(), int(p.plot->transform(QwtPlot::yLeft, -3.0)));
        // The press below goes to the canvas, not to the marker, so the marker is entered first,
        // as it would be with a real pointer.
        p.hover(0);
        const QPoint from = p.centre(0);
        const QPoint to = from + QPoint(60, 40);
        QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::NoModifier, from);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
        p.drag(to);
        // While dragged, the marker follows the mouse in both directions, although its height has
        // no meaning for these types.
        EXPECT_EQ(p.centre(0), to);
        QTest::mouseRelease(p.canvas(), Qt::LeftButton, Qt::NoModifier, to);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Without live drag the writes come with the release: frequency first, then gain.
        ASSERT_EQ(model.writes.size(), 2);
        EXPECT_EQ(model.writes.at(0).column, 2);
        EXPECT_EQ(model.writes.at(0).role, int(Qt::EditRole));
        // Frequencies are written in whole hertz, so the value under the mouse is rounded before
        // the comparison.
        EXPECT_EQ(model.row(0).frequency, double(qRound(p.plot->invTransform(QwtPlot::xBottom, to.x()))));
        EXPECT_GT(model.row(0).frequency, 1000.0);
        EXPECT_DOUBLE_EQ(model.row(0).gain, c.second);
        // Back at -3 dB after the write.
        EXPECT_EQ(p.centre(0).y(), int(p.plot->transform(QwtPlot::yLeft, -3.0)));
    }
}

// The gain is taken from the height of the mouse and rounded to tenths: 4.87 dB becomes 48.7, then
// 49, then 4.9 dB.
TEST(EqGui, BellGainFollowsTheDragInTenths)
{
    EqRowsModel model({{true, 4, 1000, 0, 1}});
    ShownPlot p(&model);
    p.hover(0);
    // Pixel rows count downwards, so -50 raises the gain.
    const QPoint to = p.centre(0) + QPoint(-30, -50);
    QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::NoModifier, p.centre(0));
    p.drag(to);
    QTest::mouseRelease(p.canvas(), Qt::LeftButton, Qt::NoModifier, to);
    const double gain = p.plot->invTransform(QwtPlot::yLeft, to.y());
    EXPECT_DOUBLE_EQ(model.row(0).gain, qRound(gain * 10) * 0.1);
    EXPECT_GT(model.row(0).gain, 0.0);
}

// With Control held, the vertical distance changes the quality and leaves the frequency alone.
// From a quality of 1, the expected values fit exp(dy / 50) in tenths, held between 0.1 and 1000:
// 50 px give 2.718, thus 2.7, and -50 px give 0.368, thus 0.4.
TEST(EqGui, ControlDragShapesTheQuality)
{
    struct Case
    {
        int dy; // mouse above the marker's top edge, px
        double quality;
    };
    const Case cases[] = {{50, 2.7}, {-50, 0.4}, {0, 1.0}, {1000, 1000.0}, {-1000, 0.1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dy);
        EqRowsModel model({{true, 4, 1000, 0, 1}});
        ShownPlot p(&model);
        p.plot->setAxisScale(QwtPlot::yLeft, -2000, 2000);
        p.hover(0);
        const QPoint from = p.centre(0);
        QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::ControlModifier, from);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeVerCursor);
        // The distance counts from the marker's top edge, not from the pressed point, so a dy of 0
        // means the edge itself and keeps the quality at 1.
        const QPoint to(from.x(), p.marker(0)->y() - c.dy);
        // A point far outside the canvas still counts.
        p.drag(to, Qt::ControlModifier);
        EXPECT_TRUE(p.plot->highlightCurve()->isVisible());
        // Released at the starting point on purpose: the quality has to come from the last move,
        // not from where the button goes up.
        QTest::mouseRelease(p.canvas(), Qt::LeftButton, Qt::ControlModifier, from);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_EQ(model.writes.size(), 1);
        EXPECT_EQ(model.writes.first().column, 4);
        // The quality is written with the raw role, unlike the frequency of a plain drag, which
        // uses the edit role.
        EXPECT_EQ(model.writes.first().role, int(RawValueRole));
        EXPECT_NEAR(model.row(0).quality, c.quality, 1e-9);
        EXPECT_EQ(model.row(0).frequency, 1000.0);
        // The highlight ends with the drag even though no leave event was sent.
        EXPECT_FALSE(p.marker(0)->isHighlighted());
    }
}

// In live mode the model is written during the drag, so the log grows with each move and the
// release must not alter the value reached.
TEST(EqGui, LiveDragWritesOnEveryMove)
{
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        EqRowsModel model({{true, 4, 1000, 0, 1}});
        ShownPlot p(&model);
        p.plot->setLiveDrag(true);
        p.hover(0);
        const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        const QPoint from = p.centre(0);
        QTest::mousePress(p.canvas(), Qt::LeftButton, mods, from);
        // Both steps go up and to the left, which lowers the frequency and raises the gain, or the
        // quality with Control. They are measured from the start, as the written values depend on
        // the mouse position and do not add up.
        const QPoint steps[] = {from + QPoint(-20, -30), from + QPoint(-40, -60)};
        int written = 0;
        for (const QPoint &to : steps) {
            p.drag(to, mods);
            // Frequency and gain, or the quality alone, per move.
            written += ctrl ? 1 : 2;
            ASSERT_EQ(model.writes.size(), written);
            if (ctrl) {
                EXPECT_EQ(model.writes.last().column, 4);
                EXPECT_GT(model.row(0).quality, 1.0);
                EXPECT_EQ(model.row(0).frequency, 1000.0);
            } else {
                const double gain = p.plot->invTransform(QwtPlot::yLeft, to.y());
                EXPECT_DOUBLE_EQ(model.row(0).gain, qRound(gain * 10) * 0.1);
                EXPECT_LT(model.row(0).frequency, 1000.0);
            }
        }
        const double afterMoves = ctrl ? model.row(0).quality : model.row(0).gain;
        QTest::mouseRelease(p.canvas(), Qt::LeftButton, mods, steps[1]);
        EXPECT_DOUBLE_EQ(ctrl ? model.row(0).quality : model.row(0).gain, afterMoves);
    }
}

// These types have no quality to shape. The press must not start a drag at all: no cursor is set,
// and the later move and release write nothing.
TEST(EqGui, ControlOnAFirstOrderTypeDoesNothing)
{
    for (int type : {0, 2, 5, 7, 9}) {
        SCOPED_TRACE(type);
        EqRowsModel model({{true, type, 1000, 3, 1}});
        ShownPlot p(&model);
        p.hover(0);
        QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::ControlModifier, p.centre(0));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        p.drag(p.centre(0) - QPoint(0, 40), Qt::ControlModifier);
        QTest::mouseRelease(p.canvas(), Qt::LeftButton, Qt::ControlModifier, p.centre(0));
        EXPECT_TRUE(model.writes.isEmpty());
    }
}

// Hovering announces the row, and leaving announces -1. Once a highlight is set from outside,
// hovering still changes the curve but stays silent, until -1 lifts that highlight.
TEST(EqGui, HoverAndHighlight)
{
    EqRowsModel model({{true, 4, 100, 6, 1}, {true, 4, 1000, -6, 2}, {true, 4, 8000, 3, 4}});
    ShownPlot p(&model);
    QSignalSpy hovered(p.plot.get(), &EqGui::eqHovered);
    EXPECT_FALSE(p.plot->highlightCurve()->isVisible());
    p.hover(1);
    ASSERT_EQ(hovered.count(), 1);
    EXPECT_EQ(hovered.last().at(0), 1);
    EXPECT_TRUE(p.plot->highlightCurve()->isVisible());
    // The highlight curve is the hovered EQ alone, at the gain read back from the marker's pixel position.
    const auto peak = [&] {
        // Compares magnitudes but keeps the sign, so a dip of -6 dB is returned as -6 and not as
        // the 0 around it.
        double m = 0;
        for (size_t i = 0; i < p.plot->highlightCurve()->dataSize(); ++i)
            if (std::fabs(p.plot->highlightCurve()->sample(i).y()) > std::fabs(m))
                m = p.plot->highlightCurve()->sample(i).y();
        return m;
    };
    // The gain comes from a whole pixel. With 40 dB over at most 420 px, one pixel is worth about
    // 0.1 dB or slightly more, hence the tolerance.
    EXPECT_NEAR(peak(), -6.0, 0.2);
    p.unhover(1);
    ASSERT_EQ(hovered.count(), 2);
    EXPECT_EQ(hovered.last().at(0), -1);
    EXPECT_FALSE(p.plot->highlightCurve()->isVisible());

    // Highlighted from outside: hovering changes the curve, but nothing is announced.
    p.plot->setHighlightedEq(2);
    EXPECT_TRUE(p.plot->highlightCurve()->isVisible());
    EXPECT_NEAR(peak(), 3.0, 0.2);
    hovered.clear();
    p.hover(0);
    EXPECT_EQ(hovered.count(), 0);
    EXPECT_NEAR(peak(), 6.0, 0.2);
    p.unhover(0);
    EXPECT_EQ(hovered.count(), 0);
    p.plot->setHighlightedEq(-1);
    EXPECT_FALSE(p.plot->highlightCurve()->isVisible());
}

// Covers the actions that switch rows on and off and those that change a marker's type; both have
// to arrive in the model as a single write.
TEST(EqGui, MenuActionsSwitchAndRetype)
{
    EqRowsModel model({{true, 4, 100, 6, 1}, {true, 4, 1000, -6, 2}});
    ShownPlot p(&model);
    ASSERT_EQ(p.plot->eqActions().size(), 99);
    EXPECT_EQ(p.plot->eqActions().at(1)->text(), QStringLiteral("EQ 2"));
    // Brings check marks and visibility in line with the model before they are read. Index 2 has
    // no row here, so its action is hidden.
    p.plot->updateEqActions();
    EXPECT_TRUE(p.plot->eqActions().at(1)->isChecked());
    EXPECT_FALSE(p.plot->eqActions().at(2)->isVisible());
    p.plot->eqActions().at(1)->toggle();
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_EQ(model.writes.first().row, 1);
    EXPECT_EQ(model.writes.first().column, 0);
    EXPECT_EQ(model.writes.first().value, false);
    EXPECT_FALSE(p.marker(1)->isVisible());
    p.plot->eqActions().at(1)->toggle();
    EXPECT_TRUE(model.row(1).active);

    // The type actions come with the first menu.
    EqMarker *marker = p.marker(0);
    EXPECT_EQ(marker->typeActions(), nullptr);
    marker->createTypeActions();
    const QList<QAction *> types = marker->typeActions()->actions();
    ASSERT_EQ(types.size(), 11);
    EXPECT_EQ(types.at(6)->text(), QStringLiteral("Low Shelf 12"));
    EXPECT_TRUE(types.at(4)->isChecked());
    // The property must hold the enum's own metatype and not a plain int, and the name registered
    // for it includes the namespace.
    EXPECT_EQ(types.at(6)->property("typeId").userType(), qMetaTypeId<Ost::Eqtype>());
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<Ost::Eqtype>()), "Ost::Eqtype");
    model.writes.clear();
    types.at(6)->trigger();
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_EQ(model.writes.first().column, 1);
    EXPECT_EQ(model.writes.first().role, int(RawValueRole));
    EXPECT_EQ(model.row(0).type, 6);
    EXPECT_TRUE(types.at(6)->isChecked());
}

// Compares the drawn level with SciPy's response of the same sections in cascade. The coefficients
// come from the program's own design function, so this checks the selection of rows, the product
// and the frequency grid, not the filter design.
TEST(EqGui, MainCurveIsTheProductOfTheActiveSections)
{
    // The inactive row would add 12 dB around 1000 Hz, so counting it by mistake could not pass
    // unnoticed.
    const QVector<EqRow> rows = {{true, 4, 120, 6, 2},      {true, 1, 9000, 0, 0.707}, {false, 4, 1000, 12, 1},
                                 {true, 6, 60, -4.5, 0.8},  {true, 7, 4000, 3, 1},     {true, 10, 300, 0, 3},
                                 {true, 2, 30, 0, 1}};
    // Differs from the model's default of 48000, so a curve that ignored the model's rate would
    // fail.
    const double fs = 96000.0;
    EqRowsModel model(rows, fs);
    ShownPlot p(&model);
    QString sections;
    for (const EqRow &r : rows) {
        if (!r.active)
            continue;
        // The order here is frequency, type, quality, gain, which is not the order of EqRow.
        const Ost::BiquadCoefficients c = Ost::BiquadFilter::design({r.frequency, r.type, r.quality, r.gain}, fs);
        // 17 significant digits carry a double through text unchanged. The comma after the last
        // section is valid in a Python list.
        sections += QStringLiteral("([%1,%2,%3],[1,%4,%5]),")
                        .arg(c.b0, 0, 'g', 17)
                        .arg(c.b1, 0, 'g', 17)
                        .arg(c.b2, 0, 'g', 17)
                        .arg(c.a1, 0, 'g', 17)
                        .arg(c.a2, 0, 'g', 17);
    }
    // Multiplies the sections' responses at 1000 frequencies from 20 to 20000 Hz and prints one
    // level in dB per line. The frequencies are turned into radians per sample with the rate, as
    // freqz expects them.
    const QByteArrayList lines = OstTest::pythonLines(
        QStringLiteral("import numpy as np\nfrom scipy.signal import freqz\n"
                       "f = np.geomspace(20, 20000, 1000); h = np.ones(1000, complex)\n"
                       "for b, a in [%1]:\n    h *= freqz(b, a, worN=2 * np.pi * f / %2)[1]\n"
                       "for v in 10 * np.log10(np.abs(h) ** 2): print(repr(float(v)))")
            .arg(sections)
            .arg(fs));
    const CurvePlotCurve *curve = p.plot->mainCurve();
    ASSERT_EQ(curve->dataSize(), 1000u);
    ASSERT_EQ(lines.size(), 1000);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(curve->sample(std::size_t(i)).x(), OstGui::defaultFrequencyGrid()[i]);
        EXPECT_NEAR(curve->sample(std::size_t(i)).y(), lines[i].toDouble(), 1e-4) << i;
    }
}

// Types 9 and 10 leave the level as it is, so the curve must be exactly 0; even a tiny rounding
// residue in the product would fail the comparison.
TEST(EqGui, FlatResponsesAreDrawnAsZero)
{
    EqRowsModel model({{true, 9, 300, 0, 1}, {true, 10, 3000, 0, 2}, {true, 4, 1000, 12, 1}});
    ShownPlot p(&model);
    // Switched off through the model after binding, so the curve also has to be recalculated on a
    // change.
    model.setData(model.index(2, 0), false, Qt::EditRole);
    const CurvePlotCurve *curve = p.plot->mainCurve();
    for (std::size_t i = 0; i < curve->dataSize(); ++i)
        ASSERT_EQ(curve->sample(i).y(), 0.0) << i;
    // Hidden markers keep every EQ out of the response.
    model.setData(model.index(2, 0), true, Qt::EditRole);
    // Somewhat below 12, since no point of the frequency grid needs to hit the peak exactly.
    EXPECT_GT(curve->maxYValue(), 11.0);
    p.plot->setMarkersHidden(true);
    // A write while the markers are hidden makes the plot recalculate, and the result must still
    // be empty.
    model.setData(model.index(2, 3), 11.0, Qt::EditRole);
    EXPECT_EQ(curve->maxYValue(), 0.0);
    EXPECT_EQ(curve->minYValue(), 0.0);
}

// Constructing a picker on the plot is enough to register it there. Without a hovered marker the
// text describes the mouse position; with one it describes that row and the position passed in is
// ignored.
TEST(EqGui, PickerShowsTheActiveEq)
{
    EqRowsModel model({{true, 4, 250, -2.5, 1}});
    ShownPlot p(&model);
    auto *picker = new TextPicker(p.plot.get());
    EXPECT_EQ(p.plot->picker(), picker);
    EXPECT_EQ(picker->trackerMode(), QwtPicker::AlwaysOn);
    EXPECT_EQ(picker->trackerTextF(QPointF(42, 1)).text(), QStringLiteral("at 42"));
    p.hover(0);
    EXPECT_EQ(picker->trackerTextF(QPointF(42, 1)).text(), QStringLiteral("250 Hz -2.5 dB type 4"));
}

// Each inner scope destroys the plot in the middle of a drag, once plain and once with Control.
// Override cursors belong to the application, so one left behind would outlive the plot and spill
// into later tests.
TEST(EqGui, DestroyingThePlotGivesBackItsCursors)
{
    EqRowsModel model({{true, 4, 1000, 0, 1}, {true, 4, 100, 0, 1}});
    {
        ShownPlot p(&model);
        p.hover(0);
        QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::NoModifier, p.centre(0));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        ShownPlot p(&model);
        p.hover(1);
        QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::ControlModifier, p.centre(1));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}


// Disabling the marker in mid-drag ends the drag and returns the cursor at once. The release that
// follows must neither set a cursor nor write through a drag that no longer exists.
TEST(EqGui, ADisabledMarkerGivesBackTheDragCursor)
{
    EqRowsModel model({{true, 4, 1000, 0, 1}});
    ShownPlot p(&model);
    p.hover(0);
    QTest::mousePress(p.canvas(), Qt::LeftButton, Qt::NoModifier, p.centre(0));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    p.marker(0)->setEnabled(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(p.canvas(), Qt::LeftButton, Qt::NoModifier, p.centre(0));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(EqGui, StyleSheetSetsThePens)
{
    ensureBadges();
    EqGui plot;
    plot.setStyleSheet(QStringLiteral("EqGui { qproperty-mainCurveColor: rgb(250, 250, 240); qproperty-mainCurveWidth: 3;"
                                      " qproperty-highlightCurveColor: rgb(42, 23, 177);"
                                      " qproperty-highlightCurveBrush: rgba(52, 115, 209, 0.2);"
                                      " qproperty-gridColor: rgba(5, 106, 140, 0.4); }"));
    // Style sheet properties are applied when a widget is polished, which normally happens on
    // first show. This plot is never shown, so it is polished by hand.
    plot.ensurePolished();
    EXPECT_EQ(plot.mainCurve()->pen().color(), QColor(250, 250, 240));
    EXPECT_EQ(plot.mainCurve()->pen().width(), 3);
    EXPECT_EQ(plot.highlightCurve()->pen().color(), QColor(42, 23, 177));
    // rgb() reports an opaque colour, so the alpha given in the style sheet is left out of the
    // comparison.
    EXPECT_EQ(plot.highlightCurve()->brush().color().rgb(), QColor(52, 115, 209).rgb());
    EXPECT_EQ(plot.gridColor().rgb(), QColor(5, 106, 140).rgb());
}
