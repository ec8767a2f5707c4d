/*
 * Signals an abandoned edit before QLineEdit handles the focus loss.
 */
#include "ui/kit/lineedit.h"

#include <QKeyEvent>

namespace OstGui {

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent) {}

void LineEdit::focusOutEvent(QFocusEvent *event)
{
    if (!hasAcceptableInput())
        Q_EMIT editingCancelled();
    QLineEdit::focusOutEvent(event);
}

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT editingCancelled();
        // Losing focus runs focusOutEvent, which signals again if the text is still unacceptable.
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace OstGui
