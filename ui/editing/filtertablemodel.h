#pragma once

#include "ui/editing/abstracttreetablemodel.h"

// The IIR filters ("filter" items) of an output: active, type, characteristic, frequency, order. The orders
// offered follow the characteristic, and choosing a characteristic first brings the order into its range.
class FilterTableModel : public AbstractTreeTableModel
{
    Q_OBJECT

public:
    explicit FilterTableModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QString columnTitle(int column) const override;
    QString columnTag(int column) const override;
    QPair<int, int> columnsOfTag(const QString &tag) const override;
};
