/*
 * Checks how model information is found in the raw byte entries that devices send, and how such
 * records are written. An entry is a chain of records, each with a tag byte and a length byte, and
 * the list walks it to reach the model record, tag 4. Expected bytes mostly come from Python's
 * struct.pack through pyBytes, so the layout is checked against a second implementation. The later
 * tests cover names and ids over several entries, the record writers and the vendor extension
 * record.
 */
#include "core/preset/ddelist.h"
#include "core/preset/devicedata.h"
#include "core/preset/exception.h"

#include "tests/core/preset/pybytes.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::pyBytes;

namespace {

// A full model-info record: tag, length, name, model id, flags, unused, numeric serial, text serial.
QByteArray modelInfo(const char *name, int modelId, int flags = 0, int serial = 0,
                     const char *textSerial = "")
{
    // Little-endian and unaligned: 1 + 1 + 24 + 2 + 1 + 1 + 2 + 18 = 50 bytes, with the name at 2,
    // the model id at 26, the flags at 28 and the serials at 30 and 32. struct fills short texts
    // with zeros.
    return pyBytes(QStringLiteral("struct.pack('<BB24sHBBH18s', 4, 50, b'%1', %2, %3, 0, %4, b'%5')")
                       .arg(QLatin1String(name))
                       .arg(modelId)
                       .arg(flags)
                       .arg(serial)
                       .arg(QLatin1String(textSerial)));
}

// The length counts the two head bytes: record(1, 5) has three fill bytes. A length below 2 still
// gives both head bytes, which allows a record that claims less than it holds.
QByteArray record(int tag, int length, char fill = 'x')
{
    QByteArray r(2, '\0');
    r[0] = char(tag);
    r[1] = char(length);
    return r + QByteArray(qMax(0, length - 2), fill);
}

// Sets only what these tests need: the type id in the first two bytes, little-endian, and the
// component count in byte 27.
DeviceData deviceWith(int typeId, int componentCount)
{
    QByteArray entry(DeviceData::EntrySize, '\0');
    qToLittleEndian<quint16>(quint16(typeId), entry.data());
    entry[27] = char(componentCount);
    DeviceData d;
    d.appendEntry(entry);
    return d;
}

} // namespace

TEST(DdeList, ReadsTheFullModelInfoRecord)
{
    const DdeList list{record(1, 5) + modelInfo("Stage 4", 0x1234, 1, 0xBEEF, "SN-77")};
    EXPECT_EQ(list.modelInfoLength(0), 50);
    const ModelInfoRecord r = list.entryAt(0);
    EXPECT_EQ(r.tag(), 4);
    EXPECT_EQ(r.length(), 50);
    EXPECT_EQ(r.modelName(), QStringLiteral("Stage 4"));
    EXPECT_EQ(r.modelId(), 0x1234);
    EXPECT_TRUE(r.hasNumericVendorSerial());
    EXPECT_EQ(r.numericVendorSerial(), 0xBEEF);
    EXPECT_EQ(r.textVendorSerial(), QStringLiteral("SN-77"));
    EXPECT_EQ(list.modelIdAt(0), 0x1234);
    EXPECT_EQ(list.nameAt(0), QStringLiteral("Stage 4"));
}

TEST(DdeList, WalksTheRecordChain)
{
    const QByteArray full = modelInfo("M", 7);
    const QByteArray name24 = modelInfo("ABCDEFGHIJKLMNOPQRSTUVWX", 9);
    // A record that claims more than is left is ignored. A length of zero cannot lead to a next
    // record, so the walk ends and the good one behind stays hidden. The 28-byte record stops
    // right after the model id, and a 24-character name fills its field with no closing zero. A
    // model id of 0xFFFF means none was found.
    const struct
    {
        const char *what;
        QByteArray entry;
        int length;
        quint16 modelId;
        QString name;
    } cases[] = {
        {"claims 60, holds 40", record(4, 60).left(40), 0, 0xFFFF, QString()},
        {"zero length hides it", record(2, 0) + full, 0, 0xFFFF, QString()},
        {"28-byte record", full.left(28).replace(1, 1, QByteArray(1, char(28))), 28, 7, QStringLiteral("M")},
        {"24-character name", name24, 50, 9, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX")},
        {"other tags skipped", record(1, 3) + record(9, 10) + full, 50, 7, QStringLiteral("M")},
        {"header needs three bytes", QByteArray("\x04\x02", 2), 0, 0xFFFF, QString()},
        {"empty entry", QByteArray(), 0, 0xFFFF, QString()},
    };
    for (const auto &c : cases) {
        const DdeList list{c.entry};
        EXPECT_EQ(list.modelInfoLength(0), c.length) << c.what;
        EXPECT_EQ(list.modelIdAt(0), c.modelId) << c.what;
        EXPECT_EQ(list.nameAt(0), c.name) << c.what;
        if (c.length == 0) {
            EXPECT_TRUE(list.entryAt(0).isZero()) << c.what;
        }
    }

    // Index 2 is the 28-byte record, so that case must keep its place. The 22 bytes it lacks, from
    // the flags on, read as zero.
    const ModelInfoRecord shortRecord = DdeList{cases[2].entry}.entryAt(0);
    EXPECT_EQ(shortRecord.flags(), 0);
    EXPECT_EQ(shortRecord.numericVendorSerial(), 0);
    EXPECT_EQ(shortRecord.textVendorSerial(), QString());
    EXPECT_EQ(shortRecord.toByteArray().mid(28), QByteArray(22, '\0'));
}

TEST(DdeList, LastFittingModelRecordWinsForTheRecord)
{
    // The cut-off third record does not fit, so the second is the last that counts, for the record
    // and for the id.
    const DdeList list{modelInfo("first", 1) + modelInfo("second", 2) + record(4, 60).left(20)};
    EXPECT_EQ(list.modelInfoLength(0), 50);
    EXPECT_EQ(list.entryAt(0).modelName(), QStringLiteral("second"));
    EXPECT_EQ(list.modelIdAt(0), 2);
}

TEST(DdeList, IndexOutsideTheListIsAnEmptyEntry)
{
    const DdeList list{modelInfo("M", 7)};
    for (int i : {-1, 1, 100}) {
        EXPECT_EQ(list.modelInfoLength(i), 0);
        EXPECT_EQ(list.modelIdAt(i), 0xFFFF);
        EXPECT_TRUE(list.entryAt(i).isZero());
    }
    EXPECT_EQ(list.single(0), list);
    // Unlike the readers above, which treat a bad index as an empty entry, single throws.
    EXPECT_THROW(list.single(1), Exception);
}

TEST(DdeList, SummaryName)
{
    const QByteArray a = modelInfo("Amp", 1), b = modelInfo("Ext", 2);
    // One entry gives its bare name, equal names give name and count, and differing names give
    // nothing. An empty list still gets its count.
    EXPECT_EQ(DdeList{a}.summaryName(), QStringLiteral("Amp"));
    EXPECT_EQ((DdeList{a, a, a}.summaryName()), QStringLiteral("Amp (x3)"));
    EXPECT_EQ((DdeList{a, b, a}.summaryName()), QString());
    EXPECT_EQ(DdeList().summaryName(), QStringLiteral(" (x0)"));
}

namespace {
QStringList s_ddeMessages;
void collectDdeMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    s_ddeMessages.append(msg);
}
} // namespace

TEST(DdeList, ModelIdsOfIncompleteMultiComponentDevices)
{
    const QByteArray a = modelInfo("A", 3), none = record(1, 4);
    // Type 0x86 claims five components and only two entries are there, yet both are answered,
    // 0xFFFF for the one without a model record. For type 0x111 the number must match: two of
    // three below give an empty list and one message.
    EXPECT_EQ((DdeList{a, none}.modelIds(deviceWith(0x86, 5))), (QVector<quint16>{3, 0xFFFF}));
    EXPECT_EQ((DdeList{a, a, a}.modelIds(deviceWith(0x111, 3))), (QVector<quint16>{3, 3, 3}));

    s_ddeMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDdeMessage);
    const QVector<quint16> ids = DdeList{a, a}.modelIds(deviceWith(0x111, 3));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(ids.isEmpty());
    ASSERT_EQ(s_ddeMessages.size(), 1);
    // The two spaces before the 2 belong to the message and must match.
    EXPECT_EQ(s_ddeMessages.first(), QStringLiteral("DDEs incomplete: 3 claimed,  2 received"));
}

TEST(ModelInfoRecord, WritersFillTheLayoutPythonPacks)
{
    struct Case
    {
        QString name;
        const char *packedName; // what struct packs into the 24-byte field
    };
    const QString n30 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    // Names are cut at 24 characters, and one of exactly 24 has no closing zero. The doubled
    // backslash leaves the escape for Python to read, so the expected byte is 0xE4, the Latin-1
    // code of the letter.
    const Case cases[] = {
        {n30.left(23), "ABCDEFGHIJKLMNOPQRSTUVW"},
        {n30.left(24), "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {n30, "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {QStringLiteral("B\u00e4r"), "B\\xe4r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ModelInfoRecord r;
        r.setModelName(c.name);
        r.setModelId(0x1234);
        // 22x packs zeros for the fields not set, 2 + 24 + 2 + 22 = 50, so the writers must leave
        // those bytes zero.
        EXPECT_EQ(r.toByteArray(),
                  pyBytes(QStringLiteral("struct.pack('<BB24sH22x', 4, 50, b'%1', 0x1234)")
                              .arg(QLatin1String(c.packedName))));
        EXPECT_EQ(r.modelName(), c.name.left(24));
    }

    // Each writer alone makes a whole record head; the serial fields sit where the readers look.
    ModelInfoRecord serial;
    serial.setFlags(1);
    // Tag 4 and length 0x32, which is 50, are there after setFlags alone.
    EXPECT_EQ(serial.toByteArray().left(2), QByteArray::fromHex("0432"));
    serial.setNumericVendorSerial(0xBEEF);
    // 21 characters for a field of 18: the last three are dropped.
    serial.setTextVendorSerial(QStringLiteral("SN-0123456789ABCDEFGH"));
    EXPECT_EQ(serial.toByteArray(),
              pyBytes(QStringLiteral("struct.pack('<BB24sHBBH18s', 4, 50, b'', 0, 1, 0, 0xBEEF, "
                                     "b'SN-0123456789ABCDE')")));
    EXPECT_TRUE(serial.hasNumericVendorSerial());
    EXPECT_EQ(serial.numericVendorSerial(), 0xBEEF);
    EXPECT_EQ(serial.textVendorSerial(), QStringLiteral("SN-0123456789ABCDE"));
    // A shorter text clears what a longer one left.
    serial.setTextVendorSerial(QStringLiteral("X"));
    EXPECT_EQ(serial.textVendorSerial(), QStringLiteral("X"));
    // The text starts at 32, so after its one letter the 17 bytes from 33 to the end must be zero.
    EXPECT_EQ(serial.toByteArray().mid(33), QByteArray(17, '\0'));
    // A written record reads back through the scanner.
    EXPECT_EQ(DdeList{serial.toByteArray()}.modelInfoLength(0), 50);
}

TEST(VendorExtensionRecord, PacksFlagsTypeSerialAndVendor)
{
    // 1 + 1 + 4 + 2 + 2 + 1 and 7 bytes of zeros make 18, the length the record states in its
    // second byte.
    EXPECT_EQ(VendorExtensionRecord::build(0x80000101u, 135, 0xA1B2, 7),
              pyBytes(QStringLiteral("struct.pack('<BBIHHB7x', 2, 18, 0x80000101, 135, 0xA1B2, 7)")));
    EXPECT_EQ(VendorExtensionRecord::build(0, 0, 0, 255).size(), 18);
}
