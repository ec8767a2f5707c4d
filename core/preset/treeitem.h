#pragma once

// A node of a preset tree, typed by an item type of the description. Children are owned through the child list
// (the QObject parent stays null). Every change below a root is reported by that root's signals, synchronously.
// Items belong to the thread of their preset and are not locked.

#include "core/preset/ostnamespace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

namespace Ost {

class ItemProperties;

class TreeItem : public QObject
{
    Q_OBJECT

public:
    // With createChildren every family rule gets its minimum of children, each with its own default children.
    // The constructor does not enter the item into parent's child list.
    TreeItem(const ItemProperties *itemProperties, bool createChildren, TreeItem *parent = nullptr);
    ~TreeItem() override;

    // Deep copy without parent; emits nothing. The caller owns it.
    TreeItem *clone() const;

    const QVariant &value() const { return m_value; }
    const ItemProperties *itemProperties() const { return m_itemProperties; }
    TreeItem *parentItem() const { return m_parent; }
    const QList<TreeItem *> &childItems() const { return m_children; }
    const QString &xmlTag() const;
    QString typeName() const;
    // Position among the preceding siblings of the same type; -1 without parent.
    int indexAmongSiblings() const;

    // The n-th child with the tag; ChildNotFoundError when there are not that many.
    TreeItem *child(const QString &tag, int n = 0) const;
    TreeItem *findChild(const QString &tag, int n = 0) const;
    QList<TreeItem *> children(const QString &tag) const;
    int childCount(const QString &tag) const;
    bool hasChild(const QString &tag) const;
    QVariant childValue(const QString &tag, int n = 0) const;

    // Structure changes; see the signal each one emits.
    TreeItem *addChild(const QString &tag);
    TreeItem *addChild(const ItemProperties *childType);
    TreeItem *createChild(const ItemProperties *childType);
    void adoptChild(TreeItem *item);
    void insertChild(TreeItem *item, TreeItem *before);
    void appendChild(TreeItem *item);
    void removeChild(TreeItem *child);
    void removeChildren(const QString &tag);
    void setChildCount(const QString &tag, int n);
    void detachFromParent();
    void repairChildCounts();

    bool canAddChild(const ItemProperties *childType) const;
    bool canAddChild(const QString &tag) const;
    bool canRemoveChild(const ItemProperties *childType) const;
    bool canRemoveChild(const QString &tag) const;

    // true when the value changed. IllegalItemData for a value the type cannot convert.
    bool setValue(const QVariant &value);
    bool setBinaryValue(int b);
    void setChildValue(const QString &tag, const QVariant &value);
    void setChildBinaryValue(const QString &tag, int b);
    bool isValueEqual(const QVariant &value) const;
    bool hasBinaryForm() const;
    bool hasValidValue() const;
    // Text form used in preset files.
    QString valueText() const;

Q_SIGNALS:
    // line: the changed item, then its ancestors up to and including the emitting root.
    void itemChanged(const QList<Ost::TreeItem *> &line);
    // position: the index of the child concerned, -1 when a whole group was resized.
    void structureChanged(Ost::TreeItem *parent, Ost::ChangeType changeType, const QString &tag, int position);

private:
    int countOfType(const ItemProperties *type) const;
    // Children of the type or of another type with its tag: what childCount(type's tag) counts.
    int countWithTagOf(const ItemProperties *type) const;
    void reportValueChange(QList<TreeItem *> &line);
    void reportStructureChange(TreeItem *parent, ChangeType type, const QString &tag, int position);
    void detachChildAt(int pos);

    const ItemProperties *m_itemProperties;
    TreeItem *m_parent;
    QList<TreeItem *> m_children;
    QVariant m_value;
};

} // namespace Ost
