/*
 * Checks the commands that V2DeviceCommandFactory builds byte by byte, against the same messages
 * written as Python struct expressions. The table test gives each case a fresh factory with two
 * components and a counter at 0, then compares header bytes, block data, connection and timeouts.
 * Smaller tests follow the sequence counter from call to call, and look at a factory without
 * components whose connection and component count are set later. The last test covers the base
 * class, whose defaults log the call and return nothing to send.
 */
#include "core/device/protocol/v2devicecommandfactory.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <functional>

using Ost::DeviceCommand;
using Ost::PresetInfoList;
using Ost::V2DeviceCommandFactory;
using OstTest::pyBytes;

namespace {

// The V2 factories below start with this connection, and the table test expects it in each command
// they build.
const Ost::ConnectionInfo target(QHostAddress(QStringLiteral("127.0.0.1")));

// Each command as Python sees it: H(type, flags, seq, component) + payload, and the block data.
struct Case
{
    const char *name;
    // Returns a list because some operations give one command per component; those that return a
    // single command are wrapped by one().
    std::function<QList<DeviceCommand>(V2DeviceCommandFactory &)> build;
    // One expression per expected command, in the order the factory returns them. The length is
    // also the expected number of commands.
    QStringList wire;
    // Compared for each command of the case, so a case that leaves it out still asserts that there
    // is no block data.
    QString data = QStringLiteral("b''");
};

QList<DeviceCommand> one(const DeviceCommand &cmd)
{
    return {cmd};
}

// H packs little-endian without padding, 1+1+2+4+2+1+1 = 12 bytes. H(6, 0x12, 0, 1) gives 06 01 12
// 00 00 00 00 00 00 00 01 00: type, a fixed 1, flags, a zero word, sequence number, component and
// a zero byte.
QByteArray py(const QString &expr)
{
    // The outer lambda binds the name H to the packing function, so an expression can call it like
    // a helper. An expression that doesn't use H, such as the block data, passes through
    // unchanged.
    return pyBytes(
        QStringLiteral("(lambda H: %1)(lambda t, f, s, c: struct.pack('<BBHIHBB', t, 1, f, 0, s, c, 0))")
            .arg(expr));
}

} // namespace

TEST(V2DeviceCommandFactory, EveryOperationAgainstItsLayout)
{
    // Three different values, so that swapped fields show in the bytes: submitPreset writes them
    // as 1, 0, 5, 2, the second value first.
    const PresetInfoList::Index user{5, 1, 2};
    // Expected whole, between two flag bytes and the data, when the third argument of
    // submitDeviceData is false. When it is true the entry is left out and the first flag byte is
    // 1.
    const QByteArray entry(68, 'e');
    const QByteArray record(32, 'r');
    // With two components, an operation without a given component, or with 255 for one as in
    // sendFirmware, expects two commands numbered 0 and 1 for components 0 and 1. Some results are
    // derived: erase writes the remainder by 8 and then the quotient, so 12 gives 4, 1 and 10
    // gives 2, 1. Names are Latin-1 and fill a fixed space: 30 letters are cut to 23 with 2 zeros
    // after them, while two letters get 23 zeros. uploadListData puts its last argument first in
    // the block and counts both, 4 + 4 = 8.
    const Case cases[] = {
        {"retrievePreset each",
         [](auto &f) { return f.retrievePreset(7, std::nullopt, 1); },
         {"H(6, 6, 0, 0) + bytes([1, 0, 7, 0])", "H(6, 6, 1, 1) + bytes([1, 0, 7, 0])"}},
        {"retrievePreset one",
         [](auto &f) { return f.retrievePreset(7, 1, 0); },
         {"H(6, 6, 0, 1) + bytes([0, 0, 7, 0])"}},
        {"submitPreset",
         [&](auto &f) { return one(f.submitPreset(user, QByteArray(1300, 'p'), 1)); },
         {"H(6, 0x12, 0, 1) + struct.pack('<I', 1300) + bytes([1, 0, 5, 2])"},
         "b'p' * 1300"},
        {"deletePreset",
         [&](auto &f) {
             return one(f.deletePreset({9, 0, 3}, 1));
         },
         {"H(5, 2, 0, 1) + bytes([0, 0, 9, 3])"}},
        {"recallPreset up",
         [&](auto &f) { return one(f.recallPreset(user, 1)); },
         {"H(4, 2, 0, 255) + bytes([1, 0x0A, 5, 0, 2, 0])"}},
        {"recallPreset",
         [&](auto &f) {
             // Against the case above, the first payload byte falls from 1 to 0 and the second
             // from 0x0A to 0x08. The header names component 255 in both.
             return one(f.recallPreset({3, 0, 0}, 0));
         },
         {"H(4, 2, 0, 255) + bytes([0, 0x08, 3, 0, 0, 0])"}},
        {"submitDeviceData entry",
         [&](auto &f) { return f.submitDeviceData(entry, "xy", false, 1); },
         {"H(2, 2, 0, 1) + bytes([0, 0]) + b'e' * 68 + b'xy'"}},
        {"submitDeviceData raw",
         [&](auto &f) { return f.submitDeviceData(entry, "xy", true, 0); },
         {"H(2, 2, 0, 0) + bytes([1, 0]) + b'xy'"}},
        {"retrieveDeviceData",
         [](auto &f) { return f.retrieveDeviceData(); },
         {"H(2, 6, 0, 0) + bytes(4)", "H(2, 6, 1, 1) + bytes(4)"}},
        {"reorderPresets",
         [](auto &f) { return f.reorderPresets("\x03\x01", true); },
         {"H(3, 2, 0, 255) + bytes([5, 0, 0, 0, 3, 1])"}},
        {"reorderPresets plain",
         [](auto &f) { return f.reorderPresets("\x02", false); },
         {"H(3, 2, 0, 255) + bytes([1, 0, 0, 0, 2])"}},
        {"activePresetId", [](auto &f) { return one(f.activePresetId()); }, {"H(4, 6, 0, 0) + bytes(4)"}},
        {"retrievePresetList 8",
         [](auto &f) { return f.retrievePresetList(8); },
         {"H(3, 6, 0, 0) + bytes([0, 3, 0, 0])", "H(3, 6, 1, 1) + bytes([0, 3, 0, 0])"}},
        {"retrievePresetList 5",
         [](auto &f) { return f.retrievePresetList(5); },
         {"H(3, 6, 0, 0) + bytes([0x28, 1, 0, 0])", "H(3, 6, 1, 1) + bytes([0x28, 1, 0, 0])"}},
        {"erase 12", [](auto &f) { return f.erase(12); }, {"H(7, 2, 0, 255) + bytes([4, 1, 0, 0])"}},
        {"erase 10", [](auto &f) { return f.erase(10); }, {"H(7, 2, 0, 255) + bytes([2, 1, 0, 0])"}},
        {"erase 0", [](auto &f) { return f.erase(0); }, {"H(7, 2, 0, 255) + bytes(4)"}},
        {"pulse",
         [](auto &f) { return one(f.pulse(7000, 10, true)); },
         {"H(9, 2, 0, 255) + bytes([0, 1]) + struct.pack('<H', 7000) + bytes([10, 0, 0, 0])"}},
        {"firmware on",
         [](auto &f) { return one(f.switchToFirmwareUpdate(true)); },
         {"H(12, 2, 0, 254) + bytes([1, 0, 0, 0])"}},
        {"firmware off",
         [](auto &f) { return one(f.switchToFirmwareUpdate(false)); },
         {"H(12, 2, 0, 255) + bytes(4)"}},
        {"sendFirmware each",
         [](auto &f) { return f.sendFirmware("img", true, 255); },
         {"H(11, 0x12, 0, 0) + struct.pack('<I', 3) + bytes([1, 0, 0, 0])",
          "H(11, 0x12, 1, 1) + struct.pack('<I', 3) + bytes([1, 0, 0, 0])"},
         "b'img'"},
        {"sendFirmware one",
         [](auto &f) { return f.sendFirmware("img", false, 1); },
         {"H(11, 0x12, 0, 1) + struct.pack('<I', 3) + bytes(4)"},
         "b'img'"},
        {"reboot", [](auto &f) { return one(f.reboot()); }, {"H(12, 2, 0, 255) + bytes([2, 0, 0, 0])"}},
        {"retrieveCusConList",
         [](auto &f) { return f.retrieveCusConList(); },
         {"H(3, 6, 0, 0) + bytes([2, 0, 0, 0])", "H(3, 6, 1, 1) + bytes([2, 0, 0, 0])"}},
        {"submitCusConDefinition",
         [&](auto &f) { return one(f.submitCusConDefinition(7, record, "def")); },
         {"H(13, 0x12, 0, 254) + struct.pack('<I', 3) + bytes([0, 7]) + b'r' * 32"},
         "b'def'"},
        {"retrieveCusConDefinition",
         [](auto &f) { return one(f.retrieveCusConDefinition(QStringLiteral("Lä"))); },
         {"H(13, 6, 0, 254) + bytes(9) + 'Lä'.encode('latin-1') + bytes(23)"}},
        {"retrieveCusConValues",
         [](auto &f) { return one(f.retrieveCusConValues(QString(30, 'n'))); },
         {"H(16, 6, 0, 254) + bytes(9) + b'n' * 23 + bytes(2)"}},
        {"submitCusConValues",
         [&](auto &f) { return one(f.submitCusConValues(record, "vals")); },
         {"H(16, 0x12, 0, 254) + struct.pack('<I', 4) + bytes([1, 0]) + b'r' * 32"},
         "b'vals'"},
        {"sendNameMessage",
         [](auto &f) { return one(f.sendNameMessage(QStringLiteral("go"))); },
         {"H(15, 2, 0, 255) + bytes(9) + b'go' + bytes(23)"}},
        {"identify", [](auto &f) { return one(f.identify(1)); }, {"H(17, 2, 0, 1) + bytes(4)"}},
        {"sendParameterPair",
         [](auto &f) { return one(f.sendParameterPair(3, 4)); },
         {"H(18, 2, 0, 255) + bytes([0, 0, 3, 4])"}},
        {"uploadListData each",
         [](auto &f) { return f.uploadListData(255, "LIST", "abcd"); },
         {"H(3, 0x12, 0, 0) + struct.pack('<I', 8) + bytes([0x48, 0, 0, 0])",
          "H(3, 0x12, 1, 1) + struct.pack('<I', 8) + bytes([0x48, 0, 0, 0])"},
         "b'abcdLIST'"},
        {"returnToEncoderSetting",
         [](auto &f) { return one(f.returnToEncoderSetting()); },
         {"H(4, 2, 0, 255) + bytes([4, 0, 0xFF, 0xFF])"}},
    };
    for (const Case &c : cases) {
        // A new factory per case restarts the counter, which is why the table can hold literal
        // sequence numbers.
        V2DeviceCommandFactory factory(2, target, 0);
        const QList<DeviceCommand> commands = c.build(factory);
        // Must stop here on a mismatch: the loop below indexes wire by command and would run past
        // its end if there were too many commands.
        ASSERT_EQ(commands.size(), c.wire.size()) << c.name;
        const QByteArray data = py(c.data);
        for (int i = 0; i < commands.size(); ++i) {
            const DeviceCommand &cmd = commands.at(i);
            // Compared as hex so that a failure prints readable bytes. The bytes that follow the
            // 12 common ones belong to the header too, not to payload().
            EXPECT_EQ(cmd.header()->toByteArray().toHex(), py(c.wire.at(i)).toHex()) << c.name << " " << i;
            EXPECT_EQ(cmd.payload(), data) << c.name;
            EXPECT_EQ(cmd.connection(), target) << c.name;
            // No case sets a timeout, so these are the factory's own defaults.
            EXPECT_EQ(cmd.commandTimeout(), 500) << c.name;
            EXPECT_EQ(cmd.blockTimeout(), 500) << c.name;
        }
    }
}

TEST(V2DeviceCommandFactory, SequenceNumbersCountPerFactoryAndWrap)
{
    // b starts two numbers before the end of the 16-bit range, so its third command has to wrap.
    V2DeviceCommandFactory a(3, target, 0), b(1, target, 0xFFFE);
    const QList<DeviceCommand> three = a.retrieveDeviceData();
    ASSERT_EQ(three.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(three.at(i).sequenceNumber(), i);
        EXPECT_EQ(three.at(i).component(), i);
    }
    // A single command draws from the same counter as the three before it, which took 0 to 2.
    EXPECT_EQ(a.reboot().sequenceNumber(), 3);
    EXPECT_EQ(b.reboot().sequenceNumber(), 0xFFFE);
    EXPECT_EQ(b.reboot().sequenceNumber(), 0xFFFF);
    EXPECT_EQ(b.reboot().sequenceNumber(), 0);
    // Still 4 after three commands from b: the counter belongs to the factory and is not shared.
    EXPECT_EQ(a.identify(0).sequenceNumber(), 4);
}

TEST(V2DeviceCommandFactory, NoComponentsNoCommandsAndTheConnectionSetLast)
{
    V2DeviceCommandFactory f(0, target, 0);
    EXPECT_TRUE(f.retrieveDeviceData().isEmpty());
    EXPECT_TRUE(f.retrievePresetList(8).isEmpty());
    EXPECT_TRUE(f.retrievePreset(1, std::nullopt, 0).isEmpty());
    // erase builds one command addressed to component 255 instead of one per component, so it
    // works with a count of 0.
    EXPECT_EQ(f.erase(0).size(), 1);
    const Ost::ConnectionInfo tty = Ost::ConnectionInfo::fromPortLocation(QStringLiteral("/tmp/ttyA"));
    f.setConnectionInfo(tty);
    // Without this the list would be empty and at(0) out of range.
    f.setComponentCount(1);
    EXPECT_EQ(f.retrieveDeviceData().at(0).connection(), tty);
    EXPECT_EQ(f.protocolVersion(), 1);
}

TEST(AbstractDeviceCommandFactory, UnimplementedOperationsLogAndGiveNothing)
{
    // A factory that implements nothing but the basics answers every operation with the defaults.
    struct Bare : Ost::AbstractDeviceCommandFactory
    {
        void setConnectionInfo(const Ost::ConnectionInfo &) override {}
        void setComponentCount(int) override {}
        Ost::ConnectionInfo connectionInfo() const override { return {}; }
        int protocolVersion() const override { return 0; }
    } bare;
    // Has to exist before the calls below, since it collects what they log.
    OstTest::LogCapture log;
    // An operation that returns one command falls back to a command without header, which a caller
    // must check for; one that returns a list falls back to an empty list.
    EXPECT_FALSE(bare.reboot().header());
    EXPECT_TRUE(bare.sendFirmware("x", false, 0).isEmpty());
    EXPECT_EQ(log.matching(QStringLiteral("Unimplemented protocol message for")),
              (QStringList{QStringLiteral("Unimplemented protocol message for 0"),
                           QStringLiteral("Unimplemented protocol message for 0")}));
}
