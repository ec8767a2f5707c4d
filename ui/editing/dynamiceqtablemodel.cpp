/*
 * Adds a sixth column with a remove button to the rows of EqTableModel. Each override answers for
 * column 5 itself and hands the other columns to the base class.
 */
#include "ui/editing/dynamiceqtablemodel.h"

DynamicEqTableModel::DynamicEqTableModel(QObject *parent) : EqTableModel(parent) {}

int DynamicEqTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant DynamicEqTableModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && index.column() == 5) {
        if (role == CellKindRole)
            return QStringLiteral("button");
        if (role == ButtonKindRole)
            return QStringLiteral("remove");
    }
    return EqTableModel::data(index, role);
}

Qt::ItemFlags DynamicEqTableModel::flags(const QModelIndex &index) const
{
    // canRemoveElement takes no row, so the buttons of all rows are enabled or disabled together.
    if (index.isValid() && index.column() == 5)
        return canRemoveElement() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    return EqTableModel::flags(index);
}

QString DynamicEqTableModel::columnTitle(int column) const
{
    return column == 5 ? QString() : EqTableModel::columnTitle(column);
}

QString DynamicEqTableModel::columnTag(int column) const
{
    return column == 5 ? QString() : EqTableModel::columnTag(column);
}

QPair<int, int> DynamicEqTableModel::columnsOfTag(const QString &tag) const
{
    // Both tags map to a pair that takes in the button column.
    if (tag == QLatin1String("active") || tag == QLatin1String("eqtype"))
        return {0, 5};
    return EqTableModel::columnsOfTag(tag);
}
