/*
 * Holds the item types and family rules of a preset type and applies them to a preset's tree.
 * Types are registered first, then rules link them, since a rule needs both its ends to exist;
 * inheriting comes before either. Changes to a preset find their item by address and are checked
 * against that item's type, while address and range questions are answered from the rules alone.
 */
#include "core/preset/presetdescription.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"

namespace Ost {

PresetDescription::PresetDescription(const HwParamsRepo *limitsTable) : m_limitsTable(limitsTable) {}

PresetDescription::~PresetDescription() = default;

bool PresetDescription::setValue(DPreset &preset, const TIAddr &address, const QVariant &value)
{
    TreeItem *item = preset.item(address);
    // Checked before the item is touched, so a refused value leaves the preset as it was.
    if (!item->itemProperties()->isValidValue(value))
        throw IllegalItemData(value, address.isEmpty() ? QString() : address.last().tag);
    return item->setValue(value);
}

void PresetDescription::setChildCount(DPreset &preset, const TIAddr &address, const QString &tag, int count)
{
    TreeItem *item = preset.item(address);
    item->setChildCount(tag, count);
    // Only the item at exactly the address "device" affects the matrix. The children are resized
    // first, so that resizeFor receives the item with its new counts.
    if (m_hasRoutingMatrix && address == TIAddr{"device"} &&
        (tag == QLatin1String("output") || tag == QLatin1String("input")))
        preset.routingMatrix()->resizeFor(item);
}

// Walks the tree with an explicit stack instead of recursion and adds one report per item whose
// value is invalid, each with a single address.
QList<PresetErrorReport> PresetDescription::check(const DPreset &preset)
{
    QList<PresetErrorReport> reports;
    QList<const TreeItem *> stack{preset.rootItem()};
    while (!stack.isEmpty()) {
        const TreeItem *item = stack.takeLast();
        if (!item->hasValidValue())
            reports.append(PresetErrorReport{0, {preset.addressOf(item)}});
        // Pushed last to first because takeLast pops from the end: of children A and B, A and its
        // whole subtree are visited before B, so reports follow tree order.
        const QList<TreeItem *> &kids = item->childItems();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.append(kids.at(i));
    }
    return reports;
}

QPair<double, double> PresetDescription::valueLimits(const DPreset &preset, const TIAddr &address)
{
    Q_UNUSED(preset)
    return valueRange(address.isEmpty() ? QString() : address.last().tag);
}

QList<TIAddr> PresetDescription::extraAddresses(const TIAddr &address)
{
    Q_UNUSED(address)
    return {};
}

ItemProperties *PresetDescription::addItemProperties(const QString &name, const QString &xmlTag, int type)
{
    if (m_itemTypes.contains(xmlTag))
        throw PresetDescriptionError(m_name, QStringLiteral("Duplicate definition of %1").arg(xmlTag));
    auto props = std::make_shared<ItemProperties>(name, xmlTag, type);
    m_itemTypes.insert(xmlTag, props);
    return props.get();
}

void PresetDescription::addFamilyRule(const QString &parentTag, const QString &childTag, int minElements,
                                      int maxElements)
{
    if (parentTag == childTag)
        throw PresetDescriptionError(m_name, QStringLiteral("Can't connect %1 to itself").arg(parentTag));
    // Both types must already be registered or inherited; the rule is stored in the parent type,
    // not in this description.
    ItemProperties *parent = itemProperties(parentTag);
    ItemProperties *child = itemProperties(childTag);
    if (!parent || !child)
        throw PresetDescriptionError(m_name,
                                     QStringLiteral("Can't add <child> %1 to <parent> %2.").arg(childTag, parentTag));
    parent->addChildRule(child, minElements, maxElements);
}

void PresetDescription::inheritFrom(const PresetDescription &base)
{
    if (!m_itemTypes.isEmpty())
        throw PresetDescriptionError(m_name,
                                     QStringLiteral("inheritFrom can't be called after descriptions are assigned"));
    // Copies the map but shares the ItemProperties objects: a type added later stays in this
    // description, whereas a rule added to an inherited parent shows in the base too. The name and
    // the limits table are not taken over.
    if (&base != this)
        m_itemTypes = base.m_itemTypes;
    m_rootItem = base.m_rootItem;
    m_hasRoutingMatrix = base.m_hasRoutingMatrix;
}

ItemProperties *PresetDescription::itemProperties(const QString &xmlTag) const
{
    const auto it = m_itemTypes.constFind(xmlTag);
    return it == m_itemTypes.constEnd() ? nullptr : it.value().get();
}

QPair<double, double> PresetDescription::valueRange(const QString &xmlTag) const
{
    const ItemProperties *p = itemProperties(xmlTag);
    if (!p)
        throw PresetDescriptionError(m_name, QStringLiteral("No item type for tag %1").arg(xmlTag));
    return {p->min(), p->max()};
}

int PresetDescription::maxChildren(const QString &parentTag, const QString &childTag) const
{
    const ItemProperties *parent = itemProperties(parentTag);
    return parent ? parent->childRule(childTag).maxElements : 0;
}

bool PresetDescription::isValidAddress(const TIAddr &address) const
{
    // The first element is looked up as a child of the root item, so addresses do not name the
    // root, and an empty address is valid.
    const ItemProperties *parent = itemProperties(m_rootItem);
    for (const TIAddr::Element &e : address.elements()) {
        const ItemProperties *child = itemProperties(e.tag);
        // An unknown tag or parent has no rule, whose maximum 0 fails every index.
        const int max = parent && child ? parent->childRule(child).maxElements : 0;
        // Indexes count from 0: with a maximum of 4, index 3 passes and 4 fails.
        if (e.index >= max)
            return false;
        parent = child;
    }
    return true;
}

} // namespace Ost
