/*
 * Changes a preset in place so that it fits its description, its own rules and its context again.
 * Error reports enter through repairPresetErrors, which picks a repair by kind; for amplifier and
 * available-input conflicts the first address names the context entry and the second the value to
 * change. Repairs based on the amplifier characteristic fetch it from the preset and stop when
 * there is none. conformPresetToContext needs no reports and brings the preset into line in one
 * pass. Some steps write a value back unchanged, because the write through setValue is what makes
 * the preset's rules run.
 */
#include "logic/presets/presetrepair.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/outputlayout.h"

#include <QDebug>
#include <QSequentialIterable>

#include <algorithm>

namespace Tav {

using Ost::TIAddr;

// A missing address and a value that is no list both give an empty result, so callers can't tell
// them apart and treat both as "nothing offered". Order and duplicates are kept; order matters
// because callers fall back to the first entry. An entry that is no number becomes 0 through
// toInt.
QVector<int> contextIntList(const Ost::DPreset &preset, const TIAddr &address)
{
    QVector<int> values;
    if (!preset.contains(address))
        return values;
    const QVariant v = preset.value(address);
    if (!v.canConvert<QVariantList>())
        return values;
    // Iterating through QSequentialIterable also covers typed containers such as a vector of
    // integers, not just a QVariantList.
    for (const QVariant &e : v.value<QSequentialIterable>())
        values.append(e.toInt());
    return values;
}

void conformPresetToContext(Ost::DPreset &preset)
{
    // With {1, 3} available, an output of type 2 becomes 1 and one of type 3 keeps 3. The kept
    // type is written too, so its rules run for each output.
    const QVector<int> available = contextIntList(preset, TIAddr{"context", "available-inputs"});
    if (!available.isEmpty()) {
        const QList<TIAddr> types =
            preset.addressesOf(TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "inputtype"}));
        for (const TIAddr &a : types) {
            const int t = preset.value(a).toInt();
            preset.setValue(a, available.contains(t) ? t : available.first());
        }
    }
    // Counted after the input types are settled and used again as the bound of the maxv loop
    // below.
    const int n = outputCount(preset);
    preset.setChildCount(TIAddr{"device"}, QStringLiteral("output"), n);
    const TIAddr xoverType{"device", "xover-type"};
    // This looks like a no-op but is not: the value stays, while the write runs the crossover
    // layout rules again. The lock flags and the FIR latency below are rewritten for the same
    // reason.
    if (preset.contains(xoverType))
        preset.setValue(xoverType, preset.value(xoverType));
    for (const TIAddr &flag : presentLockFlags(preset))
        preset.setValue(flag, preset.value(flag));
    const TIAddr firLatency = outputAddress(0).child(QStringLiteral("fir-latency"));
    if (preset.contains(firLatency))
        preset.setValue(firLatency, preset.value(firLatency));

    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    // Output 0 stands for every output here: the description either knows maxv for outputs or it
    // does not, so one test before the loop is enough.
    if (c && !c->isUnknown() &&
        preset.description()->isValidAddress(outputAddress(0).child(QStringLiteral("maxv")))) {
        for (int i = 0; i < n; ++i)
            preset.setValue(outputAddress(i).child(QStringLiteral("maxv")), c->dacOutVoltage(i));
    }
}

namespace {

const TIAddr kCharacteristicAddress{"context", "amplifier-characteristic"};
const TIAddr kAvailableInputsAddress{"context", "available-inputs"};

// The empty address is caught first because last() needs at least one element. The empty tag
// returned then matches none of the tags compared in this code.
QString lastTag(const TIAddr &address)
{
    return address.isEmpty() ? QString() : address.last().tag;
}

// True for device/output[2]/delay, false for device/output[2]/crossover-fir/active, whose parent
// is the filter. This separates an output's own delay from delays held deeper or elsewhere.
bool isDirectlyUnderOutput(const TIAddr &address)
{
    return address.size() >= 2 && address.at(address.size() - 2).tag == QLatin1String("output");
}

} // namespace

QList<Ost::PresetErrorReport> repairPresetErrors(Ost::DPreset &preset,
                                                 const QList<Ost::PresetErrorReport> &reports)
{
    // The copy keeps the loop's list stable even if the caller's list changes while a repair
    // writes to the preset.
    const QList<Ost::PresetErrorReport> work = reports;
    QList<Ost::PresetErrorReport> handled;
    for (const Ost::PresetErrorReport &report : work) {
        bool done = false;
        switch (report.kind) {
        case 0:
            if (!report.addresses.isEmpty() && preset.contains(report.addresses.first())) {
                repairValueRange(preset, report.addresses.first());
                // Counts as handled even when repairValueRange finds the value in range and only
                // logs it.
                done = true;
            }
            break;
        case 1:
            done = repairInconsistency(preset, report.addresses);
            break;
        case 2:
            done = repairStructure(preset, report.addresses);
            break;
        case 4:
            done = repairMissingReference(preset, report.addresses);
            break;
        default:
            break;
        }
        if (done)
            handled.append(report);
    }
    return handled;
}

// Without item properties for the tag there are no bounds, so the value stays and the last branch
// logs it. With a maximum of 10, a value of 12 becomes 10 and a value of exactly 10 is left alone.
void repairValueRange(Ost::DPreset &preset, const TIAddr &address)
{
    const Ost::ItemProperties *properties = preset.itemProperties(lastTag(address));
    const double v = preset.value(address).toDouble();
    if (properties && v > properties->max()) {
        qWarning() << "Value" << address.toString() << "to high:" << v << ", max =" << properties->max()
                   << ". Repairing.";
        preset.setValue(address, properties->max());
    } else if (properties && v < properties->min()) {
        qWarning() << "Value" << address.toString() << "to low:" << v << ", min =" << properties->min()
                   << ". Repairing.";
        preset.setValue(address, properties->min());
    } else {
        qWarning() << "Despite error report," << address.toString() << "=" << v << "is in proper range";
    }
}

void roundUpToEven(Ost::DPreset &preset, const TIAddr &address)
{
    Ost::TreeItem *item = preset.item(address);
    const int v = item->value().toInt();
    // Comparing with 0 rather than 1 also catches negative odd values, whose remainder is -1: 7
    // becomes 8 and -3 becomes -2.
    if (v % 2 != 0)
        item->setValue(v + 1);
}

// The tests run from the most specific to the most general, and the order decides which repair
// wins. A crossover type anywhere in the list comes first, then the two context entries, then the
// tag of the first address, and last any lock flag among the addresses.
bool repairInconsistency(Ost::DPreset &preset, const QList<TIAddr> &addresses)
{
    if (addresses.isEmpty())
        return false;
    const TIAddr xoverType{"device", "xover-type"};
    if (addresses.contains(xoverType)) {
        preset.setValue(xoverType, preset.itemProperties(QStringLiteral("xover-type"))->defaultValue());
        return true;
    }
    const TIAddr &a = addresses.first();
    // The characteristic alone says nothing about what to change, so a second address is required.
    if (a == kCharacteristicAddress)
        return addresses.size() >= 2 && repairAgainstCharacteristic(preset, addresses.at(1));
    if (a == kAvailableInputsAddress) {
        // A global context offers no inputs at all, and a report may name an output the preset lost since.
        const QVector<int> available = contextIntList(preset, kAvailableInputsAddress);
        if (addresses.size() < 2 || available.isEmpty() || !preset.contains(addresses.at(1)))
            return false;
        const TIAddr &b = addresses.at(1);
        const int e = preset.value(b).toInt();
        // An offered type means that the report no longer applies; answering false keeps it out of
        // the handled list.
        if (available.contains(e)) {
            qWarning() << "Seemingly false positive for" << b.toString() << ":" << e;
            return false;
        }
        preset.setValue(b, available.first());
        return true;
    }

    const QString tag = lastTag(a);
    // An output's delay is the leading value here and its two parts are rebuilt from it, the whole
    // delay going to one side. A delay of 480 gives pre 480 and post 0 with the crossover FIR
    // active, and pre 0 and post 480 without it.
    if (tag == QLatin1String("delay") && isDirectlyUnderOutput(a)) {
        Ost::TreeItem *output = preset.item(a.parent());
        const bool firActive =
            preset.value(a.parent().child(QStringLiteral("crossover-fir")).child(QStringLiteral("active")))
                .toBool();
        const int h = preset.value(a).toInt();
        output->setChildValue(QStringLiteral("pre-fir-delay"), firActive ? h : 0);
        output->setChildValue(QStringLiteral("post-fir-delay"), firActive ? 0 : h);
        return true;
    }
    if (tag == QLatin1String("delay")) {
        roundUpToEven(preset, a);
    } else if (tag == QLatin1String("post-fir-delay") || tag == QLatin1String("pre-fir-delay")) {
        // The part is rounded before the output's delay is refreshed, so that the refresh sees the
        // even value.
        roundUpToEven(preset, a);
        const int output = a.indexOf(QStringLiteral("output"));
        if (output >= 0)
            refreshOutputDelay(preset, output, 0);
    } else if (tag == QLatin1String("xover-lock")) {
        refreshOutputInputType(preset);
        return true;
    }

    // Reached also after the rounding above, which does not settle the answer by itself. Only the
    // first address matching a locked-value pattern is cleared; the remaining ones are left as
    // they are.
    for (const TIAddr &flag : addresses) {
        if (Ost::anyPatternMatches(lockedValueAddresses, flag)) {
            preset.setValue(flag, false);
            return true;
        }
    }
    // The value is kept and written back so that the rules depending on it run again.
    if (tag == QLatin1String("limiter-type") ||
        (tag == QLatin1String("is-special") && isDirectlyUnderOutput(a))) {
        preset.setValue(a, preset.value(a));
        return true;
    }
    return false;
}

// Picks the characteristic's figure by the tag of the address and answers true only when something
// was written or the hardware outputs were reapplied. Hardware outputs are handled before the DAC
// index is worked out, because they do not lie under an output.
bool repairAgainstCharacteristic(Ost::DPreset &preset, const TIAddr &address)
{
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    if (!c)
        return false;
    const QString tag = lastTag(address);
    if (tag == QLatin1String("hardwareoutput")) {
        applyHardwareOutputs(preset);
        return true;
    }
    // The table answers 0 outside its DAC outputs; a virtual output has none.
    const int d = address.indexOf(QStringLiteral("output")) - leadingVirtualOutputCount(preset);
    // With two leading virtual outputs, output 3 is DAC output 1, while output 1 gives -1 and is
    // refused.
    if (d < 0 || d >= c->dacOutCount() || !preset.contains(address))
        return false;
    Ost::TreeItem *item = preset.item(address);
    if (tag == QLatin1String("impedance")) {
        const double z = item->value().toDouble();
        const double m = c->dacOutValue(d);
        // The impedance is only ever raised: 2 against a lowest load of 4 becomes 4, while 4 or 8
        // stays and the report is not handled.
        if (!(z < m)) {
            qWarning() << "Got an error report about" << address.toString()
                       << ", but it seems to be fine:" << z << ">" << m;
            return false;
        }
        item->setValue(m);
        return true;
    }
    if (tag == QLatin1String("maxw")) {
        // The power follows from the load table at the sibling impedance as it stands now, so an
        // impedance repaired earlier in the same run is already taken into account.
        const double z = preset.value(address.parent().child(QStringLiteral("impedance"))).toDouble();
        item->setValue(c->interpolateLoadTable(d, z));
        return true;
    }
    if (tag == QLatin1String("extgain")) {
        item->setValue(c->dacOutSecondValue(d));
        return true;
    }
    if (tag == QLatin1String("maxv")) {
        item->setValue(c->dacOutVoltage(d));
        return true;
    }
    return false;
}

bool repairStructure(Ost::DPreset &preset, const QList<TIAddr> &addresses)
{
    // Checked first because this repair needs no characteristic: it only brings the number of
    // outputs back to what outputCount gives.
    if (addresses.contains(TIAddr{"device", "xover-lock"})) {
        preset.setChildCount(TIAddr{"device"}, QStringLiteral("output"), outputCount(preset));
        return true;
    }
    if (addresses.size() < 2 || addresses.first() != kCharacteristicAddress)
        return false;
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    if (!c)
        return false;
    const QString tag = lastTag(addresses.at(1));
    if (tag == QLatin1String("output")) {
        // The count must be right before the figures are applied, since
        // applyCharacteristicToOutputs stops at the last existing output. Without a load table
        // there are no figures to apply, but the report still counts as handled.
        setPhysicalOutputCount(preset, c->dacOutCount());
        if (!c->hasNoLoadTable())
            applyCharacteristicToOutputs(preset);
        return true;
    }
    if (tag == QLatin1String("hardwareoutput")) {
        applyHardwareOutputs(preset);
        return true;
    }
    return false;
}

bool repairMissingReference(Ost::DPreset &preset, const QList<TIAddr> &addresses)
{
    for (const TIAddr &a : addresses) {
        // Addresses the preset does not hold are passed over, so a later one can still be
        // repaired.
        if (lastTag(a) == QLatin1String("measurement-id") && preset.contains(a)) {
            qWarning() << "Preset pointed to non-existing measurement. Setting to Flat.";
            preset.setValue(a, 0);
            return true;
        }
    }
    return false;
}

void applyCharacteristicToOutputs(Ost::DPreset &preset)
{
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    if (!c)
        return;
    const int leading = leadingVirtualOutputCount(preset);
    const int outputs = outputCount(preset);
    // Both bounds are needed: with 8 DAC outputs, 2 leading virtual outputs and 8 outputs in all,
    // the loop ends after DAC output 5, which is output 7.
    for (int i = 0; i < c->dacOutCount() && leading + i < outputs; ++i) {
        Ost::TreeItem *m = preset.item(outputAddress(leading + i));
        const QString impedance = QStringLiteral("impedance");
        double z = m->childValue(impedance).toDouble();
        // The impedance is raised before maxw is computed, so that the load table is read at the
        // corrected load and not at one below the allowed minimum.
        if (z < c->dacOutValue(i)) {
            z = c->dacOutValue(i);
            m->setChildValue(impedance, z);
        }
        if (m->hasChild(QStringLiteral("maxw")))
            m->setChildValue(QStringLiteral("maxw"), c->interpolateLoadTable(i, z));
        m->setChildValue(QStringLiteral("extgain"), c->dacOutSecondValue(i));
        if (m->hasChild(QStringLiteral("maxv")))
            m->setChildValue(QStringLiteral("maxv"), c->dacOutVoltage(i));
    }
}

// The returned list is the characteristic's own and is empty when there is no characteristic or
// when only the number of hardware outputs was set.
QVector<Ost::OutputMapEntry> applyHardwareOutputs(Ost::DPreset &preset)
{
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    if (!c)
        return {};
    const QVector<Ost::OutputMapEntry> hardware = c->idSpecificList();
    const Ost::PresetDescription &description = *preset.description();
    if (!hardware.isEmpty()) {
        writeHardwareOutputs(preset, hardware);
    } else if (description.isValidAddress(TIAddr{"device", "hardwareoutput"})) {
        // The smaller limit wins: a characteristic allowing 8 with a description allowing 4 gives
        // 4.
        preset.setChildCount(
            TIAddr{"device"}, QStringLiteral("hardwareoutput"),
            std::min(c->outputLimit(),
                     description.maxChildren(QStringLiteral("device"), QStringLiteral("hardwareoutput"))));
    }
    return hardware;
}

void writeHardwareOutputs(Ost::DPreset &preset, const QVector<Ost::OutputMapEntry> &hardwareOutputs)
{
    // Sized first so that the children addressed in the loop exist; surplus hardware outputs from
    // before are dropped by the same call.
    preset.setChildCount(TIAddr{"device"}, QStringLiteral("hardwareoutput"), hardwareOutputs.size());
    for (int i = 0; i < hardwareOutputs.size(); ++i) {
        const TIAddr h{"device", "hardwareoutput", i};
        preset.setValue(h.child(QStringLiteral("output-map")), hardwareOutputs.at(i).output);
        preset.setValue(h.child(QStringLiteral("phase-inversion")), hardwareOutputs.at(i).phaseInverted);
    }
}

} // namespace Tav
