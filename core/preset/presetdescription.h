#pragma once

// Schema of one preset type: its item types keyed by XML tag, their family rules, the root item's tag and whether
// presets carry a routing matrix. Filled once while the description files are read, read-only afterwards.
// Presets route value and child-count changes, checks and limit queries through the virtual operations, so that
// device-specific descriptions can add their rules.

#include "core/preset/tiaddr.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

namespace Ost {

class DPreset;
class HwParamsRepo;
class ItemProperties;

// Result of a check. Kind 0: the values at the addresses are not accepted by their item types.
struct PresetErrorReport
{
    int kind = 0;
    QList<TIAddr> addresses;
};

class PresetDescription
{
public:
    // The limits table is not owned and may be null.
    explicit PresetDescription(const HwParamsRepo *limitsTable = nullptr);
    virtual ~PresetDescription();

    PresetDescription(const PresetDescription &) = delete;
    PresetDescription &operator=(const PresetDescription &) = delete;

    // Checks the value with its item type (IllegalItemData otherwise) and sets it; true when it changed.
    virtual bool setValue(DPreset &preset, const TIAddr &address, const QVariant &value);
    // Resizes the group; a change of the device's inputs or outputs resizes the routing matrix too.
    virtual void setChildCount(DPreset &preset, const TIAddr &address, const QString &tag, int count);
    virtual QList<PresetErrorReport> check(const DPreset &preset);
    virtual QPair<double, double> valueLimits(const DPreset &preset, const TIAddr &address);
    // Patterns whose recommended ranges depend on the value at the address.
    virtual QList<TIAddr> extraAddresses(const TIAddr &address);

    void setName(const QString &name) { m_name = name; }
    void setRootItem(const QString &tag) { m_rootItem = tag; }
    void setHasRoutingMatrix(bool on) { m_hasRoutingMatrix = on; }
    // PresetDescriptionError when the tag is defined already (inherited tags included).
    ItemProperties *addItemProperties(const QString &name, const QString &xmlTag, int type);
    void addFamilyRule(const QString &parentTag, const QString &childTag, int minElements, int maxElements);
    // Shares the base's item types and takes its root item and routing flag; must precede every item type.
    void inheritFrom(const PresetDescription &base);

    const QString &name() const { return m_name; }
    const HwParamsRepo *limitsTable() const { return m_limitsTable; }
    const QString &rootItem() const { return m_rootItem; }
    bool hasRoutingMatrix() const { return m_hasRoutingMatrix; }
    // Null when the tag is unknown.
    ItemProperties *itemProperties(const QString &xmlTag) const;
    const QMap<QString, std::shared_ptr<ItemProperties>> &allItemProperties() const { return m_itemTypes; }
    // {min, max} of the tag's item type; PresetDescriptionError for an unknown tag.
    QPair<double, double> valueRange(const QString &xmlTag) const;
    int maxChildren(const QString &parentTag, const QString &childTag) const;
    // Every index below the rule maximum of its step; wildcards (-1) pass.
    bool isValidAddress(const TIAddr &address) const;

private:
    QString m_name;
    const HwParamsRepo *m_limitsTable;
    QMap<QString, std::shared_ptr<ItemProperties>> m_itemTypes;
    QString m_rootItem;
    bool m_hasRoutingMatrix = true;
};

} // namespace Ost
