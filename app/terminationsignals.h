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
    // Installs the handlers, once per process. They stay after the object has gone: a first signal during the
    // last of the teardown is only noted, so that a job that got to its end keeps its code.
    explicit TerminationSignals(QObject *parent = nullptr);

Q_SIGNALS:
    // Once, for the first signal.
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_reported = false;
};
