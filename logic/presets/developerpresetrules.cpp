/*
 * Turns lock flags and output numbers into preset addresses and reads the preset through them. A
 * flag goes through lockBoundPatterns, which picks the bound addresses by the flag's last tag, and
 * through lockConditions; isLockBroken then holds what both return against the values in the
 * preset. For crossover flags both find the lock item above the flag and resolve its output-map
 * entries against the present output count. No results are cached, so an address list obtained
 * earlier can be stale once outputs or maps change.
 */
#include "logic/presets/developerpresetrules.h"

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <cmath>
#include <limits>

namespace Tav {

namespace {

using Ost::TIAddr;

// Equals 331.3 · sqrt(1 + 20 / 273.15), the formula in delayInUnit at 20 °C, so a change to that
// formula belongs here too.
constexpr double kSpeedOfSound20C = 343.21462268256795; // m/s

QString edgeOfFlag(const QString &flagTag)
{
    if (flagTag == QLatin1String("frequency-locked"))
        return QStringLiteral("frequency");
    if (flagTag == QLatin1String("characteristic-locked"))
        return QStringLiteral("characteristic");
    if (flagTag == QLatin1String("order-locked"))
        return QStringLiteral("order");
    return QString();
}

// output-map[i] of the xover-lock, or -1 when it names no existing output.
int mappedOutput(const Ost::DPreset &preset, const TIAddr &xoverLock, int i)
{
    const TIAddr map = xoverLock.child(QStringLiteral("output-map"), i);
    if (!preset.contains(map))
        return -1;
    const int n = preset.value(map).toInt();
    // The output count is read on each call, so a map value stops binding as soon as its output is
    // gone. With 4 outputs, 3 is kept while 4 and -2 give -1.
    return n >= 0 && n < outputCount(preset) ? n : -1;
}

// The xover-lock item a flag belongs to; empty when the flag is no child of one.
TIAddr xoverLockOf(const TIAddr &flag)
{
    TIAddr lock;
    for (const TIAddr::Element &e : flag.elements()) {
        // Indices are copied along with the tags, so /device/xover-lock[2]/order-locked yields
        // /device/xover-lock[2] and not a pattern for all locks.
        lock.append(e.tag, e.index);
        if (e.tag == QLatin1String("xover-lock"))
            return lock;
    }
    return TIAddr();
}

} // namespace

// Built during static initialisation, whose order across source files is not fixed, so static
// initialisers elsewhere must not read it. The list order is also the order in which
// presentLockFlags returns the flags.
const QList<TIAddr> lockedValueAddresses = [] {
    QList<TIAddr> list{TIAddr{"device", "delay-locked"}, TIAddr{"device", "spl-locked"}};
    for (const char *flag : {"frequency-locked", "order-locked", "characteristic-locked"})
        list += TIAddr::pattern({"device", "xover-lock", TIAddr::AnyIndex{}, flag});
    return list;
}();

const QList<TIAddr> firTargetDelayAddresses =
    TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "crossover-fir", "target-delay"});

TIAddr outputAddress(int n)
{
    return TIAddr{"device", "output", n};
}

int outputCount(const Ost::DPreset &preset)
{
    return preset.childCount(TIAddr{"device"}, QStringLiteral("output"));
}

TIAddr contextAddress()
{
    return TIAddr{"context"};
}

QVector<int> intValuesAt(const Ost::DPreset &preset, const QList<TIAddr> &patterns)
{
    QVector<int> values;
    for (const QVariant &v : preset.valuesAt(patterns))
        values.append(v.toInt());
    return values;
}

bool boolAt(const Ost::DPreset *preset, const TIAddr &address, bool defaultValue)
{
    if (address.isEmpty() || !preset || !preset->contains(address))
        return defaultValue;
    return preset->value(address).toBool();
}

// Length units use the speed of sound at the delay's own temperature in °C, the sample unit its
// own sample rate. 0.01 s at 20 °C and 48000 Hz gives about 3.432 m, 11.26 ft or 480 samples.
double delayInUnit(const Ost::DelayValue &delay, int unit)
{
    const double c = 331.3 * std::sqrt(1.0 + delay.temperature / 273.15);
    switch (unit) {
    case 0:
        return delay.seconds;
    case 1:
        return delay.seconds * 1000.0;
    case 2:
        return c * delay.seconds;
    case 3:
        return c * delay.seconds / 0.3048;
    case 4:
        return delay.seconds * delay.sampleRate;
    case 5:
        return c * delay.seconds * 1000.0;
    default:
        return 0.0;
    }
}

// The tolerance is relative: 1 and 1 + 1e-13 are equal (1 >= 0.1), 1 and 1 + 1e-11 are not (1 >=
// 10 fails). Zero equals only zero, because the left side is then 0.
bool fuzzyEqual(double a, double b)
{
    return std::min(std::abs(a), std::abs(b)) >= std::abs(a - b) * 1e12;
}

// For output-map {0, 1} and "order" this gives output[0]/crossover-fir/order[1] and
// output[1]/crossover-fir/order[0]. If just one map entry resolves, the list has one address and
// isLockBroken finds nothing to differ from it.
QList<TIAddr> xoverLockAddresses(const TIAddr &xoverLock, const Ost::DPreset &preset, const QString &edge)
{
    QList<TIAddr> bound;
    const int a = mappedOutput(preset, xoverLock, 0);
    const int b = mappedOutput(preset, xoverLock, 1);
    if (a >= 0)
        bound.append(outputAddress(a).child(QStringLiteral("crossover-fir")).child(edge, 1));
    if (b >= 0)
        bound.append(outputAddress(b).child(QStringLiteral("crossover-fir")).child(edge, 0));
    return bound;
}

QList<TIAddr> lockBoundPatterns(const TIAddr &flag, const Ost::DPreset &preset)
{
    if (flag.isEmpty())
        return {};
    const QString &tag = flag.last().tag;
    if (tag == QLatin1String("delay-locked"))
        return firTargetDelayAddresses;
    if (tag == QLatin1String("spl-locked"))
        return TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "crossover-fir", "target-spl"});
    const QString edge = edgeOfFlag(tag);
    const TIAddr lock = xoverLockOf(flag);
    if (edge.isEmpty() || lock.isEmpty())
        return {};
    return xoverLockAddresses(lock, preset, edge);
}

QList<LockCondition> lockConditions(const TIAddr &flag, const Ost::DPreset &preset)
{
    const TIAddr lock = xoverLockOf(flag);
    if (lock.isEmpty())
        return {};
    const int b = mappedOutput(preset, lock, 1);
    if (b < 0)
        return {};
    return {{outputAddress(b).child(QStringLiteral("crossover-fir")).child(QStringLiteral("low-pass-only")),
             QVariant(false)}};
}

bool isLockBroken(const Ost::DPreset &preset, const TIAddr &flag)
{
    if (!preset.value(flag).toBool())
        return false;
    const QList<Ost::TreeItem *> items = preset.findItems(lockBoundPatterns(flag, preset));
    if (!items.isEmpty()) {
        const Ost::TreeItem *first = items.first();
        // Each value is encoded by its own item's properties, so values that differ only beyond
        // the precision of the binary form still count as equal.
        const int reference = first->itemProperties()->binaryValue(first->value());
        for (const Ost::TreeItem *item : items) {
            if (item->itemProperties()->binaryValue(item->value()) != reference)
                return true;
        }
    }
    // A missing condition address counts as a failed condition, unlike bound patterns without a
    // match.
    for (const LockCondition &c : lockConditions(flag, preset)) {
        if (!preset.contains(c.first) || preset.value(c.first) != c.second)
            return true;
    }
    return false;
}

QList<TIAddr> presentLockFlags(const Ost::DPreset &preset)
{
    return preset.addressesOf(lockedValueAddresses);
}

// With a mic distance worth 10 ms of travel, a measurement delay of 15 ms, 48000 Hz, pre-fir-delay
// 96 and 480 taps, base is 5 ms and the limits are 5 + 2 = 7 ms and (96 + 480) / 48000 s = 12 ms.
// With auto-pre-delay on, the lower limit stays at base and the upper one uses the largest
// pre-fir-delay the item properties permit.
QPair<double, double> targetDelayLimits(const Ost::DPreset &preset, int n)
{
    const TIAddr o = outputAddress(n);
    const TIAddr fir = o.child(QStringLiteral("crossover-fir"));
    const int m = preset.value(o.child(QStringLiteral("measurement-id"))).toInt();
    const bool equalize = preset.value(fir.child(QStringLiteral("equalize-measurement"))).toBool();
    const bool active = preset.value(fir.child(QStringLiteral("active"))).toBool();
    if (!(m > 0 && equalize && active))
        return {0.0, std::numeric_limits<double>::max()};

    const double r = Ost::presetSampleRate(&preset);
    const double d = preset.value(TIAddr{"device", "measurement-mic-distance"}).toDouble();
    const TIAddr measurementDelay{"context", "measurement-delay", m};
    const double base = preset.contains(measurementDelay)
                            ? preset.value(measurementDelay).toDouble() - d / kSpeedOfSound20C * 1000.0
                            : 0.0;
    const double taps = preset.value(fir.child(QStringLiteral("taps"))).toDouble();
    double p = 0.0;
    double lower = base;
    if (preset.value(TIAddr{"device", "auto-pre-delay"}).toBool()) {
        const Ost::ItemProperties *pre = preset.itemProperties(QStringLiteral("pre-fir-delay"));
        p = pre ? pre->max() : 0.0;
    } else {
        p = preset.value(o.child(QStringLiteral("pre-fir-delay"))).toDouble();
        lower = base + p / r * 1000.0;
    }
    return {lower, (p + taps) / r * 1000.0};
}

} // namespace Tav
