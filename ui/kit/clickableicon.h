#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>

// An icon tinted in one colour, in a second one while the mouse is over it; clicked on a left release inside.
class ClickableIcon : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor colour READ colour WRITE setColour)
    Q_PROPERTY(QColor colourHover READ colourHover WRITE setColourHover)

public:
    // The source image's opaque parts take the colours; its transparency stays.
    explicit ClickableIcon(const QImage &source, QWidget *parent = nullptr);

    QColor colour() const { return m_colour; }
    QColor colourHover() const { return m_colourHover; }
    void setColour(const QColor &colour);
    void setColourHover(const QColor &colour);
    bool isHovered() const { return m_hovered; }

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildPixmaps();
    void showCurrent();

    QImage m_source;
    QColor m_colour{Qt::black};
    QColor m_colourHover{Qt::black};
    QPixmap m_normal;
    QPixmap m_hover;
    bool m_hovered = false;
};
