/*
 * Binds a button to an action in both directions: a click triggers the action, and the action's
 * changed signal copies its texts and state back to the button.
 */
#include "ui/kit/actionpushbutton.h"

#include <QAction>

ActionPushButton::ActionPushButton(QAction *action, const QIcon &icon, QWidget *parent) : QPushButton(parent)
{
    setIcon(icon);
    setAction(action);
}

void ActionPushButton::setAction(QAction *action)
{
    if (m_action) {
        // If either direction stayed connected, the old action would still be triggered by clicks
        // or overwrite the button's state.
        disconnect(m_action, nullptr, this, nullptr);
        disconnect(this, nullptr, m_action, nullptr);
    }
    m_action = action;
    if (!action)
        return;
    copyFromAction();
    connect(this, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, this, &ActionPushButton::copyFromAction);
}

void ActionPushButton::copyFromAction()
{
    if (!m_action)
        return;
    setText(m_action->text());
    setStatusTip(m_action->statusTip());
    setToolTip(m_action->toolTip());
    setEnabled(m_action->isEnabled());
    // Checkable has to be set first, since Qt ignores setChecked on a button that is not
    // checkable.
    setCheckable(m_action->isCheckable());
    setChecked(m_action->isChecked());
}
