#include "core/preset/exception.h"

namespace Ost {

Exception::Exception(const QString &message) : m_message(message.toUtf8()) {}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    return m_message.constData();
}

void Exception::raise() const
{
    throw Exception(*this);
}

Exception *Exception::clone() const
{
    return new Exception(*this);
}

ConfigurationError::ConfigurationError(const QString &file, const QString &detail)
    : Exception(QStringLiteral("ConfigurationError: Couldn't parse \"") + file + QStringLiteral("\": ") + detail)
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

} // namespace Ost
