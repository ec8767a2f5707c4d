#pragma once

#include <QSqlTableModel>

#include <memory>

namespace Ost {
class DeviceConfigRepo;
class PresetContext;
} // namespace Ost

namespace Tav {

// The presets of a project database ("presets": id, name, xml, pos).
// Stand-in: rows only; parsing, validation and the preset operations come with the preset list itself.
class PresetListSqlModel : public QSqlTableModel
{
    Q_OBJECT

public:
    PresetListSqlModel(const QString &table, const Ost::DeviceConfigRepo *repository,
                       std::shared_ptr<Ost::PresetContext> context, QObject *parent,
                       const QSqlDatabase &database);
    ~PresetListSqlModel() override;

    // Fetches every row, so that no statement stays open.
    bool select() override;
    // Sets the table again after a schema upgrade changed it.
    void refreshTable();

private:
    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<Ost::PresetContext> m_context;
};

} // namespace Tav
