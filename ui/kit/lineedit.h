#pragma once

// A line edit that tells its owner when an edit is abandoned: Escape, or leaving it with text its validator
// does not accept.

#include <QLineEdit>

namespace OstGui {

class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget *parent = nullptr);

Q_SIGNALS:
    void editingCancelled();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace OstGui
