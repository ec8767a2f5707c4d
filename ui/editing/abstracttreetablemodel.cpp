/*
 * Presents the children of one preset-tree item as table rows. A read turns the index into a cell
 * address made of base address, row tag, row and column tag, finds the tree item there, and lets
 * its item properties decide how the value is shown. Edits are written to the preset at the same
 * address, and its change signals come back as dataChanged or as a reset. Adding and removing rows
 * works on the tree directly, so a guard flag keeps a structure signal from resetting the model in
 * the middle of the operation.
 */
#include "ui/editing/abstracttreetablemodel.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetsubtreeutils.h"
#include "core/preset/treeitem.h"

#include <QDebug>
#include <QLocale>
#include <QStringList>

namespace {

const QString kTreeActiveTag = QStringLiteral("active");

// Types listed here are printed as numbers with their unit by the display role; the rest, apart
// from Booleans and value lists, are shown as plain strings.
bool treeCellHoldsNumber(const Ost::ItemProperties *type)
{
    switch (type->type()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString treeCellKind(const Ost::ItemProperties *type)
{
    // A value list takes precedence over the stored type: an integer with named values has the
    // kind "valuelist", not "int".
    if (!type->valueList().isEmpty())
        return QStringLiteral("valuelist");
    switch (type->type()) {
    case QMetaType::Bool: return QStringLiteral("button");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QStringLiteral("int");
    case QMetaType::Double:
    case QMetaType::Float: return QStringLiteral("scalar");
    case QMetaType::QString: return QStringLiteral("string");
    default: return QStringLiteral("unknown");
    }
}

} // namespace

AbstractTreeTableModel::AbstractTreeTableModel(const QString &rowTag, QObject *parent)
    : QAbstractTableModel(parent), m_rowTag(rowTag)
{
    // Warnings are remembered by row number, and after a reset the same number can stand for
    // another item.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_warnedRows.clear(); });
}

void AbstractTreeTableModel::setPreset(Ost::DPreset *preset, const Ost::TIAddr &baseAddress)
{
    beginResetModel();
    // Drops the old connections first; otherwise binding the same preset again would deliver each
    // signal twice.
    if (m_preset)
        disconnect(m_preset, nullptr, this, nullptr);
    m_preset = preset;
    if (m_baseAddress != baseAddress)
        m_baseAddress = baseAddress;
    if (preset) {
        connect(preset, &Ost::DPreset::valueChanged, this, &AbstractTreeTableModel::onPresetValueChanged);
        connect(preset, &Ost::DPreset::structureChanged, this, &AbstractTreeTableModel::onPresetStructureChanged);
        // The two signals bracket a change of the whole preset and must arrive as a pair, since
        // each endResetModel() needs its beginResetModel().
        connect(preset, &Ost::DPreset::presetAboutToChange, this, &AbstractTreeTableModel::beginResetModel);
        connect(preset, &Ost::DPreset::presetChanged, this, &AbstractTreeTableModel::endResetModel);
    }
    // Runs inside the reset, so a subclass can adjust its own state before views read the new
    // rows.
    presetAttached();
    endResetModel();
}

Ost::TreeItem *AbstractTreeTableModel::baseItem() const
{
    // An empty base address is the state clear() leaves behind: the model has no base item and
    // therefore no rows.
    if (m_baseAddress.isEmpty())
        return nullptr;
    return Ost::itemIfPresent(m_preset, m_baseAddress);
}

Ost::TIAddr AbstractTreeTableModel::rowAddress(int row) const
{
    return Ost::TIAddr{m_baseAddress, m_rowTag, row};
}

Ost::TIAddr AbstractTreeTableModel::cellAddress(int row, const QString &tag) const
{
    return Ost::TIAddr{m_baseAddress, m_rowTag, row, tag};
}

Ost::TreeItem *AbstractTreeTableModel::itemAtRow(int row) const
{
    if (m_baseAddress.isEmpty() || row < 0)
        return nullptr;
    return Ost::itemIfPresent(m_preset, rowAddress(row));
}

Ost::TreeItem *AbstractTreeTableModel::itemAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    const QString tag = columnTag(index.column());
    if (tag.isEmpty() || m_baseAddress.isEmpty() || index.row() < 0)
        return nullptr;
    return Ost::itemIfPresent(m_preset, cellAddress(index.row(), tag));
}

bool AbstractTreeTableModel::isRowActive(int row) const
{
    const Ost::TreeItem *item = itemAtRow(row);
    // A row whose item has no "active" child counts as inactive too.
    return item && item->hasChild(kTreeActiveTag) && item->childValue(kTreeActiveTag).toBool();
}

void AbstractTreeTableModel::setRowValue(int row, const QString &childTag, const QVariant &value)
{
    if (!m_preset)
        return;
    m_preset->setValue(cellAddress(row, childTag), value, false);
    // The preset's own signal refreshes just the columns that columnsOfTag() names; this covers
    // the rest of the row.
    emitRowChanged(row);
}

void AbstractTreeTableModel::emitRowChanged(int row)
{
    // Callers may pass -1 or a row that has since gone; both fail the range check and emit
    // nothing.
    if (row >= 0 && row < rowCount() && columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void AbstractTreeTableModel::setHighlightedRow(int row)
{
    emitRowChanged(m_highlightedRow);
    m_highlightedRow = row;
    emitRowChanged(m_highlightedRow);
}

bool AbstractTreeTableModel::canAddElement() const
{
    const Ost::TreeItem *base = baseItem();
    return base && base->canAddChild(m_rowTag);
}

bool AbstractTreeTableModel::canRemoveElement() const
{
    const Ost::TreeItem *base = baseItem();
    return base && base->canRemoveChild(m_rowTag);
}

int AbstractTreeTableModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, and Qt expects a table model to report zero rows below a valid
    // parent.
    if (parent.isValid())
        return 0;
    const Ost::TreeItem *base = baseItem();
    return base ? base->childCount(m_rowTag) : 0;
}

bool AbstractTreeTableModel::firstWarningForRow(int row) const
{
    if (m_warnedRows.contains(row))
        return false;
    m_warnedRows.insert(row);
    return true;
}

QVariant AbstractTreeTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // These roles do not need the cell's item, so they are answered before the lookup and work in
    // columns without a tag as well.
    switch (role) {
    case ButtonKindRole: return QStringLiteral("checkbox");
    case RowRole: return index.row();
    case HighlightedRole: return index.row() == m_highlightedRow;
    case SampleRateRole: return Ost::presetSampleRate(m_preset);
    // An invalid check state keeps Qt's item views from drawing a check box of their own.
    case Qt::CheckStateRole: return {};
    default: break;
    }
    const Ost::TreeItem *item = itemAt(index);
    if (!item)
        return {};
    const Ost::ItemProperties *type = item->itemProperties();
    const bool hasList = !type->valueList().isEmpty();
    switch (role) {
    case Qt::DisplayRole: {
        if (type->type() == QMetaType::Bool)
            return item->value().toBool();
        if (hasList)
            return item->valueText();
        if (!treeCellHoldsNumber(type))
            return item->value().toString();
        QLocale locale;
        // Numbers get six significant digits and no group separators: with an English locale and
        // the unit Hz, 12345.678 is shown as "12345.7 Hz".
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString number = locale.toString(item->value().toDouble(), 'g', 6);
        return type->unit().isEmpty() ? number : number + QLatin1Char(' ') + type->unit();
    }
    case Qt::EditRole: return hasList ? QVariant(item->valueText()) : item->value();
    case BinaryValueRole:
        if (!hasList)
            return {};
        // A value without a binary form gives an empty answer, because an exception must not
        // escape into the Qt code that calls data().
        try {
            return type->binaryValue(item->value());
        } catch (const Ost::Exception &) {
            return {};
        }
    case CellKindRole: return treeCellKind(type);
    case MinimumRole:
    case MaximumRole: {
        const QPair<double, double> range = m_preset->recommendedRange(cellAddress(index.row(), type->xmlTag()));
        return role == MinimumRole ? range.first : range.second;
    }
    // The step is the inverse of the type's factor: a factor of 100 gives 0.01.
    case ResolutionRole: return 1.0 / type->factor();
    case SuffixRole: return QStringLiteral(" ") + type->unit();
    case ValueTextsRole: return type->valueList();
    case ValueDataRole: {
        if (!hasList)
            return {};
        // An enumeration's data are positions, so three texts give 0, 1 and 2; other value lists
        // use the texts themselves as data.
        if (!type->isEnum())
            return data(index, ValueTextsRole);
        QVariantList indices;
        for (int i = 0; i < type->valueList().size(); ++i)
            indices.append(i);
        return indices;
    }
    case RawValueRole: return item->value();
    default: return {};
    }
}

bool AbstractTreeTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const Ost::TreeItem *item = itemAt(index);
    if (!index.isValid() || (role != Qt::EditRole && role != RawValueRole) || !m_preset || !item)
        return false;
    try {
        QVariant v = value;
        // The edit role shows an enumeration's text; the preset stores its position.
        const Ost::ItemProperties *type = item->itemProperties();
        // Only text is translated; a number is taken to be the position already.
        if (type->isEnum() && v.userType() == QMetaType::QString)
            v = type->indexOfValue(v.toString());
        return m_preset->setValue(cellAddress(index.row(), columnTag(index.column())), v, true);
    } catch (const Ost::Exception &e) {
        // A refused value is a failed write, not the end of the program.
        qWarning() << "Value" << value << "not written to" << item->xmlTag() << ":" << e.what();
        return false;
    }
}

QVariant AbstractTreeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return columnTitle(section);
    // Rows are numbered from 1 for the user, while the model and the addresses count from 0.
    return section + 1;
}

bool AbstractTreeTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Removing below the family minimum would throw after "active" went off.
    if (count != 1 || parent.isValid() || row < 0 || row >= rowCount() || !canRemoveElement())
        return false;
    // The result is ignored: if column 0 has no item or refuses the value, the row is removed all
    // the same.
    setData(index(row, 0), false, Qt::EditRole);
    Ost::TreeItem *base = baseItem();
    Ost::TreeItem *rowItem = itemAtRow(row);
    if (!base || !rowItem)
        return false;
    // Without the flag, a structureChanged signal from the removal would reset the model between
    // beginRemoveRows() and endRemoveRows().
    m_structureGuard = true;
    beginRemoveRows(QModelIndex(), row, row);
    base->removeChild(rowItem);
    endRemoveRows();
    m_structureGuard = false;
    return true;
}

Qt::ItemFlags AbstractTreeTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    const Ost::TreeItem *item = itemAt(index);
    // A locked cell keeps its editable flag but loses the enabled one; Qt's views open no editor
    // on a disabled cell.
    if (item && !isItemEditable(item))
        f &= ~Qt::ItemIsEnabled;
    return f;
}

int AbstractTreeTableModel::addElement()
{
    // Adding beyond the family maximum would throw between beginInsertRows and endInsertRows.
    if (!canAddElement())
        return -1;
    Ost::TreeItem *base = baseItem();
    const int n = base->childCount(m_rowTag);
    m_structureGuard = true;
    // Clears the flag on each way out of the method, including an exception from the tree calls
    // below.
    struct GuardReset
    {
        bool &flag;
        ~GuardReset() { flag = false; }
    } reset{m_structureGuard};
    beginInsertRows(QModelIndex(), n, n);
    Ost::TreeItem *row = base->addChild(m_rowTag);
    // Set before endInsertRows(), so views find the row already active when they first read it.
    if (row->hasChild(kTreeActiveTag))
        row->setChildValue(kTreeActiveTag, true);
    endInsertRows();
    if (n == 0)
        emit dataChanged(index(0, 0), index(0, 0));
    return n;
}

void AbstractTreeTableModel::clear()
{
    beginResetModel();
    // With the address empty, rowCount() is zero, and the handlers for value and structure changes
    // leave without emitting anything.
    m_baseAddress = Ost::TIAddr();
    endResetModel();
}

void AbstractTreeTableModel::presetAttached() {}

bool AbstractTreeTableModel::isItemEditable(const Ost::TreeItem *) const
{
    return true;
}

// Translates a changed address into cells: the step just below the base names the row, the last
// step names the child. With a base of output 0 and the row tag "eq", a change at output 0, eq 3,
// "gain" refreshes row 3 in the columns that depend on "gain".
void AbstractTreeTableModel::onPresetValueChanged(const Ost::TIAddr &address)
{
    if (address.isEmpty())
        return;
    const int rows = rowCount();
    // The sample rate can lie outside the base address, yet SampleRateRole reports it in each row,
    // so this test comes before the address filter.
    if (address.last().tag == QLatin1String("samplerate") && rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0));
    // An address no longer than the base has no row step, and reading one would go past its end.
    if (m_baseAddress.isEmpty() || !address.startsWith(m_baseAddress) || address.size() <= m_baseAddress.size())
        return;
    const Ost::TIAddr::Element &rowStep = address.at(m_baseAddress.size());
    if (rowStep.tag != m_rowTag || rowStep.index < 0 || rowStep.index >= rows)
        return;
    const QPair<int, int> columns = columnsOfTag(address.last().tag);
    if (columns.first >= 0)
        emit dataChanged(index(rowStep.index, columns.first), index(rowStep.index, columns.second));
}

void AbstractTreeTableModel::onPresetStructureChanged(const Ost::TIAddr &parent, Ost::ChangeType,
                                                      const Ost::TIAddr &)
{
    // Relevant are changes directly below the base item or below one of its ancestors, where rows
    // or the base item itself may have come or gone. Changes deeper inside a row do not alter the
    // row count.
    if (m_structureGuard || m_baseAddress.isEmpty() || !m_baseAddress.startsWith(parent))
        return;
    // The tree has already changed at this point, so the rows can no longer be announced one by
    // one and the whole model is reset.
    beginResetModel();
    endResetModel();
}
