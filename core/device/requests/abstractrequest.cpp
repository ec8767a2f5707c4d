/*
 * Gives all requests a readable text for a failure and a way to end on a later turn of the event
 * loop, and registers the failure reason as a meta type.
 */
#include "core/device/requests/abstractrequest.h"

#include <QCoreApplication>
#include <QTimer>

namespace Ost {

AbstractRequest::AbstractRequest() : QObject(nullptr)
{
    // The local static registers the type once, with the first request; queued connections need it
    // to copy the argument of failed.
    static const int registered =
        qRegisterMetaType<Ost::AbstractRequest::FailureReason>("Ost::AbstractRequest::FailureReason");
    Q_UNUSED(registered)
}

AbstractRequest::~AbstractRequest() = default;

QString AbstractRequest::failureReasonText(FailureReason reason)
{
    switch (reason) {
    case Aborted:
        return QCoreApplication::translate("Ost::AbstractRequest", "The request has been aborted.");
    case Rejected:
        return QCoreApplication::translate("Ost::AbstractRequest", "Request rejected by device.");
    case TimedOut:
        return QCoreApplication::translate("Ost::AbstractRequest", "Request timed out.");
    default:
        return QCoreApplication::translate("Ost::AbstractRequest", "Error processing request.");
    }
}

void AbstractRequest::endLater(std::function<void()> end)
{
    // The request is the timer's context object, so the call is dropped if the request is
    // destroyed first and a captured this stays valid.
    QTimer::singleShot(0, this, std::move(end));
}

} // namespace Ost
