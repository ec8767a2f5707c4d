#pragma once

// The objects of one scenario table, one per row in the order of their ids. A reload keeps the objects of
// surviving rows and announces only the rows that went, came or changed. Objects are made before the model
// announces a change, so that a failing createObject leaves the model as it was. The scenario database is
// the Qt parent. GUI thread only.

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace Tav {

class AbstractPersistentObject;
class AbstractScenarioDb;

class AbstractPersistentObjectsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Marks the object removed, so that a pending save writes nothing, and deletes it from the event loop.
    static void releaseObject(AbstractPersistentObject *object);
    struct ObjectReleaser
    {
        void operator()(AbstractPersistentObject *object) const { releaseObject(object); }
    };
    using ObjectPtr = std::unique_ptr<AbstractPersistentObject, ObjectReleaser>;

    explicit AbstractPersistentObjectsModel(AbstractScenarioDb *db);
    ~AbstractPersistentObjectsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    virtual ObjectPtr createObject(const QSqlRecord &record) = 0;
    virtual QString tableName() const = 0;
    // The id column first; rows are ordered by it.
    virtual QStringList selectColumns() const = 0;
    virtual void afterReset();

    QSqlDatabase database() const;
    int fileVersion() const;
    AbstractScenarioDb *scenarioDb() const { return m_db; }

    AbstractPersistentObject *objectAt(int row) const;
    int idAt(int row) const;
    int rowOfId(int id) const;

    // insert runs the statements on a fresh query and returns the new id. The new id, or -1 when nothing was
    // added (the transaction rolled back) or the new row is not found after the reload.
    int addObject(const std::function<int(QSqlQuery &)> &insert,
                  const std::function<void(AbstractPersistentObject *)> &onReady,
                  const std::function<void(int)> &onInserted);
    // Both throw Ost::DbSelectFailed when the table does not read, and what createObject throws; the model is
    // unchanged then.
    void reload();
    void resetAndReload();

Q_SIGNALS:
    void objectChanged(int row, const QString &field);

private:
    std::vector<QSqlRecord> readTable();
    ObjectPtr makeObject(const QSqlRecord &record);

    AbstractScenarioDb *m_db;
    std::vector<ObjectPtr> m_objects;
};

// Matching runs of two id sequences: (start in old, start in new, length), ending with a block of length 0 at
// both ends. Among runs of equal length the first found wins.
struct MatchingBlock
{
    int oldStart;
    int newStart;
    int length;
};
std::vector<MatchingBlock> matchingBlocks(const QVector<int> &oldIds, const QVector<int> &newIds);

} // namespace Tav
