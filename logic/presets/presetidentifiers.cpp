#include "logic/presets/presetidentifiers.h"

#include "core/preset/jsonreaders.h"

#include <QRegularExpression>
#include <QStringList>

namespace Tav {

namespace {
enum Answer
{
    Valid = 0,
    Incomplete = 1,
    Invalid = 2
};
} // namespace

int checkSystemId(const QString &text, int kind)
{
    const QChar dot('.');
    if (text.size() >= 16 || (kind == 2 && text.contains(dot)))
        return Invalid;
    switch (Ost::matchesNamePattern(text, QString())) {
    case 0:
        break;
    case 2: // empty
    case 5: // an empty part
        return Incomplete;
    case 6: // a first part of 10 or more
        return kind == 0 || kind == 3 ? Invalid : Valid;
    default:
        return Invalid;
    }
    if (kind == 0)
        return text.contains(dot) ? Valid : Incomplete;
    if (kind == 3) {
        const QStringList parts = text.split(dot);
        if (parts.size() > 2)
            return Invalid;
        if (parts.size() == 2) {
            static const QRegularExpression version(QStringLiteral("^v[0-9]{1,2}$"));
            if (parts.at(1) == QLatin1String("v"))
                return Incomplete;
            return version.match(parts.at(1)).hasMatch() ? Valid : Invalid;
        }
    }
    return Valid;
}

} // namespace Tav
