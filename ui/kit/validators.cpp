/*
 * Judges what users type into address, netmask and name fields. The two address validators clean
 * input mask underscores out of a copy, parse it with QHostAddress and judge the 32-bit value; the
 * name validator checks length and Latin-1 encoding. Invalid makes a line edit refuse the change,
 * Intermediate lets the user go on typing.
 */
#include "ui/kit/validators.h"

#include "ui/kit/guihelpers.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTextCodec>

namespace OstGui {

namespace {

QString withoutBlanks(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("___"), QStringLiteral("0"));
    t.remove(QLatin1Char('_'));
    return t;
}

bool isIpv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.toString().isEmpty();
}

} // namespace

QString canonicalIpText(const QString &text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
                       "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    const QRegularExpressionMatch m = dotted.match(text);
    if (!m.hasMatch())
        return text;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m.captured(1).toInt())
        .arg(m.captured(2).toInt())
        .arg(m.captured(3).toInt())
        .arg(m.captured(4).toInt());
}

IpValidator::IpValidator(QObject *parent) : QValidator(parent) {}

QValidator::State IpValidator::validate(QString &input, int &) const
{
    const QHostAddress address(canonicalIpText(withoutBlanks(input)));
    if (!isIpv4(address))
        return Invalid;
    return address.toIPv4Address() == 0 ? Intermediate : Acceptable;
}

NetmaskValidator::NetmaskValidator(QObject *parent) : QValidator(parent) {}

QValidator::State NetmaskValidator::validate(QString &input, int &) const
{
    const QHostAddress address(withoutBlanks(input));
    if (!isIpv4(address))
        return Invalid;
    const quint32 mask = address.toIPv4Address();
    if (mask == 0)
        return Intermediate;
    int ones = 0;
    bool zeroSeen = false;
    // From the top bit down, a one after a zero breaks the run, as in 255.0.255.0.
    for (int bit = 31; bit >= 0; --bit) {
        const bool one = (mask >> bit) & 1u;
        if (one && zeroSeen)
            return Intermediate;
        zeroSeen = zeroSeen || !one;
        ones += one ? 1 : 0;
    }
    return ones >= 1 && ones <= 30 ? Acceptable : Intermediate;
}

NameValidator::NameValidator(int maxLength, QObject *parent) : QValidator(parent), m_maxLength(maxLength) {}

QValidator::State NameValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Intermediate;
    static QTextCodec *latin1 = QTextCodec::codecForName("latin1");
    // The limit itself is excluded: with m_maxLength 16, 15 characters pass and 16 do not.
    if (input.size() < m_maxLength && latin1->canEncode(input))
        return Acceptable;
    return Invalid;
}

void NameValidator::fixup(QString &input) const
{
    Ost::fitLatin1Name(input, m_maxLength);
}

} // namespace OstGui
