#pragma once

// Shared pieces of the plot-group tests: a designer stand-in whose selected input the test sets, and a wait
// on a condition that turns the event loop.

#include "ui/plots/plotgroupcontrol.h"

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace OstTest {

class FakeSelectedInput : public AbstractSelectedInputSource
{
public:
    int currentlySelectedInput() const override { return m_input; }
    void select(int input)
    {
        m_input = input;
        Q_EMIT currentlySelectedInputChanged();
    }

private:
    int m_input = -1;
};

// False when the condition did not hold within ms.
inline bool waitUntil(const std::function<bool()> &condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace OstTest
