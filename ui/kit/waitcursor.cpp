/*
 * Keeps Qt's stack of override cursors balanced: the m_shown flag lets repeated show() or
 * restore() calls change it once.
 */
#include "ui/kit/waitcursor.h"

#include <QApplication>
#include <QEventLoop>

namespace OstGui {

void WaitCursor::show()
{
    if (m_shown)
        return;
    // Set before the events run, so that a show() called from one of them returns early.
    m_shown = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitCursor::restore()
{
    if (!m_shown)
        return;
    m_shown = false;
    QApplication::restoreOverrideCursor();
}

} // namespace OstGui
