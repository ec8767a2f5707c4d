/*
 * Checks live commands, 16-byte records that address one preset item and carry its new value, with
 * an optional text behind the record. Commands are built from an address and a value or from a
 * preset item, and parsed back from received bytes. Groups of them are parsed, printed and sent to
 * a test device as one message. A record that cannot be read empties the whole group, while an
 * address that does not fit into a record throws.
 */
#include "core/device/devices/livecmd.h"

#include "core/device/protocol/v1devicecommandfactory.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/tagcodes.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testdevice.h"
#include "tests/core/preset/descriptionfixture.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

using Ost::LiveCmd;
using Ost::LiveCmdGroup;
using Ost::TIAddr;
using OstTest::pyBytes;

namespace {

// Two tags of the table, codes 5 and 9.
QString tag(int code)
{
    return Ost::tagForCode(code);
}

// Packs the expected record independently of the class: crt byte, flag byte, ten level bytes
// padded with zeros, and a little-endian 32-bit value, 2 + 10 + 4 = 16 bytes. The levels are pairs
// of tag code and index, deepest first, and there must be no more than ten numbers.
QByteArray record(int crt, int flag, std::initializer_list<int> levels, quint32 value)
{
    QStringList l;
    for (int v : levels)
        l << QString::number(v);
    while (l.size() < 10)
        l << QStringLiteral("0");
    return pyBytes(QStringLiteral("struct.pack('<BB10BI', %1, %2, %3, %4)")
                       .arg(crt)
                       .arg(flag)
                       .arg(l.join(','))
                       .arg(value));
}

} // namespace

TEST(LiveCmd, LevelsRunFromTheDeepestUp)
{
    const QString tagA = tag(5), tagB = tag(9);
    // Without a tag for these codes the addresses below would be built from empty strings, so the
    // test stops here.
    ASSERT_FALSE(tagA.isEmpty());
    ASSERT_FALSE(tagB.isEmpty());
    // /device[0]/a[2]/b[0]: b at offsets 2-3, a at 4-5, zeros above.
    const TIAddr addr{"device", tagA.toLatin1().constData(), 2, tagB.toLatin1().constData()};
    const LiveCmd cmd(addr, 0x01020304, true);
    // The root device is not part of the record. It is implied, and address() puts it back in
    // front of the decoded levels.
    EXPECT_EQ(cmd.record().toHex(), record(0, 1, {9, 0, 5, 2}, 0x01020304).toHex());
    EXPECT_EQ(LiveCmd::address(cmd), addr);

    // Five levels fill the record; the highest sits at offsets 10-11.
    TIAddr deep = Ost::devicePath();
    // Codes 1 to 5 get the indexes 0 to 4, so no two pairs are alike and a swapped level would be
    // noticed.
    for (int i = 0; i < 5; ++i)
        deep = deep.child(Ost::tagForCode(i + 1), i);
    const LiveCmd full(deep, 7, false);
    EXPECT_EQ(full.record().toHex(), record(0, 0, {5, 4, 4, 3, 3, 2, 2, 1, 1, 0}, 7).toHex());
    EXPECT_EQ(LiveCmd::address(full), deep);

    // Unused and unknown levels vanish from the received address.
    EXPECT_EQ(LiveCmd::address(LiveCmd::fromRecord(QByteArray(16, '\0'), {})), Ost::devicePath());
    // Code 250 has no tag, so its level is left out and the level 5/3 ends up directly below the
    // device.
    EXPECT_EQ(LiveCmd::address(LiveCmd::fromRecord(record(0, 0, {250, 1, 5, 3}, 0), {})),
              Ost::devicePath().child(tag(5), 3));
}

TEST(LiveCmdGroup, FromBytes)
{
    OstTest::LogCapture log;
    const QByteArray plain = record(0, 0, {5, 0}, 1) + record(0, 0, {9, 2}, 2);
    // The eight bytes left after two records are less than a full record and are ignored; they do
    // not spoil the records before them.
    const LiveCmdGroup two = LiveCmdGroup::fromBytes(plain + QByteArray(8, 'x'));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(1).value(), 2u);

    // Bit 0 of the crt byte, set in 0x81, announces a text, and the value is then its length: 4
    // for "abc" with its terminator. The next record starts right after those bytes.
    const QByteArray text = record(0x81, 0, {5, 0}, 4) + QByteArray("abc\0", 4);
    const LiveCmdGroup withText = LiveCmdGroup::fromBytes(text + record(0, 0, {9, 0}, 3));
    ASSERT_EQ(withText.size(), 2);
    EXPECT_EQ(withText.at(0).payload(), QByteArray("abc\0", 4));
    EXPECT_EQ(withText.toBytes(), text + record(0, 0, {9, 0}, 3));

    // The crt flag 0x02 in the third record is not supported, and the two good records before it
    // are discarded along with it.
    EXPECT_TRUE(LiveCmdGroup::fromBytes(plain + record(0x02, 0, {5, 0}, 0)).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Live cmd contains unsupported crt flags 0b10")), 1);
    EXPECT_TRUE(LiveCmdGroup::fromBytes(record(0x01, 0, {5, 0}, 5) + "abcd").isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Live cmd advertises string of length 5 but only 4 bytes are left")),
              1);
    EXPECT_TRUE(LiveCmdGroup::fromBytes(QByteArray(15, '\0')).isEmpty());
}

TEST(LiveCmdGroup, Texts)
{
    const LiveCmd one = LiveCmd::fromRecord(record(0, 0, {5, 0, 9, 2}, 42), {});
    EXPECT_EQ(LiveCmdGroup{one}.toString(), QStringLiteral("Cmd[5, 0][9, 2] -> 42"));
    const LiveCmd text = LiveCmd::fromRecord(record(1, 0, {9, 1}, 3), QByteArray("ab"));
    // A command with a text prints the text where the others print their value.
    EXPECT_EQ((LiveCmdGroup{one, text}.toString()),
              QStringLiteral("Group { [5, 0][9, 2] -> 42; [9, 1] -> ab }"));
    EXPECT_EQ(LiveCmdGroup{}.toString(), QStringLiteral("Group {  }"));
}

TEST(LiveCmdGroup, TravelsAsOneTypeOneMessage)
{
    OstTest::TestDevice device(2);
    const LiveCmdGroup group{LiveCmd::fromRecord(record(0, 0, {5, 0}, 1), {}),
                             LiveCmd::fromRecord(record(1, 0, {9, 0}, 3), QByteArray("ab\0", 3))};
    auto *request = Ost::Device::liveCmdsRequest(&device, group);
    // The factory method returns a request that has not started, so the caller has to send it.
    EXPECT_FALSE(request->isStarted());
    request->send();
    EXPECT_TRUE(OstTest::runRequest(request).finished);
    ASSERT_EQ(device.comm.device.received.size(), 1);
    const Ost::BasicHeader h(device.comm.device.received.first());
    EXPECT_EQ(h.messageType(), 1);
    EXPECT_EQ(h.component(), 254);
    // EXP is a bit number and flags() a mask, hence the shift. Comparing for equality also rules
    // out any other flag.
    EXPECT_EQ(h.flags(), 1u << Ost::BasicHeader::EXP);
    EXPECT_EQ(h.payload(), group.toBytes());
}

TEST(LiveCmd, FromTheTreeItsBinaryValueOrItsText)
{
    std::unique_ptr<Ost::PresetDescription> description = descriptionFrom(presetTestXml());
    Ost::DPreset preset(description.get());
    const TIAddr gain{"device", "input", 1, "gain"};
    const TIAddr name{"device", "name"};
    const TIAddr eq{"device", "output", 1, "eqtype"};
    ASSERT_TRUE(preset.setValue(gain, -3.0));
    ASSERT_TRUE(preset.setValue(name, QStringLiteral("abc")));
    ASSERT_TRUE(preset.setValue(eq, 4));

    const LiveCmd g = LiveCmd::fromTreeItem(gain, &preset, true);
    EXPECT_EQ(g.value(), 770u); // -3 × 10 + 800
    EXPECT_TRUE(g.flag());
    EXPECT_EQ(g.crtFlags(), 0);
    // Level 1 is the addressed item itself and level 2 its parent. A tag without an index in the
    // address is stored with index 0.
    EXPECT_EQ(g.level(1), std::make_pair(Ost::tagCode(QStringLiteral("gain")), quint8(0)));
    EXPECT_EQ(g.level(2), std::make_pair(Ost::tagCode(QStringLiteral("input")), quint8(1)));

    const LiveCmd t = LiveCmd::fromTreeItem(name, &preset, true);
    // Text travels with its terminating zero, so the value, which holds the length, is 3 + 1 = 4.
    EXPECT_EQ(t.payload(), QByteArray("abc\0", 4));
    EXPECT_EQ(t.value(), 4u);
    EXPECT_EQ(t.crtFlags(), 1);
    // The true passed as last argument is not carried over into a text command, unlike for the
    // gain above.
    EXPECT_FALSE(t.flag());

    EXPECT_EQ(LiveCmd::fromTreeItem(eq, &preset, false).value(), 4u);
}

TEST(LiveCmd, RoutingWordsAndRefusedAddresses)
{
    // Written out byte by byte to pin the real tag codes: eq is 3 with index 2, input is 1 with
    // index 1, and the value follows with its least significant byte first.
    const LiveCmd eq(TIAddr{"device", "input", 1, "eq", 2}, 0x12345678, false);
    EXPECT_EQ(eq.record().toHex(), QByteArray("000003020101000000000000"
                                              "78563412"));

    std::unique_ptr<Ost::PresetDescription> description = descriptionFrom(presetTestXml());
    Ost::DPreset preset(description.get());
    ASSERT_TRUE(preset.routingMatrix()->setEntry(1, 0, -3.0, 0.25, true, false));
    ASSERT_TRUE(preset.routingMatrix()->setEntry(0, 1, 2.0, 0.1, false, true));
    const TIAddr on = Ost::RoutingMatrix::entryAddress(1, 0);
    const LiveCmd routed = LiveCmd::fromTreeItem(on, &preset, true);
    // Bits 0-5 gain + 63, bits 6-14 delay in thousandths (511 when excluded), bit 15 active; no flag.
    EXPECT_EQ(routed.value(), 0x8000u | (250u << 6) | 60u);
    EXPECT_FALSE(routed.flag());
    EXPECT_EQ(routed.crtFlags(), 0);
    EXPECT_EQ(routed.level(3), std::make_pair(Ost::tagCode(QStringLiteral("input")), quint8(1)));
    EXPECT_EQ(routed.level(1), std::make_pair(Ost::tagCode(QStringLiteral("matrix")), quint8(0)));
    // Here the delay is excluded, so 511 stands in place of the 100 that 0.1 would give; the gain
    // is 2 + 63 = 65 and bit 15 stays clear.
    EXPECT_EQ(LiveCmd::fromTreeItem(Ost::RoutingMatrix::entryAddress(0, 1), &preset, false).value(),
              (511u << 6) | 65u);

    // What the record cannot hold is refused, never sent to another item.
    TIAddr six = Ost::devicePath();
    for (int i = 0; i < 6; ++i)
        six = six.child(Ost::tagForCode(i + 1), 0);
    // Three different reasons: index 300 does not fit into a byte, six levels exceed the five
    // pairs of a record, and an unknown tag has no code.
    const TIAddr refused[] = {TIAddr{"device", "output", 300, "gain"}, six,
                              TIAddr{"device", "no-such-tag", 1, "gain"}};
    for (const TIAddr &addr : refused)
        EXPECT_THROW(LiveCmd(addr, 1, false), Ost::TreeItemDataOutOfRange) << addr.toString().toStdString();
}

TEST(LiveCmdGroup, HostileLengthAndAV1Device)
{
    OstTest::LogCapture log;
    // Read as a signed 32-bit number this length would be -1 and could pass a check against the
    // bytes left; the logged 4294967295 shows that it is treated as unsigned.
    EXPECT_TRUE(LiveCmdGroup::fromBytes(record(0x81, 0, {5, 0}, 0xFFFFFFFF) + "abc").isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("Live cmd advertises string of length 4294967295")), 1);

    // A V1 device has no live commands: the request fails once the event loop runs and sends nothing.
    OstTest::TestDevice device;
    Ost::V1DeviceCommandFactory v1(1, Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.1"))));
    device.factories = {&v1};
    auto *request =
        Ost::Device::liveCmdsRequest(&device, LiveCmdGroup{LiveCmd(TIAddr{"device", "name"}, 1, false)});
    request->send();
    EXPECT_EQ(OstTest::runRequest(request).reason, Ost::AbstractRequest::ProcessingError);
    EXPECT_TRUE(device.comm.device.received.isEmpty());
}
