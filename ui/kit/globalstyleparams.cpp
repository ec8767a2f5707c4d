/*
 * Keeps one hidden widget whose properties are filled by a style sheet, and serves colours, pens
 * and icons from it. install must run before the sheet's values and the provider's icons are
 * available; until then the defaults from the class apply. Icons are built by the provider on
 * first request and answered from the caches afterwards. The free functions at the end derive pens
 * and brushes from a given colour or pen and use no shared state.
 */
#include "ui/kit/globalstyleparams.h"

#include "logic/look/itemlook.h"

#include <QCoreApplication>
#include <QStyle>

#include <algorithm>

namespace {

// The flag tells "not built yet" from "already destroyed"; without it a late call to instance
// would build a new widget during shutdown.
struct Holder
{
    std::unique_ptr<GlobalStyleParams> params;
    bool destroyed = false;
};

Holder &holder()
{
    static Holder h;
    return h;
}

} // namespace

GlobalStyleParams::IconProvider::~IconProvider() = default;

GlobalStyleParams::GlobalStyleParams() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("GlobalStyleParams"));
    hide();
}

GlobalStyleParams::~GlobalStyleParams() = default;

GlobalStyleParams *GlobalStyleParams::instance()
{
    Holder &h = holder();
    if (h.destroyed)
        return nullptr;
    if (!h.params) {
        h.params.reset(new GlobalStyleParams);
        // A widget must not outlive the application object; this runs in its destructor at the latest.
        qAddPostRoutine(&GlobalStyleParams::destroyInstance);
    }
    return h.params.get();
}

void GlobalStyleParams::destroyInstance()
{
    Holder &h = holder();
    // Set before the reset, so code that runs during the widget's destruction already gets null
    // from instance. A second call finds the pointer empty and does nothing.
    h.destroyed = true;
    h.params.reset();
}

void GlobalStyleParams::install(const QString &sheet, const QString &reportStyle, IconProvider *provider)
{
    setStyleSheet(sheet);
    // A hidden widget is polished only on demand; the property values of the sheet arrive with the polish.
    ensurePolished();
    // ensurePolished acts only once per widget, so a later sheet needs this explicit round to set
    // its properties.
    style()->unpolish(this);
    style()->polish(this);
    m_reportStyle = reportStyle;
    // The provider is owned from here on. One that is still held here must be taken out with
    // takeIconProvider before it is installed again, because reset deletes the old object.
    m_iconProvider.reset(provider);
    // Fetched once and kept, so the speaker icon stays available after the provider is taken.
    m_speakerIcon = m_iconProvider ? m_iconProvider->speakerIcon() : QIcon();
    // Pending events are handled here, so other code may run before install returns; the new
    // values are already in place by then.
    QCoreApplication::processEvents();
}

std::unique_ptr<GlobalStyleParams::IconProvider> GlobalStyleParams::takeIconProvider()
{
    return std::move(m_iconProvider);
}

QIcon GlobalStyleParams::icon(const QString &name, int kind, const QString &checkedName)
{
    // The checked name is part of the key, as the same icon may be wanted with different checked
    // states.
    const QPair<QString, int> key(name + QStringLiteral("++") + checkedName, kind);
    auto it = m_iconCache.constFind(key);
    if (it != m_iconCache.constEnd())
        return it.value();
    const QIcon built = m_iconProvider ? m_iconProvider->icon(name, kind, checkedName) : QIcon();
    m_iconCache.insert(key, built);
    return built;
}

QIcon GlobalStyleParams::iconByIndex(int index, bool flag)
{
    const QPair<int, bool> key(index, flag);
    auto it = m_indexIconCache.constFind(key);
    if (it != m_indexIconCache.constEnd())
        return it.value();
    const QIcon built = m_iconProvider ? m_iconProvider->indexIcon(index, flag) : QIcon();
    m_indexIconCache.insert(key, built);
    return built;
}

QColor GlobalStyleParams::cycleColour(int n) const
{
    return OstGui::cycleColour(m_colourCycleBaseColour, m_colourCycleHueDistance, n);
}

QPen GlobalStyleParams::devCtlCusConCurvePen() const
{
    return QPen(QBrush(m_devCtlCusConCurveColour), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

namespace OstGui {

QPen curvePen(const QColor &colour, bool emphasised)
{
    if (emphasised)
        return QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    QColor faint = colour;
    // Replaces the colour's own alpha and does not multiply it; the same holds for the fill in
    // penAndBrushFor.
    faint.setAlpha(120);
    return QPen(faint);
}

std::pair<QPen, QBrush> penAndBrushFor(const QColor &colour)
{
    QColor fill = colour;
    fill.setAlpha(40);
    return {QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), QBrush(fill)};
}

QPen fadedPen(const QPen &pen)
{
    QPen faded = pen;
    QColor colour = pen.color();
    // An opaque pen of width 2 becomes one of opacity 0.8 and width 1. A pen of width 1 ends at 0,
    // which Qt draws as a one-pixel line at any scale.
    colour.setAlphaF(std::max(0.0, colour.alphaF() - 0.2));
    faded.setColor(colour);
    faded.setWidthF(std::max(0.0, pen.widthF() - 1));
    return faded;
}

} // namespace OstGui
