#pragma once

// Style values that the listener objects draw with, read from the shared item look. GUI thread only.

#include <QColor>
#include <QIcon>

namespace Tav {

// Border of a listener object's marker, normal or active.
QColor listenerBorderColour(bool active);
// Colour n of the colour cycle: the base colour's hue advanced by n * hue distance (integer part), modulo
// 360.
QColor listenerCycleColour(int n);
// The themed icon of an averaging group; null while no style provides it.
QIcon listenerGroupIcon();

} // namespace Tav
