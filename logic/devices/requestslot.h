#pragma once

#include "core/device/requests/basicrequest.h"

#include <QPointer>

namespace Tav {

// A request a sync manager started and watches. The pointer turns null when the request deletes itself; the
// slot is running while it holds a request that has not finished. GUI thread.
class RequestSlot
{
public:
    Ost::BasicRequest *request() const { return m_request; }
    bool isRunning() const;
    // A request still held is disconnected from the receiver first, so that its end reaches the receiver no
    // more, and then aborted. The slot is empty afterwards.
    void release(const QObject *receiver);
    // Releases what the slot held, then holds the request.
    void replace(Ost::BasicRequest *request, const QObject *receiver);

private:
    QPointer<Ost::BasicRequest> m_request;
};

} // namespace Tav
