#pragma once

// Paints and edits the cells of the device table by their cell kind (the model's cell-kind role): value lists
// that drop down at once, pseudo buttons, the busy animation of a connection, the warning sign of a name,
// action buttons and the gear button with a device's menu. Index widgets go to the view, at most one per
// cell. GUI thread.

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QComboBox;

class KyrDeviceOverviewDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The view becomes the parent; the delegate installs itself as the view's item delegate.
    explicit KyrDeviceOverviewDelegate(QAbstractItemView *view);

    // Closes the open value list of the cell, if it still exists, without committing.
    void closeEditorAt(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void onValueListActivated(QComboBox *editor);
    void ensureBusyLabel(const QModelIndex &index) const;
    void ensureActionButton(const QModelIndex &index) const;
    void ensureMenuButton(const QModelIndex &index) const;

    QAbstractItemView *m_view;
    // Weak, so that an editor that the view has already deleted is recognised.
    mutable QHash<QPersistentModelIndex, QPointer<QWidget>> m_editors;
};
