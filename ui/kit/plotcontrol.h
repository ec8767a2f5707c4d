#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;

// A small control panel floating over a plot at one of its corners, faded until the mouse is over it.
class PlotControl : public QWidget
{
    Q_OBJECT

public:
    enum Anchor
    {
        TopLeft = 0,
        TopRight = 1,
        BottomRight = 2
    };

    explicit PlotControl(QWidget *parent);

    int anchor() const { return m_anchor; }
    // Places the control; any anchor but top-left follows the parent's resizes.
    void setAnchor(int anchor);
    double opacity() const;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QGraphicsOpacityEffect *m_effect;
    int m_anchor = TopLeft;
};
