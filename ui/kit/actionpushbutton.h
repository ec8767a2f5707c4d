#pragma once

#include <QPointer>
#include <QPushButton>

#include <QAction>

// A push button that shows text, tips and state of an action and triggers it; it keeps its last state when
// the action goes.
class ActionPushButton : public QPushButton
{
    Q_OBJECT

public:
    ActionPushButton(QAction *action, const QIcon &icon, QWidget *parent = nullptr);

    QAction *action() const { return m_action; }
    // Unbinds the previous action (both directions); null binds none.
    void setAction(QAction *action);

private:
    void copyFromAction();

    QPointer<QAction> m_action;
};
