/*
 * Computes cycle colours, looks up themed icons, centres pixmaps and holds the single look
 * instance, built on first use.
 */
#include "logic/look/itemlook.h"

#include <QPainter>

#include <algorithm>

namespace OstGui {

QColor ItemLook::cycleColour(int n) const
{
    return OstGui::cycleColour(colourCycleBaseColour, colourCycleHueDistance, n);
}

QIcon ItemLook::iconNamed(const QString &name) const
{
    return iconLookup ? iconLookup(name) : QIcon();
}

QColor cycleColour(const QColor &baseColour, double hueDistance, int n)
{
    const QColor base = baseColour.toHsv();
    const int step = static_cast<int>(n * hueDistance);
    // A grey base has hue -1, taken as 0. The double modulo keeps negative steps in range: yellow
    // (60) with n = -1 and 97.5 degrees gives 60 - 97 = -37, hence 323.
    const int hue = ((std::max(base.hsvHue(), 0) + step) % 360 + 360) % 360;
    return QColor::fromHsv(hue, base.hsvSaturation(), base.value());
}

QPixmap centeredPixmap(const QPixmap &source, const QSize &size)
{
    QPixmap result(size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap((size.width() - source.width()) / 2, (size.height() - source.height()) / 2, source);
    return result;
}

ItemLook &sharedItemLook()
{
    static ItemLook look;
    return look;
}

} // namespace OstGui
