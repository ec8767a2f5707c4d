/*
 * Couples a hidden label to a quit guard that exists only between hold() and release(), and whose
 * signal reveals the label.
 */
#include "ui/manager/firmware/uploadquitnote.h"

#include "ui/kit/quitguard.h"

UploadQuitNote::UploadQuitNote(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("quitNote"));
    setWordWrap(true);
    hide();
}

UploadQuitNote::~UploadQuitNote() = default;

void UploadQuitNote::hold()
{
    if (m_guard)
        return;
    m_guard = new OstGui::QuitGuard(this);
    connect(m_guard, &OstGui::QuitGuard::quitWaiting, this, &QWidget::show);
}

void UploadQuitNote::release()
{
    // Deleting null is allowed, so releasing without a hold does nothing.
    delete m_guard;
    m_guard = nullptr;
}
