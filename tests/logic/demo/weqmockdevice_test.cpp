// The Weq demo loudspeaker system byte by byte through its packet handler: encoder tables, pages, following
// the encoders, recalls, list flags, erase and meters.

#include "logic/demo/weqmockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/monitoringdata.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/demo/mocktestsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

using Ost::DPreset;
using Ost::TIAddr;
using OstTest::kMockReq;
using OstTest::kMockWrite;
using OstTest::mockMessage;
using OstTest::mockRefusal;
using Tav::WeqMockDevice;
using Index = Ost::PresetInfoList::Index;

namespace {

// One entry of EntrySize bytes, zero except for the little-endian type 273 at 0, the vendor at 65
// and the word at 26: 511 is 0x01FF, so byte 26 becomes 0xFF and byte 27 becomes 1.
Ost::DeviceData weqDeviceData(quint8 vendor)
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(273, e.data());
    e[65] = char(vendor);
    // As the factory writes it: preset index 255, one component.
    qToLittleEndian<quint16>(511, e.data() + 26);
    return Ost::DeviceData::fromEntries({e});
}

// The preset's component description: the child of "device" that carries "component-idx".
Ost::TreeItem *weqComponent(DPreset &p)
{
    for (Ost::TreeItem *child : p.deviceItem()->childItems()) {
        if (child->findChild(QStringLiteral("component-idx")))
            return child;
    }
    return nullptr;
}

// The caller owns the preset. The output count decides which addresses exist: with the default of
// two, outputs 0 and 1 do and output 7 does not, which the live-command test relies on.
std::unique_ptr<DPreset> weqPreset(const QString &name, int outputs = 2)
{
    std::unique_ptr<DPreset> p = binaryTestRepo().preset(252);
    p->setValue(TIAddr{"device", "name"}, name);
    p->deviceItem()->setChildCount(QStringLiteral("output"), outputs);
    return p;
}

// The four-byte payload that opens the messages here. What its bytes mean depends on the message
// type: store() puts the index in byte 2 and the bank in byte 3, while a list request picks its
// form with byte 1.
QByteArray weqWord(quint8 crt, quint8 byte1 = 0, quint8 index = 0, quint8 byte3 = 0)
{
    QByteArray w(4, '\0');
    w[0] = char(crt);
    w[1] = char(byte1);
    w[2] = char(index);
    w[3] = char(byte3);
    return w;
}

// struct.pack('<BBI', index, bank, value) per entry
QByteArray weqEntries(const QVector<QPair<int, int>> &entries)
{
    QByteArray out;
    for (const auto &e : entries) {
        QByteArray r(6, '\0');
        r[0] = char(e.first);
        r[1] = char(e.second);
        // The value is derived from the index, so a test can tell which entry it reads back: index
        // 3 gives 0x1003.
        qToLittleEndian<quint32>(quint32(0x1000 + e.first), r.data() + 2);
        out += r;
    }
    return out;
}

// The identity record a program writes: model id at 26.
QByteArray weqIdentityWrite(quint16 modelId)
{
    QByteArray r(50, '\0');
    r[0] = 4;
    r[1] = 50;
    // Four bytes replace four, so the record keeps its 50 bytes and the model id below still lands
    // at offset 26.
    r.replace(2, 4, "Weq1");
    qToLittleEndian<quint16>(modelId, r.data() + 26);
    return QByteArray::fromHex("0100") + r;
}

// A device with a live preset already set, so its preset store is not empty at the start. Encoder,
// page and meter cases build a rig of their own; the list-flag cases share one, as their presets
// must end up in the same list.
struct WeqRig
{
    explicit WeqRig(quint8 vendor = 29) : dev(weqDeviceData(vendor), &binaryTestRepo(), 0x01110111)
    {
        dev.setResponseDelay(2);
        dev.setLivePreset(*weqPreset(QStringLiteral("Live")));
    }
    // Runs the event loop for 10 ms while dev still exists, longer than the response delay of 2
    // set above, so that what is still queued can be delivered before the members go.
    ~WeqRig() { QTest::qWait(10); }
    int store(const DPreset &p, Index key)
    {
        return mockRefusal(dev, mockMessage(6, kMockWrite, weqWord(0, 0, key.index, key.bank)),
                           dev.binaryConverter()->exportPreset(p));
    }
    // Gives the refusal code and drops the answer, so tests that look at an answer's bytes call
    // dev.handlePacket themselves.
    int send(quint8 type, quint16 flags, const QByteArray &payload, const QByteArray &block = {})
    {
        return mockRefusal(dev, mockMessage(type, flags, payload), block);
    }
    WeqMockDevice dev;
};

// The presets of the encoder test differ in this gain (-1, -2, -3), so it shows which image is
// live, not just which index the device reports.
double weqOutputGain(const DPreset &p)
{
    return p.value(TIAddr{"device", "output", 0, "gain"}).toDouble();
}

} // namespace

TEST(WeqMock, EncoderTableWrites)
{
    struct Case
    {
        const char *name;
        quint8 crt;
        QByteArray block;
        int code;
        int version;
        int entries;
    };
    // The first case's version item has 7 in its second byte. In the second, 12 bytes of entries
    // are followed by 5 more, less than the 6 an entry takes, so two entries remain. A two-byte
    // version item and a crt of 0 are refused with 5, and version and table stay at 255 and empty.
    const Case cases[] = {
        {"version item and three entries", 0x48,
         QByteArray::fromHex("04070000") + weqEntries({{1, 5}, {2, 5}, {3, 6}}), 0, 7, 3},
        {"without version item", 0x08, weqEntries({{1, 5}, {2, 5}}) + QByteArray(5, '\x01'), 0, 255, 2},
        {"short version item", 0x48, QByteArray::fromHex("0407"), 5, 255, 0},
        {"reordering", 0x00, weqEntries({{1, 5}}), 5, 255, 0},
    };
    for (const Case &c : cases) {
        WeqRig rig;
        OstTest::LogCapture log;
        EXPECT_EQ(rig.send(3, kMockWrite, weqWord(c.crt), c.block), c.code) << c.name;
        EXPECT_EQ(rig.dev.presetListVersion(), c.version) << c.name;
        ASSERT_EQ(rig.dev.encoderTable().size(), c.entries) << c.name;
        for (int k = 0; k < c.entries; ++k) {
            EXPECT_EQ(rig.dev.encoderTable()[k].encoder1, 0) << c.name;
            EXPECT_EQ(rig.dev.encoderTable()[k].encoder2, k) << c.name;
            EXPECT_EQ(rig.dev.encoderTable()[k].page, 1) << c.name;
        }
        if (c.crt == 0) {
            EXPECT_EQ(log.count("Preset reordering not implemented."), 1);
        }
    }
    // Entry 15 turns encoder 1; entry 225 opens page 2.
    WeqRig rig;
    QVector<QPair<int, int>> many;
    // A page holds 15 x 15 = 225 entries, so 226 is the smallest count that reaches page 2: entry
    // 224 is still (14, 14) on page 1. The index is one byte, hence the modulo; from entry 200 on
    // the pairs repeat, and the table takes them all the same.
    for (int k = 0; k < 226; ++k)
        many.append({k % 200, 5});
    ASSERT_EQ(rig.send(3, kMockWrite, weqWord(0x08), weqEntries(many)), 0);
    const auto &t = rig.dev.encoderTable();
    EXPECT_EQ(std::make_tuple(t[15].encoder1, t[15].encoder2, t[15].page), std::make_tuple(1, 0, 1));
    EXPECT_EQ(std::make_tuple(t[224].encoder1, t[224].encoder2, t[224].page), std::make_tuple(14, 14, 1));
    EXPECT_EQ(std::make_tuple(t[225].encoder1, t[225].encoder2, t[225].page), std::make_tuple(0, 0, 2));
    EXPECT_EQ(t[3].value, 0x1003u);
}

TEST(WeqMock, PageFromTheModelKey)
{
    struct Case
    {
        const char *name;
        quint8 vendor;
        bool identity;
        int page;
    };
    // The identity write stores model id 0x0103 and the expected page is its low byte, 3. With
    // another vendor, or before a model id has been written, the page is 255.
    const Case cases[] = {
        {"vendor 29, one model id", 29, true, 0x03},
        {"another vendor", 7, true, 255},
        {"vendor 29 without model id", 29, false, 255},
    };
    for (const Case &c : cases) {
        WeqRig rig(c.vendor);
        if (c.identity) {
            ASSERT_EQ(rig.send(2, kMockWrite, weqIdentityWrite(0x0103)), 0) << c.name;
        }
        EXPECT_EQ(rig.dev.page(), c.page) << c.name;
    }
}

TEST(WeqMock, FollowingTheEncodersOnlyWhileATablePresetIsActive)
{
    WeqRig rig;
    ASSERT_EQ(rig.send(2, kMockWrite, weqIdentityWrite(0x0001)), 0);
    ASSERT_EQ(rig.dev.page(), 1);
    for (int i = 1; i <= 3; ++i) {
        std::unique_ptr<DPreset> p = weqPreset(QStringLiteral("P%1").arg(i));
        p->setValue(TIAddr{"device", "output", 0, "gain"}, -1.0 * i);
        // P1 and P2 go to bank 5, the bank of the table entries, and P3 to bank 0, outside the
        // table.
        ASSERT_EQ(rig.store(*p, Index{quint8(i), 0, quint8(i == 3 ? 0 : 5)}), 0);
    }
    // (1, 5) at (0, 0), (2, 5) at (0, 1), (9, 5) without image at (0, 2).
    ASSERT_EQ(rig.send(3, kMockWrite, weqWord(0x08), weqEntries({{1, 5}, {2, 5}, {9, 5}})), 0);

    // A bank-0 preset active: the encoders change nothing.
    ASSERT_EQ(rig.send(4, kMockWrite, weqWord(0, 0, 3)), 0);
    // The position is still remembered: the recall with 0x04 below lands on (2, 5), the entry at
    // (0, 1).
    rig.dev.setEncoders(0, 1);
    EXPECT_EQ(rig.dev.activeIndex(), (Index{3, 0, 0}));
    EXPECT_DOUBLE_EQ(weqOutputGain(*rig.dev.livePreset()), -3.0);

    // Return to the encoder setting, then turning follows the table.
    ASSERT_EQ(rig.send(4, kMockWrite, weqWord(0x04)), 0);
    EXPECT_EQ(rig.dev.activeIndex(), (Index{2, 0, 5}));
    EXPECT_DOUBLE_EQ(weqOutputGain(*rig.dev.livePreset()), -2.0);
    rig.dev.setEncoders(0, 0);
    EXPECT_EQ(rig.dev.activeIndex(), (Index{1, 0, 5}));
    EXPECT_DOUBLE_EQ(weqOutputGain(*rig.dev.livePreset()), -1.0);
    EXPECT_EQ(rig.dev.presets().value(Tav::mockLiveSlot()), rig.dev.presets().value(Index{1, 0, 5}));

    // An entry without an image: a warning, the active preset stays, the store gains nothing.
    OstTest::LogCapture log;
    rig.dev.setEncoders(0, 2);
    EXPECT_EQ(log.count("no preset stored for the encoder setting"), 1);
    EXPECT_EQ(rig.dev.activeIndex(), (Index{1, 0, 5}));
    EXPECT_EQ(rig.dev.presets().size(), 4);
    // Its recall is refused before anything changes.
    EXPECT_EQ(rig.send(4, kMockWrite, weqWord(0x04)), 2);
    EXPECT_EQ(rig.dev.activeIndex(), (Index{1, 0, 5}));

    // The six-byte recall carries the bank; the four-byte one means bank 0.
    ASSERT_EQ(rig.send(4, kMockWrite, weqWord(0, 0x08, 2) + QByteArray::fromHex("0500")), 0);
    // Byte 4 of the payload is the bank, 5, and the index is 2. The four-byte recall of index 2
    // that follows is refused with 2, as the preset stored in bank 0 has index 3.
    EXPECT_EQ(rig.dev.activeIndex(), (Index{2, 0, 5}));
    EXPECT_EQ(rig.send(4, kMockWrite, weqWord(0, 0, 2)), 2);
    EXPECT_EQ(rig.dev.activeIndex(), (Index{2, 0, 5}));
    // 0, 0x08, index, 0, bank, 0.
    const Ost::MockDevice::Response r =
        rig.dev.handlePacket(OstTest::mockCommand(mockMessage(4, kMockReq, weqWord(0))));
    EXPECT_EQ(r.header->payload().toHex(), QByteArray("000802000500"));
}

TEST(WeqMock, ListFlagsFromTheComponentKey)
{
    WeqRig rig;
    ASSERT_EQ(rig.send(2, kMockWrite, weqIdentityWrite(0x0001)), 0);
    // Taken after the identity write, since the key is built from the device data and its
    // extensions, where the model id is kept.
    const Ost::DeviceModelKey own =
        Ost::DeviceModelKey::fromDeviceData(rig.dev.deviceData(), rig.dev.deviceDataExtensions());
    struct Case
    {
        const char *name;
        Ost::DeviceModelKey key;
        int componentIdx;
        quint8 flags;
    };
    const Case cases[] = {
        {"own key, component 0", own, 0, 0x02},
        {"other model", Ost::DeviceModelKey(Ost::VendorId(29), 273, {2}), 0, 0x04},
        {"no device type", Ost::DeviceModelKey(Ost::VendorId(255), 0, {1}), 0, 0x00},
    };
    int index = 0;
    for (const Case &c : cases) {
        std::unique_ptr<DPreset> p = weqPreset(QStringLiteral("C%1").arg(index));
        Ost::TreeItem *component = weqComponent(*p);
        ASSERT_NE(component, nullptr);
        c.key.writeToTreeItem(component);
        component->setChildValue(QStringLiteral("component-idx"), c.componentIdx);
        ASSERT_EQ(rig.store(*p, Index{quint8(index), 0, 0}), 0) << c.name;
        // Entries are 32 bytes with the flags first, so the case at index 2 is read at offset 64.
        EXPECT_EQ(quint8(rig.dev.presetList().toBinary32()[index * 32]), c.flags) << c.name;
        ++index;
    }
    const QByteArray longForm =
        rig.dev.handlePacket(OstTest::mockCommand(mockMessage(3, kMockReq, weqWord(0, 3)))).blockData;
    EXPECT_EQ(longForm.left(8).toHex(), QByteArray("5000ff0004ff0000"));
    // Three entries although a live preset is set: the live slot is not listed. That makes 8 + 3 *
    // 32 = 104 bytes here and 4 + 3 * 26 = 82 in the short form that byte 1 = 0 asks for.
    EXPECT_EQ(longForm.size(), 8 + 3 * 32);
    const QByteArray shortForm =
        rig.dev.handlePacket(OstTest::mockCommand(mockMessage(3, kMockReq, weqWord(0, 0)))).blockData;
    EXPECT_EQ(shortForm.left(4).toHex(), QByteArray("0000ff00"));
    EXPECT_EQ(shortForm.size(), 4 + 3 * 26);
}

TEST(WeqMock, EraseDeviceDataAndLiveCommands)
{
    WeqRig rig;
    ASSERT_EQ(rig.store(*weqPreset("Kept"), Index{1, 0, 0}), 0);
    EXPECT_EQ(rig.send(7, kMockWrite, weqWord(0x01)), 0);
    // Still the live slot and the stored preset: 0x01 is accepted without erasing. The write with
    // 0x00 below is the one that brings the count down to 1.
    EXPECT_EQ(rig.dev.presets().size(), 2);
    EXPECT_EQ(rig.send(7, kMockWrite, weqWord(0x04)), 1);
    EXPECT_EQ(rig.send(7, kMockReq, weqWord(0x00)), 1);
    EXPECT_EQ(rig.send(7, kMockWrite, weqWord(0x00)), 0);
    EXPECT_EQ(rig.dev.presets().size(), 1);
    EXPECT_TRUE(rig.dev.presetList().firstOrEmpty().isEmpty());
    // A main entry shorter than 70 bytes is refused.
    EXPECT_EQ(rig.send(2, kMockWrite, QByteArray(69, '\0')), 1);
    EXPECT_EQ(rig.dev.deviceData(), weqDeviceData(29));
    EXPECT_EQ(rig.send(13, kMockReq, weqWord(0)), 1);
    // Live commands: a missing address skipped, the rest applied and stored, the device dirty.
    rig.dev.setLivePreset(*weqPreset("Live"));
    const Ost::LiveCmdGroup group{Ost::LiveCmd(TIAddr{"device", "output", 7, "mute"}, 1, false),
                                  Ost::LiveCmd(TIAddr{"device", "output", 1, "mute"}, 1, false)};
    EXPECT_EQ(rig.send(1, kMockWrite, group.toBytes()), 0);
    EXPECT_TRUE(rig.dev.isDirty());
    const std::unique_ptr<DPreset> slot(
        rig.dev.binaryConverter()->importPreset(rig.dev.presets().value(Tav::mockLiveSlot())));
    // Read back by importing the live slot, which shows that the stored image was renewed and not
    // only the preset in memory.
    EXPECT_TRUE(slot->value(TIAddr{"device", "output", 1, "mute"}).toBool());
    // The extension block: input selection (66) then identity (50).
    const QByteArray block = rig.dev.deviceDataExtensions().first();
    ASSERT_EQ(block.size(), WeqMockDevice::ExtensionBlockSize);
    EXPECT_EQ(block.left(2).toHex(), QByteArray("0842"));
    EXPECT_EQ(quint8(block[2 + 4]), 3);
    // The second byte of a record is its length: 0x42 is 66, so the next record starts at 66, and
    // its 0x32 is 50.
    EXPECT_EQ(block.mid(66, 2).toHex(), QByteArray("0432"));
}

TEST(WeqMock, MonitoringLengthsAndLevels)
{
    for (int outputs : {1, 4, 6}) {
        WeqRig rig;
        rig.dev.setLivePreset(*weqPreset("Meters", outputs));
        // The counter belongs to the class and outlives a rig, so without the reset the later
        // rounds could start from other levels than the first.
        WeqMockDevice::resetLevelCounter();
        QSignalSpy spy(&rig.dev, &Ost::Device::receivedMonitoringData);
        rig.dev.sendMonitoringData();
        ASSERT_EQ(spy.count(), 1);
        const Ost::MonitoringData data = spy.first().at(1).value<Ost::MonitoringData>();
        EXPECT_EQ(data.payload().size(), 26 + 4 * outputs);
        EXPECT_EQ(data.payload().left(6).toHex(),
                  QByteArray("0101") + QByteArray::number(outputs, 16).rightJustified(2, '0') + "010210");
        const QVector<float> in = data.inputLevels();
        const QVector<float> out = data.outputLevels();
        ASSERT_EQ(in.size(), 1);
        ASSERT_EQ(out.size(), outputs);
        EXPECT_FLOAT_EQ(in[0], 0.15f);
        const float table[] = {0.2f, 0.25f, 0.3f, 0.6f, 0.9f, 1.5f};
        for (int i = 0; i < outputs; ++i)
            EXPECT_FLOAT_EQ(out[i], table[i]) << outputs;
    }
}
