#pragma once

// The device table: crossover presets dragged from the program's preset lists can be dropped onto a device
// row (the model decides and asks for the upload), and an open value list closes when another cell becomes
// current. GUI thread.

#include "ui/kit/fixedrelativecolumnsizetableview.h"

class DeviceManagerTableView : public FixedRelativeColumnSizeTableView
{
    Q_OBJECT

public:
    explicit DeviceManagerTableView(QWidget *parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected Q_SLOTS:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
};
