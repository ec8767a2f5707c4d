#pragma once

// The table of a device's user presets: Copy and Paste through the clipboard, a context menu with the clicked
// preset's own actions (OstGui::RowActionsRole), and drags that move within the view and copy from elsewhere.
// Only user-preset drags (Tav::UserPresetMimeData) are let in. GUI thread.

#include <QPointer>
#include <QTableView>

class QAction;
class QItemSelectionModel;

class UserPresetTableView : public QTableView
{
    Q_OBJECT

public:
    explicit UserPresetTableView(QWidget *parent = nullptr);

    // Copying is off until enabled: the Copy action is shown only then, and enabled while rows are selected.
    void setCopyEnabled(bool enabled);
    bool canCopy() const;

    QAction *copyAction() const { return m_copyAction; }
    QAction *pasteAction() const { return m_pasteAction; }

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

public Q_SLOTS:
    void copySelection();
    void paste();
    void updatePasteEnabled();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateCopyEnabled();
    Qt::DropAction dropActionFor(const QDropEvent *event) const;

    QAction *m_copyAction;
    QAction *m_pasteAction;
    QPointer<QItemSelectionModel> m_watchedSelection;
    bool m_copyEnabled = false;
};
