#pragma once

// Curve plots of the system-design side (area distribution, delay alignment) with the Qt properties through
// which the application style sheet colours their legend and text box. GUI thread only.

#include "ui/plots/curveplot.h"
#include "ui/plots/viewstyle.h"

#include <QBrush>
#include <QColor>

class QwtPlotLegendItem;

// Writing fontColor or fontBackground also sets the text box; reading comes from the legend item.
class BsdAreaDistributionPlot : public CurvePlot
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)

public:
    explicit BsdAreaDistributionPlot(QWidget *parent = nullptr);
    ~BsdAreaDistributionPlot() override;

    QColor fontColor() const;
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const;
    void setFontBackground(const QBrush &brush);

    QwtPlotLegendItem *legendItem() const { return m_legend; }
    ViewTextBox *textBox() const { return m_textBox; }

private:
    QwtPlotLegendItem *m_legend;
    ViewTextBox *m_textBox;
};

class DelayAlignmentPlot : public CurvePlot
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)

public:
    explicit DelayAlignmentPlot(QWidget *parent = nullptr);
    ~DelayAlignmentPlot() override;

    QColor fontColor() const { return m_textBox->textColour; }
    void setFontColor(const QColor &colour) { m_textBox->textColour = colour; }
    QBrush fontBackground() const { return m_textBox->background; }
    void setFontBackground(const QBrush &brush) { m_textBox->background = brush; }

    ViewTextBox *textBox() const { return m_textBox; }

private:
    ViewTextBox *m_textBox;
};
