/*
 * Presents several requests as one, deriving state and progress from the entries. addRequest()
 * only connects a request and never starts it; subclasses decide in onSubRequestFinished() when
 * finishSequence() is due. Both endings pass through m_done, so just one of finished() and
 * failed() is emitted, and only once.
 */
#include "core/device/requests/sequentialrequest.h"

namespace Ost {

SequentialRequest::SequentialRequest() = default;

void SequentialRequest::addRequest(AbstractRequest *request, double weight)
{
    m_entries.append({request, weight});
    // The subclass reacts first, so a request it adds in the callback already counts in the
    // progress emitted next.
    connect(request, &AbstractRequest::finished, this, [this, request] {
        onSubRequestFinished(request);
        Q_EMIT progressed(progress());
    });
    connect(request, &AbstractRequest::failed, this, [this](FailureReason reason) {
        if (m_done)
            return;
        failSequence(reason);
    });
    connect(request, &AbstractRequest::progressed, this, [this](double) { Q_EMIT progressed(progress()); });
}

bool SequentialRequest::isStarted() const
{
    for (const Entry &e : m_entries)
        if (!e.request || e.request->isStarted())
            return true;
    return false;
}

// A sequence without entries also reads as finished.
bool SequentialRequest::isFinished() const
{
    for (const Entry &e : m_entries)
        if (e.request && !e.request->isFinished())
            return false;
    return true;
}

// Two entries of weight 0.5, one finished and one at 0.4, give 0.5 + 0.2 = 0.7.
double SequentialRequest::progress() const
{
    double sum = 0.0;
    for (const Entry &e : m_entries)
        sum += e.weight * (e.request ? e.request->progress() : 1.0);
    return sum;
}

DeviceErrorCode SequentialRequest::deviceErrorCode() const
{
    for (const Entry &e : m_entries)
        if (e.request && e.request->isStarted())
            return e.request->deviceErrorCode();
    return DeviceErrorCode();
}

void SequentialRequest::abort()
{
    // Iterates over a copy, since slots run by an abort could change m_entries during the loop.
    const QVector<Entry> entries = m_entries;
    for (const Entry &e : entries)
        if (e.request)
            e.request->abort();
}

void SequentialRequest::finishSequence()
{
    if (m_done)
        return;
    m_done = true;
    deleteLater();
    Q_EMIT finished();
}

void SequentialRequest::failSequence(FailureReason reason)
{
    if (m_done)
        return;
    // Set before abort(), so that failures reported by the aborted requests are ignored and the
    // original reason is the one emitted.
    m_done = true;
    abort();
    // Deletion waits for the event loop, so the object is still alive while slots handle the
    // signal.
    deleteLater();
    Q_EMIT failed(reason);
}

SimpleSequentialRequest::SimpleSequentialRequest(const QList<AbstractRequest *> &requests)
    : m_total(requests.size())
{
    for (AbstractRequest *r : requests)
        addRequest(r, 1.0 / m_total);
    if (m_total == 0)
        endLater([this] { finishSequence(); });
}

void SimpleSequentialRequest::onSubRequestFinished(AbstractRequest *)
{
    if (++m_finished == m_total)
        finishSequence();
}

} // namespace Ost
