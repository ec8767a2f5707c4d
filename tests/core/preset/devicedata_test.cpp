/*
 * Checks the binary device entry, the firmware version number and the vendor id. Raw entries are
 * described as Python struct fields, packed by packEntry and loaded through dataOf, so the
 * expected layout comes from a source independent of the C++ accessors. The write tests compare
 * whole entries, which also reveals changes to neighbouring fields. Further tests cover lists of
 * several entries, the empty list and copies that must not affect one another.
 */
#include "core/preset/devicedata.h"
#include "core/preset/exception.h"
#include "core/preset/firmwareversionnumber.h"
#include "core/preset/vendorid.h"

#include "tests/core/preset/pybytes.h"

#include <QVariant>

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::pyBytes;

namespace {

// Python struct layout of one entry: type, netmask, diag, fw, serial, protection, lock, gateway, ip,
// features, preset index, component count, variant, reserved, name, vendor, reserved.
const char *const kEntryFormat = "'<HBBIHHHIIIBBB4s32sB2s'";

// fields becomes part of a Python expression, so it must list one value per format item, in order.
// The "<" means little-endian without padding, which makes the sizes add up to 68 bytes, with the
// name at offsets 33 to 64 and the vendor at 65. Short byte strings are filled up with zeros.
QByteArray packEntry(const QString &fields)
{
    return pyBytes(QStringLiteral("struct.pack(%1, %2)").arg(QLatin1String(kEntryFormat), fields));
}

DeviceData dataOf(const QByteArray &entry)
{
    DeviceData d;
    d.appendEntry(entry);
    return d;
}

} // namespace

TEST(DeviceData, ReadsEveryFieldOfTheEntryLayout)
{
    // The fields hold mostly different values, so that a wrong offset shows. Addresses are plain
    // numbers with the first octet on top: 0xC0A80114 is 192.168.1.20. The byte 0xE9 in the name
    // is Latin-1 for é.
    const QByteArray raw = packEntry(QStringLiteral(
        "0x0086, 24, 0x21, 0x01020304, 4711, 0x0006, 0x0001, 0xC0A80101, 0xC0A80114, 0x80000005, 7, 3, 9, "
        "b'resv', b'Caf\\xe9 amp', 10, b'zz'"));
    ASSERT_EQ(raw.size(), DeviceData::EntrySize);
    const DeviceData d = dataOf(raw);
    EXPECT_TRUE(d.isValid());
    EXPECT_EQ(d.deviceTypeId(), 0x86);
    EXPECT_EQ(d.netmaskBits(), 24);
    EXPECT_EQ(d.diagnosticState(), 0x21);
    EXPECT_EQ(d.firmwareVersion(), FirmwareVersionNumber(1, 2, 3, 4));
    EXPECT_EQ(d.serialNumber(), 4711);
    EXPECT_EQ(d.protectionFlags(), 6);
    EXPECT_EQ(d.lockFlags(), 1);
    EXPECT_EQ(d.gateway(), QHostAddress(QStringLiteral("192.168.1.1")));
    EXPECT_EQ(d.ipAddress(), QHostAddress(QStringLiteral("192.168.1.20")));
    EXPECT_EQ(d.featureFlags(), 0x80000005u);
    EXPECT_EQ(d.currentPresetIndex(), 7);
    EXPECT_EQ(d.componentCount(), 3);
    EXPECT_EQ(d.variantId(), 9);
    EXPECT_EQ(d.name(), QString::fromUtf8("Café amp"));
    EXPECT_EQ(quint8(d.vendorId()), 10);
    EXPECT_EQ(d.entry(0), raw);
}

TEST(DeviceData, NameWithoutTerminatorEndsAtItsField)
{
    // The name fills its 32 bytes without a zero, and the vendor byte after it is 0x41, the letter
    // A. Reading one byte too far would therefore add an A to the name.
    const DeviceData d =
        dataOf(packEntry(QStringLiteral("1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, b'', b'N'*32, 0x41, b''")));
    EXPECT_EQ(d.name(), QString(32, QLatin1Char('N')));
}

TEST(DeviceData, RawEntryMustHoldExactly68Bytes)
{
    // An entry that is too long is refused like one that is too short, with the same wording and
    // its own size filled in.
    for (int size : {0, 67, 69}) {
        DeviceData d;
        try {
            d.appendEntry(QByteArray(size, '\0'));
            ADD_FAILURE() << "accepted " << size << " bytes";
        } catch (const SplitOffParseFailed &e) {
            EXPECT_EQ(
                QString::fromUtf8(e.what()),
                QStringLiteral("Failed parsing binary data: Tried reading 68 bytes, but only %1 bytes left")
                    .arg(size));
        }
        // A refused entry must not be added, so the list is still empty.
        EXPECT_FALSE(d.isValid());
    }
    // The first entry is fine and the second is not; one bad entry makes the whole call throw.
    EXPECT_THROW(DeviceData::fromEntries({QByteArray(68, '\0'), QByteArray(12, '\0')}), SplitOffParseFailed);
}

TEST(DeviceData, WritersChangeOnlyTheirFields)
{
    DeviceData d = dataOf(packEntry(QStringLiteral(
        "5, 16, 0, 0, 1, 0x0001, 0, 0x0A000001, 0x0A000002, 0x1, 0, 1, 0, b'abcd', b'old name', 3, b'xy'")));
    // The new name is shorter than "old name", so the leftover bytes have to be cleared; the
    // packed expectation below has zeros there.
    d.setName(QString::fromUtf8("Bühne"));
    // A null address is written as 0.
    d.setIpAddress(QHostAddress());
    d.setGateway(QHostAddress(QStringLiteral("172.16.0.1")));
    d.setNetmaskBits(0x118); // low 8 bits only
    // The protection flags go from 0x0001 to 0x0005 and then to 0x0004: bits are numbered from 0,
    // and a change to one leaves the others alone. The feature flags likewise go from 0x1 to
    // 0x80000000.
    d.setProtectionFlag(2, true);
    d.setProtectionFlag(0, false);
    d.setFeatureFlag(31, true);
    d.setFeatureFlag(0, false);
    d.setVendorId(VendorId(200));
    EXPECT_EQ(d.entry(0), packEntry(QStringLiteral(
                              "5, 0x18, 0, 0, 1, 0x0004, 0, 0xAC100001, 0, 0x80000000, 0, 1, 0, b'abcd', "
                              "'Bühne'.encode('latin-1'), 200, b'xy'")));
    // Whole-field writers, as a device-data notification sets them.
    const DeviceData before = d;
    d.setDeviceTypeId(0xB01A);
    d.setSerialNumber(0xFEDC);
    d.setFeatureFlags(0x12345678);
    EXPECT_EQ(d.entry(0), packEntry(QStringLiteral(
                              "0xB01A, 0x18, 0, 0, 0xFEDC, 0x0004, 0, 0xAC100001, 0, 0x12345678, 0, 1, 0, "
                              "b'abcd', 'Bühne'.encode('latin-1'), 200, b'xy'")));
    EXPECT_EQ(before.deviceTypeId(), 5); // detached
    EXPECT_EQ(d.ipAddress().toIPv4Address(), 0u);
    EXPECT_FALSE(d.ipAddress().isNull()); // an address whose number is 0
    d.setGateway(QHostAddress(QStringLiteral("::1")));
    EXPECT_EQ(d.gateway().toIPv4Address(), 0u);
}

TEST(DeviceData, SetNameAcceptsOnlyShortLatin1Names)
{
    // A name needs 1 to 31 characters, since the 32-byte field keeps one byte for the terminating
    // zero, and each must exist in Latin-1. é does, the euro sign does not.
    const struct
    {
        QString name;
        bool accepted;
    } cases[] = {
        {QString(31, QChar(0xE9)), true},       {QStringLiteral("A"), true},
        {QString(32, QLatin1Char('a')), false}, {QString(), false},
        {QString::fromUtf8("Amp €"), false},
    };
    for (const auto &c : cases) {
        DeviceData d = dataOf(QByteArray(68, '\0'));
        d.setName(QStringLiteral("before"));
        const QByteArray before = d.entry(0);
        if (c.accepted) {
            d.setName(c.name);
            EXPECT_EQ(d.name(), c.name);
            // With 31 characters this is offset 64, the last byte of the name field.
            EXPECT_EQ(d.entry(0).at(33 + c.name.size()), '\0');
        } else {
            try {
                d.setName(c.name);
                ADD_FAILURE() << "accepted " << c.name.toStdString();
            } catch (const IllegalDeviceName &e) {
                EXPECT_EQ(QString::fromUtf8(e.what()),
                          QStringLiteral("Illegal device name \"%1\".").arg(c.name));
            }
            // A refused name leaves the stored entry untouched.
            EXPECT_EQ(d.entry(0), before);
        }
    }
}

TEST(DeviceData, CheckDeviceNameStates)
{
    // The second argument is the field size including the terminator, so a size of 4 admits three
    // characters. Empty text is Intermediate and not Invalid, because typing more can still make
    // it acceptable.
    EXPECT_EQ(checkDeviceName(QString(), 32), QValidator::Intermediate);
    EXPECT_EQ(checkDeviceName(QStringLiteral("abc"), 4), QValidator::Acceptable);
    EXPECT_EQ(checkDeviceName(QStringLiteral("abcd"), 4), QValidator::Invalid);
    EXPECT_EQ(checkDeviceName(QString::fromUtf8("ab€"), 32), QValidator::Invalid);
    EXPECT_EQ(DeviceData::checkName(QString(31, QLatin1Char('x'))), QValidator::Acceptable);
    EXPECT_EQ(DeviceData::checkName(QString(32, QLatin1Char('x'))), QValidator::Invalid);
}

TEST(DeviceData, CopiesDoNotShareWrites)
{
    DeviceData a = dataOf(QByteArray(68, '\0'));
    a.setName(QStringLiteral("first"));
    DeviceData b = a;
    // Taken before b is written to, so it must keep the old name just as a does.
    const DeviceData c = b.component(0);
    b.setName(QStringLiteral("second"));
    b.setVendorId(VendorId(7));
    EXPECT_EQ(a.name(), QStringLiteral("first"));
    EXPECT_EQ(c.name(), QStringLiteral("first"));
    EXPECT_EQ(quint8(a.vendorId()), 0);
    EXPECT_EQ(b.name(), QStringLiteral("second"));
}

TEST(DeviceData, ComponentsAndTheirConsistency)
{
    // The name is inserted last, so a percent sign in it could not be mistaken for one of the
    // other placeholders.
    auto entry = [](const char *name, quint32 fw, int protection, int preset) {
        return packEntry(QStringLiteral("0x111, 0, 0, %1, 0, %2, 0, 0, 0, 0, %3, 3, 0, b'', b'%4', 1, b''")
                             .arg(fw)
                             .arg(protection)
                             .arg(preset)
                             .arg(QLatin1String(name)));
    };
    const DeviceData single = dataOf(entry("main", 0x01000000, 2, 1));
    EXPECT_TRUE(single.firmwareConsistent());
    const auto one = single.componentConsistency();
    EXPECT_TRUE(one.namesEqual);
    EXPECT_EQ(one.protectionFlagsDiffer, 0);
    EXPECT_TRUE(one.currentPresetsEqual);

    const DeviceData same =
        DeviceData::fromEntries({entry("main", 0x01000000, 2, 1), entry("main", 0x01000000, 2, 1)});
    EXPECT_TRUE(same.firmwareConsistent());
    EXPECT_TRUE(same.componentConsistency().namesEqual);

    // The second entry differs in name and protection, the third in firmware, protection and
    // preset. Against the first entry's protection value 2, the 6 differs in bit 0x4 and the 3 in
    // bit 0x1, so the reported mask is 0x5.
    const DeviceData mixed = DeviceData::fromEntries(
        {entry("main", 0x01000000, 2, 1), entry("ext", 0x01000000, 6, 1), entry("main", 0x01000001, 3, 2)});
    EXPECT_EQ(mixed.entryCount(), 3);
    EXPECT_FALSE(mixed.firmwareConsistent());
    const auto c = mixed.componentConsistency();
    EXPECT_FALSE(c.namesEqual);
    EXPECT_EQ(c.protectionFlagsDiffer, 0x4 | 0x1);
    EXPECT_FALSE(c.currentPresetsEqual);

    // A component is a list of its own with a single entry; an index outside the list throws.
    const DeviceData second = mixed.component(1);
    EXPECT_EQ(second.entryCount(), 1);
    EXPECT_EQ(second.name(), QStringLiteral("ext"));
    EXPECT_EQ(second.protectionFlags(), 6);
    EXPECT_THROW(mixed.component(3), Exception);
    EXPECT_THROW(mixed.component(-1), Exception);
}

TEST(DeviceData, EmptyListReadsZeroAndRefusesWrites)
{
    // Reading from an empty list gives zero values, and there is nothing to disagree about the
    // firmware. Writing throws and must not create an entry along the way, hence the repeated
    // check at the end.
    DeviceData empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.deviceTypeId(), 0);
    EXPECT_EQ(empty.name(), QString());
    EXPECT_TRUE(empty.firmwareConsistent());
    EXPECT_THROW(empty.setVendorId(VendorId(1)), Exception);
    EXPECT_THROW(empty.setDeviceTypeId(1), Exception);
    EXPECT_THROW(empty.setSerialNumber(1), Exception);
    EXPECT_THROW(empty.setFeatureFlags(1), Exception);
    EXPECT_THROW(empty.setName(QStringLiteral("x")), Exception);
    EXPECT_THROW(empty.component(0), Exception);
    EXPECT_FALSE(empty.isValid());
}

TEST(FirmwareVersionNumber, ParsesTextForms)
{
    // Text that does not have exactly four parts gives -1 throughout. With four parts, an
    // unreadable one becomes 0 and major is set to -1 as the mark of a failed parse, while the
    // readable rest is kept: "1.x.4.7" gives -1, 0, 4, 7.
    const struct
    {
        const char *text;
        FirmwareVersionNumber expected;
    } cases[] = {
        {"1.0.4.0", {1, 0, 4, 0}},   {"10.20.300.4000", {10, 20, 300, 4000}},
        {"1.0.4", {-1, -1, -1, -1}}, {"1.0.4.0.1", {-1, -1, -1, -1}},
        {"", {-1, -1, -1, -1}},      {"1..4.0", {-1, 0, 4, 0}},
        {"1.x.4.7", {-1, 0, 4, 7}},  {"a.2.3.4", {-1, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        const FirmwareVersionNumber v{QString::fromLatin1(c.text)};
        EXPECT_EQ(v, c.expected) << c.text << " gave " << v.toString().toStdString();
    }
}

TEST(FirmwareVersionNumber, TextWordAndDisplayForms)
{
    const FirmwareVersionNumber v(quint32(0x01020304));
    EXPECT_EQ(v, FirmwareVersionNumber(1, 2, 3, 4));
    EXPECT_EQ(v.toWord(), 0x01020304u);
    EXPECT_EQ(v.toString(), QStringLiteral("1.2.3.4"));
    // The parts are added up and not masked: 256 shifted by 16 bits is 0x01000000, and with major
    // 1 that makes 0x02000000.
    EXPECT_EQ(FirmwareVersionNumber(1, 256, 0, 0).toWord(), 0x02000000u); // spills into major
    EXPECT_EQ(FirmwareVersionNumber(quint32(0xFF000000)).major, 255);

    // The last number picks the suffix: none up to 99, beta from 100 to 127, DEV from 128.
    EXPECT_EQ(FirmwareVersionNumber(1, 2, 3, 99).toDisplayString(), QStringLiteral("1.2.3.99"));
    EXPECT_EQ(FirmwareVersionNumber(1, 2, 3, 100).toDisplayString(), QStringLiteral("1.2.3.100-beta"));
    EXPECT_EQ(FirmwareVersionNumber(1, 2, 3, 127).toDisplayString(), QStringLiteral("1.2.3.127-beta"));
    EXPECT_EQ(FirmwareVersionNumber(1, 2, 3, 128).toDisplayString(), QStringLiteral("1.2.3.128-DEV"));
}

TEST(FirmwareVersionNumber, OrdersLexicographically)
{
    // Minor 10 beats 9 as a number, where comparing text would say otherwise, and the larger later
    // parts of b no longer count.
    const FirmwareVersionNumber a(1, 10, 0, 0), b(1, 9, 255, 255);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a >= b);
    EXPECT_FALSE(a <= b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(FirmwareVersionNumber(-1, 0, 0, 0) < FirmwareVersionNumber(0, 0, 0, 0));
    EXPECT_TRUE(a <= a);
    EXPECT_FALSE(a < a);
}

TEST(FirmwareVersionNumber, TravelsInVariants)
{
    // QMetaType finds a type by name once it has been registered under that name, so the full name
    // with its namespace must be the registered one.
    EXPECT_EQ(QMetaType::type("Ost::FirmwareVersionNumber"), qMetaTypeId<FirmwareVersionNumber>());
    EXPECT_NE(QMetaType::type("Ost::DeviceTypeId"), int(QMetaType::UnknownType));
    const QVariant v = QVariant::fromValue(FirmwareVersionNumber(1, 2, 3, 4));
    EXPECT_EQ(v.value<FirmwareVersionNumber>(), FirmwareVersionNumber(1, 2, 3, 4));
}

TEST(VendorId, DebugTextIsOneToken)
{
    QString spaced;
    // The stream writes to the string through a temporary that ends with the statement. Printing
    // the id must leave the stream's spacing mode as it was: the 5 is set apart here and follows
    // directly under nospace. trimmed drops the blank the stream leaves at the end.
    QDebug(&spaced) << VendorId(10) << 5;
    EXPECT_EQ(spaced.trimmed(), QStringLiteral("VendorId(0x0a) 5"));
    QString tight;
    QDebug(&tight).nospace() << VendorId(255) << 5;
    EXPECT_EQ(tight, QStringLiteral("VendorId(0xff)5"));
}
