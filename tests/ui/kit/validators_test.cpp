/*
 * Checks the input validators as a line edit would use them, by the state they give to a whole
 * text. Acceptable can be submitted, Intermediate may still be typed on, and Invalid is refused.
 * The netmasks are compared with those of Python's ipaddress module.
 */
#include "ui/kit/validators.h"

#include "tests/ui/kit/pythonlines.h"

#include <gtest/gtest.h>

namespace {

// validate() takes its arguments by reference and may change them, so it works on a copy and only
// the state is returned.
QValidator::State check(const QValidator &v, const QString &text)
{
    QString t = text;
    int pos = 0;
    return v.validate(t, pos);
}

} // namespace

TEST(IpValidator, AddressesWithBlanksAndLeadingZeros)
{
    const struct
    {
        const char *text;
        QValidator::State state;
    } cases[] = {
        {"192.168.001.010", QValidator::Acceptable},
        {"192.168.___.___", QValidator::Acceptable},
        {"192.168.1.1_", QValidator::Acceptable},
        {"0.0.0.0", QValidator::Intermediate},
        {"___.___.___.___", QValidator::Intermediate},
        {"256.1.1.1", QValidator::Invalid},
        {"", QValidator::Invalid},
        {"::1", QValidator::Invalid},
    };
    OstGui::IpValidator v;
    for (const auto &c : cases)
        EXPECT_EQ(check(v, QString::fromLatin1(c.text)), c.state) << c.text;
    EXPECT_EQ(OstGui::canonicalIpText(QStringLiteral("010.001.000.001")), QStringLiteral("10.1.0.1"));
    EXPECT_EQ(OstGui::canonicalIpText(QStringLiteral("10.1.0.256")), QStringLiteral("10.1.0.256"));
}

TEST(NetmaskValidator, ContiguousMasksOfOneToThirtyBitsAgainstPython)
{
    const QByteArrayList masks = OstTest::pythonLines(QStringLiteral(
        "import ipaddress\nfor n in range(33): print(ipaddress.ip_network('0.0.0.0/%d' % n).netmask)"));
    ASSERT_EQ(masks.size(), 33);
    OstGui::NetmaskValidator v;
    // The lengths 0, 31 and 32 are contiguous masks too, but only count as Intermediate.
    for (int bits = 0; bits <= 32; ++bits) {
        const QValidator::State expected =
            bits >= 1 && bits <= 30 ? QValidator::Acceptable : QValidator::Intermediate;
        EXPECT_EQ(check(v, QString::fromLatin1(masks[bits])), expected) << masks[bits].constData();
    }
    EXPECT_EQ(check(v, QStringLiteral("255.0.255.0")), QValidator::Intermediate);
    EXPECT_EQ(check(v, QStringLiteral("255.255.___.___")), QValidator::Acceptable);
    EXPECT_EQ(check(v, QStringLiteral("255.255.255.x")), QValidator::Invalid);
}

TEST(NameValidator, Latin1NamesShorterThanTheMaximum)
{
    OstGui::NameValidator v(19);
    const QString eighteen = QStringLiteral("B\u00fchne links 123456");
    ASSERT_EQ(eighteen.size(), 18);
    EXPECT_EQ(check(v, eighteen), QValidator::Acceptable);
    EXPECT_EQ(check(v, eighteen + QLatin1Char('x')), QValidator::Invalid);
    EXPECT_EQ(check(v, QString()), QValidator::Intermediate);
    EXPECT_EQ(check(v, QStringLiteral("Stage \u20ac")), QValidator::Invalid);

    QString longName = eighteen + QStringLiteral("xyz");
    // fixup() cuts the 21 characters to 18, the longest length that passes, and puts a question
    // mark in place of a character outside Latin-1.
    v.fixup(longName);
    EXPECT_EQ(longName, eighteen);
    QString euro = QStringLiteral("Stage \u20ac");
    v.fixup(euro);
    EXPECT_EQ(euro, QStringLiteral("Stage ?"));
}
