/*
 * Sets what a preset uses of the DSP against what the device offers, and looks for another
 * crossover preset with the same identity. DspResourceSet owns four resources that point back to
 * it and read the preset tree anew on each call of used(), so their figures follow later edits.
 * The duplicate answer is found once in the constructor and stays as it was; a changed project
 * needs a new set. Biquads and FIR taps work on dspOutputGroups(), delay memory on the groups of
 * delayGroupsOf(), and fits() joins the four ratios with the duplicate answer.
 */
#include "logic/presets/dspresources.h"

#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/treeitem.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetrowsource.h"

#include <algorithm>
#include <limits>
#include <map>

namespace Tav {

namespace {

const QString kActive = QStringLiteral("active");
const QString kIsSpecial = QStringLiteral("is-special");

// An item without the "is-special" child counts as not special, which is why the null check is
// needed.
bool isSpecial(const Ost::TreeItem *item)
{
    const Ost::TreeItem *special = item->findChild(kIsSpecial);
    return special && special->value().toBool();
}

// Biquads one output needs. An equaliser takes one if it is active or special, so a special one
// counts even when switched off.
int channelBiquads(const Ost::TreeItem *output)
{
    int count = 0;
    for (const Ost::TreeItem *eq : output->children(QStringLiteral("eq"))) {
        if (eq->childValue(kActive).toBool() || isSpecial(eq))
            ++count;
    }
    for (const Ost::TreeItem *filter : output->children(QStringLiteral("filter"))) {
        // One biquad covers two orders, and the + 1 rounds odd orders up: order 3 needs 2, order 4
        // also 2. A special filter reserves its "max-order" whatever its active flag or current
        // order says.
        if (isSpecial(filter))
            count += (filter->childValue(QStringLiteral("max-order")).toInt() + 1) / 2;
        else if (filter->childValue(kActive).toBool())
            count += (filter->childValue(QStringLiteral("order")).toInt() + 1) / 2;
    }
    return count;
}

int outputFirTaps(const Ost::TreeItem *output)
{
    const Ost::TreeItem *fir = output->child(QStringLiteral("crossover-fir"));
    if (!fir->childValue(kActive).toBool())
        return 0;
    // For algorithm 254 the length comes from the coefficients stored at the output, not from the
    // "taps" setting; a value that is no FloatVector counts as 0 taps.
    if (fir->childValue(QStringLiteral("algorithm-id")).toInt() == 254) {
        const QVariant values = output->childValue(QStringLiteral("fir"));
        return values.canConvert<Ost::FloatVector>() ? values.value<Ost::FloatVector>().size() : 0;
    }
    return fir->childValue(QStringLiteral("taps")).toInt();
}

QList<Ost::TreeItem *> outputsOf(const Ost::DPreset &preset)
{
    return preset.deviceItem()->children(QStringLiteral("output"));
}

// The type is checked first because the bits count only for types that supportsHwFeatures accepts;
// 0x100 is bit 8.
bool hasLargeDelayMemory(const Ost::DPreset &preset)
{
    return supportsHwFeatures(contextDeviceTypeId(preset)) && (contextHwFeatures(preset) & 0x100u);
}

QString speakerMetaText(const Ost::TreeItem *meta, const char *tag)
{
    const Ost::TreeItem *item = meta ? meta->findChild(QLatin1String(tag)) : nullptr;
    return item ? item->value().toString() : QString();
}

} // namespace

int firTapBudget(const Ost::DPreset &preset)
{
    const int dti = contextDeviceTypeId(preset);
    // The largest int stands for "no limit": the usage ratio stays at or below 1, so FIR taps
    // can't make fits() fail for these presets.
    if (preset.presetTypeId() == DspResourceSet::xoverPresetType || dti == 72)
        return std::numeric_limits<int>::max();
    if (dti == 134)
        return 5200;
    if (dti == 65)
        return 5632;
    // Type 130 with bit 8 set gets 5632 and without it 2048. Types 64 and 154 end at 2048 below,
    // whatever their bits.
    if (supportsHwFeatures(dti))
        return (contextHwFeatures(preset) & 0x100u) ? 5632 : 2048;
    return 2048;
}

AbstractResource::~AbstractResource() = default;

// With output 0 on input type 2 (inputs 0 and 1) and output 1 on input type 0, both physical, the
// result is {0, 1} for input 0 and {0} for input 1. An output set to Off has no component input
// and joins no group.
QList<QSet<int>> delayGroupsOf(const Ost::DPreset &preset)
{
    static const QList<Ost::TIAddr> pattern =
        Ost::TIAddr::pattern({"device", "output", Ost::TIAddr::AnyIndex{}, "inputtype"});
    const QList<QVariant> types = preset.valuesAt(pattern);
    std::map<int, QSet<int>> byInput;
    // The position in the value list is used as the output index, so the pattern has to deliver
    // one value per output, in output order.
    for (int i = 0; i < types.size(); ++i) {
        if (!isPhysicalOutput(preset, i))
            continue;
        for (int component : componentInputTypes(types.at(i).toInt()))
            byInput[component].insert(i);
    }
    QList<QSet<int>> groups;
    for (const auto &entry : byInput)
        groups << entry.second;
    return groups;
}

// The limit applies per channel, so the worst output decides and nothing is summed. No groups give
// 0. The indexes fit the list because dspOutputGroups() yields only numbers below the output
// count.
int BiquadsResource::used() const
{
    const QList<Ost::TreeItem *> outputs = outputsOf(m_set->preset());
    QSet<int> all;
    for (const QSet<int> &group : m_set->dspOutputGroups())
        all.unite(group);
    int worst = 0;
    for (int i : qAsConst(all))
        worst = std::max(worst, channelBiquads(outputs.at(i)));
    return worst;
}

int BiquadsResource::available() const
{
    return perChannel;
}

// Works on the group list itself, not on a union as the biquads do, so an output named by two
// "output-map" entries is passed in twice.
int FirTapsResource::used() const
{
    return Ost::sumOfGroupMaxima(outputsOf(m_set->preset()), m_set->dspOutputGroups(), &outputFirTaps);
}

int FirTapsResource::available() const
{
    return firTapBudget(m_set->preset());
}

int InputsResource::used() const
{
    return m_set->preset().deviceItem()->childCount(QStringLiteral("input"));
}

int InputsResource::available() const
{
    return inputCount;
}

// Adds three shares: output delays, the taps of active FIR filters, and input delays. The first
// two use the groups per component input, so an output on a sum input belongs to two groups.
int DelayMemResource::used() const
{
    const Ost::DPreset &preset = m_set->preset();
    const QList<Ost::TreeItem *> outputs = outputsOf(preset);
    const QList<QSet<int>> groups = delayGroupsOf(preset);
    int sum = Ost::sumOfGroupMaxima(outputs, groups, [](const Ost::TreeItem *output) {
        return output->childValue(QStringLiteral("delay")).toInt();
    });
    sum += Ost::sumOfGroupMaxima(outputs, groups, &Ost::activeFirTaps);
    const Ost::ItemProperties *inputType = preset.itemProperties(QStringLiteral("input"));
    // Input delays count only when the preset's item properties allow a "delay" child below
    // "input".
    if (inputType && inputType->allowsChild(QStringLiteral("delay"))) {
        for (const Ost::TreeItem *input : preset.deviceItem()->children(QStringLiteral("input")))
            sum += input->childValue(QStringLiteral("delay")).toInt();
    }
    return sum;
}

int DelayMemResource::available() const
{
    return hasLargeDelayMemory(m_set->preset()) ? largeSamples : samples;
}

XoverIdentity xoverIdentityOf(const Ost::DPreset &preset)
{
    const Ost::TreeItem *meta = preset.deviceItem()->findChild(QStringLiteral("speaker-meta"));
    return {speakerMetaText(meta, "product-line-id"), speakerMetaText(meta, "speaker-component-id"),
            speakerMetaText(meta, "preset-id")};
}

DspResourceSet::DspResourceSet(const Ost::DPreset *preset, const PresetRowSource *rows, int ownRow)
    : m_preset(preset)
{
    // The order is fixed: biquads(), firTaps(), inputs() and delayMemory() fetch their resource by
    // index 0 to 3.
    m_resources.push_back(std::make_unique<BiquadsResource>(this));
    m_resources.push_back(std::make_unique<FirTapsResource>(this));
    m_resources.push_back(std::make_unique<InputsResource>(this));
    m_resources.push_back(std::make_unique<DelayMemResource>(this));
    m_duplicate = findDuplicate(rows, ownRow);
}

DspResourceSet::~DspResourceSet() = default;

// Only crossover presets are compared. An ownRow of -1 equals no row, so the whole list is
// searched.
bool DspResourceSet::findDuplicate(const PresetRowSource *rows, int ownRow) const
{
    if (!rows || m_preset->presetTypeId() != xoverPresetType)
        return false;
    const XoverIdentity own = xoverIdentityOf(*m_preset);
    for (int row = 0; row < rows->presetRowCount(); ++row) {
        if (row == ownRow)
            continue;
        // Rows that did not parse and rows of other types (global presets beside crossovers) are passed over.
        const Ost::DPreset *other = rows->cachedPreset(row);
        if (!other || other->presetTypeId() != xoverPresetType)
            continue;
        // An identity held by the row source is preferred; without one it is read from the other
        // preset's tree.
        const XoverIdentity *kept = rows->xoverIdentityAt(row);
        if (kept ? *kept == own : xoverIdentityOf(*other) == own)
            return true;
    }
    return false;
}

// An "output-map" takes precedence over the outputs' own state, even if none of its entries is
// usable and the result is empty. With four outputs, entries -1 and 4 are dropped, which keeps the
// indexes valid for the callers.
QList<QSet<int>> DspResourceSet::dspOutputGroups() const
{
    QList<QSet<int>> groups;
    const int n = m_preset->deviceItem()->childCount(QStringLiteral("output"));
    const Ost::TreeItem *device = m_preset->deviceItem();
    if (device->hasChild(QStringLiteral("output-map"))) {
        for (const Ost::TreeItem *entry : device->children(QStringLiteral("output-map"))) {
            const int d = entry->value().toInt();
            if (d >= 0 && d < n)
                groups << QSet<int>{d};
        }
        return groups;
    }
    for (int i = 0; i < n; ++i) {
        if (isPhysicalOutput(*m_preset, i) && !outputInputType(*m_preset, i))
            groups << QSet<int>{i};
    }
    return groups;
}

// Full use still fits: 32 of 32 biquads give 1.0 and pass, 33 give about 1.03 and fail. A
// duplicate identity fails the preset even when every resource suffices.
bool DspResourceSet::fits() const
{
    for (const AbstractResource *r : {&firTaps(), &inputs(), &delayMemory(), &biquads()}) {
        if (usageRatio(*r) > 1.0)
            return false;
    }
    return !m_duplicate;
}

// Dividing as double keeps the fraction that fits() depends on; integer division would turn 33 /
// 32 into 1. The divisor must not be 0, and the four resources here return positive values.
double usageRatio(const AbstractResource &resource)
{
    return double(resource.used()) / double(resource.available());
}

} // namespace Tav
