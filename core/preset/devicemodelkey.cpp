/*
 * Builds model keys from device data or a preset tree, writes them back, and formats and hashes
 * them. Equality and hash use the same three fields, so a new field that takes part in comparison
 * must be considered in both.
 */
#include "core/preset/devicemodelkey.h"

#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/preset/treeitem.h"

namespace Ost {

DeviceModelKey DeviceModelKey::fromDeviceData(const DeviceData &deviceData, const DdeList &ddeList)
{
    return DeviceModelKey(deviceData.vendorId(), deviceData.deviceTypeId(), ddeList.modelIds(deviceData));
}

// Tree values are plain integers and are narrowed here: the vendor to 8 bits, each model id to 16.
DeviceModelKey DeviceModelKey::fromTreeItem(const TreeItem *item)
{
    if (!item)
        return {};
    DeviceModelKey key(VendorId(quint8(item->childValue(QStringLiteral("vendor-id")).toInt())),
                       item->childValue(QStringLiteral("device-type-id")).toInt());
    for (const TreeItem *child : item->children(QStringLiteral("model-id")))
        key.modelIds << quint16(child->value().toInt());
    return key;
}

void DeviceModelKey::writeToTreeItem(TreeItem *item) const
{
    if (!item)
        return;
    item->setChildValue(QStringLiteral("vendor-id"), int(quint8(vendorId)));
    item->setChildValue(QStringLiteral("device-type-id"), deviceTypeId);
    // The count is set first so that there is a child for each id; the loop is bounded by both
    // lists and cannot overrun either.
    item->setChildCount(QStringLiteral("model-id"), modelIds.size());
    const QList<TreeItem *> children = item->children(QStringLiteral("model-id"));
    for (int i = 0; i < children.size() && i < modelIds.size(); ++i)
        children.at(i)->setValue(int(modelIds.at(i)));
}

bool DeviceModelKey::operator==(const DeviceModelKey &other) const
{
    return vendorId == other.vendorId && deviceTypeId == other.deviceTypeId && modelIds == other.modelIds;
}

QString DeviceModelKey::toString() const
{
    if (modelIds.isEmpty())
        return QStringLiteral("0x??:????:????");
    return formatModelKey(vendorId, deviceTypeId, isMultiComponentType(deviceTypeId) ? 0 : modelIds.first());
}

QStringList DeviceModelKey::toStringList() const
{
    QStringList texts;
    texts.reserve(modelIds.size());
    for (quint16 id : modelIds)
        texts.append(formatModelKey(vendorId, deviceTypeId, id));
    return texts;
}

// Each step mixes in the hash so far, so the order of the ids matters, as it does for equality.
uint qHash(const DeviceModelKey &key, uint seed)
{
    uint h = seed;
    for (quint16 id : key.modelIds)
        h ^= uint(id) + 0x9E3779B9u + (h << 6) + (h >> 2);
    // Multiplying by 256 leaves the low byte to the vendor: type 0x0086 with vendor 1 gives
    // 0x8601.
    return h ^ (uint(key.deviceTypeId) * 256u + uint(key.vendorId.value()));
}

// The widths are minimums: type 256 prints as 0100, while 65536 takes five digits, 10000.
QString formatModelKey(VendorId vendorId, qint32 deviceTypeId, quint16 modelId)
{
    const QLatin1Char zero('0');
    return QStringLiteral("0x%1:%2:%3")
        .arg(vendorId.value(), 2, 16, zero)
        .arg(deviceTypeId, 4, 16, zero)
        .arg(modelId, 4, 16, zero);
}

} // namespace Ost
