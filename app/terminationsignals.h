#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) become a Qt signal in the GUI thread: the handler only
// writes the number into a socket pair, whose reading end a socket notifier watches, so that the program can
// end through its normal teardown instead of dying in the middle of it.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; they stay until the object goes, when the former handlers return.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The last signal caught, 0 before one; set by the handler itself, so a job that blocks the event loop
    // can ask between its steps. Any thread.
    static int pending();

Q_SIGNALS:
    // Once, for the first signal; later ones are only noted.
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
