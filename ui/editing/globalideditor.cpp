#include "ui/editing/globalideditor.h"

#include <QInputMethodEvent>
#include <QTextCharFormat>

GlobalIdEditor::GlobalIdEditor(QWidget *parent) : OstGui::LineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &GlobalIdEditor::highlightPrefix);
}

void GlobalIdEditor::inputMethodEvent(QInputMethodEvent *event)
{
    OstGui::LineEdit::inputMethodEvent(event);
    highlightPrefix(text());
}

void GlobalIdEditor::highlightPrefix(const QString &text)
{
    const QString first = text.split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive).first();
    QTextCharFormat format;
    format.setForeground(QBrush(Qt::blue));
    // The attribute's start counts from the cursor. The base class's handler is called directly: the
    // override would highlight again.
    const QList<QInputMethodEvent::Attribute> attributes{
        QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, -cursorPosition(), first.size(), format)};
    QInputMethodEvent event(QString(), attributes);
    QLineEdit::inputMethodEvent(&event);
}
