#pragma once

// The project's presets as a list. Its context menu and Ctrl+Shift with the arrow keys ask to move or delete
// a preset; the owner carries it out. A right click opens the menu without changing the current row.

#include <QListView>

class QMenu;

class KyrPresetListView : public QListView
{
    Q_OBJECT

public:
    explicit KyrPresetListView(QWidget *parent = nullptr);

    void selectRow(int row);
    // The context menu's entries for the row, parented to the menu.
    void fillContextMenu(QMenu *menu, int row);

Q_SIGNALS:
    void sigCurrentChanged(QModelIndex current, QModelIndex previous);
    void deleteRequested(int row);
    void presetSwapRequested(int rowA, int rowB);

protected Q_SLOTS:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
