/*
 * Keeps a process-wide list of living guards and at most one waiting quit. A request with no guard
 * in the list runs at once; otherwise it is stored and the guards are told by signal. The
 * destructor that empties the list posts the stored quit to the application.
 */
#include "ui/kit/quitguard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QPointer>

#include <utility>

namespace OstGui {

namespace {

QList<QuitGuard *> &guards()
{
    static QList<QuitGuard *> held;
    return held;
}

std::function<void()> &waitingQuit()
{
    static std::function<void()> quit;
    return quit;
}

std::function<void()> &quitRequestHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

QuitGuard::QuitGuard(QObject *parent) : QObject(parent)
{
    guards().append(this);
}

QuitGuard::~QuitGuard()
{
    guards().removeOne(this);
    QCoreApplication *application = QCoreApplication::instance();
    if (!guards().isEmpty() || !waitingQuit() || !application)
        return;
    qDebug() << "Nothing holds the quit any more; quitting";
    // The exchange empties the slot, so the quit is posted once. Queued, it runs from the event
    // loop and not inside this destructor.
    QMetaObject::invokeMethod(application, std::exchange(waitingQuit(), {}), Qt::QueuedConnection);
}

void QuitGuard::quitWhenUnguarded(std::function<void()> quit)
{
    if (!quit)
        quit = [] { QCoreApplication::quit(); };
    if (quitRequestHook())
        quitRequestHook()();
    if (guards().isEmpty()) {
        quit();
        return;
    }
    if (waitingQuit())
        return;
    // Stored before the signals go out: a receiver that destroys the last guard must find the quit
    // to post.
    waitingQuit() = std::move(quit);
    qWarning() << "The quit waits for work that must not be cut short";
    // A receiver may let its guard go.
    QList<QPointer<QuitGuard>> held;
    for (QuitGuard *guard : qAsConst(guards()))
        held.append(guard);
    for (const QPointer<QuitGuard> &guard : qAsConst(held))
        if (guard)
            Q_EMIT guard->quitWaiting();
}

void QuitGuard::setQuitRequestHook(std::function<void()> hook)
{
    quitRequestHook() = std::move(hook);
}

} // namespace OstGui
