#pragma once

// The four plots of the designer's plot group: amplitude (with a gain axis for filter curves), phase (with an
// offset that may follow the outputs' latency), group delay and FIR coefficients. Curves are created once and
// addressed by their curve id. Data changes are redrawn once per event-loop turn, however many arrive.
// GUI thread only.

#include "logic/curves/fullcurveid.h"
#include "ui/plots/curveplot.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QVector>

class AxisAdjuster;
class PhasePlotControl;
class QTimer;
class QwtPlotCurve;
class QwtPlotItem;

namespace Tav {
class ProjectSettings;
}

class PlotGroupPlot : public CurvePlot
{
    Q_OBJECT

public:
    PlotGroupPlot(const QString &yTitle, bool rightAxis, QWidget *parent = nullptr);

    // Ids already created are skipped.
    void createCurves(const QList<Tav::FullCurveId> &ids);
    void setShownCurves(const QSet<Tav::FullCurveId> &ids);
    void setFrequencyRange(double upper);

    // Null for an id that was not created.
    QwtPlotCurve *curve(const Tav::FullCurveId &id) const { return m_curves.value(id); }
    QList<Tav::FullCurveId> curveIds() const { return m_curves.keys(); }

    // Draws once in the next event-loop turn.
    void scheduleReplot();

public Q_SLOTS:
    // Shown when x is not empty, hidden when it is; an id without a curve is ignored.
    virtual void setCurveData(const Tav::FullCurveId &id, const QVector<double> &x, const QVector<double> &y);

protected:
    virtual void curveVisibilityChanged(const Tav::FullCurveId &id, bool visible);
    virtual QList<QwtPlotItem *> extraItems(const Tav::FullCurveId &id);
    bool hasRightAxis() const { return m_rightAxis; }

private:
    bool m_rightAxis;
    bool m_replotPending = false;
    QHash<Tav::FullCurveId, QwtPlotCurve *> m_curves;
    QMultiHash<Tav::FullCurveId, QwtPlotItem *> m_items;
};

// A plot curve that draws at most two points (the lowest and highest) per pixel column, so that dense
// responses cost what the plot's width costs. Samples stay as given. Non-finite points are gaps.
class ColumnDecimatedCurve;
ColumnDecimatedCurve *addColumnDecimatedCurve(QwtPlot *plot, const QPen &pen, const QString &title);

// Vertical range kept in two project-settings columns, saved 90 ms after the last change of the limits.
class RangeKeeper
{
protected:
    RangeKeeper(Tav::ProjectSettings *settings, QString loColumn, QString hiColumn, double defaultLo,
                double defaultHi);
    // The stored range, or the defaults when it is missing, not finite or not increasing.
    QPair<double, double> storedRange() const;
    // False, shown to the user, when the project refused the range.
    bool storeRange(double lo, double hi) const;

private:
    Tav::ProjectSettings *m_settings;
    QString m_loColumn;
    QString m_hiColumn;
    double m_defaultLo;
    double m_defaultHi;
};

class EqPlot : public PlotGroupPlot, private RangeKeeper
{
    Q_OBJECT

public:
    explicit EqPlot(Tav::ProjectSettings *settings, QWidget *parent = nullptr);

    void reloadRange();
    void setRange(double lo, double hi);
    // False, shown to the user, when the project refused the range.
    bool saveRange();
    // The check box icon of an id: its legend icon on a dark rounded square; null for an id without a curve.
    QPixmap curveIcon(const Tav::FullCurveId &id) const;

    AxisAdjuster *axisAdjuster() const { return m_adjuster; }
    bool isSavePending() const;

private:
    AxisAdjuster *m_adjuster;
    QTimer *m_saveTimer;
};

class GroupDelayPlot : public PlotGroupPlot, private RangeKeeper
{
    Q_OBJECT

public:
    explicit GroupDelayPlot(Tav::ProjectSettings *settings, QWidget *parent = nullptr);

    void reloadRange();
    void setRange(double lo, double hi);
    // False, shown to the user, when the project refused the range.
    bool saveRange();

    AxisAdjuster *axisAdjuster() const { return m_adjuster; }
    bool isSavePending() const;

private:
    AxisAdjuster *m_adjuster;
    QTimer *m_saveTimer;
};

class FirCoeffPlot : public PlotGroupPlot
{
    Q_OBJECT

public:
    explicit FirCoeffPlot(QWidget *parent = nullptr);

    void setWindowData(const Tav::FullCurveId &id, const QVector<double> &x, const QVector<double> &y);
    QwtPlotCurve *windowCurve(const Tav::FullCurveId &id) const { return m_windowCurves.value(id); }

protected:
    QList<QwtPlotItem *> extraItems(const Tav::FullCurveId &id) override;

private:
    QHash<Tav::FullCurveId, QwtPlotCurve *> m_windowCurves;
};

class PhasePlot : public PlotGroupPlot
{
    Q_OBJECT

public:
    explicit PhasePlot(QWidget *parent = nullptr);

    void setLatency(int output, double latencyMs);
    // The outputs the shown input feeds; an input's total takes the lowest latency among them.
    void setRoutedOutputs(const QList<int> &outputs);
    void setPhaseOffset(double offsetMs);
    void updateCurve(const Tav::FullCurveId &id);
    // Only while the control follows the latency; keeps the offset when no shown total leads to an output.
    void updateAutoPhase();

    void setCurveData(const Tav::FullCurveId &id, const QVector<double> &x, const QVector<double> &phase) override;

    PhasePlotControl *control() const { return m_control; }
    double phaseOffset() const { return m_phaseOffset; }
    bool isCached(const Tav::FullCurveId &id) const { return m_cache.contains(id); }

protected:
    void curveVisibilityChanged(const Tav::FullCurveId &id, bool visible) override;

private:
    QList<int> m_routedOutputs;
    QHash<int, double> m_latencies;
    double m_phaseOffset = 0.0;
    QHash<Tav::FullCurveId, QPair<QVector<double>, QVector<double>>> m_cache;
    PhasePlotControl *m_control;
};
