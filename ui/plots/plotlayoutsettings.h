#pragma once

// Settings of a plot's layout. Qwt's layout header gives a QFlags parameter the default 0, which Qt refuses once
// its APIs deprecated in 5.15 are off, so only plotlayoutsettings.cpp includes it (built with them on).

class QwtPlot;

void alignCanvasToScales(QwtPlot *plot);
// The same margin between canvas and every axis.
void setCanvasMargins(QwtPlot *plot, int margin);
