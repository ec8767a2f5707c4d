/*
 * Reads the alias tables and selection rules of a system and evaluates those rules against the
 * rigged parts. A rule maps part ids to minimum counts; the first rule whose minimums are all met
 * decides, so their order in the description is significant. Picking a filterset and checking that
 * it covers the needed aliases are separate steps, and selectFiltersetByRules does not do the
 * latter.
 */
#include "logic/speakerlib/filterset.h"

#include "core/preset/exception.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/wbxid.h"

#include <cmath>
#include <limits>

namespace Tav {

Filterset::Filterset(const Ost::JpObject &object, const QString &wbxId)
{
    id = readGlobalId(object, QStringLiteral("filterset_id"), wbxId, CheckSyntax);
    name = Ost::jsonString(object, QStringLiteral("name"));
    readFiltermap(object);
}

void Filterset::readFiltermap(const Ost::JpObject &object)
{
    const Ost::JpObject map = Ost::jsonObject(object, QStringLiteral("filtermap"));
    // A value that is not a string becomes an empty filter name, and its alias still counts as
    // defined.
    for (auto it = map.object.constBegin(); it != map.object.constEnd(); ++it)
        if (!filtermap.contains(it.key()))
            filtermap.insert(it.key(), it.value().toString());
}

bool Filterset::definesAliases(const QSet<QString> &aliases) const
{
    // Aliases come with their "$" while the table's keys lack it: "$low" is looked up as "low".
    for (const QString &alias : aliases)
        if (!filtermap.contains(alias.mid(1)))
            return false;
    return true;
}

FiltersetRule::FiltersetRule(const Ost::JpObject &object)
{
    useFilterset = Ost::jsonString(object, QStringLiteral("use_filterset"));
    const QString key = QStringLiteral("if_contains");
    // Without conditions the rule holds for any set of parts, so rules listed after it are not
    // reached.
    if (!object.object.contains(key))
        return;
    const Ost::JpObject counts = Ost::jsonObject(object, key);
    for (auto it = counts.object.constBegin(); it != counts.object.constEnd(); ++it) {
        if (!it.value().isDouble())
            throw Ost::ConfigurationErrorJP(counts.path, QStringLiteral("Expected an integer value on the RHS"));
        const double n = it.value().toDouble();
        // The range is tested before the conversion because casting a double beyond int is
        // undefined. So 2.0 gives 2, while 2.5 and 3e9 give 0, a minimum that any rig meets.
        const bool whole = n == std::floor(n) && n >= std::numeric_limits<int>::min()
                           && n <= std::numeric_limits<int>::max();
        ifContains.insert(it.key(), whole ? int(n) : 0);
    }
}

QString selectFiltersetByRules(const SpeakerSystemDescription &system, const QStringList &partIds)
{
    for (const FiltersetRule &rule : system.filtersetRules) {
        bool holds = true;
        for (auto it = rule.ifContains.cbegin(); holds && it != rule.ifContains.cend(); ++it)
            holds = partIds.count(it.key()) >= it.value();
        if (holds)
            return rule.useFilterset;
    }
    return QString();
}

} // namespace Tav
