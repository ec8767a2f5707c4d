#pragma once

// An averaging group (object type 6): listener objects of the scenario with weights, standing for the
// weighted union of their samples. Its members are the rows of "listener_object_average", read once and
// written back as a whole on save. A member that is the group itself, directly or through other groups,
// contributes nothing. GUI thread only.

#include "logic/scenario/listeners/listenerobject.h"

#include <QSet>

namespace Tav {

class ListenerAverage : public ListenerObject
{
    Q_OBJECT

public:
    ListenerAverage(ListenerObjectsModel *model, const QSqlRecord &row);
    ~ListenerAverage() override;

    QStringList memberColumns(const QString &rel) override;
    // With the weight 1.0.
    QSqlRecord newMemberRow(const QString &rel, int memberId) override;
    // A failed read logs, gives no rows and is read again on next use.
    QSqlQuery memberQuery(const QString &rel) override;
    void deleteRows() override;
    // While the members could not be read, their rows are left as they are.
    void saveRows() override;
    void afterValueSet(const QString &key, const QVariant &value) override;

    // Member weights scaled by their sum; none when the weights sum to 0 or less.
    WeightedSamples weightedSamples(double density) override;
    QVector<QSqlRecord> geometryRecords() override;
    QRectF boundingRect() override;
    QIcon icon() override;
    // Some member, and weights summing to more than 0.
    bool isEvaluable() override;

    // Deletes every membership row of the group; throws Ost::DbTransactionFailed.
    void deleteMemberRows();
    // The object was removed: when it was a member, the cached member rows are read again on next use.
    void removeMember(ListenerObject *object);

private:
    struct Member
    {
        ListenerObject *object;
        double weight;
    };
    QVector<Member> members();
    WeightedSamples samplesOnPath(double density, QSet<int> &path);
    QRectF rectOnPath(QSet<int> &path);
    bool isOnPath(ListenerObject *member, const QSet<int> &path);
    void onModelObjectChanged(int row, const QString &field);

    bool m_membersUnread = false;
};

} // namespace Tav
