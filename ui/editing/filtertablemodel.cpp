/*
 * Presents the filters of an output as a five-column table and keeps a filter's order within what
 * its characteristic allows. One static table supplies the tag, title and width of a column, and
 * its entry order is the column order that the fixed indexes 2 and 4 rely on. The rule works on
 * both sides: data() trims the orders offered, and setData() corrects the stored order before it
 * hands a new characteristic to the base class. Other roles and the storing itself go to
 * AbstractTreeTableModel.
 */
#include "ui/editing/filtertablemodel.h"

#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <QDebug>
#include <QSize>

namespace {

struct FilterColumn
{
    const char *tag;
    const char *title;
    int width;
};

// The titles are only marked for translation here; tr() looks them up when columnTitle() is
// called. The context string must equal the class name, or that lookup finds no translation.
const FilterColumn kFilterColumns[] = {
    {"active", "", 30},
    {"filtertype", QT_TRANSLATE_NOOP("FilterTableModel", "Filter Type"), 90},
    {"characteristic", QT_TRANSLATE_NOOP("FilterTableModel", "Characteristic"), 90},
    {"frequency", QT_TRANSLATE_NOOP("FilterTableModel", "Frequency"), 80},
    {"order", QT_TRANSLATE_NOOP("FilterTableModel", "Order"), 50},
};

// Raw numbers of the "characteristic" item. 0 and 2 need no constant because they put no limit on
// the order; 3 also serves data() as the highest known number.
constexpr int kBessel = 1;
constexpr int kLinkwitzRiley = 3;

// Goes by the type in the item's description, not by the value it holds at the moment. The item
// must not be null.
bool filterCellHoldsNumber(const Ost::TreeItem *item)
{
    const int t = item->itemProperties()->type();
    return t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::Double || t == QMetaType::LongLong
           || t == QMetaType::ULongLong || t == QMetaType::Float;
}

} // namespace

FilterTableModel::FilterTableModel(QObject *parent) : AbstractTreeTableModel(QStringLiteral("filter"), parent) {}

int FilterTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QString FilterTableModel::columnTitle(int column) const
{
    if (column < 0 || column >= 5)
        return {};
    return tr(kFilterColumns[column].title);
}

QString FilterTableModel::columnTag(int column) const
{
    if (column < 0 || column >= 5)
        return {};
    return QLatin1String(kFilterColumns[column].tag);
}

QPair<int, int> FilterTableModel::columnsOfTag(const QString &tag) const
{
    if (tag == QLatin1String("active"))
        return {0, 0};
    // A changed filter type concerns the whole row. columnCount() is virtual, so a subclass with
    // seven columns gets 0 to 6 here without overriding this case.
    if (tag == QLatin1String("filtertype"))
        return {0, columnCount() - 1};
    for (int c = 2; c < 5; ++c)
        if (tag == QLatin1String(kFilterColumns[c].tag))
            return {c, c};
    return {-1, -1};
}

QVariant FilterTableModel::data(const QModelIndex &index, int role) const
{
    // Columns from 5 on can only come from a subclass and have no entry in kFilterColumns, so they
    // must leave before that table is indexed.
    if (!index.isValid() || index.column() >= 5)
        return AbstractTreeTableModel::data(index, role);
    if (role == Qt::SizeHintRole)
        return QSize(kFilterColumns[index.column()].width, 20);
    if (role == Qt::TextAlignmentRole) {
        const Ost::TreeItem *item = itemAt(index);
        if (item && filterCellHoldsNumber(item))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // Starts from the base class's full list and drops what the row's characteristic forbids. Of
    // the texts 1 to 16, Linkwitz-Riley keeps 2, 4 and so on up to 16, and Bessel keeps 1 to 10. A
    // row without a characteristic is not limited.
    if (role == ValueTextsRole && index.column() == 4) {
        const QVariant all = AbstractTreeTableModel::data(index, role);
        const Ost::TreeItem *row = itemAtRow(index.row());
        if (!all.isValid() || !row || !row->hasChild(QStringLiteral("characteristic")))
            return all;
        const int characteristic = row->childValue(QStringLiteral("characteristic")).toInt();
        if (characteristic < 0 || characteristic > kLinkwitzRiley) {
            // An int-typed description or a device can hold more than the four known characteristics.
            if (firstWarningForRow(index.row()))
                qWarning() << "Filter" << index.row() + 1 << "has an unknown characteristic" << characteristic
                           << "- all orders offered";
            return all;
        }
        if (characteristic != kBessel && characteristic != kLinkwitzRiley)
            return all;
        QStringList kept;
        for (const QString &text : all.toStringList()) {
            const int order = text.toInt();
            if (characteristic == kLinkwitzRiley ? order % 2 == 0 : order <= 10)
                kept.append(text);
        }
        return kept;
    }
    return AbstractTreeTableModel::data(index, role);
}

bool FilterTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (index.isValid() && index.column() == 2 && (role == Qt::EditRole || role == RawValueRole)) {
        const Ost::TreeItem *row = itemAtRow(index.row());
        const Ost::TreeItem *cell = itemAt(index);
        if (row && cell && row->hasChild(QStringLiteral("order"))) {
            // The table's value-list editor writes the list index, a text editor the name.
            int chosen = -1;
            // A name missing from the list gives -1, and a number outside it fails the bounds
            // checks below; either way the order is left alone.
            const QStringList names = cell->itemProperties()->valueList();
            if (value.userType() == QMetaType::QString)
                chosen = names.indexOf(value.toString());
            else if (cell->itemProperties()->isEnum())
                chosen = value.toInt();
            const int order = row->childValue(QStringLiteral("order")).toInt();
            const bool lr = chosen >= 0 && chosen < names.size() && names.at(chosen) == QLatin1String("Linkwitz-Riley");
            const bool bessel = chosen >= 0 && chosen < names.size() && names.at(chosen) == QLatin1String("Bessel");
            // Linkwitz-Riley moves an odd order up by one, so 5 becomes 6 and 15 becomes 16;
            // Bessel brings 11 to 16 down to 10. The nested call is for column 4 and so does not
            // enter this branch again.
            if (lr && order % 2 != 0)
                setData(this->index(index.row(), 4), order + 1, Qt::EditRole);
            else if (bessel && order >= 11)
                setData(this->index(index.row(), 4), 10, Qt::EditRole);
        }
    }
    return AbstractTreeTableModel::setData(index, value, role);
}
