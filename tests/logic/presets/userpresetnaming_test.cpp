/*
 * Checks the name validator for user presets and the drag payload that names presets of a device.
 * Both work on a syncer bound to a stub device, which has a name and type but no preset list. The
 * validator's changed signal is counted while a list is set, refreshed and removed.
 */
#include "logic/presets/userpresetmimedata.h"
#include "logic/presets/userpresetnamevalidator.h"

#include "core/device/devices/presetlistsyncer.h"
#include "tests/core/device/support/stubdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A syncer whose device never sent a list.
class NamedListSyncer : public Ost::PresetListSyncerUserBase
{
public:
    using Ost::PresetListSyncerUserBase::PresetListSyncerUserBase;
};

class UserPresetNaming : public ::testing::Test
{
protected:
    UserPresetNaming()
    {
        OstTest::DeviceFields fields;
        fields.type = 176;
        fields.name = QStringLiteral("Amp 1");
        device.data = OstTest::device(fields);
        syncer = new NamedListSyncer(&device);
    }

    // QValidator::validate takes text and cursor by reference, so the by-value parameter supplies
    // a modifiable copy, with the cursor at its end.
    static QValidator::State check(const Tav::UserPresetNameValidator &v, QString text)
    {
        int pos = text.size();
        return v.validate(text, pos);
    }

    OstTest::StubDevice device;
    NamedListSyncer *syncer; // a child of the device
};

} // namespace

TEST_F(UserPresetNaming, NamesFollowTheRuleAndTheDevicesList)
{
    Tav::UserPresetNameValidator v;
    // The limit is 22 characters: a to v passes, a to w with 23 is refused. A trailing space is
    // merely Intermediate, as further typing can complete the name, while a leading one is
    // Invalid.
    const struct
    {
        const char *text;
        QValidator::State state;
    } cases[] = {{"ab cd", QValidator::Acceptable},
                 {" ab", QValidator::Invalid},
                 {"ab ", QValidator::Intermediate},
                 {"abcdefghijklmnopqrstuvw", QValidator::Invalid},
                 {"abcdefghijklmnopqrstuv", QValidator::Acceptable},
                 {"Live", QValidator::Acceptable}};
    for (const auto &c : cases)
        EXPECT_EQ(check(v, QString::fromLatin1(c.text)), c.state) << c.text;

    QSignalSpy changed(&v, &QValidator::changed);
    v.setPresetList(syncer);
    // Setting the same list twice signals once.
    v.setPresetList(syncer);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(check(v, QStringLiteral("Live")), QValidator::Acceptable);
    EXPECT_EQ(check(v, QStringLiteral(" Live")), QValidator::Invalid);
    Q_EMIT syncer->retrievedPresetList(&device);
    EXPECT_EQ(changed.count(), 2);

    // Removing the list signals a third time and ends the connection, so the next emission leaves
    // the count at 3.
    v.setPresetList(nullptr);
    EXPECT_EQ(changed.count(), 3);
    Q_EMIT syncer->retrievedPresetList(&device);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(check(v, QStringLiteral("Live")), QValidator::Acceptable);
    EXPECT_EQ(check(v, QString::fromLatin1("\xc9t\xe9")), QValidator::Acceptable);
}

TEST_F(UserPresetNaming, DragPayloadNamesTheDevicesPresets)
{
    // The payload takes the indices over and leaves this list empty.
    QList<Ost::PresetInfoList::Index> indices{{3, 0, 0}, {5, 0, 0}, {9, 0, 0}};
    Tav::DeviceUserPresetMimeData payload(syncer, indices);
    EXPECT_TRUE(indices.isEmpty());
    // Indices the list does not hold give empty lines.
    EXPECT_EQ(payload.text(), QStringLiteral("Presets on \"Amp 1\":\n\n\n\n"));
    EXPECT_FALSE(payload.isLocal());
    EXPECT_EQ(payload.sourceSyncer(), syncer);
    EXPECT_EQ(payload.presetIndices().size(), 3);
    EXPECT_EQ(payload.sourceText(), syncer->toString());
    EXPECT_TRUE(payload.sourceText().startsWith(QStringLiteral("PLS::")));
    EXPECT_EQ(payload.sourceModelKey(), Ost::DeviceModelKey::fromPresetListSyncer(syncer));
    EXPECT_TRUE(payload.localPresets().isEmpty());
}
