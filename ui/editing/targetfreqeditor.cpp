/*
 * Computes crossover target magnitudes, draws them with EQs applied, and hosts the table that
 * edits those EQs. The magnitudes arrive as a shared set; TargetFrPlot adds the visible ones into
 * m_sum, offers that sum to its base class as a LogSeriesFilter, and draws each single target
 * times the EQ response in curvesUpdated. TargetFrEqEditor puts plot and table on one model and
 * points that model at the preset again when the preset or its device structure changes.
 */
#include "ui/editing/targetfreqeditor.h"

#include "core/dsp/crossovertarget.h"
#include "core/preset/dpreset.h"
#include "ui/editing/eqeditor.h"
#include "ui/editing/eqtabledelegate.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/curvepens.h"
#include "ui/plots/curveplot.h"
#include "ui/plots/curveplotcurve.h"

#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTargetTwoPi = boost::math::double_constants::two_pi;
constexpr int kTargetCurves = 6;
constexpr int kTargetSeriesLength = 1000;

} // namespace

QVector<QVector<double>> crossoverTargetMagnitudes(const QList<const Ost::CrossoverTarget *> &targets)
{
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    QVector<QVector<double>> out;
    out.reserve(targets.size());
    for (const Ost::CrossoverTarget *target : targets) {
        QVector<double> m(f.size(), 0.0);
        // A null target keeps its row of zeros, so the rows still line up with the list passed in
        // and a sum gains nothing from it.
        if (target) {
            for (int k = 0; k < f.size(); ++k)
                m[k] = std::abs(target->response(kTargetTwoPi * f[k]));
        }
        out.append(m);
    }
    return out;
}

LogSeriesFilter::LogSeriesFilter(QVector<double> series)
    : Ost::Filter(Ost::FrequencyGrid::forSampleRate(48000.0)), m_series(std::move(series))
{
}

LogSeriesFilter::~LogSeriesFilter() = default;

std::complex<double> LogSeriesFilter::response(double omega) const
{
    if (m_series.isEmpty())
        return {1.0, 0.0};
    // ln 1000 is the span from 20 Hz to 20 kHz, so the index runs from 0 to n - 1 over it. With n
    // = 1000, 200 Hz lies ln 10 / ln 1000 = 1/3 of the way along: 999 / 3 gives sample 333.
    const int n = m_series.size();
    // ln 0 is −∞ and NaN stays NaN: both are limited as doubles before the cast, NaN to the first sample.
    const double x = std::round(std::log(omega / (kTargetTwoPi * 20.0)) * (n - 1) / std::log(1000.0));
    const double limited = x >= double(n - 1) ? double(n - 1) : (x > 0.0 ? x : 0.0);
    return {m_series.at(int(limited)), 0.0};
}

TargetFrPlot::TargetFrPlot(QWidget *parent) : EqGui(parent)
{
    setAxisScale(QwtPlot::yLeft, -30.0, 10.0);
    for (int i = 0; i < kTargetCurves; ++i)
        m_sources.append(CurvePlot::addCurve(this, curveColorByIndex(i), QString()));
}

TargetFrPlot::~TargetFrPlot() = default;

void TargetFrPlot::setCrossoverTargets(const CrossoverTargetSet &targets)
{
    m_targets = targets;
    if (m_targets)
        sum();
}

// The curve's visibility doubles as the active flag: sum() and curvesUpdated() read it back, so it
// has to be set before sum() runs. The replot is needed even without targets, when sum() returns
// early.
void TargetFrPlot::setOutputActive(bool active, int j)
{
    if (j < 0 || j >= m_sources.size())
        return;
    m_sources.at(j)->setVisible(active);
    sum();
    replot();
}

// Starts again from zero each time, so switching outputs on and off leaves no rounding residue.
// The magnitudes are added as linear values without phase: two targets of 0.5 at one frequency
// give 1.0, which is 0 dB.
void TargetFrPlot::sum()
{
    if (!m_targets)
        return;
    m_sum = QVector<double>(kTargetSeriesLength, 0.0);
    for (int i = 0; i < m_targets->size() && i < m_sources.size(); ++i) {
        if (!m_sources.at(i)->isVisible())
            continue;
        const QVector<double> &s = m_targets->at(i);
        for (int k = 0; k < kTargetSeriesLength && k < s.size(); ++k)
            m_sum[k] += s.at(k);
    }
    updateCurves();
}

// Before the first sum m_sum is empty, and the filter then answers 1 at every frequency.
std::unique_ptr<Ost::Filter> TargetFrPlot::makeDisplayedFilter()
{
    return std::make_unique<LogSeriesFilter>(m_sum);
}

void TargetFrPlot::curvesUpdated()
{
    if (!m_targets)
        return;
    const QVector<double> &f = OstGui::defaultFrequencyGrid();
    const QVector<std::complex<double>> &e = eqResponse();
    for (int i = 0; i < m_targets->size() && i < m_sources.size(); ++i) {
        if (!m_sources.at(i)->isVisible())
            continue;
        const QVector<double> &s = m_targets->at(i);
        const int n = std::min({int(f.size()), int(e.size()), int(s.size())});
        QVector<double> x(n), y(n);
        for (int k = 0; k < n; ++k) {
            x[k] = f[k];
            // std::norm is the squared magnitude, hence the factor 10 instead of 20: a product of
            // 0.5 has norm 0.25 and gives about -6 dB. The floor keeps a zero target from yielding
            // minus infinity; it comes to about -3077 dB, far below the axis.
            y[k] = 10.0 * std::log10(std::max(std::norm(e[k] * s[k]), std::numeric_limits<double>::min()));
        }
        m_sources.at(i)->setSamples(x, y);
    }
}

// The six column fractions add up to 1, so the columns fill the width of the table's viewport.
TargetFrEqEditor::TargetFrEqEditor(QWidget *parent)
    : QWidget(parent), m_fractions{0.09, 0.3, 0.22, 0.15, 0.15, 0.09}, m_plot(new TargetFrPlot(this)),
      m_table(new QTableView(this)),
      m_addButton(new QPushButton(QIcon(QStringLiteral("://resources/mono/plus32.png")), tr("Add Target Response EQ"),
                                  this)),
      m_model(new DeveloperEqTableModel(this))
{
    m_plot->setFixedHeight(220);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_plot);
    layout->addWidget(m_table);
    layout->addWidget(m_addButton);

    m_table->setItemDelegate(new EqTableDelegate(m_table));
    applyEqTableSettings(m_table);
    // The viewport is watched and not the table, because its width already leaves out the headers
    // and scroll bar.
    m_table->viewport()->installEventFilter(this);
    m_table->setModel(m_model);
    m_table->setMinimumHeight(100);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_plot->setModel(m_model);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TargetFrEqEditor::updateAddButton);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TargetFrEqEditor::updateAddButton);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TargetFrEqEditor::updateAddButton);
    connect(m_addButton, &QPushButton::clicked, m_model, [this] { m_model->addElement(); });
}

TargetFrEqEditor::~TargetFrEqEditor() = default;

// Connects only when the preset is a different one: a second call with the same preset would
// otherwise double the connections and run update() twice per signal.
void TargetFrEqEditor::setPreset(Ost::DPreset *preset, const Ost::TIAddr &baseAddress)
{
    if (m_preset && m_preset != preset)
        disconnect(m_preset, nullptr, this, nullptr);
    const bool newPreset = m_preset != preset;
    m_preset = preset;
    if (baseAddress != m_base)
        m_base = baseAddress;
    update();
    if (m_preset && newPreset) {
        connect(m_preset, &Ost::DPreset::presetChanged, this, &TargetFrEqEditor::update);
        connect(m_preset, &Ost::DPreset::structureChanged, this,
                [this](const Ost::TIAddr &parent, Ost::ChangeType, const Ost::TIAddr &) {
                    // Only changes directly below a device element matter here; an EQ added under
                    // global-fir-target has another parent tag and passes by.
                    if (!parent.isEmpty() && parent.last().tag == QLatin1String("device"))
                        update();
                });
    }
}

// Hides QWidget::update(), so a call within this class reads the preset again instead of
// scheduling a repaint. Without the target item the table and button vanish and the model lets go
// of the preset, while the plot stays.
void TargetFrEqEditor::update()
{
    const Ost::TIAddr target = m_base.child(QStringLiteral("global-fir-target"));
    const bool present = m_preset && !m_base.isEmpty() && m_preset->contains(target);
    m_table->setVisible(present);
    m_addButton->setVisible(present);
    if (present)
        m_model->setPreset(m_preset, target);
    else
        m_model->setPreset(nullptr, Ost::TIAddr());
    updateAddButton();
}

void TargetFrEqEditor::updateAddButton()
{
    m_addButton->setEnabled(m_model->canAddElement());
}

void TargetFrEqEditor::setCrossoverTargets(const CrossoverTargetSet &targets)
{
    m_plot->setCrossoverTargets(targets);
}

void TargetFrEqEditor::setOutputActive(bool active, int j)
{
    m_plot->setOutputActive(active, j);
}

bool TargetFrEqEditor::eventFilter(QObject *watched, QEvent *event)
{
    // A viewport 500 pixels wide gives columns of 45, 150, 110, 75, 75 and 45. The event is passed
    // on, so the table still does its own layout.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) {
        const int w = m_table->viewport()->width();
        for (int i = 0; i < m_fractions.size(); ++i)
            m_table->setColumnWidth(i, qRound(w * m_fractions.at(i)));
    }
    return QWidget::eventFilter(watched, event);
}
