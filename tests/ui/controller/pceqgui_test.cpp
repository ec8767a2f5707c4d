// A controller channel's EQ plot and transposed EQ table on a Kyr demo device: the proxies, the usable EQ count
// with reserved bands and linked inputs, Reset, edits reaching the live preset, the crossover filters and the
// "Total" curve of a custom controller's EQ against scipy, the tracker texts and a live drag.

#include "ui/controller/eqtableproxies.h"
#include "ui/controller/pceqgui.h"
#include "ui/controller/pceqtabledelegate.h"
#include "ui/controller/pceqtablemodel.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/serialfilter.h"
#include "logic/look/itemlook.h"
#include "ui/kit/cautiouswidgets.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/eqguiplotpicker.h"
#include "ui/plots/eqmarker.h"

#include "tests/ui/controller/controllerrig.h"
#include "tests/ui/kit/pythonlines.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <qwt_widget_overlay.h>

#include <algorithm>
#include <cmath>
#include <limits>

using Ost::TIAddr;

namespace {

constexpr quint32 kEqUidA = 0x0E0E0031;
const TIAddr kEqIn0{"device", "input", 0}, kEqIn1{"device", "input", 1}, kEqOut0{"device", "output", 0};
// The number of bands matters as much as their values: three bands withdraw three EQs from the
// channel and give the controller's filter three members.
const QVector<Ost::CusConEqBand> kEqBands{
    {1000.0, 4, 1.0, 6.0, true}, {200.0, 6, 0.7, -3.0, true}, {5000.0, 8, 2.0, 4.0, true}};

// Markers need the style's numbered badges.
void ensureEqBadges()
{
    OstGui::ItemLook &look = OstGui::sharedItemLook();
    // A channel can have 20 EQ rows, so 20 badges are enough and an already loaded style is left
    // as it is.
    if (look.indexIcons.size() >= 20)
        return;
    look.iconSize = 18;
    look.activeIconSize = 20;
    look.indexIcons.clear();
    for (int i = 1; i <= 99; ++i) {
        QPixmap pixmap(20, 20);
        // A new QPixmap has undefined content, so it is cleared before the circle is drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.drawEllipse(1, 1, 18, 18);
        // Painting has to be finished before the pixmap is copied into the icon.
        painter.end();
        look.indexIcons.push_back(QIcon(pixmap));
    }
}

TIAddr eqAt(const TIAddr &channel, int row, const char *tag)
{
    // eqAt(kEqIn0, 3, "gain") is the address device, input 0, eq 3, gain.
    return channel.child(QStringLiteral("eq"), row).child(QLatin1String(tag));
}

void switchEqsOff(Ost::DPreset *p, const TIAddr &channel)
{
    // Gives a test a flat start, so that what the curve shows comes from the EQs it switches on
    // itself.
    for (int i = 0; i < p->childCount(channel, QStringLiteral("eq")); ++i)
        p->setValue(eqAt(channel, i, "active"), false);
}

void setBell(Ost::DPreset *p, const TIAddr &channel, int row, double frequency, double gain)
{
    // Type 4 is the one the tracker text calls "Bell". The quality is left as it was, and "active"
    // is written last, so an EQ that was off comes on with its values complete.
    p->setValue(eqAt(channel, row, "eqtype"), 4);
    p->setValue(eqAt(channel, row, "frequency"), frequency);
    p->setValue(eqAt(channel, row, "gain"), gain);
    p->setValue(eqAt(channel, row, "active"), true);
}

// A channel tab's plot and table, built as the tabs build them.
struct EqTab
{
    EqTab(Ost::DPreset *preset, const TIAddr &channel, Tav::Cus::DeviceWatcher *watcher, bool output = false)
    {
        // The plot needs both the view and its model, so the model is made first. The watcher goes
        // to both: the model uses it to count reserved bands, the plot to draw the total.
        model = new PcEqTableModel(preset, channel, watcher, &view);
        plot.setTable(&view, model);
        styleEqTableView(&view);
        // Needed for outputs, whose crossover filters are part of the drawn response besides the
        // EQs.
        if (output)
            plot.setPreset(preset);
        plot.setCusConWatcher(watcher);
        plot.resize(700, 420);
        view.resize(900, 300);
    }
    QVector<double> main() const { return samples(plot.mainCurve()); }
    QVector<double> total() const { return samples(plot.totalCurve()); }
    // Keeps the levels without their frequencies. Two results can be compared index by index as
    // long as both curves are drawn on the same frequency grid.
    static QVector<double> samples(const CurvePlotCurve *c)
    {
        QVector<double> y;
        for (size_t i = 0; i < c->data()->size(); ++i)
            y.append(c->data()->sample(i).y());
        return y;
    }

    // Before the plot makes its markers.
    bool badges = (ensureEqBadges(), true);
    // Members are initialised in the order of declaration, so the badges come first, then the
    // view, then the plot. Destruction runs the other way: the plot goes before the table it was
    // given.
    QTableView view;
    PcEqGui plot;
    PcEqTableModel *model = nullptr;
};

class EqPlotTable : public CtlTest::ControllerRig
{
protected:
    // Device A, a base preset with 8 special EQs per input (the live inputs' EQs) and a controller EQ of three bands on input 0.
    void startWithController()
    {
        a = baseKyr(kEqUidA, {}, 8);
        using CusTest::control;
        // Submitted before start(), so the control is already on the device when the manager and
        // the watcher begin to look.
        ASSERT_TRUE(CusTest::submit(
            a, CusTest::definition("front", 1,
                                   {control("eq", Ost::CusConCtlType::EqParametric, {CtlTest::at(a, kEqIn0)},
                                            kEqBands)})));
        start({a});
    }
    // Plot and model work on the rig's live preset and watcher, so they are released before those
    // go.
    void endTab() override { tab.reset(); }

    CusTest::TestKyr *a = nullptr;
    std::unique_ptr<EqTab> tab;
};

} // namespace

// Chains the two proxies as source, transposing, centering, and reads through the far end. Each
// source cell holds its own "row,column", so a swapped or shifted index shows up in the text.
TEST(EqTableProxies, TransposeAndCentreWhileRowsChange)
{
    QStandardItemModel source(3, 5);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            source.setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
    source.setHorizontalHeaderLabels({"a", "b", "c", "d", "e"});
    TransposingProxyModel transposing;
    transposing.setSourceModel(&source);
    CenteringProxyModel centering;
    centering.setSourceModel(&transposing);
    // The testers follow the models' signals and check their consistency on each change, so they
    // have to be attached before the edits below. Fatal makes a violation abort the run.
    QAbstractItemModelTester t1(&transposing, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&centering, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(transposing.rowCount(), 5);
    EXPECT_EQ(transposing.columnCount(), 3);
    // Row 4, column 1 of the view is row 1, column 4 of the source.
    EXPECT_EQ(centering.index(4, 1).data().toString(), QStringLiteral("1,4"));
    EXPECT_EQ(centering.index(4, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(transposing.headerData(2, Qt::Vertical).toString(), QStringLiteral("c"));

    QSignalSpy inserted(&transposing, &QAbstractItemModel::columnsInserted);
    QSignalSpy changed(&transposing, &QAbstractItemModel::dataChanged);
    source.insertRow(1, new QStandardItem("new"));
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of columnsInserted is the first new column: source row 1 has become column 1.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(transposing.columnCount(), 4);
    EXPECT_EQ(centering.index(0, 1).data().toString(), QStringLiteral("new"));
    source.item(3, 2)->setText("x");
    ASSERT_EQ(changed.count(), 1);
    // The insertion moved the last source row from 2 to 3, so source cell (3, 2) is reported as
    // (2, 3).
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), transposing.index(2, 3));
    source.removeRows(0, 2);
    EXPECT_EQ(transposing.columnCount(), 2);
    // Two rows are gone from the front, so the changed row moved from column 3 to column 1.
    EXPECT_EQ(centering.index(2, 1).data().toString(), QStringLiteral("x"));
    source.clear();
    EXPECT_EQ(transposing.rowCount(), 0);
}

TEST_F(EqPlotTable, ReservedBandsAreWithdrawnAndTheTotalFollowsTheController)
{
    startWithController();
    const int rows = live()->childCount(kEqIn0, QStringLiteral("eq"));
    // Three EQs are reserved for the controller's bands, and at least one usable EQ has to be left
    // for the checks on row rows - 4.
    ASSERT_GT(rows, 3);
    // The last EQ is on but reserved: it is left out of the response.
    switchEqsOff(live(), kEqIn0);
    setBell(live(), kEqIn0, rows - 1, 1000.0, 6.0);
    tab = std::make_unique<EqTab>(live(), kEqIn0, watcher.get());
    PcEqTableModel &m = *tab->model;

    // The source's columns are the view's rows. The first one, with the number buttons, has no
    // title.
    const QStringList titles{"", "EQ-Type", "Frequency", "Gain", "Quality", "Reset"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tab->view.model()->headerData(i, Qt::Vertical).toString(), titles[i]) << i;
    EXPECT_EQ(tab->view.model()->columnCount(), rows);
    // With 8 EQs, for example, rows 0 to 4 stay usable and rows 5 to 7 are disabled.
    EXPECT_EQ(m.usableEqCount(), rows - 3);
    EXPECT_TRUE(m.flags(m.index(rows - 4, 2)).testFlag(Qt::ItemIsEnabled));
    for (int c = 0; c < 6; ++c)
        EXPECT_FALSE(m.flags(m.index(rows - 3, c)).testFlag(Qt::ItemIsEnabled)) << c;
    // The preset still has this EQ switched on; the model reports it as off because it is
    // reserved.
    EXPECT_FALSE(m.index(rows - 1, 0).data(RawValueRole).toBool());
    // Compared exactly, since a response without any active filter is 1 with no rounding. If the
    // reserved 6 dB bell counted, the values around 1000 Hz would differ.
    for (const std::complex<double> &h : tab->plot.eqResponse())
        ASSERT_EQ(h, std::complex<double>(1.0, 0.0));
    // Input 1 has no controller.
    PcEqTableModel other(live(), kEqIn1, watcher.get());
    EXPECT_EQ(other.usableEqCount(), other.rowCount());

    // The total: the main curve plus the controller bands' response, against scipy.
    setBell(live(), kEqIn0, 0, 1000.0, -4.0);
    ASSERT_TRUE(tab->plot.totalCurve()->isVisible());
    // The filter is handed over to the caller, hence the unique_ptr.
    const std::unique_ptr<Ost::SerialFilter> f(watcher->cusConEqFilter(kEqIn0));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->members().size(), 3u);
    QString sections, freqs;
    double fs = 0.0;
    // Writes each biquad as a scipy second-order section: b0, b1, b2, then a0 = 1, a1, a2.
    // Seventeen significant digits carry a double through text without loss.
    for (const Ost::FilterPtr &member : f->members()) {
        const auto *b = dynamic_cast<const Ost::BiquadFilter *>(member.get());
        ASSERT_NE(b, nullptr);
        const Ost::BiquadCoefficients c = b->coefficients();
        // Each member overwrites the last value, which relies on all of them running at one sample
        // rate.
        fs = b->grid().sampleRate;
        sections += QStringLiteral("[%1,%2,%3,1.0,%4,%5],")
                        .arg(c.b0, 0, 'g', 17).arg(c.b1, 0, 'g', 17).arg(c.b2, 0, 'g', 17)
                        .arg(c.a1, 0, 'g', 17).arg(c.a2, 0, 'g', 17);
    }
    for (double x : OstGui::defaultFrequencyGrid())
        freqs += QString::number(x, 'g', 17) + QLatin1Char(',');
    // Multiplies the responses of the sections at the plot's own frequencies and prints the level
    // in dB, one line per frequency. The floor at the smallest normal double keeps the logarithm
    // finite where the response is zero.
    const QByteArrayList lines = OstTest::pythonLines(
        QStringLiteral("import numpy as np, scipy.signal as s, sys\n"
                       "sos=np.array([%1]); f=np.array([%2])\n"
                       "h=np.ones(len(f),complex)\n"
                       "for x in sos: h*=s.freqz(x[:3],x[3:],worN=f,fs=%3)[1]\n"
                       "for v in 10*np.log10(np.maximum(np.abs(h)**2, sys.float_info.min)): print(repr(float(v)))\n")
            .arg(sections, freqs)
            .arg(fs, 0, 'g', 17));
    const QVector<double> main = tab->main(), total = tab->total();
    ASSERT_EQ(lines.size(), main.size());
    ASSERT_EQ(total.size(), main.size());
    EXPECT_LT(*std::min_element(main.begin(), main.end()), -3.0); // the bell at row 0 counts
    // Filters in series multiply their responses, so their levels in dB add up.
    for (int i = 0; i < main.size(); ++i)
        ASSERT_NEAR(total[i], main[i] + lines[i].toDouble(), 1e-9) << i;

    // Turning the controller redraws the total.
    QVector<Ost::CusConEqBand> flat = kEqBands;
    for (Ost::CusConEqBand &b : flat)
        b.active = false;
    cus->syncer("front")->setCtlValue(0, QVariant::fromValue(Ost::CusConEqValue(flat)));
    ASSERT_TRUE(idle());
    QTRY_COMPARE(tab->total(), tab->main());

    // The controller goes: the total is hidden and every EQ is usable again.
    ASSERT_TRUE(OstTest::runRequest(a->eraseRequest(0)).finished);
    // Emitted by hand to announce the erased control; the plot then follows through the watcher,
    // hence the wait.
    emit a->cusConListChangePossible();
    QTRY_VERIFY_WITH_TIMEOUT(!tab->plot.totalCurve()->isVisible(), CusTest::kWaitMs);
    EXPECT_EQ(m.usableEqCount(), rows);
}

// Two inputs with 10 and 8 EQs in a preset without a watcher, so no band is reserved and the link
// alone decides the count. Linked, both can use min(10, 8) = 8.
TEST_F(EqPlotTable, LinkedInputsShareTheSmallerCount)
{
    std::unique_ptr<Ost::DPreset> p = binaryTestRepo().preset(6501);
    p->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
    p->setChildCount(TIAddr{"device"}, QStringLiteral("stereo-link"), 1);
    p->setChildCount(kEqIn0, QStringLiteral("eq"), 10);
    p->setChildCount(kEqIn1, QStringLiteral("eq"), 8);
    // Confirms that the preset took the counts, on which all the numbers below rest.
    ASSERT_EQ(p->childCount(kEqIn0, QStringLiteral("eq")), 10);
    ASSERT_EQ(p->childCount(kEqIn1, QStringLiteral("eq")), 8);
    const TIAddr link{"device", "stereo-link", 0};
    PcEqTableModel in0(p.get(), kEqIn0, nullptr), in1(p.get(), kEqIn1, nullptr);
    EXPECT_EQ(in0.usableEqCount(), 10);
    // Made after the models are set up, so it records just the two switches of the link.
    QSignalSpy changed(&in0, &QAbstractItemModel::dataChanged);
    p->setValue(link, true);
    EXPECT_EQ(in0.usableEqCount(), 8);
    EXPECT_EQ(in1.usableEqCount(), 8);
    p->setValue(link, false);
    EXPECT_EQ(in0.usableEqCount(), 10);
    // Both times rows 8 and 9 change, and only rows the channel has are named.
    ASSERT_EQ(changed.count(), 2);
    for (const QList<QVariant> &args : qAsConst(changed)) {
        // The arguments of dataChanged are the top left and the bottom right index. Rows 8 and 9
        // are the ones that the link makes unusable and its removal frees again.
        const QModelIndex top = args.at(0).value<QModelIndex>(), bottom = args.at(1).value<QModelIndex>();
        EXPECT_TRUE(top.isValid() && bottom.isValid());
        EXPECT_EQ(top.row(), 8);
        EXPECT_EQ(bottom.row(), 9);
    }

    // Reset actions serve the 20 rows a channel can have.
    EXPECT_NE(in0.resetAction(19), nullptr);
    EXPECT_EQ(in0.resetAction(20), nullptr);
}

TEST_F(EqPlotTable, ResetTakesTheBaseSpecialEqAndEditsAndDragsReachTheLivePreset)
{
    startWithController();
    // Input 1 has no controller, so each of its EQs can be edited.
    tab = std::make_unique<EqTab>(live(), kEqIn1, watcher.get());
    ASSERT_TRUE(live()->contains(TIAddr{"context", "base-preset"}));
    // The live preset carries a pointer to its base preset as an ordinary value in its context.
    // Reset reads the original EQ from there.
    auto *base = live()->value(TIAddr{"context", "base-preset"}).value<Ost::DPreset *>();
    ASSERT_NE(base, nullptr);
    const double baseGain = base->value(eqAt(kEqIn1, 1, "gain")).toDouble();
    // Moves the gain away from the base value, so that Reset has something to undo.
    live()->setValue(eqAt(kEqIn1, 1, "gain"), baseGain + 5.0);
    tab->model->resetAction(1)->trigger();
    EXPECT_DOUBLE_EQ(live()->value(eqAt(kEqIn1, 1, "gain")).toDouble(), baseGain);

    // Without a base preset in the context nothing changes.
    std::unique_ptr<Ost::DPreset> loose = binaryTestRepo().preset(6501);
    loose->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 2);
    loose->setChildCount(kEqIn1, QStringLiteral("eq"), 3);
    loose->setValue(eqAt(kEqIn1, 1, "gain"), 2.0);
    PcEqTableModel looseModel(loose.get(), kEqIn1, nullptr);
    // The method is called directly here, where the first half went through the action.
    looseModel.resetEq(1);
    EXPECT_DOUBLE_EQ(loose->value(eqAt(kEqIn1, 1, "gain")).toDouble(), 2.0);

    // Every step of the gain and quality boxes reaches the live preset.
    setBell(live(), kEqIn1, 2, 1000.0, 0.0);
    live()->setValue(eqAt(kEqIn1, 2, "quality"), 1.0);
    tab->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab->view));
    // In the transposed view the parameters are rows, 3 for the gain and 4 for the quality, while
    // column 2 is the EQ at index 2.
    for (int viewRow : {3, 4}) {
        SCOPED_TRACE(viewRow);
        const QModelIndex cell = tab->view.model()->index(viewRow, 2);
        const TIAddr addr = eqAt(kEqIn1, 2, viewRow == 3 ? "gain" : "quality");
        // A persistent editor stays open between the steps, so a value that reaches the preset was
        // sent by the step itself and not by closing the editor.
        tab->view.openPersistentEditor(cell);
        auto *box = qobject_cast<QDoubleSpinBox *>(tab->view.indexWidget(cell));
        ASSERT_NE(box, nullptr);
        const double before = live()->value(addr).toDouble();
        box->stepUp();
        QTRY_VERIFY(live()->value(addr).toDouble() > before);
        // The second step is measured from the first one's result, which shows that each step is
        // written and not just the first.
        const double once = live()->value(addr).toDouble();
        box->stepUp();
        QTRY_VERIFY(live()->value(addr).toDouble() > once);
        tab->view.closePersistentEditor(cell);
    }

    // A drag writes the live preset on every move; from 5 dB the read-out gains a digit on the way.
    const TIAddr gain = eqAt(kEqIn1, 0, "gain");
    // At 5 dB there is one digit before the point; a gain of 10 dB or more needs two.
    setBell(live(), kEqIn1, 0, 1000.0, 5.0);
    tab->plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab->plot));
    // Redraws at once, so that the marker stands at the new frequency and gain before its position
    // is read.
    tab->plot.replot();
    EqMarker *marker = tab->plot.markers().front();
    ASSERT_TRUE(marker->isVisible());
    // Test events move no real cursor, so the marker is told by hand that the mouse is over it
    // before the press.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(marker, &enter);
    QWidget *canvas = tab->plot.canvas();
    // The marker's position plus its hot spot is the point it marks, in the coordinates of the
    // canvas that receives the press.
    const QPoint from = marker->pos() + marker->hotSpot();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    double last = 5.0;
    // Widget coordinates grow downwards, so negative offsets raise the gain. Each move is compared
    // with the one before it, so a value written once or on release would fail.
    for (int dy : {-40, -80}) {
        const QPoint to = from + QPoint(0, dy);
        // For a move, Qt reports no button as the cause and the held one in the button state,
        // which is how a drag is told from a hover.
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        EXPECT_GT(live()->value(gain).toDouble(), last) << dy;
        last = live()->value(gain).toDouble();
        // The read-out's box fits the text of the new gain, which may have grown by a digit.
        const QRect text = tab->plot.picker()->trackerRect(tab->plot.picker()->trackerFont());
        ASSERT_FALSE(text.isEmpty());
        QRegion shown;
        for (const QwtWidgetOverlay *overlay : canvas->findChildren<QwtWidgetOverlay *>())
            shown += overlay->mask();
        // The masks of the overlays are the parts of them that are visible. Anything left after
        // subtracting them from the text's rectangle would be cut off.
        EXPECT_TRUE((QRegion(text) - shown).isEmpty()) << dy;
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, -80));
}

TEST(EqTableView, RowTitlesAreNotCutAndTheReadOutIsLight)
{
    QStandardItemModel source(2, 3);
    source.setHorizontalHeaderLabels(
        {QStringLiteral("EQ-Type"), QStringLiteral("Frequency"), QStringLiteral("Q")});
    // The source's column titles become the view's row titles, so the width at stake is that of
    // the vertical header.
    TransposingProxyModel transposing;
    transposing.setSourceModel(&source);
    QTableView view;
    view.setModel(&transposing);
    styleEqTableView(&view);
    // "Frequency" is the longest of the three titles, and the header has to be wider than the bare
    // text.
    const int title = view.verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Frequency"));
    EXPECT_GT(view.verticalHeader()->width(), title);
    EXPECT_GE(view.verticalHeader()->width(), OstGui::dpiScaled(61));

    // The plot's read-out is light on the dark canvas unless the sheet sets another colour.
    PcEqGui plot;
    EXPECT_EQ(plot.fontColor(), OstGui::pickerTextColour());
    EXPECT_EQ(plot.fontBackground().color(), OstGui::pickerTextBackground());
}

// The step grows with the value, from 0.05 at 0.8 to 50 at 600, so one click stays a useful change
// over the whole range.
TEST(EqTableDelegate, QualityStepsFollowTheValue)
{
    const std::pair<double, double> cases[] = {{0.8, 0.05}, {1.0, 0.1}, {4.5, 0.2}, {9.9, 0.5}, {19, 1},
                                               {40, 2},     {99, 5},    {150, 10},  {499, 20},  {600, 50}};
    for (const auto &c : cases) {
        QDoubleSpinBox box;
        // A QDoubleSpinBox ends at 99.99 by default, which would cut the cases 150, 499 and 600.
        box.setRange(0.1, 1000);
        box.setValue(c.first);
        FrequencyDoubleSpinBox::adaptSingleStep(&box, PcEqTableDelegate::qualityStepTable());
        EXPECT_DOUBLE_EQ(box.singleStep(), c.second) << c.first;
    }
}

// Uses a free-standing output preset with four EQs and two crossover filters, all switched off at
// first. The rig supplies the watcher, but the controller sits on an input, so this output has no
// total curve.
TEST_F(EqPlotTable, OutputPlotMultipliesTheActiveFilters)
{
    startWithController();
    std::unique_ptr<Ost::DPreset> p = binaryTestRepo().preset(6500);
    p->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 1);
    p->setChildCount(kEqOut0, QStringLiteral("eq"), 4);
    p->setChildCount(kEqOut0, QStringLiteral("filter"), 2);
    for (int i = 0; i < 2; ++i)
        p->setValuesAt({kEqOut0.child(QStringLiteral("filter"), i).child(QStringLiteral("active"))}, false);
    switchEqsOff(p.get(), kEqOut0);
    tab = std::make_unique<EqTab>(p.get(), kEqOut0, watcher.get(), true);
    EXPECT_FALSE(tab->plot.totalCurve()->isVisible());
    const QVector<double> flat = tab->main();
    // With nothing active the product is exactly 1, so the level is exactly 0 dB.
    for (double v : flat)
        ASSERT_EQ(v, 0.0);
    // A crossover filter switched on redraws at once: one end of the band falls away.
    const TIAddr f0 = kEqOut0.child(QStringLiteral("filter"), 0);
    p->setValue(f0.child(QStringLiteral("filtertype")), 1);
    p->setValue(f0.child(QStringLiteral("frequency")), 200.0);
    p->setValue(f0.child(QStringLiteral("active")), true);
    const QVector<double> filtered = tab->main();
    // Taking the smaller and the larger end leaves open which side the filter cuts: one end has to
    // be down by more than 10 dB, the other untouched.
    EXPECT_LT(std::min(filtered.first(), filtered.last()), -10.0);
    EXPECT_NEAR(std::max(filtered.first(), filtered.last()), 0.0, 0.01);

    // Tracker texts under the C locale.
    QLocale::setDefault(QLocale::c());
    EqGuiPlotPicker *picker = tab->plot.picker();
    EXPECT_EQ(picker->trackerString({1000.0, -3.5}), QStringLiteral("1000 Hz | -3.5 dB"));
    // The last argument is the EQ type. A bell shows its gain on the second line; the low-pass and
    // all-pass types leave it out and show the frequency alone.
    EXPECT_EQ(picker->eqTrackerString(1000.0, -3.5, 4), QStringLiteral("Bell\n1000 Hz | -3.5 dB"));
    EXPECT_EQ(picker->eqTrackerString(1000.0, -3.5, 1), QStringLiteral("LP12\n1000 Hz"));
    EXPECT_EQ(picker->eqTrackerString(1000.0, -3.5, 10), QStringLiteral("AP12\n1000 Hz"));
    EXPECT_EQ(picker->eqTrackerString(1000.0, -3.5, 11), QStringLiteral("LP6\n1000 Hz"));

    // The default locale holds for the whole process, so it is put back for the tests that follow.
    QLocale::setDefault(QLocale::system());
    // The tab belongs to the fixture and would outlive the local preset it draws, so it is
    // released before the preset goes out of scope.
    tab.reset();
}

TEST_F(EqPlotTable, HoverCouplesTableAndPlot)
{
    startWithController();
    // Bells at 200, 400, 600 and 800 Hz, so that the markers stand apart.
    for (int r = 0; r < 4; ++r)
        setBell(live(), kEqIn1, r, 200.0 * (r + 1), 3.0);
    tab = std::make_unique<EqTab>(live(), kEqIn1, watcher.get());
    tab->view.show();
    tab->plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab->view));
    QAbstractItemModel *shown = tab->view.model();
    // A cell of the third column, then its number button, then leaving the table.
    emit tab->view.entered(shown->index(2, 2));
    EXPECT_EQ(tab->plot.highlightedEq(), 2);
    // The button may be put into its cell by a later turn of the event loop, so the test waits for
    // it before using it.
    QTRY_VERIFY(tab->view.indexWidget(shown->index(0, 1)) != nullptr);
    QWidget *number = tab->view.indexWidget(shown->index(0, 1));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(number, &enter);
    // The button covers its cell and reports the hover itself; it replaces the highlight of the
    // cell entered before.
    EXPECT_EQ(tab->plot.highlightedEq(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tab->view, &leave);
    // -1 means that no EQ is highlighted.
    EXPECT_EQ(tab->plot.highlightedEq(), -1);

    // Hovering marker 3 frames its column: its number button on top, its Reset button at the bottom.
    tab->plot.replot();
    // Now the other way round, from plot to table: the marker at index 2 has to reach the model
    // and, through it, the buttons.
    QApplication::sendEvent(tab->plot.markers().at(2), &enter);
    EXPECT_EQ(tab->model->highlightedRow(), 2);
    // The frame is drawn by the buttons at both ends of the column, the number in row 0 and Reset
    // in row 5, each carrying its own property.
    QTRY_VERIFY(tab->view.indexWidget(shown->index(0, 2)) != nullptr &&
                tab->view.indexWidget(shown->index(0, 2))->property("highlightTop").toBool());
    QTRY_VERIFY(tab->view.indexWidget(shown->index(5, 2)) != nullptr &&
                tab->view.indexWidget(shown->index(5, 2))->property("highlightBottom").toBool());
    // Column 1 was the hovered one earlier; the frame must not appear on it as well.
    EXPECT_FALSE(tab->view.indexWidget(shown->index(0, 1))->property("highlightTop").toBool());
}
