#pragma once

#include <QBrush>
#include <QColor>
#include <QSize>
#include <QWidget>

class QPropertyAnimation;

// An elliptic or square LED filled with a brush; its colour can pulse between two values.
class LedIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit LedIndicator(QWidget *parent = nullptr);

    QColor color() const { return m_brush.color(); }
    void setColor(const QColor &colour);
    QBrush brush() const { return m_brush; }
    // Stops a pulse, sets the brush and repaints.
    void setSteadyBrush(const QBrush &brush);
    // Pulses endlessly between the two colours until setSteadyBrush.
    void startPulse(const QColor &from, const QColor &to, int periodMs);
    QPropertyAnimation *animation() const { return m_animation; }

    QSize ledSize() const { return m_ledSize; }
    void setLedSize(const QSize &size);
    bool squareShape() const { return m_squareShape; }
    void setSquareShape(bool square);

    QSize sizeHint() const override { return m_ledSize; }
    QSize minimumSizeHint() const override { return m_ledSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_ledSize{24, 24};
    QBrush m_brush;
    bool m_squareShape = false;
    QPropertyAnimation *m_animation;
};
