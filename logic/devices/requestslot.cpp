/*
 * Holds at most one request; release empties the slot before it aborts, so code run by the abort
 * already finds no request, and replace releases before it holds the new one.
 */
#include "logic/devices/requestslot.h"

#include "core/device/requests/basicrequest.h"

namespace Tav {

bool RequestSlot::isRunning() const
{
    return m_request && m_request->state() != Ost::BasicRequest::Finished;
}

void RequestSlot::release(const QObject *receiver)
{
    Ost::BasicRequest *previous = m_request;
    m_request = nullptr;
    if (!previous)
        return;
    QObject::disconnect(previous, nullptr, receiver, nullptr);
    previous->abort();
}

void RequestSlot::replace(Ost::BasicRequest *request, const QObject *receiver)
{
    release(receiver);
    m_request = request;
}

} // namespace Tav
