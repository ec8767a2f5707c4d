#pragma once

// Checkable menu actions bound to boolean keys of a scenario object, kept in step both ways: toggling an
// action stores the key, a change of the key from elsewhere checks the action without storing it again. The
// object is the Qt parent. GUI thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QAction;

namespace Tav {

class AbstractPersistentObject;

class APOActionManager : public QObject
{
    Q_OBJECT

public:
    explicit APOActionManager(AbstractPersistentObject *object);
    ~APOActionManager() override;

    // A checkable action owned by the manager, checked from the key's value; a later action under the same
    // key replaces it in the binding but stays in the list.
    QAction *addBoolAction(const QString &key, const QString &text);
    // An action not bound to a key; appended to the list only.
    void addAction(QAction *action);
    // Every action in the order added.
    QList<QAction *> actions() const { return m_actions; }
    QAction *actionFor(const QString &key) const { return m_byKey.value(key); }

private:
    void onSomethingChanged(const QString &key);

    AbstractPersistentObject *m_object;
    QHash<QString, QAction *> m_byKey;
    QList<QAction *> m_actions;
    bool m_updating = false;
};

} // namespace Tav
