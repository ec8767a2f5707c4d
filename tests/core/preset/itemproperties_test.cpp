/*
 * Covers the rules that one item of a preset description applies to its values: default, validity,
 * clean-up, conversion to and from a 32-bit integer, and which child items it may have. Most tests
 * build an ItemProperties object with a type, then set limits, a value list or scaling, and query
 * it. The type decides how those settings are read: a maximum limits the length of a string but
 * the value of a number, and a value list makes an enumeration's value a position. Values without
 * an integer form must raise IllegalItemData.
 */
#include "core/preset/itemproperties.h"

#include "core/preset/exception.h"

#include <QColor>

#include <gtest/gtest.h>

#include <limits>

using namespace Ost;

namespace {

// Positions count from 0, so "Bell" is 4 and the last valid position is 5.
const QStringList kEqTypes = {"Low Pass 6", "High Pass 6", "Low Shelf", "High Shelf", "Bell", "Allpass 12"};

// Returns the error text, or a marker text when nothing is thrown, so a missing exception shows up
// as a plain string mismatch.
QString illegalDataMessage(const ItemProperties &p, const QVariant &v)
{
    try {
        p.binaryValue(v);
    } catch (const IllegalItemData &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(ItemProperties, DefaultValuesFollowTheType)
{
    EXPECT_EQ(ItemProperties("G", "gain", QMetaType::Double).defaultValue(), QVariant(0.0));
    EXPECT_EQ(ItemProperties("M", "mute", QMetaType::Bool).defaultValue(), QVariant(false));
    EXPECT_EQ(ItemProperties("N", "name", QMetaType::QString).defaultValue().userType(), int(QMetaType::QString));
    EXPECT_FALSE(ItemProperties("V", "device", QMetaType::Void).defaultValue().isValid());
    // An enumeration with no value list has no position to offer, so its default is an invalid
    // variant, as for a structure or an unknown type.
    EXPECT_FALSE(ItemProperties("E", "eqtype", ItemProperties::EnumType).defaultValue().isValid());
    EXPECT_FALSE(ItemProperties("U", "u", QMetaType::UnknownType).defaultValue().isValid());
    const QVariant fv = ItemProperties("F", "taps", floatVectorTypeId()).defaultValue();
    EXPECT_EQ(fv.userType(), floatVectorTypeId());
    EXPECT_TRUE(fv.value<FloatVector>().isEmpty());
    // Needs a registered converter from FloatVector to QVariantList; without one the result would
    // be an empty list.
    EXPECT_EQ(QVariant::fromValue(FloatVector{1.f, 2.f}).value<QVariantList>(), (QVariantList{1.f, 2.f}));
    EXPECT_EQ(QMetaType::type("FloatVector"), floatVectorTypeId());
}

TEST(ItemProperties, EnumerationDefaultIsAPosition)
{
    ItemProperties noDefault("E", "eqtype", ItemProperties::EnumType);
    noDefault.setValueList(kEqTypes);
    // With no default set, the first list entry serves as the raw default, and its position 0 as
    // the default value.
    EXPECT_EQ(noDefault.rawDefaultValue(), QVariant("Low Pass 6"));
    EXPECT_EQ(noDefault.defaultValue(), QVariant(0));

    // The default may be set before or after the value list. Both orders have to give 4, so the
    // text can be matched to a position only once both are known.
    ItemProperties before("E", "eqtype", ItemProperties::EnumType);
    before.setDefaultValue("Bell");
    before.setValueList(kEqTypes);
    EXPECT_EQ(before.defaultValue(), QVariant(4));

    ItemProperties after("E", "eqtype", ItemProperties::EnumType);
    after.setValueList(kEqTypes);
    after.setDefaultValue("Bell");
    EXPECT_EQ(after.defaultValue(), QVariant(4));

    ItemProperties unknown("E", "eqtype", ItemProperties::EnumType);
    unknown.setValueList(kEqTypes);
    // The setter accepts a text that is not in the list; the error comes when defaultValue() looks
    // for its position.
    unknown.setDefaultValue("Notch");
    EXPECT_THROW(unknown.defaultValue(), IllegalItemData);
}

TEST(ItemProperties, IndexOfValue)
{
    ItemProperties eq("E", "eqtype", ItemProperties::EnumType);
    eq.setValueList(kEqTypes);
    // Entries of the value list match regardless of case, unlike the alternatives further down.
    EXPECT_EQ(eq.indexOfValue("bell"), 4);
    EXPECT_EQ(eq.indexOfValue("Allpass 12"), 5);

    ItemProperties win("W", "ir-windowing", QMetaType::QString);
    // The second argument maps other spellings to positions in the list, so "false" means entry 0,
    // "off".
    win.setValueList({"off", "on"}, {{"false", 0}, {"true", 1}});
    EXPECT_EQ(win.indexOfValue("false"), 0);
    EXPECT_EQ(win.indexOfValue("true"), 1);
    EXPECT_THROW(win.indexOfValue("False"), IllegalItemData); // alternatives compare exactly
    try {
        win.indexOfValue("maybe");
        FAIL();
    } catch (const IllegalItemData &e) {
        EXPECT_STREQ(e.what(), "Illegal data maybe (QString) for item of tag ir-windowing.");
    }
}

TEST(ItemProperties, IsValidValue)
{
    QStringList channels;
    for (int i = 1; i <= 16; ++i)
        channels << QString::number(i);
    ItemProperties chan("C", "channel", QMetaType::Int);
    chan.setValueList(channels);
    // The list holds texts, so the integer 4 and the text "4" match the same entry.
    EXPECT_TRUE(chan.isValidValue(4));
    EXPECT_TRUE(chan.isValidValue("4"));
    EXPECT_FALSE(chan.isValidValue(17));

    ItemProperties name("Name", "name", QMetaType::QString);
    // For a string the maximum is a number of characters: 22 pass, 23 do not.
    name.setMax(22);
    EXPECT_TRUE(name.isValidValue(QString(22, 'a')));
    EXPECT_FALSE(name.isValidValue(QString(23, 'a')));
    // Three characters are well within the length; the control character alone makes the value
    // invalid.
    EXPECT_FALSE(name.isValidValue(QString("ab") + QChar(0x0001)));

    ItemProperties gain("G", "gain", QMetaType::Double);
    gain.setMin(-80);
    gain.setMax(20);
    // Both limits are inclusive, and a text that reads as a number is checked like one.
    EXPECT_TRUE(gain.isValidValue(-80.0));
    EXPECT_TRUE(gain.isValidValue("20"));
    EXPECT_FALSE(gain.isValidValue(20.5));
    EXPECT_FALSE(gain.isValidValue("loud"));
    // Comparisons with NaN are false, so a test for "below minimum or above maximum" alone would
    // let it through.
    EXPECT_FALSE(gain.isValidValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(gain.isValidValue(QVariant()));

    ItemProperties eq("E", "eqtype", ItemProperties::EnumType);
    eq.setValueList(kEqTypes);
    EXPECT_TRUE(eq.isValidValue(0));
    EXPECT_TRUE(eq.isValidValue(5));
    EXPECT_FALSE(eq.isValidValue(6));
    EXPECT_FALSE(eq.isValidValue(-1));

    ItemProperties device("D", "device", QMetaType::Void);
    // A structure item carries no value, so an invalid variant is the valid one here, while the
    // gain item above refuses it.
    EXPECT_TRUE(device.isValidValue(QVariant()));
}

TEST(ItemProperties, PermittedCharacters)
{
    struct Case
    {
        QString text;
        bool illegal;
        QString sanitized;
    };
    // Tab, line feed and carriage return are allowed; other control characters, Unicode
    // noncharacters and lone surrogates are not. A character outside the 16-bit range takes two
    // QChars but counts as one: the pair for U+1F600 stays whole, and the pair for U+1FFFE becomes
    // a single "?".
    const Case cases[] = {
        {"tab\there\r\n~", false, "tab\there\r\n~"},
        {QString::fromUtf8("Bühne µ€"), false, QString::fromUtf8("Bühne µ€")},
        {QString("a") + QChar(0x0001) + "b", true, "a?b"},
        {QString("a") + QChar(0x007F), true, "a?"},
        {QString(QChar(0xFDD0)), true, "?"},
        {QString(QChar(0xFFFE)), true, "?"},
        {QString::fromUcs4(U"\U0001F600"), false, QString::fromUcs4(U"\U0001F600")},
        {QString::fromUcs4(U"x\U0001FFFE"), true, "x?"},
        {QString("a") + QChar(0xD800) + "b", true, "a?b"}, // unpaired surrogate
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ItemProperties::hasIllegalCharacters(c.text), c.illegal) << c.text.toStdString();
        EXPECT_EQ(ItemProperties::replaceIllegalCharacters(c.text), c.sanitized) << c.text.toStdString();
    }
}

TEST(ItemProperties, SanitizedValue)
{
    ItemProperties freq("F", "frequency", QMetaType::Double);
    freq.setMin(20);
    freq.setMax(24000);
    // A double is clamped to the nearer limit. NaN and text that is no number have no nearer limit
    // and become the minimum.
    EXPECT_EQ(freq.sanitizedValue(10.0), QVariant(20.0));
    EXPECT_EQ(freq.sanitizedValue(30000.0), QVariant(24000.0));
    EXPECT_EQ(freq.sanitizedValue(std::numeric_limits<double>::quiet_NaN()), QVariant(20.0));
    EXPECT_EQ(freq.sanitizedValue("nonsense"), QVariant(20.0));

    ItemProperties count("N", "count", QMetaType::Int);
    count.setMax(100);
    // An integer item is not clamped: 30000 stays although the maximum is 100.
    EXPECT_EQ(count.sanitizedValue(30000), QVariant(30000));

    ItemProperties name("Name", "name", QMetaType::QString);
    name.setMax(3);
    // Five characters remain despite the maximum of 3. Only the illegal character is replaced, so
    // a sanitized string may still fail isValidValue().
    EXPECT_EQ(name.sanitizedValue(QString("ab") + QChar(0x0001) + "cd"), QVariant("ab?cd"));

    ItemProperties win("W", "ir-windowing", QMetaType::QString);
    win.setValueList({"off", "on"}, {{"false", 0}, {"true", 1}});
    // An alternative spelling is replaced by the list entry it stands for. A text that matches
    // nothing is returned unchanged and raises no error.
    EXPECT_EQ(win.sanitizedValue("true"), QVariant("on"));
    EXPECT_EQ(win.sanitizedValue("other"), QVariant("other"));
    EXPECT_EQ(win.sanitizedValue("off"), QVariant("off"));
}

TEST(ItemProperties, BinaryTransformRoundsHalfUp)
{
    ItemProperties p("T", "t", QMetaType::Double);
    p.setFactor(10);
    struct Case
    {
        double value;
        int binary;
    };
    // Halves go up towards positive infinity, not away from zero: -0.25 * 10 = -2.5 gives -2,
    // while 0.25 * 10 = 2.5 gives 3. Rounding with std::round would give -3 for the first.
    const Case cases[] = {{-0.25, -2}, {0.25, 3}, {-0.26, -3}, {0.0, 0}, {0.24, 2}, {-1.5, -15}, {1e8, 1000000000}};
    for (const Case &c : cases)
        EXPECT_EQ(p.binaryValue(c.value), c.binary) << c.value;

    ItemProperties gain("G", "gain", QMetaType::Double);
    gain.setFactor(10);
    gain.setOffset(800);
    // -3.5 * 10 + 800 = 765, and the way back is (765 - 800) / 10.
    EXPECT_EQ(gain.binaryValue(-3.5), 765);
    EXPECT_EQ(gain.variantFromBinaryValue(765), QVariant(-3.5));

    ItemProperties freq("F", "frequency", QMetaType::Double);
    freq.setFactor(2);
    // 1000.3 * 2 = 2000.6 rounds to 2001, which reads back as 1000.5: the round trip keeps the
    // code, not the original value.
    EXPECT_EQ(freq.binaryValue(1000.3), 2001);
    EXPECT_EQ(freq.variantFromBinaryValue(2001), QVariant(1000.5));

    ItemProperties delay("D", "delay", QMetaType::Int);
    // Without a factor or offset the number passes through unchanged. Reading back gives a double
    // even though the item's type is an integer.
    EXPECT_EQ(delay.binaryValue(12), 12);
    EXPECT_EQ(delay.variantFromBinaryValue(12).userType(), int(QMetaType::Double));
    // Both ends of the int range must survive the rounding step.
    EXPECT_EQ(delay.binaryValue(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
    EXPECT_EQ(delay.binaryValue(double(std::numeric_limits<int>::min())), std::numeric_limits<int>::min());
}

TEST(ItemProperties, BinaryFormsOfListsColoursAndFlags)
{
    ItemProperties rate("R", "samplerate", QMetaType::Int);
    rate.setValueList({"44100", "48000", "96000"});
    // With a value list the binary form is the position, not the number: 48000 is entry 1. It
    // comes back as the list's text, and a position past the end gives an invalid variant.
    EXPECT_EQ(rate.binaryValue(48000), 1);
    EXPECT_EQ(rate.variantFromBinaryValue(1), QVariant("48000"));
    EXPECT_FALSE(rate.variantFromBinaryValue(3).isValid());
    EXPECT_THROW(rate.binaryValue(22050), IllegalItemData);

    ItemProperties eq("E", "eqtype", ItemProperties::EnumType);
    eq.setValueList(kEqTypes);
    EXPECT_EQ(eq.binaryValue(4), 4);
    // Writing checks the position against the list but reading does not: 7 comes back as it is,
    // though the list ends at 5.
    EXPECT_THROW(eq.binaryValue(6), IllegalItemData);
    EXPECT_EQ(eq.variantFromBinaryValue(7), QVariant(7));

    ItemProperties flag("M", "mute", QMetaType::Bool);
    EXPECT_EQ(flag.binaryValue(true), 1);
    EXPECT_EQ(flag.binaryValue(false), 0);
    // Any nonzero integer reads as true, so 5 does not come back as 5.
    EXPECT_EQ(flag.variantFromBinaryValue(5), QVariant(true));
    EXPECT_EQ(flag.variantFromBinaryValue(0), QVariant(false));

    ItemProperties colour("C", "colour", QMetaType::QColor);
    // The integer is 0xAARRGGBB with the alpha byte forced to FF, so the alpha of 0x10 is dropped.
    // An invalid colour becomes opaque black, and on reading the alpha byte is ignored too.
    EXPECT_EQ(colour.binaryValue(QColor(0x12, 0x34, 0x56, 0x10)), qint32(0xFF123456u));
    EXPECT_EQ(colour.binaryValue("#abcdef"), qint32(0xFFABCDEFu));
    EXPECT_EQ(colour.binaryValue(QColor()), qint32(0xFF000000u));
    EXPECT_EQ(colour.variantFromBinaryValue(qint32(0x7F123456)), QVariant(QColor(0x12, 0x34, 0x56)));
}

TEST(ItemProperties, ValuesWithoutBinaryFormThrow)
{
    const ItemProperties text("N", "name", QMetaType::QString);
    const ItemProperties structure("D", "device", QMetaType::Void);
    const ItemProperties taps("F", "taps", floatVectorTypeId());
    EXPECT_EQ(illegalDataMessage(text, "abc"), "Illegal data abc (QString) for item of tag name.");
    // An invalid variant has neither a text nor a type name, which leaves the two spaces and the
    // empty brackets.
    EXPECT_EQ(illegalDataMessage(structure, QVariant()), "Illegal data  () for item of tag device.");
    EXPECT_THROW(taps.binaryValue(QVariant::fromValue(FloatVector{1.f})), IllegalItemData);
    // Reading reports the lack of a binary form with an invalid variant, where writing throws.
    EXPECT_FALSE(text.variantFromBinaryValue(1).isValid());
    EXPECT_FALSE(taps.variantFromBinaryValue(1).isValid());
}

// Numbers read from files can be anything; no integer form must come from an undefined cast.
TEST(ItemProperties, NonFiniteAndOutOfRangeNumbersHaveNoBinaryForm)
{
    ItemProperties gain("G", "gain", QMetaType::Double);
    gain.setFactor(10);
    gain.setOffset(800);
    const double cases[] = {1e300,
                            -1e300,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            214748284.8}; // 2147483648 after the transform
    for (double x : cases)
        EXPECT_THROW(gain.binaryValue(x), IllegalItemData) << x;
    // The text form must be held to the same rule: "nan" converts to a double without a conversion
    // error, so only a check on the number itself catches it.
    EXPECT_THROW(gain.binaryValue("nan"), IllegalItemData);
    EXPECT_THROW(gain.binaryValue("loud"), IllegalItemData);
    // The largest value that still fits: 214748284.7 * 10 + 800 = 2147483647. One tenth more is
    // the last failing case above.
    EXPECT_EQ(gain.binaryValue(214748284.7), std::numeric_limits<int>::max());
}

TEST(ItemProperties, FamilyRules)
{
    ItemProperties channel("Channel", "output", QMetaType::Void);
    ItemProperties eq("EQ", "eq", QMetaType::Void);
    ItemProperties gain("Gain", "gain", QMetaType::Double);
    channel.addChildRule(&gain, 1, 1);
    channel.addChildRule(&eq, 3, 10);
    // A second rule for a child already present has no effect: the checks below still find 3 and
    // 10.
    channel.addChildRule(&eq, 0, 99);

    EXPECT_EQ(channel.childRule("eq").maxElements, 10);
    EXPECT_EQ(channel.childRule(&eq).minElements, 3);
    EXPECT_EQ(channel.childProperties("gain"), &gain);
    EXPECT_TRUE(channel.allowsChild("eq"));
    // Children are found by tag, with exact case; "EQ" is the item's name, not its tag.
    EXPECT_FALSE(channel.allowsChild("EQ"));
    // An unknown child gives a rule with a null child and zero limits instead of an error, so
    // callers can test the pointer.
    const FamilyRule none = gain.childRule("eq");
    EXPECT_EQ(none.child, nullptr);
    EXPECT_EQ(none.minElements, 0);
    EXPECT_EQ(none.maxElements, 0);
    EXPECT_EQ(gain.childRule(&eq).child, nullptr);
    // Children appear in the order their rules were added, each as often as its minimum says: gain
    // once, eq three times. The list holds pointers to the same objects, not copies.
    EXPECT_EQ(channel.defaultChildren(), (QList<const ItemProperties *>{&gain, &eq, &eq, &eq}));
}
