#pragma once

// The item delegates of the widget kit. Models steer them through the roles of logic/look/itemroles.h.

#include "logic/look/itemroles.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QProgressBar>
#include <QStyledItemDelegate>

class RowWiseHoverTableView;

namespace OstGui {

// Editors chosen per cell ("valuelist", "listmodel", "scalar"), cells that are live buttons ("button",
// "menu"), the read-only look of non-editable cells and optional grid lines. The parent is the view it
// serves.
class FancyTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FancyTableDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // Decimals and single step of a "scalar" editor for the resolution r: max(0, int(-log10 r)) and 10 r;
    // r <= 0 or not finite gives 0 decimals and the fallback step.
    static int scalarDecimals(double resolution);
    static double scalarStep(double resolution, double fallbackStep);

private:
    void commitFromSender();

    QPointer<QAbstractItemView> m_view;
};

// Cell text rendered as rich text.
class HtmlDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit HtmlDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Cells drawn as progress bars from ProgressRole (negative: a plain cell).
class ProgressBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ProgressBarDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QProgressBar *m_styleSource; // hidden child of the view, only the style of the bars
};

// Every cell drawn read-only, so the sheet's hover and edit looks of editable cells do not apply.
class ReadOnlyDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// Wraps a delegate (its parent) with a hover look for the whole row under the mouse and the alert colour of
// selected alert rows; everything else goes to the wrapped delegate.
class RowWiseHoverDelegateDecorator : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    RowWiseHoverDelegateDecorator(QAbstractItemDelegate *wrapped, RowWiseHoverTableView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    QVector<int> paintingRoles() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemDelegate *m_wrapped;
    QPointer<RowWiseHoverTableView> m_view;
};

} // namespace OstGui
