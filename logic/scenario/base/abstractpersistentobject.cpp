/*
 * Caches the rows of one scenario object, answers reads by key from that cache and writes changes
 * back after a delay. A write passes from setValue through applyValue and storeValue to
 * writeField, which changes the cache; then the save timer is started and the change signals go
 * out. The timer calls save, which opens its own transaction, while runSql and other callers flush
 * through stopSaveTimer inside theirs. The timer and the failed-save flag together form the
 * unsaved state, which decides whether a refresh may replace cached values. Subclasses supply the
 * SQL and may hook into the steps.
 */
#include "logic/scenario/base/abstractpersistentobject.h"

#include "logic/scenario/base/abstractpersistentobjectsmodel.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/scenario/base/scenariorecords.h"

#include <QDebug>
#include <QSequentialIterable>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>

namespace Tav {

namespace {

const QString kCalcPrefix = QStringLiteral("calc.");
const QString kMemberPart = QStringLiteral("m2m");

// Ends a transition of the scenario database however the scope is left.
class TransitionScope
{
public:
    explicit TransitionScope(AbstractScenarioDb *db) : m_db(db)
    {
        // Without a database both ends do nothing.
        if (m_db)
            m_db->beginTransition();
    }
    ~TransitionScope()
    {
        if (m_db)
            m_db->endTransition();
    }
    // A copy would end the same transition twice.
    TransitionScope(const TransitionScope &) = delete;
    TransitionScope &operator=(const TransitionScope &) = delete;

private:
    AbstractScenarioDb *m_db;
};

} // namespace

// Converts all or nothing: a list of 3 and "5" gives {3, 5}, while a list of 3 and "x" gives an
// empty vector, not {3}.
QVector<int> toIdVector(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QVector<int>>())
        return value.value<QVector<int>>();
    QVector<int> ids;
    if (!value.canConvert<QVariantList>())
        return ids;
    const QSequentialIterable items = value.value<QSequentialIterable>();
    for (const QVariant &item : items) {
        bool ok = false;
        const int id = item.toInt(&ok);
        if (!ok)
            return {};
        ids << id;
    }
    return ids;
}

AbstractPersistentObject::AbstractPersistentObject(AbstractPersistentObjectsModel *model,
                                                   const QSqlRecord &mainRow)
    : QObject(model), m_model(model)
{
    // Marked as not loaded because the model may have selected just some columns; the first
    // request for another one then reads the full row.
    m_rows.insert(QString(), CachedRow{mainRow, false});
    // Single shot, and each start begins the delay anew, so a burst of changes ends in one save.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &AbstractPersistentObject::save);
}

AbstractPersistentObject::~AbstractPersistentObject() = default;

bool AbstractPersistentObject::isPermanent() const
{
    return false;
}

bool AbstractPersistentObject::isRemovable() const
{
    return !isPermanent();
}

void AbstractPersistentObject::flushPending() {}

QSqlQuery AbstractPersistentObject::memberQuery(const QString &)
{
    return QSqlQuery();
}

QStringList AbstractPersistentObject::memberColumns(const QString &)
{
    return {};
}

void AbstractPersistentObject::adjustValue(const QString &, QVariant &) {}

void AbstractPersistentObject::aboutToSetValue(const QString &, const QVariant &) {}

void AbstractPersistentObject::afterValueSet(const QString &, const QVariant &) {}

void AbstractPersistentObject::afterRemoved() {}

QSqlRecord AbstractPersistentObject::newMemberRow(const QString &rel, int memberId)
{
    QSqlRecord member;
    // The id goes into field 0 because memberRecords and writeField identify a member by its first
    // field.
    member.append(QSqlField(memberColumns(rel).value(0), QVariant::Int));
    member.setValue(0, memberId);
    return member;
}

QVariant AbstractPersistentObject::calcValue(const QString &)
{
    return QVariant();
}

QSet<QString> AbstractPersistentObject::setCalcValue(const QString &, const QVariant &)
{
    return {};
}

std::pair<QSet<QString>, QVariant> AbstractPersistentObject::writeCalc(const QString &name,
                                                                       const QVariant &value)
{
    // An unchanged value yields an empty set, so setValue emits no signal for it.
    if (value == calcValue(name))
        return {QSet<QString>(), value};
    QSet<QString> changed = setCalcValue(name, value);
    // setCalcValue reports further keys that changed; the written key itself is added here with
    // its prefix, as listeners know it.
    changed.insert(kCalcPrefix + name);
    return {changed, value};
}

// Creates an empty, not yet loaded entry for an unknown alias but reads nothing; value does the
// loading when a column is missing. In contrast, record loads at once.
AbstractPersistentObject::CachedRow &AbstractPersistentObject::cachedRow(const QString &alias)
{
    auto it = m_rows.find(alias);
    if (it == m_rows.end())
        it = m_rows.insert(alias, CachedRow{});
    return it.value();
}

// Runs the member query on first use and caches the rows, an empty result included. After a query
// error the rows go to m_unreadMembers, which the next failing relation overwrites, so that
// reference should not be kept.
QVector<QSqlRecord> &AbstractPersistentObject::membersOf(const QString &rel)
{
    auto it = m_members.find(rel);
    if (it == m_members.end()) {
        QVector<QSqlRecord> rows;
        QSqlQuery query = memberQuery(rel);
        while (query.next())
            rows << query.record();
        // A relation that could not be read is read again on next use.
        if (query.lastError().isValid()) {
            m_unreadMembers = rows;
            return m_unreadMembers;
        }
        it = m_members.insert(rel, rows);
    }
    return it.value();
}

// Chooses the source by the form of the key. For example "m2m.r.2.c" gives column c of the third
// cached row of relation r, "m2m.r" gives its ids, and "a.c" gives column c of joined row a. A bad
// index or an unknown column gives an invalid QVariant.
QVariant AbstractPersistentObject::value(const QString &key)
{
    if (key.startsWith(kCalcPrefix))
        return calcValue(key.mid(kCalcPrefix.size()));
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.first() == kMemberPart) {
        if (parts.size() < 4)
            return QVariant::fromValue(memberRecords(parts.value(1)));
        bool isIndex = false;
        const int index = parts.at(2).toInt(&isIndex);
        const QVector<QSqlRecord> &members = membersOf(parts.at(1));
        if (!isIndex || index < 0 || index >= members.size())
            return QVariant();
        return members.at(index).value(parts.at(3));
    }
    const QString alias = parts.size() > 1 ? parts.first() : QString();
    const QString column = parts.size() > 1 ? parts.at(1) : key;
    CachedRow &row = cachedRow(alias);
    // The loaded flag limits this to one read per alias: a column still missing afterwards does
    // not cause a query on every access.
    if (!row.record.contains(column) && !row.loaded) {
        row.record = loadRecord(alias);
        row.loaded = true;
    }
    return row.record.value(column);
}

QVariant AbstractPersistentObject::valueAt(int column)
{
    CachedRow &row = cachedRow(QString());
    // With 12 columns cached, indexes 0 to 11 are answered directly, and index 12 triggers the
    // full read.
    if (column >= row.record.count() && !row.loaded) {
        row.record = loadRecord(QString());
        row.loaded = true;
    }
    return row.record.value(column);
}

int AbstractPersistentObject::id()
{
    CachedRow &row = cachedRow(QString());
    if (row.record.isEmpty() && !row.loaded) {
        row.record = loadRecord(QString());
        row.loaded = true;
    }
    // Relies on the id being the first column, both in the model's selection and in what
    // loadRecord returns.
    return row.record.value(0).toInt();
}

// Loads an alias that has no entry yet. The main row has had one since construction, so it is
// returned as it stands, possibly with just the model's columns.
QSqlRecord &AbstractPersistentObject::record(const QString &alias)
{
    auto it = m_rows.find(alias);
    if (it == m_rows.end())
        it = m_rows.insert(alias, CachedRow{loadRecord(alias), true});
    return it.value().record;
}

QVector<int> AbstractPersistentObject::memberRecords(const QString &rel)
{
    QVector<int> ids;
    for (const QSqlRecord &member : membersOf(rel))
        ids << member.value(0).toInt();
    return ids;
}

QVector<QSqlRecord> &AbstractPersistentObject::cachedMemberRecords(const QString &rel)
{
    return membersOf(rel);
}

void AbstractPersistentObject::forgetMemberRecords(const QString &rel)
{
    // Drops the cached rows, edits to them included; the next read queries the relation again.
    m_members.remove(rel);
}

// The cache is updated before any signal, so a listener that reads back sees the new value. Both
// hooks run even when the value did not change; afterValueSet receives the adjusted one.
QVariant AbstractPersistentObject::setValue(const QString &key, const QVariant &value)
{
    aboutToSetValue(key, value);
    const auto [changed, stored] = applyValue(key, value);
    for (const QString &k : changed)
        Q_EMIT somethingChanged(k);
    afterValueSet(key, stored);
    return stored;
}

std::pair<QSet<QString>, QVariant> AbstractPersistentObject::applyValue(const QString &key, QVariant value)
{
    // Computed values bypass adjustValue, the cache and the save timer.
    if (key.startsWith(kCalcPrefix))
        return writeCalc(key.mid(kCalcPrefix.size()), value);
    adjustValue(key, value);
    return {storeValue(key, value), value};
}

QSet<QString> AbstractPersistentObject::storeValue(const QString &key, const QVariant &value)
{
    // Reading the old value also loads the joined row or the member rows, which writeField expects
    // to find in the cache.
    const QVariant current = this->value(key);
    const QStringList parts = key.split(QLatin1Char('.'));
    const bool memberList = parts.first() == kMemberPart && parts.size() < 4;
    // Member lists are compared as id vectors, so a QVariantList and a QVector<int> holding 3, 5
    // count as equal. Order matters: 5, 3 is a change.
    if (memberList ? toIdVector(current) == toIdVector(value) : current == value)
        return {};
    writeField(key, value);
    startSaveTimer();
    QSet<QString> changed;
    // Dependent keys are announced along with the written one; the set removes duplicates, so each
    // key is signalled once, in no fixed order.
    for (const QString &k : dependentKeys(key))
        changed.insert(k);
    changed.insert(key);
    return changed;
}

// Changes the cache and nothing else: no signal and no timer. Callers that use it directly have to
// see to both.
void AbstractPersistentObject::writeField(const QString &key, const QVariant &value)
{
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.first() != kMemberPart) {
        const QString alias = parts.size() > 1 ? parts.first() : QString();
        const QString column = parts.size() > 1 ? parts.at(1) : key;
        QSqlRecord &row = cachedRow(alias).record;
        // QSqlRecord would ignore an unknown column silently, so the refusal is logged.
        if (!row.contains(column)) {
            qWarning() << "Not writing" << key << "of" << metaObject()->className() << ": no such column";
            return;
        }
        row.setValue(column, value);
        return;
    }
    const QString rel = parts.value(1);
    if (parts.size() < 4) {
        // A member that stays keeps its row and with it what else the row holds.
        const auto earlier = m_members.constFind(rel);
        QVector<QSqlRecord> rows;
        for (int memberId : toIdVector(value)) {
            QSqlRecord member;
            if (earlier != m_members.constEnd()) {
                for (const QSqlRecord &row : *earlier) {
                    if (row.value(0).toInt() == memberId) {
                        member = row;
                        break;
                    }
                }
            }
            // The new list sets both content and order. With cached members 3, 5 and the list 5,
            // 8, row 5 is kept, 8 gets a row from newMemberRow and 3 is dropped.
            rows << (member.isEmpty() ? newMemberRow(rel, memberId) : member);
        }
        m_members.insert(rel, rows);
        return;
    }
    bool isIndex = false;
    const int index = parts.value(2).toInt(&isIndex);
    const auto members = m_members.find(rel);
    // A single cell can be written only in a relation that is already cached; nothing is loaded
    // here.
    if (!isIndex || members == m_members.end() || index < 0 || index >= members->size() ||
        !(*members)[index].contains(parts.value(3))) {
        qWarning() << "Not writing" << key << "of" << metaObject()->className() << ": no such member row";
        return;
    }
    (*members)[index].setValue(parts.value(3), value);
}

void AbstractPersistentObject::refresh(const QSqlRecord &record)
{
    // A reload must not replace edits that are still waiting to be saved, or whose save failed.
    if (hasUnsavedChanges()) {
        qDebug() << "Keeping unsaved values of" << metaObject()->className() << id();
        return;
    }
    QSqlRecord &cached = cachedRow(QString()).record;
    // Starts after the id, by which the caller matched this record to the object.
    for (int i = 1; i < record.count(); ++i) {
        const QString column = record.fieldName(i);
        const QVariant fresh = record.value(i);
        // Matched by name: a row loaded in full may order its columns apart from the model's.
        const int at = cached.indexOf(column);
        // Columns that are not cached are left for the later full read, and equal values are
        // passed over so that a reload signals real changes only.
        if (at < 0 || cached.value(at) == fresh)
            continue;
        cached.setValue(at, fresh);
        Q_EMIT somethingChanged(column);
        for (const QString &k : dependentKeys(column))
            Q_EMIT somethingChanged(k);
        afterValueSet(column, fresh);
    }
}

bool AbstractPersistentObject::hasUnsavedChanges() const
{
    // A timer that has fired is no longer active, so after a failed save the flag alone keeps the
    // object marked as unsaved.
    return m_saveTimer.isActive() || m_saveFailed;
}

void AbstractPersistentObject::writeRolledBack() {}

void AbstractPersistentObject::startSaveTimer()
{
    m_saveTimer.start();
}

void AbstractPersistentObject::noteFailedSave(const QString &text)
{
    qCritical() << text;
    // The timer is not restarted here: the values wait for the next change, save or flush.
    m_saveFailed = true;
    if (AbstractScenarioDb *db = scenarioDb())
        db->noteWriteFailure();
}

void AbstractPersistentObject::save()
{
    // Once the object is removed, a timer still running must not write its rows again.
    if (m_removed) {
        qDebug() << "Stopping zombie object" << this << "from writing to DB";
        return;
    }
    // Needed when save is called directly; otherwise the pending timeout would save a second time.
    m_saveTimer.stop();
    QSqlDatabase db = m_model->database();
    db.transaction();
    try {
        saveRows();
    } catch (const Ost::DbTransactionFailed &e) {
        db.rollback();
        writeRolledBack();
        noteFailedSave(QString::fromUtf8(e.what()));
        return;
    }
    // A commit can fail after every statement has succeeded, so it is undone and reported in the
    // same way as a failed statement.
    if (!db.commit()) {
        db.rollback();
        writeRolledBack();
        noteFailedSave(QStringLiteral("Failed saving %1 to db! %2").arg(id()).arg(db.lastError().text()));
        return;
    }
    m_saveFailed = false;
}

void AbstractPersistentObject::stopSaveTimer()
{
    // Runs before the check for unsaved changes, so that whatever a subclass flushes here is part
    // of this write.
    flushPending();
    if (!hasUnsavedChanges() || m_removed)
        return;
    m_saveTimer.stop();
    try {
        saveRows();
    } catch (const Ost::DbTransactionFailed &e) {
        noteFailedSave(QString::fromUtf8(e.what()));
        throw;
    }
    // Cleared before the caller has committed. A caller that rolls back must therefore mark the
    // object as unsaved again, as runSql and addObject do.
    m_saveFailed = false;
}

void AbstractPersistentObject::remove()
{
    qDebug() << "Removing #" << id() << "from" << m_model->tableName() << "...";
    // Spans the deletion and the reload, and ends on the early return too.
    TransitionScope transition(scenarioDb());
    QSqlDatabase db = m_model->database();
    db.transaction();
    try {
        deleteRows();
    } catch (const Ost::DbTransactionFailed &e) {
        qCritical() << e.what();
        db.rollback();
        return;
    }
    if (db.commit()) {
        // Set only once the deletion is committed, so an object whose removal failed can still
        // save its changes.
        m_removed = true;
        afterRemoved();
    } else {
        qCritical() << "Failed removing" << id() << "from db!";
        db.rollback();
    }
    // Reached after a failed commit as well, which brings the model back in line with the
    // database.
    m_model->reload();
}

bool AbstractPersistentObject::runSql(const std::function<void()> &fn)
{
    QSqlDatabase db = m_model->database();
    db.transaction();
    // Taken before stopSaveTimer, which clears the timer and the flag that this answer is based
    // on.
    const bool hadChanges = hasUnsavedChanges();
    try {
        stopSaveTimer();
        fn();
    } catch (const Ost::Exception &e) {
        // Any failure, a failed statement or data that does not make sense, leaves nothing behind.
        qCritical() << e.what();
        db.rollback();
        // What stopSaveTimer wrote went with the rollback.
        if (hadChanges)
            writeRolledBack();
        // Changes flushed above were undone by the rollback, so the object counts as unsaved
        // again; an earlier failure is kept.
        m_saveFailed = m_saveFailed || hadChanges;
        return false;
    }
    if (!db.commit()) {
        qCritical() << "Failed carrying out sql on" << metaObject()->className() << ":" << id();
        db.rollback();
        if (hadChanges)
            writeRolledBack();
        m_saveFailed = m_saveFailed || hadChanges;
        return false;
    }
    return true;
}

AbstractScenarioDb *AbstractPersistentObject::scenarioDb() const
{
    return m_model->scenarioDb();
}

} // namespace Tav
