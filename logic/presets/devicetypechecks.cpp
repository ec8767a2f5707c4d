/*
 * Compares a preset with two parts of its own context: the amplifier characteristic and the list
 * of available inputs. Both checks only read the preset and collect reports, each made of a number
 * and the addresses concerned. checkPresetForDeviceType goes from coarse to fine, from preset type
 * to hardware outputs, output count and the values of each output, and stops early where later
 * steps would have no matching counterpart. checkInputsAvailable works on the input types of
 * inputs and outputs, using neededInputTypes to learn which inputs the outputs call for.
 */
#include "logic/presets/devicetypechecks.h"

#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetrepair.h"

#include <QDebug>

#include <algorithm>

namespace Tav {

namespace {

using Ost::PresetErrorReport;
using Ost::TIAddr;

const TIAddr kCharacteristic{"context", "amplifier-characteristic"};
const TIAddr kAvailableInputs{"context", "available-inputs"};

// The item must exist, since the pointer is used without a test. The comparison is left to the
// item, so it follows the item's own idea of equality rather than a plain comparison of doubles.
bool differs(const Ost::DPreset &preset, const TIAddr &address, double expected)
{
    return !preset.item(address)->isValueEqual(expected);
}

} // namespace

// Outputs that share a component type add it once, so the result says which types are needed but
// not how often.
QSet<int> neededInputTypes(const QVector<int> &inputTypes)
{
    QSet<int> needed;
    for (int t : inputTypes)
        needed.unite(componentInputTypeSet(t));
    return needed;
}

QList<PresetErrorReport> checkPresetForDeviceType(const Ost::DPreset &preset)
{
    QList<PresetErrorReport> reports;
    const Ost::AmplifierCharacteristic *characteristic = amplifierCharacteristic(preset);
    // Without a characteristic there is nothing to compare with, so an empty list here does not
    // mean that the preset fits a device.
    if (!characteristic)
        return reports;
    const Ost::AmplifierCharacteristic &c = *characteristic;
    const Ost::PresetDescription &description = *preset.description();

    // A wrong preset type is reported alone, as the finer comparisons below presume the layout of
    // the matching type.
    if (preset.presetTypeId() != presetTypeIdForDeviceType(c.deviceTypeId)) {
        qWarning().noquote() << "Unexpected preset type PTI"
                             << QStringLiteral("PTI%1").arg(preset.presetTypeId()) << "for DTI"
                             << QStringLiteral("0x%1").arg(c.deviceTypeId, 0, 16);
        reports.append({2, {kCharacteristic, TIAddr{"device"}}});
        return reports;
    }

    const QVector<Ost::OutputMapEntry> hardware = c.idSpecificList();
    const TIAddr hardwareOutputs{"device", "hardwareoutput"};
    if (!hardware.isEmpty()) {
        const QVector<int> maps = intValuesAt(
            preset, TIAddr::pattern({"device", "hardwareoutput", TIAddr::AnyIndex{}, "output-map"}));
        const QList<QVariant> inversions = preset.valuesAt(
            TIAddr::pattern({"device", "hardwareoutput", TIAddr::AnyIndex{}, "phase-inversion"}));
        // The counts must agree before the loop indexes all three lists by the same i. A
        // difference gives one report for the whole hardwareoutput list instead of one per row.
        if (maps.size() != hardware.size() || inversions.size() != hardware.size()) {
            reports.append({2, {kCharacteristic, hardwareOutputs}});
        } else {
            for (int i = 0; i < hardware.size(); ++i) {
                if (maps.at(i) != hardware.at(i).output ||
                    inversions.at(i).toBool() != hardware.at(i).phaseInverted)
                    reports.append({1, {kCharacteristic, TIAddr{"device", "hardwareoutput", i}}});
            }
        }
    } else if (description.isValidAddress(hardwareOutputs)) {
        // The smaller limit wins: an output limit of 8 with at most 4 children in the description
        // expects 4 items.
        const int expected =
            std::min(c.outputLimit(),
                     description.maxChildren(QStringLiteral("device"), QStringLiteral("hardwareoutput")));
        if (preset.childCount(TIAddr{"device"}, QStringLiteral("hardwareoutput")) != expected)
            reports.append({2, {kCharacteristic, hardwareOutputs}});
    }

    const int p = physicalOutputCount(preset);
    const int d = c.dacOutCount();
    // With 4 physical outputs and 8 DAC outputs, a report is made only if fewer outputs are not
    // allowed, and the values are still checked. With 8 and 4 there is always a report and the
    // function returns, because the loop would ask the characteristic for outputs 4 to 7. An
    // unknown characteristic skips the count test.
    if (p != d && !c.isUnknown()) {
        if (!c.allowsFewerOutputs() || d < p)
            reports.append({2, {kCharacteristic, outputAddress(0)}});
        if (d < p)
            return reports;
    }

    const int leading = leadingVirtualOutputCount(preset);
    for (int i = 0; i < p; ++i) {
        // The characteristic counts physical outputs from 0, while the preset puts virtual ones
        // first: with 2 leading virtual outputs, entry 0 belongs to output[2].
        const TIAddr m = outputAddress(i + leading);
        const TIAddr impedance = m.child(QStringLiteral("impedance"));
        const double z = preset.value(impedance).toDouble();
        if (!c.hasNoLoadTable()) {
            if (z < c.dacOutValue(i))
                reports.append({1, {kCharacteristic, impedance}});
            const TIAddr maxw = m.child(QStringLiteral("maxw"));
            // The expected maxw is interpolated at the preset's own impedance, so changing an
            // impedance without updating maxw produces a report.
            if (preset.contains(maxw) && differs(preset, maxw, c.interpolateLoadTable(i, z)))
                reports.append({1, {kCharacteristic, maxw}});
            const TIAddr extgain = m.child(QStringLiteral("extgain"));
            if (differs(preset, extgain, c.dacOutSecondValue(i)))
                reports.append({1, {kCharacteristic, extgain}});
        }
        const TIAddr maxv = m.child(QStringLiteral("maxv"));
        // Stands outside the load table block, so the voltage is checked even for a characteristic
        // without such a table.
        if (!c.isUnknown() && preset.contains(maxv) && differs(preset, maxv, c.dacOutVoltage(i)))
            reports.append({1, {kCharacteristic, maxv}});
    }
    return reports;
}

QList<PresetErrorReport> checkInputsAvailable(const Ost::DPreset &preset)
{
    QList<PresetErrorReport> reports;
    const QVector<int> inputs =
        intValuesAt(preset, TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "inputtype"}));
    const QVector<int> outputs =
        intValuesAt(preset, TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "inputtype"}));
    const QVector<int> available = contextIntList(preset, kAvailableInputs);
    const QString inputType = QStringLiteral("inputtype");

    // The position in the list serves as the output number, which relies on every output having an
    // inputtype.
    for (int i = 0; i < outputs.size(); ++i) {
        if (!available.contains(outputs.at(i)))
            reports.append({1, {kAvailableInputs, outputAddress(i).child(inputType)}});
    }
    QSet<int> seen;
    for (int j = 0; j < inputs.size(); ++j) {
        // The first input of a type is accepted and each repeat reported: types 3, 3, 5 give one
        // report, for input[1].
        if (seen.contains(inputs.at(j)))
            reports.append({1, {TIAddr{"device", "input", j}}});
        seen.insert(inputs.at(j));
    }
    // Sets are walked in ascending order, so that the reports come in a fixed order.
    const auto sorted = [](const QSet<int> &set) {
        QList<int> values = set.values();
        std::sort(values.begin(), values.end());
        return values;
    };
    const QSet<int> needed = neededInputTypes(outputs);
    for (int u : sorted(seen)) {
        // An input whose type no output needs is reported once, at the first input that has it;
        // its repeats were already reported above.
        if (!needed.contains(u))
            reports.append({1, {TIAddr{"device", "input", int(inputs.indexOf(u)), "inputtype"}}});
    }
    for (int t : sorted(needed)) {
        if (seen.contains(t))
            continue;
        // A missing type has no input item to point at, so the report names the first output whose
        // own type is compatible with it.
        const QSet<int> compatible = compatibleInputTypes(t);
        int k = 0;
        while (k < outputs.size() && !compatible.contains(outputs.at(k)))
            ++k;
        reports.append({1, {outputAddress(k).child(inputType)}});
    }
    return reports;
}

} // namespace Tav
