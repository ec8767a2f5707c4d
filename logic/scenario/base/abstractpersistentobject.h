#pragma once

// base/: what every scenario object stands on: the persistence base and its table model, the scenario
// database as the objects see it with its schema and records, the scenario row, the actions, the signal
// filter and the seam to the simulation above. It includes no other room.

// One scenario object stored as rows of the scenario database: a main row (alias ""), rows joined to it under
// aliases, and member relations. Values are read and written by key:
//   "calc.<name>"              computed, never stored
//   "m2m.<rel>"                the member ids of a relation (QVector<int>)
//   "m2m.<rel>.<row>.<column>" one column of a cached member row, by the row's index
//   "<alias>.<column>"         a column of a joined row
//   "<column>"                 a column of the main row
// Changes are written 100 ms after the last one, inside a transaction. A save that failed keeps the object
// dirty: the next save or flush writes it again, and a reload does not overwrite its cached values. Owned by
// its model, which is its Qt parent. GUI thread only.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <functional>
#include <utility>

namespace Tav {

class AbstractPersistentObjectsModel;
class AbstractScenarioDb;

class AbstractPersistentObject : public QObject
{
    Q_OBJECT

public:
    static constexpr int saveDelayMs = 100;

    struct CachedRow
    {
        QSqlRecord record;
        bool loaded = false;
    };

    // The record may hold only some columns of the main row; the rest is read on first use.
    AbstractPersistentObject(AbstractPersistentObjectsModel *model, const QSqlRecord &mainRow);
    ~AbstractPersistentObject() override;

    virtual bool isPermanent() const;
    virtual bool isRemovable() const;
    virtual void flushPending();
    virtual void deleteRows() = 0;
    virtual void saveRows() = 0;
    // What the last saveRows wrote went with a rollback; the object's own unsaved state is to be kept.
    virtual void writeRolledBack();
    virtual QSqlRecord loadRecord(const QString &alias) = 0;
    virtual QSqlQuery memberQuery(const QString &rel);
    virtual QStringList dependentKeys(const QString &key) = 0;
    virtual QStringList memberColumns(const QString &rel);
    virtual void adjustValue(const QString &key, QVariant &value);
    virtual void aboutToSetValue(const QString &key, const QVariant &value);
    virtual void afterValueSet(const QString &key, const QVariant &value);
    virtual void afterRemoved();
    virtual QVariant calcValue(const QString &name);
    virtual QSet<QString> setCalcValue(const QString &name, const QVariant &value);
    virtual std::pair<QSet<QString>, QVariant> writeCalc(const QString &name, const QVariant &value);
    // The row of a member that a written id list adds: here only the id, in the first of memberColumns.
    virtual QSqlRecord newMemberRow(const QString &rel, int memberId);

    QVariant value(const QString &key);
    QVariant valueAt(int column);
    int id();
    QSqlRecord &record(const QString &alias);
    QVector<int> memberRecords(const QString &rel);
    QVector<QSqlRecord> &cachedMemberRecords(const QString &rel);
    void forgetMemberRecords(const QString &rel);

    // Returns the value as stored, after adjustValue.
    QVariant setValue(const QString &key, const QVariant &value);
    std::pair<QSet<QString>, QVariant> applyValue(const QString &key, QVariant value);
    QSet<QString> storeValue(const QString &key, const QVariant &value);
    void writeField(const QString &key, const QVariant &value);
    // A freshly read main row; ignored while this object has unsaved changes.
    void refresh(const QSqlRecord &record);

    void remove();
    // fn and a pending save in one transaction. Any Ost::Exception rolls it back and is logged; false then.
    bool runSql(const std::function<void()> &fn);
    // Writes unsaved changes now, inside the caller's transaction; throws Ost::DbTransactionFailed.
    void stopSaveTimer();
    void startSaveTimer();

    // Unsaved changes: a save is due or the last one failed.
    bool hasUnsavedChanges() const;
    bool isRemoved() const { return m_removed; }
    void markRemoved() { m_removed = true; }

    AbstractPersistentObjectsModel *model() const { return m_model; }
    AbstractScenarioDb *scenarioDb() const;

public Q_SLOTS:
    void save();

Q_SIGNALS:
    void somethingChanged(const QString &column);

private:
    CachedRow &cachedRow(const QString &alias);
    QVector<QSqlRecord> &membersOf(const QString &rel);
    void noteFailedSave(const QString &text);

    AbstractPersistentObjectsModel *m_model;
    QTimer m_saveTimer;
    QMap<QString, CachedRow> m_rows;
    QMap<QString, QVector<QSqlRecord>> m_members;
    // What a failed member query gave; never cached.
    QVector<QSqlRecord> m_unreadMembers;
    bool m_removed = false;
    bool m_saveFailed = false;
};

// A QVector<int> from a value of that type or a list of integers; empty when it does not convert.
QVector<int> toIdVector(const QVariant &value);

} // namespace Tav
