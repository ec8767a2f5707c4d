/*
 * Checks the key that identifies a device model by vendor, device type and a list of model ids:
 * its text forms, null state, equality and hash, and how it is built from device data plus a list
 * of records. modelRecord and deviceWith build those two inputs byte by byte, filling in just the
 * fields these tests need.
 */
#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/preset/devicemodelkey.h"

#include <QHash>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Ost;

namespace {
// The second byte repeats the record's own length of 50. The model id sits at offset 26, low byte
// first.
QByteArray modelRecord(quint16 modelId)
{
    QByteArray r(50, '\0');
    r[0] = 4;
    r[1] = 50;
    qToLittleEndian<quint16>(modelId, r.data() + 26);
    return r;
}

DeviceData deviceWith(VendorId vendor, int typeId, int componentCount)
{
    QByteArray entry(DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(typeId), entry.data());
    entry[27] = char(componentCount);
    entry[65] = char(vendor.value());
    DeviceData d;
    d.appendEntry(entry);
    return d;
}
} // namespace

TEST(DeviceModelKey, TextForms)
{
    // The single text form shows the first model id, but 0000 for a type of 256 or more, which may
    // have several components. A key without model ids prints as unknown, even when vendor and
    // type are set.
    const struct
    {
        DeviceModelKey key;
        const char *text;
    } cases[] = {
        {{VendorId(1), 0x86, {3}}, "0x01:0086:0003"},
        {{VendorId(1), 0x111, {3}}, "0x01:0111:0000"},
        {{VendorId(1), 0xFF, {0xBEEF, 2}}, "0x01:00ff:beef"},
        {{VendorId(1), 0x86, {}}, "0x??:????:????"},
        {{}, "0x??:????:????"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.key.toString(), QLatin1String(c.text));
    // The list form gives one text per model id and shows the real id for type 0x111 too.
    EXPECT_EQ((DeviceModelKey{VendorId(0xab), 0x111, {3, 0xFFFF}}.toStringList()),
              (QStringList{QStringLiteral("0xab:0111:0003"), QStringLiteral("0xab:0111:ffff")}));
    // The widths are minimums, so a five-digit type is printed in full.
    EXPECT_EQ(formatModelKey(VendorId(0), 0x12345, 1), QStringLiteral("0x00:12345:0001"));
}

TEST(DeviceModelKey, NullFirstModelIdAndEquality)
{
    const DeviceModelKey null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(quint8(null.vendorId), 255);
    EXPECT_EQ(null.firstModelId(), 0xFFFF);
    // Vendor 255 with type 0 makes a key null, whatever model ids it holds; a type of 1 is enough
    // to make it non-null.
    EXPECT_TRUE((DeviceModelKey{VendorId(255), 0, {1, 2}}.isNull()));
    EXPECT_FALSE((DeviceModelKey{VendorId(255), 1, {}}.isNull()));

    // The order of the model ids is part of the key, so the same two ids swapped make a different
    // one.
    const DeviceModelKey a{VendorId(1), 0x86, {1, 2}}, b{VendorId(1), 0x86, {2, 1}};
    EXPECT_EQ(a.firstModelId(), 1);
    EXPECT_TRUE(a == (DeviceModelKey{VendorId(1), 0x86, {1, 2}}));
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != (DeviceModelKey{VendorId(1), 0x86, {1}}));
    EXPECT_TRUE(a != (DeviceModelKey{VendorId(2), 0x86, {1, 2}}));
    EXPECT_TRUE(a != (DeviceModelKey{VendorId(1), 0x87, {1, 2}}));
}

TEST(DeviceModelKey, HashFollowsEqualityAndOrder)
{
    const DeviceModelKey a{VendorId(1), 0x86, {1, 2}}, same{VendorId(1), 0x86, {1, 2}},
        swapped{VendorId(1), 0x86, {2, 1}};
    // Equal keys must hash alike under any seed, or lookups would miss. Unequal keys may collide
    // in general; these check that the hash depends on the order of the ids.
    for (uint seed : {0u, 1u, 0xDEADBEEFu}) {
        EXPECT_EQ(qHash(a, seed), qHash(same, seed));
        EXPECT_NE(qHash(a, seed), qHash(swapped, seed));
    }
    QHash<DeviceModelKey, int> table;
    table.insert(a, 1);
    table.insert(swapped, 2);
    EXPECT_EQ(table.value(same), 1);
    EXPECT_EQ(table.value(swapped), 2);
    EXPECT_FALSE(table.contains(DeviceModelKey{VendorId(1), 0x86, {1}}));
}

TEST(DeviceModelKey, FromDeviceData)
{
    const DeviceModelKey single =
        DeviceModelKey::fromDeviceData(deviceWith(VendorId(1), 0x86, 1), DdeList{modelRecord(3)});
    EXPECT_EQ(single.toString(), QStringLiteral("0x01:0086:0003"));
    EXPECT_EQ(single.modelIds, (QVector<quint16>{3}));

    // The device claims three components but there are just two records. No partial list is
    // stored: the model ids stay empty while the type is still filled in.
    const DeviceModelKey incomplete = DeviceModelKey::fromDeviceData(deviceWith(VendorId(1), 0x111, 3),
                                                                     DdeList{modelRecord(3), modelRecord(4)});
    EXPECT_EQ(incomplete.deviceTypeId, 0x111);
    EXPECT_TRUE(incomplete.modelIds.isEmpty());
    EXPECT_EQ(incomplete.toString(), QStringLiteral("0x??:????:????"));
    EXPECT_TRUE(isMultiComponentType(256));
    EXPECT_FALSE(isMultiComponentType(255));
}
