// The Amp2 demo amplifier byte by byte through its packet handler (layouts from Python's struct) and through
// its communicator with the program's requests.

#include "logic/demo/amp2mockdevice.h"

#include "core/binary/binaryconverter.h"
#include "core/device/devices/cuscondefinition.h"
#include "core/device/devices/livecmd.h"
#include "core/device/devices/presetlistsynceramp2.h"
#include "core/device/devices/v2cusconlivecommandmsg.h"
#include "core/device/protocol/monitoringdata.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/ampmapping.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/demo/mocktestsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using Ost::DPreset;
using Ost::TIAddr;
using OstTest::kMockReq;
using OstTest::kMockWrite;
using OstTest::mockMessage;
using OstTest::mockRefusal;
using Tav::Amp2MockDevice;
using Index = Ost::PresetInfoList::Index;

namespace {

// Checks the demo amplifier at message level: requests and writes go into its packet handler, and
// the tests compare answer bytes, refusal codes and the state left behind. The rig first gives the
// device a live preset, which is also kept in the preset store under a slot of its own and so
// counts there. Writes change the live preset, the store, the controllers or the device data, and
// later requests report that state. Tests with a table of cases build a new rig for each case, so
// no case sees the changes of another.
constexpr quint32 kAmp2Uid = 0x00B0C0DE;

// One entry, zero except for the 16-bit value at its start and the byte at offset 22. The device
// data test expects the same bytes back unchanged.
Ost::DeviceData amp2DeviceData()
{
    QByteArray e(Ost::DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(176, e.data());
    e[22] = 1;
    return Ost::DeviceData::fromEntries({e});
}

// Presets from here differ in their name alone; a test that needs another mark, such as a gain,
// sets it itself.
std::unique_ptr<DPreset> amp2Preset(const QString &name)
{
    std::unique_ptr<DPreset> p(Tav::buildAmpMapping(binaryTestRepo()));
    p->setValue(TIAddr{"device", "name"}, name);
    return p;
}

struct Amp2Rig
{
    explicit Amp2Rig(bool demo = false) : dev(amp2DeviceData(), &binaryTestRepo(), kAmp2Uid, demo)
    {
        dev.setResponseDelay(2);
        // This also fills the live slot, so the store holds one preset before any test writes to
        // it.
        dev.setLivePreset(*amp2Preset(QStringLiteral("Live")));
    }
    // The body runs before dev is destroyed, so answers held back by the response delay get 20 ms
    // of event loop while the device still exists.
    ~Amp2Rig() { QTest::qWait(20); }

    // A type-6 write of the preset under (index, up, bank).
    int store(const DPreset &preset, Index key)
    {
        // Byte 0 carries up, byte 2 the index and byte 3 the bank: index 3 in bank 20 becomes 00
        // 00 03 14. The result is 0 when the device accepts the write, otherwise its refusal code.
        QByteArray word(4, '\0');
        word[0] = char(key.up ? 1 : 0);
        word[2] = char(key.index);
        word[3] = char(key.bank);
        return mockRefusal(dev, mockMessage(6, kMockWrite, word),
                           dev.binaryConverter()->exportPreset(preset));
    }
    // Returns the data block alone. An answer that travels in the message header, such as the
    // active preset, has to be taken from handlePacket directly.
    QByteArray answer(quint8 type, quint16 flags, const QByteArray &payload, const QByteArray &block = {})
    {
        return dev.handlePacket(OstTest::mockCommand(mockMessage(type, flags, payload), block)).blockData;
    }
    Amp2MockDevice dev;
};

// The use of bytes 1 and 3 depends on the message type. In a preset list request byte 1 picks the
// long (0x03) or short (0x00) form; in a recall it holds flags.
QByteArray amp2Word(quint8 crt, quint8 byte1 = 0, quint8 index = 0, quint8 byte3 = 0)
{
    QByteArray w(4, '\0');
    w[0] = char(crt);
    w[1] = char(byte1);
    w[2] = char(index);
    w[3] = char(byte3);
    return w;
}

double amp2Gain(const DPreset &p, int input)
{
    return p.value(TIAddr{"device", "input", input, "gain"}).toDouble();
}

} // namespace

TEST(Amp2Mock, DeviceDataAfterTheLivePreset)
{
    Amp2Rig rig;
    const QByteArray data = rig.answer(2, kMockReq, amp2Word(0));
    // Two leading bytes and the 68-byte entry put the extension records at offset 70. Each record
    // starts with its type and its full length.
    ASSERT_EQ(data.size(), 2 + 68 + Amp2MockDevice::ExtensionBlockSize);
    EXPECT_EQ(data.left(2), QByteArray(2, '\0'));
    EXPECT_EQ(data.mid(2, 68), amp2DeviceData().entry(0));
    const QByteArray block = data.mid(70);
    // struct.pack('<BB24sHI18s', 4, 50, b'Virtual Device', 0xFFFF, 0, b'')
    EXPECT_EQ(block.left(50).toHex(),
              QByteArray("04325669727475616c2044657669636500000000000000000000ffff0000"
                         "0000000000000000000000000000000000000000"));
    // struct.pack('<BBQQQQ', 5, 66, 0b1111, 0, 0, 0): the four inputs of the live preset, nothing out of
    // range.
    EXPECT_EQ(block.mid(50, 34).toHex(),
              QByteArray("05420f00000000000000000000000000000000000000000000000000000000000000"));
    // Still part of the record before: its length byte 0x42 is 66, the 34 bytes above and these
    // 32. The next record therefore starts at 50 + 66 = 116.
    EXPECT_EQ(block.mid(84, 32), QByteArray(32, '\0'));
    // struct.pack('<BBII', 9, 10, 0, 0x00025404)
    EXPECT_EQ(block.right(10).toHex(), QByteArray("090a0000000004540200"));
}

TEST(Amp2Mock, PresetListsInBothFormsAndFactoryErase)
{
    Amp2Rig rig;
    // The higher index is stored first, so the answer shows an order by index and not by time of
    // writing.
    ASSERT_EQ(rig.store(*amp2Preset(QStringLiteral("User Seven")), Index{7, 1, 0}), 0);
    ASSERT_EQ(rig.store(*amp2Preset(QStringLiteral("User Two")), Index{2, 1, 0}), 0);
    ASSERT_EQ(rig.store(*amp2Preset(QStringLiteral("Factory")), Index{3, 0, 20}), 0);
    const int imageSize = rig.dev.presets().value(Index{2, 1, 0}).size();

    const QByteArray longForm = rig.answer(3, kMockReq, amp2Word(0, 0x03));
    // A head of 8 bytes and 32 per user preset; the factory preset in bank 20 adds nothing.
    ASSERT_EQ(longForm.size(), 8 + 2 * 32);
    EXPECT_EQ(longForm.left(8).toHex(), QByteArray("5000ff0004ff0000"));
    // struct.pack('<BBBHI23s', 1, 0, 2, 0, size, b'User Two'): user presets only, by index.
    QByteArray record(32, '\0');
    record[0] = 1;
    record[2] = 2;
    // The format is packed, so the size follows 1 + 1 + 1 + 2 = 5 bytes and the name starts at 5 +
    // 4 = 9.
    qToLittleEndian<quint32>(quint32(imageSize), record.data() + 5);
    record.replace(9, 8, "User Two");
    EXPECT_EQ(longForm.mid(8, 32).toHex(), record.toHex());
    // The second record begins at 8 + 32 = 40 and has its index at offset 2.
    EXPECT_EQ(longForm.mid(40 + 2, 1), QByteArray(1, 7));

    const QByteArray shortForm = rig.answer(3, kMockReq, amp2Word(0, 0x00));
    // The short form has a 4-byte head and 26 bytes per preset, with the name at offset 3 instead
    // of 9.
    ASSERT_EQ(shortForm.size(), 4 + 2 * 26);
    EXPECT_EQ(shortForm.left(4).toHex(), QByteArray("0000ff00"));
    EXPECT_EQ(shortForm.mid(4 + 3, 8), QByteArray("User Two"));

    // Erase of the factory preset libraries: banks 16-31 go, the user presets and the live slot stay.
    ASSERT_EQ(mockRefusal(rig.dev, mockMessage(7, kMockWrite, amp2Word(0x01))), 0);
    EXPECT_FALSE(rig.dev.presets().contains(Index{3, 0, 20}));
    // Two user presets and the live slot remain of four; the preset list leaves the live slot out,
    // hence 2 below.
    EXPECT_EQ(rig.dev.presets().size(), 3);
    EXPECT_EQ(rig.dev.presetList().firstOrEmpty().size(), 2);
}

// Bits 0x01, 0x02 and 0x04 each erase one kind of content and leave user presets alone. Zero does
// not mean nothing: it erases everything.
TEST(Amp2Mock, EraseByCrtBits)
{
    struct Case
    {
        const char *name;
        quint8 crt;
        bool presetsKept;
        bool cusConsKept;
        bool liveReset;
        int code;
    };
    const Case cases[] = {
        {"factory libraries", 0x01, true, true, false, 0},
        {"controllers", 0x04, true, false, false, 0},
        {"live preset", 0x02, true, true, true, 0},
        {"everything", 0x00, false, false, true, 0},
    };
    for (const Case &c : cases) {
        Amp2Rig rig;
        ASSERT_EQ(rig.store(*amp2Preset(QStringLiteral("User")), Index{1, 1, 0}), 0);
        std::unique_ptr<DPreset> live = amp2Preset(QStringLiteral("Edited"));
        // A gain of -7 marks the live preset as edited, so a reset shows by its absence.
        live->setValue(TIAddr{"device", "input", 0, "gain"}, -7.0);
        rig.dev.setLivePreset(*live);
        OstTest::LogCapture log;
        EXPECT_EQ(mockRefusal(rig.dev, mockMessage(7, kMockWrite, amp2Word(c.crt))), c.code) << c.name;
        EXPECT_EQ(rig.dev.presets().contains(Index{1, 1, 0}), c.presetsKept) << c.name;
        EXPECT_EQ(rig.dev.presetList().firstOrEmpty().size(), c.presetsKept ? 1 : 0) << c.name;
        // A reset preset has the description's defaults: no inputs at all.
        const Ost::TreeItem *gain = rig.dev.livePreset()->findItem(TIAddr{"device", "input", 0, "gain"});
        EXPECT_EQ(!gain || gain->value().toDouble() != -7.0, c.liveReset) << c.name;
        EXPECT_EQ(log.count("Resetting live preset..."), c.liveReset ? 1 : 0) << c.name;
        // The live slot survives even the erase of everything, since the device keeps a live
        // preset.
        EXPECT_TRUE(rig.dev.presets().contains(Tav::mockLiveSlot())) << c.name;
    }
    Amp2Rig rig;
    // The same word is accepted as a write in the first case above; sent as a request it is
    // refused with 1.
    EXPECT_EQ(mockRefusal(rig.dev, mockMessage(7, kMockReq, amp2Word(0x01))), 1);
}

// The CRT byte says what the block holds: 0x08 a brand map, 0x48 a 4-byte current index followed
// by a map. A map is two head bytes, the second being the entry count, and then the entries.
TEST(Amp2Mock, BrandMapsAndCurrentIndex)
{
    // An entry is 42 bytes, a 10-byte key and a 32-byte name, both padded with NUL. That is why 41
    // bytes are too short below, and why ten letters leave the key without its NUL.
    const QByteArray entry =
        QByteArray("brand\0\0\0\0\0", 10) + QByteArray("Brand Name").leftJustified(32, '\0');
    struct Case
    {
        const char *name;
        quint8 crt;
        QByteArray block;
        int code;
        // 255 means that no current index was taken. In 04 09 00 00 the second byte is the index,
        // 9; cut after that byte, the block is refused and the value stays 255.
        int current;
        // Entries are logged when they are accepted, so a map refused at its first entry logs
        // none.
        int entriesLogged;
    };
    const Case cases[] = {
        {"zero entries", 0x08, QByteArray::fromHex("0100"), 0, 255, 0},
        {"two entries", 0x08, QByteArray::fromHex("0102") + entry + entry, 0, 255, 2},
        {"current index first", 0x48, QByteArray::fromHex("04090000") + QByteArray::fromHex("0100"), 0, 9, 0},
        {"first byte 2", 0x08, QByteArray::fromHex("0200"), 1, 255, 0},
        {"key without NUL", 0x08, QByteArray::fromHex("0101") + QByteArray(10, 'k') + entry.mid(10), 5, 255,
         0},
        {"short entry", 0x08, QByteArray::fromHex("0101") + entry.left(41), 5, 255, 0},
        {"short current index", 0x48, QByteArray::fromHex("0409"), 5, 255, 0},
        {"no head", 0x08, QByteArray::fromHex("01"), 5, 255, 0},
        {"reordering", 0x00, QByteArray::fromHex("0100"), 5, 255, 0},
    };
    for (const Case &c : cases) {
        Amp2Rig rig;
        OstTest::LogCapture log;
        EXPECT_EQ(mockRefusal(rig.dev, mockMessage(3, kMockWrite, amp2Word(c.crt)), c.block), c.code)
            << c.name;
        EXPECT_EQ(rig.dev.currentPresetIndex(), c.current) << c.name;
        EXPECT_EQ(log.count("| Entry #"), c.entriesLogged) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(log.count("Parsing brand map:"), 1) << c.name;
        }
    }
}

TEST(Amp2Mock, CrossoverListsFromDemoTableAndStore)
{
    // With the demo flag the list comes from a built-in table, although no crossover preset has
    // been stored.
    Amp2Rig demo(true);
    const QByteArray list = demo.answer(3, kMockReq, amp2Word(0x20));
    // After a 4-byte head each crossover takes 152 bytes and 4 more per output. The first has one
    // output, so the second starts at 4 + 152 + 4 = 160; with two outputs it takes 152 + 8 = 160
    // bytes.
    ASSERT_EQ(list.size(), 952);
    // struct.pack('<BBBBHH16s24s16s24s16s24s24sII', 0, 1, 2, 0, 100, 20000, b'mock.sys1', b'Mock Line',
    //             b'2way', b'2Way Speaker', b'default', b'Default', b'', 4, 7)
    const int second = 4 + 152 + 4;
    EXPECT_EQ(
        list.mid(second, 160).toHex(),
        QByteArray(
            "000102006400204e6d6f636b2e73797331000000000000004d6f636b204c696e65000000000000000000000000000000"
            "327761790000000000000000000000003257617920537065616b657200000000000000000000000064656661756c7400"
            "000000000000000044656661756c74000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000400000007000000"));
    // The last entry has one output and so starts 156 bytes before the end. Offset 104 is 8 + 16 +
    // 24 + 16 + 24 + 16, the text that reads "Default" in the second entry.
    EXPECT_EQ(QByteArray(list.constData() + 952 - 152 - 4 + 104, 12), QByteArray("Extra Bass++"));

    // Without the demo flag the list is built from the store, and presets of another type are
    // skipped with a log line.
    Amp2Rig rig;
    std::unique_ptr<DPreset> xover = binaryTestRepo().preset(4000);
    ASSERT_EQ(rig.store(*xover, Index{5, 0, 17}), 0);
    ASSERT_EQ(rig.store(*amp2Preset(QStringLiteral("Global")), Index{6, 0, 0}), 0);
    OstTest::LogCapture log;
    const QByteArray stored = rig.answer(3, kMockReq, amp2Word(0x20));
    const int outputs = xover->childCount(TIAddr{"device"}, QStringLiteral("output"));
    ASSERT_EQ(stored.size(), 4 + 152 + 4 * outputs);
    // The entry starts with the bank, 17 or 0x11, then the index and the number of outputs.
    EXPECT_EQ(stored.mid(4, 3).toHex(),
              QByteArray("1105") + QByteArray::number(outputs, 16).rightJustified(2, '0'));
    // The 4001 preset at index 6 and the live slot.
    EXPECT_EQ(log.count("Ignoring preset type PTI4001 @"), 2);
    EXPECT_EQ(mockRefusal(rig.dev, mockMessage(3, kMockReq, amp2Word(0x22))), 1);
}

// A recall copies a stored preset into the live preset, makes it the active one and clears the
// modified flag unless CRT bit 3 is set. A refused recall must leave all three as they were.
TEST(Amp2Mock, RecallsAndActivePreset)
{
    struct Case
    {
        const char *name;
        // Byte 1 holds the flags: 0x02 means up, 0x08 announces the six-byte form, whose byte 4 is
        // the bank. Thus 00 08 09 00 11 00 recalls index 9 of bank 17.
        QByteArray message;
        int code;
        // Index 255 stands both for the live slot being active and for no active index at all,
        // because the check falls back to the live slot.
        Index active;
        bool modifiedAfter;
    };
    const Case cases[] = {
        {"four-byte form", amp2Word(0, 0x02, 4), 0, Index{4, 1, 0}, false},
        {"CRT bit 3 keeps modified", amp2Word(0x08, 0x02, 4), 0, Index{4, 1, 0}, true},
        {"six-byte form with bank", amp2Word(0, 0x08, 9) + QByteArray::fromHex("1100"), 0, Index{9, 0, 17},
         false},
        {"six-byte form too short: live slot", amp2Word(0, 0x08, 9), 0, Index{255, 0, 0}, false},
        {"empty index", amp2Word(0, 0x02, 5), 2, Index{255, 0, 0}, true},
        {"bank 0 of a bank-17 preset", amp2Word(0, 0x00, 9), 2, Index{255, 0, 0}, true},
    };
    for (const Case &c : cases) {
        Amp2Rig rig;
        std::unique_ptr<DPreset> user = amp2Preset(QStringLiteral("Four"));
        // A gain of -3 on input 1 shows that the content was recalled and not just the index
        // changed.
        user->setValue(TIAddr{"device", "input", 1, "gain"}, -3.0);
        ASSERT_EQ(rig.store(*user, Index{4, 1, 0}), 0);
        ASSERT_EQ(rig.store(*amp2Preset(QStringLiteral("Nine")), Index{9, 0, 17}), 0);
        // A live group sets the modified flag.
        const Ost::LiveCmdGroup group{Ost::LiveCmd(TIAddr{"device", "input", 0, "mute"}, 1, false)};
        // The mute has a second use: it marks the live preset, so a refused recall can be seen to
        // have left it alone.
        ASSERT_EQ(mockRefusal(rig.dev, mockMessage(1, kMockWrite, group.toBytes())), 0);
        ASSERT_TRUE(rig.dev.isModified());
        OstTest::LogCapture log;
        EXPECT_EQ(mockRefusal(rig.dev, mockMessage(4, kMockWrite, c.message)), c.code) << c.name;
        EXPECT_EQ(rig.dev.isModified(), c.modifiedAfter) << c.name;
        const std::optional<Index> active = rig.dev.amp2Syncer()->activeIndex();
        EXPECT_EQ(active.value_or(Tav::mockLiveSlot()), c.active) << c.name;
        if (c.code == 0 && c.active == Index{4, 1, 0}) {
            EXPECT_DOUBLE_EQ(amp2Gain(*rig.dev.livePreset(), 1), -3.0) << c.name;
        }
        if (c.code != 0) {
            EXPECT_TRUE(rig.dev.livePreset()->value(TIAddr{"device", "input", 0, "mute"}).toBool()) << c.name;
        }
        // A message that announces six bytes but has four is not refused: it is logged and counts
        // as a recall of the live slot.
        if (c.active == Index{255, 0, 0} && c.code == 0) {
            EXPECT_EQ(log.count("Got broken (too small) msg of type 4"), 1) << c.name;
        }
        // 00, flags (modified, up, always bit 3), index, 00, bank, 00.
        const Ost::MockDevice::Response r =
            rig.dev.handlePacket(OstTest::mockCommand(mockMessage(4, kMockReq, amp2Word(0))));
        QByteArray expected(6, '\0');
        // After recalling user preset 4 the flags are 0x08 | 2 = 0x0A, giving 00 0a 04 00 00 00.
        // After a refused recall the modified bit is still set, giving 00 09 ff 00 00 00.
        expected[1] = char(0x08 | (c.modifiedAfter ? 1 : 0) | (c.active.up ? 2 : 0));
        expected[2] = char(c.active.index);
        expected[4] = char(c.active.bank);
        EXPECT_EQ(r.header->payload().toHex(), expected.toHex()) << c.name;
    }
}

// The records of a group are applied in order and not rolled back: when a later one fails, the
// message is answered with an error, but the earlier ones stay.
TEST(Amp2Mock, LiveGroups)
{
    // The fresh preset has no band here, so a value of 1 appends one and a value of 0 has nothing
    // to remove.
    const TIAddr eq7{"device", "input", 0, "eq", 0};
    const TIAddr gain0{"device", "input", 0, "gain"};
    const TIAddr missing{"device", "input", 3, "eq", 5};
    struct Case
    {
        const char *name;
        Ost::LiveCmdGroup group;
        bool ok;
        int eqCount;
        // An empty text means that the log is not checked for this case.
        const char *warning;
    };
    const Case cases[] = {
        {"structural 1 appends", {Ost::LiveCmd(gain0, 12, false), Ost::LiveCmd(eq7, 1, false)}, true, 1, ""},
        {"structural 2 fails",
         {Ost::LiveCmd(gain0, 12, false), Ost::LiveCmd(eq7, 2, false)},
         false,
         0,
         "Unsupported value 2 for addr /device[0]/input[0]/eq[0]"},
        {"missing address second",
         {Ost::LiveCmd(gain0, 12, false), Ost::LiveCmd(missing.parent().child("gain"), 1, false)},
         true,
         0,
         ""},
    };
    for (const Case &c : cases) {
        Amp2Rig rig;
        const double before = amp2Gain(*rig.dev.livePreset(), 0);
        OstTest::LogCapture log;
        const Ost::MockDevice::Response r =
            rig.dev.handlePacket(OstTest::mockCommand(mockMessage(1, kMockWrite, c.group.toBytes())));
        EXPECT_EQ(r.header->isError(), !c.ok) << c.name;
        // The modified flag follows the result of the whole group: it stays clear after a failure,
        // although the first record has changed the gain.
        EXPECT_EQ(rig.dev.isModified(), c.ok) << c.name;
        EXPECT_EQ(rig.dev.livePreset()->childCount(TIAddr{"device", "input", 0}, QStringLiteral("eq")),
                  c.eqCount)
            << c.name;
        // The first record stays applied and reaches the live slot.
        EXPECT_NE(amp2Gain(*rig.dev.livePreset(), 0), before) << c.name;
        // The live slot holds an exported image of the preset, so it has to be imported before its
        // gain can be compared.
        const std::unique_ptr<DPreset> slot(
            rig.dev.binaryConverter()->importPreset(rig.dev.presets().value(Tav::mockLiveSlot())));
        EXPECT_DOUBLE_EQ(amp2Gain(*slot, 0), amp2Gain(*rig.dev.livePreset(), 0)) << c.name;
        if (*c.warning) {
            EXPECT_EQ(log.count(c.warning), 1) << c.name << log.all().join('\n').toStdString();
        }
    }
    // An appended band removed again with value 0; a missing band cannot be removed.
    Amp2Rig rig;
    ASSERT_EQ(mockRefusal(rig.dev, mockMessage(1, kMockWrite,
                                               Ost::LiveCmdGroup{Ost::LiveCmd(eq7, 1, false)}.toBytes())),
              0);
    // Value 0 takes away the band appended just before, so the same command sent once more finds
    // no band and is an error.
    const Ost::MockDevice::Response removed = rig.dev.handlePacket(OstTest::mockCommand(
        mockMessage(1, kMockWrite, Ost::LiveCmdGroup{Ost::LiveCmd(eq7, 0, false)}.toBytes())));
    EXPECT_FALSE(removed.header->isError());
    QTest::qWait(1);
    EXPECT_EQ(rig.dev.livePreset()->childCount(TIAddr{"device", "input", 0}, QStringLiteral("eq")), 0);
    const Ost::MockDevice::Response again = rig.dev.handlePacket(OstTest::mockCommand(
        mockMessage(1, kMockWrite, Ost::LiveCmdGroup{Ost::LiveCmd(eq7, 0, false)}.toBytes())));
    EXPECT_TRUE(again.header->isError());
    // A text that runs past the message applies nothing.
    Ost::LiveCmd name(TIAddr{"device", "input", 0, "name"}, 40, false);
    // With the first byte set to TextFollows the value 40 is taken as the length of a text, but
    // three bytes follow.
    QByteArray bytes = name.record();
    bytes[0] = char(Ost::LiveCmd::TextFollows);
    bytes += "abc";
    const Ost::MockDevice::Response broken =
        rig.dev.handlePacket(OstTest::mockCommand(mockMessage(1, kMockWrite, bytes)));
    EXPECT_TRUE(broken.header->isError());
}

// The record carries the hash in every case, so the flags alone decide whether it is stored.
// Whatever they say, it must show up neither in the log nor in a device data answer.
TEST(Amp2Mock, PasswordLockFlagsAndNoHashInTheLog)
{
    const QByteArray hash = QByteArray::fromHex("a1b2c3d4e5f60718");
    struct Case
    {
        const char *name;
        // Bits 0x01 and 0x02 say which of the two locks is given, bits 0x04 and 0x08 its new
        // state. So 0x05 sets the password, 0x01 clears it, and 0x0C has states without a lock
        // they apply to and changes nothing.
        quint8 flags;
        quint16 protection;
        bool hasHash;
    };
    const Case cases[] = {
        {"password set", 0x05, 0x0002, true},    {"password cleared", 0x01, 0x0000, false},
        {"second lock on", 0x0A, 0x0004, false}, {"both", 0x0F, 0x0006, true},
        {"nothing given", 0x0C, 0x0000, false},
    };
    for (const Case &c : cases) {
        Amp2Rig rig;
        QSignalSpy changed(&rig.dev, &Ost::Device::deviceDataChanged);
        // struct.pack('<BBB3s8s', 10, 14, flags, b'', hash) after the message word
        QByteArray record = QByteArray::fromHex("0a0e") + char(c.flags) + QByteArray(3, '\0') + hash;
        OstTest::LogCapture log;
        ASSERT_EQ(mockRefusal(rig.dev, mockMessage(2, kMockWrite, QByteArray::fromHex("0100") + record)), 0)
            << c.name;
        EXPECT_EQ(rig.dev.deviceData().protectionFlags(), c.protection) << c.name;
        EXPECT_EQ(rig.dev.hasPasswordHash(), c.hasHash) << c.name;
        EXPECT_EQ(log.count(QStringLiteral("Mock -> setPw. flags: 0b%1").arg(c.flags, 0, 2)), 1) << c.name;
        const QString all = log.all().join('\n');
        // The hash is looked for as hex in both cases and as raw bytes, since a log line could
        // hold either.
        EXPECT_FALSE(all.contains("a1b2") || all.contains("A1B2") || all.toLatin1().contains(hash)) << c.name;
        // Each accepted write reports one change, even the one that gives nothing.
        EXPECT_EQ(changed.count(), 1) << c.name;
        const QByteArray answer = rig.answer(2, kMockReq, amp2Word(0));
        EXPECT_FALSE(answer.contains(hash)) << c.name;
    }
    // An identity record written: the name, the model id; a short main entry refused.
    Amp2Rig rig;
    QByteArray identity(50, '\0');
    identity[0] = 4;
    identity[1] = 50;
    identity.replace(2, 5, "Model");
    // The name field is 24 bytes after the two head bytes, so the model id is at 2 + 24 = 26.
    qToLittleEndian<quint16>(0x1234, identity.data() + 26);
    // Written shorter than the own record: over zeros, the stored head kept.
    QByteArray shortIdentity = identity.left(28);
    // The record ends right after the model id, 26 + 2 = 28 bytes, and its length byte has to say
    // so.
    shortIdentity[1] = 28;
    ASSERT_EQ(mockRefusal(rig.dev, mockMessage(2, kMockWrite, QByteArray::fromHex("0100") + shortIdentity)),
              0);
    QByteArray block = rig.dev.deviceDataExtensions().first();
    // The comparison uses the 50-byte record, so it also proves that the stored length stays 50
    // after a write of 28 bytes.
    EXPECT_EQ(block.left(28).toHex(), identity.left(28).toHex());
    EXPECT_EQ(block.mid(28, 22), QByteArray(22, '\0'));
    // A main entry write needs 2 + 68 = 70 bytes; this one is a single byte short.
    EXPECT_EQ(mockRefusal(rig.dev, mockMessage(2, kMockWrite, QByteArray(69, '\0'))), 1);
    // Two zero bytes in front select the main entry, where 01 00 selected the extension records
    // above.
    EXPECT_EQ(mockRefusal(rig.dev, mockMessage(2, kMockWrite,
                                               QByteArray(70, '\x07').replace(0, 2, QByteArray(2, '\0')))),
              0);
    EXPECT_EQ(rig.dev.deviceData().entry(0), QByteArray(68, '\x07'));
}

// The levels are not known in advance, so the test checks how the fields of a message depend on
// each other, over 20 messages. The 12 levels start at 60, the 4 output levels at 60 + 48 = 108,
// and the 12-byte output records at 108 + 16 = 124.
TEST(Amp2Mock, MonitoringMessage)
{
    Amp2Rig rig;
    std::unique_ptr<DPreset> live = amp2Preset(QStringLiteral("Meters"));
    live->setValue(TIAddr{"device", "input", 1, "inputtype"}, 2);
    rig.dev.setLivePreset(*live);
    QSignalSpy spy(&rig.dev, &Ost::Device::receivedMonitoringData);
    for (int round = 0; round < 20; ++round)
        rig.dev.sendMonitoringData();
    ASSERT_EQ(spy.count(), 20);
    for (const QList<QVariant> &args : spy) {
        const QByteArray msg = args.at(1).value<Ost::MonitoringData>().payload();
        ASSERT_EQ(msg.size(), Amp2MockDevice::MonitoringSize);
        EXPECT_EQ(msg.left(8).toHex(), QByteArray("010c040207200614"));
        // struct.pack('<IHHHHHHBBBB12s', 7, 4500, 4500, 224, 224, 224, 224, 42, 42, 42, 42, b'')
        EXPECT_EQ(msg.mid(8, 32).toHex(),
                  QByteArray("0700000094119411e000e000e000e0002a2a2a2a000000000000000000000000"));
        const quint32 signal = qFromLittleEndian<quint32>(msg.constData() + 40);
        const quint32 clip = qFromLittleEndian<quint32>(msg.constData() + 44);
        for (int i = 0; i < 12; ++i) {
            const float level = qFromLittleEndian<float>(msg.constData() + 60 + 4 * i);
            // Each level has its own bit in both words: a bit in signal above 0.00001, and one in
            // clip above 0.99.
            EXPECT_EQ(bool(signal & (1u << i)), std::fabs(level) > 1e-5f);
            EXPECT_EQ(bool(clip & (1u << i)), level > 0.99f);
            EXPECT_GE(level, 0.0f);
        }
        // There are 12 levels, so the bits from 12 up have to be clear.
        EXPECT_EQ(signal >> 12, 0u);
        // Input types of inputs 0-3 from the preset, 16 for the four it does not have.
        EXPECT_EQ(quint8(msg[49]), 2);
        EXPECT_EQ(msg.mid(52, 4).toHex(), QByteArray("10101010"));
        EXPECT_EQ(msg.mid(56, 4), QByteArray(4, '\0'));
        for (int o = 0; o < 4; ++o) {
            const float level = qFromLittleEndian<float>(msg.constData() + 108 + 4 * o);
            const char *r = msg.constData() + 124 + 12 * o;
            // Above full scale the factor brings the level back to 1: a level of 1.25 gives 0.8.
            // At 1 or below it stays 1.
            EXPECT_FLOAT_EQ(qFromLittleEndian<float>(r), level > 1.0f ? 1.0f / level : 1.0f);
            EXPECT_FLOAT_EQ(qFromLittleEndian<float>(r + 4), 1.0f);
            // The fraction is cut off before 100 is added: a level of 1.25 gives 62.5, then 62,
            // and so 162.
            EXPECT_EQ(quint8(r[8]), quint8(int(level * 50.0f) + 100));
            EXPECT_EQ(QByteArray(r + 9, 3), QByteArray(3, '\0'));
        }
    }
    rig.dev.setOnline(false);
    // An offline device sends no message, so the count stays at 20.
    rig.dev.sendMonitoringData();
    EXPECT_EQ(spy.count(), 20);
}

namespace {

// Gain and Mute on input 0.
Ost::CusConDefinitionPtr amp2Controller(const QByteArray &name)
{
    auto d = std::make_shared<Ost::CusConDefinition>();
    d->name = name;
    d->displayNameBytes = "Front " + name;
    d->displayBlockSize = Ost::CusConDefinition::WrittenDisplayBlockSize;
    Ost::CusConCtlDefinition gain;
    gain.name = "gain";
    gain.type = Ost::CusConCtlType::Gain;
    gain.connections = {{kAmp2Uid, TIAddr{"device", "input", 0}}};
    // The copy takes over the connection, so both controls act on input 0. Gain is at position 0
    // and Mute at position 1, an order that the live commands below depend on.
    Ost::CusConCtlDefinition mute = gain;
    mute.name = "mute";
    mute.type = Ost::CusConCtlType::Mute;
    d->controls = {gain, mute};
    return d;
}

// The control type follows from the position, 0 for Gain and anything else for Mute, which fits
// only the controller above. The value bytes are appended as given, so a test can leave them out
// to provoke a refusal.
QByteArray amp2LiveCommand(Amp2MockDevice &dev, const QByteArray &id, quint8 crt, quint8 position,
                           const QByteArray &value)
{
    Ost::tV2CusConLiveCommandMsg head;
    head.flags = crt;
    head.id = id;
    head.ctlIndex = position;
    head.ctlType = quint8(position == 0 ? Ost::CusConCtlType::Gain : Ost::CusConCtlType::Mute);
    return mockMessage(14, kMockWrite, head.toBytes() + value);
}

// The device's own converter makes the bytes, so they are in the form this device reads back.
QByteArray amp2GainValue(Amp2MockDevice &dev, double db)
{
    return dev.binaryConverter()->cusConValueBytes(
        {Ost::CusConCtlType::Gain, QVariant::fromValue(QPair<bool, double>(false, db)), false});
}

// Skips the 50-byte identity record and the two head bytes of the next one, then 8 bytes per word.
// Word 0 at offset 52 has a bit for each input present, word 1 at offset 60 a bit for each input
// out of range.
quint64 amp2OverflowWord(const Amp2MockDevice &dev, int n)
{
    return qFromLittleEndian<quint64>(dev.deviceDataExtensions().first().constData() + 50 + 2 + 8 * n);
}

} // namespace

// Takes one controller through its life: written, moved by live commands, bypassed, given new
// values and at last merged. Until the merge its gain is kept apart from the live preset, and only
// the overflow record shows its effect.
TEST(Amp2Mock, CustomControllersThroughTheDevice)
{
    Amp2Rig rig;
    Amp2MockDevice &dev = rig.dev;
    const Ost::CusConDefinitionPtr d = amp2Controller("c1");
    // The list entry goes into the message after six zero bytes, and the part for this device's
    // uid into the block.
    ASSERT_EQ(mockRefusal(dev,
                          mockMessage(13, OstTest::kMockBlockWrite, QByteArray(6, '\0') + d->listEntry()),
                          d->serialize(kAmp2Uid, dev.binaryConverter())),
              0);
    ASSERT_EQ(dev.cusCons().size(), 1);
    QByteArray ref(34, '\0');
    // This reference names the controller by its id at offset 9; the values write and the merge
    // both use it.
    ref.replace(9, 2, "c1");
    qToLittleEndian<quint16>(36, ref.data() + 32);

    // A gain pushed out of range marks input 0 in the overflow record.
    EXPECT_EQ(mockRefusal(dev, amp2LiveCommand(dev, "c1", 0, 0, amp2GainValue(dev, 200.0))), 0);
    EXPECT_EQ(amp2OverflowWord(dev, 1), 1u);
    EXPECT_EQ(amp2OverflowWord(dev, 0), 0x0Fu);
    // The whole controller bypassed: nothing applied; without its byte refused.
    EXPECT_EQ(mockRefusal(dev, amp2LiveCommand(dev, "c1", 0x02, 0, QByteArray())), 1);
    // The byte after the command is the bypass state. While it is 1 the controller does not count
    // and the overflow bit goes out; with 0 the bit returns without a new value, so the 200 dB was
    // kept.
    EXPECT_EQ(mockRefusal(dev, amp2LiveCommand(dev, "c1", 0x02, 0, QByteArray(1, '\1'))), 0);
    EXPECT_EQ(amp2OverflowWord(dev, 1), 0u);
    EXPECT_EQ(mockRefusal(dev, amp2LiveCommand(dev, "c1", 0x02, 0, QByteArray(1, '\0'))), 0);
    EXPECT_EQ(amp2OverflowWord(dev, 1), 1u);

    // A values write replaces the stored values and recomputes the record.
    Ost::CusConValues values = dev.cusCons().value("c1").values;
    // Position 0 is the gain. With 3 dB in place of 200 the input is within range again, so the
    // bit clears.
    values.values[0].value = QVariant::fromValue(QPair<bool, double>(false, 3.0));
    EXPECT_EQ(mockRefusal(dev, mockMessage(16, kMockWrite, ref),
                          dev.binaryConverter()->cusConValuesToBytes(values)),
              0);
    EXPECT_EQ(amp2OverflowWord(dev, 1), 0u);
    // Read after the 3 dB were written, yet the merge still adds them in full: the values write
    // left the preset's own gain alone.
    const double before = amp2Gain(*dev.livePreset(), 0);

    // The merge applies the controller to the live preset and removes it.
    EXPECT_EQ(mockRefusal(dev, mockMessage(15, kMockWrite, ref)), 0);
    EXPECT_TRUE(dev.cusCons().isEmpty());
    EXPECT_DOUBLE_EQ(amp2Gain(*dev.livePreset(), 0), before + 3.0);
    const std::unique_ptr<DPreset> slot(
        dev.binaryConverter()->importPreset(dev.presets().value(Tav::mockLiveSlot())));
    EXPECT_DOUBLE_EQ(amp2Gain(*slot, 0), before + 3.0);
    // The first merge removed the controller, so the same reference now finds nothing and is
    // refused with 2, the code a recall of an empty index gets.
    EXPECT_EQ(mockRefusal(dev, mockMessage(15, kMockWrite, ref)), 2);
}
