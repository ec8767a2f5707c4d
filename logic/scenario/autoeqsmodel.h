#pragma once

// Stand-in: the auto-EQs of the scenario ("auto_eq"), with the insert of a new auto-EQ and its default filter
// settings. Computing the curves comes with the simulation.

#include "logic/scenario/abstractpersistentobjectsmodel.h"

#include <QColor>
#include <QVariant>

namespace Tav {

class AbstractSimulation;

class AutoEqsModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    explicit AutoEqsModel(ScenarioDbManager *manager);
    ~AutoEqsModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    void setSimulation(AbstractSimulation *simulation) { m_simulation = simulation; }
    AbstractSimulation *simulation() const { return m_simulation; }
    // Reloads once when an auto-EQ names the removed listener object.
    void forgetListener(QObject *listenerObject);
    // A new row with the default filter settings; NULL listener for an invalid value. The new id; throws
    // Ost::DbTransactionFailed.
    static int insertAutoEq(QSqlQuery &query, const QString &name, const QVariant &listener,
                            const QColor &colour);

private:
    AbstractSimulation *m_simulation = nullptr;
};

} // namespace Tav
