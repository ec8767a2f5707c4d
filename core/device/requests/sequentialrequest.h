#pragma once

#include "core/device/requests/abstractrequest.h"

#include <QList>
#include <QPointer>
#include <QVector>

namespace Ost {

// A request made of sub-requests with weighted progress; the first failure ends it and aborts the others.
// Holds guarded pointers only: a deleted sub-request reads as finished.
class SequentialRequest : public AbstractRequest
{
    Q_OBJECT
public:
    SequentialRequest();

    void addRequest(AbstractRequest *request, double weight);

    bool isStarted() const override;
    bool isFinished() const override;
    double progress() const override;
    DeviceErrorCode deviceErrorCode() const override;
    // Aborts every live sub-request; the sequence ends through the first failed(Aborted).
    void abort() override;

protected:
    virtual void onSubRequestFinished(AbstractRequest *sub) = 0;
    void finishSequence();
    void failSequence(FailureReason reason);
    bool isDone() const { return m_done; }

private:
    struct Entry
    {
        QPointer<AbstractRequest> request;
        double weight;
    };
    QVector<Entry> m_entries;
    bool m_done = false;
};

// Waits for requests its creator has already started; each weighs 1/count. An empty list finishes at once
// (deferred).
class SimpleSequentialRequest : public SequentialRequest
{
    Q_OBJECT
public:
    explicit SimpleSequentialRequest(const QList<AbstractRequest *> &requests);

protected:
    void onSubRequestFinished(AbstractRequest *sub) override;

private:
    int m_total;
    int m_finished = 0;
};

} // namespace Ost
