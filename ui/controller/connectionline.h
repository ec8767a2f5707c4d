#pragma once

#include <QWidget>

// One half of the bracket under a link button of the main tab: from the button along the middle, then up
// to the input column. Side 0 turns to the left edge, 1 to the right.
class ConnectionLine : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionLine(QWidget *parent = nullptr);

    void setSide(int side);
    int side() const { return m_side; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side = 0;
};
