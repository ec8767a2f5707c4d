#pragma once

#include <QTableView>

// A table view that tracks the model row under the mouse, so that a delegate can highlight whole rows.
class RowWiseHoverTableView : public QTableView
{
    Q_OBJECT

public:
    explicit RowWiseHoverTableView(QWidget *parent = nullptr);

    int hoveredRow() const { return m_hoveredRow; }

Q_SIGNALS:
    void hoveredRowChanged(int hoveredRow);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_hoveredRow = -1;
};
