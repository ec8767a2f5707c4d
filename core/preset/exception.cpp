/*
 * Composes the message texts of the library's exceptions and implements the storing, copying and
 * rethrowing they share. Derived constructors format their arguments and pass the text upwards
 * until Exception keeps it as bytes. From then on the text is fixed, and what() merely points into
 * it.
 */
#include "core/preset/exception.h"

#include "core/preset/jsonreaders.h"

namespace Ost {

Exception::Exception(const QString &message) : m_message(message.toUtf8()) {}

Exception::~Exception() = default;

// The pointer refers to this object's own bytes, so it is valid only as long as the exception
// lives and the text must be copied to be kept longer.
const char *Exception::what() const noexcept
{
    return m_message.constData();
}

// Throws a copy of the base part only. A ChildNotFoundError raised this way is caught by a handler
// for Exception, but no longer by one for ChildNotFoundError or TreeItemError.
void Exception::raise() const
{
    throw Exception(*this);
}

// The copy is allocated with new and belongs to the caller. Like raise(), it keeps the message but
// not the derived class.
Exception *Exception::clone() const
{
    return new Exception(*this);
}

// Joined with plus signs rather than arg(), so a "%1" inside a file name or detail stays as it is.
ConfigurationError::ConfigurationError(const QString &file, const QString &detail)
    : Exception(QStringLiteral("ConfigurationError: Couldn't parse \"") + file + QStringLiteral("\": ") + detail)
{
}

UnsupportedFormatVersion::UnsupportedFormatVersion(int found, int supported)
    : ConfigurationError(QStringLiteral("config"),
                         QStringLiteral("Found format_version %1, supported is <= %2").arg(found).arg(supported))
{
}

ConfigFileNotFoundError::ConfigFileNotFoundError(const QString &file)
    : ConfigurationError(file, QStringLiteral("Failed to open config file"))
{
}

IllegalDeviceName::IllegalDeviceName(const QString &name)
    : Exception(QStringLiteral("Illegal device name \"%1\".").arg(name))
{
}

// A field width of 0 means no padding, so the fill character has no effect on the text.
ExtensionReplaceFailed::ExtensionReplaceFailed(const QString &reason)
    : Exception(QStringLiteral("Failed to replace extension: %1.").arg(reason, 0, QLatin1Char(' ')))
{
}

ConfigurationErrorJP::ConfigurationErrorJP(const JsonPath &path, const QString &detail)
    : ConfigurationError(path.toString(), detail)
{
}

SplitOffParseFailed::SplitOffParseFailed(int requested, int available)
    : Exception(QStringLiteral("Failed parsing binary data: Tried reading %1 bytes, but only %2 bytes left")
                    .arg(requested)
                    .arg(available))
{
}

PresetListParseFailed::PresetListParseFailed(const QString &detail)
    : Exception(QStringLiteral("Failed to parse preset list: %1").arg(detail))
{
}

// The message is built from the parameters, because the base is constructed before the members
// first and second exist.
DuplicateInfoException::DuplicateInfoException(const QString &firstText, const QString &secondText)
    : Exception(QStringLiteral("Duplicate xoverPrest encountered: %1 (%2)").arg(firstText, secondText)),
      first(firstText), second(secondText)
{
}

TreeItemAddressError::TreeItemAddressError(const QString &address, const QString &reason)
    : Exception(QStringLiteral("Address \"%1\" invalid: %2").arg(address, reason))
{
}

ChildNotFoundError::ChildNotFoundError(const QString &typeName, const QString &tag)
    : TreeItemError(QStringLiteral("ChildNotFoundError: %1 has not enough children named %2").arg(typeName, tag))
{
}

FailedChildCreationError::FailedChildCreationError(const QString &typeName, const QString &tag,
                                                   const QString &reason)
    : TreeItemError(QStringLiteral("FailedChildCreationError: %1 could not create %2: %3").arg(typeName, tag, reason))
{
}

// The numbers become strings because the form of arg() that fills all markers at once takes only
// strings. Size 9 with tags "a" and "b" and limits 1 and 8 gives "Size 9 forbidden a > b, allowed
// range is 1..8".
IllegalChildArraySizeError::IllegalChildArraySizeError(int size, const QString &itemTag, const QString &childTag,
                                                       int min, int max)
    : TreeItemError(QStringLiteral("Size %1 forbidden %2 > %3, allowed range is %4..%5")
                        .arg(QString::number(size), itemTag, childTag, QString::number(min), QString::number(max)))
{
}

TreeItemDataOutOfRange::TreeItemDataOutOfRange(int value, const QString &tag)
    : TreeItemError(QStringLiteral("Illegal value %1 on item of tag %2").arg(QString::number(value), tag))
{
}

// An invalid variant has no type name, so an empty text is used and the parentheses in the message
// stay empty.
IllegalItemData::IllegalItemData(const QVariant &value, const QString &tag)
    : TreeItemError(QStringLiteral("Illegal data %1 (%2) for item of tag %3.")
                        .arg(value.toString(), QString::fromLatin1(value.isValid() ? value.typeName() : ""), tag))
{
}

PresetDescriptionError::PresetDescriptionError(const QString &where, const QString &detail)
    : Exception(QStringLiteral("PresetDescriptionError in %1: %2").arg(where, detail))
{
}

IllegalCusConValue::IllegalCusConValue(const QString &detail)
    : Exception(QStringLiteral("IllegalCusConValue: %1").arg(detail))
{
}

PresetUnprocessingError::PresetUnprocessingError(int partCount, const QString &reason)
    : Exception(QStringLiteral("Error unprocessing \"%1\" preset parts: %2").arg(QString::number(partCount), reason))
{
}

SchedulePresetIdxFailed::SchedulePresetIdxFailed(const QString &schedulerName)
    : Exception(QStringLiteral("%1 failed to find free PresetIndex").arg(schedulerName))
{
}

// All three texts are inserted in a single pass, so a preset name containing "%2" is not mistaken
// for the place of the device name.
PresetIncompatible::PresetIncompatible(const QString &presetName, const QString &deviceName, const QString &reason)
    : Exception(
          QStringLiteral("Preset \"%1\" is not compatible to Device \"%2\": %3").arg(presetName, deviceName, reason))
{
}

} // namespace Ost
