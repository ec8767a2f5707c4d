#pragma once

// Routing of a preset's inputs to its outputs, kept beside the preset tree. Entry (i, j) routes input i to output
// j; its address is /matrix[0]/input[i]/output[j]/matrix[0]. Owned by its preset, used in the preset's thread.

#include "core/preset/tiaddr.h"

#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QVector>

namespace Ost {

class TreeItem;

// One connection; gain and delay are stored as given.
struct RoutingItem
{
    bool active = false;
    bool exclude = false;
    double gain = 0.0;
    double delay = 0.0;

    // Each setter returns whether the value differed (a NaN always does).
    bool setActive(bool v);
    bool setExclude(bool v);
    bool setGain(double v);
    bool setDelay(double v);

    bool operator==(const RoutingItem &o) const
    {
        return active == o.active && exclude == o.exclude && gain == o.gain && delay == o.delay;
    }
    bool operator!=(const RoutingItem &o) const { return !(*this == o); }
};

class RoutingMatrix : public QObject
{
    Q_OBJECT

public:
    explicit RoutingMatrix(QObject *parent = nullptr);

    // Rows for the item's "input" children, columns for its "output" children; kept entries keep their values.
    void resizeFor(const TreeItem *deviceItem);
    int inputCount() const { return m_rows.size(); }
    int outputCount() const { return m_rows.isEmpty() ? 0 : m_rows.first().size(); }

    // Both indices must be in range.
    const RoutingItem &entry(int i, int j) const { return m_rows.at(i).at(j); }
    // false (and no signal) when (i, j) is outside the matrix; otherwise emits entryChanged.
    bool setEntry(int i, int j, double gain, double delay, bool active, bool exclude);

    bool contains(const TIAddr &addr) const;
    // Copy of the entry the address names; invalid when it names none.
    QVariant value(const TIAddr &addr) const;
    static TIAddr entryAddress(int i, int j);

    RoutingMatrix *clone(QObject *parent = nullptr) const;
    // Copies the other's entries and size; no signal.
    void assign(const RoutingMatrix &other);

Q_SIGNALS:
    void entryChanged(int inpPos, int outPos);

private:
    QVector<QVector<RoutingItem>> m_rows;
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::RoutingItem)
