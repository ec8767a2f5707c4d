#pragma once

// Filtersets: named tables from filter aliases (the "$" names of DSP channels) to filter names, and the rules by
// which a system with its own DSP picks one from the parts that are rigged.

#include "core/preset/jsonreaders.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Tav {

struct SpeakerSystemDescription;

struct Filterset
{
    Filterset() = default;
    // "filterset_id" (level 1), "name" and "filtermap".
    Filterset(const Ost::JpObject &object, const QString &wbxId);

    // Adds the aliases of the object's "filtermap" that are not mapped yet: the first definition wins.
    void readFiltermap(const Ost::JpObject &object);
    // Every alias (with its "$") has a key; true for none.
    bool definesAliases(const QSet<QString> &aliases) const;

    QString id;
    QString name;
    // Alias name (without "$") to filter name.
    QMap<QString, QString> filtermap;
};

struct FiltersetRule
{
    FiltersetRule() = default;
    explicit FiltersetRule(const Ost::JpObject &object);

    QHash<QString, int> ifContains; // part id to the least number of such parts
    QString useFilterset;
};

// The filterset of the system's first rule that the rigged parts (ids in order, one per part) satisfy; empty when
// none does.
QString selectFiltersetByRules(const SpeakerSystemDescription &system, const QStringList &partIds);

} // namespace Tav
