#pragma once

// Validators of the address and name fields. The address fields use an input template whose blank is "_".

#include <QValidator>

namespace OstGui {

// Four dotted numbers from 0 to 255 written without leading zeros; any other text unchanged.
QString canonicalIpText(const QString &text);

// An IPv4 address; 0.0.0.0 is Intermediate.
class IpValidator : public QValidator
{
    Q_OBJECT
public:
    explicit IpValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

// A contiguous IPv4 netmask of 1 to 30 bits; other netmask texts are Intermediate.
class NetmaskValidator : public QValidator
{
    Q_OBJECT
public:
    explicit NetmaskValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

// A Latin-1 name shorter than maxLength characters.
class NameValidator : public QValidator
{
    Q_OBJECT
public:
    explicit NameValidator(int maxLength, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int maxLength) { m_maxLength = maxLength; }

private:
    int m_maxLength;
};

} // namespace OstGui
