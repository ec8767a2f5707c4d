#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>

namespace Tav {

// The binary presets of a device-definition database: column 0 name, column 1 data. All rows are fetched.
class BinaryPresetListSqlModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    explicit BinaryPresetListSqlModel(const QSqlDatabase &database, QObject *parent = nullptr);
    ~BinaryPresetListSqlModel() override;

    QByteArray presetData(int row) const;
    QString nameAt(int row) const;
};

} // namespace Tav
