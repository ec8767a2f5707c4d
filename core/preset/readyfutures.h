#pragma once

// Futures that are over before anyone waits on them: a result known at once, or a request refused.

#include <QFuture>
#include <QFutureInterface>

namespace Ost {

template<typename T> QFuture<T> finishedFuture(const T &value)
{
    QFutureInterface<T> done;
    done.reportStarted();
    done.reportResult(value);
    done.reportFinished();
    return done.future();
}

// Finished without a result.
template<typename T> QFuture<T> emptyFuture()
{
    QFutureInterface<T> done;
    done.reportStarted();
    done.reportFinished();
    return done.future();
}

template<typename T> QFuture<T> cancelledFuture()
{
    QFutureInterface<T> refused;
    refused.reportStarted();
    refused.reportCanceled();
    refused.reportFinished();
    return refused.future();
}

} // namespace Ost
