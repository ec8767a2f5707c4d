#include "logic/persistence/presetlistsqlmodel.h"

#include "core/preset/presetcontext.h"

namespace Tav {

PresetListSqlModel::PresetListSqlModel(const QString &table, const Ost::DeviceConfigRepo *repository,
                                       std::shared_ptr<Ost::PresetContext> context, QObject *parent,
                                       const QSqlDatabase &database)
    : QSqlTableModel(parent, database), m_repository(repository), m_context(std::move(context))
{
    setTable(table);
}

PresetListSqlModel::~PresetListSqlModel() = default;

bool PresetListSqlModel::select()
{
    if (!QSqlTableModel::select())
        return false;
    while (canFetchMore())
        fetchMore();
    return true;
}

void PresetListSqlModel::refreshTable()
{
    setTable(tableName());
}

} // namespace Tav
