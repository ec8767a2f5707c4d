/*
 * Copies a user preset tree into the records of an image and fills a tree from such an image. For
 * export, makeAddressScheme takes its counts from the tree, and writeImage walks the device's
 * children, hands the outputs to writeOutput and marks the header valid at the end. writeOutput
 * also looks up the base preset named in the tree's context, because its special filters decide
 * where the user's filters get their biquads. For import, readImage resizes the tree to the
 * header's counts and fills it from the records. Items that do not fit and unsupported limiter
 * counts end in exceptions.
 */
#include "core/binary/kyr/userpresetbinaryfilemapper.h"

#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include <QDebug>

using namespace Ost;

namespace KyrBin {

namespace {

const QString kUserInput = QStringLiteral("input");
const QString kUserOutput = QStringLiteral("output");
const QString kUserEq = QStringLiteral("eq");
const QString kUserFilter = QStringLiteral("filter");
const QString kUserPeak = QStringLiteral("peaklimiter");
const QString kUserRms = QStringLiteral("rmslimiter");
const QString kUserActive = QStringLiteral("active");

// Puts the item's path in front of the reason, so the message shows which tree item stopped the
// export.
[[noreturn]] void refuse(const TreeItem *item, const QString &why)
{
    throw TreeExportFailure(QStringLiteral("%1 %2").arg(BinaryMapperBase::itemPath(item), why));
}

// index is the zero-based position about to be used: with a limit of 10, index 9 passes and 10 is
// refused. Call it before taking the record at that index.
void refuseBeyond(const TreeItem *item, int index, int limit, const char *area)
{
    if (index >= limit)
        refuse(item,
               QStringLiteral("does not fit the %1 %2 of its record").arg(limit).arg(QLatin1String(area)));
}

// The base preset that the preset's context names, or none.
const DPreset *basePreset(const DPreset &preset)
{
    static const TIAddr addr{"context", "base-preset"};
    if (!preset.contains(addr))
        return nullptr;
    // The variant carries a QObject pointer. The cast gives null when the object is not a DPreset,
    // and writeOutput then goes on as if no base preset were named.
    return qobject_cast<const DPreset *>(preset.value(addr).value<QObject *>());
}

} // namespace

UserPresetBinaryFileMapper::UserPresetBinaryFileMapper(PresetDescription *description)
    : BinaryMapperBase(description)
{
}

UserPresetBinaryFileMapper::~UserPresetBinaryFileMapper() = default;

std::unique_ptr<AbstractAddressSchemer>
UserPresetBinaryFileMapper::makeAddressScheme(const DPreset &preset) const
{
    const TreeItem *device = preset.item(TIAddr{"device"});
    const int nOut = device->childCount(kUserOutput);
    // The vector holds one zero per output, so its length has to follow nOut.
    return std::make_unique<AddressSchemer>(*description(), device->childCount(kUserInput), nOut,
                                            device->childCount(QStringLiteral("hardwareoutput")),
                                            QVector<int>(nOut, 0));
}

void UserPresetBinaryFileMapper::writeImage(const DPreset &preset, GenericBinaryFile &generic) const
{
    File &image = asFile(generic);
    FileBlock h = image.fileBlock();
    DeviceBlock d = image.deviceBlock();
    const TreeItem *device = preset.item(TIAddr{"device"});

    d.setName(device->childValue(QStringLiteral("name")).toString());
    h.setPresetTypeId(quint32(preset.presetTypeId()));
    h.setFormatVersion(1);
    // The base preset's index: its low 8 bits.
    h.setPresetIndex(
        quint8(device->child(QStringLiteral("base"))->childValue(QStringLiteral("preset-idx")).toInt()));

    const QByteArray links =
        childValueBytes(preset, TIAddr::pattern({"device", "stereo-link", TIAddr::AnyIndex()}).first());
    quint8 linkBits = 0;
    // Link i goes to bit i: links 1, 0, 1 give binary 101, which is 5. Links after the eighth have
    // no bit and are left out; readImage sets them to false.
    for (int i = 0; i < links.size() && i < 8; ++i)
        linkBits |= quint8((links.at(i) == 1 ? 1 : 0) << i);
    d.setStereoLinks(linkBits);

    // The number of biquads an input may use comes from the image's header, and readImage loops to
    // the same count.
    const int eqIn = h.inputEqCount();
    const int filt = description()->maxChildren(kUserOutput, kUserFilter);
    // Inputs and outputs are numbered separately as they turn up, so other items between them
    // leave no gaps in the records.
    int in = 0, out = 0;
    for (const TreeItem *c : device->childItems()) {
        if (c->xmlTag() == kUserInput) {
            InputBlock r = d.input(in++);
            int eq = 0;
            for (const TreeItem *x : c->childItems()) {
                const QString tag = x->xmlTag();
                if (tag == QLatin1String("delay"))
                    r.setDelay(quint16(fieldValue(x, 16)));
                else if (tag == QLatin1String("gain"))
                    r.setGain(quint16(fieldValue(x, 16)));
                else if (tag == QLatin1String("mute"))
                    r.setFlag(tInput::muteBit, boolOf(x));
                else if (tag == QLatin1String("phase-inversion"))
                    r.setFlag(tInput::phaseInversionBit, boolOf(x));
                else if (tag == QLatin1String("inputtype"))
                    r.setInputType(quint8(fieldValue(x, 8)));
                else if (tag == kUserEq) {
                    // Refusing here keeps a surplus EQ from being written past the end of this
                    // input's biquads.
                    refuseBeyond(x, eq, eqIn, "biquads");
                    BiquadBlock b = r.biquad(eq++);
                    writeEq(x, b);
                } else {
                    // An unknown tag is logged and skipped, so it does not stop the export.
                    qDebug() << "Ignoring item with tag" << tag << "(child of input)";
                }
            }
        } else if (c->xmlTag() == kUserOutput) {
            // out serves both as the record's number and as the number of the matching output in
            // the base preset, so the two presets must list their outputs in the same order.
            writeOutput(preset, c, out, d.output(out), AddressSchemer::outputEqBiquads, filt);
            ++out;
        }
    }
    // Comes last, so an export that threw in one of the steps above never reaches this mark.
    h.setValid();
}

// Works in two passes. The first fills the record, EQs, filter records and limiters from the
// output's own children; the second goes through the base preset's filters to place the biquads of
// the user's filters. The second needs the first one's EQ count, because these biquads follow the
// EQs in the same array.
void UserPresetBinaryFileMapper::writeOutput(const DPreset &preset, const TreeItem *output, int index,
                                             OutputBlock r, int eqLimit, int filterLimit) const
{
    // With two limiters in the image, readImage restores extgain, maxw, impedance and the limiter
    // items just for outputs that carry this bit. It therefore takes both limiter items to set it.
    if (output->hasChild(kUserPeak) && output->hasChild(kUserRms))
        r.setFlag(tOutput::limiterConfigurableBit, true);
    // Tags that need no more than a 16-bit value stored at an offset. Flags and items with
    // children of their own have separate branches below.
    static const QHash<QString, tOutput::Offset> fields = {
        {QStringLiteral("post-fir-delay"), tOutput::PostFirDelay},
        {QStringLiteral("gain"), tOutput::Gain},
        {QStringLiteral("extgain"), tOutput::ExtGain},
        {QStringLiteral("impedance"), tOutput::Impedance},
        {QStringLiteral("maxw"), tOutput::MaxW},
    };
    int eq = 0, filter = 0;
    for (const TreeItem *c : output->childItems()) {
        const QString tag = c->xmlTag();
        if (fields.contains(tag)) {
            r.setField(fields.value(tag), quint16(fieldValue(c, 16)));
        } else if (tag == QLatin1String("mute")) {
            r.setFlag(tOutput::muteBit, boolOf(c));
        } else if (tag == QLatin1String("phase-inversion")) {
            r.setFlag(tOutput::phaseInversionBit, boolOf(c));
        } else if (tag == kUserActive) {
            r.setFlag(tOutput::activeBit, boolOf(c));
        } else if (tag == kUserEq) {
            refuseBeyond(c, eq, eqLimit, "biquads");
            BiquadBlock b = r.biquad(eq++);
            writeEq(c, b);
        } else if (tag == kUserFilter) {
            refuseBeyond(c, filter, filterLimit, "filter records");
            FilterBlock f = r.filter(filter++);
            writeFilter(c, f);
        } else if (tag == kUserPeak) {
            // A user preset uses the first band record of each limiter kind, and readImage reads
            // back the same one.
            BandPeaklimiterBlock l = r.peakLimiter(0);
            l.setPowerThreshold(quint16(childField(c, QStringLiteral("powerthreshold"), 16)));
            l.setFlag(BandPeaklimiterBlock::activeBit, childBool(c, kUserActive));
        } else if (tag == kUserRms) {
            BandRmslimiterBlock l = r.rmsLimiter(0);
            l.setTime(quint16(childField(c, QStringLiteral("timeconstant"), 16)));
            l.setReleaseRate(quint16(childField(c, QStringLiteral("release-rate"), 16)));
            l.setPowerThreshold(quint16(childField(c, QStringLiteral("powerthreshold"), 16)));
            l.setFlag(BandRmslimiterBlock::activeBit, childBool(c, kUserActive));
        } else {
            qDebug() << "Ignoring item with tag" << tag << "(child of output)";
        }
    }

    // Without a base preset nothing tells which filters are special. The filter records written
    // above stay, but no filter biquads are written.
    const DPreset *base = basePreset(preset);
    if (!base)
        return;
    const QList<TreeItem *> baseFilters =
        base->findItems(TIAddr::pattern({"device", "output", index, "filter", TIAddr::AnyIndex()}));
    const QList<TreeItem *> userFilters = output->children(kUserFilter);
    int next = 0;
    // Filter biquads start right after the EQs. With 3 EQs and special base filters of max-order 4
    // and 7, the first takes (4 + 1) / 2 = 2 biquads, numbers 3 and 4, and the second takes (7 +
    // 1) / 2 = 4, numbers 5 to 8.
    int biquad = eq;
    for (const TreeItem *bf : baseFilters) {
        const TreeItem *special = bf->findChild(QStringLiteral("is-special"));
        // A base filter that is not special uses up neither a user filter nor any biquads.
        if (!special || !special->value().toBool())
            continue;
        // The i-th user filter goes with the i-th special base filter.
        if (next >= userFilters.size())
            refuse(bf, QStringLiteral("is special, but output %1 of the user preset has only %2 filters")
                           .arg(index)
                           .arg(userFilters.size()));
        // Moves on by the reserved count even when the user's filter is inactive, so switching one
        // filter off does not shift the next.
        biquad += filterBiquads(userFilters.at(next++), bf, r, biquad);
    }
}

// A biquad covers two orders, so an odd max-order rounds up: 3 gives (3 + 1) / 2 = 2. The count
// depends on the base filter and not on the order the user chose, which keeps the places of later
// filters fixed.
int UserPresetBinaryFileMapper::filterBiquads(const TreeItem *filterItem, const TreeItem *baseFilterItem,
                                              const OutputBlock &record, int firstBiquad) const
{
    const int count = (baseFilterItem->childValue(QStringLiteral("max-order")).toInt() + 1) / 2;
    PresetBinaryFileMapper::writeFilterSections(filterItem, childBool(filterItem, kUserActive), count, false,
                                                *description(), record, firstBiquad,
                                                AddressSchemer::outputEqBiquads);
    // A max-order of -3 gives a count of -1; returning 0 instead keeps the caller's position from
    // moving back.
    return qMax(count, 0);
}

void UserPresetBinaryFileMapper::readImage(DPreset &preset, const GenericBinaryFile &generic) const
{
    const File &image = asFile(generic);
    const FileBlock h = image.fileBlock();
    const DeviceBlock d = image.deviceBlock();
    TreeItem *device = preset.item(TIAddr{"device"});
    preset.setPresetTypeId(int(h.presetTypeId()));
    device->child(QStringLiteral("name"))->setValue(d.name());
    setBinaryChild(device->child(QStringLiteral("base")), QStringLiteral("preset-idx"), h.presetIndex());

    const TIAddr deviceAddr{"device"};
    const int n = h.inputCount();
    // n inputs have n - 1 link items, so the tree is resized before the values are set by index.
    preset.setChildCount(deviceAddr, QStringLiteral("stereo-link"), n - 1);
    // & binds tighter than &&, so the bit is tested only for i below 8. With four inputs and
    // stereoLinks 5 the links become true, false, true.
    for (int i = 0; i < n - 1; ++i)
        setBoolChild(device, QStringLiteral("stereo-link"), i < 8 && (d.stereoLinks() >> i) & 1, i);

    preset.setChildCount(deviceAddr, kUserInput, n);
    for (int i = 0; i < n; ++i) {
        TreeItem *in = device->child(kUserInput, i);
        const InputBlock r = d.input(i);
        setBinaryChild(in, QStringLiteral("delay"), r.delay());
        setBinaryChild(in, QStringLiteral("gain"), r.gain());
        setBoolChild(in, QStringLiteral("mute"), r.flag(tInput::muteBit));
        // The EQs are rebuilt from the records by appending, so items already in the tree have to
        // go first or they would stay in front of the new ones.
        in->removeChildren(kUserEq);
        for (int j = 0; j < h.inputEqCount(); ++j)
            appendEqIfMarked(in, r.biquad(j));
    }

    preset.setChildCount(deviceAddr, kUserOutput, h.outputCount());
    // The same limit as in writeImage, so the loop below covers all the filter records an export
    // can fill.
    const int filt = description()->maxChildren(kUserOutput, kUserFilter);
    for (int i = 0; i < h.outputCount(); ++i) {
        TreeItem *out = device->child(kUserOutput, i);
        const OutputBlock r = d.output(i);
        setBinaryChild(out, QStringLiteral("post-fir-delay"), r.field(tOutput::PostFirDelay));
        setBinaryChild(out, QStringLiteral("gain"), r.field(tOutput::Gain));
        setBoolChild(out, QStringLiteral("mute"), r.flag(tOutput::muteBit));
        setBoolChild(out, QStringLiteral("phase-inversion"), r.flag(tOutput::phaseInversionBit));
        setBoolChild(out, kUserActive, r.flag(tOutput::activeBit));
        out->removeChildren(kUserEq);
        for (int j = 0; j < h.outputEqCount(); ++j)
            appendEqIfMarked(out, r.biquad(j));
        out->removeChildren(kUserFilter);
        for (int j = 0; j < filt; ++j) {
            // Records without validBit are passed over and the rest close up: if records 0 and 2
            // are valid, they become filters 0 and 1.
            const FilterBlock f = r.filter(j);
            if (f.flags() & tFilter::validBit)
                readFilter(out->addChild(kUserFilter), f);
        }
        // Two means one peak and one RMS limiter per output. Zero adds no limiter items, and other
        // counts are refused below.
        if (h.limiterCount() == 2) {
            // The output's other fields are already read, so this skips nothing but the limiter
            // part.
            if (!r.flag(tOutput::limiterConfigurableBit))
                continue;
            out->addChild(QStringLiteral("extgain"))->setBinaryValue(r.field(tOutput::ExtGain));
            out->addChild(QStringLiteral("maxw"))->setBinaryValue(r.field(tOutput::MaxW));
            out->addChild(QStringLiteral("impedance"))->setBinaryValue(r.field(tOutput::Impedance));
            TreeItem *peak = out->addChild(kUserPeak);
            const BandPeaklimiterBlock pl = r.peakLimiter(0);
            setBinaryChild(peak, QStringLiteral("powerthreshold"), pl.powerThreshold());
            setBoolChild(peak, kUserActive, pl.flag(BandPeaklimiterBlock::activeBit));
            TreeItem *rms = out->addChild(kUserRms);
            const BandRmslimiterBlock rl = r.rmsLimiter(0);
            setBinaryChild(rms, QStringLiteral("timeconstant"), rl.time());
            setBinaryChild(rms, QStringLiteral("release-rate"), rl.releaseRate());
            setBinaryChild(rms, QStringLiteral("powerthreshold"), rl.powerThreshold());
            setBoolChild(rms, kUserActive, rl.flag(BandRmslimiterBlock::activeBit));
        } else if (h.limiterCount() != 0) {
            // The count is checked while outputs are being read, so the tree is already partly
            // filled when this is thrown.
            throw TreeImportFailure(
                QStringLiteral("Unsupported number of limiters in User Preset: %1").arg(h.limiterCount()));
        }
    }
}

} // namespace KyrBin
