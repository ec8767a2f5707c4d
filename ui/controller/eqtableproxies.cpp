/*
 * Two independent proxies for table models. The first swaps rows and columns of a flat source and
 * reports the source's row changes as column changes, keeping no data of its own. The second
 * passes everything through except the text alignment.
 */
#include "ui/controller/eqtableproxies.h"

TransposingProxyModel::TransposingProxyModel(QObject *parent) : QAbstractProxyModel(parent) {}

void TransposingProxyModel::setSourceModel(QAbstractItemModel *source)
{
    // The whole exchange is one reset for the views. The old source is disconnected first, or its
    // later changes would still be reported here against the new one.
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // Each "about to" signal opens a change that its partner closes, as Qt's models require.
        // The source's parent index is ignored because the table has no levels.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertColumns({}, first, last); });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertColumns(); });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) { beginRemoveColumns({}, first, last); });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveColumns(); });
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles) {
                    // Swapping both corners keeps them top left and bottom right: source cells (1,
                    // 2) to (3, 4) become (2, 1) to (4, 3).
                    emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
                });
    }
    endResetModel();
}

QModelIndex TransposingProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    // The index carries no pointer; its position alone is enough for mapToSource().
    return createIndex(row, column);
}

QModelIndex TransposingProxyModel::parent(const QModelIndex &) const
{
    return {};
}

int TransposingProxyModel::rowCount(const QModelIndex &parent) const
{
    return sourceModel() && !parent.isValid() ? sourceModel()->columnCount() : 0;
}

int TransposingProxyModel::columnCount(const QModelIndex &parent) const
{
    return sourceModel() && !parent.isValid() ? sourceModel()->rowCount() : 0;
}

QVariant TransposingProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    // The source's row headers become the column headers and the other way round.
    return sourceModel()->headerData(section, orientation == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal, role);
}

QModelIndex TransposingProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!sourceModel() || !proxyIndex.isValid())
        return {};
    // The cell at row 2, column 5 reads source row 5, column 2; mapFromSource() is the inverse.
    return sourceModel()->index(proxyIndex.column(), proxyIndex.row());
}

QModelIndex TransposingProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceModel() || !sourceIndex.isValid())
        return {};
    return createIndex(sourceIndex.column(), sourceIndex.row());
}

CenteringProxyModel::CenteringProxyModel(QObject *parent) : QIdentityProxyModel(parent) {}

QVariant CenteringProxyModel::data(const QModelIndex &index, int role) const
{
    // Answered before the source is asked, so an alignment of the source's own has no effect.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return QIdentityProxyModel::data(index, role);
}
