#pragma once

#include "ui/editing/filtertablemodel.h"

// The IIR filter list of an output in the designer's crossover tab: the filter table with the highest order a
// user may later choose and a remove button. A controller offers one user-controllable filter per filter type;
// a further special filter of a type already taken is surplus and marked so.
class KyrDeveloperFilterTableModel : public FilterTableModel
{
    Q_OBJECT

public:
    explicit KyrDeveloperFilterTableModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QString columnTitle(int column) const override;
    QString columnTag(int column) const override;
    QPair<int, int> columnsOfTag(const QString &tag) const override;

    // Special, with a special row of the same filter type before it.
    bool isSurplusRow(int row) const;
};
