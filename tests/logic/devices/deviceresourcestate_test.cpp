// Resource flags of a real device on loopback, following the device-data notifications of the scripted
// device.

#include "logic/devices/deviceresourcestate.h"

#include "core/device/devices/device.h"
#include "core/preset/tiaddr.h"
#include "logic/devices/devicenotificationprocuniversal.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"
#include "tests/logic/devices/udpdevicebench.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// One 68-byte data entry with firmware 0 and serial 1.
QByteArray resourceEntry()
{
    // Device type 176 passes every firmware gate.
    return OstTest::pyBytes(
        QStringLiteral("struct.pack('<HBBIHHHIIIBBB4s32sB2s', 176, 24, 0, 0, 1, 0, 0, 0, 0, 0, "
                       "0, 1, 0, b'', b'Amp', 0, b'')"));
}

// The words the cases send, packed by one Python run.
const char *const kWords[] = {
    "1, 2, 4, 8, 0, 1<<63, 1<<3, 0",
    "0, 1<<3 | 1<<63, 1<<3, 1<<3, 0, 1<<3, 0, 1<<63 | 1",
    "3, 2, 4, 8, 0, 1<<63, 1<<3, 0",
    "3, 2, 4, 8, 5, 1<<63, 1<<3, 0",
};
// Two header bytes and eight 64-bit words.
constexpr int kRecordSize = 66;

QHash<QString, QByteArray> resourceRecords()
{
    // The packs are joined without separators in the order of kWords, so the record of the second
    // text starts at byte 66. Both loops must run over the same list in the same order.
    QStringList packs;
    for (const char *words : kWords)
        packs << QStringLiteral("struct.pack('<BB8Q', 5, 66, %1)").arg(QLatin1String(words));
    const QByteArray all = OstTest::pyBytes(packs.join(QStringLiteral(" + ")));
    QHash<QString, QByteArray> records;
    int i = 0;
    // The text itself is the key, so a test must spell its words exactly as in kWords, spaces
    // included.
    for (const char *words : kWords)
        records.insert(QLatin1String(words), all.mid(kRecordSize * i++, kRecordSize));
    return records;
}

// Record 1 with length 4 and input 0. It stands in front of record 5 in the start block, so a
// reader has to step over it.
const QByteArray kInputRecord = QByteArray::fromHex("01040000");

class ResourceState : public ::testing::Test
{
protected:
    ResourceState()
    {
        // The processor turns the notifications of the tests into changes of block 0; the state
        // object under test then reads its words from that block.
        bench.device->setNotificationProcessor(new Tav::DeviceNotificationProcUniversal);
        bench.device->init(Ost::DeviceData::fromEntries({entry}), nullptr, nullptr, 1,
                           Ost::DdeList{kInputRecord + record("1, 2, 4, 8, 0, 1<<63, 1<<3, 0")}, nullptr);
    }
    QByteArray record(const char *words) const
    {
        // A text missing from kWords would give an empty record and a notification that replaces
        // nothing; this check names the text instead.
        EXPECT_TRUE(records.contains(QLatin1String(words))) << words;
        return records.value(QLatin1String(words));
    }
    // A notification without data entry that replaces record 5.
    bool notifyWords(const char *words) { return bench.notify(QByteArray::fromHex("0100") + record(words)); }

    // Made before the bench: a Python start on a busy machine can outlast the connection time-out, and the
    // line would drop under a query.
    const QByteArray entry = resourceEntry();
    // Needed before the constructor body runs, because init takes its first record from here.
    const QHash<QString, QByteArray> records = resourceRecords();
    OstTest::UdpDeviceBench bench;
};

} // namespace

TEST_F(ResourceState, ReadsTheWordsAndAnswersPerChannel)
{
    Tav::DeviceResourceState state(bench.device.get());
    // The words come from the block given to init, before any notification. 1<<3 reads back as 8.
    EXPECT_EQ(state.words(), (Tav::ResourceWords{1, 2, 4, 8, 0, quint64(1) << 63, 8, 0}));
    // Channel n is bit n of a word. Input gain reads word 1 (bits 3 and 63), so inputs 3 and 63
    // have it. Output EQ reads word 7 (bits 0 and 63), so outputs 0 and 63 have it and output 3
    // has not.
    ASSERT_TRUE(notifyWords("0, 1<<3 | 1<<63, 1<<3, 1<<3, 0, 1<<3, 0, 1<<63 | 1"));

    struct Case
    {
        const char *name;
        Ost::TIAddr address;
        bool gain, delay, eq;
    };
    // A word has 64 bits, and a shift by 64 or by -1 is undefined in C++, so channels outside 0 to
    // 63 must answer false, as must an empty address. An address that ends in another tag is
    // answered like an output with the number of its last level.
    const Case cases[] = {
        {"input 3", Ost::TIAddr{"device", "input", 3}, true, true, true},
        {"output 3", Ost::TIAddr{"device", "output", 3}, true, false, false},
        {"other tag 3", Ost::TIAddr{"device", "input", 3, "gain", 3}, true, false, false},
        {"input 63", Ost::TIAddr{"device", "input", 63}, true, false, false},
        {"output 63", Ost::TIAddr{"device", "output", 63}, false, false, true},
        {"output 0", Ost::TIAddr{"device", "output", 0}, false, false, true},
        {"input 64", Ost::TIAddr{"device", "input", 64}, false, false, false},
        {"output -1", Ost::TIAddr{"device", "output", -1}, false, false, false},
        {"empty", Ost::TIAddr{}, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(state.gainResource(c.address), c.gain) << c.name;
        EXPECT_EQ(state.delayResource(c.address), c.delay) << c.name;
        EXPECT_EQ(state.eqResource(c.address), c.eq) << c.name;
    }
}

TEST_F(ResourceState, SignalsOnlyChangedWordsAndKeepsThemWithoutRecord)
{
    Tav::DeviceResourceState state(bench.device.get());
    QSignalSpy changed(&state, &Tav::DeviceResourceState::changed);

    // The same words as at the start: the notification is applied, but no signal follows.
    ASSERT_TRUE(notifyWords("1, 2, 4, 8, 0, 1<<63, 1<<3, 0"));
    EXPECT_EQ(changed.size(), 0);
    // The first words are read by no query but still count.
    ASSERT_TRUE(notifyWords("3, 2, 4, 8, 0, 1<<63, 1<<3, 0"));
    EXPECT_EQ(changed.size(), 1);
    // Only word 4 differs, 5 instead of 0, and that is enough for a second signal.
    ASSERT_TRUE(notifyWords("3, 2, 4, 8, 5, 1<<63, 1<<3, 0"));
    EXPECT_EQ(changed.size(), 2);
    const Tav::ResourceWords kept = state.words();

    // The device reports data without record 5: the words stay.
    bench.udp.messages().answerPayloads[OstTest::UdpDeviceBench::DeviceDataMsg] =
        QByteArray(2, '\0') + entry + kInputRecord;
    OstTest::LogCapture log;
    QSignalSpy dataChanged(bench.device.get(), &Ost::Device::deviceDataChanged);
    ASSERT_TRUE(bench.finishes(Ost::Device::queryDeviceData(bench.device.get())));
    EXPECT_EQ(dataChanged.size(), 1);
    // Proves that record 5 is really gone from the device's block, so the words below are the ones
    // the state object kept.
    EXPECT_EQ(bench.device->deviceDataExtensions().value(0), kInputRecord);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(state.words(), kept);
    EXPECT_EQ(log.count(QStringLiteral("has no resource dde")), 1);
}

TEST(ResourceRecord, LastCompleteRecordOverZeros)
{
    struct Case
    {
        const char *name;
        QString block;
        bool found;
        Tav::ResourceWords words;
    };
    // The scan goes from length to length and the last complete record 5 wins. A slice cuts only
    // the pack it follows, so the [:30] row keeps its first record whole. A record of length 10
    // holds one word and the other seven are 0. A length of 0 gives no way forward, so the record
    // behind it is not found.
    const Case cases[] = {
        {"none", "b'\\x01\\x04\\x00\\x00'", false, {}},
        {"second wins",
         "struct.pack('<BB8Q', 5, 66, *range(8)) + struct.pack('<BB8Q', 5, 66, *range(10, 18))",
         true,
         {10, 11, 12, 13, 14, 15, 16, 17}},
        {"later one past the end",
         "struct.pack('<BB8Q', 5, 66, *range(8)) + struct.pack('<BB8Q', 5, 66, *range(8))[:30]",
         true,
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"shorter record", "struct.pack('<BBQ', 5, 10, 9)", true, {9, 0, 0, 0, 0, 0, 0, 0}},
        {"first past the end", "struct.pack('<BB8Q', 5, 66, *range(8))[:65]", false, {}},
        {"behind a length 0", "b'\\x07\\x00' + struct.pack('<BB8Q', 5, 66, *range(8))", false, {}},
    };
    for (const Case &c : cases) {
        const std::optional<Tav::ResourceWords> words = Tav::readResourceRecord(OstTest::pyBytes(c.block));
        EXPECT_EQ(words.has_value(), c.found) << c.name;
        // An empty optional must not be dereferenced; a wrong presence is already reported by the
        // check above.
        if (words && c.found) {
            EXPECT_EQ(*words, c.words) << c.name;
        }
    }
}
