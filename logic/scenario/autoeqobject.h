#pragma once

// Stand-in: one auto-EQ row read and written as a whole; its bands and curves come with the simulation.

#include "logic/scenario/abstractpersistentobject.h"

namespace Tav {

class AutoEqsModel;

class AutoEqObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    AutoEqObject(AutoEqsModel *model, const QSqlRecord &row);
    ~AutoEqObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;

private:
    int m_id;
};

} // namespace Tav
