/*
 * Fills the outputs of a beam preset from channel filter stacks and limiters, and compares two
 * presets while leaving that output tuning aside. Writing is a check followed by changes: the
 * counts are held against the child rules while a throw still leaves the preset untouched, and
 * then the device is reset, the outputs are sized and each one is filled. Converting stacks to
 * their FIR form is a separate step that changes no preset; its result is an ordinary stack list
 * that can be passed to the writing.
 */
#include "logic/simulation/beampresetwriting.h"

#include "core/preset/presetitemutils.h"

#include "core/dsp/biquadfilter.h"
#include "core/dsp/firfilter.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/iirfilter.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/speakerlib/channelfilterstack.h"

#include <cmath>

namespace Tav {

namespace {

// Rate at which toFirStacks splits a delay into whole samples and a remainder; one sample lasts
// about 20.8 microseconds.
constexpr double beamWriterRate = 48000.0;

// Counts by letting each filter append its biquad sections to a list, so one crossover filter can
// count as several. The pointers are used for their number alone and dropped on return.
int beamWriterSectionCount(const QList<Ost::Filter *> &filters)
{
    std::vector<const Ost::BiquadFilter *> sections;
    for (const Ost::Filter *filter : filters)
        filter->appendSections(sections);
    return int(sections.size());
}

// Filters that are not an Ost::IirFilter add nothing here, so they do not count towards the
// preset's limit on filter items.
int beamWriterIirCount(const QList<Ost::Filter *> &filters)
{
    int n = 0;
    for (const Ost::Filter *filter : filters)
        n += dynamic_cast<const Ost::IirFilter *>(filter) ? 1 : 0;
    return n;
}

// Always throws, so the checks that call it need no return after it.
void beamWriterRefuse(int count, const char *what, int allowed)
{
    throw ScenarioDataInconsistency(
        QStringLiteral("WBX defines %1 %2, the preset allows %3").arg(count).arg(QLatin1String(what)).arg(allowed));
}

// Every count the writing will set, against the child rules, before anything changes.
void beamWriterCheckCounts(const Ost::DPreset &preset, const ChannelStackList &stacks,
                           const QVector<std::shared_ptr<SpeakerComponentDescription::Limiter>> &limiters)
{
    const Ost::FamilyRule outputs = preset.deviceItem()->itemProperties()->childRule(QStringLiteral("output"));
    // A type without outputs has a null child rule and is refused with 0 allowed. Because the
    // refusal throws, the code below can dereference outputs.child without another test.
    if (!outputs.child || stacks.size() > outputs.maxElements || stacks.size() < outputs.minElements)
        beamWriterRefuse(stacks.size(), "channels", outputs.child ? outputs.maxElements : 0);
    const Ost::ItemProperties *output = outputs.child;
    const int eqMax = output->childRule(QStringLiteral("eq")).maxElements;
    const bool hasFilters = output->allowsChild(QStringLiteral("filter"));
    for (int i = 0; i < stacks.size(); ++i) {
        const QList<Ost::Filter *> xovers = stacks.at(i)->xoverFilters();
        int eqs = stacks.at(i)->eqFilters().size();
        if (hasFilters) {
            const int filterMax = output->childRule(QStringLiteral("filter")).maxElements;
            if (beamWriterIirCount(xovers) > filterMax)
                beamWriterRefuse(beamWriterIirCount(xovers), "filters", filterMax);
        } else {
            // Without filter items the crossovers have to fit in as EQ bands, so their sections
            // join the sum: 3 EQs and crossovers of 4 sections together need 7 bands.
            eqs += beamWriterSectionCount(xovers);
        }
        if (eqs > eqMax)
            beamWriterRefuse(eqs, "eq bands", eqMax);
        // The limiter list may be shorter than the stack list or hold null entries; both mean that
        // this channel has no limiter counts to check.
        const SpeakerComponentDescription::Limiter *limiter = i < limiters.size() ? limiters.at(i).get() : nullptr;
        if (!limiter)
            continue;
        const auto checkBands = [output](const QString &tag, const QVector<int> &eqCounts) {
            const Ost::FamilyRule bands = output->childRule(tag);
            if (!bands.child)
                return;
            const int bandEqMax = bands.child->childRule(QStringLiteral("eq")).maxElements;
            // Bands past the number the preset can hold are not compared: with room for 2 bands
            // and a limiter of 3, the EQ counts of the first two are checked.
            for (int j = 0; j < std::min(bands.maxElements, eqCounts.size()); ++j) {
                if (eqCounts.at(j) > bandEqMax)
                    beamWriterRefuse(eqCounts.at(j), "eq bands", bandEqMax);
            }
        };
        QVector<int> peak;
        for (const auto &band : limiter->bands)
            peak.append(band.filters.size());
        QVector<int> rms;
        for (const auto &band : limiter->rmsBands)
            rms.append(band.filters.size());
        checkBands(QStringLiteral("band-peaklimiter"), peak);
        checkBands(QStringLiteral("band-rmslimiter"), rms);
    }
}

} // namespace

void resetBeamPresetDevice(Ost::DPreset &preset)
{
    Ost::TreeItem *device = preset.deviceItem();
    const Ost::ItemProperties *type = device->itemProperties();
    if (type->allowsChild(QStringLiteral("xhardwareinput"))) {
        device->setChildCount(QStringLiteral("xhardwareinput"), 3);
        for (int k = 0; k < 3; ++k) {
            Ost::TreeItem *input = device->child(QStringLiteral("xhardwareinput"), k);
            input->setChildValue(QStringLiteral("active"), true);
            input->setChildValue(QStringLiteral("gx-inputtype"), 2 - k);
        }
    }
    if (type->allowsChild(QStringLiteral("hardwareoutput")))
        device->setChildCount(QStringLiteral("hardwareoutput"),
                              type->childRule(QStringLiteral("hardwareoutput")).maxElements);
    // Stored last tap first, as the FIR items hold their taps: the filter's first tap is 1.
    Ost::FloatVector impulse(1024, 0.0f);
    impulse.last() = 1.0f;
    device->child(QStringLiteral("input"))->child(QStringLiteral("fir"))->setValue(QVariant::fromValue(impulse));
}

ChannelStackList toFirStacks(const ChannelStackList &stacks)
{
    Ost::GridFft gridFft(Ost::FrequencyGrid::defaultGrid());
    ChannelStackList out;
    out.reserve(stacks.size());
    for (const auto &stack : stacks) {
        auto copy = std::make_shared<ChannelFilterStack>(*stack);
        const double c = stack->delay();
        // Splits the delay into whole samples and a remainder of at most half a sample, which may
        // be negative. A delay of 49.5 samples gives n = 50, leaving -0.5 sample, about -10.4
        // microseconds, for the FIR stage.
        const double n = std::round(c * beamWriterRate);
        std::vector<Ost::FilterPtr> filters;
        if (const Ost::Filter *fir = stack->firFilter()) {
            // firFilter() gives a plain pointer, while the list needs the shared one, so the
            // member with the same address is looked up.
            for (const Ost::FilterPtr &member : stack->members()) {
                if (member.get() == fir) {
                    filters.push_back(member);
                    break;
                }
            }
        }
        auto stage = std::make_shared<Ost::GainDelayPhaseFilter>();
        // Decibels become a linear factor here: -6 dB gives about 0.501.
        stage->gain = std::pow(10.0, stack->gain() / 20.0);
        stage->delay = c - n / beamWriterRate;
        filters.push_back(stage);
        // Gain and polarity now belong to the FIR, so they are cleared on the copy; left in place
        // they would act twice. The polarity is read from the source stack below, not from the
        // copy.
        copy->setGain(0.0);
        copy->setPhaseInvert(false);
        copy->setDelay(n / beamWriterRate);
        copy->setFirFilter(Ost::FirFilter::fromChannelResponses(gridFft, filters, 512, stack->isPhaseInverted()));
        out.append(copy);
    }
    return out;
}

void writeBeamPresetOutputs(Ost::DPreset &preset, const ChannelStackList &stacks,
                            const QVector<std::shared_ptr<SpeakerComponentDescription::Limiter>> &limiters,
                            const std::optional<Ost::DeviceModelKey> &identity)
{
    // Has to stay ahead of the reset, since it is the step that refuses bad counts before the
    // preset is changed.
    beamWriterCheckCounts(preset, stacks, limiters);
    resetBeamPresetDevice(preset);
    Ost::TreeItem *device = preset.deviceItem();
    if (identity) {
        if (Ost::TreeItem *item = Ost::identityItem(preset))
            identity->writeToTreeItem(item);
    }
    device->setChildCount(QStringLiteral("output"), stacks.size());
    // Fetched after the resizing, so that the list matches the stacks one to one.
    const QList<Ost::TreeItem *> outputs = device->children(QStringLiteral("output"));
    for (int i = 0; i < stacks.size(); ++i) {
        stacks.at(i)->writeToOutputItem(outputs.at(i));
        if (i < limiters.size() && limiters.at(i))
            limiters.at(i)->writeToOutputItem(outputs.at(i));
    }
}

QList<Ost::TIAddr> presetOutputTuningPatterns(const Ost::DPreset &preset)
{
    // Items outside these patterns, such as those of the inputs, still count when two presets are
    // compared.
    QList<Ost::TIAddr> patterns = Ost::TIAddr::patternsFromString(QStringLiteral("/device[0]/output[*]/eq[*],/device[0]/output[*]/filter[*],"
                           "/device[0]/output[*]/extgain[0],/device[0]/output[*]/maxv[0],"
                           "/device[0]/output[*]/maxw[0],/device[0]/output[*]/impedance[0],"
                           "/device[0]/output[*]/band-rmslimiter[*],/device[0]/output[*]/band-peaklimiter[*]"));
    if (preset.presetTypeId() != 251) {
        // The tag is taken from the identity item itself, so the pattern follows whichever tag
        // this preset type uses.
        if (const Ost::TreeItem *identity = Ost::identityItem(preset))
            patterns.prepend(Ost::TIAddr{"device"}.child(identity->itemProperties()->xmlTag()));
    }
    return patterns;
}

bool presetsEqualExceptOutputTuning(const Ost::DPreset &a, const Ost::DPreset &b)
{
    // Tested first because the patterns below are drawn from a alone.
    if (a.presetTypeId() != b.presetTypeId())
        return false;
    return a.equalsExcept(b, presetOutputTuningPatterns(a));
}

} // namespace Tav
