#pragma once

// Work that a quit must not cut short, such as a flash write: while a guard exists, a quit asked for through
// quitWhenUnguarded() waits until the last guard is gone. GUI thread.

#include <QObject>

#include <functional>

namespace OstGui {

class QuitGuard : public QObject
{
    Q_OBJECT

public:
    explicit QuitGuard(QObject *parent = nullptr);
    ~QuitGuard() override;

    // Runs quit (QCoreApplication::quit when empty) now when no guard exists. Otherwise every guard emits
    // quitWaiting, and quit runs through the event loop once the last guard is gone; a further request
    // meanwhile is dropped.
    static void quitWhenUnguarded(std::function<void()> quit = {});
    // Runs at every quit request, before the quit runs or starts to wait, so that what takes work from outside
    // the process stops taking it as soon as the quit has begun. One hook; an empty one removes it.
    static void setQuitRequestHook(std::function<void()> hook);

Q_SIGNALS:
    void quitWaiting();
};

} // namespace OstGui
