/*
 * Copies, compares, tests and removes the parts of presets that address patterns select. The two
 * structural copies resolve and check everything first and only then remove old items and adopt
 * clones, so a failed check leaves the target as it was. Both detach old items through removeItem,
 * which defers deletion, and both read from a clone when source and target are the same preset.
 * The value functions write address by address instead, so an error part-way keeps the earlier
 * writes.
 */
#include "core/preset/presetsubtreeutils.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/treeitem.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace Ost {

namespace {

// Starts at the parent, not at the item; otherwise an item of the set would count as nested in
// itself.
bool hasAncestorIn(const TreeItem *item, const QSet<const TreeItem *> &items)
{
    for (const TreeItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (items.contains(p))
            return true;
    }
    return false;
}

// Unlike hasAncestorIn this counts the item as inside itself, because a parent that is about to be
// removed cannot take a copy either.
bool isInside(const TreeItem *item, const TreeItem *ancestor)
{
    for (const TreeItem *p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// Unique items, without those below another listed item, in list order.
QList<TreeItem *> outermostItems(const QList<TreeItem *> &found)
{
    // The full set is built first because an ancestor may stand later in the list than its
    // descendant.
    const QSet<const TreeItem *> all(found.begin(), found.end());
    QSet<const TreeItem *> seen;
    QList<TreeItem *> result;
    for (TreeItem *item : found) {
        if (seen.contains(item) || hasAncestorIn(item, all))
            continue;
        seen.insert(item);
        result.append(item);
    }
    return result;
}

QList<TIAddr> outermostAddresses(const QList<TIAddr> &found)
{
    QList<TIAddr> result;
    for (const TIAddr &a : found) {
        if (result.contains(a))
            continue;
        bool nested = false;
        for (const TIAddr &b : found) {
            // The length test keeps an address from counting as nested in itself. With a/b/c and
            // a/b found, only a/b stays, whatever their order.
            if (b.size() < a.size() && a.startsWith(b)) {
                nested = true;
                break;
            }
        }
        if (!nested)
            result.append(a);
    }
    return result;
}

// Throws when a parent would end up with more children of a tag than its family rule allows (a tag the rules
// do not name allows none).
void checkChildLimit(const TreeItem *parent, const QString &tag, int count)
{
    const FamilyRule rule = parent->itemProperties()->childRule(tag);
    const int max = rule.child ? rule.maxElements : 0;
    if (count > max)
        throw IllegalChildArraySizeError(count, parent->xmlTag(), tag, rule.minElements, rule.maxElements);
}

} // namespace

// Detaches the item, reports the removal through its root like the tree's own removals, and deletes it once
// the event loop has run, so that pointers held by slots stay valid meanwhile.
void removeItem(TreeItem *item)
{
    TreeItem *parent = item->parentItem();
    if (!parent)
        return;
    TreeItem *root = parent;
    while (root->parentItem())
        root = root->parentItem();
    const QString tag = item->xmlTag();
    // Read while the item is still attached, since its place among the siblings is lost once it is
    // detached; the signal below reports both.
    const int index = item->indexAmongSiblings();
    item->detachFromParent();
    item->deleteLater();
    Q_EMIT root->structureChanged(parent, ChangeType::Remove, tag, index);
}

void copyPresetValues(const DPreset &source, DPreset &target, const QList<TIAddr> &patterns)
{
    // The patterns are resolved in the source alone, so items that only the target has keep their
    // values.
    for (const TIAddr &address : source.addressesOf(patterns))
        target.setValue(address, source.value(address), false);
}

void copyPresetItems(const DPreset &sourcePreset, DPreset &target, const QList<TIAddr> &patterns)
{
    // Reading from the preset being changed would read deleted items.
    std::unique_ptr<DPreset> sourceCopy(&sourcePreset == &target ? sourcePreset.clone() : nullptr);
    const DPreset &source = sourceCopy ? *sourceCopy : sourcePreset;

    // An outer item takes its descendants along, so nested matches must drop out here or they
    // would be removed and copied a second time.
    const QList<TreeItem *> doomed = outermostItems(target.findItems(patterns));
    const QList<TIAddr> sourceAddresses = outermostAddresses(source.addressesOf(patterns));

    struct Copy
    {
        TreeItem *parent;
        const TreeItem *original;
    };
    QList<Copy> copies;
    // The number of children each parent will have per tag after the copy, starting from the
    // present count. With 3 children, 2 of them doomed and 4 copies to come, it ends at 5.
    QHash<QPair<const TreeItem *, QString>, int> counts;
    auto countOf = [&](const TreeItem *parent, const QString &tag) -> int & {
        const auto key = qMakePair(parent, tag);
        if (!counts.contains(key))
            counts.insert(key, parent->childCount(tag));
        return counts[key];
    };
    for (const TreeItem *item : doomed) {
        if (item->parentItem())
            --countOf(item->parentItem(), item->xmlTag());
    }
    for (const TIAddr &address : sourceAddresses) {
        TreeItem *parent = target.item(address.parent());
        // A copy placed under a doomed item would vanish with it, so such a parent is reported as
        // missing.
        for (const TreeItem *item : doomed) {
            if (isInside(parent, item))
                throw ChildNotFoundError(item->typeName(), address.last().tag);
        }
        const TreeItem *original = source.item(address);
        ++countOf(parent, original->xmlTag());
        copies.append(Copy{parent, original});
    }
    // Checked only after all removals and additions are counted, as a sum in between may exceed
    // the maximum without harm.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        checkChildLimit(it.key().first, it.key().second, it.value());

    // Old items go before copies come, so a full group does not exceed its maximum on the way.
    for (TreeItem *item : doomed)
        removeItem(item);
    for (const Copy &c : copies)
        c.parent->adoptChild(c.original->clone());
}

int copyChildrenWithTag(const DPreset &sourcePreset, DPreset &target, const QList<TIAddr> &patterns,
                        const QString &tag)
{
    std::unique_ptr<DPreset> sourceCopy(&sourcePreset == &target ? sourcePreset.clone() : nullptr);
    const DPreset &source = sourceCopy ? *sourceCopy : sourcePreset;

    const QList<TreeItem *> targets = target.findItems(patterns);
    const QList<TreeItem *> sources = source.findItems(patterns);
    const int result = sources.size() == targets.size() ? 0 : (sources.size() < targets.size() ? 1 : 2);
    // Surplus items on either side are left alone: with 3 sources and 5 targets, the last two
    // targets keep their children.
    const int n = qMin(sources.size(), targets.size());

    // Targets pair with sources by position, so duplicates stay; but a target inside a child that an earlier
    // pass replaces would be deleted before its own turn.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const TreeItem *p = targets.at(j);
            // Climbs from the later target to the direct child of the earlier target that holds
            // it; p ends null when the later one does not lie below the earlier one.
            for (; p && p->parentItem() != targets.at(i); p = p->parentItem()) {
            }
            if (p && p->xmlTag() == tag)
                throw Exception(
                    QStringLiteral(
                        "copyChildrenWithTag: target %1 lies inside a replaced %2 child of target %3")
                        .arg(target.addressOf(targets.at(j)).toString(), tag,
                             target.addressOf(targets.at(i)).toString()));
        }
        // The old group goes entirely, so the source's count alone is the new size. This loop
        // finishes before the first change is made.
        checkChildLimit(targets.at(i), tag, sources.at(i)->childCount(tag));
    }

    for (int i = 0; i < n; ++i) {
        for (TreeItem *child : targets.at(i)->children(tag))
            removeItem(child);
        for (const TreeItem *child : sources.at(i)->children(tag))
            targets.at(i)->adoptChild(child->clone());
    }
    return result;
}

bool presetPartsEqual(const DPreset &a, const DPreset &b, const QList<TIAddr> &patterns)
{
    const QList<TIAddr> addresses = a.addressesOf(patterns);
    // List comparison includes the order, and once it passes each address is known to exist in
    // both presets.
    if (addresses != b.addressesOf(patterns))
        return false;
    for (const TIAddr &address : addresses) {
        if (!itemsEqual(a.item(address), b.item(address)))
            return false;
    }
    return true;
}

bool anyValueMatches(const DPreset &preset, const QList<TIAddr> &patterns,
                     const std::function<bool(const QVariant &)> &predicate)
{
    for (const TreeItem *item : preset.findItems(patterns)) {
        if (predicate(item->value()))
            return true;
    }
    return false;
}

TreeItem *itemIfPresent(const DPreset *preset, const TIAddr &address)
{
    if (address.isEmpty() || !preset || !preset->contains(address))
        return nullptr;
    return preset->item(address);
}

void setValueAtAll(DPreset &preset, const QList<TIAddr> &patterns, const QVariant &value)
{
    // An error from setValue ends the loop; the addresses before it keep the new value.
    for (const TIAddr &address : preset.addressesOf(patterns))
        preset.setValue(address, value, false);
}

quint8 presetSampleRateCode(const DPreset &preset)
{
    // A missing item yields 0, which the caller cannot tell from an item whose code is 0.
    const TreeItem *item = preset.findItem(TIAddr{"device", "samplerate"});
    if (!item)
        return 0;
    return quint8(item->itemProperties()->binaryValue(item->value()));
}

} // namespace Ost
