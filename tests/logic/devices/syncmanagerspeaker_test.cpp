// The speaker sync manager over a directly connected speaker processor on a UDP exchanger, with the scripted
// device on loopback answering with real preset images.

#include "logic/devices/syncmanagerspeaker.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/deviceerrorcode.h"
#include "core/device/requests/presetrequests.h"
#include "core/preset/ddelist.h"
#include "core/preset/dpreset.h"
#include "core/preset/inputpriority.h"
#include "core/preset/treeitem.h"
#include "logic/devices/syncinterest.h"
#include "logic/presets/dcruniversal.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/scriptedudpdevice.h"
#include "tests/core/preset/pybytes.h"
#include "tests/logic/devices/syncmanagerfixture.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace syncmanagerspeakertest {

using Index = Ost::PresetInfoList::Index;
using LinkState = Tav::AbstractSyncManager::LinkState;
using Tav::AbstractSyncManager;

constexpr quint32 SpkUid = 0x2730;
constexpr int SpkWaitMs = 10000;
constexpr quint8 SpkDeviceDataMsg = 2;
constexpr quint8 SpkListMsg = 3;
constexpr quint8 SpkRecallMsg = 4;
constexpr quint8 SpkPresetMsg = 6;
// Shows up as the last part of the model key in the log, 0x01:0111:0101, where 0111 is device type
// 273 in hexadecimal.
constexpr quint16 SpkModelId = 0x0101;
// The name is the marker that tells a preset read from the device from the edited one, and the one
// edit that leaves Preset in sync.
const Ost::TIAddr SpkName{"device", "name"};
const Ost::TIAddr SpkGain{"device", "input", 0, "gain"};

// Builds the extension list that gives the device its model ids. An empty list in its place leaves
// the device without any, and its model key then cannot be written.
Ost::DdeList modelInfo(quint16 modelId)
{
    Ost::ModelInfoRecord record;
    record.setModelId(modelId);
    return Ost::DdeList{record.toByteArray()};
}

// The device child that carries the component index: the model the preset was made for.
Ost::TreeItem *keyItemOf(const Ost::DPreset &preset)
{
    for (Ost::TreeItem *child : preset.deviceItem()->childItems())
        if (child->hasChild(QStringLiteral("component-idx")))
            return child;
    // Presets of type 251 end up here, so callers have to check for null before they read or write
    // a key.
    return nullptr;
}

class SpeakerSync : public OstTest::SyncManagerFixture
{
protected:
    // A speaker of the device type (273: preset type 252, 257: 251) with one model-info record.
    void start(int deviceType = 273, const Ost::DdeList &extensions = modelInfo(SpkModelId))
    {
        // The timeout goes in when the device is opened, so a test has to set waitTimeoutMs before
        // start().
        ASSERT_NO_FATAL_FAILURE(openDevice(SpkUid, waitTimeoutMs));
        syncer = new Ost::PresetListSyncerUserBase(device.get());
        // Kept as a member so that a test can later build device data with the same entry and
        // change nothing but the model info.
        entry = OstTest::deviceEntry({deviceType, OstTest::fw(1, 0, 4, 0)});
        // Types from 256 up report their component count (byte 27) themselves.
        entry[27] = 1;
        device->init(Ost::DeviceData::fromEntries({entry}), converter.get(), nullptr, 1, extensions, syncer);
        presetType = deviceType == 273 ? 252 : 251;
        // Replaces the preset of the previous pass. The manager holds a plain pointer to it, so
        // TearDown() must have dropped the manager by now.
        preset.reset(repository.createPreset(presetType));
        preset->setPresetTypeId(presetType);
        manager = std::make_unique<Tav::SyncManagerSpeaker>(preset.get(), device.get());
        // The first timing is set far beyond the waits in these tests, so that pulses do not mix
        // with the messages being counted; the second keeps the base's own timeout.
        manager->setPulseTimings(600000, Tav::SyncManagerBase::ConnectionModeTimeoutMs);
    }
    void TearDown() override
    {
        manager.reset();
        SyncManagerFixture::TearDown();
    }
    // Gives a preset that carries its type id and a name to recognise it by. The caller owns it.
    std::unique_ptr<Ost::DPreset> presetOf(int type, const QString &name)
    {
        std::unique_ptr<Ost::DPreset> p(repository.createPreset(type));
        p->setPresetTypeId(type);
        p->setValue(SpkName, name);
        return p;
    }
    // Components addressed by the program's writes of the type.
    QSet<int> writeComponents(quint8 type) const
    {
        QSet<int> out;
        for (const QByteArray &m : udp->received()) {
            const Ost::BasicHeader h(m);
            // Requests and responses are skipped, so what remains are the writes. The set drops
            // repeats: a message sent several times to component 255 still gives {255}.
            if (Ost::isBasicHeaderDatagram(m) && h.messageType() == type && !h.isRequest() &&
                !h.flag(Ost::BasicHeader::RES))
                out << h.component();
        }
        return out;
    }
    bool waitFor(int category, LinkState state)
    {
        return QTest::qWaitFor([&] { return manager->categoryLinkState(category) == state; }, SpkWaitMs);
    }
    LinkState state(int category) const { return manager->categoryLinkState(category); }

    // Made in start() and handed to the device; the tests use it to emit activePresetChanged by
    // hand.
    Ost::PresetListSyncerUserBase *syncer = nullptr;
    QByteArray entry;
    int presetType = 252;
    // A message the device leaves unanswered stays pending this long.
    int waitTimeoutMs = 60000;
    // Declared before the manager, so it is destroyed after the manager that points to it.
    std::unique_ptr<Ost::DPreset> preset;
    std::unique_ptr<Tav::SyncManagerSpeaker> manager;
};

} // namespace syncmanagerspeakertest

using namespace syncmanagerspeakertest;

// Each case lets the device answer with a different preset image, rejection or silence, then
// checks the callback, the link state, the log and whether the edited preset was replaced. A
// misfit has to leave the edited preset untouched.
TEST_F(SpeakerSync, ReadBacksAreCheckedBeforeTheyAreTakenOver)
{
    // States what key is written into the image the device returns. NoKey leaves the image as the
    // repository made it, which is the case the manager repairs with the device's own key.
    enum KeyCase
    {
        DeviceKey,
        NoKey,
        OtherModel,
        OtherVendor,
    };
    const struct
    {
        const char *name;
        int deviceType;
        int readType;
        KeyCase keyCase;
        bool modelInfo;
        quint32 rejection; // 0: the device answers with the preset, unless silent
        LinkState end;
        // Text that has to appear in exactly one log message; null where no particular message is
        // expected.
        const char *log;
        bool silent = false;
    } cases[] = {
        {"fits", 273, 252, DeviceKey, true, 0, LinkState::InSync, nullptr},
        {"no model key, repaired", 273, 252, NoKey, true, 0, LinkState::InSync,
         "Received preset has no component spec defined. Setting (0x01:0111:0101)"},
        {"another model", 273, 252, OtherModel, true, 0, LinkState::Unreadable, "Got CSM"},
        {"another vendor", 273, 252, OtherVendor, true, 0, LinkState::Unreadable, "Got CSM"},
        {"crossover preset", 273, 4000, DeviceKey, true, 0, LinkState::Unreadable,
         "Got Preset PTI 4000 , expected 252"},
        {"wrong speaker type", 257, 252, DeviceKey, true, 0, LinkState::Unreadable,
         "Got Preset PTI 252 , expected 251"},
        {"description without a model key", 257, 251, DeviceKey, true, 0, LinkState::InSync, nullptr},
        // Without model ids the device's key cannot be written: the repair fails, nothing is taken over.
        {"no model key, no model ids", 273, 252, NoKey, false, 0, LinkState::Unreadable,
         "Cannot write the device's model key:"},
        {"unknown resource", 273, 252, DeviceKey, true, Ost::DeviceErrorCode::UnknownResource,
         LinkState::Unreadable, "Failed resync, reason:"},
        {"busy", 273, 252, DeviceKey, true, Ost::DeviceErrorCode::Busy, LinkState::OutOfSync,
         "Failed resync, reason:"},
        {"timed out", 273, 252, DeviceKey, true, 0, LinkState::OutOfSync, "Failed resync, reason: 2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The silent case needs the read to time out, so it gets 300 ms; the others keep a timeout
        // far above the test's own wait.
        waitTimeoutMs = c.silent ? 300 : 60000;
        start(c.deviceType, c.modelInfo ? modelInfo(SpkModelId) : Ost::DdeList{});
        // Created after start(), so that messages from opening the device are not counted.
        OstTest::LogCapture log;
        ASSERT_TRUE(preset->setValue(SpkName, QStringLiteral("Edited")));
        std::unique_ptr<Ost::DPreset> read = presetOf(c.readType, QStringLiteral("Read"));
        // Type 251 has no item for a key, so the key case has no effect there.
        if (Ost::TreeItem *keyItem = keyItemOf(*read)) {
            // Starting from the manager's own key, each misfit changes one part: the model id
            // becomes 0x0102, or the vendor 2.
            Ost::DeviceModelKey key = manager->deviceModelKey();
            if (c.keyCase == OtherModel)
                key.modelIds = {quint16(SpkModelId + 1)};
            if (c.keyCase == OtherVendor)
                key.vendorId = Ost::VendorId(2);
            if (c.keyCase != NoKey)
                key.writeToTreeItem(keyItem);
        }
        if (c.rejection)
            udp->messages().rejections[SpkPresetMsg] = c.rejection;
        udp->messages().readData[SpkPresetMsg] = converter->exportPreset(*read);
        // The script swallows preset messages alone, so other traffic is still answered.
        if (c.silent)
            udp->script = [](const QByteArray &m) {
                return Ost::isBasicHeaderDatagram(m) && Ost::BasicHeader(m).messageType() == SpkPresetMsg;
            };

        QStringList calls;
        manager->resyncPreset([&] { calls << "ok"; }, [&] { calls << "failed"; });
        EXPECT_EQ(state(AbstractSyncManager::Preset), LinkState::Syncing);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, SpkWaitMs));
        // Comparing the whole list also shows that one callback ran and not both.
        EXPECT_EQ(calls, QStringList{c.end == LinkState::InSync ? "ok" : "failed"});
        EXPECT_EQ(state(AbstractSyncManager::Preset), c.end);
        if (c.log) {
            EXPECT_EQ(log.count(QString::fromLatin1(c.log)), 1) << log.all().join('\n').toStdString();
        }
        EXPECT_EQ(log.count(QStringLiteral("Received preset has no")), c.keyCase == NoKey ? 1 : 0);
        // Taken over only when it fits; the edited preset stays as it was otherwise.
        EXPECT_EQ(preset->value(SpkName).toString(), c.end == LinkState::InSync ? "Read" : "Edited");
        EXPECT_EQ(preset->presetTypeId(), c.end == LinkState::InSync ? c.readType : presetType);
        // Covers the repaired case too: after the takeover the preset carries the device's key
        // even though the image had none.
        if (c.end == LinkState::InSync && keyItemOf(*preset)) {
            EXPECT_EQ(Ost::DeviceModelKey::fromTreeItem(keyItemOf(*preset)), manager->deviceModelKey());
        }
        TearDown();
    }
}

TEST_F(SpeakerSync, EditsOtherThanTheNameTakeThePresetOutOfStep)
{
    start();
    // The image is exported at once, so the temporary preset may go at the end of the statement.
    udp->messages().readData[SpkPresetMsg] = converter->exportPreset(*presetOf(252, QStringLiteral("Read")));
    manager->resyncPreset([] {}, [] {});
    ASSERT_TRUE(waitFor(AbstractSyncManager::Preset, LinkState::InSync));
    ASSERT_TRUE(preset->setValue(SpkName, QStringLiteral("Renamed")));
    EXPECT_EQ(state(AbstractSyncManager::Preset), LinkState::InSync);
    // The state is checked right after the edit with no event loop in between, so the manager has
    // to react within setValue().
    ASSERT_TRUE(preset->setValue(SpkGain, -3.0));
    EXPECT_EQ(state(AbstractSyncManager::Preset), LinkState::OutOfSync);
}

TEST_F(SpeakerSync, AnActivePresetChangeReadsBackOnlyWhilePresetIsWanted)
{
    for (bool wanted : {false, true}) {
        SCOPED_TRACE(wanted);
        start();
        udp->messages().readData[SpkPresetMsg] = converter->exportPreset(*presetOf(252, QStringLiteral("R")));
        std::unique_ptr<Tav::SyncInterest> interest;
        if (wanted) {
            // The interest reads the preset once by itself.
            interest =
                std::make_unique<Tav::SyncInterest>(QSet<int>{AbstractSyncManager::Preset}, manager.get());
            ASSERT_TRUE(waitFor(AbstractSyncManager::Preset, LinkState::InSync));
        }
        // The interest has already caused one read, so the change is measured against this count;
        // without an interest it is 0.
        const int reads = sent(SpkPresetMsg).size();
        Q_EMIT syncer->activePresetChanged();
        if (wanted) {
            EXPECT_EQ(state(AbstractSyncManager::Preset), LinkState::Syncing);
            ASSERT_TRUE(waitFor(AbstractSyncManager::Preset, LinkState::InSync));
            EXPECT_EQ(sent(SpkPresetMsg).size(), reads + 1);
        } else {
            EXPECT_EQ(state(AbstractSyncManager::Preset), LinkState::OutOfSync);
            // A read that wrongly went out would give no signal to wait for, so the event loop
            // gets some time before the count is checked.
            QTest::qWait(100);
            EXPECT_EQ(sent(SpkPresetMsg).size(), 0);
        }
        // The interest points to the manager, so it has to go before TearDown() destroys that.
        interest.reset();
        TearDown();
    }
}

TEST_F(SpeakerSync, InputPrioritiesGoOutAsOneRecord)
{
    // The record has room for eight entries: 2 are padded with zeros, 8 fit exactly, and of 9 the
    // last is left out.
    for (int count : {2, 8, 9}) {
        SCOPED_TRACE(count);
        start();
        Ost::InputPriorities entries;
        QStringList python;
        for (int i = 0; i < count; ++i) {
            // Each entry differs in three of its fields, so a swapped or repeated one would show.
            // The first, for i = 0, is 0x1100000100010200.
            entries << (quint64(0x1100 + i) << 48 | quint64(i + 1) << 32 | 1u << 16 | quint64(0x200 + i));
            python << QString::number(entries.last());
        }
        // The expected bytes are packed independently by Python, little-endian: 2 leading bytes
        // and 8 times 8 bytes make 66, the number that also stands in the second byte.
        const QByteArray expected = OstTest::pyBytes(
            QStringLiteral("(lambda e: struct.pack('<BB8Q', 8, 66, *(e[:8] + [0] * (8 - len(e[:8])))))([%1])")
                .arg(python.join(',')));
        // Guards the search below: an empty array counts as contained in every payload, so a
        // failed Python call would otherwise look like a match.
        ASSERT_EQ(expected.size(), 66);
        QSignalSpy done(manager->submitDeviceInfo(entries), &Ost::AbstractRequest::finished);
        EXPECT_EQ(state(AbstractSyncManager::DeviceData), LinkState::Syncing);
        ASSERT_TRUE(done.wait(SpkWaitMs));
        EXPECT_EQ(state(AbstractSyncManager::DeviceData), LinkState::InSync);
        int records = 0;
        // Searches within the payloads because the record may be wrapped in other bytes; the sum
        // over all of them shows that it went out once.
        for (const QByteArray &w : payloads(SpkDeviceDataMsg))
            records += w.contains(expected) ? 1 : 0;
        EXPECT_EQ(records, 1);
        // Sent to all components.
        EXPECT_EQ(writeComponents(SpkDeviceDataMsg), QSet<int>{255});
        TearDown();
    }

    start();
    OstTest::LogCapture log;
    // A kind of device info the speaker does not take gives null and a log entry, so callers have
    // to check the result before they connect to it.
    EXPECT_EQ(manager->submitDeviceInfo(quint8(2)), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("nothing sent")), 1);
    udp->messages().rejections[SpkDeviceDataMsg] = Ost::DeviceErrorCode::Busy;
    QSignalSpy failed(manager->submitDeviceInfo(Ost::InputPriorities{1}), &Ost::AbstractRequest::failed);
    ASSERT_TRUE(failed.wait(SpkWaitMs));
    EXPECT_EQ(state(AbstractSyncManager::DeviceData), LinkState::OutOfSync);
    EXPECT_EQ(log.count(QStringLiteral("submitUserInput failed:")), 1);
}

TEST_F(SpeakerSync, ANewIdentityRefreshesThePresetList)
{
    start();
    udp->messages().readData[SpkListMsg] =
        QByteArray::fromHex("100000ff") + Ost::PresetInfoList().toBinary32();
    const Ost::DeviceData data = Ost::DeviceData::fromEntries({entry});
    // The same identity asks nothing.
    device->setDeviceData(data, modelInfo(SpkModelId), 1);
    // The test emits the signal itself, since the manager compares identities when it arrives.
    // Here the model id is unchanged, so no list is asked for.
    Q_EMIT device->deviceDataChanged(device.get());
    QTest::qWait(100);
    EXPECT_TRUE(sent(SpkListMsg).isEmpty());

    // A different model id alone makes a new identity: 0x0102 instead of 0x0101. The key follows
    // within the signal, while the list takes a round trip.
    device->setDeviceData(data, modelInfo(SpkModelId + 1), 1);
    Q_EMIT device->deviceDataChanged(device.get());
    EXPECT_EQ(manager->deviceModelKey().modelIds, QVector<quint16>{SpkModelId + 1});
    ASSERT_TRUE(waitFor(AbstractSyncManager::PresetList, LinkState::InSync));
    EXPECT_EQ(sent(SpkListMsg), QStringList{"?"});

    // A retrieval not yet sent reads the new list anyway: no second one.
    manager->retrievePresetList();
    // No event loop has run since retrievePresetList(), so that request is still waiting to be
    // sent when the identity changes again.
    device->setDeviceData(data, modelInfo(SpkModelId + 2), 1);
    Q_EMIT device->deviceDataChanged(device.get());
    ASSERT_TRUE(waitFor(AbstractSyncManager::PresetList, LinkState::InSync));
    QTest::qWait(100);
    // One read from the first change and one from the explicit call; the second change adds none.
    EXPECT_EQ(sent(SpkListMsg).size(), 2);
}

TEST_F(SpeakerSync, UploadsAreRecalledSilently)
{
    start();
    // The device reports an empty list, so the first upload goes to index 0.
    udp->messages().readData[SpkListMsg] =
        QByteArray::fromHex("100000ff") + Ost::PresetInfoList().toBinary32();
    manager->retrievePresetList();
    ASSERT_TRUE(waitFor(AbstractSyncManager::PresetList, LinkState::InSync));

    auto *upload = qobject_cast<Ost::SubmitPresetRequest *>(manager->uploadPreset(QStringLiteral("Stage")));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->targetIndex(), (Index{0, 0, 0}));
    EXPECT_EQ(state(AbstractSyncManager::PresetList), LinkState::Syncing);
    // uploadPreset() writes the name into the edited preset itself, not into a copy.
    EXPECT_EQ(preset->value(SpkName).toString(), QStringLiteral("Stage"));
    // The recall follows once the upload is through, so its arrival at the device is what to wait
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !payloads(SpkRecallMsg).isEmpty(); }, SpkWaitMs));
    // Flags 1: the syncer announces no new active preset.
    EXPECT_EQ(payloads(SpkRecallMsg).first().left(1), QByteArray::fromHex("01"));
    EXPECT_EQ(udp->messages().writes.value(SpkPresetMsg).size(), 1);

    // An active-preset change during the upload cancels the recall.
    QSignalSpy uploaded(manager->uploadPreset(QStringLiteral("Two")), &Ost::AbstractRequest::finished);
    // Comes after the upload was submitted but before the event loop runs. The upload still
    // finishes; its recall alone is dropped.
    Q_EMIT syncer->activePresetChanged();
    ASSERT_TRUE(uploaded.wait(SpkWaitMs));
    QTest::qWait(100);
    // Still the one recall from the first upload.
    EXPECT_EQ(payloads(SpkRecallMsg).size(), 1);

    // A refused upload leaves the preset out of step.
    OstTest::LogCapture log;
    // Set after the earlier uploads are done, so it hits the third one alone.
    udp->messages().rejections[SpkPresetMsg] = Ost::DeviceErrorCode::Busy;
    QSignalSpy refused(manager->uploadPreset(QStringLiteral("Three")), &Ost::AbstractRequest::failed);
    ASSERT_TRUE(refused.wait(SpkWaitMs));
    EXPECT_EQ(state(AbstractSyncManager::Preset), LinkState::OutOfSync);
    EXPECT_EQ(log.count(QStringLiteral("Failed uploading preset to")), 1);

    // User presets go to upload category 0 as well.
    udp->messages().rejections.clear();
    // release() hands the preset over to the manager. Unlike the small kind in the other test,
    // which uses category 1, the speaker puts user presets into category 0.
    auto *user = qobject_cast<Ost::SubmitPresetRequest *>(
        manager->submitUserPreset(presetOf(252, QStringLiteral("U")).release()));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->targetIndex().up, 0);
}
