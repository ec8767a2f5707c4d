/*
 * Presents each "eq" item of a preset as a table row with five columns and reports when an edit
 * changes the audible result. The kEqColumns table gives the titles, tags, widths and alignment,
 * while reading and writing go through AbstractTreeTableModel. setData compares the row's state
 * before the write with the new value to decide whether to emit eqEffectivelyChanged.
 */
#include "ui/editing/eqtablemodel.h"

#include "core/dsp/eqband.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <QDebug>
#include <QLocale>
#include <QSize>

namespace {

struct EqColumn
{
    const char *tag;
    const char *title;
    int width;
    bool rightAligned;
};

// The order is the column order, and data, setData and columnsOfTag rely on its positions. Titles
// are only marked for translation here and translated in columnTitle.
const EqColumn kEqColumns[] = {
    {"active", "", 30, true},
    {"eqtype", QT_TRANSLATE_NOOP("EqTableModel", "EQ-Type"), 110, false},
    {"frequency", QT_TRANSLATE_NOOP("EqTableModel", "Frequency"), 85, true},
    {"gain", QT_TRANSLATE_NOOP("EqTableModel", "Gain"), 55, true},
    {"quality", QT_TRANSLATE_NOOP("EqTableModel", "Quality"), 60, true},
};

} // namespace

EqTableModel::EqTableModel(QObject *parent) : AbstractTreeTableModel(QStringLiteral("eq"), parent)
{
    // A new row can change the response without passing through setData.
    connect(this, &QAbstractItemModel::rowsInserted, this, &EqTableModel::eqEffectivelyChanged);
}

int EqTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QString EqTableModel::columnTitle(int column) const
{
    if (column < 0 || column >= 5)
        return {};
    return tr(kEqColumns[column].title);
}

QString EqTableModel::columnTag(int column) const
{
    if (column < 0 || column >= 5)
        return {};
    return QLatin1String(kEqColumns[column].tag);
}

// Gives the first and last column affected by a change of the tag. The type affects the whole row,
// as it decides which cells are editable; "frequency" gives {2, 2}, an unknown tag {-1, -1}.
QPair<int, int> EqTableModel::columnsOfTag(const QString &tag) const
{
    if (tag == QLatin1String("active"))
        return {0, 0};
    if (tag == QLatin1String("eqtype"))
        return {0, columnCount() - 1};
    for (int c = 2; c < 5; ++c)
        if (tag == QLatin1String(kEqColumns[c].tag))
            return {c, c};
    return {-1, -1};
}

QVariant EqTableModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid() && index.column() < 5) {
        const EqColumn &column = kEqColumns[index.column()];
        if (role == Qt::TextAlignmentRole)
            return column.rightAligned ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        if (role == Qt::SizeHintRole)
            return QSize(column.width, 20);
        if (role == Qt::DisplayRole && index.column() == 2) {
            if (const Ost::TreeItem *item = itemAt(index)) {
                const double f = item->value().toDouble();
                const QString unit = item->itemProperties()->unit();
                const QLocale locale;
                // With the unit Hz, 850 is shown as "850 Hz" and 1250 as "1.25 kHz".
                if (f < 1000.0)
                    return locale.toString(f, 'g', 6) + QLatin1Char(' ') + unit;
                return locale.toString(f / 1000.0, 'g', 6) + QStringLiteral(" k") + unit;
            }
        }
    }
    return AbstractTreeTableModel::data(index, role);
}

bool EqTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Read before the write, which may change it.
    const bool wasActive = index.isValid() && this->index(index.row(), 0).data(Qt::DisplayRole).toBool();
    const bool written = AbstractTreeTableModel::setData(index, value, role);
    // Switching a row on or off counts, as does a value in an active row; a new gain in an
    // inactive row does not.
    if (index.isValid() && ((index.column() == 0 && value.toBool() != wasActive) || (index.column() != 0 && wasActive)))
        emit eqEffectivelyChanged();
    return written;
}

bool EqTableModel::isItemEditable(const Ost::TreeItem *item) const
{
    try {
        return Ost::isEqParameterUsed(item);
    } catch (const Ost::Exception &e) {
        // A type beyond the list (the field has 4 bits) from a device or an int-typed description.
        const Ost::TreeItem *row = item->parentItem();
        const int r = row ? row->indexAmongSiblings() : -1;
        // This is asked again and again while the view works, so the warning is limited to once
        // per row.
        if (firstWarningForRow(r))
            qWarning() << "EQ" << r + 1 << "has an unknown type:" << e.what();
        return false;
    }
}
