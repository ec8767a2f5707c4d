#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// Edits and paints the cells of the tree table models by their CellKindRole: value lists in a combo box that
// writes on every choice, scalars in a spin box with the item's range, resolution and unit, buttons (check boxes,
// remove buttons) as index widgets. It serves the one view that is its parent.
class EqTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit EqTableDelegate(QAbstractItemView *view);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The index widget of a "button" cell.
    virtual QWidget *createButton(const QModelIndex &index) const;

protected:
    // A value too wide for its narrow column is drawn in a smaller font, down to three quarters of the size,
    // before it would be cut.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

protected slots:
    void forceCommit();

private:
    QAbstractItemView *m_view;
};
