/*
 * Builds two level plots on CurvePlot, one over distance with a legend item and a text box, one
 * over time with a text box alone, and passes the style colours on to those items.
 */
#include "ui/plots/designplots.h"

#include <qwt_plot_legenditem.h>

BsdAreaDistributionPlot::BsdAreaDistributionPlot(QWidget *parent)
    : CurvePlot(parent, tr("distance [m]"), tr("level [dB]")), m_legend(attachViewLegend(this)),
      m_textBox(new ViewTextBox(this))
{
}

BsdAreaDistributionPlot::~BsdAreaDistributionPlot() = default;

QColor BsdAreaDistributionPlot::fontColor() const
{
    return legendTextColour(m_legend);
}

void BsdAreaDistributionPlot::setFontColor(const QColor &colour)
{
    // Legend and text box have to get the same value here: the getter asks the legend alone and
    // would not notice a text box that differs.
    setLegendTextColour(m_legend, colour);
    m_textBox->textColour = colour;
}

QBrush BsdAreaDistributionPlot::fontBackground() const
{
    return m_legend->backgroundBrush();
}

void BsdAreaDistributionPlot::setFontBackground(const QBrush &brush)
{
    m_legend->setBackgroundBrush(brush);
    m_textBox->background = brush;
}

DelayAlignmentPlot::DelayAlignmentPlot(QWidget *parent)
    : CurvePlot(parent, tr("time [ms]"), tr("level [dB]")), m_textBox(new ViewTextBox(this))
{
}

DelayAlignmentPlot::~DelayAlignmentPlot() = default;
