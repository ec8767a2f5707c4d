/*
 * Turns the member rows of one group into pointers with weights, and from these builds samples and
 * a rectangle by recursion through nested groups. Both recursions pass along a set with the ids of
 * the groups being expanded, which cuts cycles. Saving replaces the stored member rows as a whole,
 * so a flag records a failed read and holds back that replacement. Changes to members arrive
 * through the model's signal and are passed on as the group's own signal.
 */
#include "logic/scenario/listeners/listeneraverage.h"

#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/listeners/listenerlook.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlField>

namespace Tav {

namespace {

const QString kMembers = QStringLiteral("members");
const QString kMembersKey = QStringLiteral("m2m.members");
const QString kAverageTable = QStringLiteral("listener_object_average");

} // namespace

ListenerAverage::ListenerAverage(ListenerObjectsModel *model, const QSqlRecord &row)
    : ListenerObject(model, row)
{
    // Listening to the whole model instead of to single members means that no connection has to
    // follow a change of membership; the slot filters by id.
    connect(model, &AbstractPersistentObjectsModel::objectChanged, this,
            &ListenerAverage::onModelObjectChanged);
}

ListenerAverage::~ListenerAverage() = default;

QStringList ListenerAverage::memberColumns(const QString &)
{
    // The order is a contract: members() reads the id at position 0 and the weight at position 1.
    return {QStringLiteral("member_id"), QStringLiteral("weight")};
}

QSqlRecord ListenerAverage::newMemberRow(const QString &rel, int memberId)
{
    QSqlRecord row = ListenerObject::newMemberRow(rel, memberId);
    // Each new member counts as much as any other until its weight is set.
    QSqlField weight(QStringLiteral("weight"), QVariant::Double);
    weight.setValue(1.0);
    row.append(weight);
    return row;
}

QSqlQuery ListenerAverage::memberQuery(const QString &rel)
{
    if (rel != kMembers)
        return ListenerObject::memberQuery(rel);
    QSqlQuery query(model()->database());
    // With the two member columns this becomes "SELECT member_id, weight FROM
    // listener_object_average WHERE average_id=?;".
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE average_id=?;")
                      .arg(memberColumns(rel).join(QStringLiteral(", ")), kAverageTable));
    query.addBindValue(id());
    if (!query.exec()) {
        qCritical() << "SELECT average-members failed for id" << id() << query.lastError().text();
        m_membersUnread = true;
        // The failed query: no rows, and its error keeps the base from caching the empty result.
        return query;
    }
    m_membersUnread = false;
    return query;
}

void ListenerAverage::deleteRows()
{
    // Member rows go first; if that throws, the group's own row has not been touched yet.
    deleteMemberRows();
    ListenerObject::deleteRows();
}

void ListenerAverage::deleteMemberRows()
{
    QSqlQuery query(model()->database());
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE average_id=?;").arg(kAverageTable));
    query.addBindValue(id());
    execOrThrow(query);
}

void ListenerAverage::saveRows()
{
    ListenerObject::saveRows();
    // Must come before the test and the delete: fetching the rows may run memberQuery(), which
    // sets the flag, and after the delete a first read would find nothing to write back.
    const QVector<QSqlRecord> rows = cachedMemberRecords(kMembers);
    if (m_membersUnread) {
        qWarning() << "Keeping the member rows of averaging group" << id() << ": they could not be read";
        return;
    }
    deleteMemberRows();
    for (const QSqlRecord &row : rows) {
        // Works on a copy, because the cached row has no average_id and should keep the column
        // layout of memberColumns().
        QSqlRecord written = row;
        QSqlField average(QStringLiteral("average_id"), QVariant::Int);
        average.setValue(id());
        average.setGenerated(true);
        written.append(average);
        insertRecord(model()->database(), written, kAverageTable);
    }
}

// Once the member ids have been set, saveRows() may replace the stored rows again, even after a
// failed read.
void ListenerAverage::afterValueSet(const QString &key, const QVariant &value)
{
    // The written ids replace what could not be read.
    if (key == kMembersKey)
        m_membersUnread = false;
    ListenerObject::afterValueSet(key, value);
}

// Looks the ids up in the model on each call. An id without a listener object is skipped, so its
// weight is missing from the totals too.
QVector<ListenerAverage::Member> ListenerAverage::members()
{
    QVector<Member> found;
    auto *listeners = listenerObjectsModel();
    if (!listeners)
        return found;
    for (const QSqlRecord &row : cachedMemberRecords(kMembers)) {
        const int memberId = row.value(0).toInt();
        auto *object = listeners->listenerAt(listeners->rowOfId(memberId));
        if (!object)
            continue;
        found.push_back(Member{object, row.value(1).toDouble()});
    }
    return found;
}

// The path holds only the groups now being expanded, so a member reached twice through separate
// branches counts twice; just a return to an enclosing group is cut.
bool ListenerAverage::isOnPath(ListenerObject *member, const QSet<int> &path)
{
    if (!path.contains(member->id()))
        return false;
    qWarning() << "Averaging group contains itself:" << member->id();
    return true;
}

WeightedSamples ListenerAverage::weightedSamples(double density)
{
    QSet<int> path;
    return samplesOnPath(density, path);
}

// Each member's samples are scaled by its share of the total. Weights 1 and 3 give a total of 4,
// so a position with weight 1 adds one sample of 0.25 and the other member's samples are
// multiplied by 0.75.
WeightedSamples ListenerAverage::samplesOnPath(double density, QSet<int> &path)
{
    const QVector<Member> all = members();
    double total = 0.0;
    for (const Member &member : all)
        total += member.weight;
    WeightedSamples samples;
    // Written as a negation so that a total that is not a number also ends here, before the
    // division.
    if (!(total > 0.0))
        return samples;
    // Entered before the loop, so that a direct membership in itself is caught as well.
    path.insert(id());
    for (const Member &member : all) {
        if (isOnPath(member.object, path))
            continue;
        // Nested groups have to continue on the same path. Their weightedSamples() would start an
        // empty one, and a cycle would then recurse without end.
        auto *group = qobject_cast<ListenerAverage *>(member.object);
        WeightedSamples own =
            group ? group->samplesOnPath(density, path) : member.object->weightedSamples(density);
        const double scale = member.weight / total;
        for (WeightedSample &sample : own)
            sample.weight *= scale;
        samples += own;
    }
    // Taken out again so that a sibling branch may still expand this group.
    path.remove(id());
    return samples;
}

QVector<QSqlRecord> ListenerAverage::geometryRecords()
{
    return {};
}

QRectF ListenerAverage::boundingRect()
{
    QSet<int> path;
    return rectOnPath(path);
}

// Same walk as samplesOnPath(), but the weights play no part.
QRectF ListenerAverage::rectOnPath(QSet<int> &path)
{
    QRectF united;
    path.insert(id());
    for (const Member &member : members()) {
        if (isOnPath(member.object, path))
            continue;
        auto *group = qobject_cast<ListenerAverage *>(member.object);
        const QRectF rect = group ? group->rectOnPath(path) : member.object->boundingRect();
        // Still null before the first member, or when nested groups so far gave nothing; the next
        // rectangle is then taken as it is.
        if (united.isNull())
            united = rect;
        else
            united = united.united(rect);
    }
    path.remove(id());
    return united;
}

QIcon ListenerAverage::icon()
{
    return listenerGroupIcon();
}

// Tests the same sum as samplesOnPath(), so whenever this is false weightedSamples() is empty.
bool ListenerAverage::isEvaluable()
{
    const QVector<Member> all = members();
    double total = 0.0;
    for (const Member &member : all)
        total += member.weight;
    return !all.isEmpty() && total > 0.0;
}

// Groups that do not hold the object keep their cached rows.
void ListenerAverage::removeMember(ListenerObject *object)
{
    if (object && memberRecords(kMembers).contains(object->id()))
        forgetMemberRecords(kMembers);
}

void ListenerAverage::onModelObjectChanged(int row, const QString &field)
{
    auto *listeners = listenerObjectsModel();
    if (!listeners)
        return;
    const int changedId = listeners->idAt(row);
    // The group's own id is left out, so a group that contains itself does not report its own
    // change as a member's.
    if (changedId >= 0 && changedId != id() && memberRecords(kMembers).contains(changedId))
        Q_EMIT somethingChangedOnMember(field);
}

} // namespace Tav
