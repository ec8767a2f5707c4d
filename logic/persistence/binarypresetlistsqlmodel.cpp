/*
 * Loads the names and data of all binary presets at construction and serves them by row.
 */
#include "logic/persistence/binarypresetlistsqlmodel.h"

namespace Tav {

BinaryPresetListSqlModel::BinaryPresetListSqlModel(const QSqlDatabase &database, QObject *parent)
    : QSqlQueryModel(parent)
{
    setQuery(QStringLiteral("SELECT name, data FROM binary_presets;"), database);
    // SQLite reports no result size, so the model fetches in batches; without this loop rowCount
    // could fall short.
    while (canFetchMore())
        fetchMore();
}

BinaryPresetListSqlModel::~BinaryPresetListSqlModel() = default;

QByteArray BinaryPresetListSqlModel::presetData(int row) const
{
    return data(index(row, 1)).toByteArray();
}

QString BinaryPresetListSqlModel::nameAt(int row) const
{
    return data(index(row, 0)).toString();
}

} // namespace Tav
