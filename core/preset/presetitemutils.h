#pragma once

// Free functions on preset tree items for the checks, repairs and resource counts of the application. Errors
// of the tree and of the item types pass through; a failure part-way leaves the changes made so far.

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace Ost {

class DPreset;
class ItemProperties;
class TreeItem;

// The device child that names the device a component preset was made for: the one carrying the component
// index. Null when the preset has none.
TreeItem *identityItem(const DPreset &preset);

// Deep comparison: children by the rules of a's type (values of inner items are not compared), leaves by
// their binary form where they have one.
bool itemsEqual(const TreeItem *a, const TreeItem *b);
// Pre-order; an empty condition throws std::bad_function_call.
QList<TreeItem *> collectItems(TreeItem *item, const std::function<bool(const TreeItem *)> &condition);
// Sets every value its type does not accept to the sanitised value.
void repairValues(TreeItem *item);
// No item has a first "active" child holding true (ChildNotFoundError without one).
bool noneActive(const QList<TreeItem *> &items);
// The "taps" of the active "crossover-fir" children of an output.
int activeFirTaps(const TreeItem *item);
// The value x has after a round trip through the type's binary form.
double quantizedValue(double x, const ItemProperties *type);
// Resizes the group; a count below the rule's minimum keeps the minimum and switches the surplus children
// off.
void setActiveChildCount(TreeItem *item, const QString &tag, int count);
// Sum over the groups of the largest cost in the group (at least 0 each). A position outside the item list
// throws Ost::Exception.
int sumOfGroupMaxima(const QList<TreeItem *> &items, const QList<QSet<int>> &groups,
                     const std::function<int(const TreeItem *)> &cost);

} // namespace Ost
