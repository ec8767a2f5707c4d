/*
 * Binds checkable actions to boolean keys of one object in both directions. A toggle writes the
 * key through setValue; the object's somethingChanged signal leads back to the action through the
 * key and sets its check state. A flag keeps that second path from feeding the first.
 */
#include "logic/scenario/base/apoactionmanager.h"

#include "logic/scenario/base/abstractpersistentobject.h"

#include <QAction>

namespace Tav {

APOActionManager::APOActionManager(AbstractPersistentObject *object) : QObject(object), m_object(object)
{
    connect(object, &AbstractPersistentObject::somethingChanged, this, &APOActionManager::onSomethingChanged);
}

APOActionManager::~APOActionManager() = default;

QAction *APOActionManager::addBoolAction(const QString &key, const QString &text)
{
    auto *action = new QAction(text, this);
    action->setCheckable(true);
    // Set before toggled is connected, so the initial state is not written back to the object.
    action->setChecked(m_object->value(key).toBool());
    connect(action, &QAction::toggled, this, [this, key](bool checked) {
        if (!m_updating)
            m_object->setValue(key, checked);
    });
    m_byKey.insert(key, action);
    m_actions.append(action);
    return action;
}

void APOActionManager::addAction(QAction *action)
{
    m_actions.append(action);
}

void APOActionManager::onSomethingChanged(const QString &key)
{
    QAction *action = m_byKey.value(key);
    if (!action)
        return;
    // setChecked emits toggled synchronously when the state differs; the flag stops the lambda
    // from storing the value just read.
    m_updating = true;
    action->setChecked(m_object->value(key).toBool());
    m_updating = false;
}

} // namespace Tav
