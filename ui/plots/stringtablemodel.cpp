/*
 * Serves a list of text rows to item views as a flat, read-only table, with horizontal headers
 * taken from one of three label lists. setRows swaps all cells inside a model reset, while
 * setColumnLayout only picks the label list and announces new headers, so either can be called
 * without the other.
 */
#include "ui/plots/stringtablemodel.h"

#include "ui/kit/uiconstants.h"

StringTableModel::StringTableModel(QObject *parent) : QAbstractTableModel(parent) {}

StringTableModel::~StringTableModel() = default;

int StringTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int StringTableModel::columnCount(const QModelIndex &parent) const
{
    // The empty test must come before front(), which needs at least one row.
    return parent.isValid() || m_rows.isEmpty() ? 0 : m_rows.front().size();
}

QVariant StringTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const QStringList &row = m_rows[index.row()];
    return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant StringTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QStringList &labels = m_layout == 1   ? OstGui::pressureHeaderLabels()
                                : m_layout == 2 ? OstGui::levelHeaderLabels()
                                                : OstGui::complexHeaderLabels();
    return section >= 0 && section < labels.size() ? labels[section] : QString();
}

void StringTableModel::setRows(const QList<QStringList> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void StringTableModel::setColumnLayout(int layout)
{
    m_layout = layout;
    // Without rows columnCount() is 0, and the clamp keeps the last section at 0 instead of -1.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
}
