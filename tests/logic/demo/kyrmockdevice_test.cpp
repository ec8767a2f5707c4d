// The Kyr demo amplifier driven through its communicator with the program's own requests, and byte by byte
// through its packet handler with messages laid out as struct.pack('<BBHIHBB', type, 1, flags, uid, seq,
// component, action) + payload.

#include "logic/demo/kyrmockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/requests/cusconrequests.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/connectioninfo.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/devices/syncmanageramp.h"
#include "logic/presets/userpresets.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/logic/demo/mocktestsupport.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

using Ost::DPreset;
using Ost::TIAddr;
using Ost::TreeItem;
using Tav::KyrMockDevice;
using Index = Ost::PresetInfoList::Index;

namespace {

// In the little-endian headers the tests compare, this uid shows up as the bytes a0 d3 54 01.
constexpr quint32 kKyrUid = 0x0154D3A0;

// Builds device data with a single entry, zero everywhere but the first two bytes. These hold 154
// (0x9A), the same number the identity update in a later test writes there.
Ost::DeviceData kyrDeviceData()
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(154, e.data());
    return Ost::DeviceData::fromEntries({e});
}

// Returns a fresh preset of type 6500 on each call, owned by the caller, so a test can edit its
// copy without touching another one.
std::unique_ptr<DPreset> kyrPreset(const QString &name)
{
    std::unique_ptr<DPreset> p = binaryTestRepo().preset(6500);
    p->setValue(TIAddr{"device", "name"}, name);
    return p;
}

// A user preset on the base at baseIndex, with input 0's gain set.
QByteArray kyrUserImage(const KyrMockDevice &dev, const QString &name, int baseIndex, double inputGain)
{
    // The base only serves to adapt the user preset and is dropped on return. Its own index is not
    // checked against baseIndex, so a caller can name a base the device does not hold.
    const std::unique_ptr<DPreset> base = kyrPreset(QStringLiteral("base"));
    std::unique_ptr<DPreset> user = binaryTestRepo().preset(6501);
    Tav::Rux::adaptUserPreset(*user, *base);
    user->setValue(TIAddr{"device", "name"}, name);
    user->setValue(TIAddr{"device", "base", "preset-idx"}, baseIndex);
    user->setValue(TIAddr{"device", "input", 0, "gain"}, inputGain);
    // Exported with the device's own converter, so the image has the format that the device reads
    // back on a recall.
    return dev.binaryConverter()->exportPreset(*user);
}

// A device that already holds a live preset. A rig therefore starts with one stored image, in the
// live slot, and the size checks below count it.
struct KyrRig
{
    KyrRig()
    {
        dev.setResponseDelay(2);
        dev.setLivePreset(*kyrPreset(QStringLiteral("Live")));
    }
    // Follow-up requests of the syncer finish before the device goes (a drain, nothing is timed).
    ~KyrRig() { QTest::qWait(30); }
    // The destructor body runs before members are destroyed, so the device is still alive and
    // handling events during the 30 ms wait.
    KyrMockDevice dev{kyrDeviceData(), &binaryTestRepo(), kKyrUid};
};

using OstTest::kMockBlockWrite;
using OstTest::kMockReq;
using OstTest::kMockWrite;
using KyrAnswer = OstTest::MockAnswer;

// Builds header plus payload. The header takes 12 bytes (1+1+2+4+2+1+1), the number to add when a
// finished message is cut at a payload offset.
QByteArray kyrMessage(quint8 type, quint16 flags, const QByteArray &payload)
{
    return OstTest::mockMessage(type, flags, payload);
}

// Packs a message with its optional data block, for tests that call handlePacket themselves and
// look at the command it returns.
Ost::DeviceCommand kyrCommand(const QByteArray &message, const QByteArray &block = {})
{
    return OstTest::mockCommand(message, block);
}

// Returns the error code of the packet, with 0 standing for an accepted one. The tests use it for
// both outcomes, so a plain successful write is checked as a refusal of 0.
int kyrRefusal(KyrMockDevice &dev, const QByteArray &message, const QByteArray &block = {})
{
    return OstTest::mockRefusal(dev, message, block);
}

// For tests that compare the bytes of the answer's header or data, not just the code.
KyrAnswer kyrExchange(KyrMockDevice &dev, const QByteArray &message, const QByteArray &block = {})
{
    return OstTest::mockExchange(dev, message, block);
}

// A 34-byte controller reference naming the id.
QByteArray kyrReference(const QByteArray &id, quint16 trailer = 36)
{
    // The id starts at byte 9 and the trailer length sits at byte 32, which leaves 23 bytes for id
    // and terminator. An id of 22 characters still ends in a zero, one of 23 fills the field up to
    // the trailer.
    QByteArray r(34, '\0');
    // The replaced range is as long as the id, so the array stays at 34 bytes as long as the id
    // ends within it.
    r.replace(9, id.size(), id);
    qToLittleEndian<quint16>(trailer, r.data() + 32);
    return r;
}

// Waits for the request and tells whether it finished, so false is the expected result for a
// refused one. Tests that build a request with new call send() on it before they come here.
template<typename R> bool kyrRun(R *request)
{
    return OstTest::runRequest(request).finished;
}

} // namespace

// Runs a table of bad packets against one shared device and compares its state with a snapshot
// after each. Since the device is not rebuilt between rows, a row that changed something would
// also show up in the rows after it.
TEST(KyrMock, RefusalsLeaveTheDeviceAsItWas)
{
    KyrRig rig;
    rig.dev.addPreset(*kyrPreset(QStringLiteral("Alpha")), false);
    // An empty warning means that the row makes no claim about the log. The code is still checked.
    struct Case
    {
        const char *name;
        quint8 type;
        quint16 flags;
        QByteArray payload;
        int code;
        const char *warning;
    };
    const QByteArray word = QByteArray::fromHex("00000000");
    // The first payload byte carries the CRT bits where a row is about them: 02 is bit 1, 22 is
    // bits 1 and 5, 04 is bit 2. The short rows sit just under a limit: 33 of the 34 reference
    // bytes, and 26 of the 27 bytes of a live command head.
    const Case cases[] = {
        {"no msg", 4, kMockReq, QByteArray::fromHex("000000"), 1, "Received packet contains no msg"},
        {"no msg after BLS", 6, kMockBlockWrite, QByteArray::fromHex("10000000000000"), 1,
         "Received packet contains no msg"},
        {"device data CRT 1", 2, kMockReq, QByteArray::fromHex("02000000"), 1, "unsupported CRT flags"},
        {"lists CRT 1 and 5", 3, kMockReq, QByteArray::fromHex("22000000"), 1, "unsupported CRT flags"},
        {"erase of controllers", 7, kMockWrite, QByteArray::fromHex("04000000"), 1, "unsupported CRT flags"},
        {"erase of the audio state", 7, kMockWrite, QByteArray::fromHex("02000000"), 1,
         "unsupported CRT flags"},
        {"live mode CRT bit 0", 9, kMockWrite, QByteArray::fromHex("0100102705000000"), 1,
         "unsupported CRT flags"},
        {"values write", 16, kMockWrite, QByteArray::fromHex("01") + kyrReference("c1").mid(1), 1,
         "unsupported CRT flags"},
        {"values write without CRT", 16, kMockWrite, kyrReference("c1"), 1, ""},
        {"type 0", 0, kMockReq, word, 1, "Unsupported cmd: 0"},
        {"type 8", 8, kMockReq, word, 1, "Unsupported cmd: 8"},
        {"type 10", 10, kMockWrite, word, 1, "Unsupported cmd: 10"},
        {"type 11", 11, kMockReq, word, 1, "Unsupported cmd: 11"},
        {"type 12", 12, kMockReq, word, 1, "Unsupported cmd: 12"},
        {"type 17", 17, kMockWrite, word, 1, "Unsupported cmd: 17"},
        {"type 18", 18, kMockWrite, word, 1, "Unsupported cmd: 18"},
        {"live mode without period", 9, kMockWrite, QByteArray::fromHex("00001027"), 1, ""},
        {"short device-data entry", 2, kMockWrite, QByteArray(69, '\0'), 1, ""},
        {"short definition read", 13, kMockReq, kyrReference("c1").left(33), 2, ""},
        {"short merge", 15, kMockWrite, kyrReference("c1").left(33), 2, ""},
        {"short values read", 16, kMockReq, kyrReference("c1").left(33), 2, ""},
        {"unknown definition", 13, kMockReq, kyrReference("c1"), 2, ""},
        {"unknown values", 16, kMockReq, kyrReference("c1"), 2, ""},
        {"unknown merge", 15, kMockWrite, kyrReference("c1"), 2, ""},
        {"id without NUL", 15, kMockWrite, kyrReference(QByteArray(23, 'x')), 5, ""},
        {"short live command", 14, kMockWrite, QByteArray(26, '\0'), 1, "Received illegal cuscon cmd:"},
        {"recall of an empty index", 4, kMockWrite, QByteArray::fromHex("00080500"), 2, ""},
    };
    // Both snapshots are taken after Alpha was added and before the first packet. They are copies,
    // so a later change in the device does not alter them.
    const QByteArray block = rig.dev.deviceDataExtensions().first();
    const QByteArray live = rig.dev.presets().value(Tav::mockLiveSlot());
    for (const Case &c : cases) {
        // A new capture per row, so the count of 1 below belongs to this packet alone.
        OstTest::LogCapture log;
        EXPECT_EQ(kyrRefusal(rig.dev, kyrMessage(c.type, c.flags, c.payload)), c.code) << c.name;
        if (*c.warning)
            EXPECT_EQ(log.count(c.warning), 1) << c.name;
        // Two images: the live preset and Alpha.
        EXPECT_EQ(rig.dev.presets().size(), 2) << c.name;
        EXPECT_EQ(rig.dev.presets().value(Tav::mockLiveSlot()), live) << c.name;
        EXPECT_EQ(rig.dev.deviceDataExtensions().first(), block) << c.name;
        // Nothing was recalled yet, so the active reference is still the starting one with index
        // 255.
        EXPECT_EQ(rig.dev.activeIndex(), (Index{255, 0, 0})) << c.name;
        // The refused live mode packets must not have started the time-out, or it would fire later
        // with no connection behind it.
        EXPECT_FALSE(rig.dev.liveTimeoutTimer().isActive()) << c.name;
    }
    // The error answer through the communicator: type and sequence 0, RES|ERR, the uid, 01 00 00 00.
    const KyrAnswer a = kyrExchange(rig.dev, kyrMessage(8, kMockReq, word));
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.header->toByteArray().toHex(), QByteArray("00010900a0d354010000000001000000"));
    EXPECT_TRUE(a.data.isEmpty());
    // The same header with code 2 in the last word. The type byte is 00 here too, although the
    // request was of type 13, so an error answer does not echo the type.
    const KyrAnswer b = kyrExchange(rig.dev, kyrMessage(13, kMockReq, kyrReference("c1")));
    EXPECT_EQ(b.header->toByteArray().toHex(), QByteArray("00010900a0d354010000000002000000"));
}

// Reads the extension block once to pin its layout, then writes single records and checks what the
// device merges into it. Records begin with their type and their length in bytes, so the first
// three (4, 6 and 50 bytes) put the fourth at offset 60.
TEST(KyrMock, ExtensionBlockAndDeviceDataWrites)
{
    KyrRig rig;
    Ost::RetrieveDeviceDataRequest *query =
        new Ost::RetrieveDeviceDataRequest(rig.dev.commandFactories().first(), rig.dev.communicator());
    Ost::DdeList read;
    Ost::DeviceData readData;
    query->send();
    // The results are copied out in the callback, while the request is at hand, and not read from
    // the pointer afterwards.
    OstTest::runRequest<Ost::RetrieveDeviceDataRequest>(query, [&](Ost::RetrieveDeviceDataRequest *r) {
        read = r->deviceDataExtensions();
        readData = r->deviceData();
    });
    ASSERT_EQ(read.size(), 1);
    const QByteArray block = read.first();
    ASSERT_EQ(block.size(), KyrMockDevice::ExtensionBlockSize);
    // struct.pack('<BBBB', 1, 4, 0, 0) + struct.pack('<BBHH', 3, 6, 800, 0)
    //   + struct.pack('<BB24sHHH18s', 4, 50, b'Virtual Device', 0xFFFF, 1, 42, b'')
    EXPECT_EQ(
        block.left(60).toHex(),
        QByteArray("0104000003062003000004325669727475616c2044657669636500000000000000000000ffff01002a00"
                   "000000000000000000000000000000000000"));
    // Type 5 with length 0x42, which is 66 bytes: the two head bytes and eight 64-bit words. The
    // overflow tests below read these words.
    EXPECT_EQ(block.mid(60, 2).toHex(), QByteArray("0542"));
    EXPECT_EQ(readData.entry(0), kyrDeviceData().entry(0));

    // What is written and what is stored differ where the device keeps part of its old record,
    // hence the two byte strings.
    struct Case
    {
        const char *name;
        QByteArray written;
        int offset; // of the stored record in the block
        QByteArray expected;
    };
    // The rows build on each other. In the first identity the three words after the name are 7, 0
    // and 99: the 7 is stored, but the 0 keeps the old 1 and 42. In the 40-byte one they are 3, 1
    // and 7, and all three are stored. Its length byte stays 0x32, so the record still spans 50
    // bytes and the next one does not move.
    const Case cases[] = {
        {"input", QByteArray::fromHex("01040300"), 0, QByteArray::fromHex("01040300")},
        {"master gain", QByteArray::fromHex("0306f4010100"), 4, QByteArray::fromHex("0306f4010100")},
        {"identity without vendor serial keeps serial and flags",
         QByteArray::fromHex(
             "04325374616765204c6566740000000000000000000000000000070000006300534e2d3100000000"
             "00000000000000000000"),
         10,
         QByteArray::fromHex(
             "04325374616765204c6566740000000000000000000000000000070001002a00534e2d3100000000"
             "00000000000000000000")},
        {"40-byte identity keeps the stored head",
         QByteArray::fromHex(
             "042853686f7274000000000000000000000000000000000000000300010007004142434445464748"),
         10,
         QByteArray::fromHex(
             "043253686f727400000000000000000000000000000000000000030001000700414243444546474800"
             "000000000000000000")},
    };
    for (const Case &c : cases) {
        // Made anew for each write, so exactly one change signal is expected per record.
        QSignalSpy changed(&rig.dev, &Ost::Device::deviceDataChanged);
        EXPECT_TRUE(kyrRun(rig.dev.submitDeviceInfoRequest(c.written, 0))) << c.name;
        const QByteArray now = rig.dev.deviceDataExtensions().first();
        EXPECT_EQ(now.mid(c.offset, c.expected.size()).toHex(), c.expected.toHex()) << c.name;
        // A shorter record must not shrink the block, because the other records are found by fixed
        // offsets.
        EXPECT_EQ(now.size(), KyrMockDevice::ExtensionBlockSize) << c.name;
        EXPECT_EQ(changed.count(), 1) << c.name;
    }
    // The identity update: struct.pack('<BBIHHB7s', 2, 18, 0b1011, 0x9A, 0x4321, 0x5C, b'')
    EXPECT_TRUE(kyrRun(
        rig.dev.submitDeviceInfoRequest(QByteArray::fromHex("02120b0000009a0021435c00000000000000"), 0)));
    // This record does not go into the extension block. Its fields are spread over the device data
    // entry: the words at 0 and 8, the 32-bit flags at 22 and the last byte at 65.
    const QByteArray entry = rig.dev.deviceData().entry(0);
    EXPECT_EQ(qFromLittleEndian<quint16>(entry.constData()), 0x9A);
    EXPECT_EQ(qFromLittleEndian<quint16>(entry.constData() + 8), 0x4321);
    EXPECT_EQ(qFromLittleEndian<quint32>(entry.constData() + 22), 0b1011u);
    EXPECT_EQ(quint8(entry[65]), 0x5C);

    // A whole entry replaces the list by one entry.
    QByteArray other(Ost::DeviceData::EntrySize, '\x07');
    // Two entries are sent, to show that the list still ends up with one.
    const Ost::DeviceData two = Ost::DeviceData::fromEntries({other, other});
    EXPECT_TRUE(kyrRun(rig.dev.submitDeviceDataRequest(two, 0)));
    EXPECT_EQ(rig.dev.deviceData().entryCount(), 1);
    EXPECT_EQ(rig.dev.deviceData().entry(0), other);
}

// Stores plain and user presets, checks the list, then follows the active reference through
// recall, live edit and deletion. The steps depend on each other: each expected answer includes
// the state left by the one before.
TEST(KyrMock, PresetListOrderAndRecalls)
{
    KyrRig rig;
    KyrMockDevice &dev = rig.dev;
    dev.addPreset(*kyrPreset(QStringLiteral("Alpha")), false);
    dev.addPreset(*kyrPreset(QStringLiteral("Beta")), false);
    EXPECT_TRUE(kyrRun(dev.createSubmitPresetRequest({kyrUserImage(dev, "Mine", 0, -7.0)}, Index{2, 1, 0})));
    // Base 9 does not exist. The upload is accepted all the same, and only the recall further down
    // is refused.
    EXPECT_TRUE(kyrRun(dev.createSubmitPresetRequest({kyrUserImage(dev, "Orphan", 9, 0.0)}, Index{3, 1, 0})));
    EXPECT_TRUE(kyrRun(dev.createSubmitPresetRequest(
        {dev.binaryConverter()->exportPreset(*kyrPreset("Bank"))}, Index{4, 0, 1})));
    auto *listRequest = new Ost::RetrievePresetListRequest(&dev);
    listRequest->send();
    Ost::PresetInfoList list;
    OstTest::runRequest<Ost::RetrievePresetListRequest>(
        listRequest, [&](Ost::RetrievePresetListRequest *r) { list = r->presetList(); });
    // The preset stored under {4, 0, 1} has another last index field and does not appear in this
    // first list, nor does the live preset.
    const Ost::PresetInfoList::ComponentList entries = list.firstOrEmpty();
    ASSERT_EQ(entries.size(), 4);
    // Plain and user presets share one run of numbers and are listed by it. The second field tells
    // the user presets apart.
    const Index order[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}};
    const char *names[] = {"Alpha", "Beta", "Mine", "Orphan"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].index, order[i]) << i;
        EXPECT_EQ(entries[i].name, QString::fromLatin1(names[i])) << i;
    }
    // The base number comes from the preset-idx value inside the uploaded image, since the upload
    // request itself only names the target index.
    EXPECT_EQ(entries[2].base.index, 0);

    // Returns the four payload bytes of the active preset answer as hex. In the second byte, bit 0
    // means dirty and bit 1 a user preset. The third byte is the active index and the fourth the
    // index of its base.
    const auto activeAnswer = [&] {
        return kyrExchange(dev, kyrMessage(4, kMockReq, QByteArray(4, '\0'))).header->payload().toHex();
    };
    // A plain preset becomes its own base.
    EXPECT_TRUE(kyrRun(dev.recallPresetRequest(Index{1, 0, 0}, 0)));
    // Index 1 with base 1, clean.
    EXPECT_EQ(activeAnswer(), QByteArray("00040101"));
    EXPECT_EQ(dev.livePreset()->value(TIAddr{"device", "name"}).toString(), QStringLiteral("Beta"));
    // Without a base to merge with, the live image is the stored image byte for byte.
    EXPECT_EQ(dev.presets().value(Tav::mockLiveSlot()), dev.presets().value(Index{1, 0, 0}));
    // A user preset is applied onto its base.
    EXPECT_TRUE(kyrRun(dev.recallPresetRequest(Index{2, 1, 0}, 0)));
    // 06 is 04 plus the user bit, followed by index 2 and base 0 (Alpha).
    EXPECT_EQ(activeAnswer(), QByteArray("00060200"));
    EXPECT_DOUBLE_EQ(dev.livePreset()->value(TIAddr{"device", "input", 0, "gain"}).toDouble(), -7.0);
    // The syncer on the client side has to follow the device, as the deletion below goes through
    // it.
    EXPECT_EQ(dev.presetListSyncer()->activeIndex(), (std::optional<Index>(Index{2, 1, 0})));
    // No image, or no base: refused, nothing changes and no empty entry appears.
    const QByteArray live = dev.presets().value(Tav::mockLiveSlot());
    // Index 7 was never stored. Index 3 exists, but names the base 9 that does not.
    for (const Index &idx : {Index{7, 0, 0}, Index{3, 1, 0}}) {
        EXPECT_FALSE(kyrRun(dev.recallPresetRequest(idx, 0))) << int(idx.index);
        EXPECT_EQ(dev.activeIndex(), (Index{2, 1, 0}));
        EXPECT_EQ(dev.presets().value(Tav::mockLiveSlot()), live);
        // Live, Alpha, Beta, Mine, Orphan and Bank. A lookup that inserted a default entry for
        // index 7 would make it seven.
        EXPECT_EQ(dev.presets().size(), 6);
    }
    // A live edit marks the active preset dirty.
    Ost::LiveCmdGroup group{Ost::LiveCmd(TIAddr{"device", "input", 40, "gain"}, 0, false)};
    // Input 40 does not exist in the preset, so the command changes no value but still sets the
    // dirty bit. That is why the live image can be compared with the earlier copy after the
    // deletion.
    auto *edit = Ost::Device::liveCmdsRequest(&dev, group);
    edit->send();
    EXPECT_TRUE(kyrRun(edit));
    EXPECT_EQ(activeAnswer(), QByteArray("00070200"));
    // Deleting the active user preset makes its base active, still dirty, the sound kept.
    EXPECT_TRUE(kyrRun(dev.presetListSyncer()->deletePreset(Index{2, 1, 0}, false, 0)));
    // 05 is the dirty bit without the user bit, and both index and base are now 0.
    EXPECT_EQ(activeAnswer(), QByteArray("00050000"));
    EXPECT_EQ(dev.presets().value(Tav::mockLiveSlot()), live);
    EXPECT_FALSE(dev.presets().contains(Index{2, 1, 0}));
    // Alpha, Beta and Orphan are left.
    EXPECT_EQ(dev.presetList().firstOrEmpty().size(), 3);
    // Index 255 with the up flag is stored without it.
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(6, kMockBlockWrite, QByteArray::fromHex("000000000100ff02")),
                         dev.presets().value(Index{0, 0, 0})),
              0);
    // The last two payload bytes, ff and 02, give index 255 and the third field 2. The second
    // field is 0 although the message had a flag set.
    EXPECT_TRUE(dev.presets().contains(Index{255, 0, 2}));
    // A stored image it cannot read is refused before it reaches the store.
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(6, kMockBlockWrite, QByteArray::fromHex("0300000000000500")), "xyz"),
              5);
    // The message aimed at index 5. Its absence shows that the image is parsed before it is
    // stored.
    EXPECT_FALSE(dev.presets().contains(Index{5, 0, 0}));
}

// Triggers the meter ticks by hand and compares them with computed values, so no timer is
// involved. The source levels follow a fixed sequence, and the gains and mutes of the live preset
// are applied to the outputs.
TEST(KyrMock, MonitoringTicksAgainstFloat32Levels)
{
    KyrRig rig;
    std::unique_ptr<DPreset> p = kyrPreset(QStringLiteral("Meters"));
    p->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 4);
    // The preset may limit the number of children, and the expected values only hold for four
    // outputs.
    ASSERT_EQ(p->childCount(TIAddr{"device"}, QStringLiteral("output")), 4);
    p->setValue(TIAddr{"device", "output", 0, "gain"}, -6.0);
    p->setValue(TIAddr{"device", "output", 1, "mute"}, true);
    p->setValue(TIAddr{"device", "output", 3, "gain"}, 3.5);
    rig.dev.setLivePreset(*p);
    // The counter is static and so shared by all devices of the process. Without the reset, the
    // first tick would depend on the tests that ran before.
    KyrMockDevice::resetLevelCounter();
    QList<Ost::MonitoringData> ticks;
    QObject::connect(&rig.dev, &Ost::Device::receivedMonitoringData,
                     [&](Ost::Device *, Ost::MonitoringData m, int component) {
                         EXPECT_EQ(component, 0);
                         ticks << m;
                     });
    // Called by name through the meta-object. Sender and receiver share a thread, so the call is
    // direct and all six ticks are in the list right after the loop.
    for (int i = 0; i < 6; ++i)
        QMetaObject::invokeMethod(&rig.dev, "sendMonitoringData");
    ASSERT_EQ(ticks.size(), 6);
    // Oracle: numpy float32, level * exp(float32(gain) * float32(0.115129255)).
    struct Expected
    {
        int tick;
        QVector<float> in, out;
        QVector<int> temperature;
        QVector<float> peak;
    };
    // Output 0 at tick 0 is 0.03 at -6 dB: 0.03 * 0.50119 = 0.01504. Output 1 is muted, and
    // outputs 4 and 5 have no node in the preset. The temperatures fit 100 + 50 * level, cut to an
    // integer: 0.8977 gives 144. The peak gain drops below 1 only for the level 1.5, to 1 / 1.5 =
    // 0.6667.
    const Expected expected[] = {
        {0,
         {0.0500000007f, 0.100000001f, 0.0399999991f, 0.200000003f},
         {0.0150356172f, 0.0f, 0.449999988f, 0.00897741411f, 0.699999988f, 0.0900000036f},
         {100, 100, 122, 100, 135, 104},
         {1, 1, 1, 1, 1, 1}},
        {5,
         {0.0299999993f, 0.5f, 0.449999988f, 0.00600000005f},
         {0.350831091f, 0.0f, 1.5f, 0.897741377f, 0.100000001f, 0.800000012f},
         {117, 100, 175, 144, 105, 140},
         {1, 1, 0.6666667f, 1, 1, 1}},
    };
    for (const Expected &e : expected) {
        const Ost::MonitoringData &m = ticks[e.tick];
        const QVector<float> in = m.inputLevels(), out = m.outputLevels();
        ASSERT_EQ(in.size(), 4);
        ASSERT_EQ(out.size(), 6);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(in[i], e.in[i]) << e.tick << " in " << i;
        for (int i = 0; i < 6; ++i) {
            // Relative 1e-6: exp of float32 may differ from numpy's in the last bit.
            EXPECT_NEAR(out[i], e.out[i], 1e-6f * std::max(1.0f, e.out[i])) << e.tick << " out " << i;
            const Ost::MonitoringData::OutputRecord r = m.outputRecord(i);
            EXPECT_FLOAT_EQ(r.peakLimiterGain, e.peak[i]) << e.tick << " out " << i;
            EXPECT_FLOAT_EQ(r.rmsLimiterGain, 1.0f);
            // The field named rmsValue carries the temperature in this device's records.
            EXPECT_EQ(r.rmsValue, e.temperature[i]) << e.tick << " out " << i;
        }
    }
    // The master mute of the controller's toolbar (record 3, status bit 0) silences every output; its end
    // gives the levels back.
    for (const bool mute : {true, false}) {
        // 800 is the gain the record already had, so only the mute bit changes between the two
        // rounds.
        ASSERT_TRUE(kyrRun(rig.dev.submitDeviceInfoRequest(Tav::SyncManagerAmp::masterGainRecord(800, mute), 0)));
        QMetaObject::invokeMethod(&rig.dev, "sendMonitoringData");
        const QVector<float> out = ticks.last().outputLevels();
        ASSERT_EQ(out.size(), 6);
        // One output stays silent after the mute ends, because output 1 is muted in the preset
        // itself.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), mute ? 6 : 1) << mute;
        // The master mute acts on outputs only, so the input meters go on.
        EXPECT_GT(ticks.last().inputLevels().value(0), 0.0f);
    }
    // Offline: no tick.
    rig.dev.setOnline(false);
    QMetaObject::invokeMethod(&rig.dev, "sendMonitoringData");
    // Six ticks from the loop and one for each round of the mute. The call made offline adds none.
    EXPECT_EQ(ticks.size(), 8);
}

// Covers the two timers behind live mode: the meter timer, which follows the period of the last
// pulse, and the time-out, which each pulse sets again.
TEST(KyrMock, LiveModeThroughTheConnectionPulse)
{
    KyrRig rig;
    // The lambda captures by value because the request may call it after this function's arguments
    // are gone.
    const auto pulse = [&](quint16 timeoutMs, quint8 period) {
        auto *r = new Ost::SimpleCommandRequest(&rig.dev, [=](Ost::AbstractDeviceCommandFactory *g) {
            return QList<Ost::DeviceCommand>{g->pulse(timeoutMs, period, true)};
        });
        r->send();
        return kyrRun(r);
    };
    QSignalSpy meters(&rig.dev, &Ost::Device::receivedMonitoringData);
    OstTest::LogCapture log;
    EXPECT_TRUE(pulse(3000, 1));
    EXPECT_TRUE(pulse(3000, 1));
    // The second pulse repeats the same period, and only a change of period is logged.
    EXPECT_EQ(log.count("Connection, monitoring period:"), 1);
    EXPECT_TRUE(rig.dev.monitoringTimer().isActive());
    // A period of 1 gives an interval of 10 ms.
    EXPECT_EQ(rig.dev.monitoringTimer().interval(), 10);
    EXPECT_TRUE(meters.wait(2000));
    EXPECT_TRUE(pulse(3000, 0));
    // Period 0 stops the meters but keeps the connection, so the time-out goes on running.
    EXPECT_FALSE(rig.dev.monitoringTimer().isActive());
    EXPECT_TRUE(rig.dev.liveTimeoutTimer().isActive());
    // The time-out ends the meters.
    EXPECT_TRUE(pulse(30, 2));
    EXPECT_TRUE(rig.dev.monitoringTimer().isActive());
    // Polls with a wide upper limit instead of sleeping for 30 ms, so a slow machine does not fail
    // the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.dev.liveTimeoutTimer().isActive(); }, 2000));
    EXPECT_FALSE(rig.dev.monitoringTimer().isActive());
    EXPECT_EQ(log.count("Mock: Live Mode connection timed out"), 1);
}

// Sends one group of three live commands, the first to an address that does not exist, and then
// erases the device. The bad command is logged and skipped, and the other two still have to apply.
TEST(KyrMock, LiveGroupsAndErase)
{
    KyrRig rig;
    KyrMockDevice &dev = rig.dev;
    dev.addPreset(*kyrPreset(QStringLiteral("Alpha")), false);
    // Not loaded into the device. It is only the source from which the commands below take their
    // values.
    std::unique_ptr<DPreset> edited = kyrPreset(QStringLiteral("Renamed"));
    edited->setValue(TIAddr{"device", "input", 0, "gain"}, -3.0);
    const TIAddr gain{"device", "input", 0, "gain"};
    Ost::LiveCmdGroup group{Ost::LiveCmd(TIAddr{"device", "input", 40, "gain"}, 0, false),
                            Ost::LiveCmd::fromTreeItem(gain, edited.get(), false),
                            Ost::LiveCmd::fromTreeItem(TIAddr{"device", "name"}, edited.get(), false)};
    QSignalSpy changed(&dev, &Ost::Device::deviceDataChanged);
    OstTest::LogCapture log;
    auto *r = Ost::Device::liveCmdsRequest(&dev, group);
    r->send();
    EXPECT_TRUE(kyrRun(r));
    EXPECT_EQ(log.count("Ignoring cmd for addr"), 1);
    EXPECT_DOUBLE_EQ(dev.livePreset()->value(gain).toDouble(), -3.0);
    EXPECT_EQ(dev.livePreset()->value(TIAddr{"device", "name"}).toString(), QStringLiteral("Renamed"));
    EXPECT_TRUE(dev.isDirty());
    // Once per group: one export, one overflow record.
    EXPECT_EQ(changed.count(), 1);
    // Reads the image in the live slot back, to show that the stored bytes were exported again
    // after the edit and do not lag behind livePreset().
    const std::unique_ptr<DPreset> stored(
        dev.binaryConverter()->importPreset(dev.presets().value(Tav::mockLiveSlot())));
    EXPECT_DOUBLE_EQ(stored->value(gain).toDouble(), -3.0);

    // A text record whose text runs to the end without its zero: bounded by the bytes there.
    QByteArray hostile = Ost::LiveCmd::fromTreeItem(TIAddr{"device", "name"}, edited.get(), false).record();
    hostile += "Unterminated";
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(1, kMockWrite, hostile)), 0);

    // Erase: empty stores, a fresh live preset of the same type; the active reference stays.
    EXPECT_TRUE(kyrRun(dev.eraseRequest(0)));
    // Alpha is gone, and the live slot is the only key left, filled with the new preset.
    EXPECT_EQ(dev.presets().keys(), QList<Index>{Tav::mockLiveSlot()});
    EXPECT_TRUE(dev.cusCons().isEmpty());
    EXPECT_EQ(dev.presetList().firstOrEmpty().size(), 0);
    EXPECT_EQ(dev.livePreset()->presetTypeId(), 6500);
    // The type is kept, but the edited content is not.
    EXPECT_NE(dev.livePreset()->value(TIAddr{"device", "name"}).toString(), QStringLiteral("Renamed"));
    EXPECT_TRUE(dev.isDirty());
}

// Checks the words of the type 5 record against the shape of the live preset. Word n lies at rec +
// 2 + 8 * n.
TEST(KyrMock, OverflowRecordFollowsTheLivePreset)
{
    KyrRig rig;
    std::unique_ptr<DPreset> p = kyrPreset(QStringLiteral("Special"));
    p->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 3);
    p->setChildCount(TIAddr{"device"}, QStringLiteral("output"), 2);
    // Read back instead of assumed, as the preset may not take the requested count. The expected
    // masks are built from the real one.
    const int inputs = p->childCount(TIAddr{"device"}, QStringLiteral("input"));
    const int outputs = p->childCount(TIAddr{"device"}, QStringLiteral("output"));
    ASSERT_GT(inputs, 0);
    // Shifting a 64-bit one by 64 or more is undefined, so the mask below needs fewer inputs than
    // that.
    ASSERT_LT(inputs, 64);
    p->setValue(TIAddr{"device", "output", 1, "is-special"}, true);
    rig.dev.setLivePreset(*p);
    const QByteArray block = rig.dev.deviceDataExtensions().first();
    const char *rec = block.constData() + 60;
    // Word 0 has one bit per existing input: three inputs give 0b111 = 7.
    EXPECT_EQ(qFromLittleEndian<quint64>(rec + 2), (quint64(1) << inputs) - 1);
    EXPECT_EQ(qFromLittleEndian<quint64>(rec + 26), 0u);
    // Word 4 has one bit per special output. Output 1 sets bit 1, hence the value 2.
    EXPECT_EQ(qFromLittleEndian<quint64>(rec + 34), outputs > 1 ? 2u : 0u);
    // Word 7, the last of the record.
    EXPECT_EQ(qFromLittleEndian<quint64>(rec + 58), 0u);
}

namespace {

// Gain on input 0, delay on output 0, a level meter, all on the Kyr mock.
Ost::CusConDefinitionPtr kyrController(const QByteArray &name)
{
    auto d = std::make_shared<Ost::CusConDefinition>();
    d->name = name;
    d->displayNameBytes = "Front " + name;
    d->displayBlockSize = Ost::CusConDefinition::WrittenDisplayBlockSize;
    d->displayColour = QColor(10, 20, 30);
    Ost::CusConCtlDefinition gain;
    gain.name = "gain";
    gain.type = Ost::CusConCtlType::Gain;
    // The connection names the input node, not its gain leaf, and the uid of the device it belongs
    // to. The same uid has to be passed to serialize and mergeDeviceBytes.
    gain.connections = {{kKyrUid, TIAddr{"device", "input", 0}}};
    Ost::CusConCtlDefinition delay;
    delay.name = "delay";
    delay.type = Ost::CusConCtlType::Delay;
    delay.connections = {{kKyrUid, TIAddr{"device", "output", 0}}};
    Ost::CusConCtlDefinition meter;
    meter.name = "meter";
    meter.type = Ost::CusConCtlType::LevelMeter;
    meter.connections = {{kKyrUid, TIAddr{"device", "output", 0}}};
    // The order fixes the positions used by live commands: 0 is the gain, 1 the delay, 2 the
    // meter.
    d->controls = {gain, delay, meter};
    return d;
}

// Builds a type 14 message by hand, so position and type can be given values that do not match the
// stored controller.
QByteArray kyrLiveCommand(const KyrMockDevice &dev, const QByteArray &id, quint8 position, quint8 type,
                          const Ost::CusConValue &value)
{
    Ost::tV2CusConLiveCommandMsg head;
    head.id = id;
    head.ctlIndex = position;
    head.ctlType = type;
    // The 27-byte head comes first and the value bytes follow. Cutting the message at 12 + 27
    // leaves a command without a value.
    return kyrMessage(14, kMockWrite, head.toBytes() + dev.binaryConverter()->cusConValueBytes(value));
}

// The variant has to hold exactly a QPair<bool, double>, since the tests read it back under that
// type and QVariant would return a default value for an unrelated one.
Ost::CusConValue kyrGain(double db)
{
    return {Ost::CusConCtlType::Gain, QVariant::fromValue(QPair<bool, double>(false, db)), false};
}

} // namespace

// Takes controllers through their whole life: written, listed, read back, changed by live commands
// and merged into the live preset. A merge removes the controller, so the number in the store at
// each check depends on the steps before.
TEST(KyrMock, CustomControllersStoredReadAndMerged)
{
    KyrRig rig;
    KyrMockDevice &dev = rig.dev;
    const auto readList = [&] {
        auto *r = new Ost::RetrieveCusconListRequest(&dev);
        r->send();
        QList<QList<QByteArray>> lists;
        OstTest::runRequest<Ost::RetrieveCusconListRequest>(
            r, [&](Ost::RetrieveCusconListRequest *q) { lists = q->lists(); });
        return lists;
    };
    // CRT bit 1 alone selects the controller list and is accepted. The refusal table sends it
    // together with bit 5, which is not.
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(3, kMockReq, QByteArray::fromHex("02000000"))), 0);
    EXPECT_EQ(dev.handlePacket(kyrCommand(kyrMessage(3, kMockReq, QByteArray::fromHex("02000000"))))
                  .blockData.toHex(),
              QByteArray("02000000"));

    const Ost::CusConDefinitionPtr b = kyrController("beta"), a = kyrController("alpha");
    // Written in reverse order, so that alpha coming first in the list shows sorting by id and not
    // by arrival.
    for (const Ost::CusConDefinitionPtr &d : {b, a}) {
        auto *w = new Ost::SubmitCusConDefinitionRequest(&dev, d);
        w->send();
        EXPECT_TRUE(kyrRun(w));
    }
    // A second write of a stored id is refused and changes nothing.
    auto *again = new Ost::SubmitCusConDefinitionRequest(&dev, kyrController("alpha"));
    // The definition is valid and the same as the stored one, so only the id already in use can
    // make this fail.
    again->send();
    EXPECT_FALSE(kyrRun(again));
    EXPECT_EQ(dev.cusCons().size(), 2);

    const QList<QList<QByteArray>> lists = readList();
    ASSERT_EQ(lists.size(), 1);
    ASSERT_EQ(lists[0].size(), 2);
    // A list entry is followed by the display name, padded with zeros to 32 bytes.
    EXPECT_EQ(lists[0][0], a->listEntry() + QByteArray("Front alpha").leftJustified(32, '\0'));
    EXPECT_EQ(lists[0][1].mid(7, 4), QByteArray("beta"));

    // Read back: merging the answer into a fresh definition gives the written one.
    auto *read = new Ost::RetrieveCusConDefinitionRequest("alpha", &dev);
    read->send();
    QByteArray bytes;
    OstTest::runRequest<Ost::RetrieveCusConDefinitionRequest>(
        read, [&](Ost::RetrieveCusConDefinitionRequest *r) { bytes = r->definitionBytes(); });
    // The device has to return the same bytes that the definition gives for this uid.
    EXPECT_EQ(bytes, a->serialize(kKyrUid, dev.binaryConverter()));
    // A definition is rebuilt in two steps: name and display data from the list entry, then
    // controls and connections from the device bytes.
    Ost::CusConDefinition back(lists[0][0]);
    back.mergeDeviceBytes(kKyrUid, bytes, dev.binaryConverter());
    ASSERT_EQ(back.controls.size(), 3);
    EXPECT_EQ(back.controls[1].connections, a->controls[1].connections);
    EXPECT_EQ(back.displayName(), QStringLiteral("Front alpha"));

    // Trailer lengths below 32 or beyond the block.
    const QByteArray block = kyrController("gamma")->serialize(kKyrUid, dev.binaryConverter());
    // The two nearest values outside the allowed range of 32 up to the size of the block.
    for (quint16 trailer : {quint16(31), quint16(block.size() + 1)}) {
        QByteArray msg = QByteArray::fromHex("00000000") + kyrReference("gamma", trailer);
        EXPECT_EQ(kyrRefusal(dev, kyrMessage(13, kMockBlockWrite, msg), block), 1) << trailer;
    }
    // The same block with a fitting trailer. It also shows that the two refused writes did not
    // take the id, as a second write of a stored id is refused.
    EXPECT_EQ(kyrRefusal(dev,
                         kyrMessage(13, kMockBlockWrite,
                                    QByteArray::fromHex("00000000") + kyrReference("gamma", 36)),
                         block),
              0);
    EXPECT_EQ(dev.cusCons().size(), 3);

    // Live commands: refusals, then a value.
    struct Case
    {
        const char *name;
        QByteArray message;
        int code;
    };
    // Position 3 is one past the last of the three controls. In the type row, position 1 holds the
    // delay while the command says type 0, the gain.
    const Case cases[] = {
        {"unknown id", kyrLiveCommand(dev, "zeta", 0, 0, kyrGain(1)), 2},
        {"position", kyrLiveCommand(dev, "alpha", 3, 0, kyrGain(1)), 2},
        {"type", kyrLiveCommand(dev, "alpha", 1, 0, kyrGain(1)), 2},
        {"no value", kyrLiveCommand(dev, "alpha", 0, 0, kyrGain(1)).left(12 + 27), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kyrRefusal(dev, c.message), c.code) << c.name;
    // After the four refused commands the values are still the defaults. They are compared as
    // bytes.
    EXPECT_EQ(dev.binaryConverter()->cusConValuesToBytes(dev.cusCons().value("alpha").values),
              dev.binaryConverter()->cusConValuesToBytes(a->defaultValues()));

    std::unique_ptr<DPreset> mergeBase = kyrPreset(QStringLiteral("Merge"));
    mergeBase->setValue(TIAddr{"device", "input", 0, "gain"}, -2.0);
    // Set before the value is sent, so that the merge below has a known gain of -2 dB to add to.
    dev.setLivePreset(*mergeBase);
    EXPECT_EQ(kyrRefusal(dev, kyrLiveCommand(dev, "alpha", 0, 0, kyrGain(3.0))), 0);
    // The value is kept with the controller. The live preset only gets it with the merge.
    EXPECT_EQ((dev.cusCons().value("alpha").values.values[0].value.value<QPair<bool, double>>().second), 3.0);
    // Values read.
    auto *values = new Ost::RetrieveCusConValuesRequest("alpha", &dev);
    values->send();
    Ost::CusConValues got;
    OstTest::runRequest<Ost::RetrieveCusConValuesRequest>(
        values, [&](Ost::RetrieveCusConValuesRequest *r) { got = r->values(); });
    EXPECT_EQ(dev.binaryConverter()->cusConValuesToBytes(got),
              dev.binaryConverter()->cusConValuesToBytes(dev.cusCons().value("alpha").values));
    EXPECT_EQ((got.values[0].value.value<QPair<bool, double>>().second), 3.0);

    // Merge: -2 dB + 3 dB, the controller leaves the store.
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(15, kMockWrite, kyrReference("alpha"))), 0);
    // The controller's gain is added to the preset's, it does not replace it.
    EXPECT_DOUBLE_EQ(dev.livePreset()->value(TIAddr{"device", "input", 0, "gain"}).toDouble(), 1.0);
    EXPECT_FALSE(dev.cusCons().contains("alpha"));
    // A merge past the gain's range leaves the corrected value.
    EXPECT_EQ(kyrRefusal(dev, kyrLiveCommand(dev, "beta", 0, 0, kyrGain(500.0))), 0);
    // The 500 dB were accepted as a controller value. The limit is applied here, when the sum is
    // written to the preset.
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(15, kMockWrite, kyrReference("beta"))), 0);
    const TreeItem *g = dev.livePreset()->findItem(TIAddr{"device", "input", 0, "gain"});
    EXPECT_TRUE(g->hasValidValue());
    // Above the 1 dB from before, so the oversized sum was cut down to the range and not thrown
    // away.
    EXPECT_GT(g->value().toDouble(), 1.0);
    // Alpha and beta were merged, so only gamma is left.
    EXPECT_EQ(readList()[0].size(), 1);
}

// Shows that the overflow bits are worked out from the live preset plus all stored controllers
// together, and again after a merge.
TEST(KyrMock, OverflowWordsWithTwoControllers)
{
    KyrRig rig;
    KyrMockDevice &dev = rig.dev;
    for (const QByteArray &id : {QByteArray("c1"), QByteArray("c2")}) {
        const Ost::CusConDefinitionPtr d = kyrController(id);
        // The list entry is the reference without its first two bytes: its name starts at byte 7,
        // not 9. Four bytes before the reference and these two make the six zeros.
        const QByteArray msg = QByteArray(6, '\0') + d->listEntry();
        ASSERT_EQ(kyrRefusal(dev, kyrMessage(13, kMockBlockWrite, msg),
                             d->serialize(kKyrUid, dev.binaryConverter())),
                  0);
    }
    // 62 is the start of the record at 60 plus its two head bytes. The block is fetched on each
    // call, so a word shows the present state.
    const auto word = [&](int n) {
        return qFromLittleEndian<quint64>(dev.deviceDataExtensions().first().constData() + 62 + 8 * n);
    };
    // Input 0's gain (at most +20 dB) with +12 dB from each controller: only both together overflow.
    EXPECT_EQ(kyrRefusal(dev, kyrLiveCommand(dev, "c1", 0, 0, kyrGain(12.0))), 0);
    // 0 dB + 12 dB stays below 20 dB, so word 1, the input gain overflow, is empty.
    EXPECT_EQ(word(1), 0u);
    // Created after the command to c1, so it only counts the signal caused by c2.
    QSignalSpy changed(&dev, &Ost::Device::deviceDataChanged);
    EXPECT_EQ(kyrRefusal(dev, kyrLiveCommand(dev, "c2", 0, 0, kyrGain(12.0))), 0);
    // 0 + 12 + 12 = 24 dB is over 20 dB, which sets bit 0 for input 0.
    EXPECT_EQ(word(1), 1u);
    EXPECT_EQ(changed.count(), 1);
    // Word 0 only tells which inputs exist. This preset has one, and controllers do not change
    // that.
    EXPECT_EQ(word(0), 1u);
    // The live preset itself is untouched until a merge.
    EXPECT_DOUBLE_EQ(dev.livePreset()->value(TIAddr{"device", "input", 0, "gain"}).toDouble(), 0.0);
    EXPECT_EQ(kyrRefusal(dev, kyrMessage(15, kMockWrite, kyrReference("c2"))), 0);
    EXPECT_EQ(word(1), 1u); // c1 on top of the merged +12 dB
    // Only c2 was merged. The 12 dB of c1 are still held by its controller.
    EXPECT_DOUBLE_EQ(dev.livePreset()->value(TIAddr{"device", "input", 0, "gain"}).toDouble(), 12.0);
}
