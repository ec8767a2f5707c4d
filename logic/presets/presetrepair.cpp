#include "logic/presets/presetrepair.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"

#include <QSequentialIterable>

namespace Tav {

using Ost::TIAddr;

QVector<int> contextIntList(const Ost::DPreset &preset, const TIAddr &address)
{
    QVector<int> values;
    if (!preset.contains(address))
        return values;
    const QVariant v = preset.value(address);
    if (!v.canConvert<QVariantList>())
        return values;
    for (const QVariant &e : v.value<QSequentialIterable>())
        values.append(e.toInt());
    return values;
}

void conformPresetToContext(Ost::DPreset &preset)
{
    const QVector<int> available = contextIntList(preset, TIAddr{"context", "available-inputs"});
    if (!available.isEmpty()) {
        const QList<TIAddr> types =
            preset.addressesOf(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "inputtype"}));
        for (const TIAddr &a : types) {
            const int t = preset.value(a).toInt();
            preset.setValue(a, available.contains(t) ? t : available.first());
        }
    }
    const int n = outputCount(preset);
    preset.setChildCount(TIAddr{"device"}, QStringLiteral("output"), n);
    const TIAddr xoverType{"device", "xover-type"};
    if (preset.contains(xoverType))
        preset.setValue(xoverType, preset.value(xoverType));
    for (const TIAddr &flag : presentLockFlags(preset))
        preset.setValue(flag, preset.value(flag));
    const TIAddr firLatency = outputAddress(0).child(QStringLiteral("fir-latency"));
    if (preset.contains(firLatency))
        preset.setValue(firLatency, preset.value(firLatency));

    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    if (c && !c->isUnknown() &&
        preset.description()->isValidAddress(outputAddress(0).child(QStringLiteral("maxv")))) {
        for (int i = 0; i < n; ++i)
            preset.setValue(outputAddress(i).child(QStringLiteral("maxv")), c->dacOutVoltage(i));
    }
}

} // namespace Tav
