// Device-data notifications against a device's data and settings block 0; fixtures built by Python's struct.

#include "logic/devices/devicenotificationprocuniversal.h"

#include "tests/core/device/support/logcapture.h"
#include "tests/core/preset/pybytes.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Type, fw, serial, protection flags, features, vendor; name "Amp".
QString entryPy(int type, quint32 fw, int serial = 1, int protection = 1, quint32 features = 0,
                int vendor = 0)
{
    // The format packs to exactly 68 bytes, because '<' turns padding off: 14 for the fields up to
    // the third H after the firmware, 12 for the three I, 3 for BBB, then 4 + 32 + 1 + 2. The
    // arguments must stay in the order of the format letters. Serial and protection flags go into
    // H fields, so struct.pack raises an error above 65535.
    return QStringLiteral(
               "struct.pack('<HBBIHHHIIIBBB4s32sB2s', %1, 24, 0, %2, %3, %4, 0, 0, 0, %5, 0, 1, 0, "
               "b'', b'Amp', %6, b'')")
        .arg(type)
        .arg(fw)
        .arg(serial)
        .arg(protection)
        .arg(features)
        .arg(vendor);
}
QString rec1(int input)
{
    // Byte 0 is the record's tag and byte 1 its whole length, these two header bytes included,
    // here 4. The other record builders follow the same rule, and some cases below break it on
    // purpose.
    return QStringLiteral("struct.pack('<BBBB', 1, 4, %1, 0)").arg(input);
}
QString rec3(int gain, int status)
{
    // Two header bytes and two 16-bit values give the length 6. The status is the second value, so
    // 900 and 0x10 are logged as gain 900 and status 0x10.
    return QStringLiteral("struct.pack('<BBHH', 3, 6, %1, %2)").arg(gain).arg(status);
}
QString rec4(const char *name, int id)
{
    // The name lands inside a Python bytes literal, so a quote or backslash in it would change the
    // expression. 24s fills a shorter name with zeros and leaves no terminator behind a name of 24
    // letters. The length is 2 + 24 + 2 + 22 = 50.
    return QStringLiteral("struct.pack('<BB24sH22s', 4, 50, b'%1', %2, b'')")
        .arg(QLatin1String(name))
        .arg(id);
}
QString rec5(const char *words)
{
    // The argument is Python source and must yield exactly eight values, or struct.pack raises an
    // error. The length is 2 + 8 * 8 = 66.
    return QStringLiteral("struct.pack('<BB8Q', 5, 66, %1)").arg(QLatin1String(words));
}
QString rec2(quint32 features, int type, int serial, int vendor)
{
    // This record carries fields of the data entry (features, type, serial, vendor), so applying
    // it changes the device data and leaves block 0 as it was.
    return QStringLiteral("struct.pack('<BBIHHB7s', 2, 18, %1, %2, %3, %4, b'')")
        .arg(features)
        .arg(type)
        .arg(serial)
        .arg(vendor);
}
QString rec10(int flags)
{
    // Like record 2 this one acts on the data entry: its flag byte changes the protection flags,
    // and block 0 needs no record 10 for it.
    return QStringLiteral("struct.pack('<BBB11s', 10, 14, %1, b'')").arg(flags);
}

// Evaluates every expression in one interpreter.
QList<QByteArray> pyAll(const QStringList &expressions)
{
    // Each result gets its own length in front as a little-endian 32-bit number, so that one byte
    // string can carry results of any size, empty ones included.
    const QByteArray all = OstTest::pyBytes(
        QStringLiteral("b''.join(struct.pack('<I', len(x)) + x for x in [%1])").arg(expressions.join(", ")));
    QList<QByteArray> out;
    int pos = 0;
    // Results of 4 and 2 bytes arrive as 14 bytes: the first length is read at 0, the second at 8,
    // and the loop ends at 14. An incomplete length at the end is dropped.
    while (pos + 4 <= all.size()) {
        const int n = int(qFromLittleEndian<quint32>(all.constData() + pos));
        out << all.mid(pos + 4, n);
        pos += 4 + n;
    }
    // A function with a return value cannot use ASSERT, so the callers check the size again before
    // they index the list.
    EXPECT_EQ(out.size(), expressions.size());
    return out;
}

QVector<QByteArray> entriesOf(const QByteArray &bytes)
{
    // Only whole entries are taken: 136 bytes give two, and a rest shorter than one entry is left
    // out. Empty input gives an empty list.
    QVector<QByteArray> entries;
    for (int i = 0; i + Ost::DeviceData::EntrySize <= bytes.size(); i += Ost::DeviceData::EntrySize)
        entries << bytes.mid(i, Ost::DeviceData::EntrySize);
    return entries;
}

const QString kFw1023 = QString::number(0x01000203);
const QString kEntry = entryPy(140, 0x01000203);
// Differs from kEntry in firmware, serial, protection flags, features and vendor, so a replaced
// entry cannot be taken for the old one.
const QString kNew = entryPy(140, 0x01000300, 77, 0, 5, 3);
// Holds no record 2 or 10, because those two act on the data entry and need no counterpart here.
const QString kBlock =
    rec1(0) + " + " + rec3(0, 0) + " + " + rec4("Old", 7) + " + " + rec5("0,0,0,0,0,0,0,0");
// The backslashes are doubled so that Python, not C++, reads the escapes. Bit 0 of the first byte
// says that no data entry follows, so the records start at offset 2.
const QString kHead01 = QStringLiteral("b'\\x01\\x00'");

struct NotificationCase
{
    const char *name;
    QString entries; // concatenated 68-byte entries; empty for an empty list
    QString block;   // "None" for an empty block list
    QString payload;
    // The expected return value of apply. It is true even when a record could not be replaced and
    // the message was applied only in part.
    bool applied;
    QString endEntries;
    QString endBlock;
    const char *log; // a line that must be logged, or null
};

} // namespace

TEST(DeviceNotificationProcUniversal, AppliesPayloadsAsTheirFlagsAndRecordsSay)
{
    const QString newBlock1 =
        rec1(5) + " + " + rec3(0, 0) + " + " + rec4("Old", 7) + " + " + rec5("0,0,0,0,0,0,0,0");
    // Record 3 is 4 bytes long here instead of 6, so the incoming record 3 does not fit its place.
    const QString shortGain =
        rec1(0) + " + struct.pack('<BBH', 3, 4, 0) + " + rec4("Old", 7) + " + " + rec5("0,0,0,0,0,0,0,0");
    const QString noModel = rec1(0) + " + " + rec3(0, 0) + " + " + rec5("0,0,0,0,0,0,0,0");
    // In Python the slice binds tighter than the plus, so only record 5 is cut to 40 bytes, while
    // its length byte still says 66.
    const QString cutWords =
        rec1(0) + " + " + rec3(0, 0) + " + " + rec4("Old", 7) + " + " + rec5("0,0,0,0,0,0,0,0") + "[:40]";
    // The records stand in reverse on purpose. The failing cases show that they are applied in the
    // fixed order 1, 3, 4, 2, 5, 10 whatever their place in the message: a failure at 4 leaves 1
    // and 3 applied and the entry untouched, while one at 5 comes after record 2 but before 10, so
    // the protection flags stay 1.
    const QString everything = rec10(0x0F) + " + " + rec5("1,2,3,4,5,6,7,8") + " + " +
                               rec2(0x12345678, 0x90, 0xBEEF, 0x2A) + " + " + rec4("New", 8) + " + " +
                               rec3(900, 0x10) + " + " + rec1(5);
    const NotificationCase cases[] = {
        {"154 below 0.101", entryPy(154, 0x0064FFFF), kBlock, kHead01 + " + " + rec1(5), false,
         entryPy(154, 0x0064FFFF), kBlock,
         "Ignoring Ost::DeviceData notification from dti 0x9a FW version: 0.100.255.255"},
        {"154 at 0.101", entryPy(154, 0x00650000), kBlock, kHead01 + " + " + rec1(5), true,
         entryPy(154, 0x00650000), newBlock1, "Setting input to 5"},
        {"176 any firmware", entryPy(176, 0), kBlock, kHead01 + " + " + rec1(5), true, entryPy(176, 0),
         newBlock1, nullptr},
        {"1.0.2.2", entryPy(140, 0x01000202), kBlock, kHead01 + " + " + rec1(5), false,
         entryPy(140, 0x01000202), kBlock, nullptr},
        {"1.0.2.3", kEntry, kBlock, kHead01 + " + " + rec1(5), true, kEntry, newBlock1, nullptr},
        {"empty data list", "b''", kBlock, kHead01 + " + " + rec1(5), false, "b''", kBlock, nullptr},
        {"flags 0x02", kEntry, kBlock, "b'\\x02\\x00' + " + rec1(5), false, kEntry, kBlock,
         "Skipping device data notification due to unknown crt flags: 0b10"},
        {"flags 0x80 with an entry", kEntry, kBlock, "b'\\x80\\x00' + " + kNew + " + " + rec1(5), true, kNew,
         newBlock1, "Setting device data."},
        {"flags 0x00, three entries", kEntry + " + " + entryPy(140, 1, 2) + " + " + entryPy(140, 1, 3),
         kBlock, "b'\\x00\\x00' + " + kNew, true,
         kNew + " + " + entryPy(140, 1, 2) + " + " + entryPy(140, 1, 3), kBlock, nullptr},
        {"0 bytes", kEntry, kBlock, "b''", false, kEntry, kBlock,
         "Ignoring short device data notification: 0"},
        {"1 byte", kEntry, kBlock, "b'\\x01'", false, kEntry, kBlock,
         "Ignoring short device data notification: 1"},
        {"2 bytes, no entry", kEntry, kBlock, kHead01, true, kEntry, kBlock, nullptr},
        {"2 bytes, entry expected", kEntry, kBlock, "b'\\x00\\x00'", false, kEntry, kBlock,
         "Ignoring short device data notification: 2"},
        {"69 bytes", kEntry, kBlock, "b'\\x00\\x00' + " + kNew + "[:67]", false, kEntry, kBlock,
         "Ignoring short device data notification: 69"},
        {"70 bytes", kEntry, kBlock, "b'\\x00\\x00' + " + kNew, true, kNew, kBlock, nullptr},
        {"the second of two records", kEntry, kBlock, kHead01 + " + " + rec1(6) + " + " + rec1(5), true,
         kEntry, newBlock1, nullptr},
        {"truncated record skipped", kEntry, kBlock, kHead01 + " + " + rec1(5) + " + " + rec3(9, 9) + "[:4]",
         true, kEntry, newBlock1, nullptr},
        {"longer record cut, length kept", kEntry, kBlock,
         kHead01 + " + struct.pack('<BBBBH', 1, 6, 5, 0, 0xFFFF)", true, kEntry, newBlock1, nullptr},
        {"shorter record zero-filled", kEntry, rec1(7), kHead01 + " + struct.pack('<BBH', 1, 3, 0x0505)",
         true, kEntry, rec1(5), nullptr},
        {"all records", kEntry, kBlock, kHead01 + " + " + everything, true,
         entryPy(0x90, 0x01000203, 0xBEEF, 7, 0x12345678, 0x2A),
         rec1(5) + " + " + rec3(900, 0x10) + " + " + rec4("New", 8) + " + " + rec5("1,2,3,4,5,6,7,8"),
         "Setting master gain to 900 , status: 0x10"},
        {"only record 2", kEntry, kBlock, kHead01 + " + " + rec2(0x12345678, 0x90, 0xBEEF, 0x2A), true,
         entryPy(0x90, 0x01000203, 0xBEEF, 1, 0x12345678, 0x2A), kBlock,
         "Setting vendorId: 0x2a hwFeatures: 0b10010001101000101011001111000 deviceTypeId: 0x90 serial: "
         "48879"},
        {"size mismatch stops at record 3", kEntry, shortGain, kHead01 + " + " + everything, true, kEntry,
         rec1(5) + " + struct.pack('<BBH', 3, 4, 0) + " + rec4("Old", 7) + " + " + rec5("0,0,0,0,0,0,0,0"),
         "Failed to replace extension: size mismatch. - Message may have been partially applied! Extension "
         "tag: 3"},
        {"no record 4 in the block", kEntry, noModel, kHead01 + " + " + everything, true, kEntry,
         rec1(5) + " + " + rec3(900, 0x10) + " + " + rec5("0,0,0,0,0,0,0,0"),
         "Failed to replace extension: not available. - Message may have been partially applied! Extension "
         "tag: 4"},
        {"record 5 incomplete in the block", kEntry, cutWords, kHead01 + " + " + everything, true,
         entryPy(0x90, 0x01000203, 0xBEEF, 1, 0x12345678, 0x2A),
         rec1(5) + " + " + rec3(900, 0x10) + " + " + rec4("New", 8) + " + " + rec5("0,0,0,0,0,0,0,0") +
             "[:40]",
         "Failed to replace extension: current value incomplete. - Message may have been partially applied! "
         "Extension tag: 5"},
        {"empty block list", kEntry, "None", kHead01 + " + " + rec1(5) + " + " + rec2(1, 2, 3, 4), true,
         kEntry, "None", "Failed to replace extension: not available."},
        {"model name read to 24 bytes", kEntry, kBlock, kHead01 + " + " + rec4("ABCDEFGHIJKLMNOPQRSTUVWX", 8),
         true, kEntry,
         rec1(0) + " + " + rec3(0, 0) + " + " + rec4("ABCDEFGHIJKLMNOPQRSTUVWX", 8) + " + " +
             rec5("0,0,0,0,0,0,0,0"),
         "Setting modelName: ABCDEFGHIJKLMNOPQRSTUVWX modelId: 8"},
    };
    QStringList expressions;
    for (const NotificationCase &c : cases) {
        // None has no length in Python and would stop the whole run, so an empty block list is
        // evaluated as empty bytes and told apart by its text later.
        const auto orNone = [](const QString &b) { return b == "None" ? QStringLiteral("b''") : b; };
        // Five expressions per case, in this order; the loop below reads them back as 5 * i to 5 *
        // i + 4.
        expressions << c.entries << orNone(c.block) << c.payload << c.endEntries << orNone(c.endBlock);
    }
    const QList<QByteArray> bytes = pyAll(expressions);
    ASSERT_EQ(bytes.size(), expressions.size());
    Tav::DeviceNotificationProcUniversal processor;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const NotificationCase &c = cases[i];
        Ost::DeviceData data = Ost::DeviceData::fromEntries(entriesOf(bytes[5 * i]));
        Ost::DdeList blocks;
        // The second block is no valid record list. It must come through unchanged, which shows
        // that only block 0 is edited.
        if (c.block != "None")
            blocks << bytes[5 * i + 1] << QByteArray("second block");
        OstTest::LogCapture log;
        EXPECT_EQ(processor.apply(bytes[5 * i + 2], data, blocks), c.applied) << c.name;
        EXPECT_EQ(data.entries(), entriesOf(bytes[5 * i + 3])) << c.name;
        if (c.endBlock == "None") {
            EXPECT_TRUE(blocks.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(blocks.size(), 2) << c.name;
            // Compared as hex text, so that a failure prints readable bytes.
            EXPECT_EQ(blocks[0].toHex().toStdString(), bytes[5 * i + 4].toHex().toStdString()) << c.name;
            EXPECT_EQ(blocks[1], "second block") << c.name;
        }
        if (c.log) {
            EXPECT_EQ(log.count(QString::fromUtf8(c.log)), 1) << c.name << "\n"
                                                              << log.all().join('\n').toStdString();
        }
    }
}

TEST(DeviceNotificationProcUniversal, LockRecordSetsTheProtectionFlagsItsMaskNames)
{
    struct Case
    {
        int flags;
        int before;
        int after;
    };
    // Bit 0 selects PIN set (bit 1) and takes flag bit 2; bit 1 selects UI locked (bit 2) and takes bit 3.
    const Case cases[] = {{0x0F, 0x0001, 0x0007}, {0x05, 0x0001, 0x0003}, {0x0A, 0x0001, 0x0005},
                          {0x02, 0x0007, 0x0003}, {0x03, 0x0007, 0x0001}, {0x0C, 0x0001, 0x0001}};
    QStringList expressions;
    for (const Case &c : cases)
        expressions << entryPy(140, 0x01000203, 1, c.before) << kHead01 + " + " + rec10(c.flags);
    const QList<QByteArray> bytes = pyAll(expressions);
    ASSERT_EQ(bytes.size(), expressions.size());
    Tav::DeviceNotificationProcUniversal processor;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        Ost::DeviceData data = Ost::DeviceData::fromEntries({bytes[2 * i]});
        // One empty block is enough, as record 10 replaces nothing in it.
        Ost::DdeList blocks{QByteArray()};
        OstTest::LogCapture log;
        EXPECT_TRUE(processor.apply(bytes[2 * i + 1], data, blocks));
        EXPECT_EQ(data.protectionFlags(), cases[i].after) << "flags " << cases[i].flags;
        // The line is logged for 0x0C too, although no protection flag changes there.
        EXPECT_EQ(
            log.count(QStringLiteral("Setting PW/locking state. flags: 0b%1").arg(cases[i].flags, 0, 2)), 1);
    }
}
