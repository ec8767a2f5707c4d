// Custom-controller requests against a mock device: list answers and their uniformity, definition and value
// answers, submissions per factory, and the failures of each.

#include "core/binary/binaryconverter.h"
#include "core/device/protocol/v1header.h"
#include "core/device/requests/cusconrequests.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/requestrunner.h"
#include "tests/core/device/support/testmockdevice.h"

#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::TestMockDevice;

namespace {

// Builds a 64-byte list entry: the id in byte 0, the name from byte 7, the number 36 as a
// little-endian word at byte 30 and the display name from byte 32. The word is written after the
// name, so a name of more than 23 bytes (30 - 7) would be overwritten there.
QByteArray cusConEntry(const QByteArray &name, const QByteArray &displayName, int id)
{
    QByteArray e(64, '\0');
    e[0] = char(id);
    e.replace(7, name.size(), name);
    qToLittleEndian<quint16>(36, e.data() + 30);
    e.replace(32, displayName.size(), displayName);
    // A display name longer than 32 bytes makes replace() grow the array; the cut keeps the entry
    // at 64 bytes, on which the position of each later entry in a block depends.
    return e.left(64);
}

// A block is a four-byte header with the flags in byte 0, then the entries without gaps, then the
// filler bytes of the tail. One entry and a tail of 10 make 4 + 64 + 10 = 78 bytes.
QByteArray listBlock(quint8 flags, const QList<QByteArray> &entries, int tail = 0)
{
    QByteArray b(4, '\0');
    b[0] = char(flags);
    for (const QByteArray &e : entries)
        b += e;
    return b + QByteArray(tail, 'x');
}

struct ListRun
{
    OstTest::Outcome outcome;
    QList<QList<QByteArray>> lists;
    bool uniform = false;
};

// Component c of the second factory answers blocks[c + 1]; the mock's own factory answers blocks[0].
ListRun runList(const QList<QByteArray> &blocks)
{
    TestMockDevice dev(&binaryTestRepo());
    if (blocks.size() > 1)
        dev.extraFactory =
            std::make_unique<V2DeviceCommandFactory>(blocks.size() - 1, ConnectionInfo(), quint16(1000));
    dev.handler = [&](const DeviceCommand &cmd) {
        // The second factory numbers its commands from 1000, which is how the two are told apart.
        // With three blocks the mock's own command gets blocks[0], and components 0 and 1 of the
        // second factory get blocks[1] and blocks[2]. The factory has blocks.size() - 1
        // components, so the index stays within the list.
        const int i = cmd.sequenceNumber() >= 1000 ? 1 + cmd.component() : 0;
        return TestMockDevice::answer(cmd, blocks.at(i));
    };
    ListRun run;
    auto *request = new RetrieveCusconListRequest(&dev);
    request->send();
    run.outcome = OstTest::runRequest<RetrieveCusconListRequest>(request, [&](RetrieveCusconListRequest *r) {
        run.lists = r->lists();
        run.uniform = r->isUniform();
    });
    return run;
}

} // namespace

TEST(CusConRequests, ListAnswers)
{
    const QByteArray a = cusConEntry("A", "Alpha", 0), b = cusConEntry("B", "Beta", 1);
    ListRun run = runList({listBlock(0x02, {})});
    EXPECT_TRUE(run.outcome.finished);
    ASSERT_EQ(run.lists.size(), 1);
    EXPECT_TRUE(run.lists[0].isEmpty());
    EXPECT_TRUE(run.uniform);

    // Zero flags are accepted as well as 0x02, and the ten bytes behind the entry, too few for
    // another one, are dropped without failing the request.
    run = runList({listBlock(0x00, {a}, 10)});
    EXPECT_TRUE(run.outcome.finished);
    EXPECT_EQ(run.lists, (QList<QList<QByteArray>>{{a}}));

    // The entry itself is well formed, so the flags alone cause the refusal; 0x03 is the accepted
    // 0x02 with bit 0 added.
    for (quint8 flags : {quint8(0x03), quint8(0x80)}) {
        run = runList({listBlock(flags, {a})});
        EXPECT_FALSE(run.outcome.finished) << int(flags);
        EXPECT_EQ(run.outcome.reason, AbstractRequest::ProcessingError) << int(flags);
    }
    OstTest::LogCapture log;
    // One byte short of the four-byte header, whatever the flags say.
    run = runList({QByteArray(3, '\x02')});
    EXPECT_EQ(run.outcome.reason, AbstractRequest::ProcessingError);
}

TEST(CusConRequests, ListUniformityOverComponents)
{
    const QByteArray a = cusConEntry("A", "Alpha", 0), b = cusConEntry("B", "Beta", 1);
    // Same id and name as a, so that the first case below shows that the display name does not
    // count for uniformity.
    const QByteArray aOtherDisplay = cusConEntry("A", "Another", 0);
    struct Case
    {
        const char *what;
        QList<QByteArray> blocks;
        bool uniform;
    } cases[] = {
        {"same entries, other display name", {listBlock(2, {a, b}), listBlock(2, {aOtherDisplay, b})}, true},
        {"other order", {listBlock(2, {a, b}), listBlock(2, {b, a})}, false},
        {"one short", {listBlock(2, {a, b}), listBlock(2, {a, b}), listBlock(2, {a})}, false},
        {"three alike", {listBlock(2, {a}), listBlock(2, {a}), listBlock(2, {a})}, true},
    };
    // Position counts: the same two entries swapped are not uniform. In "one short" the first two
    // blocks agree and only the last differs, which a comparison that stopped after two lists
    // would miss.
    for (const Case &k : cases) {
        const ListRun run = runList(k.blocks);
        EXPECT_TRUE(run.outcome.finished) << k.what;
        EXPECT_EQ(run.lists.size(), k.blocks.size()) << k.what;
        EXPECT_EQ(run.uniform, k.uniform) << k.what;
    }
}

TEST(CusConRequests, DefinitionAnswerOfVersion2OnlyIsKept)
{
    TestMockDevice dev(&binaryTestRepo());
    const QByteArray bytes = QByteArray("definition bytes");
    QByteArray sentName;
    dev.handler = [&](const DeviceCommand &cmd) {
        sentName = cmd.header()->payload();
        return TestMockDevice::answer(cmd, bytes);
    };
    // Thirty letters are more than the request sends. The two checks on sentName below hold
    // together only if its longest run of 'n' is exactly 23, the room that an entry's name has
    // from byte 7 to byte 30.
    auto *request = new RetrieveCusConDefinitionRequest(QByteArray(30, 'n'), &dev);
    request->send();
    QByteArray got;
    EXPECT_TRUE(OstTest::runRequest<RetrieveCusConDefinitionRequest>(
                    request, [&](RetrieveCusConDefinitionRequest *r) { got = r->definitionBytes(); })
                    .finished);
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(sentName.contains(QByteArray(23, 'n')));
    EXPECT_FALSE(sentName.contains(QByteArray(24, 'n')));

    // A V1 answer that is no error: status bit 14 set, 13 clear.
    QByteArray v1Answer(16, '\0');
    // Bytes 2 and 3 read as a little-endian word give 0x4000, which is bit 14 alone; bit 13 would
    // be 0x20 in this same byte.
    v1Answer[3] = char(0x40);
    dev.handler = [&](const DeviceCommand &) {
        // The body is the one that was accepted above, so it is the header's version that makes
        // this answer fail.
        return MockDevice::Response{AbstractHeaderPtr(new ResponseHeader(v1Answer)), bytes};
    };
    OstTest::LogCapture log;
    request = new RetrieveCusConDefinitionRequest("n", &dev);
    request->send();
    const OstTest::Outcome o = OstTest::runRequest(request);
    EXPECT_EQ(o.reason, AbstractRequest::ProcessingError);
    EXPECT_EQ(log.count("RetrieveControllerDefinition got unexpected header version"), 1);
}

TEST(CusConRequests, ValuesAnswers)
{
    TestMockDevice dev(&binaryTestRepo());
    CusConValues values;
    CusConValue mute;
    mute.type = CusConCtlType::Mute;
    mute.value = QVariant::fromValue(CusConMuteValue::Muted);
    values.values << mute;
    // Seventeen bytes, 5 from the hex and 12 zeros, and the log line checked below has to name
    // that size. The first two bytes differ from the 0500 of the bad flag word, which is a case of
    // its own.
    QByteArray badBand = QByteArray::fromHex("0100"
                                             "04000c") +
                         QByteArray(12, '\0');
    struct Case
    {
        const char *what;
        QByteArray block;
        bool finished;
    } cases[] = {
        {"one mute", dev.binaryConverter()->cusConValuesToBytes(values), true},
        {"bad flag word", QByteArray::fromHex("0500"), false},
        {"bad band record", badBand, false},
    };
    for (const Case &k : cases) {
        dev.handler = [&](const DeviceCommand &cmd) { return TestMockDevice::answer(cmd, k.block); };
        OstTest::LogCapture log;
        auto *request = new RetrieveCusConValuesRequest("ctl", &dev);
        request->send();
        CusConValues got;
        const OstTest::Outcome o = OstTest::runRequest<RetrieveCusConValuesRequest>(
            request, [&](RetrieveCusConValuesRequest *r) { got = r->values(); });
        EXPECT_EQ(o.finished, k.finished) << k.what;
        if (k.finished) {
            // The block was written by the device's own converter, so equality shows that reading
            // it back loses nothing of the mute.
            EXPECT_EQ(got, values) << k.what;
        } else {
            EXPECT_EQ(o.reason, AbstractRequest::ProcessingError) << k.what;
            EXPECT_EQ(
                log.count(QStringLiteral("CusConTransfer block data invalid, size= %1").arg(k.block.size())),
                1)
                << k.what;
        }
    }
}

TEST(CusConRequests, SubmissionGoesThroughEveryFactory)
{
    TestMockDevice dev(&binaryTestRepo(), 0x77);
    dev.extraFactory = std::make_unique<V2DeviceCommandFactory>(1, ConnectionInfo(), quint16(1000));
    auto def = std::make_shared<CusConDefinition>(cusConEntry("Stage", "Stage left", 3));
    CusConCtlDefinition gain;
    gain.name = "Level";
    gain.type = CusConCtlType::Gain;
    gain.connections << CusConConnection{0x77, TIAddr{"device", "output", 1, "gain"}}
                     << CusConConnection{0x99, TIAddr{"device", "output", 2, "gain"}};
    def->controls << gain;
    // Serialized for 0x77, the number the mock was made with, although the control also has a
    // connection under 0x99. The command of each factory has to carry these same bytes.
    const QByteArray expected = def->serialize(0x77, dev.binaryConverter());
    auto *request = new SubmitCusConDefinitionRequest(&dev, def);
    request->send();
    EXPECT_TRUE(OstTest::runRequest(request).finished);
    // One command from the mock's own factory and one from the single component of the extra
    // factory.
    ASSERT_EQ(dev.received.size(), 2);
    for (const DeviceCommand &cmd : dev.received) {
        EXPECT_EQ(cmd.payload(), expected);
        EXPECT_TRUE(cmd.header()->payload().contains(def->listEntry()));
    }

    // An address that does not fit: nothing sent, a failure once the event loop runs.
    def->controls[0].connections << CusConConnection{0x77, TIAddr{"device", "output", 300, "gain"}};
    // The two commands received above would otherwise fail the isEmpty() check at the end. The
    // definition is shared with the first request, but that one has finished, so changing it here
    // is without effect on what was sent.
    dev.received.clear();
    OstTest::LogCapture log;
    request = new SubmitCusConDefinitionRequest(&dev, def);
    request->send();
    const OstTest::Outcome refused = OstTest::runRequest(request);
    EXPECT_EQ(refused.reason, AbstractRequest::ProcessingError);
    EXPECT_TRUE(dev.received.isEmpty());
}

TEST(CusConRequests, AbortedBeforeItsTurnIsNeverAnswered)
{
    TestMockDevice dev(&binaryTestRepo());
    dev.setResponseDelay(5);
    auto *request = new RetrieveCusConDefinitionRequest("x", &dev);
    request->send();
    // A zero timer fires as soon as the event loop turns, ahead of the delayed answer. With the
    // request as context, the timer's call is dropped if the request is deleted first.
    QTimer::singleShot(0, request, [request] { request->abort(); });
    const OstTest::Outcome o = OstTest::runRequest(request);
    EXPECT_EQ(o.reason, AbstractRequest::Aborted);
    // Gives a command that was still queued the time to be received. An empty list afterwards
    // means that the abort took the command back, not just that its answer was ignored.
    QTest::qWait(30);
    EXPECT_TRUE(dev.received.isEmpty());
}
