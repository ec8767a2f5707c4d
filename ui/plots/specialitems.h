#pragma once

// In-place passes over a range of preset tree items that split the master EQ bands from the room EQ bands by
// their "is-special" child. Both keep the order of the kept items and return the new end of the range.

#include "core/preset/treeitem.h"
#include "logic/curves/curveresponse.h"

#include <QString>

#include <algorithm>

// Keeps the items whose "is-special" reads true; drops the others, also those without the child.
template <typename It>
It removeNonSpecialItems(It first, It last)
{
    return std::remove_if(first, last, [](const Ost::TreeItem *item) {
        return !Tav::childReadsTrue(item, QStringLiteral("is-special"));
    });
}

// Keeps the items whose "is-special" does not read true (missing counts as false).
template <typename It>
It removeSpecialItems(It first, It last)
{
    return std::remove_if(first, last, [](const Ost::TreeItem *item) {
        return Tav::childReadsTrue(item, QStringLiteral("is-special"));
    });
}
