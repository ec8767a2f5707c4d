#pragma once

#include "ui/editing/abstracttreetablemodel.h"

// The parametric EQs ("eq" items) of a preset item: active, type, frequency, gain, quality.
class EqTableModel : public AbstractTreeTableModel
{
    Q_OBJECT

public:
    explicit EqTableModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Returns the base's result; announces a change of the effective EQ (switched on or off, or a value of an
    // active row).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QString columnTitle(int column) const override;
    QString columnTag(int column) const override;
    QPair<int, int> columnsOfTag(const QString &tag) const override;

signals:
    void eqEffectivelyChanged();

protected:
    // The quality of a first-order type and the gain of a pass or all-pass type are not editable; neither is a
    // cell of a row whose type is out of range.
    bool isItemEditable(const Ost::TreeItem *item) const override;
};
