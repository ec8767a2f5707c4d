#pragma once

#include "ui/editing/eqtablemodel.h"

// The EQ table with a remove button per row in column 5, enabled while the family minimum is not reached.
class DynamicEqTableModel : public EqTableModel
{
    Q_OBJECT

public:
    explicit DynamicEqTableModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QString columnTitle(int column) const override;
    QString columnTag(int column) const override;
    QPair<int, int> columnsOfTag(const QString &tag) const override;
};
