/*
 * Checks how the repository derives a component count from device data, and how it creates presets
 * and default preset XML for the types registered with it. Unregistered types must throw.
 */
#include "core/preset/deviceconfigrepo.h"

#include "core/preset/devicedata.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include "tests/core/preset/testrepo.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace Ost;

namespace {

// Type goes into bytes 0 and 1, low byte first: 273 is 0x0111 and becomes 0x11, 0x01. Byte 27
// holds the count the device claims.
DeviceData deviceOfType(int type, int claimedComponents)
{
    QByteArray entry(DeviceData::EntrySize, '\0');
    entry[0] = char(type & 0xFF);
    entry[1] = char((type >> 8) & 0xFF);
    entry[27] = char(claimedComponents);
    return DeviceData::fromEntries({entry});
}

} // namespace

TEST(DeviceConfigRepo, ComponentCount)
{
    TestRepo repo;
    struct Case
    {
        int type;
        int claimed;
        int count;
    };
    // The claim matters just for the types from 256 up: 273 returns its 4, and 256 even its 0,
    // whereas type 4 claims 9 and still yields 2.
    const Case cases[] = {{18, 0, 16}, {4, 9, 2}, {20, 1, 36}, {6, 3, 1}, {0, 0, 1}, {273, 4, 4}, {256, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(repo.componentCount(deviceOfType(c.type, c.claimed)), c.count) << c.type;
}

TEST(DeviceConfigRepo, CreatesPresetsOfKnownTypes)
{
    TestRepo repo;
    repo.add(2000, presetTestXml());
    EXPECT_EQ(repo.hwParams(), nullptr);

    QObject owner;
    // QPointer does not own the preset; owner deletes it.
    QPointer<DPreset> preset = repo.createPreset(2000, &owner);
    ASSERT_FALSE(preset.isNull());
    EXPECT_EQ(preset->presetTypeId(), 2000);
    EXPECT_EQ(preset->description(), repo.description(2000));
    EXPECT_EQ(preset->parent(), &owner);

    const QByteArray xml = repo.defaultPresetXml(2000);
    EXPECT_EQ(repo.defaultPresetXml(2000), xml);
    EXPECT_TRUE(xml.contains("<configuration preset-type-id=\"2000\">"));
    EXPECT_EQ(owner.children().size(), 1); // the temporary preset is gone

    EXPECT_THROW(repo.createPreset(1), PresetDescriptionError);
    EXPECT_THROW(repo.defaultPresetXml(1), PresetDescriptionError);
}
