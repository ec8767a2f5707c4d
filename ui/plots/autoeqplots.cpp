/*
 * Turns the colours written to the plots' properties into pens and brushes on Qwt items. The
 * constructors attach the legend and curves first, and the setters then only restyle them. Filled
 * curves take pen and brush together from OstGui::penAndBrushFor, while the source, target and
 * result curves get a pen alone. Pens go through a CurvePenRegistry, except in Spectrum, which
 * fades its pen itself.
 */
#include "ui/plots/autoeqplots.h"

#include "ui/kit/globalstyleparams.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_legenditem.h>

#include <QPushButton>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace {

// Shared by the source curve of ModelCurvePlot and the result curve of ApplyAutoEqWidget, so both
// keep the same line style, 2 wide.
QPen autoEqResultPen(const QColor &colour)
{
    return QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// Attaches only the legend; ApplyAutoEqWidget adds the curves to this plot from outside.
ApplyAutoEqPlot::ApplyAutoEqPlot(QWidget *parent) : EqGui(parent), m_legend(attachViewLegend(this)) {}

ApplyAutoEqPlot::~ApplyAutoEqPlot() = default;

QColor ApplyAutoEqPlot::fontColor() const
{
    return legendTextColour(m_legend);
}

void ApplyAutoEqPlot::setFontColor(const QColor &colour)
{
    setLegendTextColour(m_legend, colour);
}

QBrush ApplyAutoEqPlot::fontBackground() const
{
    return m_legend->backgroundBrush();
}

void ApplyAutoEqPlot::setFontBackground(const QBrush &brush)
{
    m_legend->setBackgroundBrush(brush);
}

// The members are initialised in the order the class declares them, so that order decides which
// curve is attached first.
ModelCurvePlot::ModelCurvePlot(QWidget *parent)
    : EqGui(parent), m_legend(attachViewLegend(this)), m_modelCurve(attachViewCurve(this)), m_sourceCurve(attachViewCurve(this))
{
}

ModelCurvePlot::~ModelCurvePlot() = default;

QColor ModelCurvePlot::fontColor() const
{
    return legendTextColour(m_legend);
}

void ModelCurvePlot::setFontColor(const QColor &colour)
{
    setLegendTextColour(m_legend, colour);
}

QBrush ModelCurvePlot::fontBackground() const
{
    return m_legend->backgroundBrush();
}

void ModelCurvePlot::setFontBackground(const QBrush &brush)
{
    m_legend->setBackgroundBrush(brush);
}

QColor ModelCurvePlot::modelCurveColor() const
{
    return m_modelCurve->pen().color();
}

// The full pen goes to the registry, which controls what the curve shows, so modelCurveColor can
// return another colour than the one set here.
void ModelCurvePlot::setModelCurveColor(const QColor &colour)
{
    const auto penAndBrush = OstGui::penAndBrushFor(colour);
    m_pens.setPen(m_modelCurve, penAndBrush.first);
    m_modelCurve->setBrush(penAndBrush.second);
}

QColor ModelCurvePlot::srcCurveColor() const
{
    return m_sourceCurve->pen().color();
}

void ModelCurvePlot::setSrcCurveColor(const QColor &colour)
{
    m_pens.setPen(m_sourceCurve, autoEqResultPen(colour));
}

Spectrum::Spectrum(QWidget *parent)
    : EqGui(parent), m_legend(attachViewLegend(this)), m_textBox(new ViewTextBox(this)), m_firCurve(attachViewCurve(this))
{
}

Spectrum::~Spectrum() = default;

void Spectrum::setFontColor(const QColor &colour)
{
    setLegendTextColour(m_legend, colour);
    m_textBox->textColour = colour;
}

void Spectrum::setFontBackground(const QBrush &brush)
{
    m_legend->setBackgroundBrush(brush);
    m_textBox->background = brush;
}

// The curve receives only the faded pen, so the colour is stored as given for firCurveColor to
// return.
void Spectrum::setFirCurveColor(const QColor &colour)
{
    m_firCurveColor = colour;
    const auto penAndBrush = OstGui::penAndBrushFor(colour);
    m_firCurve->setPen(OstGui::fadedPen(penAndBrush.first));
    m_firCurve->setBrush(penAndBrush.second);
}

// The curves are attached to m_plot, which must therefore stay declared before them in the class.
ApplyAutoEqWidget::ApplyAutoEqWidget(QWidget *parent)
    : QWidget(parent), m_plot(new ApplyAutoEqPlot(this)), m_modelCurve(attachViewCurve(m_plot)),
      m_firCurve(attachViewCurve(m_plot)), m_targetCurve(attachViewCurve(m_plot)), m_resultCurve(attachViewCurve(m_plot))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_plot);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Apply has the apply role, for which the button box does not emit accepted(), so the button's
    // own click is used. Cancel has the reject role and arrives through rejected(). The widget
    // only passes both on and neither applies nor closes anything.
    connect(buttons->button(QDialogButtonBox::Apply), &QAbstractButton::clicked, this,
            &ApplyAutoEqWidget::acceptRequested);
    connect(buttons, &QDialogButtonBox::rejected, this, &ApplyAutoEqWidget::rejectRequested);
}

ApplyAutoEqWidget::~ApplyAutoEqWidget() = default;

// The pen registry belongs to the plot, though the curve is held here. The given colour is stored
// because the curve may show a faded one.
void ApplyAutoEqWidget::setModelCurveColor(const QColor &colour)
{
    m_modelCurveColor = colour;
    const auto penAndBrush = OstGui::penAndBrushFor(colour);
    m_plot->pens().setPen(m_modelCurve, penAndBrush.first);
    m_modelCurve->setBrush(penAndBrush.second);
}

void ApplyAutoEqWidget::setFirCurveColor(const QColor &colour)
{
    m_firCurveColor = colour;
    const auto penAndBrush = OstGui::penAndBrushFor(colour);
    m_plot->pens().setPen(m_firCurve, penAndBrush.first);
    m_firCurve->setBrush(penAndBrush.second);
}

void ApplyAutoEqWidget::setTargetCurveColor(const QColor &colour)
{
    m_targetCurveColor = colour;
    // A plain pen is 1 wide, which keeps the target thinner than the result curve.
    m_plot->pens().setPen(m_targetCurve, QPen(colour));
}

void ApplyAutoEqWidget::setResultCurveColor(const QColor &colour)
{
    m_resultCurveColor = colour;
    m_plot->pens().setPen(m_resultCurve, autoEqResultPen(colour));
}
