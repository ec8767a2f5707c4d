// Kyr amplifier presets to images and back: layout, round trips, FIR storage, refusals and damaged images.

#include "core/binary/kyr/presetbinaryfilemapper.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "core/preset/wordscrambler.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"
#include "tests/core/binary/mappertesthelpers.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Ost;
using OstTest::failureOf;
using OstTest::pyBytes;
using OstTest::set;
using OstTest::setEnum;
using OstTest::u16;
using OstTest::u32;

namespace {

// Exports Kyr presets to images, checks the bytes and imports them again. Presets come from the
// test repository, are changed through their tree items and go through the mapper; the image is
// then read through KyrBin::File views or at raw offsets, which works because exported images have
// base address 0. For round trips, applyKyrLosses changes the original into what an import can
// give, and both trees are compared as XML. It must run after the export, or the image would be
// made from the reduced tree. The refusal and damage tests are tables of small edits with the
// expected failure text.
TreeItem *device(DPreset &p)
{
    return p.deviceItem();
}

// The type is given as its binary value, the number that later shows up in bits 8 and above of the
// biquad's flags; type 4 gives 0x0400.
TreeItem *addEq(TreeItem *parent, double frequency, bool special, int type = 4)
{
    TreeItem *eq = parent->addChild("eq");
    set(eq, "frequency", frequency);
    set(eq, "gain", 3.5);
    set(eq, "quality", 2.0);
    eq->child("eqtype")->setBinaryValue(type);
    set(eq, "active", true);
    set(eq, "is-special", special);
    return eq;
}

// The order is set as text, unlike the EQ type. max-order keeps its default, so a caller that
// needs a certain size for a special filter sets it afterwards.
TreeItem *addFilter(TreeItem *output, double frequency, int order, bool active, bool special)
{
    TreeItem *f = output->addChild("filter");
    set(f, "frequency", frequency);
    set(f, "order", QString::number(order));
    set(f, "active", active);
    set(f, "is-special", special);
    return f;
}

// Special EQs come first in the image, the others follow in their order.
void specialEqsFirst(TreeItem *channel)
{
    // Plain EQs are taken out first and put back behind the special ones, so both groups keep
    // their inner order: P1 S1 P2 S2 becomes S1 S2 P1 P2.
    QList<TreeItem *> plain;
    for (TreeItem *eq : channel->children("eq"))
        if (!eq->childValue("is-special").toBool()) {
            plain.append(eq);
            eq->detachFromParent();
        }
    for (TreeItem *eq : plain) {
        // The EQ list is read again on each pass, so every plain EQ lands behind the one inserted
        // before it.
        const QList<TreeItem *> eqs = channel->children("eq");
        const QList<TreeItem *> &all = channel->childItems();
        // value() gives a null pointer when the last EQ is also the last child. In that case, and
        // when no EQ is left in the channel, the item is appended.
        TreeItem *before = eqs.isEmpty() ? nullptr : all.value(all.indexOf(eqs.last()) + 1);
        if (before)
            channel->insertChild(eq, before);
        else
            channel->appendChild(eq);
    }
}

// What an image cannot carry, applied to the original so that it compares with what import gives.
void applyKyrLosses(DPreset &p)
{
    TreeItem *d = device(p);
    for (TreeItem *in : d->children("input"))
        specialEqsFirst(in);
    // Import gives this crossover type whatever the preset had before.
    d->child("xover-type")->setBinaryValue(4);
    // The device gain is not stored, so it comes back as 0. Not every preset type has this child,
    // hence the question first.
    if (d->itemProperties()->allowsChild("gain"))
        d->child("gain")->setBinaryValue(0);
    for (TreeItem *o : d->children("output")) {
        // Virtual outputs get no record in the image, so the imported tree has fewer outputs than
        // the original.
        if (o->childValue("virtual").toBool()) {
            d->removeChild(o);
            continue;
        }
        TreeItem *cf = o->child("crossover-fir");
        // The record has one byte for this value: 255 stays 255, 256 becomes 0.
        cf->child("target-spl")->setBinaryValue(BinaryMapperBase::binaryOf(cf->child("target-spl")) & 0xFF);
        // For an output with coefficients, taps follows their number. Without coefficients the
        // value in the tree is left alone.
        const int taps = o->childValue("fir").value<FloatVector>().size();
        if (taps)
            cf->child("taps")->setBinaryValue(taps);
        // The image holds the total delay and the part after the FIR; the part before it is their
        // difference. With delay 4 and post-fir-delay 1 it becomes 3.
        const int total = BinaryMapperBase::binaryOf(o->child("delay"));
        const int post = BinaryMapperBase::binaryOf(o->child("post-fir-delay"));
        o->child("pre-fir-delay")->setBinaryValue(total - post);
        specialEqsFirst(o);
        // Binary value 16 is "Off". Such an output keeps only its input type and mute bit, so it
        // is replaced by a fresh default item with these two set; its gain, EQs and coefficients
        // are gone.
        if (BinaryMapperBase::binaryOf(o->child("inputtype")) == 16) {
            auto *fresh = new TreeItem(o->itemProperties(), true);
            setEnum(fresh, "inputtype", "Off");
            set(fresh, "mute", true);
            // Inserted before the old item is removed, so the new one takes the same place among
            // the outputs.
            d->insertChild(fresh, o);
            d->removeChild(o);
        }
    }
}

// Every output's filters inactive and plain, so that the tree's order survives as it is.
std::unique_ptr<DPreset> editedKyr(int pti)
{
    auto p = binaryTestRepo().preset(pti);
    TreeItem *d = device(*p);
    const TIAddr dev{"device"};
    // Import creates the links before it resizes the channels; the XML keeps that order.
    if (d->itemProperties()->allowsChild("stereo-link"))
        d->setChildCount("stereo-link", 1);
    // The channel counts come after the links for the reason above. The indexes used below, input
    // 1 and outputs 0 to 3, exist only from here on.
    p->setChildCount(dev, "input", 2);
    p->setChildCount(dev, "output", 6);
    set(d, "name", QStringLiteral("Edited Ä preset"));
    set(d, "analog-gain", -12.5);
    set(d, "auto-pre-delay", true);
    set(d, "fallback-to-aes", true);
    TreeItem *in1 = d->child("input", 1);
    set(in1, "gain", -6.0);
    set(in1, "delay", 12.0);
    set(in1, "mute", true);
    set(in1, "phase-inversion", true);
    // The plain EQ is added before the special one on purpose: export has to swap them, which a
    // channel already in order would not show.
    addEq(in1, 100.0, false);
    addEq(in1, 250.0, true, 5);
    TreeItem *o0 = d->child("output", 0);
    set(o0, "gain", -3.0);
    set(o0, "delay", 4.0);
    set(o0, "post-fir-delay", 1.0);
    set(o0, "phase-inversion", true);
    // "Custom" is stored as limiter type 2.
    setEnum(o0, "limiter-type", "Custom");
    set(o0, "fir", QVariant::fromValue(FloatVector{0.5f, -0.25f, 1e-3f, 3.0f}));
    // Special, plain, special: in the image the 80 Hz and 2000 Hz EQs come first and the 1000 Hz
    // one third.
    addEq(o0, 80.0, true);
    addEq(o0, 1000.0, false, 8);
    addEq(o0, 2000.0, true, 1);
    // The active fourth-order filter takes two biquads. The inactive plain one takes none but
    // still has a filter record.
    addFilter(o0, 120.0, 4, true, false);
    addFilter(o0, 4000.0, 2, false, false);
    // The values go to slot 1, the last of the two crossover slots of an output record.
    TreeItem *cf = o0->child("crossover-fir");
    set(cf, "active", true);
    set(cf, "frequency", 500.0, 1);
    set(cf, "order", cf->child("order", 0)->itemProperties()->valueList().at(3), 1);
    // Uses the second peak limiter and the first RMS limiter, so mixing up the limiter indexes
    // would show in the round trip.
    TreeItem *peak = o0->child("band-peaklimiter", 1);
    set(peak, "attack-rate", 50.0);
    set(peak, "active", true);
    set(peak, "lookahead", true);
    set(peak->child("eq"), "frequency", 60.0);
    set(o0->child("band-rmslimiter", 0), "active", true);
    // An "Off" output with a gain shows that the gain is dropped on export.
    setEnum(d->child("output", 1), "inputtype", "Off");
    set(d->child("output", 1), "gain", -9.0);
    set(d->child("output", 2), "fir", QVariant::fromValue(FloatVector{1.0f, 2.0f}));
    // Preset types without hardware outputs skip this part. Where it applies, output 3 is virtual
    // and five of the six outputs reach the image.
    if (d->itemProperties()->allowsChild("hardwareoutput")) {
        set(d->child("output", 3), "virtual", true);
        set(d->child("hardwareoutput"), "output-map", 3);
        set(d->child("hardwareoutput"), "phase-inversion", true);
        set(d, "stereo-link", true, 0);
    }
    return p;
}

} // namespace

TEST(KyrLayout, SchemePlacesEveryBlock)
{
    // A description made by hand keeps the offsets below independent of the preset type files. The
    // upper limits of its family rules give the records per channel.
    PresetDescription desc;
    for (const char *tag : {"configuration", "device", "input", "output", "eq", "filter", "band-peaklimiter",
                            "band-rmslimiter"})
        desc.addItemProperties(tag, tag, QMetaType::UnknownType);
    desc.addFamilyRule("input", "eq", 0, 10);
    desc.addFamilyRule("output", "filter", 0, 2);
    desc.addFamilyRule("output", "band-peaklimiter", 1, 1);
    desc.addFamilyRule("output", "band-rmslimiter", 1, 1);

    // Two inputs, four outputs, no hardware outputs and no FIR coefficients for any of the four
    // outputs.
    const KyrBin::AddressSchemer s(desc, 2, 4, 0, {0, 0, 0, 0});
    // Each block starts where the one before ends: 60 header + 52 device = 112, + 2 × 28 inputs =
    // 168, + 4 × 60 outputs = 408, + 8 spare = 416. No hardware outputs follow, so the input EQs
    // also start at 416. An input has 10 × 12 = 120 bytes of EQs, an output 32 × 12 = 384. The
    // 24-byte name at 2512 ends the image at 2536.
    const std::pair<quint32, quint32> offsets[] = {
        {s.deviceBlockOffset(), 60},
        {s.inputsOffset(), 112},
        {s.outputsOffset(), 168},
        {s.spareOffset(), 408},
        {s.hardwareOutputsOffset(), 416},
        {s.inputEqOffset(0), 416},
        {s.inputEqOffset(1), 536},
        {s.outputEqOffset(0), 656},
        {s.outputEqOffset(1), 1040},
        {s.filterOffset(0), 2192},
        {s.crossoverFirOffset(0), 2256},
        {s.peakLimiterOffset(0), 2320},
        {s.rmsLimiterOffset(0), 2368},
        {s.peakLimiterBiquadOffset(0), 2416},
        {s.rmsLimiterBiquadOffset(0), 2464},
        {s.namesOffset(), 2512},
        {s.size, 2536},
        {s.checksummedLength(), 2536},
        {s.limiterCount(), 2},
        {s.inputEqCount(), 10},
        {s.outputEqCount(), 32},
    };
    for (size_t i = 0; i < std::size(offsets); ++i)
        EXPECT_EQ(offsets[i].first, offsets[i].second) << "row " << i;

    // Three and two coefficients of four bytes: the second array starts 12 bytes after the first
    // and the image grows by 20. They lie behind the checksummed part, whose length stays the
    // same.
    const KyrBin::AddressSchemer fir(desc, 2, 4, 0, {3, 2, 0, 0});
    EXPECT_EQ(fir.firCoefficientOffset(1) - fir.firCoefficientOffset(0), 12u);
    EXPECT_EQ(fir.size, s.size + 20);
    EXPECT_EQ(fir.checksummedLength(), s.checksummedLength());
}

TEST(KyrLayout, HeaderAndDevicePointersMatchPythonStruct)
{
    const auto p = editedKyr(6500);
    const QByteArray image = binaryTestRepo().mapper(6500)->exportImage(*p);
    // 2 inputs, 5 outputs (one virtual), 1 hardware output; dsp.zox: 20 EQs per input, 3 filters, 2 + 2
    // limiters.
    const QString layout = QStringLiteral(
        "(lambda nIn, nOut, nHw, eqIn, filt, nPk, nRms, fir: (lambda o: struct.pack('<IIII III I 12x H x B "
        "HH 8B',"
        " 0, o[-1] + 4 * fir - 60, 4, 0, o[13], 0, 60, 6500, 0, 0, 0, 0x8000, eqIn, 32, 0, nPk + nRms, nIn, "
        "nOut, 1,"
        " nHw) + struct.pack('<6I', o[13], o[1], o[2], o[3], o[-1], "
        "o[4]))(list(__import__('itertools').accumulate("
        "[60, 52, nIn * 28, nOut * 60, 8, nHw * 4, nIn * eqIn * 12, nOut * 384, nOut * filt * 8, nOut * 16,"
        " nOut * nPk * 12, nOut * nRms * 12, nOut * nPk * 12, nOut * nRms * 12, 24]))))(2, 5, 1, 20, 3, 2, "
        "2, 6)");
    // The lambda sums the block sizes, so o[k] is the end of block k and the start of the next.
    // o[13] is the name and o[-1] the start of the coefficients, of which there are 4 + 2 = 6.
    QByteArray expected = pyBytes(layout);
    // The first 84 bytes: the header and the six pointers at the start of the device record.
    QByteArray actual = image.left(60) + image.mid(60, 24);
    actual[44] = actual[45] = 0; // the CRC, checked below
    EXPECT_EQ(actual.toHex(), expected.toHex());
    // The word at 60 + 16 points to the coefficients and so gives the length of the checksummed
    // part. The CRC is computed with its own two bytes at 44 taken as zero.
    const QByteArray crc = pyBytes(
        QStringLiteral("struct.pack('<H', __import__('binascii').crc_hqx(bytes.fromhex('%1'), 0xFFFF))")
            .arg(QString::fromLatin1(image.left(int(u32(image, 60 + 16))).left(44).toHex() + "0000" +
                                     image.left(int(u32(image, 60 + 16))).mid(46).toHex())));
    EXPECT_EQ(u16(image, 44), u16(crc, 0));
}

TEST(KyrMapper, RoundTripsKeepWhatTheImageCarries)
{
    for (int pti : {6500, 6401}) {
        for (bool edited : {false, true}) {
            std::unique_ptr<DPreset> p = edited ? editedKyr(pti) : binaryTestRepo().preset(pti);
            const auto mapper = binaryTestRepo().mapper(pti);
            const QByteArray first = mapper->exportImage(*p);
            const std::unique_ptr<DPreset> back(mapper->importImage(first));
            // The original is reduced only now, after it was exported in full.
            applyKyrLosses(*p);
            EXPECT_EQ(back->toXml().toStdString(), p->toXml().toStdString()) << pti << " edited " << edited;
            EXPECT_EQ(back->presetTypeId(), pti);
            // The second generation is stable byte for byte.
            const QByteArray second = mapper->exportImage(*back);
            // The second and third images are compared, not the first and second: the first was
            // made from a tree that import had not yet brought into its own order.
            const std::unique_ptr<DPreset> again(mapper->importImage(second));
            EXPECT_EQ(mapper->exportImage(*again), second) << pti << " edited " << edited;
        }
    }
}

TEST(KyrMapper, FirCoefficientsAreStoredScrambledWithTheirCrc)
{
    const auto p = editedKyr(6500);
    const QByteArray image = binaryTestRepo().mapper(6500)->exportImage(*p);
    const KyrBin::File file(image);
    const KyrBin::OutputBlock o0 = file.deviceBlock().output(0);
    const FloatVector values{0.5f, -0.25f, 1e-3f, 3.0f};
    // memcpy takes over the bit patterns of the floats; a conversion would change the values.
    // Scrambling works on these 32-bit words.
    QVector<quint32> words(values.size());
    std::memcpy(words.data(), values.constData(), size_t(4 * values.size()));
    scrambleWords(words);
    // firWords() gives the words as they are stored, still scrambled.
    EXPECT_EQ(o0.firWords(), words);
    const qint64 at = o0.position();
    // The first word of an output record points to its coefficients, here 4 × 4 = 16 bytes.
    const QByteArray stored = image.mid(int(u32(image, int(at))), 16);
    const QByteArray crc = pyBytes(
        QStringLiteral("struct.pack('<H', __import__('binascii').crc_hqx(bytes.fromhex('%1'), 0xFFFF))")
            .arg(QString::fromLatin1(stored.toHex())));
    // The CRC at byte 36 of the record covers the scrambled bytes, not the plain floats, so it has
    // to be computed after scrambling.
    EXPECT_EQ(u16(image, int(at) + 36), u16(crc, 0));
    // Device total, and the coefficient block past the checksummed part.
    EXPECT_EQ(u16(image, 60 + 44), 6);
    // Output 0 is the first with coefficients, so its array starts where the whole coefficient
    // block does.
    EXPECT_EQ(u32(image, int(at)), u32(image, 60 + 16));
    const std::unique_ptr<DPreset> back(binaryTestRepo().mapper(6500)->importImage(image));
    EXPECT_EQ(back->value(TIAddr{"device", "output", "fir"}).value<FloatVector>(), values);
    // Output 1 is "Off" and gets no coefficients back.
    EXPECT_EQ(back->value(TIAddr{"device", "output", 1, "fir"}).value<FloatVector>(), FloatVector());
    EXPECT_EQ(BinaryMapperBase::binaryOf(back->item(TIAddr{"device", "output", 1, "inputtype"})), 16);
}

TEST(KyrMapper, RecordsOfTheImage)
{
    const auto p = editedKyr(6500);
    TreeItem *o0 = device(*p)->child("output", 0);
    // A special filter of max-order 4 that is inactive still takes two biquads.
    TreeItem *special = addFilter(o0, 300.0, 2, false, true);
    // Binary value 1 is an index into the allowed orders. This maximum, not the order of 2,
    // decides how many biquads are reserved.
    special->child("max-order")->setBinaryValue(1);
    const QByteArray image = binaryTestRepo().mapper(6500)->exportImage(*p);
    const KyrBin::File file(image);
    const KyrBin::OutputBlock out = file.deviceBlock().output(0);
    // Special EQs (2), the special filter (2), the plain EQ (1), the active 4th-order filter (2), the
    // inactive plain filter (none).
    const quint16 flags[] = {0xD000 | 0x0401, 0xD000 | 0x0101, 0x8001, 0x8001, 0xD000 | 0x0800};
    // The top bits are 0xD000 for an active EQ and 0x8000 for a section of an inactive filter.
    // Bits 8 and above hold the EQ type, 4, 1 and 8 here. Bit 0 is set for the special items and
    // clear for the plain EQ.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out.biquad(i).flags(), flags[i]) << "biquad " << i;
    // The two sections of the active filter carry 0x9000: unlike the EQs they lack bit 14.
    for (int i = 5; i < 7; ++i) {
        EXPECT_EQ(out.biquad(i).flags() & 0xF000, 0x9000) << "section " << i;
        EXPECT_NE(out.biquad(i).frequency(), 0) << "section " << i;
    }
    // 2 + 2 + 1 + 2 = 7 biquads are used, so number 7 is the first empty one.
    EXPECT_EQ(out.biquad(7).flags(), 0);
    // Kyr writes filters for every "filter" child, valid bit set.
    EXPECT_EQ(out.filter(2).flags() & 0x06, 0x06);
    EXPECT_EQ(out.field(KyrBin::tOutput::Delay), 4);
    EXPECT_EQ(out.field(KyrBin::tOutput::PostFirDelay), 1);
    EXPECT_EQ(out.limiterType(), 2);
    EXPECT_TRUE(out.flag(KyrBin::tOutput::phaseInversionBit));
    // The off output: its mute bit and inputtype, nothing else.
    const KyrBin::OutputBlock off = file.deviceBlock().output(1);
    // From byte 24 to the end of the 60-byte record: 32 zero bytes, then 2 for the mute bit and
    // 0x10 = 16 for the input type, both little-endian. The gain of -9 dB is not among them.
    EXPECT_EQ(image.mid(int(off.position()) + 24, 36).toHex(),
              (QByteArray(32, '\0') + QByteArray::fromHex("02001000")).toHex());
    const KyrBin::DeviceBlock d = file.deviceBlock();
    // The map keeps the number 3 although that output is virtual and has no record of its own.
    EXPECT_EQ(d.hardwareOutput(0).outputMap(), 3);
    // Link 0 is bit 0.
    EXPECT_EQ(d.stereoLinks(), 0x01);
    EXPECT_EQ(d.flags(), 0x0001 | 0x0040 | (0 << 1));
    EXPECT_EQ(u16(image, 60 + 36), 0); // device gain is not written
    // Input 1, the second 28-byte record after the device's inputs pointer: gain -6 dB * 10 + 800 = 740 at
    // byte 20, delay 12 samples at byte 22.
    const int in1 = int(u32(image, 60 + 4)) + 28;
    EXPECT_EQ(u16(image, in1 + 20), 740);
    EXPECT_EQ(u16(image, in1 + 22), 12);

    // output-map -1 is stored as 0xFF and read back as -1.
    set(device(*p)->child("hardwareoutput"), "output-map", -1);
    const QByteArray minus = binaryTestRepo().mapper(6500)->exportImage(*p);
    EXPECT_EQ(KyrBin::File(minus).deviceBlock().hardwareOutput(0).outputMap(), 0xFF);
    const std::unique_ptr<DPreset> back(binaryTestRepo().mapper(6500)->importImage(minus));
    EXPECT_EQ(back->value(TIAddr{"device", "hardwareoutput", "output-map"}).toInt(), -1);
}

TEST(KyrMapper, RefusesWhatItsRecordsCannotHold)
{
    struct Case
    {
        const char *name;
        // Changes a freshly loaded preset, so no case sees the edits of another.
        std::function<void(DPreset &)> edit;
        // The start of the expected failure text; empty when the export has to succeed.
        const char *message;
    };
    // Most limits come as a pair, the first value refused and the last one accepted, so a limit
    // moved by one breaks a case.
    const Case cases[] = {
        {"attack-rate above 16 bits",
         [](DPreset &p) {
             set(device(p)->child("output")->child("band-peaklimiter"), "attack-rate", 65536.0);
         },
         "Value 65536 of attack-rate does not fit 16 bits"},
        {"attack-rate at 16 bits",
         [](DPreset &p) {
             set(device(p)->child("output")->child("band-peaklimiter"), "attack-rate", 65535.0);
         },
         ""},
        {"33 output biquads",
         [](DPreset &p) {
             TreeItem *o = device(p)->child("output");
             for (int i = 0; i < 20; ++i)
                 addEq(o, 100.0 + i, false);
             // Orders 8, 8 and 10 need 4 + 4 + 5 biquads. After the 20 EQs the first two filters
             // reach 28, and filter[2] would end at 33.
             for (int order : {8, 8, 10})
                 addFilter(o, 200.0, order, true, false);
         },
         "/device[0]/output[0]/filter[2] does not fit the 32 biquads of its record"},
        {"32 output biquads",
         [](DPreset &p) {
             TreeItem *o = device(p)->child("output");
             for (int i = 0; i < 20; ++i)
                 addEq(o, 100.0 + i, false);
             // 20 + 4 + 4 + 4 fills the 32 exactly.
             for (int order : {8, 8, 8})
                 addFilter(o, 200.0, order, true, false);
         },
         ""},
        {"third crossover-fir slot",
         [](DPreset &p) {
             TreeItem *cf = device(p)->child("output")->child("crossover-fir");
             // The crossover already has two orders; the clone becomes order[2].
             cf->appendChild(cf->child("order")->clone());
         },
         "/device[0]/output[0]/crossover-fir[0]/order[2] does not fit the 2 slots of its record"},
        {"FIR of 65536 values",
         [](DPreset &p) { set(device(p)->child("output"), "fir", QVariant::fromValue(FloatVector(65536))); },
         "FIR coefficient count 65536 exceeds 65535"},
        {"FIR total above 65535",
         [](DPreset &p) {
             // Two outputs are needed because neither count exceeds 65535 alone; only 40000 +
             // 25536 = 65536 does.
             p.setChildCount(TIAddr{"device"}, "output", 2);
             set(device(p)->child("output", 0), "fir", QVariant::fromValue(FloatVector(40000)));
             set(device(p)->child("output", 1), "fir", QVariant::fromValue(FloatVector(25536)));
         },
         "FIR coefficient total 65536 exceeds 65535"},
        {"FIR total at 65535",
         [](DPreset &p) {
             p.setChildCount(TIAddr{"device"}, "output", 2);
             set(device(p)->child("output", 0), "fir", QVariant::fromValue(FloatVector(40000)));
             set(device(p)->child("output", 1), "fir", QVariant::fromValue(FloatVector(25535)));
         },
         ""},
        {"Bessel of order 12",
         [](DPreset &p) {
             TreeItem *f = addFilter(device(p)->child("output"), 200.0, 12, true, false);
             setEnum(f, "characteristic", "Bessel");
         },
         "Filter /device[0]/output[0]/filter[0] cannot be realised"},
    };
    for (const Case &c : cases) {
        auto p = binaryTestRepo().preset(6500);
        c.edit(*p);
        // Only the start is compared below, so a message may go on with more detail.
        const QString failure = failureOf([&] { binaryTestRepo().mapper(6500)->exportImage(*p); });
        if (!*c.message)
            EXPECT_EQ(failure, QString()) << c.name;
        else
            EXPECT_TRUE(failure.startsWith(QLatin1String(c.message)))
                << c.name << ": " << failure.toStdString();
    }
}

TEST(KyrMapper, DamagedImagesFailWithTheirReason)
{
    const auto mapper = binaryTestRepo().mapper(6500);
    const QByteArray good = mapper->exportImage(*editedKyr(6500));
    const KyrBin::File file(good);
    // The view is used just to find the record. Its position also holds for the damaged copies,
    // because no case moves a block.
    const int out0 = int(file.deviceBlock().output(0).position());
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        // Here the whole text has to match, unlike in the refusal test.
        const char *message;
    };
    // The damage leaves the stored CRC as it was, yet each expected text names the damaged part.
    // "One byte past" cases take the image size minus the record size plus 1: 60 bytes for an
    // output, 16 for four coefficients.
    const Case cases[] = {
        {"59 bytes", [](QByteArray &b) { b.truncate(59); }, "Filesize too small (59, expected >60)"},
        {"device block past the end", [](QByteArray &b) { b.truncate(60 + 51); },
         "pointer<tDevice> out of bounds"},
        {"output records one byte past the end",
         [](QByteArray &b) { qToLittleEndian<quint32>(quint32(b.size() - 60 + 1), b.data() + 60 + 8); },
         "pointer<tOutput> out of bounds"},
        {"FIR array one byte past the end",
         [out0](QByteArray &b) { qToLittleEndian<quint32>(quint32(b.size() - 16 + 1), b.data() + out0); },
         "arrayPointer<float> out of bounds"},
        {"name without 0 byte",
         [](QByteArray &b) {
             // The first word of the device record is the address of the name.
             const int at = int(qFromLittleEndian<quint32>(b.constData() + 60));
             b.replace(at, 24, QByteArray(24, 'n'));
         },
         "Name misses 0 termination"},
        {"limiter biquad without the EQ mark",
         [&file](QByteArray &b) {
             const int at = int(file.deviceBlock().output(0).peakLimiter(0).biquad().position());
             // Byte 5 is the high byte of the biquad's flags. 0x80 keeps bit 15 and clears bit 14,
             // the EQ mark.
             b[at + 5] = char(0x80);
         },
         "EQ is not marked as an EQ"},
        {"more inputs than the description allows", [](QByteArray &b) { b[56] = char(9); },
         "Failed to build tree."},
        {"base address moves every pointer", [](QByteArray &b) { qToLittleEndian<quint32>(61, b.data()); },
         "pointer<tDevice> out of bounds"},
    };
    for (const Case &c : cases) {
        // A fresh copy per case; writing to it leaves the good image unchanged.
        QByteArray bytes = good;
        c.damage(bytes);
        // importImage hands its preset to the caller, so it is deleted in case an import succeeds
        // against expectation.
        EXPECT_EQ(failureOf([&] { delete mapper->importImage(bytes); }), c.message) << c.name;
    }
}

TEST(KyrMapper, TargetSplKeepsItsLowByteAndSaysSo)
{
    struct Case
    {
        int value; // binary, tenths of a dB
        quint8 byte;
        const char *warning; // empty: none
    };
    // 255 is the last value that fits. 1000 = 3 × 256 + 232, so byte 232 is written.
    const Case cases[] = {
        {0, 0, ""},
        {255, 255, ""},
        {256, 0,
         "Preset \"Stage Left\" output 1: target-spl 256 does not fit its 8-bit field; byte 0 written"},
        {1000, 232,
         "Preset \"Stage Left\" output 1: target-spl 1000 does not fit its 8-bit field; byte 232 written"},
    };
    const auto mapper = binaryTestRepo().mapper(6500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        auto p = binaryTestRepo().preset(6500);
        set(device(*p), "name", QStringLiteral("Stage Left"));
        p->setChildCount(TIAddr{"device"}, "output", 3);
        // All outputs get 200, which fits a byte, so only output 1, changed next, can cause a
        // warning.
        for (TreeItem *o : device(*p)->children("output"))
            o->child("crossover-fir")->child("target-spl")->setBinaryValue(200);
        device(*p)->child("output", 1)->child("crossover-fir")->child("target-spl")->setBinaryValue(c.value);
        QByteArray image;
        const QStringList lines = OstTest::loggedBy([&] { image = mapper->exportImage(*p); });
        // Other log lines of the export are filtered out. Without a warning the joined text is
        // empty and equals the empty expectation.
        EXPECT_EQ(lines.filter("target-spl").join('\n').toStdString(), c.warning);
        const KyrBin::File file(image);
        EXPECT_EQ(file.deviceBlock().output(1).crossoverFir().targetSpl(), c.byte);
        EXPECT_EQ(file.deviceBlock().output(0).crossoverFir().targetSpl(), 200);
    }
}

TEST(KyrMapper, PatchNameChangesOnlyTheName)
{
    const auto mapper = binaryTestRepo().mapper(6401);
    const QByteArray image = mapper->exportImage(*editedKyr(6401));
    const QByteArray patched = mapper->patchName(image, QStringLiteral("A name longer than twenty-three"));
    // The name's position comes from the first word of the device record.
    const int at = int(u32(image, 60));
    // Everything outside the 24 bytes stays the same, including the CRC field in the header.
    EXPECT_EQ(patched.left(at), image.left(at));
    EXPECT_EQ(patched.mid(at + 24), image.mid(at + 24));
    EXPECT_EQ(patched.mid(at, 24), QByteArray("A name longer than twen") + QByteArray(1, '\0'));
    // An image shorter than the header is refused before a name is looked for.
    EXPECT_EQ(failureOf([&] { mapper->patchName(image.left(40), "x"); }),
              "Filesize too small (40, expected >60)");
}
