#pragma once

// Runs a request to its end on the event loop and reads it in the slot of its end, before it deletes itself.

#include "core/device/requests/abstractrequest.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

namespace OstTest {

struct Outcome
{
    bool ended = false;
    bool finished = false;
    Ost::AbstractRequest::FailureReason reason = Ost::AbstractRequest::ProcessingError;
    QList<double> progress;
};

template<typename Request>
Outcome runRequest(Request *request, std::function<void(Request *)> onFinished = {}, int guardMs = 10000)
{
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(request, &Ost::AbstractRequest::progressed, &loop,
                     [&](double p) { outcome.progress << p; });
    QObject::connect(request, &Ost::AbstractRequest::finished, &loop, [&] {
        outcome.ended = outcome.finished = true;
        if (onFinished)
            onFinished(request);
        loop.quit();
    });
    QObject::connect(request, &Ost::AbstractRequest::failed, &loop,
                     [&](Ost::AbstractRequest::FailureReason r) {
                         outcome.ended = true;
                         outcome.reason = r;
                         loop.quit();
                     });
    // Only a guard against a hanging test; nothing is asserted on time.
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    loop.exec();
    return outcome;
}

} // namespace OstTest
