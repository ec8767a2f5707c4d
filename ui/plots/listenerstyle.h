#pragma once

// How the system-design views draw listener objects, from plain values: the listener symbol of the top view and
// the profile of a listener area cut by the side view's section line. GUI thread only (pens and paths).

#include <QBrush>
#include <QColor>
#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QVector>

#include <functional>
#include <utility>

// The arrow (−10, 0), (10, 5), (8, 0), (10, −5), closed, rotated by −angle (degrees) about the origin.
QPainterPath listenerSymbolPath(double angleDegrees);
// Where the label sits relative to the listener, in pixels: (22, 0) rotated by −angle.
QPointF listenerLabelOffset(double angleDegrees);
// Outline: the active colour while selected or highlighted, else the border colour; width 1.
QPen listenerOutlinePen(const QColor &active, const QColor &border, bool emphasised);
// The listener's own colour at alpha 230 while selected or highlighted, else 180.
QBrush listenerFill(const QColor &own, bool emphasised);

// The outer (first curve) and inner (second curve) pens of a listener area's profile by display mode.
std::pair<QPen, QPen> listenerAreaPens(int mode, bool emphasised, const QColor &active, const QColor &border,
                                       const QColor &own);

// The area's profile along the section: for every pair of crossings of the section line (extended to its
// parameters −5000 and 5000) with the outline, a gap point (NaN, NaN), then samples (distance from the section's
// start along it, height) from one crossing to the other: the two ends for a flat area, otherwise
// max(2, ceil(2 · length)) evenly spaced points. Fewer than 2 crossings, or an odd count once a middle third is
// dropped, give no profile (visible false); the odd count logs a warning with the area's name.
struct ListenerAreaProfile
{
    bool visible = false;
    QVector<QPointF> points;
};
ListenerAreaProfile listenerAreaProfile(const QLineF &section, const QPolygonF &outline,
                                        const std::function<double(const QPointF &)> &heightAt, bool flat,
                                        const QString &name);

// A selected area's curve title: its name escaped, in bold.
QString selectedAreaLabel(const QString &name);
