#pragma once

// Stand-in: the listener objects of the scenario ("listener_object"), one object per row; the kinds per
// object type, their geometry and new objects come with the scenario objects. A removed listener object is
// reported to the manager. GUI thread only.

#include "logic/scenario/abstractpersistentobject.h"
#include "logic/scenario/abstractpersistentobjectsmodel.h"

namespace Tav {

class ListenerObjectsModel;
class Scenario;

class ListenerObject : public AbstractPersistentObject
{
    Q_OBJECT

public:
    ListenerObject(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerObject() override;

    void deleteRows() override;
    void saveRows() override;
    QSqlRecord loadRecord(const QString &alias) override;
    QStringList dependentKeys(const QString &key) override;
    void afterRemoved() override;

    int objectType();
    // Object types 1 to 5: the shaped listener areas.
    bool isListenerArea();
};

class ListenerObjectsModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    ListenerObjectsModel(Scenario *scenario, ScenarioDbManager *manager);
    ~ListenerObjectsModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Tav::ScenarioDataInconsistency "Unknown ListenerObject type %1" for a type outside 0-6.
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    Scenario *scenario() const { return m_scenario; }
    ListenerObject *listenerAt(int row) const;

private:
    Scenario *m_scenario;
};

} // namespace Tav
