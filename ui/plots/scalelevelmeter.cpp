/*
 * Puts a Qwt scale and a level meter side by side and passes most calls straight to the meter.
 * Range changes go to both, so that numbers and bar agree. The ends of the scale are matched to
 * the bar when the widget is shown.
 */
#include "ui/plots/scalelevelmeter.h"

#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>

#include <QHBoxLayout>
#include <QMouseEvent>

namespace {

// Space left free above and below the bar; alignScale finds it again through the meter's contents
// rectangle.
constexpr int meterTopMargin = 8;
constexpr int meterBottomMargin = 6;
constexpr int minorStepsPerMajor = 5;

} // namespace

// Both children are created without a parent; adding them to the layout makes this widget their
// parent and owner.
ScaleLevelMeter::ScaleLevelMeter(QWidget *parent)
    : QWidget(parent), m_scale(new QwtScaleWidget(QwtScaleDraw::LeftScale)), m_meter(new LevelMeter)
{
    m_meter->setOrientation(Qt::Vertical);
    m_meter->setContentsMargins(0, meterTopMargin, 0, meterBottomMargin);
    // With no margin and no spacing, the scale's line stands directly beside the meter.
    m_scale->setMargin(0);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scale);
    layout->addWidget(m_meter);
}

double ScaleLevelMeter::level() const
{
    return m_meter->level();
}

double ScaleLevelMeter::emptyLevel() const
{
    return m_meter->emptyLevel();
}

void ScaleLevelMeter::setRange(double min, double max, int majorSteps)
{
    m_meter->setRange(min, max);
    QwtLinearScaleEngine engine(10);
    // The division keeps min and max as its ends and puts ticks at round values: -60 to 0 with 6
    // major steps gives a tick every 10 and a minor one every 2.
    m_scale->setScaleDiv(engine.divideScale(min, max, majorSteps, minorStepsPerMajor));
}

// Changes the scale alone; the caller keeps its interval equal to the meter's range.
void ScaleLevelMeter::setScaleDiv(const QwtScaleDiv &div)
{
    m_scale->setScaleDiv(div);
}

void ScaleLevelMeter::setScaleDraw(QwtScaleDraw *draw)
{
    m_scale->setScaleDraw(draw);
}

void ScaleLevelMeter::setColorScheme(const QColor &colorLow, const QColor &colorMid, const QColor &colorHigh,
                                     double sectionColorMid)
{
    m_meter->setColorScheme(colorLow, colorMid, colorHigh, sectionColorMid);
}

void ScaleLevelMeter::setLevel(double level)
{
    m_meter->setLevel(level);
}

void ScaleLevelMeter::setWidth(int width)
{
    m_meter->setWidth(width);
}

void ScaleLevelMeter::setCornerRadius(double radius)
{
    m_meter->setCornerRadius(radius);
}

void ScaleLevelMeter::setInverted(bool inverted)
{
    m_meter->setInverted(inverted);
}

void ScaleLevelMeter::setPeakHold(LevelMeter::PeakHoldMode mode)
{
    m_meter->setPeakHold(mode);
}

void ScaleLevelMeter::setLeftSideUnrounded(bool unrounded)
{
    m_meter->setLeftSideUnrounded(unrounded);
}

void ScaleLevelMeter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The positions alignScale reads are settled once the layout has run, which is the case by
    // now. It is called only here, so it uses the inversion set at the time of showing.
    alignScale();
}

void ScaleLevelMeter::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // The release reaches the widget that got the press, wherever it happens: only one over the widget
    // counts.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked();
}

// The scale's first and last ticks level with the ends of the bar.
void ScaleLevelMeter::alignScale()
{
    const QRect meterRect = m_meter->contentsRect();
    const QRect scaleRect = m_scale->contentsRect();
    // Each contents rectangle is in its child's own coordinates, so both are mapped to this widget
    // before they are compared.
    const QPoint meterTop = m_meter->mapTo(this, meterRect.topLeft());
    const QPoint meterBottom = m_meter->mapTo(this, meterRect.bottomLeft());
    const QPoint scaleTop = m_scale->mapTo(this, scaleRect.topLeft());
    const QPoint scaleBottom = m_scale->mapTo(this, scaleRect.bottomLeft());
    const int e = m_meter->isInverted() ? 1 : 0;
    // The + 1 is there because a QRect's bottom is its last row inside. For children 100 high, the
    // bar runs from row 8 to row 93 and the scale from 0 to 99, which gives 8 at the top and 99 -
    // 93 + 1 = 7 at the bottom, or 9 and 8 when inverted.
    m_scale->setBorderDist(e + meterTop.y() - scaleTop.y(), e + scaleBottom.y() - meterBottom.y() + 1);
}
