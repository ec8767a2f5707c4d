/*
 * Supplies the border and cycle colours and the group icon for listeners. Cycle colours start at
 * yellow and turn the hue by a fixed step, keeping saturation and value.
 */
#include "logic/scenario/listenerlook.h"

#include <algorithm>

namespace Tav {

namespace {

// The style's defaults.
const QColor kListenerBorder(Qt::lightGray);
const QColor kListenerBorderActive(Qt::white);
const QColor kCycleBase(Qt::yellow);
constexpr double kCycleHueDistance = 97.5;

} // namespace

QColor listenerBorderColour(bool active)
{
    return active ? kListenerBorderActive : kListenerBorder;
}

QColor listenerCycleColour(int n)
{
    const QColor base = kCycleBase.toHsv();
    const int step = static_cast<int>(n * kCycleHueDistance);
    // Yellow has hue 60, so n = 1 gives 157 and n = 4 wraps from 450 to 90. Adding 360 handles
    // negative n: -1 gives -37, then 323. The max() covers colours without a hue, for which Qt
    // reports -1.
    const int hue = ((std::max(base.hsvHue(), 0) + step) % 360 + 360) % 360;
    return QColor::fromHsv(hue, base.hsvSaturation(), base.value());
}

QIcon listenerGroupIcon()
{
    return QIcon();
}

} // namespace Tav
