#pragma once

// A vertical level meter with a numeric scale on its left whose end ticks line up with the ends of the bar.
// It stands wherever a LevelMeter stands: the meter interface and setters are forwarded. GUI thread.

#include "ui/kit/levelmeter.h"

#include <QWidget>

class QwtScaleDiv;
class QwtScaleDraw;
class QwtScaleWidget;

class ScaleLevelMeter : public QWidget, public LevelMeterInterface
{
    Q_OBJECT

public:
    explicit ScaleLevelMeter(QWidget *parent = nullptr);

    double level() const override;
    // The level at the empty end of the bar: the range start, or its end when inverted.
    double emptyLevel() const;

    // The meter's range, and a base-10 linear division of the scale into at most majorSteps major steps
    // (0: the engine chooses) of 5 minor steps each.
    void setRange(double min, double max, int majorSteps);
    void setScaleDiv(const QwtScaleDiv &div);
    // Taken over by the scale widget.
    void setScaleDraw(QwtScaleDraw *draw);

    LevelMeter *meter() const { return m_meter; }
    QwtScaleWidget *scaleWidget() const { return m_scale; }

public Q_SLOTS:
    void setColorScheme(const QColor &colorLow, const QColor &colorMid, const QColor &colorHigh,
                        double sectionColorMid) override;
    void setLevel(double level) override;
    void setWidth(int width);
    void setCornerRadius(double radius);
    void setInverted(bool inverted);
    void setPeakHold(LevelMeter::PeakHoldMode mode);
    void setLeftSideUnrounded(bool unrounded);

Q_SIGNALS:
    void clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void alignScale();

    QwtScaleWidget *m_scale;
    LevelMeter *m_meter;
};
