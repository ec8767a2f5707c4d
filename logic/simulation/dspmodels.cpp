/*
 * Turns preset trees into DSP models made of input filters, output filters, band limiters and a
 * routing table from outputs to input indices. One item is first read into a channel stack;
 * levels, source gain and muting that depend on the rest of the preset are then added, and the
 * builders for amplifiers, speaker presets and the virtual matrix assemble these stacks. Output
 * filters, limiters and routes are parallel lists, so an output that cannot be resolved gets a
 * mute filter rather than being left out, which would shift the indices after it.
 */
#include "logic/simulation/dspmodels.h"

#include "core/dsp/bypassfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/dsp/mutefilter.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/inputtype.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "logic/persistence/dbmanager.h"
#include "logic/presets/ampmapping.h"
#include "logic/presets/inputchoices.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetidentifiers.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/packagexoverlookup.h"
#include "logic/scenario/systems/virtualmatrixobject.h"
#include "logic/speakerlib/channelfilterstack.h"

#include <QDebug>

#include <cmath>

namespace Tav {

namespace {

// The dBu level of 1 V: the input reference of digital sources.
constexpr double kOneVoltDbu = 2.218487487657987;

// A missing child reads as false, so callers can ask for flags that an item type does not have.
bool boolChild(const Ost::TreeItem *item, const char *tag)
{
    const Ost::TreeItem *child = item->findChild(QLatin1String(tag));
    return child && child->value().toBool();
}

Ost::TIAddr deviceChild(const char *tag, int n)
{
    return Ost::TIAddr{"device", tag, n};
}

// Gives 0 for a preset without a device, so loops over the result simply do not run.
int deviceChildCount(const Ost::DPreset &preset, const char *tag)
{
    const Ost::TreeItem *device = preset.findItem(Ost::TIAddr{"device"});
    return device ? device->childCount(QLatin1String(tag)) : 0;
}

const Ost::TreeItem *requiredItem(const Ost::DPreset &preset, const Ost::TIAddr &address)
{
    return preset.item(address);
}

// Inactive bands are left out. With no active band the result is an empty chain, not null.
std::unique_ptr<Ost::SerialFilter> activeEqChain(const Ost::TreeItem *item, double fs)
{
    auto chain = std::make_unique<Ost::SerialFilter>();
    for (const Ost::TreeItem *eq : item->children(QStringLiteral("eq"))) {
        if (eq->childValue(QStringLiteral("active")).toBool())
            chain->append(Ost::makeBiquadFilterFromItem(eq, fs));
    }
    return chain;
}

} // namespace

// Reads what the item alone can tell. Without filters the stack still gets its delay, gain and
// polarity. The rate fs serves both for making the filters and for turning delay samples into
// seconds.
std::unique_ptr<ChannelFilterStack> buildChannelStack(const Ost::TreeItem *item, double fs, bool withFilters)
{
    auto stack = std::make_unique<ChannelFilterStack>();
    if (withFilters) {
        // This bypass covers the EQ bands alone; crossover filters and the FIR below are read
        // regardless of it.
        if (!boolChild(item, "bypass-eq")) {
            for (const Ost::TreeItem *eq : item->children(QStringLiteral("eq"))) {
                if (eq->childValue(QStringLiteral("active")).toBool())
                    stack->addEq(Ost::makeBiquadFilterFromItem(eq, fs));
            }
        }
        for (const Ost::TreeItem *filter : item->children(QStringLiteral("filter"))) {
            if (filter->childValue(QStringLiteral("active")).toBool())
                stack->addXover(Ost::makeIirFilterFromItem(filter, fs));
        }
        if (const Ost::TreeItem *fir = item->findChild(QStringLiteral("fir")))
            stack->setFirFilter(Ost::makeFirFilterFromItem(fir, Ost::FrequencyGrid::forSampleRate(fs),
                                                           item->xmlTag() == QLatin1String("input")));
    }
    if (!boolChild(item, "bypass-delay")) {
        double samples = 0.0;
        if (const Ost::TreeItem *delay = item->findChild(QStringLiteral("delay")))
            samples = delay->value().toLongLong();
        const Ost::TreeItem *delay192 = item->findChild(QStringLiteral("delay192"));
        // A nonzero delay192 replaces the plain delay. It counts at 192 kHz and is rounded down to
        // whole samples at fs: 1003 at 48 kHz is 250.75, so 250 samples or about 5.21 ms are used.
        if (delay192 && delay192->value().toLongLong() != 0)
            samples = std::floor(double(delay192->value().toLongLong()) * fs / 192000.0);
        stack->setDelay(samples / fs);
    }
    if (const Ost::TreeItem *gain = item->findChild(QStringLiteral("gain")))
        stack->setGain(gain->value().toDouble());
    if (boolChild(item, "phase-inversion"))
        stack->setPhaseInvert(true);
    return stack;
}

// Adds to buildChannelStack what needs more than the item itself: levels from the preset's
// context, the source gain held at the device, and muting that depends on the solo flags of other
// inputs. The address must name an existing item.
std::unique_ptr<ChannelFilterStack> buildPresetChannelStack(const Ost::DPreset &preset,
                                                            const Ost::TIAddr &address, bool withFilters,
                                                            int userInput)
{
    const Ost::TreeItem *item = requiredItem(preset, address);
    std::unique_ptr<ChannelFilterStack> stack =
        buildChannelStack(item, Ost::presetSampleRate(&preset), withFilters);
    const bool hasType = item->hasChild(QStringLiteral("inputtype"));
    // The maxv child decides whether the item gets output levels; an item without it keeps the
    // stack's own defaults.
    if (item->hasChild(QStringLiteral("maxv"))) {
        double adc = preset.value(Ost::TIAddr{"context", "adc-in-dbu"}).toDouble();
        // The context's input reference applies unless the item's type, resolved for the chosen
        // user input, is of source class 2, which uses the 1 V level instead.
        if (hasType && sourceClassOfInputType(inputTypeForUserInput(inputTypeOfItem(item), userInput)) == 2)
            adc = kOneVoltDbu;
        stack->setDacOutDbu(outputMaxLevelDbu(preset, address));
        stack->setAdcInDbu(adc);
        stack->setExtGain(item->childValue(QStringLiteral("extgain")).toDouble());
    }
    // The source gain is considered when the device holds all three gain items; a device with just
    // one or two of them adds no stage.
    const Ost::TreeItem *device = preset.findItem(Ost::TIAddr{"device"});
    if (item->xmlTag() == QLatin1String("input") && hasType && device &&
        device->hasChild(QStringLiteral("analog-gain")) && device->hasChild(QStringLiteral("aes-gain")) &&
        device->hasChild(QStringLiteral("rariza-gain"))) {
        const int t = inputTypeForUserInput(inputTypeOfItem(item), userInput);
        const char *key = nullptr;
        // Picks the device gain by input type: type 5 or 21 reads analog-gain, 8 or 24 aes-gain
        // and 12 rariza-gain. Types 0 to 2 and 16 to 19 fall in none of the ranges, so no stage is
        // added for them.
        if ((t >= 3 && t <= 6) || (t >= 20 && t <= 22))
            key = "analog-gain";
        else if ((t >= 7 && t <= 9) || (t >= 23 && t <= 25))
            key = "aes-gain";
        else if (t >= 10 && t <= 15)
            key = "rariza-gain";
        if (key) {
            auto stage = std::make_shared<Ost::GainDelayPhaseFilter>();
            // The device holds decibels while the stage wants a linear factor; 0 dB gives exp(0) =
            // 1 and leaves the signal unchanged.
            stage->gain =
                std::exp(device->childValue(QLatin1String(key)).toDouble() * ChannelFilterStack::dbFactor);
            stack->append(stage);
        } else {
            qDebug() << "Skipping" << Ost::Inputtype(t) << "(" << userInput << "): No gain tag";
        }
    }
    bool muted = boolChild(item, "mute");
    if (address.at(address.size() - 1).tag == QLatin1String("input") &&
        item->hasChild(QStringLiteral("solo"))) {
        // One soloed input silences the inputs that are not soloed: with solo on input 1 of 4,
        // inputs 0, 2 and 3 are muted. An input's own mute still holds when it is soloed, because
        // this step can set the flag but not clear it.
        bool anySolo = false;
        for (int i = 0; i < deviceChildCount(preset, "input"); ++i)
            anySolo = anySolo || boolChild(preset.item(deviceChild("input", i)), "solo");
        if (anySolo && !boolChild(item, "solo"))
            muted = true;
    }
    if (muted)
        stack->mute();
    return stack;
}

namespace {

// A context may answer an address it does not report as held (the device context computes every amplifier
// channel from its hardware table): its value counts; no value, or no context, reads as 0.
double dspContextValueOrZero(const Ost::DPreset &preset, const Ost::TIAddr &address)
{
    if (!preset.context())
        return 0.0;
    bool ok = false;
    const double value = preset.value(address).toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

// Combines two presets: filters, delay, gain and polarity come from the speaker preset's output,
// while levels and mute come from the amplifier's output that drives it. The filters are made at
// the speaker preset's sample rate.
std::unique_ptr<ChannelFilterStack> buildSpeakerOutputStack(const Ost::DPreset &speakerPreset,
                                                            const Ost::TIAddr &speakerOutput,
                                                            const Ost::DPreset &ampPreset,
                                                            const Ost::TIAddr &ampOutput)
{
    std::unique_ptr<ChannelFilterStack> stack = buildChannelStack(
        requiredItem(speakerPreset, speakerOutput), Ost::presetSampleRate(&speakerPreset), true);
    // The input's own type: second-generation inputs know no user input choice.
    const Ost::TreeItem *input = requiredItem(ampPreset, inputAddressOfItem(ampPreset, ampOutput));
    const double adc = sourceClassOfInputType(inputTypeOfItem(input)) == 2
                           ? kOneVoltDbu
                           : ampPreset.value(Ost::TIAddr{"context", "adc-in-dbu"}).toDouble();
    // The levels are looked up under the amplifier channel that belongs to this output, not under
    // the output item itself.
    const Ost::TIAddr channel = ampChannelAddress(ampPreset, ampOutput);
    stack->setDacOutDbu(dspContextValueOrZero(ampPreset, channel.child(QStringLiteral("dac-out-dbu"))));
    stack->setAdcInDbu(adc);
    stack->setExtGain(dspContextValueOrZero(ampPreset, channel.child(QStringLiteral("extgain"))));
    if (boolChild(requiredItem(ampPreset, ampOutput), "mute"))
        stack->mute();
    return stack;
}

// Makes one limiter per band-peaklimiter item, in item order, weighted by that band's active EQs.
// Inactive bands are kept as well and told apart by their marker.
std::vector<Ost::AudioSystemCore::Limiter> buildBandLimiters(const Ost::DPreset &preset,
                                                             const Ost::TIAddr &output)
{
    const Ost::TreeItem *item = requiredItem(preset, output);
    const double impedance = item->childValue(QStringLiteral("impedance")).toDouble();
    const Ost::TreeItem *maxwItem = item->findChild(QStringLiteral("maxw"));
    const double maxw = maxwItem ? maxwItem->value().toDouble() : 1e9;
    const double fs = Ost::presetSampleRate(&preset);
    std::vector<Ost::AudioSystemCore::Limiter> limiters;
    for (const Ost::TreeItem *limiter : item->children(QStringLiteral("band-peaklimiter"))) {
        const double p = limiter->childValue(QStringLiteral("powerthreshold")).toDouble();
        Ost::AudioSystemCore::Limiter l;
        // Power times resistance is a squared RMS voltage, and the factor 2 makes it the squared
        // peak of a sine. With maxw 500, a threshold of 800 and 8 ohms, the lower power gives 500
        // * 2 * 8 = 8000, a peak of about 89.4 V.
        l.limit = (maxw < p ? maxw : p) * 2.0 * impedance;
        l.weighting = activeEqChain(limiter, fs);
        l.marker = limiter->childValue(QStringLiteral("active")).toBool();
        limiters.push_back(std::move(l));
    }
    return limiters;
}

int inputTypeOfItem(const Ost::TreeItem *item, int index)
{
    const int value = item->childValue(QStringLiteral("inputtype"), index).toInt();
    // The unsigned cast lets one comparison cover both ends: -1 becomes a huge number and is
    // refused just like 26.
    if (unsigned(value) > 25u)
        throw Ost::TreeItemDataOutOfRange(value, QStringLiteral("inputtype"));
    return value;
}

// Gives each output the indices of the inputs that carry the component types of its own type. With
// input types {3, 4}, an output made up of 3 and 4 gets {0, 1}. When two inputs share a type, the
// first one is taken.
std::vector<std::vector<std::size_t>> routeOutputsByInputType(const QVector<int> &outputTypes,
                                                              const QVector<int> &inputTypes)
{
    std::vector<std::vector<std::size_t>> routing(std::size_t(outputTypes.size()));
    for (int k = 0; k < outputTypes.size(); ++k) {
        for (int component : componentInputTypes(outputTypes.at(k))) {
            const int input = inputTypes.indexOf(component);
            // A component without an input is logged and skipped, but the output keeps its entry,
            // so the table stays as long as the list of output types.
            if (input < 0)
                qCritical() << "Inconsistent Preset:" << Ost::Inputtype(component) << "not found in inputs!";
            else
                routing[std::size_t(k)].push_back(std::size_t(input));
        }
    }
    return routing;
}

namespace {

// The type in the amplifier's DSP definition has precedence; the amplifier's own type id is used
// when there is no definition.
int characteristicTypeId(AmplifierObject *amplifier)
{
    if (DbManager *definition = amplifier->dspDefinition())
        return definition->amplifierCharacteristic()->deviceTypeId;
    return amplifier->dspDeviceTypeId();
}

// A type's position in this list is its input's index; the routing relies on that when it stores
// positions as input indices.
QVector<int> inputTypesOf(const Ost::DPreset &preset)
{
    QVector<int> types;
    for (int i = 0; i < deviceChildCount(preset, "input"); ++i)
        types << inputTypeOfItem(requiredItem(preset, deviceChild("input", i)));
    return types;
}

} // namespace

std::shared_ptr<DspModel> buildAmplifierDsp(AmplifierObject *amplifier, const Ost::DPreset &preset,
                                            bool withInputFilters)
{
    const int typeId = characteristicTypeId(amplifier);
    // Type id 0 counts as no known device and ends here, before the characteristic is looked up.
    if (typeId == 0)
        return nullptr;
    const Ost::AmplifierCharacteristic characteristic = Ost::AmplifierCharacteristic::lookup(typeId, 0);
    const int userInput = amplifier->userInput();
    const int nIn = deviceChildCount(preset, "input");
    const int nOut = deviceChildCount(preset, "output");
    auto dsp = std::make_shared<DspModel>();
    for (int i = 0; i < nIn; ++i) {
        const Ost::TIAddr address = deviceChild("input", i);
        dsp->inputFilters.push_back(std::shared_ptr<Ost::Filter>(
            buildPresetChannelStack(preset, address, withInputFilters, userInput)));
        // Inputs of class 2 clip at 0. For the others the 1 V level is taken off the default gain,
        // so a gain of 32 dB would give about 29.78.
        dsp->inputClips.push_back(
            amplifier->inputClass(address) == 2 ? 0.0 : characteristic.defaultGainDb() - kOneVoltDbu);
    }
    // Built for all preset outputs before any mapping, because hardware outputs can refer to them
    // in any order and more than once.
    std::vector<Ost::FilterPtr> stacks;
    std::vector<std::vector<Ost::AudioSystemCore::Limiter>> limiters;
    for (int j = 0; j < nOut; ++j) {
        stacks.push_back(std::shared_ptr<Ost::Filter>(
            buildPresetChannelStack(preset, deviceChild("output", j), true, userInput)));
        limiters.push_back(buildBandLimiters(preset, deviceChild("output", j)));
    }
    QVector<int> types;
    if (characteristic.allowsFewerOutputs()) {
        const int h = preset.description()->maxChildren(QStringLiteral("device"), QStringLiteral("output"));
        // Here the model has one output per possible hardware output, and output-map names the
        // preset output that feeds it. With 2 preset outputs and maps 0, 0, 1, 1 the model has 4
        // outputs, where the first two share one filter object and each hold their own limiter
        // list.
        for (int k = 0; k < h; ++k) {
            const Ost::TIAddr map{"device", "hardwareoutput", k, "output-map"};
            const int m = preset.contains(map) ? preset.value(map).toInt() : -1;
            if (m >= 0 && m < nOut) {
                dsp->outputFilters.push_back(stacks[std::size_t(m)]);
                dsp->limiters.push_back(limiters[std::size_t(m)]);
                types << inputTypeOfItem(requiredItem(preset, deviceChild("output", m)));
            } else {
                // A missing map reads as -1 and, like a number past the last output, gives a muted
                // output. Filter, limiter and type are all appended so that the lists stay equally
                // long.
                dsp->outputFilters.push_back(std::make_shared<Ost::MuteFilter>());
                dsp->limiters.emplace_back();
                types << int(Ost::Inputtype::Off);
            }
        }
    } else {
        // Both lists are moved from here, so they must not be read below; the types come from the
        // preset instead.
        dsp->outputFilters = std::move(stacks);
        dsp->limiters = std::move(limiters);
        for (int j = 0; j < nOut; ++j)
            types << inputTypeOfItem(requiredItem(preset, deviceChild("output", j)));
    }
    // Comes last because it needs one type per model output, in the same order as the output
    // filters.
    dsp->routing = routeOutputsByInputType(types, inputTypesOf(preset));
    qDebug() << "Setting input clips to" << QVector<double>(dsp->inputClips.begin(), dsp->inputClips.end())
             << "for" << amplifier->name();
    return dsp;
}

// Stores each model together with the preset it was read from. Amplifiers without a preset or with
// type id 0 are logged and have no entry, so a lookup in the result has to allow for a missing
// key.
QHash<const DeviceObject *, DeviceDsp> buildAmplifierDsps(const QList<AmplifierObject *> &amplifiers,
                                                          bool withInputFilters)
{
    QHash<const DeviceObject *, DeviceDsp> dsps;
    for (AmplifierObject *amplifier : amplifiers) {
        std::shared_ptr<Ost::DPreset> preset(amplifier->effectivePreset());
        std::shared_ptr<DspModel> dsp =
            preset ? buildAmplifierDsp(amplifier, *preset, withInputFilters) : nullptr;
        if (!dsp) {
            qWarning() << "No preset for amp" << amplifier->name();
            continue;
        }
        dsps.insert(amplifier, DeviceDsp{dsp, preset});
    }
    return dsps;
}

namespace {

// The output's own speaker preset reference, else that of the input it refers to.
Ost::XoverPresetKey dspSpeakerPresetIds(const Ost::DPreset &preset, const Ost::TreeItem *output, int input)
{
    const QString tag = QStringLiteral("speaker-preset-ref");
    if (const Ost::TreeItem *own = output->findChild(tag))
        return speakerMetaIds(own);
    // The input index has to be valid at this point; buildSpeakerPresetDsp checks it before it
    // calls.
    return speakerMetaIds(requiredItem(preset, deviceChild("input", input).child(tag)));
}

} // namespace

// Builds each output from two places: the preset at hand tells the input and the speaker channel,
// and the speaker preset found through the lookup supplies the filters and limiters. User input 1
// is assumed for the inputs.
std::shared_ptr<DspModel> buildSpeakerPresetDsp(const Ost::DPreset &preset, const PackageXoverLookup &lookup,
                                                bool withInputFilters)
{
    auto dsp = std::make_shared<DspModel>();
    const int nIn = deviceChildCount(preset, "input");
    for (int i = 0; i < nIn; ++i)
        dsp->inputFilters.push_back(std::shared_ptr<Ost::Filter>(
            buildPresetChannelStack(preset, deviceChild("input", i), withInputFilters, 1)));
    const int nOut = deviceChildCount(preset, "output");
    for (int t = 0; t < nOut; ++t) {
        const Ost::TIAddr address = deviceChild("output", t);
        const Ost::TreeItem *output = requiredItem(preset, address);
        const int ref = output->childValue(QStringLiteral("input-ref")).toInt();
        const int scci = output->childValue(QStringLiteral("speaker-component-channel-id")).toInt();
        // Appended before the tests, so that the paths that skip the rest still leave one limiter
        // list and one route list per output.
        dsp->limiters.emplace_back();
        dsp->routing.emplace_back();
        if (ref < 0 || ref >= nIn) {
            dsp->outputFilters.push_back(std::make_shared<Ost::MuteFilter>());
            continue;
        }
        // Set before the speaker preset is looked up, so an output whose speaker channel is
        // unknown is muted but keeps its route, while one with a bad input reference has none.
        dsp->routing.back().push_back(std::size_t(ref));
        const Ost::XoverPresetKey ids = dspSpeakerPresetIds(preset, output, ref);
        const std::shared_ptr<Ost::DPreset> speaker = lookup.presetFor(ids);
        // A speaker preset that is not found counts as having 0 outputs, so the range test below
        // catches it too and the pointer is not dereferenced.
        const int n = speaker ? deviceChildCount(*speaker, "output") : 0;
        if (scci < 0 || scci >= n) {
            qWarning() << "Unknown reference to SCCI" << scci << "in"
                       << QStringList{ids.productLineId, ids.speakerComponentId, ids.presetId}.join('.');
            dsp->outputFilters.push_back(std::make_shared<Ost::MuteFilter>());
            continue;
        }
        const Ost::TIAddr speakerOutput = deviceChild("output", scci);
        dsp->outputFilters.push_back(
            std::shared_ptr<Ost::Filter>(buildSpeakerOutputStack(*speaker, speakerOutput, preset, address)));
        dsp->limiters.back() = buildBandLimiters(*speaker, speakerOutput);
    }
    return dsp;
}

QHash<const DeviceObject *, DeviceDsp> buildAmplifier2Dsps(const QList<Amplifier2Object *> &amplifiers,
                                                           SpeakerLibrary *library, bool withInputFilters)
{
    // One lookup serves the whole list of amplifiers.
    const PackageXoverLookup lookup(library);
    QHash<const DeviceObject *, DeviceDsp> dsps;
    for (Amplifier2Object *amplifier : amplifiers) {
        const Ost::DPreset *preset = amplifier->dspPreset();
        if (!preset) {
            qWarning() << "No preset for amp" << amplifier->name();
            continue;
        }
        // The model is read from a clone that is stored beside it, so later edits to the
        // amplifier's preset do not reach the stored pair.
        std::shared_ptr<Ost::DPreset> clone(preset->clone());
        dsps.insert(amplifier, DeviceDsp{buildSpeakerPresetDsp(*clone, lookup, withInputFilters), clone});
    }
    return dsps;
}

// Builds two chains per preset output, one analog and one digital, all fed from a single bypass
// input. Without a matrix or a preset the result has a null model and empty stage lists.
VirtualMatrixDsp buildVirtualMatrixDsp(VirtualMatrixObject *matrix)
{
    VirtualMatrixDsp result;
    const Ost::DPreset *preset = matrix ? matrix->dspPreset() : nullptr;
    if (!preset)
        return result;
    auto dsp = std::make_shared<DspModel>();
    dsp->inputFilters.push_back(std::make_shared<Ost::BypassFilter>());
    std::vector<Ost::FilterPtr> digital;
    for (int j = 0; j < deviceChildCount(*preset, "output"); ++j) {
        const std::unique_ptr<ChannelFilterStack> s =
            buildPresetChannelStack(*preset, deviceChild("output", j), true, 1);
        for (int copy = 0; copy < 2; ++copy) {
            auto chain = std::make_shared<Ost::SerialFilter>(s->grid());
            for (const Ost::FilterPtr &member : s->members())
                chain->append(member);
            // Each chain ends in a stage of its own, also listed in the result, so the caller can
            // set the analog and the digital side separately although both chains share the
            // filters before it.
            auto stage = std::make_shared<Ost::GainDelayPhaseFilter>();
            chain->append(stage);
            if (copy == 0) {
                result.analogStages << stage;
                dsp->outputFilters.push_back(chain);
            } else {
                result.digitalStages << stage;
                digital.push_back(chain);
            }
        }
    }
    // The digital chains follow after all analog ones: with 3 preset outputs, indices 0 to 2 are
    // analog and 3 to 5 digital, so output j has its digital twin at j + 3.
    dsp->outputFilters.insert(dsp->outputFilters.end(), digital.begin(), digital.end());
    // Sized from the finished filter list, so this has to follow the insertion of the digital
    // chains.
    dsp->routing.assign(dsp->outputFilters.size(), std::vector<std::size_t>{0});
    dsp->limiters.assign(dsp->outputFilters.size(), {});
    result.dsp = dsp;
    return result;
}

} // namespace Tav
