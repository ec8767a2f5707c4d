/*
 * Checks the device text and rule helpers in Tav, mostly with tables of inputs and expected
 * results that a loop runs through one expectation. Device data comes from the fixture's byte
 * entries, and a StubDevice carries it, or a connection and online state, to the helpers that take
 * a whole device. Many rows sit in pairs on both sides of a boundary, so moving a threshold in a
 * helper should break one of them. Most loops stream the row's input into the message, because all
 * rows fail at the same source line.
 */
#include "logic/presets/devicetexts.h"

#include "core/preset/tiaddr.h"
#include "logic/presets/vendortable.h"
#include "tests/core/device/support/stubdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <gtest/gtest.h>

using OstTest::device;
using OstTest::fw;

TEST(DeviceTexts, VendorNames)
{
    Tav::VendorTable table;
    table.names.insert(1, QStringLiteral("Own Name"));
    table.names.insert(7, QStringLiteral("Seven"));
    table.prefixes.insert(7, QStringLiteral("SV"));
    // Without a table, 1 and 255 still have fixed names, and the other numbers here fall back to
    // unpadded lower-case hex, so 171 gives 0xab and 5 gives 0x5. A table entry replaces the fixed
    // name, as 1 shows. The second text comes from prefixes alone, so 1 has a name there but an
    // empty text.
    const struct
    {
        const Tav::VendorTable *table;
        int vendor;
        QString name;
        QString text;
    } cases[] = {
        {nullptr, 171, "0xab", ""},    {nullptr, 5, "0x5", ""},     {nullptr, 1, "Quendal", ""},
        {nullptr, 255, "NOT SET", ""}, {&table, 1, "Own Name", ""}, {&table, 7, "Seven", "SV"},
        {&table, 255, "NOT SET", ""},  {&table, 0, "0x0", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Tav::vendorName(c.table, quint8(c.vendor)), c.name) << c.vendor;
        EXPECT_EQ(Tav::vendorText(c.table, quint8(c.vendor)), c.text) << c.vendor;
    }
}

TEST(DeviceTexts, DiagnosticTexts)
{
    const QString discover = QStringLiteral("Device failed to discover other components.");
    // Known bits give one sentence each, in bit order, and a bit without a sentence adds a line
    // showing the whole byte. 0x41 sets bits 0 and 6: bit 0 has a sentence, bit 6 does not, so
    // both kinds appear. 0x3d sets bits 0, 2, 3, 4 and 5, which all have sentences, so the binary
    // line is absent.
    const struct
    {
        quint8 state;
        QStringList texts;
    } cases[] = {
        {0x00, {}},
        {0x41, {discover, "Device reports diagnostic state 0b01000001"}},
        {0x3d,
         {discover, "The current preset on device is not appropriate for its type.",
          "Device reports an inconsistent flash state.", "Device is currently set to maintenance mode.",
          "Device is in emergency mode."}},
        {0x02, {"Device reports diagnostic state 0b00000010"}},
        {0x80, {"Device reports diagnostic state 0b10000000"}},
    };
    for (const auto &c : cases) {
        OstTest::DeviceFields fields;
        fields.diagnostic = c.state;
        EXPECT_EQ(Tav::deviceDiagnosticTexts(device(fields)), c.texts) << int(c.state);
    }
    // Both entries share type 273 and a zero diagnostic byte and differ only in name, so the
    // inconsistency sentence must be the sole result.
    OstTest::DeviceFields main;
    main.type = 273;
    OstTest::DeviceFields other = main;
    other.name = QStringLiteral("other");
    const Ost::DeviceData differing =
        Ost::DeviceData::fromEntries({OstTest::deviceEntry(main), OstTest::deviceEntry(other)});
    EXPECT_EQ(Tav::deviceDiagnosticTexts(differing),
              QStringList{QStringLiteral("Device name is inconsistent among components.")});
    EXPECT_TRUE(Tav::deviceDiagnosticTexts(Ost::DeviceData()).isEmpty());
}

TEST(DeviceTexts, SmallTables)
{
    // An absent version and the stored value 255 are different cases with different texts; 254 is
    // the highest number still shown as a version.
    EXPECT_EQ(Tav::presetLibVersionText(std::nullopt), QStringLiteral("-"));
    EXPECT_EQ(Tav::presetLibVersionText(quint8(255)), QStringLiteral("invalid"));
    EXPECT_EQ(Tav::presetLibVersionText(quint8(0)), QStringLiteral("v0"));
    EXPECT_EQ(Tav::presetLibVersionText(quint8(254)), QStringLiteral("v254"));

    EXPECT_TRUE(Tav::type273FlagBit4(device(273, 0, 0x10)));
    // 0xef sets every bit of the low byte except bit 4, which shows that the neighbouring bits
    // have no influence.
    EXPECT_FALSE(Tav::type273FlagBit4(device(273, 0, 0xef)));
    EXPECT_FALSE(Tav::type273FlagBit4(device(130, 0, 0x10)));

    // The result is the low byte of the record, 0x1234 giving 0x34, and only for vendor 29, type
    // 273 and exactly one record. The other rows each break one of these conditions and expect
    // 255.
    const struct
    {
        Ost::DeviceModelKey key;
        int byte;
    } keys[] = {
        {{Ost::VendorId(29), 273, {0x1234}}, 0x34}, {{Ost::VendorId(29), 273, {1, 2}}, 255},
        {{Ost::VendorId(29), 273, {}}, 255},        {{Ost::VendorId(28), 273, {5}}, 255},
        {{Ost::VendorId(29), 257, {5}}, 255},
    };
    for (const auto &k : keys)
        EXPECT_EQ(Tav::type273RecordByte(k.key), k.byte);

    EXPECT_EQ(Tav::amp2DemoModelKey, Ost::DeviceModelKey(Ost::VendorId(4), 176, {1}));

    using Index = Ost::PresetInfoList::Index;
    // Variants 0 to 2 each get one accepted and one refused index; variant 2, for instance, takes
    // 15 as the last number but not 16. Variants 3 and -1 expect false.
    const struct
    {
        Index index;
        int variant;
        bool user;
    } flags[] = {
        {{3, 0, 0}, 0, true},  {{3, 0, 1}, 0, false},  {{3, 1, 1}, 1, true},  {{3, 0, 0}, 1, false},
        {{3, 0, 15}, 2, true}, {{3, 0, 16}, 2, false}, {{3, 1, 0}, 3, false}, {{3, 1, 0}, -1, false},
    };
    for (const auto &f : flags)
        EXPECT_EQ(Tav::testFlagByKind(f.index, f.variant), f.user) << f.variant << " " << int(f.index.bank);
}

TEST(DeviceTexts, ComponentNames)
{
    using C = Tav::ComponentName;
    // The same bit means different things by type: bit 0 is Dante on 176, Analog on 273 and Analog
    // 2 on 130. An empty expected value is a default ComponentName, wanted for bits without a
    // name, such as 9 on 157, and for types 134 and 257.
    const struct
    {
        int type, bit;
        C expected;
    } cases[] = {
        {176, 0, {"Dante", true, true, true}},
        {176, 1, {}},
        {273, 0, {"Analog", true, false, true}},
        {273, 2, {"Dante", true, true, true}},
        {273, 3, {"AES Out", true, false, false}},
        {273, 4, {"Analog|AES Switch", true, false, false}},
        {273, 6, {"Analog 2", true, false, true}},
        {273, 7, {}},
        {130, 0, {"Analog 2", true, false, true}},
        {154, 3, {"SR Converter", true, false, true}},
        {157, 7, {"Input Shift", true, false, false}},
        {157, 8, {"DSP v4", true, true, false}},
        {157, 9, {}},
        {134, 0, {}},
        {257, 0, {}},
    };
    for (const auto &c : cases) {
        const C got = Tav::componentName(c.type, c.bit);
        // EXPECT_TRUE on a comparison does not print the operands, so the message adds the name
        // that came back.
        EXPECT_TRUE(got == c.expected) << c.type << " " << c.bit << " " << got.name.toStdString();
    }
}

TEST(DeviceTexts, UserPresetAddresses)
{
    const Ost::TIAddr stereoLink{"device", 0, "output", 1, "stereo-link", 0};
    const Ost::TIAddr gain{"output", 0, "gain", 0};
    const Ost::TIAddr stereoLinkBelowOutput{"output", 1, "stereo-link", 0};
    const Ost::TIAddr delay{"output", 0, "delay", 0};
    const Ost::TIAddr delay192{"output", 0, "delay192", 0};
    const struct
    {
        Ost::DeviceData device;
        Ost::TIAddr address;
        bool user;
    } cases[] = {
        {device(130, fw(1, 0, 3, 2)), stereoLinkBelowOutput, false},
        {device(130, fw(1, 0, 3, 3)), stereoLinkBelowOutput, true},
        {device(154, fw(0, 101, 0, 0)), stereoLinkBelowOutput, true},
        {device(130, fw(1, 0, 3, 2)), gain, true},
        {device(130, fw(1, 0, 3, 3)), gain, true},
        {device(130, fw(1, 0, 3, 2)), stereoLink, false},
        {device(130, fw(1, 0, 3, 3)), stereoLink, true},
        {device(130, fw(1, 0, 3, 3)), Ost::TIAddr{"device", 0, "output", 0, "gain", 0}, true},
        {device(176), Ost::TIAddr{"device", 0, "output", 0, "delay192", 0}, true},
        {device(176), Ost::TIAddr{"device", 0, "output", 0, "delay", 0}, false},
        {device(176), Ost::TIAddr{"device", 0}, false},
        {device(176), Ost::TIAddr{"output", 0, "device", 0}, false},
        {device(176), delay, false},
        {device(176), delay192, true},
        {device(130, fw(1, 0, 3, 3)), delay, true},
        {device(130, fw(1, 0, 3, 3)), delay192, false},
        {device(130, fw(1, 0, 3, 3)), Ost::TIAddr(), false},
        {device(176), Ost::TIAddr(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::isUserPresetAddress(c.address, c.device), c.user)
            << c.address.toString().toStdString() << " type " << c.device.deviceTypeId();

    const Ost::TIAddr parent{"output", 0};
    const Ost::TIAddr eq{"eq", 2};
    using Ost::ChangeType;
    // The first two calls are the accepted forms, and each refusal below changes a single argument
    // of the Add call: the change type, the parent, the child or the device type.
    EXPECT_TRUE(Tav::isUserEqChange(parent, ChangeType::Add, eq, device(176)));
    EXPECT_TRUE(Tav::isUserEqChange(parent, ChangeType::Remove, eq, device(176)));
    EXPECT_FALSE(Tav::isUserEqChange(parent, ChangeType::Other, eq, device(176)));
    EXPECT_FALSE(Tav::isUserEqChange(Ost::TIAddr(), ChangeType::Add, eq, device(176)));
    EXPECT_FALSE(Tav::isUserEqChange(parent, ChangeType::Add, Ost::TIAddr{"filter", 0}, device(176)));
    EXPECT_FALSE(Tav::isUserEqChange(parent, ChangeType::Add, eq, device(130)));
    EXPECT_FALSE(Tav::isUserEqChange(parent, ChangeType::Add, Ost::TIAddr(), device(176)));
}

TEST(DeviceTexts, StateOfADevice)
{
    OstTest::StubDevice dev;
    EXPECT_EQ(Tav::deviceStateText(dev), QStringLiteral("Virtual"));
    dev.connection = Ost::ConnectionInfo(QHostAddress(QStringLiteral("127.0.0.7")));
    EXPECT_EQ(Tav::deviceStateText(dev), QStringLiteral("127.0.0.7"));
    dev.connection = Ost::ConnectionInfo::fromPortLocation(QStringLiteral("/tmp/x/ttyA"));
    EXPECT_EQ(Tav::deviceStateText(dev), QStringLiteral("ttyA"));
    // One cleared bit out of two is enough for Offline, and it wins over the port connection that
    // is still set.
    dev.online = QBitArray(2, true);
    dev.online.clearBit(1);
    EXPECT_EQ(Tav::deviceStateText(dev), QStringLiteral("Offline"));
}

TEST(DeviceTexts, ProblemsOfADevice)
{
    EXPECT_TRUE(Tav::devicePresetLibraryProblems(nullptr).isEmpty());
    EXPECT_EQ(Tav::htmlListOrSingle(nullptr), QString());

    OstTest::StubDevice dev;
    OstTest::DeviceFields fields;
    // The entry is built from the fields at the time of the call, so dev.data has to be assigned
    // again after each change to them.
    dev.data = device(fields);
    EXPECT_EQ(Tav::htmlListOrSingle(&dev), QString());
    fields.diagnostic = 0x10;
    dev.data = device(fields);
    EXPECT_EQ(Tav::devicePresetLibraryProblems(&dev),
              QStringList{QStringLiteral("Device is currently set to maintenance mode.")});
    EXPECT_EQ(Tav::htmlListOrSingle(&dev), QStringLiteral("Device is currently set to maintenance mode."));
    // 0x41 yields two problems, which switches the output from the bare sentence seen with 0x10 to
    // an HTML list.
    fields.diagnostic = 0x41;
    dev.data = device(fields);
    EXPECT_EQ(Tav::htmlListOrSingle(&dev),
              QStringLiteral("<ul><li>Device failed to discover other components.</li>"
                             "<li>Device reports diagnostic state 0b01000001</li></ul>"));
}

TEST(DeviceTexts, HardwareFeaturesByFirmware)
{
    EXPECT_EQ(Tav::deviceHardwareFeatures(nullptr), 0u);
    const struct
    {
        int type;
        quint32 firmware;
        quint32 features;
    } cases[] = {
        {155, OstTest::fw(1, 0, 3, 9), 0xFF},  {155, OstTest::fw(1, 0, 4, 0), 0x1FF},
        {128, OstTest::fw(0, 9, 0, 0), 0xFF},  {157, OstTest::fw(2, 0, 0, 0), 0x1FF},
        {134, OstTest::fw(1, 0, 3, 9), 0x1FF}, {154, OstTest::fw(0, 1, 0, 0), 0x1FF},
        {176, OstTest::fw(0, 1, 0, 0), 0x1FF},
    };
    for (const auto &c : cases) {
        OstTest::StubDevice dev;
        dev.data = device(c.type, c.firmware, 0x1FF);
        EXPECT_EQ(Tav::deviceHardwareFeatures(&dev), c.features) << c.type << " " << Qt::hex << c.firmware;
    }
}
