/*
 * Checks that a model key made of a vendor id, a type id and a list of model ids survives being
 * written to a preset tree item and read back, and that it can be derived from a device's data.
 * The tree test brings its own small preset description, whose limits decide which keys can be
 * stored. The device test fills one raw data entry by hand and compares the key read through the
 * device with the one read straight from its data. A null item and a null device both give the
 * default key.
 */
#include "core/preset/devicemodelkey.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/core/preset/descriptionfixture.h"

#include <gtest/gtest.h>

using Ost::DeviceModelKey;

namespace {

// device > key > vendor-id, device-type-id, model-id (0..3).
QByteArray keyXml()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<configuration name="keys">
  <root-item>configuration</root-item>
  <tree-item-properties><name>Configuration</name><xml-tag>configuration</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Device</name><xml-tag>device</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Key</name><xml-tag>key</xml-tag><type>void</type></tree-item-properties>
  <tree-item-properties><name>Vendor</name><xml-tag>vendor-id</xml-tag><type>int</type><min>0</min><max>255</max></tree-item-properties>
  <tree-item-properties><name>Type</name><xml-tag>device-type-id</xml-tag><type>int</type><min>0</min><max>65535</max></tree-item-properties>
  <tree-item-properties><name>Model</name><xml-tag>model-id</xml-tag><type>int</type><min>0</min><max>65535</max></tree-item-properties>
  <family><parent>configuration</parent><child><xml-tag>device</xml-tag></child></family>
  <family><parent>device</parent><child><xml-tag>key</xml-tag></child></family>
  <family>
    <parent>key</parent>
    <child><xml-tag>vendor-id</xml-tag></child>
    <child><xml-tag>device-type-id</xml-tag></child>
    <child><xml-tag>model-id</xml-tag><min-elements>0</min-elements><max-elements>3</max-elements></child>
  </family>
</configuration>
)";
}

} // namespace

TEST(DeviceModelKey, TreeItemRoundTrip)
{
    // Declared before the preset, which is built on a raw pointer to it, so that it is destroyed
    // after the preset.
    std::unique_ptr<Ost::PresetDescription> description = descriptionFrom(keyXml());
    Ost::DPreset preset(description.get());
    Ost::TreeItem *item = preset.item(Ost::TIAddr{"device", "key"});
    EXPECT_TRUE(DeviceModelKey::fromTreeItem(item).modelIds.isEmpty());
    EXPECT_EQ(DeviceModelKey::fromTreeItem(nullptr), DeviceModelKey());

    const DeviceModelKey key(Ost::VendorId(0x0a), 0x111, {0x86, 0xFFFF});
    key.writeToTreeItem(item);
    EXPECT_EQ(item->childCount(QStringLiteral("model-id")), 2);
    EXPECT_EQ(DeviceModelKey::fromTreeItem(item), key);
    // Writing replaces the model ids instead of adding to them: an empty list takes the two
    // children left by the previous write down to zero.
    DeviceModelKey(Ost::VendorId(1), 2, {}).writeToTreeItem(item);
    EXPECT_EQ(item->childCount(QStringLiteral("model-id")), 0);
    // Four ids exceed the max-elements of 3 in the description, so the write throws instead of
    // silently dropping one.
    EXPECT_THROW(DeviceModelKey(Ost::VendorId(1), 2, {1, 2, 3, 4}).writeToTreeItem(item), Ost::TreeItemError);
}

TEST(DeviceModelKey, OfADevice)
{
    EXPECT_EQ(DeviceModelKey::fromDevice(nullptr), DeviceModelKey());
    EXPECT_EQ(DeviceModelKey::describeDevice(nullptr), DeviceModelKey().toString());
    OstTest::TestDevice device(1);
    // The type id is read from offset 0; with zeros around it, the byte 0x22 comes out as 0x22.
    QByteArray e(68, '\0');
    e[0] = char(0x22);
    e[65] = char(0x0a);
    device.data.appendEntry(e);
    const DeviceModelKey key = DeviceModelKey::fromDevice(&device);
    EXPECT_EQ(key, DeviceModelKey::fromDeviceData(device.data, {}));
    EXPECT_EQ(key.deviceTypeId, 0x22);
    EXPECT_EQ(DeviceModelKey::describeDevice(&device), key.toString());
}
