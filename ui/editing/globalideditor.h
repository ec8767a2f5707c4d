#pragma once

// The line edit of a dotted global id: the first part, up to the first dot, is drawn in blue. The text itself
// is never changed. GUI thread.

#include "ui/kit/lineedit.h"

class GlobalIdEditor : public OstGui::LineEdit
{
    Q_OBJECT

public:
    explicit GlobalIdEditor(QWidget *parent = nullptr);

    void highlightPrefix(const QString &text);

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
};
