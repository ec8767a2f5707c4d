/*
 * Manages a preset's outputs in the order leading virtual, physical, trailing virtual. layoutOf
 * counts the three groups from the virtual flags on each call; nothing is cached, so counts taken
 * earlier are stale once an output is inserted, removed or flipped. insertNewOutput and
 * removeOutput also resize the routing matrix. Further functions build channel captions, convert
 * maximum levels between volts and dBu, read the preset's context with fallbacks for absent items,
 * and find the inputs that an item's input type refers to.
 */
#include "logic/presets/outputlayout.h"

#include "core/dsp/itemfilters.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/inputtype.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/routingmatrix.h"
#include "core/preset/treeitem.h"
#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/dspresources.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/presetrepair.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tav {

namespace {

using Ost::TIAddr;

const QString &outputTag()
{
    static const QString s = QStringLiteral("output");
    return s;
}

Ost::TreeItem *deviceItem(const Ost::DPreset &preset)
{
    return preset.item(TIAddr{"device"});
}

bool isVirtualItem(const Ost::TreeItem *output)
{
    const Ost::TreeItem *v = output->findChild(QStringLiteral("virtual"));
    return v && v->value().toBool();
}

struct Layout
{
    int leading = 0;
    int physical = 0;
    int trailing = 0;
};

// Flags virtual, virtual, physical, physical, virtual give 2, 2 and 1. Without a physical output,
// all virtual ones count as leading. The callers' index arithmetic takes the physical outputs as
// one unbroken block.
Layout layoutOf(const Ost::DPreset &preset)
{
    Layout l;
    bool seenPhysical = false;
    for (const Ost::TreeItem *output : deviceItem(preset)->children(outputTag())) {
        if (!isVirtualItem(output)) {
            seenPhysical = true;
            ++l.physical;
        } else if (seenPhysical) {
            ++l.trailing;
        } else {
            ++l.leading;
        }
    }
    return l;
}

// Needed after an output is inserted or removed, so that the matrix fits the device again; does
// nothing where there is no matrix.
void resizeMatrix(Ost::DPreset &preset)
{
    if (preset.description()->hasRoutingMatrix() && preset.routingMatrix())
        preset.routingMatrix()->resizeFor(deviceItem(preset));
}

// A new output of the description's type with its default children, placed before `before` (null: at the
// end).
void insertNewOutput(Ost::DPreset &preset, Ost::TreeItem *before)
{
    Ost::TreeItem *device = deviceItem(preset);
    const Ost::ItemProperties *type = preset.description()->itemProperties(outputTag());
    // Tested before the item is created, so a full device throws with the tree unchanged.
    if (!type || !device->canAddChild(type)) {
        const Ost::FamilyRule rule = device->itemProperties()->childRule(outputTag());
        throw Ost::IllegalChildArraySizeError(device->childCount(outputTag()) + 1, device->xmlTag(),
                                              outputTag(), rule.minElements, rule.maxElements);
    }
    device->insertChild(new Ost::TreeItem(type, true), before);
    resizeMatrix(preset);
}

void setVirtual(Ost::DPreset &preset, int n, bool on)
{
    preset.setValue(outputAddress(n).child(QStringLiteral("virtual")), on);
}

void removeOutput(Ost::DPreset &preset, int n)
{
    Ost::TreeItem *device = deviceItem(preset);
    device->removeChild(device->child(outputTag(), n));
    resizeMatrix(preset);
}

// Numbers the virtual outputs outwards from the physical block. With 2 leading and 4 physical
// outputs, index 1 is LF 1, index 0 is LF 2 and index 6 is HF 1 (6 - 2 - 4 + 1).
QString virtualSide(int n, const Layout &l)
{
    if (n < l.leading)
        return QCoreApplication::translate("QObject", "LF %1").arg(l.leading - n);
    return QCoreApplication::translate("QObject", "HF %1").arg(n - l.leading - l.physical + 1);
}

constexpr double kZeroDbuVolts = 0.7746;

} // namespace

int physicalOutputCount(const Ost::DPreset &preset)
{
    return layoutOf(preset).physical;
}

int leadingVirtualOutputCount(const Ost::DPreset &preset)
{
    return layoutOf(preset).leading;
}

int trailingVirtualOutputCount(const Ost::DPreset &preset)
{
    return layoutOf(preset).trailing;
}

// Counts from the first physical output, so leading virtual outputs give negative values: with 2
// of them, index 0 gives -2.
int physicalOutputIndex(const Ost::DPreset &preset, const TIAddr &address)
{
    return address.last().index - leadingVirtualOutputCount(preset);
}

bool isPhysicalOutput(const Ost::DPreset &preset, int n)
{
    return !isVirtualItem(deviceItem(preset)->child(outputTag(), n));
}

// True only for an output whose input type item exists and holds Off; without that item the answer
// is false.
bool outputInputType(const Ost::DPreset &preset, int n)
{
    const TIAddr type = outputAddress(n).child(QStringLiteral("inputtype"));
    if (!preset.description()->isValidAddress(type) || !preset.contains(type))
        return false;
    return preset.value(type).toInt() == int(Ost::Inputtype::Off);
}

int clampOutputCount(const Ost::PresetDescription &description,
                     const Ost::AmplifierCharacteristic *characteristic)
{
    const int limit = characteristic ? characteristic->outputLimit() : std::numeric_limits<int>::max();
    return std::min(description.maxChildren(QStringLiteral("device"), outputTag()), limit);
}

int maxOutputCount(const Ost::DPreset &preset)
{
    return clampOutputCount(*preset.description(), amplifierCharacteristic(preset));
}

void insertPhysicalOutput(Ost::DPreset &preset)
{
    // In front of the first virtual output after a physical one: the end of the physical block.
    Ost::TreeItem *before = nullptr;
    // Without any physical output, before stays null and the new output lands behind all virtual
    // ones.
    bool seenPhysical = false;
    for (Ost::TreeItem *output : deviceItem(preset)->children(outputTag())) {
        if (!isVirtualItem(output)) {
            seenPhysical = true;
        } else if (seenPhysical) {
            before = output;
            break;
        }
    }
    insertNewOutput(preset, before);
}

void appendVirtualOutput(Ost::DPreset &preset)
{
    const int n = outputCount(preset);
    preset.setChildCount(TIAddr{"device"}, outputTag(), n + 1);
    setVirtual(preset, n, true);
}

void prependVirtualOutput(Ost::DPreset &preset)
{
    // In a device without outputs there is no first child, and the new one goes to the end;
    // otherwise all existing outputs move up by one index.
    insertNewOutput(preset, deviceItem(preset)->findChild(outputTag(), 0));
    setVirtual(preset, 0, true);
}

// Removes one output, the last of the physical block: with 1 leading and 4 physical outputs that
// is index 4.
void removeVirtualOutputs(Ost::DPreset &preset)
{
    const Layout l = layoutOf(preset);
    removeOutput(preset, l.leading + l.physical - 1);
}

void removeLastOutput(Ost::DPreset &preset)
{
    removeOutput(preset, outputCount(preset) - 1);
    refreshOutputInputType(preset);
}

void removeFirstOutput(Ost::DPreset &preset)
{
    removeOutput(preset, 0);
    refreshOutputInputType(preset);
}

// Stores a value over itself: the first output's input type, or the output count in presets
// without that item. removeFirstOutput and removeLastOutput call it last, on the shortened layout.
void refreshOutputInputType(Ost::DPreset &preset)
{
    const TIAddr type = outputAddress(0).child(QStringLiteral("inputtype"));
    if (preset.contains(type))
        preset.setValue(type, preset.value(type));
    else
        preset.setChildCount(TIAddr{"device"}, outputTag(), outputCount(preset));
}

// Flips existing outputs before it adds new ones, and surplus physical outputs become virtual from
// the end instead of being removed. Going from 1 leading, 2 physical and 1 trailing to a count of
// 4 flips index 0, then index 3.
void setPhysicalOutputCount(Ost::DPreset &preset, int count)
{
    Layout l = layoutOf(preset);
    int p = l.physical;
    // Negative when the count shrinks, which skips the loop below.
    int n = std::min(count - p, l.trailing + l.leading);
    // Virtual outputs next to the physical block become physical, the LF side first.
    while (n > 0) {
        // Read anew each round, as a flip on the LF side shortens the leading block. Once that is
        // 0, the physical block starts at index 0 and p is the first trailing output.
        const int lf = layoutOf(preset).leading;
        setVirtual(preset, lf > 0 ? lf - 1 : p, false);
        ++p;
        --n;
    }
    while (p > count) {
        setVirtual(preset, layoutOf(preset).leading + p - 1, true);
        --p;
    }
    // Reached only when the virtual outputs are used up; the preset is conformed once, after all
    // insertions.
    if (p < count) {
        for (int i = p; i < count; ++i)
            insertPhysicalOutput(preset);
        conformPresetToContext(preset);
    }
}

// The last outputs fill the map in order, and entries without an output get -1: a map of 4 becomes
// -1, 0, 1, 2 for 3 outputs and 2, 3, 4, 5 for 6.
void resetOutputMap(Ost::DPreset &preset)
{
    const int m = preset.childCount(TIAddr{"device"}, QStringLiteral("output-map"));
    const int n = outputCount(preset);
    for (int i = 0; i < m; ++i)
        preset.setValue(TIAddr{"device", "output-map", i}, std::max(n - m + i, -1));
}

QString inputChannelCaption(const Ost::DPreset &preset, int n)
{
    const TIAddr type{"device", "input", n, "inputtype"};
    if (preset.contains(type))
        return inputTypeCaptions.value(preset.value(type).toInt());
    return QCoreApplication::translate("QObject", "In %1").arg(n + 1);
}

QString outputChannelCaption(const Ost::DPreset &preset, int n)
{
    if (n < 0 || n >= outputCount(preset))
        return QString();
    const Layout l = layoutOf(preset);
    if (isPhysicalOutput(preset, n))
        return QCoreApplication::translate("QObject", "Out %1").arg(n - l.leading + 1);
    return QCoreApplication::translate("QObject", "Virtual %1").arg(virtualSide(n, l));
}

QString shortOutputCaption(const Ost::DPreset &preset, int n)
{
    if (n < 0)
        return QStringLiteral("-?-");
    if (n >= outputCount(preset))
        return QStringLiteral("???");
    const Layout l = layoutOf(preset);
    if (isPhysicalOutput(preset, n))
        return QCoreApplication::translate("QObject", "%1").arg(n - l.leading + 1);
    return QCoreApplication::translate("QObject", "Virt %1").arg(virtualSide(n, l));
}

QString channelCaption(const Ost::DPreset &preset, const TIAddr &address)
{
    if (address.isEmpty())
        return QString();
    if (address.last().tag == QLatin1String("input"))
        return inputChannelCaption(preset, address.last().index);
    return outputChannelCaption(preset, address.last().index);
}

// A voltage becomes 20 log10(V / 0.7746), so 7.746 V gives 20 dBu. Without a maxv item the level
// comes from the amplifier characteristic by physical index, and a default-constructed
// characteristic serves where the context has none.
double outputMaxLevelDbu(const Ost::DPreset &preset, const TIAddr &output)
{
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    const Ost::AmplifierCharacteristic characteristic = c ? *c : Ost::AmplifierCharacteristic{};
    const TIAddr maxv = output.child(QStringLiteral("maxv"));
    if (preset.contains(maxv)) {
        const double v = preset.value(maxv).toDouble() * characteristic.levelFactor();
        // 0 V is the exact -infinity, never NaN.
        if (v <= 0.0)
            return -std::numeric_limits<double>::infinity();
        return 20.0 * std::log10(v / kZeroDbuVolts);
    }
    return characteristic.dacOutEntry(physicalOutputIndex(preset, output));
}

double outputMaxLevelDbuWithExtGain(const Ost::DPreset &preset, const TIAddr &output)
{
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    const double defaultGain = (c ? *c : Ost::AmplifierCharacteristic{}).defaultGainDb();
    // Only the difference from the default gain counts, so an output at that gain keeps its plain
    // level.
    return outputMaxLevelDbu(preset, output) +
           (preset.value(output.child(QStringLiteral("extgain"))).toDouble() - defaultGain);
}

// The inverse of outputMaxLevelDbu: the factor is ln(10) / 20, so 20 dBu gives exp(2.3026) *
// 0.7746 = 7.746 V, divided by the level factor that reading multiplies in. A level of -infinity
// gives 0 V.
void setOutputMaxLevelDbu(Ost::DPreset &preset, const TIAddr &output, double levelDbu)
{
    const Ost::AmplifierCharacteristic *c = amplifierCharacteristic(preset);
    const double k = (c ? *c : Ost::AmplifierCharacteristic{}).levelFactor();
    preset.setValue(output.child(QStringLiteral("maxv")),
                    std::exp(levelDbu * 0.1151292546497023) * kZeroDbuVolts / k);
}

const Ost::AmplifierCharacteristic *amplifierCharacteristic(const Ost::DPreset &preset)
{
    static const TIAddr address{"context", "amplifier-characteristic"};
    if (!preset.contains(address))
        return nullptr;
    const QVariant v = preset.value(address);
    // A value of another type counts as no characteristic; callers then use a default one or apply
    // no limit.
    if (v.userType() != qMetaTypeId<const Ost::AmplifierCharacteristic *>())
        return nullptr;
    return v.value<const Ost::AmplifierCharacteristic *>();
}

int contextDeviceTypeId(const Ost::DPreset &preset)
{
    static const TIAddr address{"context", "device-type-id"};
    return preset.contains(address) ? preset.value(address).toInt() : 0;
}

quint64 contextHwFeatures(const Ost::DPreset &preset)
{
    static const TIAddr address{"context", "required-hw-features"};
    return preset.contains(address) ? preset.value(address).toULongLong() : 0;
}

// The relation has a direction: type 0 accepts 0 and 2, while 2 accepts only itself.
QSet<int> compatibleInputTypes(int t)
{
    QSet<int> set{t};
    switch (t) {
    case 0:
    case 1:
        set.insert(2);
        break;
    case 3:
    case 4:
        set.insert(5);
        break;
    case 7:
    case 8:
        set.insert(9);
        break;
    case 10:
    case 11:
        set.insert(14);
        break;
    case 12:
    case 13:
        set.insert(15);
        break;
    default:
        break;
    }
    return set;
}

// The order of a and b matters, since compatibleInputTypes is not symmetric. If a has no input
// type, whichever existing b fits.
bool inputTypesCompatible(const Ost::DPreset &preset, const TIAddr &a, const TIAddr &b)
{
    if (!preset.contains(a) || !preset.contains(b))
        return false;
    const TIAddr typeA = a.child(QStringLiteral("inputtype"));
    if (!preset.contains(typeA))
        return true;
    const TIAddr typeB = b.child(QStringLiteral("inputtype"));
    return preset.contains(typeB) &&
           compatibleInputTypes(preset.value(typeA).toInt()).contains(preset.value(typeB).toInt());
}

QSet<int> componentInputTypeSet(int inputType)
{
    const QVector<int> parts = componentInputTypes(inputType);
    return QSet<int>(parts.begin(), parts.end());
}

QList<TIAddr> referencedInputs(const Ost::DPreset &preset, const TIAddr &itemAddress)
{
    switch (preset.presetTypeId()) {
    case 2000:
    case 2100:
    case 4000:
        return {TIAddr{"device", "input"}};
    case 6401:
    case 6500:
        return checkItemInputs(preset, itemAddress);
    default:
        return {};
    }
}

// Finds the inputs by type, not by position: with inputs of types {4, 3}, an item type that
// combines 3 and 4 gives inputs 0 and 1. A component that no input carries is logged and left out,
// so the result can be shorter than the combination.
QList<TIAddr> checkItemInputs(const Ost::DPreset &preset, const TIAddr &itemAddress)
{
    const int t = preset.value(itemAddress.child(QStringLiteral("inputtype"))).toInt();
    if (t < 0 || t >= Ost::InputtypeCount)
        throw Ost::TreeItemDataOutOfRange(t, QStringLiteral("inputtype"));
    const QVector<int> inputTypes =
        intValuesAt(preset, TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "inputtype"}));
    QList<int> found;
    for (int c : componentInputTypeSet(t)) {
        const int i = inputTypes.indexOf(c);
        if (i < 0) {
            qWarning() << "dph: preset inconsistent:" << Ost::Inputtype(c) << "not found in inputs!";
            continue;
        }
        found.append(i);
    }
    // The set is walked in no fixed order; sorting by input index makes the result repeatable.
    std::sort(found.begin(), found.end());
    QList<TIAddr> addresses;
    for (int i : found)
        addresses.append(TIAddr{"device", "input", i});
    return addresses;
}

bool hasLargeFirFeature(const Ost::DPreset &preset)
{
    switch (preset.presetTypeId()) {
    case 4000:
    case 2100:
        return true;
    case 6500:
        return (contextHwFeatures(preset) & 0x100u) != 0;
    default:
        return false;
    }
}

// The order of the tests matters: type 2100 is decided by its sample rate alone, type 4000 and
// device type 65 get 4096 without a feature test, and the rest fall back to firTapBudget unless
// the feature bit is set.
int maxFirTaps(const Ost::DPreset &preset)
{
    const int type = preset.presetTypeId();
    if (type == 2100)
        return fuzzyEqual(Ost::presetSampleRate(&preset), 48000.0) ? 513 : 1025;
    const int dti = contextDeviceTypeId(preset);
    if (type == 4000 || dti == 65)
        return 4096;
    if (supportsHwFeatures(dti) && (contextHwFeatures(preset) & 0x100u))
        return 4096;
    return firTapBudget(preset);
}

// Stores the sum of both delays in the form the preset has. A plain delay item takes the sum as it
// is; otherwise it is converted to milliseconds, so 96 at 48000 Hz gives 2.0.
void refreshOutputDelay(Ost::DPreset &preset, int n, double sampleRate)
{
    const TIAddr o = outputAddress(n);
    const int sum = preset.value(o.child(QStringLiteral("pre-fir-delay"))).toInt() +
                    preset.value(o.child(QStringLiteral("post-fir-delay"))).toInt();
    if (Ost::TreeItem *delay = preset.findItem(o.child(QStringLiteral("delay")))) {
        delay->setValue(sum);
        return;
    }
    Ost::TreeItem *withUnit = preset.item(o.child(QStringLiteral("delay-with-unit")));
    // A sample rate of 0 selects the preset's own rate, which also keeps a zero out of the
    // division below.
    const double rate = std::abs(sampleRate) <= 1e-12 ? Ost::presetSampleRate(&preset) : sampleRate;
    withUnit->setChildValue(QStringLiteral("delay-unit"), 0);
    withUnit->setChildValue(QStringLiteral("delay-num"), double(sum) / rate * 1000.0);
}

} // namespace Tav
