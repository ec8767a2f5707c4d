#pragma once

#include <QHeaderView>

#include <vector>

// A horizontal header on which only the given sections can be clicked (for sorting) or dragged.
class PartiallySortableHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit PartiallySortableHeaderView(const std::vector<int> &sortableSections, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool isSortableAt(const QPoint &position) const;

    std::vector<int> m_sortableSections;
};
