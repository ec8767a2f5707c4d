/*
 * Holds the nodes of a typed tree: ItemProperties gives each node its default value, its value
 * conversions and the rules for how many children it may have. Nodes own their children through
 * m_children and m_parent, not through QObject parenthood, so the two must be changed together.
 * Edits are stored first and reported afterwards; a report climbs to the topmost item, which emits
 * the signal, so a listener connects to the root. Some bulk operations report nothing, and their
 * callers have to allow for that.
 */
#include "core/preset/treeitem.h"

#include "core/preset/exception.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"

#include <QColor>
#include <QDebug>

namespace Ost {

namespace {

const int s_itemPtrId = qRegisterMetaType<Ost::TreeItem *>("Ost::TreeItem*");
const int s_lineId = qRegisterMetaType<QList<Ost::TreeItem *>>("QList<Ost::TreeItem*>");
const int s_changeTypeId = qRegisterMetaType<Ost::ChangeType>("Ost::ChangeType");

// Binary form of a value, or false when it has none.
bool binaryOf(const ItemProperties *type, const QVariant &v, int *out)
{
    if (!v.isValid())
        return false;
    try {
        *out = type->binaryValue(v);
        return true;
    } catch (const IllegalItemData &) {
        return false;
    }
}

} // namespace

// The new item knows its parent but isn't in the parent's list yet; createChild() appends it once
// it is complete. With createChildren the required children are built too, each with its own.
TreeItem::TreeItem(const ItemProperties *itemProperties, bool createChildren, TreeItem *parent)
    : QObject(nullptr), m_itemProperties(itemProperties), m_parent(parent)
{
    const QVariant def = m_itemProperties->defaultValue();
    if (def.isValid())
        m_value = def;
    if (createChildren) {
        for (const FamilyRule &r : m_itemProperties->childRules()) {
            for (int i = 0; i < r.minElements; ++i)
                createChild(r.child);
        }
    }
}

TreeItem::~TreeItem()
{
    if (m_parent)
        m_parent->m_children.removeOne(this);
    // Children are cut loose before deletion; otherwise each child's destructor would come back to
    // search this item's list.
    const QList<TreeItem *> kids = m_children;
    m_children.clear();
    for (TreeItem *c : kids) {
        c->m_parent = nullptr;
        delete c;
    }
}

TreeItem *TreeItem::clone() const
{
    // Built without children, since the required ones would otherwise stand beside the copied
    // ones. The caller owns the copy, which has no parent and no signal connections.
    auto *copy = new TreeItem(m_itemProperties, false, nullptr);
    if (m_value.isValid())
        copy->m_value = m_value;
    copy->m_children.reserve(m_children.size());
    for (const TreeItem *c : m_children) {
        TreeItem *cc = c->clone();
        cc->m_parent = copy;
        copy->m_children.append(cc);
    }
    return copy;
}

const QString &TreeItem::xmlTag() const
{
    return m_itemProperties->xmlTag();
}

QString TreeItem::typeName() const
{
    return m_itemProperties->name();
}

// Counts earlier siblings of the same ItemProperties, so among input, output, output the last has
// index 1. Lookup by findChild() counts by tag instead.
int TreeItem::indexAmongSiblings() const
{
    if (!m_parent)
        return -1;
    int index = 0;
    for (const TreeItem *s : m_parent->m_children) {
        if (s == this)
            return index;
        if (s->m_itemProperties == m_itemProperties)
            ++index;
    }
    return -1;
}

TreeItem *TreeItem::child(const QString &tag, int n) const
{
    TreeItem *c = findChild(tag, n);
    if (!c)
        throw ChildNotFoundError(typeName(), tag);
    return c;
}

TreeItem *TreeItem::findChild(const QString &tag, int n) const
{
    if (n < 0)
        return nullptr;
    for (TreeItem *c : m_children) {
        // n falls only on a tag match: for n = 1 the first match lowers it to 0 and the second is
        // returned.
        if (c->xmlTag() == tag && n-- == 0)
            return c;
    }
    return nullptr;
}

QList<TreeItem *> TreeItem::children(const QString &tag) const
{
    QList<TreeItem *> list;
    for (TreeItem *c : m_children) {
        if (c->xmlTag() == tag)
            list.append(c);
    }
    return list;
}

int TreeItem::childCount(const QString &tag) const
{
    int n = 0;
    for (const TreeItem *c : m_children) {
        if (c->xmlTag() == tag)
            ++n;
    }
    return n;
}

bool TreeItem::hasChild(const QString &tag) const
{
    return findChild(tag, 0) != nullptr;
}

QVariant TreeItem::childValue(const QString &tag, int n) const
{
    return child(tag, n)->value();
}

int TreeItem::countOfType(const ItemProperties *type) const
{
    int n = 0;
    for (const TreeItem *c : m_children) {
        if (c->m_itemProperties == type)
            ++n;
    }
    return n;
}

int TreeItem::countWithTagOf(const ItemProperties *type) const
{
    const QString &tag = type->xmlTag();
    int n = 0;
    for (const TreeItem *c : m_children) {
        // Another type with the same tag counts too, unlike in countOfType().
        if (c->m_itemProperties == type || c->xmlTag() == tag)
            ++n;
    }
    return n;
}

bool TreeItem::canAddChild(const ItemProperties *childType) const
{
    return countOfType(childType) < m_itemProperties->childRule(childType).maxElements;
}

bool TreeItem::canAddChild(const QString &tag) const
{
    const FamilyRule r = m_itemProperties->childRule(tag);
    return r.child && childCount(tag) < r.maxElements;
}

bool TreeItem::canRemoveChild(const ItemProperties *childType) const
{
    const FamilyRule r = m_itemProperties->childRule(childType);
    return r.child && countOfType(childType) > r.minElements;
}

bool TreeItem::canRemoveChild(const QString &tag) const
{
    const FamilyRule r = m_itemProperties->childRule(tag);
    return r.child && childCount(tag) > r.minElements;
}

TreeItem *TreeItem::addChild(const QString &tag)
{
    const ItemProperties *type = m_itemProperties->childProperties(tag);
    if (!type)
        throw FailedChildCreationError(typeName(), tag, QStringLiteral("Child xml-tag not known."));
    return addChild(type);
}

TreeItem *TreeItem::addChild(const ItemProperties *childType)
{
    TreeItem *c = createChild(childType);
    reportStructureChange(this, ChangeType::Add, c->xmlTag(), c->indexAmongSiblings());
    return c;
}

TreeItem *TreeItem::createChild(const ItemProperties *childType)
{
    // Refused before anything is created, so a failure here adds nothing to the tree. No signal
    // comes from this method; addChild() and setChildCount() report, while the constructor and
    // repairChildCounts() stay silent.
    if (!childType || !canAddChild(childType)) {
        const QString childTag = childType ? childType->xmlTag() : QString();
        qWarning() << "Item xmlTag:" << xmlTag() << ", failed to add child:" << childTag;
        throw FailedChildCreationError(typeName(), childTag, QStringLiteral("Add not allowed."));
    }
    auto *c = new TreeItem(childType, true, this);
    m_children.append(c);
    return c;
}

// Takes ownership without checking the child rules. The item's former parent, if it had one,
// reports nothing.
void TreeItem::adoptChild(TreeItem *item)
{
    appendChild(item);
    reportStructureChange(this, ChangeType::Add, item->xmlTag(), item->indexAmongSiblings());
}

void TreeItem::insertChild(TreeItem *item, TreeItem *before)
{
    item->detachFromParent();
    item->m_parent = this;
    if (!before) {
        m_children.append(item);
    } else {
        // Looked up after the item has left its old place: moving A before C in A, B, C finds C at
        // 1 and gives B, A, C, where the former position 2 would give B, C, A. If "before" is no
        // child here, the item goes first.
        const int pos = m_children.indexOf(before);
        m_children.insert(pos < 0 ? 0 : pos, item);
    }
    reportStructureChange(this, ChangeType::Other, item->xmlTag(), item->indexAmongSiblings());
}

void TreeItem::appendChild(TreeItem *item)
{
    // An item has one owner: leave the old parent first.
    item->detachFromParent();
    item->m_parent = this;
    m_children.append(item);
}

void TreeItem::detachChildAt(int pos)
{
    TreeItem *c = m_children.takeAt(pos);
    c->m_parent = nullptr;
    // Deletion waits for the event loop, so code still running on the removed item, such as a
    // signal handler, can finish.
    c->deleteLater();
}

void TreeItem::removeChild(TreeItem *child)
{
    const int pos = m_children.indexOf(child);
    if (pos < 0)
        throw ChildNotFoundError(typeName(), child->xmlTag());
    const ItemProperties *type = child->m_itemProperties;
    if (!canRemoveChild(type)) {
        const FamilyRule r = m_itemProperties->childRule(type);
        throw IllegalChildArraySizeError(countOfType(type) - 1, xmlTag(), child->xmlTag(), r.minElements,
                                         r.maxElements);
    }
    // Read before the child is detached; without a parent its index would be -1.
    const int index = child->indexAmongSiblings();
    const QString tag = child->xmlTag();
    detachChildAt(pos);
    reportStructureChange(this, ChangeType::Remove, tag, index);
}

void TreeItem::removeChildren(const QString &tag)
{
    // Takes out every child with the tag, without regard to the minimum and without a signal.
    // Going backwards keeps the positions still to be visited valid.
    for (int i = m_children.size() - 1; i >= 0; --i) {
        if (m_children.at(i)->xmlTag() == tag)
            detachChildAt(i);
    }
}

void TreeItem::setChildCount(const QString &tag, int n)
{
    const FamilyRule r = m_itemProperties->childRule(tag);
    if (!r.child && n == 0)
        return;
    if (!r.child || n > r.maxElements || n < r.minElements)
        throw IllegalChildArraySizeError(n, xmlTag(), tag, r.minElements, r.maxElements);
    int count = childCount(tag);
    if (count == n)
        return;
    while (count < n) {
        createChild(r.child);
        ++count;
    }
    // Removes from the end: going from 5 to 3 drops the last two, and the first three keep their
    // values.
    for (int i = m_children.size() - 1; i >= 0 && count > n; --i) {
        if (m_children.at(i)->xmlTag() == tag) {
            detachChildAt(i);
            --count;
        }
    }
    // One report covers the whole change, so it has no single position and gives -1.
    reportStructureChange(this, ChangeType::Other, tag, -1);
}

void TreeItem::detachFromParent()
{
    if (m_parent) {
        m_parent->m_children.removeOne(this);
        m_parent = nullptr;
    }
}

void TreeItem::repairChildCounts()
{
    // Existing children go first; those created below already have their own required children and
    // need no visit.
    for (TreeItem *c : qAsConst(m_children))
        c->repairChildCounts();
    for (const FamilyRule &r : m_itemProperties->childRules()) {
        if (!r.child)
            continue;
        // No count of these children can be too small or too large: nothing to count.
        if (r.minElements <= 0 && r.maxElements >= m_children.size())
            continue;
        const QString &tag = r.child->xmlTag();
        int count = countWithTagOf(r.child);
        // A surplus is only logged; nothing is removed.
        if (count > r.maxElements) {
            qWarning() << "Too many children of type " << tag << ", found:" << count << ", allowed:" << r.maxElements
                       << "Ignoring.";
        } else if (count < r.minElements) {
            qDebug() << "Not enough children of type " << tag << ", found: " << count << ", required:"
                     << r.minElements << "Correcting.";
            for (; count < r.minElements; ++count)
                createChild(r.child);
        }
    }
}

bool TreeItem::hasBinaryForm() const
{
    const int t = m_itemProperties->type();
    return !m_itemProperties->valueList().isEmpty() || t == QMetaType::Bool || t == QMetaType::Int ||
           t == QMetaType::Double || t == QMetaType::QColor;
}

bool TreeItem::hasValidValue() const
{
    return m_itemProperties->isValidValue(m_value);
}

bool TreeItem::setValue(const QVariant &value)
{
    if (hasBinaryForm())
        return setBinaryValue(m_itemProperties->binaryValue(value));
    const QVariant v = m_itemProperties->sanitizedValue(value);
    if (v == m_value)
        return false;
    m_value = v;
    QList<TreeItem *> line;
    reportValueChange(line);
    return true;
}

bool TreeItem::setBinaryValue(int b)
{
    // Equality is judged on the binary form: a value that maps to the same int is no change and
    // sends nothing. An invalid stored value has no binary form, so the new one is written.
    int current = 0;
    if (binaryOf(m_itemProperties, m_value, &current) && current == b)
        return false;
    // A position outside the value list stands for no entry: refuse it rather than store an invalid value.
    const bool hasList = !m_itemProperties->valueList().isEmpty() || m_itemProperties->isEnum();
    // With three entries 0 to 2 pass and 3 throws; an enum with an empty list takes no new value
    // at all.
    if (hasList && (b < 0 || b >= m_itemProperties->valueList().size()))
        throw IllegalItemData(QVariant(b), xmlTag());
    m_value = m_itemProperties->variantFromBinaryValue(b);
    QList<TreeItem *> line;
    reportValueChange(line);
    return true;
}

void TreeItem::setChildValue(const QString &tag, const QVariant &value)
{
    child(tag, 0)->setValue(value);
}

void TreeItem::setChildBinaryValue(const QString &tag, int b)
{
    child(tag, 0)->setBinaryValue(b);
}

bool TreeItem::isValueEqual(const QVariant &value) const
{
    if (hasBinaryForm()) {
        int a = 0;
        int b = 0;
        // A side without a binary form makes the two unequal, even when both lack one.
        return binaryOf(m_itemProperties, m_value, &a) && binaryOf(m_itemProperties, value, &b) && a == b;
    }
    return m_value == value;
}

QString TreeItem::valueText() const
{
    const int t = m_itemProperties->type();
    if (t == QMetaType::Bool)
        return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (t == floatVectorTypeId()) {
        QString s;
        // Nine digits after the point are enough to read the same float back; 0.5 becomes
        // "5.000000000e-01" and a blank, which also follows the last number.
        for (float f : m_value.value<FloatVector>())
            s += QString::number(double(f), 'e', 9) + QLatin1Char(' ');
        return s;
    }
    if (t == ItemProperties::EnumType) {
        bool ok = false;
        const int i = m_value.toInt(&ok);
        if (ok && i >= 0 && i < m_itemProperties->valueList().size())
            return m_itemProperties->valueList().at(i);
        return QString::number(i);
    }
    if (m_value.userType() == QMetaType::QColor) {
        const QColor c = m_value.value<QColor>();
        // Opaque colours give #rrggbb, others put the alpha first: half-transparent red is
        // #80ff0000.
        return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
    }
    return m_value.toString();
}

// Collects the path from the changed item up to the root; for a gain in an eq of an input the list
// is gain, eq, input and so on, changed item first.
void TreeItem::reportValueChange(QList<TreeItem *> &line)
{
    line.append(this);
    if (m_parent)
        m_parent->reportValueChange(line);
    else
        Q_EMIT itemChanged(line);
}

void TreeItem::reportStructureChange(TreeItem *parent, ChangeType type, const QString &tag, int position)
{
    TreeItem *top = this;
    while (top->m_parent)
        top = top->m_parent;
    Q_EMIT top->structureChanged(parent, type, tag, position);
}

} // namespace Ost
