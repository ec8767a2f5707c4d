/*
 * Pins the numeric value of each input type to its name, and checks that the enum works inside
 * Qt's variant system. The values matter because they serve as plain integers elsewhere, for
 * example as the type byte of an input priority entry.
 */
#include "core/preset/inputtype.h"

#include <QSequentialIterable>
#include <QVariant>

#include <gtest/gtest.h>

#include <stdexcept>

using Ost::Inputtype;

TEST(Inputtype, NamesAndDebugOutput)
{
    const char *const names[] = {
        "User1",       "User2",       "UserSum", "Analog1", "Analog2", "AnalogSum", "AnalogDrc",
        "Aes1",        "Aes2",        "AesSum",  "Rariza1", "Rariza2", "Rariza3",   "Rariza4",
        "RarizaSum12", "RarizaSum34", "Off",     "User3",   "User4",   "UserSum34", "Analog3",
        "Analog4",     "AnalogSum34", "Aes3",    "Aes4",    "AesSum34"};
    // The position in names is the enum value, so a wrong count must stop the test before the loop
    // indexes the array.
    ASSERT_EQ(int(std::size(names)), Ost::InputtypeCount);
    for (int i = 0; i < Ost::InputtypeCount; ++i) {
        EXPECT_STREQ(Ost::inputtypeName(i), names[i]);
        QString text;
        // The temporary QDebug is destroyed at the end of the statement, which completes the text.
        // The trailing space belongs to the expected output.
        QDebug(&text) << Inputtype(i);
        EXPECT_EQ(text, QStringLiteral("E::Inputtype(%1) ").arg(QLatin1String(names[i])));
    }
    EXPECT_THROW(Ost::inputtypeName(26), std::out_of_range);
    EXPECT_THROW(Ost::inputtypeName(-1), std::out_of_range);
}

TEST(Inputtype, ListsTravelInVariantsAndReadAsInts)
{
    const int id = Ost::inputtypeMetaTypeId();
    EXPECT_EQ(QMetaType::typeName(id), QByteArray("Ost::Inputtype"));
    // Looking a type up by name gives no valid id unless it is registered under exactly this
    // spelling.
    EXPECT_EQ(QMetaType::type("QList<Ost::Inputtype>"), qMetaTypeId<QList<Inputtype>>());
    EXPECT_EQ(QMetaType::type("QVector<Ost::Inputtype>"), qMetaTypeId<QVector<Inputtype>>());

    const QVariant list = QVariant::fromValue(QList<Inputtype>{Inputtype::Analog1, Inputtype::Off});
    const QVariant vector = QVariant::fromValue(QVector<Inputtype>{Inputtype::Aes2, Inputtype::AesSum34});
    const struct
    {
        QVariant value;
        QList<int> ints;
    } cases[] = {{list, {3, 16}}, {vector, {8, 25}}};
    for (const auto &c : cases) {
        ASSERT_TRUE(c.value.canConvert<QVariantList>());
        QList<int> ints;
        // Walks both container types without naming the element type; the enum elements convert to
        // int, so Aes2 reads as 8.
        for (const QVariant &v : c.value.value<QSequentialIterable>())
            ints.append(v.toInt());
        EXPECT_EQ(ints, c.ints);
    }
}
