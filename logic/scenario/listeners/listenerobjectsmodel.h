#pragma once

// The listener objects of the scenario ("listener_object"), one object per row made by its object type:
// positions, the five area shapes and averaging groups. New objects get their type's default name, the next
// colour of the colour cycle, a height of 1.6 m and their shape's default geometry rows. A removed object is
// dropped from the averaging groups, then announced, so that the rest of the scenario forgets it. The
// scenario database is the parent. GUI thread only.

#include "logic/scenario/base/abstractpersistentobjectsmodel.h"
#include "logic/scenario/listeners/listenerobject.h"

#include <QList>

namespace Tav {

class AbstractSimulation;
class ListenerAreaObject;
class ListenerAverage;
class Scenario;

class ListenerObjectsModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    static constexpr int objectRole = Qt::UserRole + 2;

    ListenerObjectsModel(Scenario *scenario, AbstractScenarioDb *db);
    ~ListenerObjectsModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Tav::ScenarioDataInconsistency "Unknown ListenerObject type %1" for a type outside 0-6.
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    // The translated default name and tooltip of an object type; empty for an unknown type.
    static QString defaultName(int objectType);
    static QString toolTip(int objectType);

    // The new id, or -1 when nothing was added.
    int addListenerObject(Qem::ListenerObjectType type);
    Scenario *scenario() const { return m_scenario; }
    ListenerObject *listenerAt(int row) const;
    QList<ListenerAreaObject *> listenerAreas() const;
    QList<ListenerAverage *> averages() const;
    // The scenario database's simulation; null without one.
    AbstractSimulation *simulation() const;

    // After the object's rows went: drops it from the averages, then announces listenerRemoved.
    void forgetListener(ListenerObject *object);
    void connectArea(ListenerAreaObject *area);

Q_SIGNALS:
    void distributionExportRequestedFor(Tav::ListenerAreaObject *obj);
    void listenerRemoved(Tav::ListenerObject *object);

private:
    template<typename T> QList<T *> objectsOfType() const;
    int insertListenerObject(QSqlQuery &query, Qem::ListenerObjectType type);

    Scenario *m_scenario;
};

} // namespace Tav
