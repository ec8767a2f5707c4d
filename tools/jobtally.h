#pragma once

// Collects the exit codes of the headless jobs one run started. The run ends once, when every started job has
// reported: with the first non-zero code in the order they arrived, or 0 when all succeeded.

#include <QObject>

namespace Zos {

class JobTally : public QObject
{
    Q_OBJECT

public:
    explicit JobTally(QObject *parent = nullptr);

    // The number of jobs still to report; set before any job starts, since a job may report at once.
    void expect(int jobs);
    void record(int errCode);
    int exitCode() const { return m_exitCode; }

Q_SIGNALS:
    void allFinished(int exitCode);

private:
    int m_pending = 0;
    int m_exitCode = 0;
    bool m_done = false;
};

} // namespace Zos
