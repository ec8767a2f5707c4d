#pragma once

// The auto-EQs of the scenario ("auto_eq"), one object per row in id order, with the insert of a new auto-EQ
// and its default settings. The auto-EQ objects reach the devices, the listeners, the speaker library and the
// simulation through it. The scenario database is the parent. GUI thread only.

#include "logic/scenario/base/abstractpersistentobjectsmodel.h"

#include <QColor>
#include <QVariant>

namespace Tav {

class AbstractSimulation;
class AutoEqObject;
class DevicesModel;
class ListenerObjectsModel;
class SpeakerLibraryModel;

class AutoEqsModel : public AbstractPersistentObjectsModel
{
    Q_OBJECT

public:
    explicit AutoEqsModel(AbstractScenarioDb *db);
    ~AutoEqsModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    ObjectPtr createObject(const QSqlRecord &record) override;
    QString tableName() const override;
    QStringList selectColumns() const override;

    // Set once by the manager; null without a simulation.
    void setSimulation(AbstractSimulation *simulation) { m_simulation = simulation; }
    AbstractSimulation *simulation() const { return m_simulation; }
    // Null for a row out of range.
    AutoEqObject *autoEqAt(int row) const;
    // The scenario database's models; the speaker-library model may be null.
    DevicesModel *devicesModel() const;
    ListenerObjectsModel *listenerObjectsModel() const;
    SpeakerLibraryModel *speakerLibraryModel() const;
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
