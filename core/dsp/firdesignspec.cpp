#include "core/dsp/firdesignspec.h"

#include "core/dsp/firfilter.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <cmath>

namespace Ost {

namespace {

const QString kTaps = QStringLiteral("taps");
const QString kWindowParameter = QStringLiteral("window-parameter");

// "taps" has no limits in the descriptions; a wild value must not reach the window or the design.
int checkedTaps(const QVariant &value)
{
    const int taps = value.toInt();
    if (taps < 1 || taps > FirDesignSpec::maxTaps)
        throw TreeItemDataOutOfRange(taps, kTaps);
    return taps;
}

// A window parameter clamped to the range of its item type (NaN to its minimum).
float windowParameter(const TreeItem *item, int index)
{
    const TreeItem *p = item->child(kWindowParameter, index);
    const double lo = p->itemProperties()->min();
    const double hi = p->itemProperties()->max();
    const double v = p->value().toDouble();
    return float(std::isnan(v) ? lo : qBound(lo, v, hi));
}

} // namespace

int windowTypeOf(const TreeItem *item, int index)
{
    const int t = item->childValue(QStringLiteral("window-type"), index).toInt();
    if (t != 0 && t != 1)
        throw TreeItemDataOutOfRange(t, QStringLiteral("window-type"));
    return t;
}

FirDesignSpec FirDesignSpec::fromItem(const TreeItem *item)
{
    FirDesignSpec designSpec;
    if (const TreeItem *c = item->findChild(QStringLiteral("smoothing-oct-fraction")))
        designSpec.smoothingOctFraction = c->value().toDouble();
    if (const TreeItem *c = item->findChild(QStringLiteral("target-delay")))
        designSpec.targetDelay = c->value().toDouble() / 1000.0;
    if (const TreeItem *c = item->findChild(kTaps))
        designSpec.taps = checkedTaps(c->value());
    if (const TreeItem *c = item->findChild(QStringLiteral("equalize-measurement")))
        designSpec.equalizeMeasurement = c->value().toBool();
    if (const TreeItem *c = item->findChild(QStringLiteral("target-spl")))
        designSpec.targetSpl = c->value().toDouble();
    if (const TreeItem *c = item->findChild(QStringLiteral("low-pass-only")))
        designSpec.lowPassOnly = c->value().toBool();

    const QString irWindowing = QStringLiteral("ir-windowing");
    if (item->hasChild(irWindowing)) {
        const int mode = item->childValue(irWindowing).toInt();
        switch (mode) {
        case 0:
            designSpec.irWindowing = 0;
            break;
        case 1:
            designSpec.irWindowing = 1;
            break;
        case 2: {
            designSpec.irWindowing = 1;
            const int n = checkedTaps(item->childValue(kTaps));
            const float p0 = windowParameter(item, 0);
            const float p1 = windowParameter(item, 1);
            const int t0 = windowTypeOf(item, 0);
            const int t1 = windowTypeOf(item, 1);
            designSpec.window = taperedWindow(n, t0, p0, t1, p1);
            break;
        }
        default:
            throw TreeItemDataOutOfRange(mode, irWindowing);
        }
    }
    if (const TreeItem *c = item->findChild(QStringLiteral("use-optimizer")))
        designSpec.useOptimizer = c->value().toBool();
    return designSpec;
}

} // namespace Ost
