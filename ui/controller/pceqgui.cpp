/*
 * The plot's total is built in two layers: the main curve from the table model and the preset's
 * active filters, and on top of it the response of the controllers' filter. Watcher signals
 * rebuild that filter first, then the total curve, then replot; a recalculated main curve comes in
 * through curvesUpdated, which recomputes only the total. setTable stores the channel address that
 * the preset and watcher handlers filter by, so it has to run before them. Hovering is passed both
 * ways between plot and table as an EQ number.
 */
#include "ui/controller/pceqgui.h"

#include "core/dsp/itemfilters.h"
#include "core/dsp/serialfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/devicewatcher.h"
#include "ui/controller/eqtableproxies.h"
#include "ui/controller/pceqtabledelegate.h"
#include "ui/controller/pceqtablemodel.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curveplotcurve.h"
#include "ui/plots/eqguiplotpicker.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

class PcEqPlotPicker : public EqGuiPlotPicker
{
public:
    using EqGuiPlotPicker::EqGuiPlotPicker;

    QString trackerString(const QPointF &position) const override
    {
        const QLocale locale;
        // Both numbers are filled in by one call, formatted for the user's locale.
        return QStringLiteral("%1 Hz | %2 dB")
            .arg(locale.toString(position.x(), 'f', 0), locale.toString(position.y(), 'f', 1));
    }

    QString eqTrackerString(double frequency, double gain, int eqType) const override
    {
        // The position in the array is the EQ type, so 4 is the bell; the order must not change.
        // The macro only marks the texts for translation, and the context "QObject" has to match
        // the one in the translate call below.
        static const char *const texts[] = {
            QT_TRANSLATE_NOOP("QObject", "LP6\n%1 Hz"),          QT_TRANSLATE_NOOP("QObject", "LP12\n%1 Hz"),
            QT_TRANSLATE_NOOP("QObject", "HP6\n%1 Hz"),          QT_TRANSLATE_NOOP("QObject", "HP12\n%1 Hz"),
            QT_TRANSLATE_NOOP("QObject", "Bell\n%1 Hz | %2 dB"), QT_TRANSLATE_NOOP("QObject", "LS6\n%1 Hz | %2 dB"),
            QT_TRANSLATE_NOOP("QObject", "LS12\n%1 Hz | %2 dB"), QT_TRANSLATE_NOOP("QObject", "HS6\n%1 Hz | %2 dB"),
            QT_TRANSLATE_NOOP("QObject", "HS12\n%1 Hz | %2 dB"), QT_TRANSLATE_NOOP("QObject", "AP6\n%1 Hz"),
            QT_TRANSLATE_NOOP("QObject", "AP12\n%1 Hz")};
        const QLocale locale;
        // An unknown type falls back to the first text. The bound 10 is the last index and has to
        // follow the array's length.
        const char *text = eqType >= 0 && eqType <= 10 ? texts[eqType] : texts[0];
        QString s = QCoreApplication::translate("QObject", text).arg(locale.toString(frequency, 'f', 0));
        // The pass types have no place for a gain, and QString::arg warns when it finds no
        // placeholder. A bell at 1000 Hz and 3 dB gets both numbers, an LP6 only the frequency.
        if (s.contains(QLatin1String("%2")))
            s = s.arg(locale.toString(gain, 'f', 1));
        return s;
    }
};

} // namespace

PcEqGui::PcEqGui(QWidget *parent)
    : EqGui(parent), m_plotPicker(new PcEqPlotPicker(this)),
      m_totalCurve(CurvePlot::addCurve(this, GlobalStyleParams::instance()->devCtlCusConCurvePen(), tr("Total")))
{
    // Hidden until a controllers' filter is set.
    m_totalCurve->setVisible(false);
    // Qwt draws the read-out black on the dark canvas unless the sheet says otherwise.
    m_plotPicker->setTextColour(OstGui::pickerTextColour());
    m_plotPicker->setTextBackground(OstGui::pickerTextBackground());
}

PcEqGui::~PcEqGui() = default;

void PcEqGui::setTable(QTableView *view, PcEqTableModel *model)
{
    // The view does not take ownership of a delegate or model, so the delegate and both proxies
    // get it as their parent and are destroyed with it.
    auto *delegate = new PcEqTableDelegate(view);
    view->setItemDelegate(delegate);
    auto *transposing = new TransposingProxyModel(view);
    // Data runs from the model through the transposing proxy and then the centring one to the
    // view, so a source row, one EQ, is a view column.
    transposing->setSourceModel(model);
    auto *centering = new CenteringProxyModel(view);
    centering->setSourceModel(transposing);
    view->setModel(centering);
    setAxisScale(QwtPlot::yLeft, -20.0, 20.0);
    // The plot gets the model itself, not the proxies, and therefore counts EQs by row.
    setModel(model);
    setLiveDrag(true);
    trackTableHover(view, model->baseAddress());
    // Hovering in the plot highlights a model row; the next connection goes the other way, from
    // the delegate to the plot.
    connect(this, &EqGui::eqHovered, model, &AbstractTreeTableModel::setHighlightedRow);
    connect(delegate, &PcEqTableDelegate::elementHovered, this, &EqGui::setHighlightedEq);
}

void PcEqGui::trackTableHover(QAbstractItemView *view, const Ost::TIAddr &channel)
{
    m_tableView = view;
    m_channel = channel;
    view->installEventFilter(this);
    // Without mouse tracking the view emits entered only while a button is held down.
    view->setAttribute(Qt::WA_MouseTracking);
    connect(view, &QAbstractItemView::entered, this,
            [this](const QModelIndex &index) { setHighlightedEq(index.column()); });
}

bool PcEqGui::eventFilter(QObject *watched, QEvent *event)
{
    // The entered signal reports cells only, so the end of hovering is taken from the view's Leave
    // event. The event is still passed on to the base class.
    if (watched == m_tableView && event->type() == QEvent::Leave)
        setHighlightedEq(-1);
    return EqGui::eventFilter(watched, event);
}

void PcEqGui::setPreset(Ost::DPreset *preset)
{
    // Drops the lambda connection too, because it was made with this object as its context.
    // Otherwise the old preset would go on triggering updates.
    if (m_preset)
        disconnect(m_preset, nullptr, this, nullptr);
    m_preset = preset;
    if (preset)
        connect(preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
            // Other values of the channel, and filters of other channels, cause no recalculation
            // here.
            if (address.startsWith(m_channel) && address.containsTag(QStringLiteral("filter")))
                updateCurves();
        });
    updateCurves();
}

void PcEqGui::setCusConWatcher(Tav::Cus::DeviceWatcher *watcher)
{
    if (m_watcher)
        disconnect(m_watcher, nullptr, this, nullptr);
    m_watcher = watcher;
    if (watcher) {
        // A controller that goes, or comes with its values already in, changes no value.
        connect(watcher, &Tav::Cus::DeviceWatcher::cusConDefinitionsChanged, this, [this] {
            // The order matters: the total is computed from the filter just fetched, and the
            // replot shows both.
            updateCusConFilter();
            updateTotalCurve();
            replot();
        });
        connect(watcher, &Tav::Cus::DeviceWatcher::cusConValuesChanged, this,
                [this](const Ost::CusConValueAddress &address) {
                    if (m_watcher && m_watcher->eqControlAffects(address, m_channel)) {
                        updateCusConFilter();
                        updateTotalCurve();
                        replot();
                    }
                });
    }
    // Also runs for a null watcher, which clears the filter and hides the total curve.
    updateCusConFilter();
    updateTotalCurve();
    replot();
}

void PcEqGui::updateCusConFilter()
{
    // With no watcher, or one already destroyed, the QPointer is null and so is the filter.
    setCusConFilter(std::unique_ptr<Ost::SerialFilter>(m_watcher ? m_watcher->cusConEqFilter(m_channel) : nullptr));
}

void PcEqGui::setCusConFilter(std::unique_ptr<Ost::SerialFilter> filter)
{
    m_cusConFilter = std::move(filter);
    updateTotalVisibility();
}

void PcEqGui::updateTotalVisibility()
{
    // While hidden, the curve keeps its last samples, since updateTotalCurve returns early without
    // a filter. Whoever sets a new filter has to recompute the curve before replotting.
    m_totalCurve->setVisible(m_cusConFilter != nullptr);
    setMarkersHidden(false);
}

void PcEqGui::curvesUpdated()
{
    updateTotalCurve();
}

void PcEqGui::updateTotalCurve()
{
    if (!m_cusConFilter)
        return;
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    // Starts from a gain of 1 at each frequency, so the filter's response is all that is
    // multiplied in.
    QVector<std::complex<double>> h(f.size(), {1.0, 0.0});
    multiplyResponse(h, *m_cusConFilter);
    const QwtSeriesData<QPointF> *main = mainCurve()->data();
    QVector<double> total(f.size());
    for (int i = 0; i < f.size(); ++i) {
        // Samples are paired by index, not by frequency, so the main curve has to use the same
        // default grid. Points it lacks count as 0 dB.
        const double base = size_t(i) < main->size() ? main->sample(size_t(i)).y() : 0.0;
        // std::norm is the squared magnitude, hence the factor 10 instead of 20: a magnitude of 2
        // gives 4, or 6.02 dB, and on a base of 3 dB the total is 9.02 dB. The smallest positive
        // double stands in for zero, whose logarithm would be minus infinity.
        total[i] = base + 10.0 * std::log10(std::max(std::norm(h[i]), std::numeric_limits<double>::min()));
    }
    m_totalCurve->setSamples(f, total);
}

std::unique_ptr<Ost::Filter> PcEqGui::makeDisplayedFilter()
{
    // Null means there is no preset to read; a preset without active filters gives an empty chain
    // instead.
    if (!m_preset)
        return nullptr;
    const double fs = Ost::presetSampleRate(m_preset);
    auto serial = std::make_unique<Ost::SerialFilter>();
    const QList<Ost::TIAddr> patterns =
        Ost::TIAddr::pattern({m_channel, QStringLiteral("filter"), Ost::TIAddr::AnyIndex()});
    for (const Ost::TreeItem *item : m_preset->findItems(patterns)) {
        // A filter without an "active" child counts as switched off.
        if (!item->hasChild(QStringLiteral("active")) || !item->childValue(QStringLiteral("active")).toBool())
            continue;
        // Items from which no filter can be made return null and are left out of the chain.
        if (std::unique_ptr<Ost::Filter> filter = Ost::makeFilterFromItem(item, fs))
            serial->append(std::move(filter));
    }
    return serial;
}

void PcEqGui::contextMenuEvent(QContextMenuEvent *event)
{
    // Must come before eqActions is read, so that the menu lists the refreshed actions.
    updateEqActions();
    QMenu menu;
    const QList<QAction *> own = actions();
    for (QAction *action : eqActions())
        menu.addAction(action);
    if (!eqActions().isEmpty() && !own.isEmpty())
        menu.addSeparator();
    menu.addActions(own);
    // Blocks until the menu closes, so the menu can live on the stack. It does not own the added
    // actions, which outlive it.
    menu.exec(event->globalPos());
}

QColor PcEqGui::fontColor() const
{
    // The colour and background properties are stored in the picker alone, so a value set by a
    // style sheet reaches the read-out directly.
    return m_plotPicker->textColour();
}

void PcEqGui::setFontColor(const QColor &colour)
{
    m_plotPicker->setTextColour(colour);
}

QBrush PcEqGui::fontBackground() const
{
    return m_plotPicker->textBackground();
}

void PcEqGui::setFontBackground(const QBrush &brush)
{
    m_plotPicker->setTextBackground(brush);
}

void styleEqTableView(QTableView *view)
{
    view->setSelectionMode(QAbstractItemView::NoSelection);
    // Every trigger opens an editor, so a single click is enough.
    view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView {min-width: 10em;}"));
    QHeaderView *horizontal = view->horizontalHeader();
    horizontal->hide();
    horizontal->setMinimumSectionSize(OstGui::dpiScaled(69));
    horizontal->setSectionResizeMode(QHeaderView::Stretch);
    QHeaderView *vertical = view->verticalHeader();
    vertical->setSectionsClickable(false);
    vertical->setSectionResizeMode(QHeaderView::Stretch);
    // At least 61, and as wide as the longest row title ("Frequency"), which would be cut otherwise.
    int width = OstGui::dpiScaled(61);
    // The view needs its model by now, or the titles cannot be measured and the minimum width
    // stays. Titles or fonts that change later do not widen the header.
    if (const QAbstractItemModel *model = view->model()) {
        // The 12 is padding around the text: unscaled, a title 80 pixels wide gives 92, while one
        // of 40 gives 52 and leaves the minimum of 61.
        const QFontMetrics metrics(vertical->font());
        for (int row = 0; row < model->rowCount(); ++row)
            width =
                std::max(width, metrics.horizontalAdvance(model->headerData(row, Qt::Vertical).toString()) +
                                    OstGui::dpiScaled(12));
    }
    vertical->setFixedWidth(width);
    view->setProperty("hasLeftHeader", true);
}
