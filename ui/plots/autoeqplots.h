#pragma once

// The EQ plots of the system-design side (auto-EQ application, model curves, spectra) and the auto-EQ
// application widget, with the Qt properties through which the application style sheet colours them. GUI
// thread only.

#include "ui/plots/eqgui.h"
#include "ui/plots/viewstyle.h"

#include <QBrush>
#include <QColor>
#include <QWidget>

class QwtPlotCurve;
class QwtPlotLegendItem;

// fontColor and fontBackground of these plots are their legend item's text colour and background.
class ApplyAutoEqPlot : public EqGui
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)

public:
    explicit ApplyAutoEqPlot(QWidget *parent = nullptr);
    ~ApplyAutoEqPlot() override;

    QColor fontColor() const;
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const;
    void setFontBackground(const QBrush &brush);

    QwtPlotLegendItem *legendItem() const { return m_legend; }
    CurvePenRegistry &pens() { return m_pens; }

private:
    QwtPlotLegendItem *m_legend;
    CurvePenRegistry m_pens;
};

class ModelCurvePlot : public EqGui
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)
    Q_PROPERTY(QColor modelCurveColor READ modelCurveColor WRITE setModelCurveColor)
    Q_PROPERTY(QColor srcCurveColor READ srcCurveColor WRITE setSrcCurveColor)

public:
    explicit ModelCurvePlot(QWidget *parent = nullptr);
    ~ModelCurvePlot() override;

    QColor fontColor() const;
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const;
    void setFontBackground(const QBrush &brush);
    // Read from the curve: the faded colour it shows.
    QColor modelCurveColor() const;
    void setModelCurveColor(const QColor &colour);
    QColor srcCurveColor() const;
    void setSrcCurveColor(const QColor &colour);

    QwtPlotLegendItem *legendItem() const { return m_legend; }
    QwtPlotCurve *modelCurve() const { return m_modelCurve; }
    QwtPlotCurve *sourceCurve() const { return m_sourceCurve; }
    const CurvePenRegistry &pens() const { return m_pens; }

private:
    QwtPlotLegendItem *m_legend;
    QwtPlotCurve *m_modelCurve;
    QwtPlotCurve *m_sourceCurve;
    CurvePenRegistry m_pens;
};

// Writing fontColor or fontBackground sets legend item and text box; reading comes from the text box.
class Spectrum : public EqGui
{
    Q_OBJECT
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QBrush fontBackground READ fontBackground WRITE setFontBackground)
    Q_PROPERTY(QColor firCurveColor READ firCurveColor WRITE setFirCurveColor)

public:
    explicit Spectrum(QWidget *parent = nullptr);
    ~Spectrum() override;

    QColor fontColor() const { return m_textBox->textColour; }
    void setFontColor(const QColor &colour);
    QBrush fontBackground() const { return m_textBox->background; }
    void setFontBackground(const QBrush &brush);
    QColor firCurveColor() const { return m_firCurveColor; }
    void setFirCurveColor(const QColor &colour);

    QwtPlotLegendItem *legendItem() const { return m_legend; }
    ViewTextBox *textBox() const { return m_textBox; }
    QwtPlotCurve *firCurve() const { return m_firCurve; }

private:
    QwtPlotLegendItem *m_legend;
    ViewTextBox *m_textBox;
    QwtPlotCurve *m_firCurve;
    QColor m_firCurveColor;
};

// The auto-EQ result offered for application: the model, FIR, target and result curves in one plot whose
// curves show faded pens until emphasised. Reading a colour gives the stored one.
class ApplyAutoEqWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor modelCurveColor READ modelCurveColor WRITE setModelCurveColor)
    Q_PROPERTY(QColor firCurveColor READ firCurveColor WRITE setFirCurveColor)
    Q_PROPERTY(QColor targetCurveColor READ targetCurveColor WRITE setTargetCurveColor)
    Q_PROPERTY(QColor resultCurveColor READ resultCurveColor WRITE setResultCurveColor)

public:
    explicit ApplyAutoEqWidget(QWidget *parent = nullptr);
    ~ApplyAutoEqWidget() override;

    QColor modelCurveColor() const { return m_modelCurveColor; }
    void setModelCurveColor(const QColor &colour);
    QColor firCurveColor() const { return m_firCurveColor; }
    void setFirCurveColor(const QColor &colour);
    QColor targetCurveColor() const { return m_targetCurveColor; }
    void setTargetCurveColor(const QColor &colour);
    QColor resultCurveColor() const { return m_resultCurveColor; }
    void setResultCurveColor(const QColor &colour);

    ApplyAutoEqPlot *plot() const { return m_plot; }
    QwtPlotCurve *modelCurve() const { return m_modelCurve; }
    QwtPlotCurve *firCurve() const { return m_firCurve; }
    QwtPlotCurve *targetCurve() const { return m_targetCurve; }
    QwtPlotCurve *resultCurve() const { return m_resultCurve; }

Q_SIGNALS:
    void acceptRequested();
    void rejectRequested();

private:
    ApplyAutoEqPlot *m_plot;
    QwtPlotCurve *m_modelCurve;
    QwtPlotCurve *m_firCurve;
    QwtPlotCurve *m_targetCurve;
    QwtPlotCurve *m_resultCurve;
    QColor m_modelCurveColor;
    QColor m_firCurveColor;
    QColor m_targetCurveColor;
    QColor m_resultCurveColor;
};
