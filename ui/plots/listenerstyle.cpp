/*
 * Computes the look and geometry of listeners from plain values and keeps no state. The symbol and
 * its label offset are turned by the same angle, so the label stays on the side away from the
 * arrow's tip. The profile function cuts an area's outline with a line and samples the height
 * along the parts inside.
 */
#include "ui/plots/listenerstyle.h"

#include "logic/scenario/listeners/arealinecut.h"

#include <QTransform>
#include <QtDebug>

#include <cmath>
#include <limits>

QPainterPath listenerSymbolPath(double angleDegrees)
{
    QPainterPath path(QPointF(-10, 0));
    path.lineTo(10, 5);
    path.lineTo(8, 0);
    path.lineTo(10, -5);
    path.closeSubpath();
    return QTransform().rotate(-angleDegrees).map(path);
}

QPointF listenerLabelOffset(double angleDegrees)
{
    // At 0 degrees the label lies to the right; at 90 degrees (22, 0) becomes (0, -22), which is
    // upwards with y pointing down.
    return QTransform().rotate(-angleDegrees).map(QPointF(22, 0));
}

QPen listenerOutlinePen(const QColor &active, const QColor &border, bool emphasised)
{
    return QPen(emphasised ? active : border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QBrush listenerFill(const QColor &own, bool emphasised)
{
    QColor c = own;
    c.setAlpha(emphasised ? 230 : 180);
    return QBrush(c);
}

std::pair<QPen, QPen> listenerAreaPens(int mode, bool emphasised, const QColor &active, const QColor &border,
                                       const QColor &own)
{
    // In each mode the outer pen is wider than the inner one, so a rim stays visible: widths 9 and
    // 5 leave 2 on either side.
    const auto pen = [](const QColor &c, int width, Qt::PenStyle style = Qt::SolidLine) {
        return QPen(QBrush(c), width, style, Qt::RoundCap, Qt::BevelJoin);
    };
    switch (mode) {
    case 0:
        return emphasised ? std::make_pair(pen(active, 5), pen(own, 3)) : std::make_pair(pen(border, 3), pen(own, 1));
    case 1:
        return emphasised ? std::make_pair(pen(active, 9), pen(own, 5)) : std::make_pair(pen(active, 7), pen(own, 3));
    case 2:
        return emphasised ? std::make_pair(pen(border, 7), pen(own, 5, Qt::DashLine))
                          : std::make_pair(pen(border, 5), pen(own, 3, Qt::DashLine));
    default: {
        QColor faintBorder = border;
        // The border's own transparency is scaled, 0.5 becoming 0.15, while the listener's colour
        // below gets a fixed 0.4.
        faintBorder.setAlphaF(0.3 * border.alphaF());
        QColor faintOwn = own;
        faintOwn.setAlphaF(0.4);
        return emphasised ? std::make_pair(pen(faintBorder, 7), pen(faintOwn, 5))
                          : std::make_pair(pen(faintBorder, 5), pen(faintOwn, 3));
    }
    }
}

ListenerAreaProfile listenerAreaProfile(const QLineF &section, const QPolygonF &outline,
                                        const std::function<double(const QPointF &)> &heightAt, bool flat,
                                        const QString &name)
{
    ListenerAreaProfile profile;
    QVector<QPointF> cuts =
        Tav::sortedIntersectionPoints(QLineF(section.pointAt(-5000.0), section.pointAt(5000.0)), outline);
    if (cuts.size() < 2)
        return profile;
    // With three crossings the outer two are kept and the area counts as one piece between them.
    if (cuts.size() == 3)
        cuts.remove(1);
    if (cuts.size() % 2 != 0) {
        qWarning() << "Listener Area" << name << "has" << cuts.size() << "intersecs :" << cuts << "NOT IMPLEMENTED";
        return profile;
    }
    const double length = section.length();
    // The unit vector makes the dot product below a signed distance: a crossing 2 before the
    // section's start is placed at -2.
    const QPointF unit = length > 0.0 ? (section.p2() - section.p1()) / length : QPointF();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i + 1 < cuts.size(); i += 2) {
        const QLineF piece(cuts[i], cuts[i + 1]);
        // A sloped piece of length 5 gets 10 samples. The minimum of 2 also keeps samples - 1 from
        // being zero in the division below.
        const int samples = flat ? 2 : std::max(2, int(std::ceil(2.0 * piece.length())));
        // The NaN point breaks the curve, so that two pieces are not joined across the space
        // between them.
        profile.points.append(QPointF(nan, nan));
        for (int k = 0; k < samples; ++k) {
            const QPointF p = piece.pointAt(double(k) / double(samples - 1));
            profile.points.append(QPointF(QPointF::dotProduct(p - section.p1(), unit), heightAt(p)));
        }
    }
    profile.visible = true;
    return profile;
}

QString selectedAreaLabel(const QString &name)
{
    // Only the name is escaped; escaping the finished string would turn the bold tags into visible
    // text.
    return QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>");
}
