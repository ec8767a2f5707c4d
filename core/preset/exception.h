#pragma once

// Root and members of the core library's exception family. A member adds constructors that compose its full
// message and overrides none of what(), raise(), clone(), so that an error thrown in a QtConcurrent task reaches
// the waiting thread as an Ost::Exception with the same message. Only DuplicateInfoException carries data (the two
// clashing entries), which is lost across such a task like the class itself.

#include <QByteArray>
#include <QException>
#include <QString>
#include <QVariant>

namespace Ost {

class JsonPath;

class Exception : public QException
{
public:
    explicit Exception(const QString &message);
    Exception(const Exception &other) = default;
    ~Exception() override;

    const char *what() const noexcept override;
    void raise() const override;
    Exception *clone() const override;

private:
    QByteArray m_message; // UTF-8
};

#define OST_DECLARE_EXCEPTION(Name, Base)                                                                        \
    class Name : public Base                                                                                     \
    {                                                                                                            \
    public:                                                                                                      \
        explicit Name(const QString &message) : Base(message) {}                                                 \
    };

// Base of the errors of tree items; exists only to be caught.
OST_DECLARE_EXCEPTION(TreeItemError, Exception)

// Errors of configuration files: "ConfigurationError: Couldn't parse \"<file>\": <detail>".
class ConfigurationError : public Exception
{
public:
    ConfigurationError(const QString &file, const QString &detail);

protected:
    struct Composed
    {
    };
    // For members that compose a different message of their own.
    ConfigurationError(Composed, const QString &message) : Exception(message) {}
};

class ConfigFileNotFoundError : public ConfigurationError
{
public:
    explicit ConfigFileNotFoundError(const QString &file);
};

// A package or file of a newer format than this program reads: "Found format_version %1, supported is <= %2"
// for the file name "config".
class UnsupportedFormatVersion : public ConfigurationError
{
public:
    UnsupportedFormatVersion(int found, int supported);
};

// Errors of JSON configuration files with the path of the offending value.
class ConfigurationErrorJP : public ConfigurationError
{
public:
    explicit ConfigurationErrorJP(const QString &message) : ConfigurationError(Composed{}, message) {}
    // "ConfigurationError: Couldn't parse \"<path text>\": <detail>".
    ConfigurationErrorJP(const JsonPath &path, const QString &detail);
};

class IllegalDeviceName : public Exception
{
public:
    explicit IllegalDeviceName(const QString &name);
};

// A record of a device's settings block could not be replaced: "Failed to replace extension: %1."; reasons
// "not available", "size mismatch", "current value incomplete".
class ExtensionReplaceFailed : public Exception
{
public:
    explicit ExtensionReplaceFailed(const QString &reason);
};

// "Address \"<address>\" invalid: <reason>".
class TreeItemAddressError : public Exception
{
public:
    explicit TreeItemAddressError(const QString &message) : Exception(message) {}
    TreeItemAddressError(const QString &address, const QString &reason);
};

// "ChildNotFoundError: <type name> has not enough children named <tag>".
class ChildNotFoundError : public TreeItemError
{
public:
    explicit ChildNotFoundError(const QString &message) : TreeItemError(message) {}
    ChildNotFoundError(const QString &typeName, const QString &tag);
};

// "FailedChildCreationError: <type name> could not create <tag>: <reason>".
class FailedChildCreationError : public TreeItemError
{
public:
    explicit FailedChildCreationError(const QString &message) : TreeItemError(message) {}
    FailedChildCreationError(const QString &typeName, const QString &tag, const QString &reason);
};

// "Size <size> forbidden <item tag> > <child tag>, allowed range is <min>..<max>".
class IllegalChildArraySizeError : public TreeItemError
{
public:
    explicit IllegalChildArraySizeError(const QString &message) : TreeItemError(message) {}
    IllegalChildArraySizeError(int size, const QString &itemTag, const QString &childTag, int min, int max);
};

// "Failed to save preset \"<path>\"." is composed by the thrower.
OST_DECLARE_EXCEPTION(PresetSaveFailed, Exception)

// "Illegal value <value> on item of tag <tag>".
class TreeItemDataOutOfRange : public TreeItemError
{
public:
    explicit TreeItemDataOutOfRange(const QString &message) : TreeItemError(message) {}
    TreeItemDataOutOfRange(int value, const QString &tag);
};

// "Illegal data <value text> (<type name>) for item of tag <tag>."
class IllegalItemData : public TreeItemError
{
public:
    explicit IllegalItemData(const QString &message) : TreeItemError(message) {}
    IllegalItemData(const QVariant &value, const QString &tag);
};

// "PresetDescriptionError in <where>: <detail>".
class PresetDescriptionError : public Exception
{
public:
    explicit PresetDescriptionError(const QString &message) : Exception(message) {}
    PresetDescriptionError(const QString &where, const QString &detail);
};
OST_DECLARE_EXCEPTION(TreeImportFailure, Exception)
// A tree that does not fit its binary image: a value too wide for its field, a record area too small.
OST_DECLARE_EXCEPTION(TreeExportFailure, TreeItemError)
// "Failed to parse preset list: <detail>".
class PresetListParseFailed : public Exception
{
public:
    explicit PresetListParseFailed(const QString &detail);
};
// "Failed parsing binary data: Tried reading <requested> bytes, but only <available> bytes left".
class SplitOffParseFailed : public Exception
{
public:
    explicit SplitOffParseFailed(const QString &message) : Exception(message) {}
    SplitOffParseFailed(int requested, int available);
};
// "Duplicate xoverPrest encountered: <first> (<second>)"; keeps both texts for the handler that skips the
// duplicate.
class DuplicateInfoException : public Exception
{
public:
    DuplicateInfoException(const QString &firstText, const QString &secondText);

    QString first;
    QString second;
};

// "Error unprocessing \"<n>\" preset parts: <reason>": joining component presets failed.
class PresetUnprocessingError : public Exception
{
public:
    PresetUnprocessingError(int partCount, const QString &reason);
};

// "Preset \"<preset>\" is not compatible to Device \"<device>\": <reason>".
class PresetIncompatible : public Exception
{
public:
    PresetIncompatible(const QString &presetName, const QString &deviceName, const QString &reason);
};

// An upload scheduler found no free slot: "<scheduler> failed to find free PresetIndex".
class SchedulePresetIdxFailed : public Exception
{
public:
    explicit SchedulePresetIdxFailed(const QString &schedulerName);
};

// Custom-control value encoding: "IllegalCusConValue: <detail>".
class IllegalCusConValue : public Exception
{
public:
    explicit IllegalCusConValue(const QString &detail);
};

} // namespace Ost
