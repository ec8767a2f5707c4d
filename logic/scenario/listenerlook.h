#pragma once

// Style values that the listener objects draw with. Local values until the shared item look carries the
// colour cycle, the listener border colours and the themed icons. GUI thread only.

#include <QColor>
#include <QIcon>

namespace Tav {

// Border of a listener object's marker, normal or active.
QColor listenerBorderColour(bool active);
// Colour n of the colour cycle: the base colour's hue advanced by n * hue distance (integer part), modulo
// 360.
QColor listenerCycleColour(int n);
// The themed icon of an averaging group; null while no theme provides it.
QIcon listenerGroupIcon();

} // namespace Tav
