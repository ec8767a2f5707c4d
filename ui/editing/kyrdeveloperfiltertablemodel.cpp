/*
 * Extends the filter table by a column for the highest order and one for a remove button, and
 * marks special filters whose type an earlier special filter already has. Columns 0 to 4 keep the
 * meaning they have in the base class, so its order limits still apply. The surplus test is worked
 * out afresh from the rows on each request, and the row colour and the tooltip both rest on it.
 * The remove column has no item behind it and is therefore answered here instead of in the base
 * class.
 */
#include "ui/editing/kyrdeveloperfiltertablemodel.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "ui/kit/uiconstants.h"
#include "ui/plots/treetableroles.h"

#include <QCoreApplication>
#include <QDebug>

#include <optional>

namespace {

constexpr int kDevFilterColumns = 7;
constexpr int kDevFilterMaxOrderColumn = 5;
constexpr int kDevFilterRemoveColumn = 6;

const QString &devFilterSpecialTag()
{
    static const QString t = QStringLiteral("is-special");
    return t;
}

const QString &devFilterTypeTag()
{
    static const QString t = QStringLiteral("filtertype");
    return t;
}

// A null row or one without the flag counts as not special, so callers may pass the result of
// itemAtRow() unchecked.
bool isDevFilterSpecialRow(const Ost::TreeItem *row)
{
    return row && row->hasChild(devFilterSpecialTag()) && row->childValue(devFilterSpecialTag()).toBool();
}

// None for a type beyond the description's list, as a device image or an int-typed description may carry.
std::optional<int> devFilterRawType(const Ost::TreeItem *row)
{
    // A row without a type item yields -1, which is an ordinary value to isSurplusRow(): two
    // special rows without a type count as the same type.
    const Ost::TreeItem *type = row->findChild(devFilterTypeTag());
    if (!type)
        return -1;
    try {
        return type->itemProperties()->binaryValue(type->value());
    } catch (const Ost::Exception &) {
        return std::nullopt;
    }
}

} // namespace

KyrDeveloperFilterTableModel::KyrDeveloperFilterTableModel(QObject *parent) : FilterTableModel(parent) {}

int KyrDeveloperFilterTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kDevFilterColumns;
}

QString KyrDeveloperFilterTableModel::columnTitle(int column) const
{
    switch (column) {
    case 1:
        return tr("Type");
    case 3:
        return tr("Freq.");
    case kDevFilterMaxOrderColumn:
        return tr("Max.");
    case kDevFilterRemoveColumn:
        return QString();
    default:
        return FilterTableModel::columnTitle(column);
    }
}

QString KyrDeveloperFilterTableModel::columnTag(int column) const
{
    // The base class knows only columns 0 to 4 and would return an empty tag for this one.
    if (column == kDevFilterMaxOrderColumn)
        return QStringLiteral("max-order");
    if (column == kDevFilterRemoveColumn)
        return QString();
    return FilterTableModel::columnTag(column);
}

QPair<int, int> KyrDeveloperFilterTableModel::columnsOfTag(const QString &tag) const
{
    // The background of the whole row depends on the active flag, so the remove column is
    // included.
    if (tag == QLatin1String("active"))
        return {0, kDevFilterColumns - 1};
    // Covers the order column 4 together with column 5.
    if (tag == QLatin1String("max-order"))
        return {4, kDevFilterMaxOrderColumn};
    return FilterTableModel::columnsOfTag(tag);
}

bool KyrDeveloperFilterTableModel::isSurplusRow(int row) const
{
    const Ost::TreeItem *item = itemAtRow(row);
    if (!isDevFilterSpecialRow(item))
        return false;
    const std::optional<int> type = devFilterRawType(item);
    // A type that cannot be read is not compared at all, so the row is never marked surplus.
    if (!type) {
        if (firstWarningForRow(row))
            qWarning() << "Filter" << row + 1
                       << "has an unknown type:" << item->childValue(devFilterTypeTag());
        return false;
    }
    // Only earlier rows are searched, so the first special filter of a type stays usable. If rows
    // 0, 1 and 2 share a type and row 1 is not special, only row 2 is surplus. An earlier row with
    // an unreadable type holds no value and never equals the one sought.
    for (int r = 0; r < row; ++r) {
        const Ost::TreeItem *before = itemAtRow(r);
        if (isDevFilterSpecialRow(before) && devFilterRawType(before) == type)
            return true;
    }
    return false;
}

QVariant KyrDeveloperFilterTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return FilterTableModel::data(index, role);
    // Decided before the remove column is handled, so the button cell takes the row's colour too.
    // Surplus comes first: an inactive surplus row is shown highlighted, not as disabled.
    if (role == Qt::BackgroundRole) {
        if (isSurplusRow(index.row()))
            return OstGui::highlightRowBackground();
        if (isRowActive(index.row()))
            return QVariant();
        return OstGui::disabledRowBackground();
    }
    if (role == Qt::ToolTipRole && isSurplusRow(index.row())) {
        // A surplus row is known to exist, so only the type item needs a null check; it is missing
        // when the row matched through -1.
        const Ost::TreeItem *type = itemAtRow(index.row())->findChild(devFilterTypeTag());
        return tr("surplus %1 filter unusable in %2 Controller")
            .arg(type ? type->valueText() : QString(), QCoreApplication::applicationName());
    }
    // Must come before the base call, as this column has an empty tag. The two roles tell the view
    // to draw a remove button; other roles give nothing.
    if (index.column() == kDevFilterRemoveColumn) {
        if (role == CellKindRole)
            return QStringLiteral("button");
        if (role == ButtonKindRole)
            return QStringLiteral("remove");
        return QVariant();
    }
    return FilterTableModel::data(index, role);
}

Qt::ItemFlags KyrDeveloperFilterTableModel::flags(const QModelIndex &index) const
{
    // Enabled so that the button can be used, but neither selectable nor editable.
    if (index.isValid() && index.column() == kDevFilterRemoveColumn)
        return Qt::ItemIsEnabled;
    return AbstractTreeTableModel::flags(index);
}
