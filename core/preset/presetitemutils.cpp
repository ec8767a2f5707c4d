/*
 * Helpers that search, compare, repair and resize parts of a preset's item tree. They rely on the
 * item types' family rules for what an item may contain, and on a child item "active" that
 * switches its parent on or off. The tree walks are recursive and start with the item passed in;
 * setActiveChildCount uses the switch to offer fewer working children than the rules allow to
 * exist.
 */
#include "core/preset/presetitemutils.h"

#include "core/preset/dpreset.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <algorithm>

namespace Ost {

namespace {
const QString kActive = QStringLiteral("active");
const QString kIdentityMarker = QStringLiteral("component-idx");
}

TreeItem *identityItem(const DPreset &preset)
{
    TreeItem *device = preset.deviceItem();
    if (!device)
        return nullptr;
    for (TreeItem *child : device->childItems()) {
        // Recognised by having the marker child, not by its own tag; the first match wins.
        if (child->hasChild(kIdentityMarker))
            return child;
    }
    return nullptr;
}

// Items whose type has no child rules are compared by value, others only through their children.
// The rules come from a, so both items should be of the same type.
bool itemsEqual(const TreeItem *a, const TreeItem *b)
{
    const std::vector<FamilyRule> &rules = a->itemProperties()->childRules();
    if (rules.empty())
        return a->isValueEqual(b->value());
    for (const FamilyRule &rule : rules) {
        if (!rule.child)
            continue;
        const QString tag = rule.child->xmlTag();
        const QList<TreeItem *> ca = a->children(tag);
        const QList<TreeItem *> cb = b->children(tag);
        // Also keeps cb.at(i) within range below.
        if (ca.size() != cb.size())
            return false;
        for (int i = 0; i < ca.size(); ++i) {
            if (!itemsEqual(ca.at(i), cb.at(i)))
                return false;
        }
    }
    return true;
}

QList<TreeItem *> collectItems(TreeItem *item, const std::function<bool(const TreeItem *)> &condition)
{
    QList<TreeItem *> found;
    // A match does not end the descent: matching items below it are collected too, parents before
    // children.
    if (condition(item))
        found.append(item);
    for (TreeItem *child : item->childItems())
        found += collectItems(child, condition);
    return found;
}

void repairValues(TreeItem *item)
{
    // Valid values are left untouched.
    if (!item->hasValidValue())
        item->setValue(item->itemProperties()->sanitizedValue(item->value()));
    const QList<TreeItem *> children = item->childItems();
    for (TreeItem *child : children)
        repairValues(child);
}

// Each item must have an "active" child. An empty list gives true.
bool noneActive(const QList<TreeItem *> &items)
{
    return std::none_of(items.begin(), items.end(),
                        [](const TreeItem *item) { return item->child(kActive)->value().toBool(); });
}

int activeFirTaps(const TreeItem *item)
{
    int taps = 0;
    for (const TreeItem *fir : item->children(QStringLiteral("crossover-fir"))) {
        if (fir->child(kActive)->value().toBool())
            taps += fir->child(QStringLiteral("taps"))->value().toInt();
    }
    return taps;
}

double quantizedValue(double x, const ItemProperties *type)
{
    // Passes x through the type's binary form and back, giving the value that remains after
    // storage in that form.
    return type->variantFromBinaryValue(type->binaryValue(x)).toDouble();
}

void setActiveChildCount(TreeItem *item, const QString &tag, int count)
{
    const FamilyRule rule = item->itemProperties()->childRule(tag);
    if (count == 0 && rule.maxElements == 0)
        return;
    const bool switchable = rule.child && rule.child->allowsChild(kActive);
    if (count < 0 || (count < rule.minElements && !switchable))
        throw IllegalChildArraySizeError(count, item->xmlTag(), tag, rule.minElements, rule.maxElements);
    // With a minimum of 2 and a count of 1, two children exist, the first active and the second
    // not.
    if (count < rule.minElements) {
        item->setChildCount(tag, rule.minElements);
        const QList<TreeItem *> children = item->children(tag);
        for (int i = 0; i < children.size(); ++i)
            children.at(i)->child(kActive)->setValue(i < count);
        return;
    }
    item->setChildCount(tag, count);
    if (switchable) {
        // Switches back on any child that an earlier, smaller count had left inactive.
        for (TreeItem *child : item->children(tag))
            child->child(kActive)->setValue(true);
    }
}

// Adds up the largest cost of each group: costs 3, 5, 4 with groups {0, 1} and {1, 2} give 5 + 5 =
// 10, so an item in two groups can count twice. An empty group adds 0.
int sumOfGroupMaxima(const QList<TreeItem *> &items, const QList<QSet<int>> &groups,
                     const std::function<int(const TreeItem *)> &cost)
{
    int sum = 0;
    for (const QSet<int> &group : groups) {
        int largest = 0;
        for (int position : group) {
            if (position < 0 || position >= items.size())
                throw Exception(QStringLiteral("sumOfGroupMaxima: position %1 outside a list of %2 items")
                                    .arg(position)
                                    .arg(items.size()));
            largest = std::max(largest, cost(items.at(position)));
        }
        sum += largest;
    }
    return sum;
}

} // namespace Ost
