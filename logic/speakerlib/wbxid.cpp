/*
 * Checks, expands and reads dotted ids. A single id is read in two steps: a leading "~." is first
 * replaced by the package's own id, and only then is the full text validated. The rules themselves
 * sit in Ost::matchesNamePattern, whose result becomes a message only when the reader throws.
 */
#include "logic/speakerlib/wbxid.h"

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"

#include <QDebugStateSaver>
#include <QHash>

#include <mutex>

WbxId::ValidationResult WbxId::validate(const QString &id, const QString &ownId)
{
    // The cast holds only while both sides use the same numbers; message() gives an empty text for
    // a value outside the enum.
    return static_cast<ValidationResult>(Ost::matchesNamePattern(id, ownId));
}

QString WbxId::message(ValidationResult result, const QString &id)
{
    switch (result) {
    case Okay:
        return QString();
    case IdTooLong:
        return QStringLiteral("Id \"%1\" too long (max 31 chars)").arg(id);
    case IdEmpty:
        return QStringLiteral("Id must not be empty");
    case IllegalChars:
        return QStringLiteral("Id \"%1\" contains illegal characters (allowed are [a-zA-Z0-9_.+-])").arg(id);
    case SectionTooLong:
        return QStringLiteral("Id \"%1\" contains overly long section(s) (max 15 chars)").arg(id);
    case SectionEmpty:
        return QStringLiteral("Id \"%1\" contains empty section(s)").arg(id);
    case BrandSectionTooLong:
        return QStringLiteral("Id \"%1\" has an overly long brand section (max 9 chars)").arg(id);
    case MissingPrefix:
        return QStringLiteral("Global id must start with wbx_id or ~");
    }
    return QString();
}

void WbxId::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<WbxId>("WbxId");
        qRegisterMetaType<WbxId::Wbx>("WbxId::Wbx");
    });
}

QDebug operator<<(QDebug debug, const WbxId &id)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "WbxId(" << id.toString() << ")";
    return debug;
}

uint qHash(const WbxId &id, uint seed)
{
    // Hashes the same text that operator== compares, so equal ids land in the same bucket.
    return qHash(id.toString(), seed);
}

namespace Tav {

QString expandOwnId(const QString &text, const QString &ownId)
{
    // mid(1) drops the tilde and keeps the dot: with the own id "acme.top", "~.x" becomes
    // "acme.top.x". A bare "~" or "~x" does not start with "~." and stays unchanged.
    if (text.startsWith(QLatin1String("~.")))
        return ownId + text.mid(1);
    return text;
}

QString readGlobalId(const Ost::JpObject &object, const QString &key, const QString &ownId, IdCheck level)
{
    const QString id = expandOwnId(Ost::jsonString(object, key), ownId);
    if (level == NoCheck)
        return id;
    const WbxId::ValidationResult result = WbxId::validate(id, ownId);
    // CheckSyntax accepts a missing prefix, so an id may name something of another package; any
    // other fault throws at both levels.
    if (result == WbxId::Okay || (result == WbxId::MissingPrefix && level == CheckSyntax))
        return id;
    throw Ost::ConfigurationErrorJP(object.path.child(key), WbxId::message(result, id));
}

QList<QString> readGlobalIdList(const Ost::JpArray &array, const QString &ownId)
{
    QList<QString> ids;
    for (const QString &text : Ost::toStringList(array))
        ids.append(expandOwnId(text, ownId));
    return ids;
}

} // namespace Tav
