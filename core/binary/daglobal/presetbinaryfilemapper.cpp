/*
 * Translates a DA global preset between its item tree and the binary image. For export,
 * makeAddressScheme checks the tree against the record limits and sizes the image, then writeImage
 * fills the records; readImage rebuilds the tree from an image. Both directions use the same tag
 * tables, so a tag and its place in a record are defined once. The image has room for the
 * description's maximum of inputs, and a bit in each input record tells whether it is in use.
 */
#include "core/binary/daglobal/presetbinaryfilemapper.h"

#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include <QDebug>

using namespace Ost;

namespace DAGlobalBin {

namespace {

const QString kDevice = QStringLiteral("device");
const QString kInput = QStringLiteral("input");
const QString kOutput = QStringLiteral("output");
const QString kAmp = QStringLiteral("amp");
const QString kEq = QStringLiteral("eq");
const QString kReference = QStringLiteral("speaker-preset-ref");
const QString kAmpId = QStringLiteral("amp-id");
const QString kOpMode = QStringLiteral("op-mode");

struct ReferenceText
{
    const char *tag;
    int offset;
};
// Offsets count bytes from the start of the reference record and lie 16 apart.
const ReferenceText kReferenceTexts[] = {
    {"product-line-id", 0}, {"speaker-component-id", 16}, {"preset-id", 32}};

// A tag and its mask (not its bit number) in a 16-bit flags word.
struct FlagBit
{
    const char *tag;
    quint16 bit;
};
// These masks must stay clear of presentBit and routedBit, which share the same word.
const FlagBit kInputFlags[] = {{"mute", 0x0002},
                               {"solo", 0x0004},
                               {"bypass-delay", 0x0008},
                               {"bypass-eq", 0x0010},
                               {"phase-inversion", 0x0020}};
const FlagBit kOutputFlags[] = {{"mute", tOutput::muteBit}, {"solo", tOutput::soloBit}};
const std::pair<const char *, int> kOutputBytes[] = {
    {"input-ref", tOutput::InputRef},
    {"speaker-component-channel-id", tOutput::SpeakerComponentChannelId},
    {"amp-ref", tOutput::AmpRef},
    {"amp-channel", tOutput::AmpChannel}};

// Puts the item's path in front of the reason, as in "/device[0]/input[4] does not fit the 4 input
// records".
[[noreturn]] void refuseItem(const TreeItem *item, const QString &why)
{
    throw TreeExportFailure(QStringLiteral("%1 %2").arg(BinaryMapperBase::itemPath(item), why));
}

// Names the first item too many: with limit 4 and six items, that is the one at index 4. The limit
// must not be negative, since it serves as an index.
void refuseBeyond(const TreeItem *parent, const QString &tag, int limit, const QString &area)
{
    const QList<TreeItem *> items = parent->children(tag);
    if (items.size() > limit)
        refuseItem(items.at(limit), QStringLiteral("does not fit the %1 %2").arg(limit).arg(area));
}

// Walks the children instead of the tables: a tag the item lacks leaves its field in the record
// untouched, and an unknown tag is warned about but does not stop the export.
void writeOutput(const TreeItem *item, OutputBlock r)
{
    for (const TreeItem *c : item->childItems()) {
        const QString tag = c->xmlTag();
        bool done = false;
        for (const FlagBit &f : kOutputFlags)
            if (tag == QLatin1String(f.tag)) {
                r.putBit<quint16>(tOutput::Flags, f.bit, BinaryMapperBase::boolOf(c));
                done = true;
            }
        for (const auto &b : kOutputBytes)
            if (tag == QLatin1String(b.first)) {
                // fieldValue refuses a value beyond 8 bits, 256 for example, so the cast cuts
                // nothing off.
                r.put<quint8>(b.second, quint8(BinaryMapperBase::fieldValue(c, 8)));
                done = true;
            }
        if (!done)
            qWarning() << "Ignoring item with tag" << tag << "(child of output)";
    }
}

// routed tells whether an output refers to this input; hasReference whether the input's index is
// below the output count.
void writeInput(const TreeItem *item, InputBlock r, bool routed, bool hasReference)
{
    int eq = 0;
    for (const TreeItem *c : item->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == QLatin1String("name")) {
            r.setName(c->value().toString());
        } else if (tag == kReference) {
            // The image has one reference record per output, not per input. With 4 inputs and 2
            // outputs, inputs 2 and 3 have none, and writing theirs would overwrite the EQ block
            // that follows.
            if (!hasReference) {
                qWarning()
                    << "Input" << BinaryMapperBase::itemPath(item)
                    << "has no speaker-preset reference record in this image; its reference is not stored";
                continue;
            }
            SpeakerPresetRefBlock ref = r.reference();
            for (const ReferenceText &t : kReferenceTexts)
                ref.setText(t.offset, tSpeakerPresetRef::textSize,
                            c->childValue(QLatin1String(t.tag)).toString());
        } else if (tag == kEq) {
            // eq counts the "eq" children alone, whatever stands between them. makeAddressScheme
            // has refused inputs with more of them than there are biquads.
            BiquadBlock b = r.biquadAt(tInput::EqPointer, eq++);
            BinaryMapperBase::writeEq(c, b);
        } else if (tag == QLatin1String("colour")) {
            r.put<quint32>(tInput::Colour, BinaryMapperBase::fieldValue(c, 32));
        } else if (tag == QLatin1String("gain")) {
            r.put<quint16>(tInput::Gain, quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == QLatin1String("delay192")) {
            r.put<quint32>(tInput::Delay192, BinaryMapperBase::fieldValue(c, 32));
        } else if (tag == QLatin1String("inputtype")) {
            r.put<quint8>(tInput::InputType, quint8(BinaryMapperBase::fieldValue(c, 8)));
        } else if (tag == QLatin1String("phase-inversion")) {
            // This branch comes before the flag table, whose entry for the tag therefore serves
            // reading; here any nonzero binary value sets the bit.
            r.putBit<quint16>(tInput::Flags, 0x0020, BinaryMapperBase::binaryOf(c) != 0);
        } else {
            bool done = false;
            for (const FlagBit &f : kInputFlags)
                if (tag == QLatin1String(f.tag)) {
                    r.putBit<quint16>(tInput::Flags, f.bit, BinaryMapperBase::boolOf(c));
                    done = true;
                }
            if (!done)
                qWarning() << "Ignoring item with tag" << tag << "(child of input)";
        }
    }
    // readImage skips records without the present bit, so an input written without it would be
    // lost on import.
    r.putBit<quint16>(tInput::Flags, tInput::presentBit, true);
    r.putBit<quint16>(tInput::Flags, tInput::routedBit, routed);
}

} // namespace

PresetBinaryFileMapper::PresetBinaryFileMapper(PresetDescription *description) : BinaryMapperBase(description)
{
}

PresetBinaryFileMapper::~PresetBinaryFileMapper() = default;

// Refuses trees that exceed the layout before any image exists. Inputs, amplifiers and EQs get the
// description's maximum of records, outputs as many as the preset has.
std::unique_ptr<AbstractAddressSchemer> PresetBinaryFileMapper::makeAddressScheme(const DPreset &preset) const
{
    const PresetDescription &d = *description();
    const TreeItem *device = preset.item(TIAddr{"device"});
    const int inputs = qMax(d.maxChildren(kDevice, kInput), 0);
    refuseBeyond(device, kInput, inputs, QStringLiteral("input records"));
    refuseBeyond(device, kAmp, qMax(d.maxChildren(kDevice, kAmp), 0), QStringLiteral("amplifier records"));
    // The scheme keeps the output count in 8 bits; 256 outputs would become 0.
    refuseBeyond(device, kOutput, 255, QStringLiteral("outputs of the image"));
    for (const TreeItem *in : device->children(kInput))
        refuseBeyond(in, kEq, qMax(d.maxChildren(kInput, kEq), 0), QStringLiteral("biquads of an input"));
    return std::make_unique<AddressSchemer>(d, inputs, device->childCount(kOutput));
}

// Expects an image laid out by makeAddressScheme for the same preset. Outputs and inputs are
// compared with the image's own counts once more; for amplifiers and EQs it relies on the checks
// made there.
void PresetBinaryFileMapper::writeImage(const DPreset &preset, GenericBinaryFile &generic) const
{
    File &image = asFile(generic);
    FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const TreeItem *device = preset.item(TIAddr{"device"});
    const QList<TreeItem *> outputs = device->children(kOutput);
    const QList<TreeItem *> inputs = device->children(kInput);
    if (outputs.size() > h.outputCount())
        refuseItem(outputs.at(h.outputCount()), QStringLiteral("has no record in the image"));
    if (inputs.size() > h.inputCount())
        refuseItem(inputs.at(h.inputCount()), QStringLiteral("has no record in the image"));

    d.setName(device->childValue(QStringLiteral("name")).toString());
    d.put<quint8>(tDevice::SampleRate, quint8(childField(device, QStringLiteral("samplerate"), 8)));
    d.put<quint16>(tDevice::AnalogGain, quint16(childField(device, QStringLiteral("analog-gain"), 16)));
    d.put<quint16>(tDevice::AesGain, quint16(childField(device, QStringLiteral("aes-gain"), 16)));
    d.put<quint16>(tDevice::RarizaGain, quint16(childField(device, QStringLiteral("rariza-gain"), 16)));
    d.putBit<quint16>(tDevice::Flags, tDevice::fallbackToAnalogBit,
                      childBool(device, QStringLiteral("fallback-to-analog")));
    d.putBit<quint16>(tDevice::Flags, tDevice::fallbackToAesBit,
                      childBool(device, QStringLiteral("fallback-to-aes")));
    h.setPresetTypeId(quint32(preset.presetTypeId()));
    h.setFormatVersion(formatVersion);

    // Input numbers the outputs refer to, counted from 0: references 0, 0 and 2 mark inputs 0 and
    // 2 as routed.
    const QVector<int> routed = childValueInts(preset, TIAddr{"device", "output", -1, "input-ref"});
    for (int i = 0; i < outputs.size(); ++i)
        writeOutput(outputs.at(i), d.output(i));
    for (int i = 0; i < inputs.size(); ++i)
        writeInput(inputs.at(i), d.input(i), routed.contains(i), i < h.outputCount());
    const QList<TreeItem *> amps = device->children(kAmp);
    for (int i = 0; i < amps.size(); ++i) {
        AmpBlock a = d.amp(i);
        a.setText(tAmp::Id, tAmp::idSize, amps.at(i)->childValue(kAmpId).toString());
        a.put<quint8>(tAmp::OpMode, quint8(childField(amps.at(i), kOpMode, 8)));
    }
    // Comes after the last record, so an export that throws on the way never reaches it.
    h.setValid();
}

// Sets fields as they are read, so an error on the way leaves the preset partly filled.
void PresetBinaryFileMapper::readImage(DPreset &preset, const GenericBinaryFile &generic) const
{
    const File &image = asFile(generic);
    const FileBlock h = image.fileBlock();
    const DeviceBlock d = image.deviceBlock();
    TreeItem *dev = preset.item(TIAddr{"device"});
    preset.setPresetTypeId(int(h.presetTypeId()));

    dev->child(QStringLiteral("name"))->setValue(d.name());
    setBinaryChild(dev, QStringLiteral("analog-gain"), d.at<quint16>(tDevice::AnalogGain));
    setBinaryChild(dev, QStringLiteral("aes-gain"), d.at<quint16>(tDevice::AesGain));
    setBinaryChild(dev, QStringLiteral("rariza-gain"), d.at<quint16>(tDevice::RarizaGain));
    setBinaryChild(dev, QStringLiteral("samplerate"), d.at<quint8>(tDevice::SampleRate));
    setBoolChild(dev, QStringLiteral("fallback-to-analog"),
                 d.bit<quint16>(tDevice::Flags, tDevice::fallbackToAnalogBit));
    setBoolChild(dev, QStringLiteral("fallback-to-aes"),
                 d.bit<quint16>(tDevice::Flags, tDevice::fallbackToAesBit));

    dev->removeChildren(kInput);
    for (int i = 0; i < h.inputCount(); ++i) {
        const InputBlock r = d.input(i);
        // Unused records leave no gap in the tree: if records 0 and 2 are present, they become the
        // first and second input.
        if (!r.bit<quint16>(tInput::Flags, tInput::presentBit))
            continue;
        TreeItem *in = dev->addChild(kInput);
        in->child(QStringLiteral("name"))->setValue(r.name());
        // Values from 0x80000000 up turn into negative ints; fieldValue takes the bit pattern of
        // 32-bit fields, so they are written back unchanged.
        setBinaryChild(in, QStringLiteral("colour"), int(r.at<quint32>(tInput::Colour)));
        setBinaryChild(in, QStringLiteral("gain"), r.at<quint16>(tInput::Gain));
        setBinaryChild(in, QStringLiteral("delay192"), int(r.at<quint32>(tInput::Delay192)));
        for (const FlagBit &f : kInputFlags)
            setBoolChild(in, QLatin1String(f.tag), r.bit<quint16>(tInput::Flags, f.bit));
        setBinaryChild(in, QStringLiteral("inputtype"), r.at<quint8>(tInput::InputType));
        // Records from the output count on lie on the EQ biquads: they carry no reference.
        if (i < h.outputCount()) {
            const SpeakerPresetRefBlock ref = r.reference();
            TreeItem *refItem = in->child(kReference);
            for (const ReferenceText &t : kReferenceTexts)
                refItem->child(QLatin1String(t.tag))
                    ->setValue(ref.text(t.offset, tSpeakerPresetRef::textSize));
        }
        // appendEqIfMarked adds to what is there, so "eq" children that came with the new input
        // must go first.
        in->removeChildren(kEq);
        for (int j = 0; j < h.inputEqCount(); ++j)
            appendEqIfMarked(in, r.biquadAt(tInput::EqPointer, j));
    }

    // Output records have no present bit: each one becomes an output, and existing nodes are
    // overwritten in place.
    dev->setChildCount(kOutput, h.outputCount());
    for (int i = 0; i < h.outputCount(); ++i) {
        const OutputBlock r = d.output(i);
        TreeItem *out = dev->child(kOutput, i);
        for (const auto &b : kOutputBytes)
            setBinaryChild(out, QLatin1String(b.first), r.at<quint8>(b.second));
        for (const FlagBit &f : kOutputFlags)
            setBoolChild(out, QLatin1String(f.tag), r.bit<quint16>(tOutput::Flags, f.bit));
    }

    const int maxAmps = qMax(description()->maxChildren(kDevice, kAmp), 0);
    const int ampCount = d.at<quint8>(tDevice::AmpCount);
    // The count comes from the image, so it is checked before it steers the loop over the
    // amplifier records.
    if (ampCount > maxAmps)
        throw TreeImportFailure(QStringLiteral("Amplifier count %1 exceeds %2").arg(ampCount).arg(maxAmps));
    dev->removeChildren(kAmp);
    for (int i = 0; i < ampCount; ++i) {
        const AmpBlock a = d.amp(i);
        const QString id = a.text(tAmp::Id, tAmp::idSize);
        // A record with an empty id counts as unused and gets no "amp" child.
        if (id.isEmpty())
            continue;
        TreeItem *amp = dev->addChild(kAmp);
        amp->child(kAmpId)->setValue(id);
        setBinaryChild(amp, kOpMode, a.at<quint8>(tAmp::OpMode));
    }
}

} // namespace DAGlobalBin
