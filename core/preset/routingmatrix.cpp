/*
 * Holds the routing entries as a grid with a row per input and a column per output, and translates
 * between cells and addresses. resizeFor has to give the grid its size before setEntry can
 * succeed. Only setEntry announces a change; resizing and assign replace cells without a signal.
 */
#include "core/preset/routingmatrix.h"

#include "core/preset/treeitem.h"

namespace Ost {

namespace {
const int s_routingItemId = qRegisterMetaType<Ost::RoutingItem>("Ost::RoutingItem");
}

bool RoutingItem::setActive(bool v)
{
    const bool changed = active != v;
    active = v;
    return changed;
}

bool RoutingItem::setExclude(bool v)
{
    const bool changed = exclude != v;
    exclude = v;
    return changed;
}

bool RoutingItem::setGain(double v)
{
    // The comparison is exact, and a NaN counts as changed each time.
    const bool changed = !(gain == v);
    gain = v;
    return changed;
}

bool RoutingItem::setDelay(double v)
{
    const bool changed = !(delay == v);
    delay = v;
    return changed;
}

RoutingMatrix::RoutingMatrix(QObject *parent) : QObject(parent) {}

void RoutingMatrix::resizeFor(const TreeItem *deviceItem)
{
    const int rows = deviceItem->childCount(QStringLiteral("input"));
    const int cols = deviceItem->childCount(QStringLiteral("output"));
    // Cells inside the new size keep their entries; added ones start with the defaults.
    m_rows.resize(rows);
    for (QVector<RoutingItem> &row : m_rows)
        row.resize(cols);
}

bool RoutingMatrix::setEntry(int i, int j, double gain, double delay, bool active, bool exclude)
{
    if (i < 0 || i >= inputCount() || j < 0 || j >= outputCount())
        return false;
    RoutingItem &e = m_rows[i][j];
    // The setters' results are not used, so the signal follows even when nothing changed.
    e.setGain(gain);
    e.setDelay(delay);
    e.setActive(active);
    e.setExclude(exclude);
    Q_EMIT entryChanged(i, j);
    return true;
}

bool RoutingMatrix::contains(const TIAddr &addr) const
{
    const int i = addr.indexOf(QStringLiteral("input"));
    const int j = addr.indexOf(QStringLiteral("output"));
    const QString matrix = QStringLiteral("matrix");
    // Accepts just the four-part form entryAddress builds; the size test also guards first and
    // last against an empty address.
    return i >= 0 && i < inputCount() && j >= 0 && j < outputCount() && addr.size() == 4 &&
           addr.first().tag == matrix && addr.last().tag == matrix;
}

QVariant RoutingMatrix::value(const TIAddr &addr) const
{
    const int i = addr.indexOf(QStringLiteral("input"));
    const int j = addr.indexOf(QStringLiteral("output"));
    // Needs only the two indices, without the matrix parts contains asks for.
    if (i < 0 || i >= inputCount() || j < 0 || j >= outputCount())
        return QVariant();
    return QVariant::fromValue(m_rows.at(i).at(j));
}

TIAddr RoutingMatrix::entryAddress(int i, int j)
{
    return TIAddr{"matrix", "input", i, "output", j, "matrix"};
}

RoutingMatrix *RoutingMatrix::clone(QObject *parent) const
{
    auto *m = new RoutingMatrix(parent);
    m->m_rows = m_rows;
    return m;
}

void RoutingMatrix::assign(const RoutingMatrix &other)
{
    m_rows = other.m_rows;
}

} // namespace Ost
