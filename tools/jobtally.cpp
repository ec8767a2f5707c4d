/*
 * Counts down from the expected number and emits at zero; zero expected jobs finish at once, and
 * the done flag swallows later reports.
 */
#include "tools/jobtally.h"

namespace Zos {

JobTally::JobTally(QObject *parent) : QObject(parent) {}

void JobTally::expect(int jobs)
{
    m_pending = jobs;
    if (m_pending <= 0 && !m_done) {
        m_done = true;
        Q_EMIT allFinished(m_exitCode);
    }
}

void JobTally::record(int errCode)
{
    if (m_done)
        return;
    if (m_exitCode == 0)
        m_exitCode = errCode;
    if (--m_pending <= 0) {
        m_done = true;
        Q_EMIT allFinished(m_exitCode);
    }
}

} // namespace Zos
