#pragma once

#include "core/preset/vendorid.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ost {

class DeviceData;
class DdeList;
class Device;
class PresetListSyncer;
class TreeItem;

// Names a device model: vendor, device type and one model id per component (0xFFFF for a component without a
// model-info record). Selects per-model limits and hardware parameters.
struct DeviceModelKey
{
    VendorId vendorId = VendorId(255); // 255: no vendor
    qint32 deviceTypeId = 0;
    QVector<quint16> modelIds;

    DeviceModelKey() = default;
    DeviceModelKey(VendorId vendor, qint32 typeId, const QVector<quint16> &ids = {})
        : vendorId(vendor), deviceTypeId(typeId), modelIds(ids)
    {
    }

    static DeviceModelKey fromDeviceData(const DeviceData &deviceData, const DdeList &ddeList);
    // The children "vendor-id", "device-type-id" and every "model-id" in order; the default key for null.
    static DeviceModelKey fromTreeItem(const TreeItem *item);
    // Sets those children; the "model-id" count follows the item's child rules (IllegalChildArraySizeError).
    void writeToTreeItem(TreeItem *item) const;
    // Of a device's data and extensions; the default key for null. Defined with the device, in core/device.
    static DeviceModelKey fromDevice(const Device *device);
    static QString describeDevice(const Device *device);
    // The key of the syncer's device; the default key for null. Defined with the syncer, in core/device.
    static DeviceModelKey fromPresetListSyncer(const PresetListSyncer *syncer);

    // Vendor 255 and type 0, whatever the model ids.
    bool isNull() const { return vendorId == 255 && deviceTypeId == 0; }
    bool operator==(const DeviceModelKey &other) const;
    bool operator!=(const DeviceModelKey &other) const { return !(*this == other); }
    quint16 firstModelId() const { return modelIds.isEmpty() ? quint16(0xFFFF) : modelIds.first(); }

    // "0x01:0086:0003"; the model field is 0000 for multi-component types; "0x??:????:????" without model
    // ids.
    QString toString() const;
    // One text per model id, unchanged.
    QStringList toStringList() const;
};

uint qHash(const DeviceModelKey &key, uint seed = 0);

// "0x%1:%2:%3", lower-case hexadecimal, zero-padded to 2, at least 4 and 4 digits.
QString formatModelKey(VendorId vendorId, qint32 deviceTypeId, quint16 modelId);

// Types from 256 up report their component count themselves.
inline bool isMultiComponentType(qint32 deviceTypeId)
{
    return deviceTypeId >= 256;
}

} // namespace Ost

Q_DECLARE_METATYPE(Ost::DeviceModelKey)
