/*
 * Converts a Gx preset between its item tree and the binary image. For export, makeAddressScheme()
 * fixes the layout, and writeImage() fills an image laid out that way: it checks that everything
 * fits, copies the device's children into records in tree order and marks the image valid at the
 * end. readImage() goes the other way, building a fresh device item from the records and handing
 * it to the preset once it is complete. Both directions depend on the present bits, which tell
 * used records from spare ones.
 */
#include "core/binary/gx/presetbinaryfilemapper.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include <QDebug>

#include <memory>

using namespace Ost;

namespace GxBin {

namespace {

// Tags used by several of the functions below; checking, writing and reading must agree on the
// spelling.
const QString kInput = QStringLiteral("input");
const QString kOutput = QStringLiteral("output");
const QString kHardwareInput = QStringLiteral("xhardwareinput");
const QString kEq = QStringLiteral("eq");
const QString kFir = QStringLiteral("fir");
const QString kPeak = QStringLiteral("band-peaklimiter");
const QString kRms = QStringLiteral("band-rmslimiter");

// Puts the path of the item in front of the reason, so the user can find it in the tree. Being
// noreturn, it needs no return after it in the callers.
[[noreturn]] void refuse(const TreeItem *item, const QString &why)
{
    throw TreeExportFailure(QStringLiteral("%1 %2").arg(BinaryMapperBase::itemPath(item), why));
}

// A value that is no coefficient list counts as an empty one, so an unset FIR passes checkFir().
FloatVector firOf(const TreeItem *item)
{
    const QVariant v = item->value();
    return v.canConvert<FloatVector>() ? v.value<FloatVector>() : FloatVector();
}

// Reports the first item that is too many: with a limit of 4 and 6 items, that is the fifth, at
// index 4. Exactly limit items still fit.
void checkCount(const TreeItem *parent, const QString &tag, int limit, const char *area)
{
    const QList<TreeItem *> items = parent->children(tag);
    if (items.size() > limit)
        refuse(items.at(limit), QStringLiteral("does not fit the %1 %2").arg(limit).arg(QLatin1String(area)));
}

void checkFir(const TreeItem *channel, int limit)
{
    for (const TreeItem *fir : channel->children(kFir))
        if (firOf(fir).size() > limit)
            refuse(fir, QStringLiteral("holds %1 values, more than the %2 of its area")
                            .arg(firOf(fir).size())
                            .arg(limit));
}

// Everything the fixed areas cannot hold, found before the first byte is written.
void checkFits(const TreeItem *device, const AddressSchemer &s)
{
    // Outputs are not counted here, because the scheme was sized from the preset's own number of
    // outputs. Inputs have room for the description's maximum.
    checkCount(device, kInput, s.inputCount(), "input records");
    checkCount(device, kHardwareInput, s.hardwareInputCount(), "hardware input records");
    // True for 1 to 21 beam parameters: 21 give 252 bytes, 22 already 264. The item is refused
    // whatever its text, since the text field takes 256 bytes and would run into the next block.
    if (s.beamBlobBytes() < AddressSchemer::beamBlobSize)
        for (const TreeItem *blob : device->children(QStringLiteral("beam-blob")))
            refuse(blob, QStringLiteral("does not fit the %1-byte beam-blob block").arg(s.beamBlobBytes()));
    // The writers below index records with plain counters and no bounds check of their own, so
    // these limits are what keeps each channel inside its area.
    for (const TreeItem *in : device->children(kInput)) {
        checkCount(in, kEq, s.inputEqCount(), "biquads");
        checkFir(in, AddressSchemer::inputFirLength);
        // The layout keeps no limiter records for inputs: they would land on the band limiters.
        for (const TreeItem *c : in->childItems())
            if (c->xmlTag() == QLatin1String("peaklimiter") || c->xmlTag() == QLatin1String("rmslimiter"))
                refuse(c, QStringLiteral("has no limiter record in this image"));
    }
    for (const TreeItem *out : device->children(kOutput)) {
        checkCount(out, kEq, s.outputEqCount(), "biquads");
        checkFir(out, AddressSchemer::outputFirLength);
        // Peak and RMS limiters share the 4 records of an output and are counted together: with 3
        // peak and 2 RMS limiters, the fifth in child order is refused.
        int bands = 0;
        for (const TreeItem *c : out->childItems())
            if ((c->xmlTag() == kPeak || c->xmlTag() == kRms) &&
                ++bands > AddressSchemer::bandLimitersPerOutput)
                refuse(c, QStringLiteral("does not fit the %1 band-limiter records")
                              .arg(AddressSchemer::bandLimitersPerOutput));
        // Each band limiter has room for a single biquad, so a second eq child would land on the
        // slot of the next limiter.
        for (const TreeItem *c : out->childItems())
            if (c->xmlTag() == kPeak || c->xmlTag() == kRms)
                checkCount(c, kEq, AddressSchemer::biquadsPerBandLimiter, "biquads");
    }
}

// r is a view passed by value; what is set through it goes straight into the image. checkFits()
// must have accepted the device before.
void writeInput(const TreeItem *input, InputBlock r)
{
    // Tells readImage() that the record is in use. If the description allows 4 inputs and the
    // preset has 2, the other two records never get the bit and are skipped on import.
    r.setFlag(tInput::presentBit, true);
    int eq = 0, limiter = 0;
    for (const TreeItem *c : input->childItems()) {
        const QString tag = c->xmlTag();
        // Computed for every child, but used only by the flag items; for the rest the result has
        // no meaning.
        const bool b = c->value().toBool();
        if (tag == QLatin1String("delay"))
            r.setField(tInput::Delay, quint16(BinaryMapperBase::fieldValue(c, 16)));
        else if (tag == QLatin1String("gain"))
            r.setField(tInput::Gain, quint16(BinaryMapperBase::fieldValue(c, 16)));
        else if (tag == QLatin1String("mute"))
            r.setFlag(tInput::muteBit, b);
        else if (tag == QLatin1String("phase-inversion"))
            r.setFlag(tInput::phaseInversionBit, b);
        else if (tag == QLatin1String("phantom-power"))
            r.setFlag(tInput::phantomPowerBit, b);
        else if (tag == QLatin1String("highpass"))
            r.setFlag(tInput::highpassBit, b);
        else if (tag == QLatin1String("attenuate"))
            r.setFlag(tInput::attenuateBit, b);
        else if (tag == kEq) {
            // The n-th eq child takes the n-th slot, whatever other children lie between them.
            Ost::BiquadBlock q = r.biquad(eq++);
            BinaryMapperBase::writeEq(c, q);
        } else if (tag == QLatin1String("nr")) {
        } else if (tag == kFir) {
            r.setFirCoefficients(firOf(c));
        } else if (tag == QLatin1String("peaklimiter") || tag == QLatin1String("rmslimiter")) {
            Ost::LimiterBlock l = r.limiter(limiter++);
            BinaryMapperBase::writeLimiter(c, l);
        } else if (tag == QLatin1String("pilot-active")) {
            r.setFlag(tInput::pilotActiveBit, b);
        } else if (tag == QLatin1String("pilot-frequency")) {
            r.setField(tInput::PilotFrequency, quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == QLatin1String("pilot-threshold")) {
            r.setPilotThreshold(quint8(BinaryMapperBase::fieldValue(c, 8)));
        } else {
            // An unknown child does not stop the export, but its value is missing from the image.
            // The nr child has an empty branch above so that it causes no message.
            qWarning() << "Ignoring item with tag" << tag << "(child of input)";
        }
    }
}

// Same scheme as writeInput(), with plain 16-bit fields looked up in a table instead of a chain of
// comparisons.
void writeOutput(const TreeItem *output, OutputBlock r)
{
    // Built once, on the first call. A further item belongs here only if it is stored as a 16-bit
    // field at a fixed offset of the output record.
    static const QHash<QString, int> fields = {
        {QStringLiteral("delay"), tOutput::Delay},         {QStringLiteral("gain"), tOutput::Gain},
        {QStringLiteral("extgain"), tOutput::ExtGain},     {QStringLiteral("maxv"), tOutput::MaxV},
        {QStringLiteral("impedance"), tOutput::Impedance}, {QStringLiteral("maxw"), tOutput::MaxW},
    };
    // Without this bit readImage() would drop the output.
    r.setFlag(tOutput::presentBit, true);
    int eq = 0, band = 0;
    for (const TreeItem *c : output->childItems()) {
        const QString tag = c->xmlTag();
        const bool b = c->value().toBool();
        if (fields.contains(tag)) {
            r.setField(fields.value(tag), quint16(BinaryMapperBase::fieldValue(c, 16)));
        } else if (tag == QLatin1String("mute")) {
            r.setFlag(tOutput::muteBit, b);
        } else if (tag == QLatin1String("phase-inversion")) {
            r.setFlag(tOutput::phaseInversionBit, b);
        } else if (tag == QLatin1String("ignoredbypowerlimiter")) {
            r.setFlag(tOutput::ignoredByPowerLimiterBit, b);
        } else if (tag == kEq) {
            Ost::BiquadBlock q = r.biquad(eq++);
            BinaryMapperBase::writeEq(c, q);
        } else if (tag == QLatin1String("name")) {
            r.setName(c->value().toString());
        } else if (tag == QLatin1String("nr")) {
        } else if (tag == kFir) {
            r.setFirCoefficients(firOf(c));
        } else if (tag == kPeak || tag == kRms) {
            // One counter for both kinds, as they share the records: the children peak, RMS, peak
            // fill records 0, 1 and 2. On import the kind stored in the record tells them apart.
            Ost::BandLimiterBlock l = r.bandLimiter(band++);
            BinaryMapperBase::writeBandLimiter(c, l);
        } else {
            qDebug() << "Ignoring item with tag" << tag << "(child of output)";
        }
    }
}

void writeHardwareInput(const TreeItem *item, Ost::HardwareInputBlock r)
{
    r.setFlag(Ost::HardwareInputBlock::activeBit,
              BinaryMapperBase::childBool(item, QStringLiteral("active")));
    r.setFlag(Ost::HardwareInputBlock::aesSpdifSwitchBit,
              BinaryMapperBase::childBool(item, QStringLiteral("aesspdifswitch")));
    // The three choices are spread over two bits: 0 sets neither, 1 sets rightBit, 2 sets
    // leftRightBit. Both bits are written each time, so they cannot end up set together.
    const int stereo = BinaryMapperBase::binaryOf(item->child(QStringLiteral("stereo-channel")));
    r.setFlag(Ost::HardwareInputBlock::rightBit, stereo == 1);
    r.setFlag(Ost::HardwareInputBlock::leftRightBit, stereo == 2);
    r.setGain(quint16(BinaryMapperBase::childField(item, QStringLiteral("gain"), 16)));
    r.setInputType(quint8(BinaryMapperBase::childField(item, QStringLiteral("gx-inputtype"), 8)));
}

} // namespace

PresetBinaryFileMapper::PresetBinaryFileMapper(PresetDescription *description) : BinaryMapperBase(description)
{
}

PresetBinaryFileMapper::~PresetBinaryFileMapper() = default;

std::unique_ptr<AbstractAddressSchemer> PresetBinaryFileMapper::makeAddressScheme(const DPreset &preset) const
{
    // writeImage() builds the same scheme again for its checks, so both must count the outputs
    // alike; a different number would shift the blocks that follow.
    return std::make_unique<AddressSchemer>(*description(), preset.childCount(TIAddr{"device"}, kOutput));
}

// The image must have the size and header of the scheme from makeAddressScheme() for this same
// preset, as the device record is found through the header. Nothing here computes a CRC.
void PresetBinaryFileMapper::writeImage(const DPreset &preset, GenericBinaryFile &generic) const
{
    File &image = asFile(generic);
    FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const TreeItem *device = preset.item(TIAddr{"device"});
    // Runs before anything is written, so a refused preset leaves the image as it was.
    checkFits(device, AddressSchemer(*description(), device->childCount(kOutput)));

    h.setPresetTypeId(quint32(preset.presetTypeId()));
    // Overrides the 1 that FileBlock::applyScheme() puts in. readImage() decides by this number
    // which fields it takes.
    h.setFormatVersion(formatVersion);
    // Separate counters, so the n-th child of a kind goes to the n-th record of that kind even
    // when kinds are mixed in the tree.
    int in = 0, out = 0, hw = 0;
    for (const TreeItem *c : device->childItems()) {
        const QString tag = c->xmlTag();
        if (tag == kInput) {
            writeInput(c, d.inputBlock(in++));
        } else if (tag == kOutput) {
            writeOutput(c, d.outputBlock(out++));
        } else if (tag == kHardwareInput) {
            writeHardwareInput(c, d.hardwareInput(hw++));
        } else if (tag == QLatin1String("name")) {
            d.setName(c->value().toString());
        } else if (tag == QLatin1String("samplerate")) {
            // Stored as a one-byte code, not in hertz: a value such as 48000 would not fit.
            d.setByteAt(tDeviceSetup::SampleRate, quint8(fieldValue(c, 8)));
        } else if (tag == QLatin1String("algorithm-id")) {
            d.setByteAt(tDeviceSetup::AlgorithmId, quint8(fieldValue(c, 8)));
        } else if (tag == QLatin1String("algorithm-version")) {
            d.setByteAt(tDeviceSetup::AlgorithmVersion, quint8(fieldValue(c, 8)));
        } else if (tag == QLatin1String("powerlimiter")) {
            LimiterBlock l = d.powerLimiter();
            writeLimiter(c, l);
        } else if (tag == QLatin1String("beam-blob")) {
            // Reached only when the block has at least 256 bytes; checkFits() has refused the item
            // otherwise.
            d.setBeamBlob(c->value().toString());
        } else {
            qDebug() << "Ignoring item with tag" << tag << "(child of device)";
        }
    }
    // Set last, so that an exception on the way leaves a new image without the bit, and
    // readImage() rejects such an image.
    h.setValid();
}

// Throws TreeImportFailure for an unusable image. The preset is not touched before the last two
// lines, so a failure while reading leaves it unchanged.
void PresetBinaryFileMapper::readImage(DPreset &preset, const GenericBinaryFile &generic) const
{
    const File &image = asFile(generic);
    const FileBlock h = image.fileBlock();
    const DeviceBlock d = image.deviceBlock();
    if (!(h.fileFlags() & tFile::validFlag))
        throw TreeImportFailure(QStringLiteral("File not valid"));
    // Refused even when the valid bit is set, so flags of 0xC000 get past the first check and fail
    // here.
    if (h.fileFlags() & tFile::biquadsCalculatedFlag)
        throw TreeImportFailure(QStringLiteral("Biquads already calculated"));
    // Newer versions add fields: 0 gives channels and EQs, 1 adds the band limiters of the
    // outputs, 2 the pilot settings of the inputs. There is no upper limit.
    const quint32 version = h.formatVersion();
    qDebug() << "Reading binary file version" << version << "...";

    // The unique_ptr frees the half-built tree if a later step throws. The setValue() calls below
    // rely on the device item already having its standard children.
    auto device = std::make_unique<TreeItem>(description()->itemProperties(QStringLiteral("device")), true);
    TreeItem *dev = device.get();
    setBinaryChild(dev, QStringLiteral("samplerate"), d.byteAt(tDeviceSetup::SampleRate));
    dev->child(QStringLiteral("name"))->setValue(d.name());
    setBinaryChild(dev, QStringLiteral("algorithm-id"), d.byteAt(tDeviceSetup::AlgorithmId));
    setBinaryChild(dev, QStringLiteral("algorithm-version"), d.byteAt(tDeviceSetup::AlgorithmVersion));
    dev->child(QStringLiteral("beam-blob"))->setValue(d.beamBlob());
    readLimiter(dev->child(QStringLiteral("powerlimiter")), d.powerLimiter());

    // Removes those the new item came with, so that the tree ends up with exactly as many as the
    // image states.
    dev->removeChildren(kHardwareInput);
    // This count comes from the device record, unlike those of inputs and outputs, which are in
    // the file header.
    for (int i = 0; i < d.byteAt(tDeviceSetup::HardwareInputCount); ++i) {
        TreeItem *hw = dev->addChild(kHardwareInput);
        const HardwareInputBlock r = d.hardwareInput(i);
        setBinaryChild(hw, QStringLiteral("gain"), r.gain());
        setBinaryChild(hw, QStringLiteral("gx-inputtype"), r.inputType());
        setBoolChild(hw, QStringLiteral("active"), r.flags() & HardwareInputBlock::activeBit);
        setBoolChild(hw, QStringLiteral("aesspdifswitch"), r.flags() & HardwareInputBlock::aesSpdifSwitchBit);
        // Reverses the mapping in writeHardwareInput(). leftRightBit is tested first, so an image
        // with both bits set gives 2.
        setBinaryChild(hw, QStringLiteral("stereo-channel"),
                       (r.flags() & HardwareInputBlock::leftRightBit)
                           ? 2
                           : ((r.flags() & HardwareInputBlock::rightBit) ? 1 : 0));
    }

    dev->removeChildren(kInput);
    for (int i = 0; i < h.inputCount(); ++i) {
        const InputBlock r = d.inputBlock(i);
        // Gaps close up: if only records 0 and 2 are in use, they become the first and second
        // input of the tree.
        if (!r.flag(tInput::presentBit))
            continue;
        TreeItem *in = dev->addChild(kInput);
        setBinaryChild(in, QStringLiteral("delay"), r.field(tInput::Delay));
        setBinaryChild(in, QStringLiteral("gain"), r.field(tInput::Gain));
        setBoolChild(in, QStringLiteral("mute"), r.flag(tInput::muteBit));
        setBoolChild(in, QStringLiteral("phase-inversion"), r.flag(tInput::phaseInversionBit));
        setBoolChild(in, QStringLiteral("attenuate"), r.flag(tInput::attenuateBit));
        // Passes the fixed length of the area, the same limit that checkFir() applies on export.
        in->child(kFir)->setValue(QVariant::fromValue(r.firCoefficients(AddressSchemer::inputFirLength)));
        // Images of an older version leave these three items at the values they were created with.
        if (version >= 2) {
            setBoolChild(in, QStringLiteral("pilot-active"), r.flag(tInput::pilotActiveBit));
            setBinaryChild(in, QStringLiteral("pilot-frequency"), r.field(tInput::PilotFrequency));
            setBinaryChild(in, QStringLiteral("pilot-threshold"), r.pilotThreshold());
        }
        // Clears the default EQs first; the loop then offers each slot to appendEqIfMarked(),
        // which decides whether it becomes an item.
        in->removeChildren(kEq);
        for (int j = 0; j < h.inputEqCount(); ++j)
            appendEqIfMarked(in, r.biquad(j));
    }

    // From here on outputs are handled like the inputs above: defaults removed, spare records
    // skipped, the rest appended in record order.
    dev->removeChildren(kOutput);
    for (int i = 0; i < h.outputCount(); ++i) {
        const OutputBlock r = d.outputBlock(i);
        if (!r.flag(tOutput::presentBit))
            continue;
        TreeItem *out = dev->addChild(kOutput);
        out->child(QStringLiteral("name"))->setValue(r.name());
        setBinaryChild(out, QStringLiteral("delay"), r.field(tOutput::Delay));
        setBinaryChild(out, QStringLiteral("maxw"), r.field(tOutput::MaxW));
        setBinaryChild(out, QStringLiteral("maxv"), r.field(tOutput::MaxV));
        setBinaryChild(out, QStringLiteral("impedance"), r.field(tOutput::Impedance));
        setBinaryChild(out, QStringLiteral("extgain"), r.field(tOutput::ExtGain));
        setBoolChild(out, QStringLiteral("mute"), r.flag(tOutput::muteBit));
        out->child(kFir)->setValue(QVariant::fromValue(r.firCoefficients(AddressSchemer::outputFirLength)));
        out->removeChildren(kEq);
        for (int j = 0; j < h.outputEqCount(); ++j)
            appendEqIfMarked(out, r.biquad(j));
        // Ends this output only; its limiter items, if any, keep their defaults.
        if (version < 1)
            continue;
        // Counted per kind, because the tree numbers its peak and RMS limiters separately: records
        // of kind peak, RMS, peak go to peak 0, RMS 0 and peak 1.
        int p = 0, rms = 0;
        for (int k = 0; k < h.limiterCount(); ++k) {
            const BandLimiterBlock band = r.bandLimiter(k);
            TreeItem *target = nullptr;
            if (band.kind() == LimiterFlags::Peak)
                target = out->child(kPeak, p++);
            else if (band.kind() == LimiterFlags::Rms)
                target = out->child(kRms, rms++);
            // Taken when the record is of neither kind. Just this record is passed over; the
            // output stays and its later limiters are still read.
            if (!target) {
                qWarning() << "Could not identify type of limiter! I will skip this outputItem!";
                continue;
            }
            // The number of biquads is taken from the image, not from the constant in
            // AddressSchemer.
            readBandLimiter(target, band, d.byteAt(tDeviceSetup::BiquadsPerBandLimiter));
        }
    }

    // The preset takes over ownership with release(), so neither device nor dev may be used to
    // free the item afterwards.
    preset.replaceDeviceItem(device.release());
    preset.setPresetTypeId(int(h.presetTypeId()));
}

} // namespace GxBin
