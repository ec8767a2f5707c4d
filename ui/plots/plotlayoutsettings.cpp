/*
 * Passes two layout settings on to Qwt, keeping its layout header out of the callers.
 */
#include "ui/plots/plotlayoutsettings.h"

#include <qwt_plot.h>
#include <qwt_plot_layout.h>

void alignCanvasToScales(QwtPlot *plot)
{
    plot->plotLayout()->setAlignCanvasToScales(true);
}

void setCanvasMargins(QwtPlot *plot, int margin)
{
    // In Qwt, axis -1 stands for all four axes.
    plot->plotLayout()->setCanvasMargin(margin, -1);
}
