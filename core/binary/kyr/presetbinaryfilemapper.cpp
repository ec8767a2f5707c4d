/*
 * Moves Kyr presets between the preset tree and the binary image. For writing, makeAddressScheme
 * counts the inputs, outputs and FIR lengths that the layout needs, and writeImage then walks the
 * device's children and fills the records in that layout. readImage goes the other way, sizing the
 * tree from the header's counts before it fills the items. Both directions share two conventions:
 * virtual outputs take no record, and an output of inputtype 16 carries little but its mute bit.
 * Within an output, eqs and expanded filters draw on one biquad area, so the order in which they
 * are written decides their place.
 */
#include "core/binary/kyr/presetbinaryfilemapper.h"

#include "core/binary/presettreeutils.h"
#include "core/dsp/iirfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "core/preset/wordscrambler.h"

#include <QDebug>

#include <cstring>

using namespace Ost;

namespace KyrBin {

namespace {

const QString kDevice = QStringLiteral("device");
const QString kInput = QStringLiteral("input");
const QString kOutput = QStringLiteral("output");
const QString kHardwareOutput = QStringLiteral("hardwareoutput");
const QString kEq = QStringLiteral("eq");
const QString kFilter = QStringLiteral("filter");
const QString kPeak = QStringLiteral("band-peaklimiter");
const QString kRms = QStringLiteral("band-rmslimiter");
const QString kIsSpecial = QStringLiteral("is-special");
const QString kActive = QStringLiteral("active");

// Inputtype "Off": such an output stores only its mute bit and its inputtype.
constexpr int kInputTypeOff = 16;
// Highest inputtype that writeImage accepts for an output it stores; 26 or a negative number
// throws TreeItemDataOutOfRange.
constexpr int kMaxInputType = 25;

// Gives an empty vector when the item's value cannot be converted, so a fir item without
// coefficients counts as length 0 in makeAddressScheme and is skipped in writeOutput.
FloatVector firOf(const TreeItem *item)
{
    const QVariant v = item->value();
    return v.canConvert<FloatVector>() ? v.value<FloatVector>() : FloatVector();
}

// Copies bit patterns, not numeric values: 1.0f becomes 0x3F800000, not 1. Scrambling works on
// these integers, and valuesOf turns them back into floats bit for bit.
QVector<quint32> wordsOf(const FloatVector &values)
{
    QVector<quint32> words(values.size());
    for (int i = 0; i < values.size(); ++i)
        std::memcpy(&words[i], &values[i], 4);
    return words;
}

FloatVector valuesOf(const QVector<quint32> &words)
{
    FloatVector values(words.size());
    for (int i = 0; i < words.size(); ++i)
        std::memcpy(&values[i], &words[i], 4);
    return values;
}

// A missing is-special child counts as not special, which matters because some descriptions do not
// define it.
bool isSpecial(const TreeItem *item)
{
    const TreeItem *c = item->findChild(kIsSpecial);
    return c && c->value().toBool();
}

// The Kyr descriptions differ in what they define (dsp2.zox has no device gain, no stereo links, no special
// outputs): a field is read into the children that the item's type has.
void setBin(TreeItem *item, const QString &tag, int value, int n = 0)
{
    if (item->itemProperties()->allowsChild(tag))
        BinaryMapperBase::setBinaryChild(item, tag, value, n);
}

void setBool(TreeItem *item, const QString &tag, bool value, int n = 0)
{
    if (item->itemProperties()->allowsChild(tag))
        BinaryMapperBase::setBoolChild(item, tag, value, n);
}

// Does not return, so callers use it as a guard ahead of the write that would leave the area. The
// limit is the capacity, not the offending index: a third crossover frequency reports "does not
// fit the 2 slots of its record".
[[noreturn]] void refuseArea(const TreeItem *item, int limit, const char *area)
{
    throw TreeExportFailure(QStringLiteral("%1 does not fit the %2 %3 of its record")
                                .arg(BinaryMapperBase::itemPath(item))
                                .arg(limit)
                                .arg(QLatin1String(area)));
}

// Climbs from crossover-fir to its output and on to the device to name the place in the log. A
// parent that is absent is tolerated: the name is then empty, and the output index is -1 if there
// is no output.
void warnTargetSplCut(const TreeItem *crossoverFir, int value, quint8 byte)
{
    const TreeItem *output = crossoverFir->parentItem();
    const TreeItem *device = output ? output->parentItem() : nullptr;
    const TreeItem *name = device ? device->findChild(QStringLiteral("name")) : nullptr;
    qWarning().noquote() << QStringLiteral(
                                "Preset \"%1\" output %2: target-spl %3 does not fit its 8-bit field; "
                                "byte %4 written")
                                .arg(name ? name->value().toString() : QString())
                                .arg(output ? output->indexAmongSiblings() : -1)
                                .arg(value)
                                .arg(byte);
}

} // namespace

PresetBinaryFileMapper::PresetBinaryFileMapper(PresetDescription *description) : BinaryMapperBase(description)
{
}

PresetBinaryFileMapper::~PresetBinaryFileMapper() = default;

// The counts must agree with what writeImage later stores, so virtual outputs are passed over here
// as they are there. FIR lengths are listed by stored output, not by tree position: with three
// outputs of which the second is virtual, nOut is 2 and the third output's length sits at index 1.
std::unique_ptr<AbstractAddressSchemer> PresetBinaryFileMapper::makeAddressScheme(const DPreset &preset) const
{
    const TreeItem *device = preset.deviceItem();
    QVector<int> firCounts;
    int nOut = 0;
    for (const TreeItem *o : device->children(kOutput)) {
        if (childBool(o, QStringLiteral("virtual")))
            continue;
        ++nOut;
        const TreeItem *fir = o->findChild(QStringLiteral("fir"));
        // An output without a fir item still appends a 0, which keeps the list aligned with the
        // output numbers.
        firCounts.append(fir ? firOf(fir).size() : 0);
    }
    return std::make_unique<AddressSchemer>(*description(), device->childCount(kInput), nOut,
                                            device->childCount(kHardwareOutput), firCounts);
}

// Child counts are set before the children are fetched and filled, so the tree takes the shape of
// the image and not the other way round. Fields that the preset's description lacks are dropped by
// setBin and setBool.
void PresetBinaryFileMapper::readImage(DPreset &preset, const GenericBinaryFile &generic) const
{
    const File &image = asFile(generic);
    const FileBlock h = image.fileBlock();
    const DeviceBlock d = image.deviceBlock();
    preset.setPresetTypeId(int(h.presetTypeId()));
    TreeItem *device = preset.deviceItem();

    device->child(QStringLiteral("name"))->setValue(d.name());
    setBin(device, QStringLiteral("samplerate"), d.sampleRate());
    setBin(device, QStringLiteral("gain"), d.field(tDevice::Gain));
    setBin(device, QStringLiteral("analog-gain"), d.field(tDevice::AnalogGain));
    setBin(device, QStringLiteral("aes-gain"), d.field(tDevice::AesGain));
    setBin(device, QStringLiteral("rariza-gain"), d.field(tDevice::RarizaGain));
    setBool(device, QStringLiteral("auto-pre-delay"), d.flag(tDevice::autoPreDelayBit));
    setBool(device, QStringLiteral("fallback-to-aes"), d.flag(tDevice::fallbackToAesBit));
    setBool(device, QStringLiteral("fallback-to-analog"), d.flag(tDevice::fallbackToAnalogBit));

    const int nIn = h.inputCount();
    if (device->itemProperties()->allowsChild(QStringLiteral("stereo-link"))) {
        device->setChildCount(QStringLiteral("stereo-link"), nIn - 1);
        // The links are packed in one byte, bit i for link i. The test on i keeps links from the
        // ninth on false instead of shifting past the stored bits; & binds tighter than &&, so the
        // mask applies to the shifted byte alone.
        for (int i = 0; i < nIn - 1; ++i)
            setBool(device, QStringLiteral("stereo-link"), i < 8 && (d.stereoLinks() >> i) & 1, i);
    }
    // The device keeps no crossover type of its own.
    setBin(device, QStringLiteral("xover-type"), 4);

    const TIAddr deviceAddr{"device"};
    preset.setChildCount(deviceAddr, kInput, nIn);
    for (int i = 0; i < nIn; ++i)
        readInput(device->child(kInput, i), d.input(i), h.inputEqCount());

    const int nOut = h.outputCount();
    preset.setChildCount(deviceAddr, kOutput, nOut);
    const PresetDescription &desc = *description();
    for (int j = 0; j < nOut; ++j)
        readOutput(device->child(kOutput, j), d.output(j), h.outputEqCount(),
                   desc.maxChildren(kOutput, kFilter), desc.maxChildren(kOutput, kPeak),
                   desc.maxChildren(kOutput, kRms));

    // With no hardware outputs in the header, the device's hardwareoutput children are left as
    // they are, not removed.
    if (const int nHw = h.hardwareOutputCount()) {
        device->setChildCount(kHardwareOutput, nHw);
        for (int k = 0; k < nHw; ++k) {
            TreeItem *hw = device->child(kHardwareOutput, k);
            const HardwareOutputBlock r = d.hardwareOutput(k);
            // 0xFF marks an output without a mapping and becomes -1 in the tree;
            // writeHardwareOutput turns it back.
            setBin(hw, QStringLiteral("output-map"), r.outputMap() == 0xFF ? -1 : r.outputMap());
            setBool(hw, QStringLiteral("phase-inversion"), r.phaseInversion());
        }
    }
}

void PresetBinaryFileMapper::readInput(TreeItem *input, const InputBlock &r, int eqCount)
{
    setBin(input, QStringLiteral("delay"), r.delay());
    setBin(input, QStringLiteral("gain"), r.gain());
    setBin(input, QStringLiteral("inputtype"), r.inputType());
    setBool(input, QStringLiteral("mute"), r.flag(tInput::muteBit));
    setBool(input, QStringLiteral("phase-inversion"), r.flag(tInput::phaseInversionBit));
    // Old eqs go first, since the loop appends; without this a second read into the same tree
    // would pile up eqs.
    input->removeChildren(kEq);
    for (int b = 0; b < eqCount; ++b)
        appendEqIfMarked(input, r.biquad(b));
}

// Reads inputtype and mute first, because they are what an output that is off has stored. In that
// case the function returns early and the output's other children, eqs and filters included, keep
// the values they had before the call.
void PresetBinaryFileMapper::readOutput(TreeItem *output, const OutputBlock &r, int eqCount, int filterCount,
                                        int peakCount, int rmsCount)
{
    setBin(output, QStringLiteral("inputtype"), r.inputType());
    setBool(output, QStringLiteral("mute"), r.flag(tOutput::muteBit));
    // An output that is off was written with nothing else; its limiter biquads are blank.
    if (r.inputType() == kInputTypeOff)
        return;

    // The coefficients are stored scrambled. The same scrambleWords call serves writing and
    // reading, so this depends on a second pass undoing the first. It has to run on the integer
    // words, before they are taken as floats.
    QVector<quint32> words = r.firWords();
    scrambleWords(words);
    const FloatVector coefficients = valuesOf(words);

    const int total = r.field(tOutput::Delay);
    const int postFir = r.field(tOutput::PostFirDelay);
    setBin(output, QStringLiteral("delay"), total);
    setBin(output, QStringLiteral("post-fir-delay"), postFir);
    // The record holds the total delay and the part after the FIR; the part before it is derived.
    // A total of 500 with 120 after the FIR gives 380. writeOutput therefore ignores
    // pre-fir-delay, and a change to it alone does not reach the image.
    setBin(output, QStringLiteral("pre-fir-delay"), total - postFir);
    setBin(output, QStringLiteral("gain"), r.field(tOutput::Gain));
    setBin(output, QStringLiteral("extgain"), r.field(tOutput::ExtGain));
    setBin(output, QStringLiteral("maxv"), r.field(tOutput::MaxV));
    setBin(output, QStringLiteral("maxw"), r.field(tOutput::MaxW));
    setBin(output, QStringLiteral("impedance"), r.field(tOutput::Impedance));
    setBin(output, QStringLiteral("measurement-id"), r.field(tOutput::MeasurementId));
    setBin(output, QStringLiteral("limiter-type"), r.limiterType());
    setBool(output, QStringLiteral("phase-inversion"), r.flag(tOutput::phaseInversionBit));
    setBool(output, kIsSpecial, r.flag(tOutput::isSpecialBit));
    setBool(output, QStringLiteral("limiter-configurable"), r.flag(tOutput::limiterConfigurableBit));
    setBool(output, QStringLiteral("ignoredbypowerlimiter"), r.flag(tOutput::ignoredByPowerLimiterBit));
    output->child(QStringLiteral("fir"))->setValue(QVariant::fromValue(coefficients));

    output->removeChildren(kEq);
    for (int b = 0; b < eqCount; ++b)
        appendEqIfMarked(output, r.biquad(b));

    output->removeChildren(kFilter);
    // Records without the valid bit are skipped, so the filters close up in the tree: if records 0
    // and 2 are valid, they become filter children 0 and 1.
    for (int k = 0; k < filterCount; ++k) {
        const FilterBlock f = r.filter(k);
        if (f.flags() & tFilter::validBit)
            readFilter(output->addChild(kFilter), f);
    }

    // Unlike filters, limiters are matched by position: record k fills child k, whether or not its
    // active bit is set.
    for (int k = 0; k < peakCount; ++k) {
        TreeItem *item = output->child(kPeak, k);
        const BandPeaklimiterBlock l = r.peakLimiter(k);
        readEq(item->child(kEq), l.biquad());
        // Both limiter kinds keep their time value in the same place; it means attack-rate for a
        // peak limiter and timeconstant for an rms limiter, as in writeKyrBandLimiter.
        setBin(item, QStringLiteral("attack-rate"), l.time());
        setBin(item, QStringLiteral("release-rate"), l.releaseRate());
        setBin(item, QStringLiteral("powerthreshold"), l.powerThreshold());
        setBool(item, kActive, l.flag(BandPeaklimiterBlock::activeBit));
        setBool(item, QStringLiteral("lookahead"), l.flag(BandPeaklimiterBlock::lookaheadBit));
    }
    for (int k = 0; k < rmsCount; ++k) {
        TreeItem *item = output->child(kRms, k);
        const BandRmslimiterBlock l = r.rmsLimiter(k);
        readEq(item->child(kEq), l.biquad());
        setBin(item, QStringLiteral("timeconstant"), l.time());
        setBin(item, QStringLiteral("release-rate"), l.releaseRate());
        setBin(item, QStringLiteral("powerthreshold"), l.powerThreshold());
        setBool(item, kActive, l.flag(BandRmslimiterBlock::activeBit));
    }

    TreeItem *cf = output->child(QStringLiteral("crossover-fir"));
    const CrossoverFirBlock c = r.crossoverFir();
    // The tap count has no field in the crossover record and is taken from the length of the FIR
    // just read. An empty FIR leaves the taps value already in the tree.
    if (!coefficients.isEmpty())
        setBin(cf, QStringLiteral("taps"), coefficients.size());
    for (int slot = 0; slot < 2; ++slot) {
        setBin(cf, QStringLiteral("characteristic"), c.characteristic(slot), slot);
        setBin(cf, QStringLiteral("order"), c.order(slot), slot);
        setBin(cf, QStringLiteral("frequency"), c.frequency(slot), slot);
    }
    setBin(cf, QStringLiteral("target-delay"), c.targetDelay());
    setBin(cf, QStringLiteral("target-spl"), c.targetSpl());
    setBin(cf, QStringLiteral("smoothing-oct-fraction"), c.smoothingOctFraction());
    setBin(cf, QStringLiteral("algorithm-id"), c.algorithmId());
    setBool(cf, kActive, c.flag(tCrossoverFir::activeBit));
    setBool(cf, QStringLiteral("equalize-measurement"), c.flag(tCrossoverFir::equalizeMeasurementBit));
    setBool(cf, QStringLiteral("use-optimizer"), c.flag(tCrossoverFir::useOptimizerBit));
    setBool(cf, QStringLiteral("low-pass-only"), c.flag(tCrossoverFir::lowPassOnlyBit));
}

// Expects an image whose layout already matches this preset, with the pointers and counts in
// place, since records are reached by index and the filter and FIR areas are not resized here. A
// value or child that does not fit is refused by an exception, which leaves the image partly
// filled.
void PresetBinaryFileMapper::writeImage(const DPreset &preset, GenericBinaryFile &generic) const
{
    File &image = asFile(generic);
    FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const TreeItem *device = preset.deviceItem();

    d.setName(device->childValue(QStringLiteral("name")).toString());
    d.setSampleRate(quint8(childField(device, QStringLiteral("samplerate"), 8)));
    d.setField(tDevice::AnalogGain, quint16(childField(device, QStringLiteral("analog-gain"), 16)));
    d.setField(tDevice::AesGain, quint16(childField(device, QStringLiteral("aes-gain"), 16)));
    d.setField(tDevice::RarizaGain, quint16(childField(device, QStringLiteral("rariza-gain"), 16)));
    // The crossover type's 4 bits, masked by design.
    d.orFlags(
        quint16((binaryOf(device->child(QStringLiteral("xover-type"))) & 0xF) << tDevice::xoverTypeShift));
    d.setFlag(tDevice::autoPreDelayBit, childBool(device, QStringLiteral("auto-pre-delay")));
    d.setFlag(tDevice::fallbackToAesBit, childBool(device, QStringLiteral("fallback-to-aes")));
    d.setFlag(tDevice::fallbackToAnalogBit, childBool(device, QStringLiteral("fallback-to-analog")));

    h.setPresetTypeId(quint32(preset.presetTypeId()));
    h.setFormatVersion(4);

    const QByteArray links =
        childValueBytes(preset, TIAddr::pattern({"device", "stereo-link", TIAddr::AnyIndex()}).first());
    // Packs the link values into the byte that readImage unpacks: links 1, 0, 1 give binary 101,
    // which is 5. Links past the eighth have no bit and are left out.
    quint8 linkBits = 0;
    for (int i = 0; i < links.size() && i < 8; ++i)
        linkBits |= quint8((links.at(i) ? 1 : 0) << i);
    d.setStereoLinks(linkBits);

    const PresetDescription &desc = *description();
    const int eqIn = h.inputEqCount();
    const int filt = desc.maxChildren(kOutput, kFilter);
    const int nPeak = desc.maxChildren(kOutput, kPeak);
    const int nRms = desc.maxChildren(kOutput, kRms);
    // Records are numbered per kind, so inputs, outputs and hardware outputs may be interleaved
    // among the device's children without disturbing each other's indices.
    int in = 0, out = 0, hw = 0;
    for (const TreeItem *c : device->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == kInput) {
            writeInput(c, d.input(in++), eqIn);
        } else if (tag == kOutput) {
            // The continue comes before out is advanced, so the next real output takes the next
            // record, in step with makeAddressScheme.
            if (childBool(c, QStringLiteral("virtual")))
                continue;
            const int inputType = binaryOf(c->child(QStringLiteral("inputtype")));
            if (inputType < 0 || inputType > kMaxInputType)
                throw TreeItemDataOutOfRange(inputType, QStringLiteral("inputtype"));
            OutputBlock o = d.output(out++);
            // The mute bit is set whatever the tree's mute item says, and the remaining children
            // are not written. readOutput recognises this short form by the inputtype.
            if (inputType == kInputTypeOff) {
                o.setFlag(tOutput::muteBit, true);
                o.setInputType(quint8(inputType));
            } else {
                writeOutput(c, o, filt, nPeak, nRms);
            }
        } else if (tag == kHardwareOutput) {
            writeHardwareOutput(c, d.hardwareOutput(hw++));
        }
    }
    // Comes last, so a preset refused halfway never gets this mark from the failed run.
    h.setValid();
}

void PresetBinaryFileMapper::writeHardwareOutput(const TreeItem *item, HardwareOutputBlock r)
{
    const TreeItem *map = item->child(QStringLiteral("output-map"));
    // The sign is tested before fieldValue is asked to fit the number in 8 bits, because -1 stands
    // for "no mapping" and is not a value to range-check.
    r.setOutputMap(binaryOf(map) < 0 ? 0xFF : quint8(fieldValue(map, 8)));
    r.setPhaseInversion(childBool(item, QStringLiteral("phase-inversion")));
}

// Special eqs are written as they are met, while plain ones are held back until the loop ends, so
// the special ones fill the first biquads. Children in the order plain A, special B, plain C are
// stored as B, A, C. Within each group the tree order is kept.
void PresetBinaryFileMapper::writeInput(const TreeItem *input, InputBlock r, int eqCount) const
{
    QList<const TreeItem *> plainEqs;
    int next = 0;
    auto writeNext = [&](const TreeItem *eq) {
        // Checked before next is advanced, so an eq too many throws without touching a biquad past
        // the area.
        if (next >= eqCount)
            refuseArea(eq, eqCount, "biquads");
        BiquadBlock b = r.biquad(next++);
        writeEq(eq, b);
    };
    for (const TreeItem *c : input->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == QLatin1String("delay"))
            r.setDelay(quint16(fieldValue(c, 16)));
        else if (tag == QLatin1String("gain"))
            r.setGain(quint16(fieldValue(c, 16)));
        else if (tag == QLatin1String("inputtype"))
            r.setInputType(quint8(fieldValue(c, 8)));
        else if (tag == QLatin1String("mute"))
            r.setFlag(tInput::muteBit, boolOf(c));
        else if (tag == QLatin1String("phase-inversion"))
            r.setFlag(tInput::phaseInversionBit, boolOf(c));
        else if (tag == kEq && isSpecial(c))
            writeNext(c);
        else if (tag == kEq)
            plainEqs.append(c);
        else
            qDebug() << "Ignoring item with tag" << tag << "(child of input)";
    }
    for (const TreeItem *eq : plainEqs)
        writeNext(eq);
}

namespace {

// Both Kyr band-limiter kinds share one layout; the peak one adds lookahead.
template<typename Block> void writeKyrBandLimiter(const TreeItem *item, Block l, bool peak)
{
    BiquadBlock b = l.biquad();
    BinaryMapperBase::writeEq(item->child(kEq), b);
    l.setTime(quint16(BinaryMapperBase::childField(
        item, peak ? QStringLiteral("attack-rate") : QStringLiteral("timeconstant"), 16)));
    l.setReleaseRate(quint16(BinaryMapperBase::childField(item, QStringLiteral("release-rate"), 16)));
    l.setPowerThreshold(quint16(BinaryMapperBase::childField(item, QStringLiteral("powerthreshold"), 16)));
    l.setFlag(Block::activeBit, BinaryMapperBase::childBool(item, kActive));
    // An ordinary if is compiled for both Block types, so the rms record must declare lookaheadBit
    // as well, although the branch is not taken for it.
    if (peak)
        l.setFlag(Block::lookaheadBit, BinaryMapperBase::childBool(item, QStringLiteral("lookahead")));
}

} // namespace

// The biquad area is filled in four steps: special eqs during the child loop, then special
// filters, plain eqs and plain filters. All advance nextBiquad. Two special eqs, a special filter
// of max-order 4, a plain eq and an active plain filter of order 3 take biquads 0-1, 2-3, 4 and
// 5-6. Changing the order of the steps moves biquads to other positions in the image.
void PresetBinaryFileMapper::writeOutput(const TreeItem *output, OutputBlock r, int filterCount,
                                         int peakCount, int rmsCount) const
{
    // Children that map straight to a 16-bit field; a new one of that kind needs an entry here and
    // a matching setBin in readOutput.
    static const QHash<QString, tOutput::Offset> fields = {
        {QStringLiteral("delay"), tOutput::Delay}, {QStringLiteral("post-fir-delay"), tOutput::PostFirDelay},
        {QStringLiteral("gain"), tOutput::Gain},   {QStringLiteral("extgain"), tOutput::ExtGain},
        {QStringLiteral("maxv"), tOutput::MaxV},   {QStringLiteral("impedance"), tOutput::Impedance},
        {QStringLiteral("maxw"), tOutput::MaxW},   {QStringLiteral("measurement-id"), tOutput::MeasurementId},
    };
    static const QHash<QString, quint16> bits = {
        {QStringLiteral("mute"), tOutput::muteBit},
        {QStringLiteral("phase-inversion"), tOutput::phaseInversionBit},
        {kIsSpecial, tOutput::isSpecialBit},
        {QStringLiteral("limiter-configurable"), tOutput::limiterConfigurableBit},
        {QStringLiteral("ignoredbypowerlimiter"), tOutput::ignoredByPowerLimiterBit},
    };
    // Known children that have no place of their own in the output record. Listing them here just
    // keeps them out of the debug log.
    static const QStringList ignored = {kActive, QStringLiteral("pre-fir-delay"), QStringLiteral("virtual"),
                                        QStringLiteral("iirs-configurable")};
    constexpr int biquadArea = AddressSchemer::outputEqBiquads;

    int nextBiquad = 0, nextFilter = 0, nextPeak = 0, nextRms = 0;
    auto writeEqAt = [&](const TreeItem *eq) {
        if (nextBiquad >= biquadArea)
            refuseArea(eq, biquadArea, "biquads");
        BiquadBlock b = r.biquad(nextBiquad++);
        writeEq(eq, b);
    };
    for (const TreeItem *c : output->childItems()) {
        const QString tag = c->xmlTag();
        if (fields.contains(tag)) {
            r.setField(fields.value(tag), quint16(fieldValue(c, 16)));
        } else if (tag == QLatin1String("inputtype")) {
            r.setInputType(quint8(fieldValue(c, 8)));
        } else if (tag == QLatin1String("limiter-type")) {
            r.orFlags(quint16(fieldValue(c, 4) << tOutput::limiterTypeShift));
        } else if (bits.contains(tag)) {
            r.setFlag(bits.value(tag), boolOf(c));
        } else if (tag == kEq) {
            // Plain eqs are passed over in this loop, because the special filters have to claim
            // their biquads first.
            if (isSpecial(c))
                writeEqAt(c);
        } else if (tag == kFilter) {
            // A filter gets its own record here even when inactive; its biquads are a separate
            // matter, settled by expandFilter after the loop.
            if (nextFilter >= filterCount)
                refuseArea(c, filterCount, "filter records");
            FilterBlock f = r.filter(nextFilter++);
            writeFilter(c, f);
        } else if (tag == kPeak) {
            if (nextPeak >= peakCount)
                refuseArea(c, peakCount, "limiter records");
            writeKyrBandLimiter(c, r.peakLimiter(nextPeak++), true);
        } else if (tag == kRms) {
            if (nextRms >= rmsCount)
                refuseArea(c, rmsCount, "limiter records");
            writeKyrBandLimiter(c, r.rmsLimiter(nextRms++), false);
        } else if (tag == QLatin1String("fir")) {
            const FloatVector values = firOf(c);
            if (!values.isEmpty()) {
                QVector<quint32> words = wordsOf(values);
                scrambleWords(words);
                // firCount is the length the layout reserved for this output. Since the
                // coefficients are written one after another from the FIR pointer, a longer vector
                // would run past that space, and a shorter one would leave the count wrong.
                if (words.size() != r.firCount())
                    refuseArea(c, r.firCount(), "FIR coefficients");
                r.setFirWords(words);
            }
        } else if (tag == QLatin1String("crossover-fir")) {
            writeCrossoverFir(c, r.crossoverFir());
        } else if (!ignored.contains(tag)) {
            qDebug() << "Ignoring item with tag" << tag << "(child of output)";
        }
    }

    const QList<TreeItem *> filters = output->children(kFilter);
    // A special filter moves nextBiquad on even when inactive, so the biquads behind it do not
    // shift when it is switched on or off.
    for (const TreeItem *f : filters)
        if (isSpecial(f))
            nextBiquad += expandFilter(f, *description(), r, nextBiquad, biquadArea);
    for (const TreeItem *eq : output->children(kEq))
        if (!isSpecial(eq))
            writeEqAt(eq);
    for (const TreeItem *f : filters)
        if (!isSpecial(f))
            nextBiquad += expandFilter(f, *description(), r, nextBiquad, biquadArea);
}

// Returns how many biquads the filter takes, which the caller adds to its position. A special
// filter reserves room for its max-order whether active or not; a plain one takes room for its
// actual order, and none while inactive.
int PresetBinaryFileMapper::expandFilter(const TreeItem *filter, const PresetDescription &desc,
                                         const OutputBlock &r, int start, int limit)
{
    const bool special = isSpecial(filter);
    const bool active = childBool(filter, kActive);
    if (!special && !active)
        return 0;
    const int order =
        filter->childValue(special ? QStringLiteral("max-order") : QStringLiteral("order")).toInt();
    // One biquad covers two orders, rounded up: order 4 needs 2, order 5 needs 3, order 0 needs
    // none. qMax turns a negative order into no biquads.
    const int n = qMax((order + 1) / 2, 0);
    writeFilterSections(filter, active, n, special, desc, r, start, limit);
    return n;
}

void PresetBinaryFileMapper::writeFilterSections(const TreeItem *filter, bool active, int count, bool special,
                                                 const PresetDescription &desc, const OutputBlock &r,
                                                 int start, int limit)
{
    if (count <= 0)
        return;
    // The whole run is checked before the first biquad is touched: start 8 with count 3 needs 11
    // places, so a limit of 10 refuses it.
    if (start + count > limit)
        refuseArea(filter, limit, "biquads");
    std::unique_ptr<IirFilter> iir;
    if (active)
        iir = designFilter(filter, filterSampleRate);
    // The designed sections are plain numbers and not tree items, so the description's frequency
    // and quality types supply the conversion to binary values.
    const ItemProperties *frequencyType = desc.itemProperties(QStringLiteral("frequency"));
    const ItemProperties *qualityType = desc.itemProperties(QStringLiteral("quality"));
    for (int i = 0; i < count; ++i) {
        BiquadBlock b = r.biquad(start + i);
        b.orFlags(tBiquad::validBit);
        if (special)
            b.setFlag(tBiquad::isSpecialBit, true);
        // The design may have fewer sections than were reserved. If a special filter holds 4
        // biquads and its design yields 2, the last two stay valid but inactive. With no design at
        // all, this applies to the whole run.
        if (iir && i < int(iir->sections().size())) {
            const BiquadParam &p = iir->sections().at(size_t(i)).param();
            b.setFlag(tBiquad::activeBit, true);
            b.setFrequency(
                quint16(fitField(frequencyType->binaryValue(p.frequency), frequencyType->xmlTag(), 16)));
            b.setQuality(quint32(qualityType->binaryValue(p.quality)));
            // The section type goes into bits 8 to 11 of the flags: type 3 becomes 0x300.
            b.orFlags(quint16((p.type & 0xF) << 8));
        } else {
            b.setFlag(tBiquad::activeBit, false);
        }
    }
}

// Driven by the children present, so a field whose item is missing from the tree keeps what the
// record already held.
void PresetBinaryFileMapper::writeCrossoverFir(const TreeItem *item, CrossoverFirBlock r)
{
    for (const TreeItem *c : item->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == kActive) {
            r.setFlag(tCrossoverFir::activeBit, boolOf(c));
        } else if (tag == QLatin1String("equalize-measurement")) {
            r.setFlag(tCrossoverFir::equalizeMeasurementBit, boolOf(c));
        } else if (tag == QLatin1String("use-optimizer")) {
            r.setFlag(tCrossoverFir::useOptimizerBit, boolOf(c));
        } else if (tag == QLatin1String("low-pass-only")) {
            r.setFlag(tCrossoverFir::lowPassOnlyBit, boolOf(c));
        } else if (tag == QLatin1String("characteristic") || tag == QLatin1String("order") ||
                   tag == QLatin1String("frequency")) {
            // The item's position picks the slot, the same 0 or 1 that readOutput passes to setBin
            // when it restores the pair.
            const int slot = c->indexAmongSiblings();
            // The record holds two of each; a third would overwrite the next field.
            if (slot < 0 || slot > 1)
                refuseArea(c, 2, "slots");
            if (tag == QLatin1String("characteristic"))
                r.setCharacteristic(slot, quint8(fieldValue(c, 8)));
            else if (tag == QLatin1String("order"))
                r.setOrder(slot, quint8(fieldValue(c, 8)));
            else
                r.setFrequency(slot, quint16(fieldValue(c, 16)));
        } else if (tag == QLatin1String("target-delay")) {
            r.setTargetDelay(quint16(fieldValue(c, 16)));
        } else if (tag == QLatin1String("target-spl")) {
            // The descriptions give target-spl 16 bits (default 1000) against this 8-bit field. The image
            // keeps the low byte, as a device reads it; the loss is told.
            const int value = binaryOf(c);
            // The default of 1000 is 3 * 256 + 232, so it is stored as 232 and triggers the
            // warning; values from 0 to 255 pass unchanged and silently.
            const quint8 byte = quint8(value & 0xFF);
            if (value != byte)
                warnTargetSplCut(item, value, byte);
            r.setTargetSpl(byte);
        } else if (tag == QLatin1String("smoothing-oct-fraction")) {
            r.setSmoothingOctFraction(quint8(fieldValue(c, 8)));
        } else if (tag == QLatin1String("algorithm-id")) {
            r.setAlgorithmId(quint8(fieldValue(c, 8)));
        } else if (tag != QLatin1String("taps") && tag != QLatin1String("ir-windowing") &&
                   tag != QLatin1String("window-type") && tag != QLatin1String("window-parameter")) {
            // The four tags tested above are expected but have no field here, so they pass without
            // a warning; taps, for one, is recovered from the FIR length on reading.
            qWarning() << "Ignoring unexpected item with tag" << tag << "on crossover-fir";
        }
    }
}

} // namespace KyrBin
