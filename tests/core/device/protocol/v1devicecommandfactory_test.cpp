/*
 * Compares the commands of the V1 factory byte for byte with layouts written as Python
 * expressions, and checks which factory is created for a protocol version. A table runs each
 * operation on a new two-component factory; its lambda builds the commands, and v1Py evaluates the
 * headers and payload expected of them. V1 sequence numbers come from one counter shared by the
 * factories, so the V1 tests read a number from a command and count on from it instead of
 * expecting a fixed one.
 */
#include "core/device/protocol/v1devicecommandfactory.h"

#include "core/device/protocol/v2devicecommandfactory.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Ost::DeviceCommand;
using Ost::PresetInfoList;
using Ost::V1DeviceCommandFactory;
using OstTest::pyBytes;

namespace {

const Ost::ConnectionInfo v1Target(QHostAddress(QStringLiteral("127.0.0.1")));

// Each command as Python sees it: P(component) for the routing prefix, R(type, status, params, value) for the
// record (its sequence number is the one the operation drew), and the block data.
struct V1Case
{
    const char *name;
    std::function<QList<DeviceCommand>(V1DeviceCommandFactory &)> build;
    QStringList wire;
    // Expected of every command in the row, so an operation sent to two components must repeat its
    // data in both.
    QString data = QStringLiteral("b''");
};

// Wraps the expression in a lambda that supplies P and R. P(1) gives DB DA 01 00 and R twelve
// little-endian bytes ending in seq, 16 bytes together. Block data uses neither, so its callers
// may pass any seq.
QByteArray v1Py(const QString &expr, quint16 seq)
{
    return pyBytes(QStringLiteral("(lambda P, R: %1)(lambda c: bytes([0xDB, 0xDA, c, 0]), "
                                  "lambda t, st, p, v: struct.pack('<HH4BHH', t, st, *p, v, %2))")
                       .arg(expr)
                       .arg(seq));
}

// Gives operations that return one command the list type that each row's build function returns.
QList<DeviceCommand> single(const DeviceCommand &cmd)
{
    return {cmd};
}

} // namespace

TEST(V1DeviceCommandFactory, EveryOperationAgainstItsLayout)
{
    const PresetInfoList::Index user{5, 1, 2};
    const QByteArray entry(68, 'e');
    const QString guard = QString::number(Ost::V1FirmwareUpdateGuard);
    // With two components an operation shows up as one command per component, as one command for a
    // chosen component, as one with P(255), or as one without a prefix. Rows with status 4 carry
    // block data and its size in the last record field, such as 1300 or 68; rows with status 5
    // expect a block back. erase counts its components down, so the order in wire matters.
    const V1Case cases[] = {
        {"retrievePreset each",
         [](auto &f) { return f.retrievePreset(7, std::nullopt, 1); },
         {"P(0) + R(0x01, 5, [0, 255, 255, 7], 0)", "P(1) + R(0x01, 5, [0, 255, 255, 7], 0)"}},
        {"retrievePreset one",
         [](auto &f) { return f.retrievePreset(7, 1, 1); },
         {"P(1) + R(0x01, 5, [0, 255, 255, 7], 0)"}},
        {"submitPreset",
         [&](auto &f) { return single(f.submitPreset(user, QByteArray(1300, 'p'), 1)); },
         {"P(1) + R(0x01, 4, [0, 255, 255, 5], 1300)"},
         "b'p' * 1300"},
        {"deletePreset",
         [&](auto &f) {
             return single(f.deletePreset({9, 0, 3}, 1));
         },
         {"P(1) + R(0x32, 0, [255, 255, 255, 9], 0)"}},
        {"recallPreset",
         [&](auto &f) { return single(f.recallPreset(user, 3)); },
         {"P(255) + R(0x2F, 0, [255, 255, 255, 5], 1)"}},
        {"submitDeviceData",
         [&](auto &f) { return f.submitDeviceData(entry, "xy", false, 1); },
         {"P(0) + R(0x2D, 4, [255] * 4, 68)", "P(1) + R(0x2D, 4, [255] * 4, 68)"},
         "b'e' * 68"},
        {"retrieveDeviceData", [](auto &f) { return f.retrieveDeviceData(); }, {"R(0x2D, 5, [255] * 4, 0)"}},
        {"reorderPresets",
         [](auto &f) { return f.reorderPresets("\x03\x01", true); },
         {"P(0) + R(0x2E, 4, [1, 255, 255, 255], 2)", "P(1) + R(0x2E, 4, [1, 255, 255, 255], 2)"},
         "bytes([3, 1])"},
        {"activePresetId",
         [](auto &f) { return single(f.activePresetId()); },
         {"P(0) + R(0x2F, 1, [255] * 4, 0)"}},
        {"retrievePresetList",
         [](auto &f) { return f.retrievePresetList(8); },
         {"P(0) + R(0x2E, 5, [255] * 4, 0)"}},
        {"erase backwards",
         [](auto &f) { return f.erase(12); },
         {"P(1) + R(0x31, 0, [255] * 4, 0)", "P(0) + R(0x31, 0, [255] * 4, 0)"}},
        {"pulse",
         [](auto &f) { return single(f.pulse(7000, 10, true)); },
         {"P(255) + R(0x34, 0, [10, 0, 0, 0], 7000)"}},
        {"firmware",
         [](auto &f) { return single(f.switchToFirmwareUpdate(true)); },
         {QStringLiteral("R(0x00, 0, [255] * 4, %1)").arg(guard)}},
    };
    for (const V1Case &c : cases) {
        V1DeviceCommandFactory factory(2, v1Target);
        const QList<DeviceCommand> commands = c.build(factory);
        ASSERT_EQ(commands.size(), c.wire.size()) << c.name;
        const QByteArray data = v1Py(c.data, 0);
        // Taken from the first command and expected in all headers of the row, which proves that
        // the operation drew one number and not one per component.
        const quint16 seq = commands.at(0).sequenceNumber();
        for (int i = 0; i < commands.size(); ++i) {
            const DeviceCommand &cmd = commands.at(i);
            EXPECT_EQ(cmd.header()->protocolVersion(), 0) << c.name;
            EXPECT_EQ(cmd.header()->toByteArray().toHex(), v1Py(c.wire.at(i), seq).toHex())
                << c.name << " " << i;
            EXPECT_EQ(cmd.payload(), data) << c.name;
            EXPECT_EQ(cmd.connection(), v1Target) << c.name;
            EXPECT_EQ(cmd.commandTimeout(), 500) << c.name;
        }
    }
}

TEST(V1DeviceCommandFactory, OneComponentIsAddressedAsAWholeAndTheCounterIsShared)
{
    V1DeviceCommandFactory one(1, v1Target), other(3, v1Target);
    // With a single component the prefix is left out: 12 bytes are the bare record, while a
    // prefixed one would have 16.
    for (const DeviceCommand &cmd :
         QList<DeviceCommand>{one.activePresetId(), one.recallPreset({1, 0, 0}, 0), one.pulse(0, 0, false),
                              one.deletePreset({1, 0, 0}, 0), one.submitPreset({1, 0, 0}, "x", 0)})
        EXPECT_EQ(cmd.header()->toByteArray().size(), 12) << cmd.toString().toStdString();
    // One record per operation: the three erase commands share a number, the next operation draws the next.
    const QList<DeviceCommand> erase = other.erase(0);
    ASSERT_EQ(erase.size(), 3);
    const quint16 n = erase.at(0).sequenceNumber();
    EXPECT_EQ(erase.at(1).sequenceNumber(), n);
    EXPECT_EQ(erase.at(2).sequenceNumber(), n);
    EXPECT_EQ(erase.at(0).component(), 2);
    // The two factories take turns on the same counter. The cast is needed because n + 1 is
    // computed as int: after 65535 the command carries 0, not 65536.
    EXPECT_EQ(one.activePresetId().sequenceNumber(), quint16(n + 1));
    EXPECT_EQ(other.activePresetId().sequenceNumber(), quint16(n + 2));
    // The shared counter wraps at 16 bits.
    quint16 last = other.activePresetId().sequenceNumber();
    // 70000 steps exceed the 65536 values of a quint16, so the loop passes the wrap wherever the
    // counter stood before.
    for (int i = 0; i < 70000; ++i) {
        const quint16 next = Ost::nextV1SequenceNumber();
        ASSERT_EQ(next, quint16(last + 1));
        last = next;
    }
}

TEST(V1DeviceCommandFactory, OperationsWithoutV1FormAndNoComponents)
{
    V1DeviceCommandFactory f(0, v1Target);
    OstTest::LogCapture log;
    // An operation without a V1 form yields a command with a null header or an empty list, plus
    // one log line. The capture has to exist before these calls.
    EXPECT_FALSE(f.reboot().header());
    EXPECT_TRUE(f.sendFirmware("img", false, 0).isEmpty());
    EXPECT_FALSE(f.identify(0).header());
    EXPECT_TRUE(f.retrieveCusConList().isEmpty());
    // reboot() ran first and so owns the first line. value(0) gives an empty string if nothing was
    // logged, so the comparison fails without reading past the list.
    EXPECT_EQ(log.matching(QStringLiteral("Unimplemented protocol message for")).value(0),
              QStringLiteral("Unimplemented protocol message for 0"));
    EXPECT_EQ(log.matching(QStringLiteral("Unimplemented protocol message for")).size(), 4);
    EXPECT_TRUE(f.retrievePreset(1, std::nullopt, 0).isEmpty());
    EXPECT_TRUE(f.erase(0).isEmpty());
    EXPECT_TRUE(f.reorderPresets("x", false).isEmpty());
    // This command has no component prefix and is sent once for the device, so it remains even
    // with no components, while the per-component lists above are empty.
    EXPECT_EQ(f.retrieveDeviceData().size(), 1);
}

TEST(CreateCommandFactory, PicksTheFactoryOfTheVersion)
{
    const std::unique_ptr<Ost::AbstractDeviceCommandFactory> v2(
        Ost::createCommandFactory(1, v1Target, 2, 40));
    const std::unique_ptr<Ost::AbstractDeviceCommandFactory> v1(
        Ost::createCommandFactory(0, v1Target, 2, 40));
    const std::unique_ptr<Ost::AbstractDeviceCommandFactory> other(
        Ost::createCommandFactory(7, v1Target, 1, 40));
    // Version 1 selects the V2 factory; 0 and the unknown 7 both select V1. The last argument, 40,
    // is the number the first V2 command carries.
    ASSERT_TRUE(dynamic_cast<Ost::V2DeviceCommandFactory *>(v2.get()));
    EXPECT_EQ(v2->reboot().sequenceNumber(), 40);
    EXPECT_TRUE(dynamic_cast<V1DeviceCommandFactory *>(v1.get()));
    EXPECT_EQ(v1->protocolVersion(), 0);
    EXPECT_EQ(v1->retrieveDeviceData().at(0).connection(), v1Target);
    EXPECT_TRUE(dynamic_cast<V1DeviceCommandFactory *>(other.get()));
}
