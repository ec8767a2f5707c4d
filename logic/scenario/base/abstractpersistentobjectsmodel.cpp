/*
 * Keeps one object per table row in id order and brings that list in line with the database. A
 * reload reads the ids, finds the runs that stayed with matchingBlocks, and removes or inserts
 * only the rows between them, so surviving objects keep their identity and are refreshed
 * afterwards. Signals from the objects are passed on as model signals, with the row looked up by
 * id. addObject flushes unsaved objects, inserts and commits in one transaction, then relies on
 * reload to create the new object.
 */
#include "logic/scenario/base/abstractpersistentobjectsmodel.h"

#include "logic/persistence/sqlsingeltontable.h"
#include "logic/scenario/base/abstractpersistentobject.h"
#include "logic/scenario/base/abstractscenariodb.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QSqlError>

namespace Tav {

namespace {

// A run of equal ids, given by its start in each list; length 0 means that none was found.
struct RunFound
{
    int oldStart = 0;
    int newStart = 0;
    int length = 0;
};

// Finds the longest run of consecutive equal ids within two half-open ranges. For 1, 2, 3, 5 and
// 2, 3, 4, 5 it is 2, 3, returned as {1, 0, 2}. Of equally long runs the first one found wins,
// because the comparison is strict.
RunFound longestRun(const QVector<int> &a, int aLo, int aHi, const QVector<int> &b, int bLo, int bHi)
{
    RunFound best{aLo, bLo, 0};
    // Length of the run ending at each position of b, for the previous position of a.
    std::vector<int> previous(size_t(bHi - bLo + 1), 0), current(previous.size(), 0);
    for (int i = aLo; i < aHi; ++i) {
        for (int j = bLo; j < bHi; ++j) {
            // Shifted by one so that the first position of b can look back at slot 0, which stays
            // 0.
            const size_t at = size_t(j - bLo + 1);
            current[at] = a.at(i) == b.at(j) ? previous[at - 1] + 1 : 0;
            if (current[at] > best.length)
                best = RunFound{i - current[at] + 1, j - current[at] + 1, current[at]};
        }
        // The old values need no clearing: the next pass overwrites every slot from 1 up.
        std::swap(previous, current);
    }
    return best;
}

// Splits both ranges around the longest run and treats the left part before the right one, so the
// blocks come out in ascending order in both lists. reload depends on that order.
void collectBlocks(const QVector<int> &a, int aLo, int aHi, const QVector<int> &b, int bLo, int bHi,
                   std::vector<MatchingBlock> &out)
{
    const RunFound run = longestRun(a, aLo, aHi, b, bLo, bHi);
    // Also ends the recursion for an empty range.
    if (run.length == 0)
        return;
    collectBlocks(a, aLo, run.oldStart, b, bLo, run.newStart, out);
    out.push_back(MatchingBlock{run.oldStart, run.newStart, run.length});
    collectBlocks(a, run.oldStart + run.length, aHi, b, run.newStart + run.length, bHi, out);
}

class ModelTransition
{
public:
    // Keeps a transition open for the lifetime of the scope; a null database makes both ends do
    // nothing.
    explicit ModelTransition(AbstractScenarioDb *db) : m_db(db)
    {
        if (m_db)
            m_db->beginTransition();
    }
    ~ModelTransition()
    {
        if (m_db)
            m_db->endTransition();
    }
    ModelTransition(const ModelTransition &) = delete;
    ModelTransition &operator=(const ModelTransition &) = delete;

private:
    AbstractScenarioDb *m_db;
};

} // namespace

std::vector<MatchingBlock> matchingBlocks(const QVector<int> &oldIds, const QVector<int> &newIds)
{
    std::vector<MatchingBlock> blocks;
    collectBlocks(oldIds, 0, oldIds.size(), newIds, 0, newIds.size(), blocks);
    // An empty block at the end of both lists lets reload treat removed or added rows at the tail
    // like any other gap. Old 1, 2, 3 and new 1, 3, 4 give {0, 0, 1}, {2, 1, 1}, {3, 3, 0}.
    blocks.push_back(MatchingBlock{oldIds.size(), newIds.size(), 0});
    return blocks;
}

void AbstractPersistentObjectsModel::releaseObject(AbstractPersistentObject *object)
{
    if (!object)
        return;
    // Marked first, because the object lives on until the event loop deletes it and its save timer
    // may still fire before that.
    object->markRemoved();
    object->deleteLater();
}

AbstractPersistentObjectsModel::AbstractPersistentObjectsModel(AbstractScenarioDb *db)
    : QAbstractTableModel(db), m_db(db)
{
}

AbstractPersistentObjectsModel::~AbstractPersistentObjectsModel() = default;

int AbstractPersistentObjectsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_objects.size());
}

QVariant AbstractPersistentObjectsModel::data(const QModelIndex &index, int role) const
{
    AbstractPersistentObject *object = objectAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (!object) {
            qWarning() << "Failed finding data for index" << index << ", role" << role;
            return QVariant();
        }
        return object->valueAt(index.column());
    // The two user roles give the id, or -1 without an object, and the object pointer itself.
    case Qt::UserRole:
        return object ? object->id() : -1;
    case Qt::UserRole + 1:
        return QVariant::fromValue(object);
    default:
        return QVariant();
    }
}

void AbstractPersistentObjectsModel::afterReset() {}

QSqlDatabase AbstractPersistentObjectsModel::database() const
{
    return m_db->database();
}

int AbstractPersistentObjectsModel::fileVersion() const
{
    return m_db->fileVersion();
}

AbstractPersistentObject *AbstractPersistentObjectsModel::objectAt(int row) const
{
    if (row < 0 || row >= int(m_objects.size()))
        return nullptr;
    return m_objects[size_t(row)].get();
}

int AbstractPersistentObjectsModel::idAt(int row) const
{
    AbstractPersistentObject *object = objectAt(row);
    return object ? object->id() : -1;
}

int AbstractPersistentObjectsModel::rowOfId(int id) const
{
    // A linear search, so the result holds only until the next insertion or removal.
    for (size_t row = 0; row < m_objects.size(); ++row) {
        if (m_objects[row]->id() == id)
            return int(row);
    }
    return -1;
}

std::vector<QSqlRecord> AbstractPersistentObjectsModel::readTable()
{
    const QStringList columns = selectColumns();
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3;")
                        .arg(columns.join(QStringLiteral(", ")), tableName(), columns.value(0)))) {
        // Thrown before reload or resetAndReload has touched the list, so a failed read leaves the
        // model as it was.
        throw Ost::DbSelectFailed(query.lastQuery() + QStringLiteral(" -> ") + query.lastError().text());
    }
    std::vector<QSqlRecord> rows;
    while (query.next())
        rows.push_back(query.record());
    return rows;
}

AbstractPersistentObjectsModel::ObjectPtr AbstractPersistentObjectsModel::makeObject(const QSqlRecord &record)
{
    ObjectPtr object = createObject(record);
    const int id = object->id();
    connect(object.get(), &AbstractPersistentObject::somethingChanged, this,
            [this, id](const QString &field) {
                const int row = rowOfId(id);
                // An object that is not in the list yet, or no longer, is ignored.
                if (row < 0)
                    return;
                Q_EMIT objectChanged(row, field);
                // The field may be a joined or computed key without a column of its own, so the
                // whole row is reported.
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
            });
    return object;
}

void AbstractPersistentObjectsModel::resetAndReload()
{
    // Reading and building come before the reset, so an exception in either leaves the old objects
    // in place.
    const std::vector<QSqlRecord> rows = readTable();
    std::vector<ObjectPtr> made;
    made.reserve(rows.size());
    for (const QSqlRecord &row : rows)
        made.push_back(makeObject(row));
    beginResetModel();
    m_objects.swap(made);
    // Releases the previous objects, which the swap moved here, before afterReset runs.
    made.clear();
    afterReset();
    endResetModel();
}

void AbstractPersistentObjectsModel::reload()
{
    const std::vector<QSqlRecord> rows = readTable();
    QVector<int> newIds;
    QHash<int, QSqlRecord> recordOfId;
    for (const QSqlRecord &row : rows) {
        const int id = row.value(0).toInt();
        newIds << id;
        recordOfId.insert(id, row);
    }
    QVector<int> oldIds;
    for (const ObjectPtr &object : m_objects)
        oldIds << object->id();

    const std::vector<MatchingBlock> blocks = matchingBlocks(oldIds, newIds);
    // Every new object first: nothing is announced until all of them exist.
    std::vector<ObjectPtr> fresh;
    {
        int newEnd = 0;
        for (const MatchingBlock &block : blocks) {
            // Ids between two blocks exist only in the new list. They are built in the order in
            // which the second pass below takes them.
            for (int j = newEnd; j < block.newStart; ++j)
                fresh.push_back(makeObject(rows[size_t(j)]));
            newEnd = block.newStart + block.length;
        }
    }

    // oldEnd and newEnd count in the two id lists, while row is the position in the list as
    // changed so far. With old 1, 2, 3 and new 1, 3, 4, row 1 is removed first and then 4 is
    // inserted at row 2.
    int oldEnd = 0, newEnd = 0, row = 0;
    size_t nextFresh = 0;
    for (const MatchingBlock &block : blocks) {
        if (block.oldStart > oldEnd) {
            const int count = block.oldStart - oldEnd;
            // Qt expects the last row inclusively, hence the minus one.
            beginRemoveRows(QModelIndex(), row, row + count - 1);
            m_objects.erase(m_objects.begin() + row, m_objects.begin() + row + count);
            endRemoveRows();
        }
        int inserted = 0;
        if (block.newStart > newEnd) {
            inserted = block.newStart - newEnd;
            beginInsertRows(QModelIndex(), row, row + inserted - 1);
            for (int k = 0; k < inserted; ++k)
                m_objects.insert(m_objects.begin() + row + k, std::move(fresh[nextFresh++]));
            endInsertRows();
        }
        row += inserted + block.length;
        oldEnd = block.oldStart + block.length;
        newEnd = block.newStart + block.length;
    }

    // Runs after all insertions and removals, since a refresh emits signals that look up rows. New
    // objects are left out because they were built from these same records.
    for (int id : qAsConst(oldIds)) {
        const auto found = recordOfId.constFind(id);
        if (found == recordOfId.constEnd())
            continue;
        if (AbstractPersistentObject *object = objectAt(rowOfId(id)))
            object->refresh(found.value());
    }
}

int AbstractPersistentObjectsModel::addObject(const std::function<int(QSqlQuery &)> &insert,
                                              const std::function<void(AbstractPersistentObject *)> &onReady,
                                              const std::function<void(int)> &onInserted)
{
    QSqlDatabase db = database();
    db.transaction();
    ModelTransition transition(m_db);
    // Objects whose unsaved changes this transaction writes: they stay unsaved if it does not commit.
    std::vector<QPointer<AbstractPersistentObject>> flushed;
    // Restarting the timer makes each object unsaved again, so its values are written after the
    // usual delay. The guarded pointers skip objects that no longer exist.
    const auto keepUnsaved = [&flushed] {
        for (const auto &object : flushed) {
            if (object) {
                object->writeRolledBack();
                object->startSaveTimer();
            }
        }
    };
    int id = -1;
    try {
        for (const ObjectPtr &object : m_objects) {
            // Noted before the flush, which clears the unsaved state; an object whose own flush
            // throws is thus covered too.
            if (object->hasUnsavedChanges())
                flushed.emplace_back(object.get());
            object->stopSaveTimer();
        }
        QSqlQuery query(db);
        id = insert(query);
    } catch (const Ost::Exception &e) {
        qCritical() << "Add op failed:" << e.what();
        db.rollback();
        keepUnsaved();
        return -1;
    }
    if (!db.commit()) {
        qCritical() << "Add obj commit failed:" << db.lastError().text();
        db.rollback();
        keepUnsaved();
        return -1;
    }
    // Called after the commit but before the reload, when the row exists in the database and its
    // object does not. onReady follows once the object is in the list.
    onInserted(id);
    reload();
    AbstractPersistentObject *object = objectAt(rowOfId(id));
    // The row is already committed at this point, so -1 here does not mean that nothing was
    // inserted.
    if (!object) {
        qWarning() << "Added row" << id << "not found in" << tableName();
        return -1;
    }
    onReady(object);
    return id;
}

} // namespace Tav
