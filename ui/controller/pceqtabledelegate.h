#pragma once

// Edits and paints the transposed EQ table of a controller channel: EQ number buttons and Reset buttons, spin
// boxes that write on every step, and the frame around the hovered EQ's column.

#include "ui/editing/eqtabledelegate.h"

class PcEqTableDelegate : public EqTableDelegate
{
    Q_OBJECT

public:
    explicit PcEqTableDelegate(QAbstractItemView *view);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QWidget *createButton(const QModelIndex &index) const override;

    // Single steps of the quality box by its value.
    static const std::vector<std::pair<double, double>> &qualityStepTable();

signals:
    void elementHovered(int eqId);

private:
    QAbstractItemView *m_view;
};
