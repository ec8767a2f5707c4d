/*
 * Each widget is a QwtPlot that creates its fixed items in the constructor and keeps raw or
 * guarded pointers to them, while the plot owns what is attached to it. Properties with a WRITE
 * method restyle items at once; those declared MEMBER just store a value. Colours that also
 * concern items added later are kept in fields beside the lists of those items, where the add
 * methods read them. SideViewWidget and TopViewWidget go one step further and wrap the items of
 * one listener area or listener in a helper object, which they own and restyle.
 */
#pragma once

// The views of the system-design side whose colours, brushes and some pen widths the application style sheet
// sets through Qt properties. Each holds the items its properties style; how the views are filled with data is
// their owners' business. GUI thread only.

#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "ui/plots/listenerstyle.h"
#include "ui/plots/viewstyle.h"

#include <qwt_interval.h>
#include <qwt_plot.h>
#include <qwt_plot_item.h>
#include <qwt_plot_picker.h>

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPointer>

#include <memory>

class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotLegendItem;
class QwtPlotMarker;

namespace OstGui {

// Unlike the other views this class sits in a namespace, so a style sheet selector has to name it
// OstGui--PiePlot.
class PiePlot : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor separatorColor READ separatorColor WRITE setSeparatorColor)

public:
    explicit PiePlot(QWidget *parent = nullptr);
    ~PiePlot() override;

    QColor separatorColor() const;
    void setSeparatorColor(const QColor &colour);
    QwtPlotCurve *separator() const { return m_separator; }

private:
    // The curve's pen is the sole store of separatorColor; there is no field that could differ
    // from it.
    QwtPlotCurve *m_separator;
};

} // namespace OstGui

// Keeps no colours of its own: the font properties live in the legend item and the grid colour in
// the grids, so a getter reports what is really drawn with.
class Mom2Analyser : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)

public:
    explicit Mom2Analyser(QWidget *parent = nullptr);
    ~Mom2Analyser() override;

    QColor fontColor() const;
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const;
    void setFontBackground(const QBrush &brush);
    QColor gridColor() const;
    void setGridColor(const QColor &colour);

    QwtPlotLegendItem *legendItem() const { return m_legend; }
    // The grids may be changed through this list but the list itself may not, as gridColor needs
    // at least one entry.
    const QList<QwtPlotGrid *> &grids() const { return m_grids; }

private:
    QwtPlotLegendItem *m_legend;
    QList<QwtPlotGrid *> m_grids; // the magnitude and the phase grid
};

// The font accessors go straight to the text box without a null check, so the box must exist for
// as long as the properties are used.
class DirectivityPlot : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)

public:
    explicit DirectivityPlot(QWidget *parent = nullptr);
    ~DirectivityPlot() override;

    QColor fontColor() const { return m_textBox->textColour; }
    void setFontColor(const QColor &colour) { m_textBox->textColour = colour; }
    QBrush fontBackground() const { return m_textBox->background; }
    void setFontBackground(const QBrush &brush) { m_textBox->background = brush; }
    QColor gridColor() const;
    void setGridColor(const QColor &colour);

    ViewTextBox *textBox() const { return m_textBox; }
    QwtPlotGrid *grid() const { return m_grid; }

private:
    ViewTextBox *m_textBox;
    QwtPlotGrid *m_grid;
};

// Restyles its grid and virtual areas when their colours are written. The border and font
// properties go through no setter, so writing them changes the stored value and nothing on the
// plot.
class BeamsteeringSideView : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor listenerObjectActiveBorderColor MEMBER m_activeBorder)
    Q_PROPERTY(QColor listenerObjectBorderColor MEMBER m_border)
    Q_PROPERTY(QColor fontColor MEMBER m_fontColor)
    Q_PROPERTY(QBrush fontBackground MEMBER m_fontBackground)
    Q_PROPERTY(QColor virtAreaColor READ virtAreaColor WRITE setVirtAreaColor)

public:
    explicit BeamsteeringSideView(QWidget *parent = nullptr);
    ~BeamsteeringSideView() override;

    QColor gridColor() const;
    void setGridColor(const QColor &colour);
    QColor virtAreaColor() const { return m_virtAreaColor; }
    void setVirtAreaColor(const QColor &colour);

    // A curve of a virtual area, styled like the others; owned by the plot.
    QwtPlotCurve *addVirtualArea();
    // In the order of the addVirtualArea calls.
    const QList<QwtPlotCurve *> &virtualAreas() const { return m_virtualAreas; }

private:
    QwtPlotGrid *m_grid;
    QColor m_activeBorder;
    QColor m_border;
    QColor m_fontColor;
    QBrush m_fontBackground;
    // Invalid until the style sets it, which addVirtualArea uses as the sign to leave a new
    // curve's pen alone.
    QColor m_virtAreaColor;
    // Pointers to curves owned by the plot. A curve must not be deleted while it is listed here,
    // because setVirtAreaColor walks the list and writes to each entry.
    QList<QwtPlotCurve *> m_virtualAreas;
};

// Marks the centre of gravity, the pin point and the speaker edges on one plot. Markers and curves
// exist from construction on, but a marker without a symbol draws nothing, so the two markers
// appear once one of their style properties has been written and their position has been set by
// the owner.
class RiggingPlot : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)
    Q_PROPERTY(QColor gravityCenterColor READ gravityCenterColor WRITE setGravityCenterColor)
    Q_PROPERTY(QBrush gravityCenterBrush READ gravityCenterBrush WRITE setGravityCenterBrush)
    Q_PROPERTY(QColor pinPointColor READ pinPointColor WRITE setPinPointColor)
    Q_PROPERTY(QBrush pinPointBrush READ pinPointBrush WRITE setPinPointBrush)
    Q_PROPERTY(QColor speakerEdgeColor READ speakerEdgeColor WRITE setSpeakerEdgeColor)
    Q_PROPERTY(QColor aimLineBaseColor MEMBER m_aimLineBaseColor)

public:
    explicit RiggingPlot(QWidget *parent = nullptr);
    ~RiggingPlot() override;

    QColor gridColor() const;
    void setGridColor(const QColor &colour);
    QColor fontColor() const { return m_textBox->textColour; }
    void setFontColor(const QColor &colour) { m_textBox->textColour = colour; }
    QBrush fontBackground() const { return m_textBox->background; }
    void setFontBackground(const QBrush &brush) { m_textBox->background = brush; }
    // Returns the stored value, which is invalid until the property has been written; the marker
    // is not asked.
    QColor gravityCenterColor() const { return m_gravityCenterColor; }
    void setGravityCenterColor(const QColor &colour);
    QBrush gravityCenterBrush() const { return m_gravityCenterBrush; }
    void setGravityCenterBrush(const QBrush &brush);
    QColor pinPointColor() const { return m_pinPointColor; }
    void setPinPointColor(const QColor &colour);
    QBrush pinPointBrush() const { return m_pinPointBrush; }
    void setPinPointBrush(const QBrush &brush);
    QColor speakerEdgeColor() const { return m_speakerEdgeColor; }
    void setSpeakerEdgeColor(const QColor &colour);

    ViewTextBox *textBox() const { return m_textBox; }
    // Meant for placing the marker. A symbol set from outside lasts until the next write of
    // gravityCenterColor or gravityCenterBrush, which replaces it.
    QwtPlotMarker *gravityCenterMarker() const { return m_gravityCenter; }
    QwtPlotMarker *pinPointMarker() const { return m_pinPoint; }
    // Its pen belongs to the pin point style: each write of pinPointColor or pinPointBrush sets it
    // anew.
    QwtPlotCurve *pinPointCurve() const { return m_pinPointCurve; }
    QwtPlotCurve *speakerEdgeCurve() const { return m_speakerEdge; }

private:
    // Called by both setters of a pair, after the new value is stored; called before, it would
    // build the symbol from the old one.
    void restyleGravityCenter();
    void restylePinPoint();

    QwtPlotGrid *m_grid;
    ViewTextBox *m_textBox;
    QwtPlotMarker *m_gravityCenter;
    QwtPlotMarker *m_pinPoint;
    QwtPlotCurve *m_pinPointCurve;
    QwtPlotCurve *m_speakerEdge;
    // Colour and brush are kept here because a symbol is rebuilt whole, and the setter of one
    // needs the current value of the other.
    QColor m_gravityCenterColor;
    QBrush m_gravityCenterBrush;
    QColor m_pinPointColor;
    QBrush m_pinPointBrush;
    QColor m_speakerEdgeColor;
    QColor m_aimLineBaseColor;
};

// What the side view draws of one listener area: its outline seen from above, its surface height, whether it
// is flat, its display mode, its colour, highlight flags and name.
struct ListenerAreaShape
{
    // Goes to listenerAreaProfile together with the section line, so both must use the same
    // coordinates, seen from above.
    QPolygonF outline;
    // Height of the surface at a point seen from above; may be left empty, which counts as height
    // 0 everywhere.
    std::function<double(const QPointF &)> heightAt;
    // Flat areas are drawn with straight segments, others with a fitted smooth line.
    bool flat = true;
    // Affects the choice of the two pens, not the profile.
    int displayMode = 0;
    QColor colour;
    // Selection emphasises the pens and puts the name into the outer curve's title; highlighting
    // gives the emphasis without the title.
    bool selected = false;
    bool highlighted = false;
    QString name;
};

// One listener area in the side view: its outer and inner profile curves, owned by the plot.
class SideViewListenerArea
{
public:
    // Copies the shape and attaches two curves that stay without samples until the first redraw,
    // which addListenerArea does at once.
    SideViewListenerArea(QwtPlot *plot, const ListenerAreaShape &shape);

    // Open to changes by the owner, but the curves follow only at the next redraw.
    ListenerAreaShape shape;
    // Outer and inner run through the same points; what sets them apart is their pens, and the
    // title, which goes to the outer one.
    QwtPlotCurve *outer;
    QwtPlotCurve *inner;

    void redraw(const QLineF &section, const QColor &active, const QColor &border);
};

// Shows where a vertical cut along the section line meets the listener areas. The section and the
// two border colours are shared by all areas, so changing any of them redraws each area and
// replots once.
class SideViewWidget : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor fontColor MEMBER m_fontColor)
    Q_PROPERTY(QBrush fontBackground MEMBER m_fontBackground)
    Q_PROPERTY(QColor speakerEdgeColor MEMBER m_speakerEdgeColor)
    Q_PROPERTY(QColor speakerEdgeInactiveColor MEMBER m_speakerEdgeInactiveColor)
    Q_PROPERTY(QColor aimLineBaseColor MEMBER m_aimLineBaseColor)
    Q_PROPERTY(QColor listenerObjectActiveBorderColor READ listenerObjectActiveBorderColor WRITE
                   setListenerObjectActiveBorderColor)
    Q_PROPERTY(QColor listenerObjectBorderColor READ listenerObjectBorderColor WRITE setListenerObjectBorderColor)

public:
    explicit SideViewWidget(QWidget *parent = nullptr);
    ~SideViewWidget() override;

    QColor gridColor() const;
    void setGridColor(const QColor &colour);
    QColor listenerObjectActiveBorderColor() const { return m_activeBorder; }
    void setListenerObjectActiveBorderColor(const QColor &colour);
    QColor listenerObjectBorderColor() const { return m_border; }
    void setListenerObjectBorderColor(const QColor &colour);

    // The section line of the view, in scene coordinates (m) seen from above.
    void setSection(const QLineF &section);
    // The result belongs to the widget, and no method here removes an area, so the pointer holds
    // for the widget's lifetime.
    SideViewListenerArea *addListenerArea(const ListenerAreaShape &shape);
    const std::vector<std::unique_ptr<SideViewListenerArea>> &listenerAreas() const { return m_areas; }

Q_SIGNALS:
    void listenerDoubleClicked(Tav::ListenerObject *obj);
    void deviceDoubleClicked(Tav::DeviceObject *obj);

private:
    void redrawAreas();

    QwtPlotGrid *m_grid;
    // A null line until setSection is called; areas added before then are drawn against it and
    // redrawn once the real section arrives.
    QLineF m_section;
    QColor m_fontColor;
    QBrush m_fontBackground;
    QColor m_speakerEdgeColor;
    QColor m_speakerEdgeInactiveColor;
    QColor m_aimLineBaseColor;
    // The two border colours are passed to redraw as they stand, so an area added before the style
    // is applied is first drawn with invalid colours and then corrected by the setters.
    QColor m_activeBorder;
    QColor m_border;
    // Owns the helper objects but not their curves, which the plot deletes. Holding them by
    // pointer keeps the addresses given out by addListenerArea stable.
    std::vector<std::unique_ptr<SideViewListenerArea>> m_areas;
};

// The label of a top-view listener and the line to it: drawn at a fixed pixel offset from the listener.
class ListenerLabelItem : public QwtPlotItem
{
public:
    ListenerLabelItem();

    // A value of its own in the range Qwt leaves to user items, so that item lists filtered by
    // type can tell these labels from other items.
    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem + 1; }
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

    // In the plot's axis coordinates, unlike the offset. The fields are plain, so writing them
    // redraws nothing; TopViewWidget replots after a restyle for a colour change.
    QPointF position;
    QPointF offset; // pixels
    QString text;
    // Also gives the text its colour.
    QPen linePen;
};

// One listener in the top view: where it is, where it looks (degrees), its colour and highlight flags.
struct ListenerSymbolState
{
    QPointF position;
    // Turns the symbol's path and also decides on which side the label goes.
    double angleDegrees = 0.0;
    QColor colour;
    // Either flag is enough for the emphasised fill and outline; having both set looks the same as
    // having one.
    bool selected = false;
    bool highlighted = false;
    QString label;
};

// One listener in the top view: a marker for the arrow and a label item, both owned by the plot,
// and the state they are drawn from. The constructor attaches the items but gives them no look;
// restyle does that and must run before the listener can be seen properly.
class TopViewListener
{
public:
    TopViewListener(QwtPlot *plot, const ListenerSymbolState &state);

    // After changing it, call restyle with the widget's two border colours and replot.
    ListenerSymbolState state;
    QwtPlotMarker *symbol;
    ListenerLabelItem *label;

    void restyle(const QColor &active, const QColor &border);
};

// An aimed object of the top view (a speaker group or a device): its aim line and its own state flag; the aim
// line is emphasised while the flag is clear.
struct AimedItem
{
    // Owned by the plot; addAimedItem fills it in, so entries of the widget's lists are not null.
    QwtPlotCurve *aimLine = nullptr;
    // Writing it leaves the pen as it is. The line takes on the new state when aimLineBaseColor is
    // next written.
    bool stateFlag = false;
};

// Shows listeners, aim lines and group markers from above and lets the user drag a rectangle. Each
// kind of item has its own list and its own colours: a border colour restyles the listeners,
// aimLineBaseColor the aim lines of both kinds, and groupMarkerColor the group markers.
class TopViewWidget : public QwtPlot
{
    Q_OBJECT
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)
    Q_PROPERTY(QColor rubberBandColor READ rubberBandColor WRITE setRubberBandColor)
    Q_PROPERTY(int rubberBandWidth READ rubberBandWidth WRITE setRubberBandWidth)
    Q_PROPERTY(QColor listenerObjectActiveBorderColor READ listenerObjectActiveBorderColor WRITE
                   setListenerObjectActiveBorderColor)
    Q_PROPERTY(QColor listenerObjectBorderColor READ listenerObjectBorderColor WRITE setListenerObjectBorderColor)
    Q_PROPERTY(QColor aimLineBaseColor READ aimLineBaseColor WRITE setAimLineBaseColor)
    Q_PROPERTY(QColor handleBorderColor MEMBER m_handleBorderColor)
    Q_PROPERTY(QBrush handleBrush MEMBER m_handleBrush)
    Q_PROPERTY(QBrush handleBrushHighlight MEMBER m_handleBrushHighlight)
    Q_PROPERTY(QColor speakerEdgeColor MEMBER m_speakerEdgeColor)
    Q_PROPERTY(QColor speakerEdgeInactiveColor MEMBER m_speakerEdgeInactiveColor)
    Q_PROPERTY(QColor groupMarkerColor READ groupMarkerColor WRITE setGroupMarkerColor)

public:
    explicit TopViewWidget(QWidget *parent = nullptr);
    ~TopViewWidget() override;

    QColor gridColor() const;
    void setGridColor(const QColor &colour);
    // Without the text box (or picker) these read as invalid values and writes do nothing.
    QColor fontColor() const;
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const;
    void setFontBackground(const QBrush &brush);
    QColor rubberBandColor() const;
    void setRubberBandColor(const QColor &colour);
    int rubberBandWidth() const;
    void setRubberBandWidth(int width);
    QColor listenerObjectActiveBorderColor() const { return m_activeBorder; }
    void setListenerObjectActiveBorderColor(const QColor &colour);
    QColor listenerObjectBorderColor() const { return m_border; }
    void setListenerObjectBorderColor(const QColor &colour);
    QColor aimLineBaseColor() const { return m_aimLineBaseColor; }
    void setAimLineBaseColor(const QColor &colour);
    QColor groupMarkerColor() const { return m_groupMarkerColor; }
    void setGroupMarkerColor(const QColor &colour);

    // Can be null, like picker(), once the object has been deleted; check before use.
    ViewTextBox *textBox() const { return m_textBox; }
    QwtPlotPicker *picker() const { return m_picker; }
    TopViewListener *addListener(const ListenerSymbolState &state);
    const std::vector<std::unique_ptr<TopViewListener>> &listeners() const { return m_listeners; }
    // Aim lines of speaker groups (kind 0) and devices (kind 1); the curve is owned by the plot.
    AimedItem &addAimedItem(int kind, bool stateFlag);
    // Uses the same mapping of kind as addAimedItem, so 0 gives the first list and any other value
    // the second.
    const QList<AimedItem> &aimedItems(int kind) const { return m_aimed[kind ? 1 : 0]; }
    // The marker comes with its ring but no position; the caller sets that. It stays listed, so it
    // must not be deleted on its own.
    QwtPlotMarker *addGroupMarker();
    const QList<QwtPlotMarker *> &groupMarkers() const { return m_groupMarkers; }

Q_SIGNALS:
    void listenerSelected(Tav::ListenerObject *obj);
    void deviceSelected(Tav::DeviceObject *obj);
    void splLimitsChanged(QwtInterval splLimits);

private:
    void restyleAimLines();
    // Const because it changes the marker and no field of the widget; shared by addGroupMarker and
    // setGroupMarkerColor so that old and new markers match.
    void restyleGroupMarker(QwtPlotMarker *marker) const;

    QwtPlotGrid *m_grid;
    QPointer<ViewTextBox> m_textBox;
    // The picker is a child of the canvas and is deleted with it, for example when the plot gets
    // another canvas. The guarded pointer then becomes null and the rubber band accessors fall
    // back instead of using a dead object.
    QPointer<QwtPlotPicker> m_picker;
    QColor m_activeBorder;
    QColor m_border;
    // Kept for addAimedItem and restyleAimLines, which derive each pen from it and the item's
    // flag.
    QColor m_aimLineBaseColor;
    QColor m_handleBorderColor;
    QBrush m_handleBrush;
    QBrush m_handleBrushHighlight;
    QColor m_speakerEdgeColor;
    QColor m_speakerEdgeInactiveColor;
    QColor m_groupMarkerColor;
    // Held by pointer so that the result of addListener survives later additions; the markers and
    // labels themselves belong to the plot.
    std::vector<std::unique_ptr<TopViewListener>> m_listeners;
    // Index 0 holds speaker groups, index 1 devices. The entries are stored by value, which is why
    // references from addAimedItem are short-lived.
    QList<AimedItem> m_aimed[2];
    QList<QwtPlotMarker *> m_groupMarkers;
};
