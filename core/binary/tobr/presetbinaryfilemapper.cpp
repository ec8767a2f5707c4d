/*
 * Converts a preset between its item tree and a Tobr image. Export goes through the tree twice:
 * makeAddressScheme counts the contents, refuses what the image cannot hold and returns the
 * layout, and writeImage then fills an image laid out that way, reaching biquads and coefficients
 * through the pointer fields of the records. Import walks the same records in readImage, where the
 * format version decides which fields are taken. The tree should stay unchanged between the two
 * export steps, because the space was measured in the first one.
 */
#include "core/binary/tobr/presetbinaryfilemapper.h"

#include "core/dsp/iirfilter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include <QDebug>
#include <QHash>

using namespace Ost;

namespace TobrBin {

namespace {

const QString kDevice = QStringLiteral("device");
const QString kInput = QStringLiteral("input");
const QString kOutput = QStringLiteral("output");
const QString kEq = QStringLiteral("eq");
const QString kFilter = QStringLiteral("filter");
const QString kFir = QStringLiteral("fir");
const QString kPeak = QStringLiteral("band-peaklimiter");
const QString kRms = QStringLiteral("band-rmslimiter");
const QString kModelId = QStringLiteral("model-id");
const QString kActive = QStringLiteral("active");
const QString kPowerThreshold = QStringLiteral("powerthreshold");
const QString kInputType = QStringLiteral("inputtype");
// Input type code of an output that is off; writeImage then stores just the mute bit and this
// code.
constexpr int kInputTypeOff = 16;
// Limiter slots are numbered modulo 256, so a higher number would fall on a slot already in use.
constexpr int kMaxSlots = 256;
// The largest coefficient total that the 16-bit counts of the layout can express.
constexpr int kMaxCoefficients = 65535;
// Entered by readImage as the blob length for formats below 4.
constexpr int kOldBlobLength = 512;

// Does not return, so the code after a call can rely on the refused condition being false.
[[noreturn]] void refuse(const TreeItem *item, const QString &why)
{
    throw TreeExportFailure(QStringLiteral("%1 %2").arg(BinaryMapperBase::itemPath(item), why));
}

// Names the first item that is too many: with a limit of 16 that is the seventeenth, at index 16.
// The limit must not be negative, or the lookup would index before the list; callers clamp the
// description's maximum to 0 for that reason.
void checkCount(const TreeItem *parent, const QString &tag, int limit, const QString &area)
{
    const QList<TreeItem *> items = parent->children(tag);
    if (items.size() > limit)
        refuse(items.at(limit), QStringLiteral("does not fit the %1 %2").arg(limit).arg(area));
}

// Demands the exact number and not just a maximum. The EQ counts of the limiters go into one flat
// list, where the position is limiter + output * perOutput; an output with one limiter fewer would
// shift the entries of the outputs behind it.
void checkLimiters(const TreeItem *output, int k, const QString &tag, int perOutput)
{
    const int n = output->childCount(tag);
    if (n != perOutput)
        refuse(output,
               QStringLiteral("has %1 %2 children where the image keeps %3").arg(n).arg(tag).arg(perOutput));
    // Output k takes the slots up to (k + 1) * perOutput - 1. With two limiters per output, output
    // 127 ends at slot 255 and fits, while output 128 is refused.
    if ((k + 1) * perOutput > kMaxSlots)
        refuse(output, QStringLiteral("has %1 slots beyond the %2 of the image").arg(tag).arg(kMaxSlots));
    // The layout keeps the EQ count of a limiter in 8 bits.
    for (const TreeItem *l : output->children(tag))
        checkCount(l, kEq, 255, QStringLiteral("biquads of a band limiter"));
}

quint16 statusBit(bool on, quint16 bit)
{
    return on ? bit : 0;
}

} // namespace

PresetBinaryFileMapper::PresetBinaryFileMapper(PresetDescription *description) : BinaryMapperBase(description)
{
}

PresetBinaryFileMapper::~PresetBinaryFileMapper() = default;

// Upper bound of the biquads an output takes. A biquad covers two orders, so odd orders round up:
// four EQs with filters of order 3 and 4 need 4 + 2 + 2 = 8. Inactive filters count as well,
// although writeFilterBiquads passes over them, so switching one on does not raise the need.
int PresetBinaryFileMapper::biquadNeed(const TreeItem *output)
{
    int need = output->childCount(kEq);
    for (const TreeItem *f : output->children(kFilter))
        need += (f->childValue(QStringLiteral("order")).toInt() + 1) / 2;
    return need;
}

// Designs the active filters at the given sample rate and lays their sections one behind the other
// from index start on. The callback turns an index into a record, which leaves the place in the
// image to the caller. Returns the number of biquads taken, not the next free index.
int PresetBinaryFileMapper::writeFilterBiquads(const TreeItem *output, int start, double sampleRate,
                                               const PresetDescription &desc,
                                               const std::function<BiquadBlock(int)> &biquad)
{
    const ItemProperties *frequencyType = desc.itemProperties(QStringLiteral("frequency"));
    const ItemProperties *qualityType = desc.itemProperties(QStringLiteral("quality"));
    int n = start;
    for (const TreeItem *filter : output->children(kFilter)) {
        if (!childBool(filter, kActive))
            continue;
        // The same rounding as in biquadNeed; if the two differed, sections could run past the
        // biquads that were counted for the output.
        const int count = (filter->childValue(QStringLiteral("order")).toInt() + 1) / 2;
        if (count <= 0)
            continue;
        const std::unique_ptr<IirFilter> iir = designFilter(filter, sampleRate);
        for (int j = 0; j < count; ++j) {
            BiquadBlock b = biquad(n + j);
            b.orFlags(tBiquad::validBit);
            // The design may give fewer sections than the order calls for. The records left over
            // are marked valid but not active, so the filter still takes its full count.
            if (j < int(iir->sections().size())) {
                const BiquadParam &p = iir->sections().at(size_t(j)).param();
                // The low four bits of the section type go to bits 8 to 11: type 3 adds 0x0300.
                // The EQ mark is not requested here, since these are filter sections and not bands
                // of the EQ list.
                b.orFlags(quint16(tBiquad::activeBit | ((p.type & 0xF) << 8)));
                b.setFrequency(
                    quint16(fitField(frequencyType->binaryValue(p.frequency), frequencyType->xmlTag(), 16)));
                b.setQuality(quint32(qualityType->binaryValue(p.quality)));
            } else {
                b.setFlag(tBiquad::activeBit, false);
            }
        }
        // Advances by the reserved count and not by the number of designed sections, so that the
        // next filter starts behind the inactive records too.
        n += count;
    }
    return n - start;
}

// Gathers the lengths first and checks them afterwards. The casts in the first loop may cut a
// value, but a tree with such a value is refused further down, before the lists reach the
// AddressSchemer.
std::unique_ptr<AbstractAddressSchemer> PresetBinaryFileMapper::makeAddressScheme(const DPreset &preset) const
{
    const TreeItem *device = preset.item(TIAddr{"device"});
    const TreeItem *inFirItem = device->child(kInput)->findChild(kFir);
    const int inFir = inFirItem ? firValues(inFirItem).size() : 0;
    const QList<TreeItem *> outputs = device->children(kOutput);
    QVector<quint16> outFir;
    QVector<quint8> peakEq, rmsEq;
    int need = 0;
    for (const TreeItem *o : outputs) {
        const TreeItem *fir = o->findChild(kFir);
        // An output without a FIR adds a 0, so that index k of the list stays output k.
        outFir.append(quint16(fir ? firValues(fir).size() : 0));
        // Limiters of successive outputs are appended to one list, which gives the slot order that
        // checkLimiters relies on.
        for (const TreeItem *l : o->children(kPeak))
            peakEq.append(quint8(l->childCount(kEq)));
        for (const TreeItem *l : o->children(kRms))
            rmsEq.append(quint8(l->childCount(kEq)));
        // Outputs have equally large biquad areas, so the neediest one decides.
        need = qMax(need, biquadNeed(o));
    }
    const int blobChars = device->childValue(QStringLiteral("beam-blob")).toString().size();
    // One byte more than there are characters, so an empty blob still takes one. 4095 characters
    // give 4096 and fit; 4096 characters give 4097, and the blob is left out with a warning
    // instead of stopping the export.
    int blobLength = blobChars + 1;
    if (blobLength > AddressSchemer::maxBlobLength) {
        qWarning() << "beamBlobLength" << blobLength << "exceeds max size" << AddressSchemer::maxBlobLength
                   << ": omitting blob";
        blobLength = 0;
    }
    // The limit is inclusive: six EQs and five filters of order 4 need 6 + 5 * 2 = 16 and pass.
    if (need > AddressSchemer::biquadsPerOutput)
        throw TreeImportFailure(QStringLiteral("Max number of biquads per output (%1) exceeded: %2")
                                    .arg(AddressSchemer::biquadsPerOutput)
                                    .arg(need));

    // What the 8- and 16-bit counts and the fixed records cannot hold.
    const PresetDescription &d = *description();
    checkCount(device, kOutput, 255, QStringLiteral("outputs of the image"));
    checkCount(device->child(kInput), kEq, qMax(d.maxChildren(kInput, kEq), 0),
               QStringLiteral("input biquads"));
    // Plain and band limiters are added up as in the AddressSchemer constructor, so that the check
    // and the layout count the same records per output.
    const int nPeak = d.maxChildren(kOutput, QStringLiteral("peaklimiter")) + d.maxChildren(kOutput, kPeak);
    const int nRms = d.maxChildren(kOutput, QStringLiteral("rmslimiter")) + d.maxChildren(kOutput, kRms);
    // Running total over the input and the outputs, because the layout counts coefficient words
    // across channels in 16 bits. The refusal names the FIR that crosses the limit: with 40000
    // values at the input and 20000 at each output, output 0 brings 60000 and passes, output 1
    // brings 80000 and is refused.
    int coefficients = inFir;
    if (inFir > kMaxCoefficients)
        refuse(inFirItem,
               QStringLiteral("takes the coefficients to %1, more than %2").arg(inFir).arg(kMaxCoefficients));
    for (int k = 0; k < outputs.size(); ++k) {
        const TreeItem *o = outputs.at(k);
        checkCount(o, kFilter, qMax(d.maxChildren(kOutput, kFilter), 0), QStringLiteral("filter records"));
        checkLimiters(o, k, kPeak, nPeak);
        checkLimiters(o, k, kRms, nRms);
        if (const TreeItem *fir = o->findChild(kFir)) {
            coefficients += firValues(fir).size();
            if (coefficients > kMaxCoefficients)
                refuse(fir, QStringLiteral("takes the coefficients to %1, more than %2")
                                .arg(coefficients)
                                .arg(kMaxCoefficients));
        }
    }
    // The component is optional at this point. Its ids are limited because they lie in a record of
    // fixed size.
    if (const TreeItem *component = findComponentItem(device))
        checkCount(component, kModelId, tComponentSpecMini::maxModelIds, QStringLiteral("model ids"));

    // Passes the full biquadsPerOutput and not the computed need, so the biquad area of an output
    // has the same size whatever the tree holds.
    return std::make_unique<AddressSchemer>(d, outputs.size(), outFir, quint16(inFir), quint16(blobLength),
                                            peakEq, rmsEq, AddressSchemer::biquadsPerOutput);
}

namespace {

// The writers below assume these; a tree changed after the layout was made is refused here.
void checkAgainstLayout(const TreeItem *device, const FileBlock &h, const DeviceBlock &d)
{
    const QList<TreeItem *> outputs = device->children(kOutput);
    for (int k = 0; k < outputs.size(); ++k) {
        const TreeItem *o = outputs.at(k);
        // Must come before the FIR check below, which reads the record of each output by index.
        if (k >= h.outputCount())
            refuse(o, QStringLiteral("has no record in the image"));
        const int type = BinaryMapperBase::binaryOf(o->child(kInputType));
        // The unsigned comparison catches negative codes too: -1 turns into 4294967295 and is out
        // of range.
        if (quint32(type) > quint32(PresetBinaryFileMapper::maxInputType))
            throw TreeItemDataOutOfRange(type, kInputType);
    }
    // An empty FIR passes whatever was reserved, since writeFir writes nothing for it. Otherwise
    // the length must match exactly: more values would run into the next channel's coefficients,
    // and fewer would leave a tail that the reader takes as coefficients.
    auto checkFir = [](const TreeItem *channel, int reserved) {
        for (const TreeItem *fir : channel->children(kFir)) {
            const int n = firValues(fir).size();
            if (n != 0 && n != reserved)
                refuse(fir,
                       QStringLiteral("holds %1 values where the image reserved %2").arg(n).arg(reserved));
        }
    };
    for (const TreeItem *in : device->children(kInput))
        checkFir(in, d.input().at<quint16>(tInput::FirLength));
    for (int k = 0; k < outputs.size(); ++k)
        checkFir(outputs.at(k), d.output(k).at<quint16>(tOutput::FirLength));
}

// The coefficients behind the channel's pointer field and their CRC; an empty list writes nothing.
template<typename Block> void writeFir(const TreeItem *fir, Block &r, int pointerOffset, int crcOffset)
{
    const FloatVector values = firValues(fir);
    // The target comes from the record's own pointer field, which must therefore be filled in
    // before. writeScrambledFir returns the value that is stored as the channel's CRC.
    if (!values.isEmpty())
        r.template put<quint16>(crcOffset, writeScrambledFir(r.span(), r.pointerAt(pointerOffset), values));
}

// Goes through the children and picks the field by tag, so their order matters just among the EQs.
// A field whose child is missing keeps what the image already held, and an unknown tag is logged,
// not refused.
void writeInput(const TreeItem *input, InputBlock r)
{
    int eq = 0;
    for (const TreeItem *c : input->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == QLatin1String("delay"))
            r.put<quint16>(tInput::Delay, quint16(BinaryMapperBase::fieldValue(c, 16)));
        else if (tag == QLatin1String("gain"))
            r.put<quint16>(tInput::Gain, quint16(BinaryMapperBase::fieldValue(c, 16)));
        else if (tag == kInputType)
            r.put<quint8>(tInput::InputType, quint8(BinaryMapperBase::fieldValue(c, 8)));
        else if (tag == QLatin1String("mute"))
            r.putBit<quint16>(tInput::Status, kMuteBit, BinaryMapperBase::boolOf(c));
        else if (tag == QLatin1String("phase-inversion"))
            r.putBit<quint16>(tInput::Status, kPhaseInversionBit, BinaryMapperBase::boolOf(c));
        else if (tag == kEq) {
            // Counts EQ children alone, so other tags between them leave no gaps in the records.
            // makeAddressScheme has limited their number to what the layout reserves.
            BiquadBlock b = r.biquadAt(tInput::EqPointer, eq++);
            BinaryMapperBase::writeEq(c, b);
        } else if (tag == kFir)
            writeFir(c, r, tInput::FirPointer, tInput::FirCrc);
        else
            qDebug() << "Ignoring item with tag" << tag << "(child of input)";
    }
}

// The EQ children fill the biquads behind the limiter's pointer in tree order. The layout reserved
// as many as the tree had when it was counted, and the count field itself is not touched here.
void writePeakLimiter(const TreeItem *item, BandPeaklimiterBlock r)
{
    const QList<TreeItem *> eqs = item->children(kEq);
    for (int i = 0; i < eqs.size(); ++i) {
        BiquadBlock b = r.biquadAt(tBandPeaklimiter::EqPointer, i);
        BinaryMapperBase::writeEq(eqs.at(i), b);
    }
    r.put<quint16>(tBandPeaklimiter::PowerThreshold,
                   quint16(BinaryMapperBase::childField(item, kPowerThreshold, 16)));
    r.putBit<quint8>(tBandPeaklimiter::Status, kLimiterActiveBit, BinaryMapperBase::childBool(item, kActive));
}

// Works like writePeakLimiter, with a time constant and a release rate in addition.
void writeRmsLimiter(const TreeItem *item, BandRmslimiterBlock r)
{
    const QList<TreeItem *> eqs = item->children(kEq);
    for (int i = 0; i < eqs.size(); ++i) {
        BiquadBlock b = r.biquadAt(tBandRmslimiter::EqPointer, i);
        BinaryMapperBase::writeEq(eqs.at(i), b);
    }
    r.put<quint16>(tBandRmslimiter::TimeConstant,
                   quint16(BinaryMapperBase::childField(item, QStringLiteral("timeconstant"), 16)));
    r.put<quint16>(tBandRmslimiter::ReleaseRate,
                   quint16(BinaryMapperBase::childField(item, QStringLiteral("release-rate"), 16)));
    r.put<quint16>(tBandRmslimiter::PowerThreshold,
                   quint16(BinaryMapperBase::childField(item, kPowerThreshold, 16)));
    r.putBit<quint8>(tBandRmslimiter::Status, kLimiterActiveBit, BinaryMapperBase::childBool(item, kActive));
}

// Stores a filter in two forms: its settings go into a filter record inside the loop, its computed
// sections into the biquads after it. readOutput rebuilds the filter item from the record and does
// not need to derive it from the sections.
void writeOutput(const TreeItem *output, OutputBlock r, const PresetDescription &desc)
{
    // The 16-bit fields that differ in nothing but their offset share one branch through this
    // table.
    static const QHash<QString, int> fields = {
        {QStringLiteral("delay"), tOutput::Delay},         {QStringLiteral("gain"), tOutput::Gain},
        {QStringLiteral("extgain"), tOutput::ExtGain},     {QStringLiteral("maxv"), tOutput::MaxV},
        {QStringLiteral("impedance"), tOutput::Impedance}, {QStringLiteral("maxw"), tOutput::MaxW},
    };
    // One counter per kind of record, so that each kind is numbered from 0 however the children
    // are mixed.
    int eq = 0, filter = 0, peak = 0, rms = 0;
    for (const TreeItem *c : output->childItems()) {
        const QString tag = c->xmlTag();
        if (fields.contains(tag)) {
            r.put<quint16>(fields.value(tag), quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == kInputType) {
            r.put<quint8>(tOutput::InputType, quint8(BinaryMapperBase::fieldValue(c, 8)));
        } else if (tag == QLatin1String("mute")) {
            r.putBit<quint16>(tOutput::Status, kMuteBit, BinaryMapperBase::boolOf(c));
        } else if (tag == QLatin1String("phase-inversion")) {
            r.putBit<quint16>(tOutput::Status, kPhaseInversionBit, BinaryMapperBase::boolOf(c));
        } else if (tag == QLatin1String("ignoredbypowerlimiter")) {
            r.putBit<quint16>(tOutput::Status, tOutput::ignoredByPowerLimiterBit,
                              BinaryMapperBase::boolOf(c));
        } else if (tag == kEq) {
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
            writeFir(c, r, tOutput::FirPointer, tOutput::FirCrc);
        } else {
            qDebug() << "Ignoring item with tag" << tag << "(child of output)";
        }
    }
    // Has to follow the loop, because eq then holds the number of EQ bands and the sections go
    // right behind them. With three EQs and one active filter of order 4, the sections land in
    // biquads 3 and 4.
    PresetBinaryFileMapper::writeFilterBiquads(output, eq, PresetBinaryFileMapper::filterSampleRate, desc,
                                               [&r](int i) { return r.biquadAt(tOutput::EqPointer, i); });
}

void writeComponentRecord(const TreeItem *component, ComponentSpecMiniBlock r)
{
    // Truncated to their fields, as the device reads them.
    r.put<quint16>(tComponentSpecMini::DeviceTypeId,
                   quint16(component->childValue(QStringLiteral("device-type-id")).toUInt()));
    r.put<quint8>(tComponentSpecMini::VendorId,
                  quint8(component->childValue(QStringLiteral("vendor-id")).toUInt()));
    const QList<TreeItem *> ids = component->children(kModelId);
    // makeAddressScheme has refused more than maxModelIds ids, which keeps the loop below inside
    // the id array.
    r.put<quint8>(tComponentSpecMini::ModelIdCount, quint8(ids.size()));
    for (int i = 0; i < ids.size(); ++i)
        r.put<quint16>(tComponentSpecMini::ModelIds + 2 * i,
                       quint16(BinaryMapperBase::fieldValue(ids.at(i), 16)));
    // Stays 0 with fewer than two model ids, and component-idx is not looked at in that case.
    // Otherwise -1 is stored as 0xFF, which readComponentRecord turns back into -1.
    quint8 index = 0;
    if (ids.size() >= 2) {
        const TreeItem *idx = component->child(QStringLiteral("component-idx"));
        const int v = idx->value().toInt();
        // -1 marks a joined preset.
        index = v == -1 ? quint8(0xFF) : quint8(BinaryMapperBase::fitField(v, idx->xmlTag(), 8));
    }
    r.put<quint8>(tComponentSpecMini::ComponentIdx, index);
}

} // namespace

void PresetBinaryFileMapper::writeImage(const DPreset &preset, GenericBinaryFile &generic) const
{
    File &image = asFile(generic);
    FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const TreeItem *device = preset.item(TIAddr{"device"});
    // Runs ahead of the first write, so a tree refused here leaves the image as it was.
    checkAgainstLayout(device, h, d);

    d.setName(device->childValue(QStringLiteral("name")).toString());
    d.put<quint8>(tDevice::SampleRate, quint8(childField(device, QStringLiteral("samplerate"), 8)));
    d.put<quint16>(tDevice::AnalogGain, quint16(childField(device, QStringLiteral("analog-gain"), 16)));
    d.put<quint16>(tDevice::AesGain, quint16(childField(device, QStringLiteral("aes-gain"), 16)));
    d.put<quint16>(tDevice::RarizaGain, quint16(childField(device, QStringLiteral("rariza-gain"), 16)));
    // Stores the whole word, unlike the putBit calls used for the channels: status bits other than
    // these two become 0.
    d.put<quint16>(tDevice::Status, quint16(statusBit(childBool(device, QStringLiteral("fallback-to-aes")),
                                                      tDevice::fallbackToAesBit) |
                                            statusBit(childBool(device, QStringLiteral("fallback-to-analog")),
                                                      tDevice::fallbackToAnalogBit)));
    d.put<quint8>(tDevice::AlgorithmId, quint8(childField(device, QStringLiteral("algorithm-id"), 8)));
    d.put<quint8>(tDevice::AlgorithmVersion,
                  quint8(childField(device, QStringLiteral("algorithm-version"), 8)));
    d.setBeamBlob(device->childValue(QStringLiteral("beam-blob")).toString());
    d.setFiltersetId(device->childValue(QStringLiteral("filterset-id")).toString());
    h.setPresetTypeId(quint32(preset.presetTypeId()));
    h.setFormatVersion(formatVersion);
    writeComponentRecord(componentItem(device), d.componentRecord());

    // Counts output children alone, so an input between them does not shift the record numbers.
    int k = 0;
    for (const TreeItem *c : device->childItems()) {
        if (c->xmlTag() == kInput) {
            writeInput(c, d.input());
        } else if (c->xmlTag() == kOutput) {
            OutputBlock o = d.output(k++);
            const int type = binaryOf(c->child(kInputType));
            // An output that is off is muted whatever its own mute item says. Its gains, filters,
            // limiters and coefficients are not converted or stored, so their records keep what
            // the image held.
            if (type == kInputTypeOff) {
                o.putBit<quint16>(tOutput::Status, kMuteBit, true);
                o.put<quint8>(tOutput::InputType, quint8(type));
            } else {
                writeOutput(c, o, *description());
            }
        }
    }
    // Comes last, so an exception on the way leaves the image without this mark.
    h.setValid();
}

namespace {

// Counterpart of writeInput. The EQ list is rebuilt from scratch, as the tree may already hold
// bands; unmarked records add none, so fewer than eqCount items can result.
void readInput(TreeItem *in, const InputBlock &r, int eqCount)
{
    BinaryMapperBase::setBinaryChild(in, QStringLiteral("delay"), r.at<quint16>(tInput::Delay));
    BinaryMapperBase::setBinaryChild(in, QStringLiteral("gain"), r.at<quint16>(tInput::Gain));
    BinaryMapperBase::setBoolChild(in, QStringLiteral("mute"), r.bit<quint16>(tInput::Status, kMuteBit));
    BinaryMapperBase::setBoolChild(in, QStringLiteral("phase-inversion"),
                                   r.bit<quint16>(tInput::Status, kPhaseInversionBit));
    BinaryMapperBase::setBinaryChild(in, kInputType, r.at<quint8>(tInput::InputType));
    in->child(kFir)->setValue(QVariant::fromValue(
        readScrambledFir(r.span(), r.pointerAt(tInput::FirPointer), r.at<quint16>(tInput::FirLength))));
    in->removeChildren(kEq);
    for (int i = 0; i < eqCount; ++i)
        BinaryMapperBase::appendEqIfMarked(in, r.biquadAt(tInput::EqPointer, i));
}

template<typename Block> void readLimiterEqs(TreeItem *item, const Block &r, int count, int pointerOffset)
{
    // Sets the number of children first, so that child j exists for record j. Unlike the channel
    // EQs, these are taken without asking for a mark.
    item->setChildCount(kEq, count);
    for (int j = 0; j < count; ++j)
        BinaryMapperBase::readEq(item->child(kEq, j), r.biquadAt(pointerOffset, j));
}

void readOutput(TreeItem *out, const OutputBlock &r, const PresetDescription &desc, const FileBlock &h)
{
    // Fetched before the item is touched: if reading the coefficients throws, this output still
    // has its former values.
    const FloatVector fir =
        readScrambledFir(r.span(), r.pointerAt(tOutput::FirPointer), r.at<quint16>(tOutput::FirLength));
    const std::pair<const char *, int> fields[] = {
        {"delay", tOutput::Delay}, {"gain", tOutput::Gain}, {"extgain", tOutput::ExtGain},
        {"maxv", tOutput::MaxV},   {"maxw", tOutput::MaxW}, {"impedance", tOutput::Impedance}};
    for (const auto &f : fields)
        BinaryMapperBase::setBinaryChild(out, QLatin1String(f.first), r.at<quint16>(f.second));
    BinaryMapperBase::setBoolChild(out, QStringLiteral("mute"), r.bit<quint16>(tOutput::Status, kMuteBit));
    BinaryMapperBase::setBoolChild(out, QStringLiteral("phase-inversion"),
                                   r.bit<quint16>(tOutput::Status, kPhaseInversionBit));
    BinaryMapperBase::setBoolChild(out, QStringLiteral("ignoredbypowerlimiter"),
                                   r.bit<quint16>(tOutput::Status, tOutput::ignoredByPowerLimiterBit));
    out->child(kFir)->setValue(QVariant::fromValue(fir));
    BinaryMapperBase::setBinaryChild(out, kInputType, r.at<quint8>(tOutput::InputType));

    out->removeChildren(kEq);
    // Runs over the output's whole biquad area, which also holds the filter sections behind the
    // bands. The mark keeps those sections from turning up as EQ items.
    for (int i = 0; i < h.outputEqCount(); ++i)
        BinaryMapperBase::appendEqIfMarked(out, r.biquadAt(tOutput::EqPointer, i));
    out->removeChildren(kFilter);
    for (int i = 0; i < desc.maxChildren(kOutput, kFilter); ++i) {
        const FilterBlock f = r.filter(i);
        // Records without the valid bit add no item, so the later filters move up: with records 0
        // and 2 valid, record 2 becomes filter 1 of the tree.
        if (f.flags() & tFilter::validBit)
            BinaryMapperBase::readFilter(out->addChild(kFilter), f);
    }
    // Formats below 2 are read with one EQ per limiter, and the count byte is not consulted.
    const bool oneEq = h.formatVersion() < 2;
    for (int i = 0; i < desc.maxChildren(kOutput, kPeak); ++i) {
        const BandPeaklimiterBlock l = r.peakLimiter(i);
        TreeItem *item = out->child(kPeak, i);
        readLimiterEqs(item, l, oneEq ? 1 : l.at<quint8>(tBandPeaklimiter::EqCount),
                       tBandPeaklimiter::EqPointer);
        BinaryMapperBase::setBinaryChild(item, kPowerThreshold,
                                         l.at<quint16>(tBandPeaklimiter::PowerThreshold));
        BinaryMapperBase::setBoolChild(item, kActive,
                                       l.bit<quint8>(tBandPeaklimiter::Status, kLimiterActiveBit));
    }
    for (int i = 0; i < desc.maxChildren(kOutput, kRms); ++i) {
        const BandRmslimiterBlock l = r.rmsLimiter(i);
        TreeItem *item = out->child(kRms, i);
        readLimiterEqs(item, l, oneEq ? 1 : l.at<quint8>(tBandRmslimiter::EqCount),
                       tBandRmslimiter::EqPointer);
        BinaryMapperBase::setBinaryChild(item, QStringLiteral("timeconstant"),
                                         l.at<quint16>(tBandRmslimiter::TimeConstant));
        BinaryMapperBase::setBinaryChild(item, QStringLiteral("release-rate"),
                                         l.at<quint16>(tBandRmslimiter::ReleaseRate));
        BinaryMapperBase::setBinaryChild(item, kPowerThreshold,
                                         l.at<quint16>(tBandRmslimiter::PowerThreshold));
        BinaryMapperBase::setBoolChild(item, kActive,
                                       l.bit<quint8>(tBandRmslimiter::Status, kLimiterActiveBit));
    }
}

void readComponentRecord(TreeItem *component, const ComponentSpecMiniBlock &r)
{
    const int count = r.at<quint8>(tComponentSpecMini::ModelIdCount);
    // Checked before the tree is changed and before the ids are read, since the count comes from
    // the image and a larger one would lead past the id array.
    if (count > tComponentSpecMini::maxModelIds)
        throw TreeImportFailure(QStringLiteral("Max number of components exceeded: %1 > %2")
                                    .arg(count)
                                    .arg(tComponentSpecMini::maxModelIds));
    BinaryMapperBase::setBinaryChild(component, QStringLiteral("device-type-id"),
                                     r.at<quint16>(tComponentSpecMini::DeviceTypeId));
    BinaryMapperBase::setBinaryChild(component, QStringLiteral("vendor-id"),
                                     r.at<quint8>(tComponentSpecMini::VendorId));
    const quint8 index = r.at<quint8>(tComponentSpecMini::ComponentIdx);
    // The reverse of the export: 0xFF becomes -1, while 3 stays 3.
    BinaryMapperBase::setBinaryChild(component, QStringLiteral("component-idx"), index == 0xFF ? -1 : index);
    component->setChildCount(kModelId, count);
    for (int i = 0; i < count; ++i)
        BinaryMapperBase::setBinaryChild(component, kModelId,
                                         r.at<quint16>(tComponentSpecMini::ModelIds + 2 * i), i);
}

} // namespace

// Fills the tree from the device record, then the input, then the outputs. Where the format
// version is too low for a field, the tree keeps the value it had.
void PresetBinaryFileMapper::readImage(DPreset &preset, const GenericBinaryFile &generic) const
{
    const File &image = asFile(generic);
    const FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const quint32 version = h.formatVersion();
    // Has to come before the blob is fetched further down, so that the old formats are read with
    // the fixed length of 512.
    if (version < 4)
        d.put<quint16>(tDevice::BeamBlobLength, kOldBlobLength);
    preset.setPresetTypeId(int(h.presetTypeId()));

    TreeItem *dev = preset.item(TIAddr{"device"});
    dev->child(QStringLiteral("name"))->setValue(d.name());
    setBinaryChild(dev, QStringLiteral("samplerate"), d.at<quint8>(tDevice::SampleRate));
    setBoolChild(dev, QStringLiteral("fallback-to-aes"),
                 d.bit<quint16>(tDevice::Status, tDevice::fallbackToAesBit));
    setBoolChild(dev, QStringLiteral("fallback-to-analog"),
                 d.bit<quint16>(tDevice::Status, tDevice::fallbackToAnalogBit));
    setBinaryChild(dev, QStringLiteral("analog-gain"), d.at<quint16>(tDevice::AnalogGain));
    setBinaryChild(dev, QStringLiteral("aes-gain"), d.at<quint16>(tDevice::AesGain));
    setBinaryChild(dev, QStringLiteral("rariza-gain"), d.at<quint16>(tDevice::RarizaGain));
    setBinaryChild(dev, QStringLiteral("algorithm-id"), d.at<quint8>(tDevice::AlgorithmId));
    setBinaryChild(dev, QStringLiteral("algorithm-version"), d.at<quint8>(tDevice::AlgorithmVersion));
    dev->child(QStringLiteral("beam-blob"))->setValue(d.beamBlob());
    // The filterset id is read from version 3 on and the component record from version 5 on. A
    // version 4 image thus gives the id and its own blob length, but no component data.
    if (version > 2)
        dev->child(QStringLiteral("filterset-id"))->setValue(d.filtersetId());
    if (version > 4)
        readComponentRecord(componentItem(dev), d.componentRecord());

    // The image has one input record, and each input item is read from it.
    dev->setChildCount(kInput, h.inputCount());
    for (TreeItem *in : dev->children(kInput))
        readInput(in, d.input(), h.inputEqCount());
    // The children are brought to the image's count first; item k then matches record k, the
    // numbering that writeImage uses.
    dev->setChildCount(kOutput, h.outputCount());
    for (int k = 0; k < h.outputCount(); ++k)
        readOutput(dev->child(kOutput, k), d.output(k), *description(), h);
}

} // namespace TobrBin
