#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace Ost {

// Four-part firmware version. In a device's 32-bit firmware word each part takes one byte, major in the most
// significant one. A version parsed from text is usable exactly when major is not -1.
struct FirmwareVersionNumber
{
    qint32 major = 0;
    qint32 minor = 0;
    qint32 patch = 0;
    qint32 build = 0;

    FirmwareVersionNumber() = default;
    FirmwareVersionNumber(qint32 majorPart, qint32 minorPart, qint32 patchPart, qint32 buildPart);
    explicit FirmwareVersionNumber(quint32 word);
    // "a.b.c.d"; anything else gives -1 in major (and in all parts when the piece count is not four).
    explicit FirmwareVersionNumber(const QString &text);

    // Parts above 255 spill into the next part.
    quint32 toWord() const;
    QString toString() const;
    // toString() plus "-DEV" for build >= 128 or "-beta" for build 100..127.
    QString toDisplayString() const;
};

bool operator==(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b);
bool operator!=(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b);
bool operator<(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b);
bool operator<=(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b);
bool operator>(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b);
bool operator>=(const FirmwareVersionNumber &a, const FirmwareVersionNumber &b);

} // namespace Ost

Q_DECLARE_METATYPE(Ost::FirmwareVersionNumber)
