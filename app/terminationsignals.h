#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) become a stop request (Ost::requestStop) and a Qt
// signal in the GUI thread: the handler only makes the request and writes the number into a socket pair,
// whose reading end a socket notifier watches, so that the program can end through its normal teardown
// instead of dying in the middle of it. A second signal ends the program at once, as it would without the
// handler. A signal that was ignored when the program started (nohup, a shell's background job) stays
// ignored.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers, once per process. They stay after the object has gone, until release.
    explicit TerminationSignals(QObject *parent = nullptr);

    // Puts back what the program started with, for the last of its exit, and returns the signal that asked to
    // stop before, 0 when none did. From here on a signal acts as it would without the handlers, so that none
    // that came goes unreported: either it was noted before, or it ends the program.
    static int release();

Q_SIGNALS:
    // Once, for the first signal.
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_reported = false;
};
