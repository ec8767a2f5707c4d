/*
 * Converts a crossover preset tree to its binary image and back. Export takes two steps:
 * makeAddressScheme checks the tree against the limits of the image and fixes the layout, then
 * writeImage fills the records of that layout. Because the tree may differ by then, writeImage
 * compares outputs and FIR lengths with the reserved records before its first write. readImage
 * walks the same records in the other direction. Both directions share the tag constants and the
 * speaker text table, so a change to one usually needs its counterpart in the other.
 */
#include "core/binary/daxover/presetbinaryfilemapper.h"

#include "core/binary/tobr/presetbinaryfilemapper.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include <QDebug>
#include <QSet>

using namespace Ost;

namespace DAXoverBin {

namespace {

const QString kOutput = QStringLiteral("output");
const QString kEq = QStringLiteral("eq");
const QString kFilter = QStringLiteral("filter");
const QString kFir = QStringLiteral("fir");
const QString kPeak = QStringLiteral("band-peaklimiter");
const QString kRms = QStringLiteral("band-rmslimiter");
const QString kActive = QStringLiteral("active");
const QString kReleaseRate = QStringLiteral("release-rate");
const QString kPowerThreshold = QStringLiteral("powerthreshold");
const QString kSpeakerMeta = QStringLiteral("speaker-meta");
const QString kChannelMeta = QStringLiteral("speaker-channel-meta");
const QString kCategory = QStringLiteral("speaker-channel-category");
const QString kNominalBand = QStringLiteral("nominal-band");

struct TextField
{
    const char *tag;
    int offset;
    int size;
};
// Walked by both writeImage and readImage, so an entry added here is stored and restored alike.
// Offset and size must describe a field inside the speaker description record.
const TextField kSpeakerTexts[] = {
    {"product-line-id", tSpeakerMeta::ProductLineId, 16},
    {"product-line-name", tSpeakerMeta::ProductLineName, 24},
    {"speaker-component-id", tSpeakerMeta::SpeakerComponentId, 16},
    {"speaker-component-name", tSpeakerMeta::SpeakerComponentName, 24},
    {"preset-id", tSpeakerMeta::PresetId, 16},
    {"preset-display-name", tSpeakerMeta::PresetDisplayName, 24},
    {"description", tSpeakerMeta::Description, 281},
};

// Limiter slots are counted across all outputs, not per output: with 8 records each, 32 outputs
// use up all 256.
constexpr int kMaxSlots = 256;
// The largest total AddressSchemer can keep, as it holds the sum of all FIR lengths in 16 bits.
constexpr int kMaxCoefficients = 65535;

// Puts the item's path in front of the reason, so the message reads as one sentence that starts
// with the offending item.
[[noreturn]] void refuseItem(const TreeItem *item, const QString &why)
{
    throw TreeExportFailure(QStringLiteral("%1 %2").arg(BinaryMapperBase::itemPath(item), why));
}

// Blames the first child past the limit: with a limit of 4 and 6 children, the message names the
// fifth.
void refuseBeyond(const TreeItem *parent, const QString &tag, int limit, const QString &area)
{
    const QList<TreeItem *> items = parent->children(tag);
    if (items.size() > limit)
        refuseItem(items.at(limit), QStringLiteral("does not fit the %1 %2").arg(limit).arg(area));
}

// Counts the biquads writeOutput will put in the output's area: one for each EQ, plus half the
// order, rounded up, for each active filter. Three EQs and an active filter of order 5 need 3 + (5
// + 1) / 2 = 6. A missing order counts as 0, and the qMax keeps a negative one from lowering the
// sum.
int writtenBiquads(const TreeItem *output)
{
    int n = output->childCount(kEq);
    for (const TreeItem *f : output->children(kFilter))
        if (BinaryMapperBase::childBool(f, kActive))
            n += qMax((f->childValue(QStringLiteral("order")).toInt() + 1) / 2, 0);
    return n;
}

// Tags of an output the image has no field for; skipped without a word.
const QSet<QString> &notStored()
{
    static const QSet<QString> tags = {QStringLiteral("pre-fir-delay"),  QStringLiteral("post-fir-delay"),
                                       QStringLiteral("measurement-id"), QStringLiteral("extgain"),
                                       QStringLiteral("limiter-type"),   QStringLiteral("crossover-fir"),
                                       QStringLiteral("is-eq-pre-fir")};
    return tags;
}

} // namespace

PresetBinaryFileMapper::PresetBinaryFileMapper(PresetDescription *description) : BinaryMapperBase(description)
{
}

PresetBinaryFileMapper::~PresetBinaryFileMapper() = default;

// Collects the FIR length of each output and refuses a tree that would not fit, so the write
// helpers can use running indices without checking them. Each refusal is a TreeExportFailure that
// names the item at fault.
std::unique_ptr<AbstractAddressSchemer> PresetBinaryFileMapper::makeAddressScheme(const DPreset &preset) const
{
    const QList<TreeItem *> outputs = preset.findItems({TIAddr{"device", "output", -1}});
    const PresetDescription &d = *description();
    const int nFilt = qMax(d.maxChildren(kOutput, kFilter), 0);
    const int nPeak = qMax(d.maxChildren(kOutput, kPeak), 0);
    const int nRms = qMax(d.maxChildren(kOutput, kRms), 0);
    // The output count is kept in 8 bits; the item at index 255 is the 256th and the first without
    // a place.
    if (outputs.size() > 255)
        refuseItem(outputs.at(255), QStringLiteral("does not fit the 255 outputs of the image"));
    QVector<quint16> outFir;
    int coefficients = 0;
    for (int k = 0; k < outputs.size(); ++k) {
        const TreeItem *o = outputs.at(k);
        const TreeItem *fir = o->findChild(kFir);
        // An output without a FIR item still gets an entry of length 0, because the number of
        // entries is the number of outputs.
        const int n = fir ? firValues(fir).size() : 0;
        coefficients += n;
        // fir cannot be null here: the total passed this test for the previous output, and only an
        // existing FIR can raise it. The test also guards the cast below, since n is never larger
        // than the total.
        if (coefficients > kMaxCoefficients)
            refuseItem(fir, QStringLiteral("takes the coefficients to %1, more than %2")
                                .arg(coefficients)
                                .arg(kMaxCoefficients));
        outFir.append(quint16(n));
        const int need = writtenBiquads(o);
        if (need > AddressSchemer::biquadsPerOutput)
            refuseItem(o, QStringLiteral("needs %1 biquads, more than the %2 of its area")
                              .arg(need)
                              .arg(AddressSchemer::biquadsPerOutput));
        refuseBeyond(o, kFilter, nFilt, QStringLiteral("filter records"));
        for (const auto &kind : {std::make_pair(kPeak, nPeak), std::make_pair(kRms, nRms)}) {
            refuseBeyond(o, kind.first, kind.second, QStringLiteral("%1 records").arg(kind.first));
            // Slots are reserved for the full maximum, however many limiters the output really
            // has. With 16 records per output, output 15 ends exactly at 256 and is accepted,
            // while output 16 would reach 272 and is refused.
            if ((k + 1) * kind.second > kMaxSlots)
                refuseItem(
                    o,
                    QStringLiteral("has %1 slots beyond the %2 of the image").arg(kind.first).arg(kMaxSlots));
            // More than four would run into the biquads of the next limiter slot.
            for (const TreeItem *l : o->children(kind.first))
                refuseBeyond(l, kEq, AddressSchemer::biquadsPerBandLimiter,
                             QStringLiteral("biquads of a band limiter"));
        }
    }
    return std::make_unique<AddressSchemer>(d, outFir);
}

namespace {

// The i-th EQ child goes to the i-th biquad of the limiter's slot. The number of children is not
// tested here; makeAddressScheme has limited it to four.
template<typename Block> void writeLimiterEqs(const TreeItem *item, Block &r, int pointerOffset)
{
    const QList<TreeItem *> eqs = item->children(kEq);
    for (int i = 0; i < eqs.size(); ++i) {
        BiquadBlock b = r.biquadAt(pointerOffset, i);
        BinaryMapperBase::writeEq(eqs.at(i), b);
    }
}

void writePeakLimiter(const TreeItem *item, BandPeaklimiterBlock r)
{
    writeLimiterEqs(item, r, tBandPeaklimiter::EqPointer);
    r.put<quint16>(tBandPeaklimiter::PowerThreshold,
                   quint16(BinaryMapperBase::childField(item, kPowerThreshold, 16)));
    r.put<quint8>(tBandPeaklimiter::HoldTime,
                  quint8(BinaryMapperBase::childField(item, QStringLiteral("hold-time"), 8)));
    r.put<quint16>(tBandPeaklimiter::AttackRate,
                   quint16(BinaryMapperBase::childField(item, QStringLiteral("attack-rate"), 16)));
    r.put<quint16>(tBandPeaklimiter::ReleaseRate,
                   quint16(BinaryMapperBase::childField(item, kReleaseRate, 16)));
    // Both flags share the status byte, hence single-bit writes instead of a put of the whole
    // byte.
    r.putBit<quint8>(tBandPeaklimiter::Status, tBandPeaklimiter::activeBit,
                     BinaryMapperBase::childBool(item, kActive));
    r.putBit<quint8>(tBandPeaklimiter::Status, tBandPeaklimiter::lookaheadBit,
                     BinaryMapperBase::childBool(item, QStringLiteral("lookahead")));
}

void writeRmsLimiter(const TreeItem *item, BandRmslimiterBlock r)
{
    writeLimiterEqs(item, r, tBandRmslimiter::EqPointer);
    r.put<quint16>(tBandRmslimiter::TimeConstant,
                   quint16(BinaryMapperBase::childField(item, QStringLiteral("timeconstant"), 16)));
    r.put<quint16>(tBandRmslimiter::ReleaseRate,
                   quint16(BinaryMapperBase::childField(item, kReleaseRate, 16)));
    r.put<quint16>(tBandRmslimiter::PowerThreshold,
                   quint16(BinaryMapperBase::childField(item, kPowerThreshold, 16)));
    r.putBit<quint8>(tBandRmslimiter::Status, tBandRmslimiter::activeBit,
                     BinaryMapperBase::childBool(item, kActive));
}

// Goes through the children in tree order and picks the field by tag. Tags that may repeat have a
// running index each, so the n-th filter in the tree takes the n-th filter record even with other
// items in between. Fields whose item is absent are left as they are in the image.
void writeOutput(const TreeItem *output, OutputBlock r, double sampleRate, const PresetDescription &desc)
{
    int eq = 0, filter = 0, peak = 0, rms = 0;
    for (const TreeItem *c : output->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == QLatin1String("delay")) {
            r.put<quint32>(tOutput::Delay, BinaryMapperBase::fieldValue(c, 32));
        } else if (tag == QLatin1String("gain")) {
            r.put<quint16>(tOutput::Gain, quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == QLatin1String("impedance")) {
            r.put<quint16>(tOutput::Impedance, quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == QLatin1String("fir-latency")) {
            r.put<quint16>(tOutput::FirLatency, quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == QLatin1String("mute")) {
            r.putBit<quint8>(tOutput::Status, tOutput::muteBit, BinaryMapperBase::boolOf(c));
        } else if (tag == QLatin1String("phase-inversion")) {
            r.putBit<quint8>(tOutput::Status, tOutput::phaseInversionBit, BinaryMapperBase::boolOf(c));
        } else if (tag == kEq) {
            // When the loop ends, eq is the number of EQs written and thus the first free biquad.
            BiquadBlock b = r.biquadAt(tOutput::EqPointer, eq++);
            BinaryMapperBase::writeEq(c, b);
        } else if (tag == kFilter) {
            FilterBlock f = r.filter(filter++);
            BinaryMapperBase::writeFilter(c, f);
        } else if (tag == kPeak) {
            writePeakLimiter(c, r.peakLimiter(peak++));
        } else if (tag == kRms) {
            writeRmsLimiter(c, r.rmsLimiter(rms++));
        } else if (tag == kFir) {
            const FloatVector values = firValues(c);
            // An empty FIR writes neither coefficients nor a CRC. The length is not written here
            // either, since the record already carries the one reserved by the layout.
            if (!values.isEmpty())
                r.put<quint16>(tOutput::FirCrc,
                               writeScrambledFir(r.span(), r.pointerAt(tOutput::FirPointer), values));
        } else if (tag == kChannelMeta) {
            // The category is the first byte of the channel description, so offset 0 is used
            // directly; readOutput takes it from the same place.
            r.channelMeta().put<quint8>(0, quint8(BinaryMapperBase::childField(c, kCategory, 8)));
        } else if (!notStored().contains(tag)) {
            qWarning() << "Ignoring item with tag" << tag << "(child of output)";
        }
    }
    // Has to follow the loop, because the filters' biquads are appended behind all EQs wherever
    // the filter items stand in the tree. After 5 EQs they start at index 5. makeAddressScheme has
    // checked that EQs and active filters together fit the 32 biquads.
    TobrBin::PresetBinaryFileMapper::writeFilterBiquads(
        output, eq, sampleRate, desc, [&r](int i) { return r.biquadAt(tOutput::EqPointer, i); });
}

} // namespace

// Expects an image whose layout came from makeAddressScheme for this preset. All tests on outputs
// and FIR lengths are done before the first field is written, so a tree refused by them leaves the
// image untouched.
void PresetBinaryFileMapper::writeImage(const DPreset &preset, GenericBinaryFile &generic) const
{
    File &image = asFile(generic);
    FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const TreeItem *device = preset.item(TIAddr{"device"});
    const QList<TreeItem *> outputs = device->children(kOutput);
    // A tree changed after the layout was made must not write past the areas it reserved.
    for (int k = 0; k < outputs.size(); ++k) {
        // Tested before d.output(k) is used below, as there is no such record past the output
        // count.
        if (k >= h.outputCount())
            refuseItem(outputs.at(k), QStringLiteral("has no record in the image"));
        const int reserved = d.output(k).at<quint16>(tOutput::FirLength);
        for (const TreeItem *fir : outputs.at(k)->children(kFir)) {
            const int n = firValues(fir).size();
            // An empty FIR passes whatever was reserved, because writeOutput then skips it. Any
            // other length must match exactly: 400 values in a reserved 512 are refused just like
            // 600, since the stored length stays 512.
            if (n != 0 && n != reserved)
                refuseItem(
                    fir, QStringLiteral("holds %1 values where the image reserved %2").arg(n).arg(reserved));
        }
    }

    d.setName(device->childValue(QStringLiteral("name")).toString());
    // Without a sample rate the filters are realised at 48000 Hz and the field stays 0.
    if (const TreeItem *rate = device->findChild(QStringLiteral("samplerate")))
        d.put<quint8>(tDevice::SampleRate, quint8(fieldValue(rate, 8)));
    d.putBit<quint16>(tDevice::Status, tDevice::autoPreDelayBit,
                      childBool(device, QStringLiteral("auto-pre-delay")));
    // The crossover type keeps its 4 bits, as the device reads them.
    const int xover = binaryOf(device->child(QStringLiteral("xover-type")));
    // Reads the status back so that the auto-pre-delay bit set just above survives. The OR can
    // only set bits, so the type bits have to be zero beforehand. A type of 0x12 is stored as 2.
    d.put<quint16>(tDevice::Status,
                   quint16(d.at<quint16>(tDevice::Status) | ((xover & 0xF) << tDevice::xoverTypeShift)));
    h.setPresetTypeId(quint32(preset.presetTypeId()));
    h.setFormatVersion(formatVersion);

    const TreeItem *meta = device->child(kSpeakerMeta);
    SpeakerMetaBlock m = d.speakerMeta();
    for (const TextField &t : kSpeakerTexts)
        m.setText(t.offset, t.size, meta->childValue(QLatin1String(t.tag)).toString());
    // The nominal band is a pair of 16-bit values stored back to back, hence the second one 2
    // bytes further on; the last argument picks the value within the item.
    m.put<quint16>(tSpeakerMeta::NominalBand, quint16(childField(meta, kNominalBand, 16, 0)));
    m.put<quint16>(tSpeakerMeta::NominalBand + 2, quint16(childField(meta, kNominalBand, 16, 1)));

    // Fetched once, as the biquads of every output's filters are computed for the same rate.
    const double sampleRate = presetSampleRate(&preset);
    for (int k = 0; k < outputs.size(); ++k)
        writeOutput(outputs.at(k), d.output(k), sampleRate, *description());
    // Comes after all records are filled; an exception thrown earlier never reaches it.
    h.setValid();
}

namespace {

// Replaces the item's EQs with the biquads marked valid. Gaps close up on the way: if only biquads
// 0 and 2 are valid, they become the first and second EQ.
template<typename Block> void readLimiterEqs(TreeItem *item, const Block &r, int pointerOffset, int count)
{
    item->removeChildren(kEq);
    for (int j = 0; j < count; ++j) {
        const BiquadBlock b = r.biquadAt(pointerOffset, j);
        if (b.flags() & tBiquad::validBit)
            BinaryMapperBase::readEq(item->addChild(kEq), b);
    }
}

// Counterpart of writeOutput. Single values overwrite their children, EQs and filters are rebuilt
// from scratch, and limiters are updated in place by index.
void readOutput(TreeItem *out, const OutputBlock &r, const PresetDescription &desc, const FileBlock &h)
{
    // The length comes from the output's own record, and the helper undoes the scrambled form that
    // writeScrambledFir stored.
    const FloatVector fir =
        readScrambledFir(r.span(), r.pointerAt(tOutput::FirPointer), r.at<quint16>(tOutput::FirLength));
    BinaryMapperBase::setBinaryChild(out, QStringLiteral("delay"), int(r.at<quint32>(tOutput::Delay)));
    BinaryMapperBase::setBinaryChild(out, QStringLiteral("gain"), r.at<quint16>(tOutput::Gain));
    BinaryMapperBase::setBoolChild(out, QStringLiteral("mute"),
                                   r.bit<quint8>(tOutput::Status, tOutput::muteBit));
    BinaryMapperBase::setBoolChild(out, QStringLiteral("phase-inversion"),
                                   r.bit<quint8>(tOutput::Status, tOutput::phaseInversionBit));
    BinaryMapperBase::setBinaryChild(out, QStringLiteral("impedance"), r.at<quint16>(tOutput::Impedance));
    out->child(kFir)->setValue(QVariant::fromValue(fir));
    BinaryMapperBase::setBinaryChild(out, QStringLiteral("fir-latency"), r.at<quint16>(tOutput::FirLatency));

    out->removeChildren(kEq);
    // This area also holds the biquads computed from the filters, so an entry is not taken as an
    // EQ merely because it is there. The loop covers the whole area, as the number of EQs is not
    // stored.
    for (int i = 0; i < h.outputEqCount(); ++i)
        BinaryMapperBase::appendEqIfMarked(out, r.biquadAt(tOutput::EqPointer, i));
    out->removeChildren(kFilter);
    // The bound is the description's maximum, the same one the layout used, so reading needs a
    // description that matches the image. A negative maximum gives no passes, in line with the 0
    // records the layout reserves for it.
    for (int i = 0; i < desc.maxChildren(kOutput, kFilter); ++i) {
        const FilterBlock f = r.filter(i);
        if (f.flags() & tFilter::validBit)
            BinaryMapperBase::readFilter(out->addChild(kFilter), f);
    }
    // Unlike EQs and filters, limiter records are read without a test for a valid bit: each slot
    // fills the item of the same index, and an unused slot simply yields the values found in it.
    for (int i = 0; i < desc.maxChildren(kOutput, kPeak); ++i) {
        const BandPeaklimiterBlock l = r.peakLimiter(i);
        TreeItem *item = out->child(kPeak, i);
        readLimiterEqs(item, l, tBandPeaklimiter::EqPointer, desc.maxChildren(kPeak, kEq));
        BinaryMapperBase::setBinaryChild(item, QStringLiteral("attack-rate"),
                                         l.at<quint16>(tBandPeaklimiter::AttackRate));
        BinaryMapperBase::setBinaryChild(item, kReleaseRate, l.at<quint16>(tBandPeaklimiter::ReleaseRate));
        BinaryMapperBase::setBinaryChild(item, kPowerThreshold,
                                         l.at<quint16>(tBandPeaklimiter::PowerThreshold));
        BinaryMapperBase::setBinaryChild(item, QStringLiteral("hold-time"),
                                         l.at<quint8>(tBandPeaklimiter::HoldTime));
        BinaryMapperBase::setBoolChild(item, kActive,
                                       l.bit<quint8>(tBandPeaklimiter::Status, tBandPeaklimiter::activeBit));
        BinaryMapperBase::setBoolChild(
            item, QStringLiteral("lookahead"),
            l.bit<quint8>(tBandPeaklimiter::Status, tBandPeaklimiter::lookaheadBit));
    }
    for (int i = 0; i < desc.maxChildren(kOutput, kRms); ++i) {
        const BandRmslimiterBlock l = r.rmsLimiter(i);
        TreeItem *item = out->child(kRms, i);
        // The number of biquads to try comes from the limiter's own entry in the description;
        // those without the valid bit add no item.
        readLimiterEqs(item, l, tBandRmslimiter::EqPointer, desc.maxChildren(kRms, kEq));
        BinaryMapperBase::setBinaryChild(item, QStringLiteral("timeconstant"),
                                         l.at<quint16>(tBandRmslimiter::TimeConstant));
        BinaryMapperBase::setBinaryChild(item, kReleaseRate, l.at<quint16>(tBandRmslimiter::ReleaseRate));
        BinaryMapperBase::setBinaryChild(item, kPowerThreshold,
                                         l.at<quint16>(tBandRmslimiter::PowerThreshold));
        BinaryMapperBase::setBoolChild(item, kActive,
                                       l.bit<quint8>(tBandRmslimiter::Status, tBandRmslimiter::activeBit));
    }
    BinaryMapperBase::setBinaryChild(out->child(kChannelMeta), kCategory, r.channelMeta().at<quint8>(0));
}

} // namespace

// Fills the preset from the device record downwards: device fields, speaker description, then the
// outputs. Values already in the tree are overwritten.
void PresetBinaryFileMapper::readImage(DPreset &preset, const GenericBinaryFile &generic) const
{
    const File &image = asFile(generic);
    const FileBlock h = image.fileBlock();
    const DeviceBlock d = image.deviceBlock();
    preset.setPresetTypeId(int(h.presetTypeId()));

    TreeItem *dev = preset.item(TIAddr{"device"});
    dev->child(QStringLiteral("name"))->setValue(d.name());
    setBinaryChild(dev, QStringLiteral("samplerate"), d.at<quint8>(tDevice::SampleRate));
    // One status word carries both the auto-pre-delay flag and the crossover type, so it is read
    // once and taken apart. Masking before the shift keeps the other bits out of the type.
    const quint16 status = d.at<quint16>(tDevice::Status);
    setBoolChild(dev, QStringLiteral("auto-pre-delay"), status & tDevice::autoPreDelayBit);
    setBinaryChild(dev, QStringLiteral("xover-type"),
                   (status & tDevice::xoverTypeMask) >> tDevice::xoverTypeShift);

    TreeItem *meta = dev->child(kSpeakerMeta);
    const SpeakerMetaBlock m = d.speakerMeta();
    for (const TextField &t : kSpeakerTexts)
        meta->child(QLatin1String(t.tag))->setValue(m.text(t.offset, t.size));
    setBinaryChild(meta, kNominalBand, m.at<quint16>(tSpeakerMeta::NominalBand), 0);
    setBinaryChild(meta, kNominalBand, m.at<quint16>(tSpeakerMeta::NominalBand + 2), 1);

    // Matches the tree to the image before the loop, so outputs left from earlier contents do not
    // stay behind: a tree with 8 outputs ends with 4 when the image has 4.
    dev->setChildCount(kOutput, h.outputCount());
    for (int k = 0; k < h.outputCount(); ++k)
        readOutput(dev->child(kOutput, k), d.output(k), *description(), h);
}

} // namespace DAXoverBin
