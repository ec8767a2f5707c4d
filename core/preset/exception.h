#pragma once

// Root and members of the core library's exception family. A member adds only constructors that compose its full
// message; it adds no data and overrides none of what(), raise(), clone(), so that an error thrown in a
// QtConcurrent task reaches the waiting thread as an Ost::Exception with the same message.

#include <QByteArray>
#include <QException>
#include <QString>

namespace Ost {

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

// Errors of JSON configuration files with the path of the offending value.
class ConfigurationErrorJP : public ConfigurationError
{
public:
    explicit ConfigurationErrorJP(const QString &message) : ConfigurationError(Composed{}, message) {}
};

class IllegalDeviceName : public Exception
{
public:
    explicit IllegalDeviceName(const QString &name);
};

OST_DECLARE_EXCEPTION(TreeItemAddressError, Exception)
OST_DECLARE_EXCEPTION(ChildNotFoundError, TreeItemError)
OST_DECLARE_EXCEPTION(FailedChildCreationError, TreeItemError)
OST_DECLARE_EXCEPTION(IllegalChildArraySizeError, TreeItemError)
OST_DECLARE_EXCEPTION(PresetSaveFailed, Exception)
OST_DECLARE_EXCEPTION(TreeItemDataOutOfRange, TreeItemError)
OST_DECLARE_EXCEPTION(IllegalItemData, TreeItemError)
OST_DECLARE_EXCEPTION(PresetDescriptionError, Exception)
OST_DECLARE_EXCEPTION(TreeImportFailure, Exception)
OST_DECLARE_EXCEPTION(PresetListParseFailed, Exception)
OST_DECLARE_EXCEPTION(SplitOffParseFailed, Exception)
OST_DECLARE_EXCEPTION(DuplicateInfoException, Exception)

} // namespace Ost
