/*
 * Pins down the numbers of the input types and how a device's type, feature bits and selection
 * scheme decide which inputs it offers, how they are named and which one is current. Two
 * numberings meet here: input types from 0 to 25, and the coarser kinds 0 Off, 1 Analog, 2 AES and
 * 3 Dante. User presets store placeholder types, which a kind turns into concrete ones. The kinds
 * also fill InputSelectorModel, and the last test reads the current input from raw blocks of a
 * stub device.
 */
#include "logic/presets/inputchoices.h"

#include "logic/presets/inputselectormodel.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/core/device/support/stubdevice.h"
#include "tests/logic/presets/devicefixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using OstTest::device;

namespace {
// The unsigned literal keeps bit 31 well defined; n has to lie between 0 and 31.
constexpr quint32 bit(int n)
{
    return 1u << n;
}
} // namespace

TEST(InputChoices, CaptionsAndKinds)
{
    ASSERT_EQ(Tav::inputTypeCaptions.size(), 26);
    EXPECT_EQ(Tav::inputTypeCaptions.value(0), QStringLiteral("Device Setting 1"));
    EXPECT_EQ(Tav::inputTypeCaptions.value(3), QStringLiteral("Analog 1"));
    EXPECT_EQ(Tav::inputTypeCaptions.value(10), QStringLiteral("Dante 1"));
    EXPECT_EQ(Tav::inputTypeCaptions.value(16), QStringLiteral("Off"));
    EXPECT_EQ(Tav::inputTypeCaptions.value(19), QStringLiteral("Device Setting 3+4"));
    EXPECT_EQ(Tav::inputTypeCaptions.value(25), QStringLiteral("AES 3+4"));
    EXPECT_EQ(Tav::userInputTypes, (QVector<int>{0, 1, 2, 17, 18, 19}));

    // An unknown kind gives a "?" of its own and is not dropped, so names and kinds keep the same
    // positions.
    EXPECT_EQ(Tav::inputKindNames(QByteArray::fromHex("0001020304ff")),
              (QStringList{"Off", "Analog", "AES", "Dante", "?", "?"}));
    const struct
    {
        int type;
        quint32 features;
        // Where kinds are offered, Analog comes first, bit 1 adds AES and bit 2 adds Dante. Types
        // 176, 257 and 64 give an empty list even with these bits set.
        QByteArray kinds;
    } cases[] = {
        {130, 0, QByteArray::fromHex("01")},
        {130, bit(1), QByteArray::fromHex("0102")},
        {130, bit(2), QByteArray::fromHex("0103")},
        {154, bit(1) | bit(2), QByteArray::fromHex("010203")},
        {176, bit(1) | bit(2), QByteArray()},
        {257, bit(1), QByteArray()},
        {64, bit(1), QByteArray()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::deviceInputKinds(device(c.type, 0, c.features)), c.kinds) << c.type;
}

TEST(InputChoices, ChoicesPerTypeAndFeatures)
{
    const struct
    {
        int type;
        quint32 features;
        // For type 157, bit 3 alone adds input 6, but together with bit 0 it adds 3, 4 and 5
        // instead. Bit 0 alone adds nothing.
        QVector<int> ids;
        // The numbers mean different things by type: for 157 they are kinds, so 1 is Analog, while
        // for 273 they are the input types themselves and equal ids.
        QVector<int> choices;
    } cases[] = {
        {64, 0, {3, 4, 5, 10, 11, 14, 12, 13, 15, 16}, {}},
        {72, 0xff, {0}, {}},
        {134, 0xff, {0}, {}},
        {176, 0xff, {0}, {0}},
        {157, bit(3) | bit(0), {0, 1, 2, 3, 4, 5}, {1}},
        {157, bit(3), {0, 1, 2, 6}, {1}},
        {157, bit(0), {0, 1, 2}, {1}},
        {157, bit(3) | bit(1) | bit(2), {0, 1, 2, 6, 7, 8, 9, 10, 11, 14}, {1, 2, 3}},
        {273, 0, {}, {}},
        {273, bit(0) | bit(6), {3, 4, 5}, {3, 4, 5}},
        {273, bit(1) | bit(2), {7, 8, 9, 10, 11, 14}, {7, 8, 9, 10, 11, 14}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.features);
        const Ost::DeviceData d = device(c.type, 0, c.features);
        EXPECT_EQ(Tav::inputChoiceIdsForDeviceType(d), c.ids);
        EXPECT_EQ(Tav::inputChoices(d), c.choices);
    }
    // Scheme 1 names the type-273 choices; the others name their kinds.
    EXPECT_EQ(Tav::inputChoiceNames(device(273, 0, bit(0) | bit(6))),
              (QStringList{"Analog 1", "Analog 2", "Analog 1+2"}));
    // Without bit 6 the three analog inputs shrink to a single one, named without a number.
    EXPECT_EQ(Tav::inputChoiceNames(device(273, 0, bit(0))), (QStringList{"Analog"}));
    EXPECT_EQ(Tav::inputChoiceNames(device(130, 0, bit(2))), (QStringList{"Analog", "Dante"}));
    // An id outside the caption table is shown with its number, so the names stay aligned with the
    // ids.
    EXPECT_EQ(Tav::inputNames({3, 7, 26}, device(130, 0, bit(6))),
              (QStringList{"Analog 1", "AES 1", "? (26)"}));
}

TEST(InputChoices, UserTypesUnderInputKinds)
{
    const struct
    {
        // User type 19, "Device Setting 3+4", under kind 2 becomes 25, "AES 3+4". The last three
        // rows are already concrete types and come back unchanged, even under a kind that does not
        // exist, such as 9.
        int user, kind, concrete;
    } cases[] = {
        {0, 1, 3},   {0, 2, 7},   {0, 3, 10},  {1, 1, 4},   {1, 2, 8},   {1, 3, 11},  {2, 1, 5},
        {2, 2, 9},   {2, 3, 14},  {17, 1, 20}, {17, 2, 23}, {17, 3, 12}, {18, 1, 21}, {18, 2, 24},
        {18, 3, 13}, {19, 1, 22}, {19, 2, 25}, {19, 3, 15}, {5, 2, 5},   {16, 0, 16}, {3, 9, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::inputTypeForUserInput(c.user, c.kind), c.concrete) << c.user << " " << c.kind;

    for (int kind : {0, 4}) {
        // A new capture per pass keeps the messages apart, so the comparison also proves that
        // there is exactly one.
        const OstTest::LogCapture capture;
        EXPECT_EQ(Tav::inputTypeForUserInput(0, kind), 16);
        EXPECT_EQ(capture.all(), QStringList{QStringLiteral("Unsupported userinput %1").arg(kind)});
    }
    const OstTest::LogCapture capture;
    // A concrete type is returned before the kind is looked at, so kind 0 raises no message here.
    Tav::inputTypeForUserInput(3, 0);
    EXPECT_TRUE(capture.all().isEmpty());
}

TEST(InputChoices, ComponentTypesOfSums)
{
    const struct
    {
        int type;
        // A sum gives its two parts, a single input gives itself, and Off gives nothing. The ids
        // follow no formula: 14 is made of 10 and 11, but 15 of 12 and 13.
        QVector<int> parts;
    } cases[] = {
        {2, {0, 1}},    {5, {3, 4}},    {9, {7, 8}}, {14, {10, 11}}, {15, {12, 13}}, {19, {17, 18}},
        {22, {20, 21}}, {25, {23, 24}}, {16, {}},    {3, {3}},       {6, {6}},       {0, {0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tav::componentInputTypes(c.type), c.parts) << c.type;
}

TEST(InputSelectorModel, RowsAndResets)
{
    Tav::InputSelectorModel model;
    EXPECT_EQ(model.rowCount(), 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setInputKinds(QByteArray::fromHex("0103"));
    EXPECT_EQ(resets.count(), 1);
    // Setting the same kinds again must not reset the model; a reset would make attached views
    // drop their selection.
    model.setInputKinds(QByteArray::fromHex("0103"));
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole), QVariant(QStringLiteral("Dante")));
    // The user role carries the kind, 3, and not the row, 1.
    EXPECT_EQ(model.data(model.index(1), Qt::UserRole), QVariant(3));
    EXPECT_FALSE(model.data(model.index(1), Qt::UserRole + 1).isValid());
    // Row 2 does not exist, so the index is invalid and data() has to answer with an empty value.
    EXPECT_FALSE(model.data(model.index(2), Qt::DisplayRole).isValid());
    model.setInputKinds(QByteArray());
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}

namespace {

// Record 8: eight 8-byte routing entries after the header; byte 2 bit 0 active, byte 4 the input type.
QByteArray routingRecord(const QVector<QPair<bool, int>> &entries)
{
    // Two header bytes and eight entries of eight bytes make 66. More than eight entries do not
    // fit.
    QByteArray r(66, '\0');
    r[0] = 8;
    r[1] = 66;
    for (int i = 0; i < entries.size(); ++i) {
        // An inactive entry has another bit set, so a reader that tests the whole byte for
        // non-zero fails. For entry 1 this is byte 12, and its input type is byte 14.
        r[2 + 8 * i + 2] = entries[i].first ? 0x03 : 0x02;
        r[2 + 8 * i + 4] = char(entries[i].second);
    }
    return r;
}

} // namespace

TEST(InputChoices, CurrentInputOfADevice)
{
    EXPECT_EQ(Tav::deviceInputTypeId(nullptr), 0);
    // A missing device is shown as "...", while a device without data reads as "Off", though both
    // give type 0.
    EXPECT_EQ(Tav::deviceInputCaption(nullptr), QStringLiteral("..."));

    OstTest::StubDevice plain; // scheme 0
    plain.data = device(6500);
    EXPECT_EQ(Tav::deviceInputTypeId(&plain), 0);
    EXPECT_EQ(Tav::deviceInputCaption(&plain), QStringLiteral("Off"));
    // Another record stands in front, so the reader has to step over it by its length byte to
    // reach record 1.
    plain.blocks = {QByteArray::fromHex("0203aa01040300")};
    EXPECT_EQ(Tav::deviceInputTypeId(&plain), 3);
    EXPECT_EQ(Tav::deviceInputCaption(&plain), QStringLiteral("Dante"));
    // Only the main component's block counts.
    plain.blocks = {QByteArray(), QByteArray::fromHex("01040200")};
    EXPECT_EQ(Tav::deviceInputTypeId(&plain), 0);

    const struct
    {
        const char *what;
        Ost::DdeList blocks;
        quint32 features;
        // Two active entries give "Automatic" whatever their inputs are. The cut record still
        // claims 66 bytes and is rejected as a whole, although its active first entry lies within
        // the remaining 40.
        QString caption;
    } routed[] = {
        {"no record", {}, 0, "NOT SET"},
        {"none active", {routingRecord({{false, 3}, {false, 7}})}, 0, "NOT SET"},
        {"one active", {routingRecord({{false, 3}, {true, 7}})}, 0, "AES 1"},
        {"Analog 1 without bit 6", {routingRecord({{true, 3}})}, 0, "Analog"},
        {"Analog 1 with bit 6", {routingRecord({{true, 3}})}, 1u << 6, "Analog 1"},
        {"eighth entry", {routingRecord({{}, {}, {}, {}, {}, {}, {}, {true, 10}})}, 0, "Dante 1"},
        {"two active", {routingRecord({{true, 3}, {true, 7}})}, 0, "Automatic"},
        {"overrunning record", {routingRecord({{true, 7}}).left(40)}, 0, "NOT SET"},
    };
    for (const auto &c : routed) {
        OstTest::StubDevice dev; // scheme 1
        dev.data = device(273, 0, c.features);
        dev.blocks = c.blocks;
        EXPECT_EQ(Tav::deviceInputCaption(&dev), c.caption) << c.what;
    }
    OstTest::StubDevice multi; // scheme 2
    multi.data = device(176);
    // Scheme 2 has a fixed caption; no blocks are set on this device.
    EXPECT_EQ(Tav::deviceInputCaption(&multi), QStringLiteral("Multi Channel"));
}
