#pragma once

// The plot in which a user sees and shapes a parametric EQ: the combined magnitude of the active EQs of an EQ
// table model (any model with the columns and roles of EqTableModel) on the shared 1000 plot frequencies, one
// draggable marker per active EQ, the response of the EQ under the mouse filled, marker menus to switch an EQ
// and change its type. Every change is written back into the model. GUI thread only.

#include "ui/plots/curveplot.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QPen>
#include <QPointer>
#include <QVector>

#include <complex>
#include <memory>
#include <vector>

class CurvePlotCurve;
class EqGuiPlotPicker;
class EqMarker;
class QAbstractItemModel;
class QAction;

namespace Ost {
class Filter;
}

class EqGui : public CurvePlot
{
    Q_OBJECT
    Q_PROPERTY(QColor mainCurveColor READ mainCurveColor WRITE setMainCurveColor)
    Q_PROPERTY(int mainCurveWidth READ mainCurveWidth WRITE setMainCurveWidth)
    Q_PROPERTY(QColor phaseCurveColor READ phaseCurveColor WRITE setPhaseCurveColor)
    Q_PROPERTY(int phaseCurveWidth READ phaseCurveWidth WRITE setPhaseCurveWidth)
    Q_PROPERTY(QColor highlightCurveColor READ highlightCurveColor WRITE setHighlightCurveColor)
    Q_PROPERTY(int highlightCurveWidth READ highlightCurveWidth WRITE setHighlightCurveWidth)
    Q_PROPERTY(QBrush highlightCurveBrush READ highlightCurveBrush WRITE setHighlightCurveBrush)

public:
    explicit EqGui(QWidget *parent = nullptr);
    // Ends a running drag and gives back every override cursor the plot set.
    ~EqGui() override;

    // The model's changes re-place the markers and rebuild the response; none hides everything.
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }

    void updateCurves();
    // -1 for none. Emits no eqHovered and leaves the markers' pixmaps as they are.
    void setHighlightedEq(int eqId);
    int highlightedEq() const { return m_highlightedEqId; }
    int hoveredEq() const { return m_hoveredEqId; }
    // While set, no marker shows and no EQ enters the response.
    void setMarkersHidden(bool hidden);
    bool markersHidden() const { return m_markersHidden; }
    void updateEqActions();
    // While set, every mouse move of a drag writes what the release writes, so that each step reaches the
    // model's preset at once.
    void setLiveDrag(bool on) { m_liveDrag = on; }
    bool liveDrag() const { return m_liveDrag; }

    // The first visible, enabled marker that is hovered or highlighted; null for none.
    EqMarker *activeMarker() const;
    const std::vector<EqMarker *> &markers() const { return m_markers; }
    const QList<QAction *> &eqActions() const { return m_eqActions; }
    CurvePlotCurve *mainCurve() const { return m_mainCurve; }
    CurvePlotCurve *highlightCurve() const { return m_highlightCurve; }
    // Product of the active EQs' responses on the plot frequencies.
    const QVector<std::complex<double>> &eqResponse() const { return m_eqResponse; }
    EqGuiPlotPicker *picker() const { return m_picker; }
    // values[i] ×= the filter's response at plot frequency i.
    static void multiplyResponse(QVector<std::complex<double>> &values, const Ost::Filter &filter);

    QColor mainCurveColor() const { return m_mainPen.color(); }
    void setMainCurveColor(const QColor &colour);
    int mainCurveWidth() const { return m_mainPen.width(); }
    void setMainCurveWidth(int width);
    QColor phaseCurveColor() const { return m_phasePen.color(); }
    void setPhaseCurveColor(const QColor &colour);
    int phaseCurveWidth() const { return m_phasePen.width(); }
    void setPhaseCurveWidth(int width);
    QColor highlightCurveColor() const;
    void setHighlightCurveColor(const QColor &colour);
    int highlightCurveWidth() const;
    void setHighlightCurveWidth(int width);
    QBrush highlightCurveBrush() const;
    void setHighlightCurveBrush(const QBrush &brush);

    // Used by the markers.
    void positionMarker(EqMarker *marker, double frequency, double level);
    // The marker's frequency (whole Hz) and gain (0.1 dB, the fixed level of pass and all-pass types).
    QPair<double, double> markerValues(const EqMarker *marker) const;
    void markerHoverChanged();
    void writeMarkerType(EqMarker *marker, int type);
    void setPicker(EqGuiPlotPicker *picker) { m_picker = picker; }

signals:
    void eqHovered(int eqId);

protected:
    virtual void applyMainCurvePen();
    // The filter whose response multiplies the EQ response before display; none for no such filter.
    virtual std::unique_ptr<Ost::Filter> makeDisplayedFilter();
    // After new samples, before the replot.
    virtual void curvesUpdated();

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    void positionMarkers();
    void rebuildEqResponse();
    void updateHoverState();
    void updateHighlightCurve(EqMarker *marker);

private:
    struct QualityDrag
    {
        EqMarker *marker = nullptr;
        double startLog = 0.0;
        double currentLog = 0.0;
    };

    void onModelChanged();
    // Markers, hover, response and the tracker after the model changed.
    void followModel();
    void createEqActions();
    // Writes under the updating flag, then re-places, re-hovers and rebuilds once.
    template<typename Write>
    void writeToModel(Write write);
    void endQualityDrag();
    void setOverrideCursor(Qt::CursorShape shape);
    void restoreOverrideCursor();
    double sampleRate() const;

    QPen m_mainPen;
    QPen m_phasePen;
    QPointer<QAbstractItemModel> m_model;
    CurvePlotCurve *m_mainCurve;
    CurvePlotCurve *m_phaseCurve;
    CurvePlotCurve *m_highlightCurve;
    EqGuiPlotPicker *m_picker = nullptr;
    std::vector<EqMarker *> m_markers;
    QList<QAction *> m_eqActions;
    EqMarker *m_draggedMarker = nullptr;
    std::unique_ptr<QualityDrag> m_qualityDrag;
    QVector<std::complex<double>> m_eqResponse;
    QVector<double> m_magnitudes;
    int m_markerAxis;
    int m_hoveredEqId = -1;
    int m_highlightedEqId = -1;
    bool m_hasModel = true;
    bool m_markersHidden = false;
    bool m_updatingModel = false;
    bool m_showPhase = false;
    bool m_liveDrag = false;
    int m_overrideCursors = 0;
};
