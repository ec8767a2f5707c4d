#pragma once

#include "core/device/protocol/deviceerrorcode.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Ost {

// One exchange with a device. Created without a parent; after exactly one of finished or failed it deletes
// itself through the event loop, so receivers may still use it while they handle the signal.
class AbstractRequest : public QObject
{
    Q_OBJECT
public:
    // Fixed type: a value outside the list stays valid; failureReasonText answers it as a processing error.
    enum FailureReason : int
    {
        Aborted = 0,
        Rejected = 1,
        TimedOut = 2,
        ProcessingError = 3
    };
    Q_ENUM(FailureReason)

    AbstractRequest();
    ~AbstractRequest() override;

    virtual bool isStarted() const = 0;
    virtual bool isFinished() const = 0;
    // 0 to 1.
    virtual double progress() const = 0;
    virtual DeviceErrorCode deviceErrorCode() const = 0;
    virtual void abort() = 0;

    // Translated in the context "Ost::AbstractRequest"; values other than 0-2 read as a processing error.
    static QString failureReasonText(FailureReason reason);

Q_SIGNALS:
    void progressed(double progress);
    void finished();
    void failed(Ost::AbstractRequest::FailureReason reason);

protected:
    // Runs the end on the next turn of the event loop, so that a caller can still connect after starting.
    void endLater(std::function<void()> end);
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::AbstractRequest::FailureReason)
