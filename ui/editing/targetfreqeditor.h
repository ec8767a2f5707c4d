#pragma once

// The global target EQs of one input: a table with an add button under an EQ plot that draws, for each output
// fed by the input, its crossover target times the EQs, and as the main curve the sum of those targets times
// the EQs. The crossover targets come as one shared set (one element per output, 1000 linear magnitudes on the
// plot frequencies each) from the crossover tab. GUI thread only.

#include "core/dsp/filter.h"
#include "core/preset/tiaddr.h"
#include "ui/plots/eqgui.h"

#include <QList>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <memory>

class CurvePlotCurve;
class DeveloperEqTableModel;
class QPushButton;
class QTableView;

namespace Ost {
class CrossoverTarget;
class DPreset;
} // namespace Ost

using CrossoverTargetSet = std::shared_ptr<const QVector<QVector<double>>>;

// For each target, |response(2π·f_k)| at the 1000 plot frequencies f_k.
QVector<QVector<double>> crossoverTargetMagnitudes(const QList<const Ost::CrossoverTarget *> &targets);

// A series of n values read as samples at n frequencies spaced logarithmically from 20 Hz to 20 kHz (the plot
// frequencies for n = 1000): the response at ω is the nearest sample's value, the first below 20 Hz, the last
// above 20 kHz; 1 for an empty series.
class LogSeriesFilter : public Ost::Filter
{
public:
    explicit LogSeriesFilter(QVector<double> series);
    ~LogSeriesFilter() override;

    std::complex<double> response(double omega) const override;

private:
    QVector<double> m_series;
};

class TargetFrPlot : public EqGui
{
    Q_OBJECT

public:
    explicit TargetFrPlot(QWidget *parent = nullptr);
    ~TargetFrPlot() override;

    void setCrossoverTargets(const CrossoverTargetSet &targets);
    // Output j's curve is shown and summed exactly while active; 0 ≤ j < 6.
    void setOutputActive(bool active, int j);

    CurvePlotCurve *sourceCurve(int j) const { return m_sources.value(j); }
    const QVector<double> &summedMagnitudes() const { return m_sum; }

protected:
    std::unique_ptr<Ost::Filter> makeDisplayedFilter() override;
    void curvesUpdated() override;

private:
    void sum();

    QList<CurvePlotCurve *> m_sources;
    CrossoverTargetSet m_targets;
    QVector<double> m_sum;
};

class TargetFrEqEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TargetFrEqEditor(QWidget *parent = nullptr);
    ~TargetFrEqEditor() override;

    // Edits the "eq" items below base/global-fir-target; the preset is not owned.
    void setPreset(Ost::DPreset *preset, const Ost::TIAddr &baseAddress);
    void setCrossoverTargets(const CrossoverTargetSet &targets);
    void setOutputActive(bool active, int j);

    TargetFrPlot *plot() const { return m_plot; }
    QTableView *table() const { return m_table; }
    QPushButton *addButton() const { return m_addButton; }
    DeveloperEqTableModel *model() const { return m_model; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    void updateAddButton();

    QVector<double> m_fractions;
    TargetFrPlot *m_plot;
    QTableView *m_table;
    QPushButton *m_addButton;
    DeveloperEqTableModel *m_model;
    QPointer<Ost::DPreset> m_preset;
    Ost::TIAddr m_base;
};
