#pragma once

// Global ids of what speaker-definition packages define: a dotted text of at most 31 characters whose first
// section names the brand. Inside a package "~." stands for the package's own id.

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace Ost {
struct JpArray;
struct JpObject;
} // namespace Ost

class WbxId
{
    Q_GADGET

public:
    // The values are those of Ost::matchesNamePattern.
    enum ValidationResult
    {
        Okay = 0,
        IdTooLong = 1,
        IdEmpty = 2,
        IllegalChars = 3,
        SectionTooLong = 4,
        SectionEmpty = 5,
        BrandSectionTooLong = 6,
        MissingPrefix = 7
    };
    Q_ENUM(ValidationResult)

    // The id of a package.
    using Wbx = WbxId;

    WbxId() = default;
    explicit WbxId(const QString &text) : m_text(text) {}

    // ownId empty: no prefix required. The whole text must match, a final line feed included.
    static ValidationResult validate(const QString &id, const QString &ownId);
    // The reader's message for a result other than Okay, "%1" filled with the id.
    static QString message(ValidationResult result, const QString &id);
    // Registers WbxId and WbxId::Wbx with the meta-object system; once per process.
    static void registerMetaTypes();

    const QString &toString() const { return m_text; }

    bool operator==(const WbxId &other) const { return m_text == other.m_text; }
    bool operator!=(const WbxId &other) const { return m_text != other.m_text; }
    bool operator<(const WbxId &other) const { return m_text < other.m_text; }

private:
    QString m_text;
};

Q_DECLARE_METATYPE(WbxId)

// WbxId("acme.top")
QDebug operator<<(QDebug debug, const WbxId &id);
uint qHash(const WbxId &id, uint seed = 0);

namespace Tav {

enum IdCheck : int
{
    NoCheck = 0,
    CheckSyntax = 1,         // every test but the prefix test
    CheckSyntaxAndPrefix = 2 // every test
};

// "~.x" becomes ownId + ".x"; anything else stays as it is.
QString expandOwnId(const QString &text, const QString &ownId);

// The string member key, "~." expanded and checked at the level; throws Ost::ConfigurationErrorJP at the
// member's path.
QString readGlobalId(const Ost::JpObject &object, const QString &key, const QString &ownId, IdCheck level);

// Every element a string ("Expected an array of strings." at the array's path), "~." expanded, none validated,
// duplicates kept.
QList<QString> readGlobalIdList(const Ost::JpArray &array, const QString &ownId);

} // namespace Tav
