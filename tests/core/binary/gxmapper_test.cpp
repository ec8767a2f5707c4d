// Gx presets to images and back: layout, round trips, format versions, refusals and damaged images.

#include "core/binary/gx/presetbinaryfilemapper.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"
#include "tests/core/binary/mappertesthelpers.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Ost;
using OstTest::failureOf;
using OstTest::pyBytes;
using OstTest::set;
using OstTest::setEnum;
using OstTest::sortedXml;
using OstTest::u16;
using OstTest::u32;

namespace {

// Works on its own copy; the values added by the resize are zeros, as in the image's unused
// coefficients.
FloatVector padded(FloatVector v, int n)
{
    v.resize(n);
    return v;
}

// What a Gx image does not carry back, applied to the original.
void applyGxLosses(DPreset &p)
{
    TreeItem *d = p.deviceItem();
    // The image holds the description's three hardware inputs; unwritten ones read as zero records.
    while (d->childCount("xhardwareinput") < 3) {
        // The new input would start with the description's default gain, but a zero record is read
        // back as raw value 0.
        TreeItem *hw = d->addChild("xhardwareinput");
        hw->child("gain")->setBinaryValue(0);
    }
    // The image stores no FIR length, so an import returns the whole area: 1024 values for an
    // input and 512 for an output, however few were set.
    for (TreeItem *in : d->children("input"))
        set(in, "fir", QVariant::fromValue(padded(in->childValue("fir").value<FloatVector>(), 1024)));
    for (TreeItem *o : d->children("output")) {
        set(o, "fir", QVariant::fromValue(padded(o->childValue("fir").value<FloatVector>(), 512)));
        // These come back at their defaults. findChild may return null, as the helper serves
        // several preset types.
        for (const char *tag : {"gain", "ignoredbypowerlimiter"})
            if (TreeItem *c = o->findChild(tag))
                c->setValue(c->itemProperties()->defaultValue());
    }
}

// Builds the edited preset for any of the type ids under test. The record test below expects these
// very values in their stored form, so a change here has to be followed there.
std::unique_ptr<DPreset> editedGx(int pti)
{
    auto p = binaryTestRepo().preset(pti);
    TreeItem *d = p->deviceItem();
    // Three outputs give the image size of 4652 + 2296 * 3 = 11540 bytes that the header test
    // asserts.
    p->setChildCount(TIAddr{"device"}, "output", 3);
    set(d, "name", QStringLiteral("Gx edited"));
    set(d, "beam-blob", QStringLiteral("beam:1,2,3"));
    d->child("samplerate")->setBinaryValue(3);
    // As many as the image holds, so applyGxLosses has none to add.
    d->setChildCount("xhardwareinput", 3);
    TreeItem *hw = d->child("xhardwareinput", 2);
    set(hw, "active", true);
    set(hw, "aesspdifswitch", true);
    setEnum(hw, "stereo-channel", "Left + Right");
    setEnum(hw, "gx-inputtype", "Dante");
    // This input stays inactive, so its flags show the bit for the right channel alone.
    setEnum(d->child("xhardwareinput", 1), "stereo-channel", "Right");
    TreeItem *in = d->child("input");
    set(in, "gain", -4.5);
    set(in, "attenuate", true);
    set(in, "pilot-active", true);
    set(in, "pilot-frequency", 440.0);
    set(in, "pilot-threshold", -20);
    set(in, "fir", QVariant::fromValue(FloatVector{0.25f, -0.5f, 1.0f}));
    set(in->child("eq", 3), "active", true);
    set(in->child("eq", 3), "frequency", 320.0);
    TreeItem *o1 = d->child("output", 1);
    set(o1, "name", QStringLiteral("Sub"));
    set(o1, "delay", 48.0);
    set(o1, "mute", true);
    set(o1, "extgain", 30.0);
    set(o1, "fir", QVariant::fromValue(FloatVector(512, 0.125f)));
    // The second RMS limiter is switched on because the version test uses it to tell whether band
    // limiters were read at all.
    TreeItem *rms = o1->child("band-rmslimiter", 1);
    set(rms, "active", true);
    set(rms->child("eq"), "frequency", 90.0);
    set(o1->child("band-peaklimiter", 0), "lookahead", true);
    return p;
}

} // namespace

// Checks the offsets for four outputs, then the size for one. An output adds 2296 bytes: a 32-byte
// record, 8 and 4 biquads of 12 bytes, 4 limiter records of 12, 512 floats and a 24-byte name. The
// remaining 4652 bytes do not depend on the number of outputs.
TEST(GxLayout, SchemeOfTheBuiltInDescription)
{
    const PresetDescription &d = *binaryTestRepo().description(251);
    const GxBin::AddressSchemer four(d, 4);
    // Equal offsets are intended: the input's limiter area is the start of the outputs' limiter
    // records at 956, and the mount angles take no room before the input FIR at 1404. That FIR has
    // 1024 * 4 = 4096 bytes, which leads to the output FIRs at 5500.
    const std::pair<quint32, quint32> rows[] = {
        {four.deviceBlockOffset(), 60},
        {four.inputsOffset(), 96},
        {four.outputsOffset(), 124},
        {four.powerLimiterOffset(), 252},
        {four.hardwareInputsOffset(), 260},
        {four.inputEqOffset(0), 284},
        {four.outputEqOffset(0), 380},
        {four.bandLimiterEqOffset(0, 0), 764},
        {four.inputOffsetB(0), 956},
        {four.outputBandLimiterOffset(0), 956},
        {four.beamBlobOffset(), 1148},
        {four.mountAnglesOffset(), 1404},
        {four.inputOffsetC(0), 1404},
        {four.outputFirOffset(0), 5500},
        {four.namesOffset(), 13692},
        {four.size, 13836},
        {four.size, 4652 + 2296 * 4},
        {four.checksummedLength(), 0},
        {four.bandLimiterEqOffset(0, 1) - four.bandLimiterEqOffset(0, 0), 12},
        {four.bandLimiterEqOffset(1, 0) - four.bandLimiterEqOffset(0, 0), 48},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
    // With one output the names end the image as well, the output's own being the last 24 bytes:
    // 6948 - 24 = 6924.
    const GxBin::AddressSchemer one(d, 1);
    EXPECT_EQ(one.size, 6948u);
    EXPECT_EQ(one.outputNameOffset(0), 6924u);
}

TEST(GxLayout, HeaderMatchesPythonStruct)
{
    const auto p = editedGx(251);
    const QByteArray image = binaryTestRepo().mapper(251)->exportImage(*p);
    ASSERT_EQ(image.size(), 4652 + 2296 * 3);
    // Python does the subtraction of the 60 header bytes. The names offset is five names of 24
    // bytes before the end, 11540 - 120 = 11420. No bytes are checksummed in this format, so the
    // CRC field keeps the start value 0xFFFF.
    const QByteArray header = pyBytes(QStringLiteral("struct.pack('<IIII III I 12x H x B HH 8B', 0, %1 - 60, "
                                                     "2, 0, %2, 0, 60, 251, 0xFFFF, 0, 0, 0x8000, 8, 8, 0,"
                                                     " 4, 1, 3, 1, 0)")
                                          .arg(image.size())
                                          .arg(4652 + 2296 * 3 - 24 * 5));
    EXPECT_EQ(image.left(60).toHex(), header.toHex());
    // Device bytes: samplerate, algorithm id, beam parameters, hardware inputs, biquads per band limiter.
    EXPECT_EQ(image.mid(60 + 28, 8).toHex(), QByteArray("0003000000030100"));
}

// Compares the imported tree with the original after its known losses, for three preset types,
// both untouched and edited.
TEST(GxMapper, RoundTripsKeepWhatTheImageCarries)
{
    for (int pti : {250, 251, 360}) {
        for (bool edited : {false, true}) {
            std::unique_ptr<DPreset> p = edited ? editedGx(pti) : binaryTestRepo().preset(pti);
            const auto mapper = binaryTestRepo().mapper(pti);
            const QByteArray first = mapper->exportImage(*p);
            const std::unique_ptr<DPreset> back(mapper->importImage(first));
            // Applied after the first export, so that the mapper has seen the preset in its full
            // form.
            applyGxLosses(*p);
            EXPECT_EQ(sortedXml(*back).toStdString(), sortedXml(*p).toStdString())
                << pti << " edited " << edited;
            EXPECT_EQ(back->presetTypeId(), pti);
            const QByteArray second = mapper->exportImage(*back);
            const std::unique_ptr<DPreset> again(mapper->importImage(second));
            // The comparison is with the second image, not the first: the first import may have
            // lost values, but from then on another pass must change nothing.
            EXPECT_EQ(mapper->exportImage(*again), second) << pti << " edited " << edited;
        }
    }
}

// Patches version and flags into one good image. Version 0 brings back neither pilot nor band
// limiters, version 1 lacks the pilot alone, and 5 is read like 2. Without flag 0x8000 the file is
// refused as not valid, and that test comes before the one for 0x4000, as the last case shows.
TEST(GxMapper, FormatVersionsAndFlags)
{
    const auto mapper = binaryTestRepo().mapper(251);
    const QByteArray image = mapper->exportImage(*editedGx(251));
    struct Case
    {
        quint32 version;
        quint16 flags;
        const char *failure;
        bool pilot;
        bool bands;
    };
    const Case cases[] = {
        {2, 0x8000, "", true, true},
        {5, 0x8000, "", true, true},
        {1, 0x8000, "", false, true},
        {0, 0x8000, "", false, false},
        {2, 0xC000, "Biquads already calculated", false, false},
        {2, 0x0000, "File not valid", false, false},
        {2, 0x4000, "File not valid", false, false},
    };
    for (const Case &c : cases) {
        QByteArray bytes = image;
        qToLittleEndian<quint32>(c.version, bytes.data() + 8);
        qToLittleEndian<quint16>(c.flags, bytes.data() + 50);
        std::unique_ptr<DPreset> back;
        EXPECT_EQ(failureOf([&] { back.reset(mapper->importImage(bytes)); }), c.failure)
            << c.version << " " << c.flags;
        // A refused image leaves no preset to look into.
        if (!back)
            continue;
        EXPECT_EQ(back->value(TIAddr{"device", "input", "pilot-active"}).toBool(), c.pilot) << c.version;
        EXPECT_EQ(back->value(TIAddr{"device", "output", 1, "band-rmslimiter", 1, "active"}).toBool(),
                  c.bands)
            << c.version;
    }
}

// Reads the edited preset's image through the record classes, to check the stored form that a
// round trip would not reveal if writer and reader erred alike.
TEST(GxMapper, RecordsOfTheImage)
{
    const auto p = editedGx(251);
    const QByteArray image = binaryTestRepo().mapper(251)->exportImage(*p);
    const GxBin::File file(image);
    const GxBin::DeviceBlock d = file.deviceBlock();
    // The stereo channel has a bit for each choice: 0x0008 for both channels here, 0x0004 for the
    // right one on the next line.
    EXPECT_EQ(d.hardwareInput(2).flags(), 0x0001 | 0x0002 | 0x0008);
    EXPECT_EQ(d.hardwareInput(1).flags(), 0x0004);
    EXPECT_EQ(d.hardwareInput(2).inputType(), 2);
    EXPECT_EQ(d.beamBlob(), "beam:1,2,3");
    const GxBin::InputBlock in = d.inputBlock(0);
    EXPECT_EQ(in.flags(), 0x8000 | 0x0400 | 0x0001);
    // The pilot frequency is stored in halves, so 440 becomes 880.
    EXPECT_EQ(in.field(GxBin::tInput::PilotFrequency), 880);
    // Stored without its sign: the preset has -20.
    EXPECT_EQ(in.pilotThreshold(), 20);
    // The fourth value was never set and comes from the zero padding.
    EXPECT_EQ(in.firCoefficients(4), (FloatVector{0.25f, -0.5f, 1.0f, 0.0f}));
    const GxBin::OutputBlock o1 = d.outputBlock(1);
    EXPECT_EQ(o1.name(), "Sub");
    EXPECT_EQ(o1.flags() & 0xF000, 0x8000 | 0x2000);
    // Band limiters in the order of the tree: two peak, then two RMS.
    const int kinds[] = {2, 2, 3, 3};
    // Kind 2 is a peak and kind 3 an RMS limiter.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(o1.bandLimiter(k).kind(), kinds[k]) << k;
    // Records of absent inputs stay zero; the input limiter pointer is the band-limiter block.
    EXPECT_EQ(in.pointerAt(GxBin::tInput::LimiterPointer),
              d.outputBlock(0).pointerAt(GxBin::tOutput::BandLimiterPointer));
    EXPECT_EQ(u16(image, 44), 0xFFFF);

    // Band limiters standing interleaved come back in their kinds and order.
    TreeItem *o = p->deviceItem()->child("output", 2);
    TreeItem *peak1 = o->child("band-peaklimiter", 1);
    set(peak1, "attack-rate", 77.0);
    // Detaching and appending again puts this limiter behind the two RMS ones, giving the order
    // peak, RMS, RMS, peak. The attack rate of 77 identifies it after the import.
    peak1->detachFromParent();
    o->appendChild(peak1);
    const std::unique_ptr<DPreset> back(
        binaryTestRepo().mapper(251)->importImage(binaryTestRepo().mapper(251)->exportImage(*p)));
    EXPECT_EQ(back->value(TIAddr{"device", "output", 2, "band-peaklimiter", 1, "attack-rate"}).toDouble(),
              77.0);
    EXPECT_EQ(u32(image, 0), 0u);
}

// Tries the areas at their limit and one beyond it. An empty message means the export must
// succeed.
TEST(GxMapper, RefusesWhatItsAreasCannotHold)
{
    struct Case
    {
        const char *name;
        std::function<void(DPreset &)> edit;
        const char *message;
    };
    const Case cases[] = {
        {"input FIR of 1025",
         [](DPreset &p) {
             set(p.deviceItem()->child("input"), "fir", QVariant::fromValue(FloatVector(1025)));
         },
         "/device[0]/input[0]/fir[0] holds 1025 values, more than the 1024 of its area"},
        {"input FIR of 1024",
         [](DPreset &p) {
             set(p.deviceItem()->child("input"), "fir", QVariant::fromValue(FloatVector(1024)));
         },
         ""},
        {"output FIR of 513",
         [](DPreset &p) {
             set(p.deviceItem()->child("output"), "fir", QVariant::fromValue(FloatVector(513)));
         },
         "/device[0]/output[0]/fir[0] holds 513 values, more than the 512 of its area"},
        {"output FIR of 512",
         [](DPreset &p) {
             set(p.deviceItem()->child("output"), "fir", QVariant::fromValue(FloatVector(512)));
         },
         ""},
        {"256 outputs", [](DPreset &p) { p.setChildCount(TIAddr{"device"}, "output", 256); },
         "Output count 256 exceeds 255"},
        {"255 outputs", [](DPreset &p) { p.setChildCount(TIAddr{"device"}, "output", 255); }, ""},
        {"a fifth band limiter",
         [](DPreset &p) {
             // The output already has two peak and two RMS limiters, which fill the 4 shared
             // records; the clone is the third RMS one, hence index 2 in the message.
             TreeItem *o = p.deviceItem()->child("output");
             o->appendChild(o->child("band-rmslimiter")->clone());
         },
         "/device[0]/output[0]/band-rmslimiter[2] does not fit the 4 band-limiter records"},
        {"gain beyond 16 bits", [](DPreset &p) { set(p.deviceItem()->child("output"), "maxw", 70000.0); },
         "Value 70000 of maxw does not fit 16 bits"},
    };
    for (const Case &c : cases) {
        // A fresh preset for each case, so edits do not add up.
        auto p = binaryTestRepo().preset(251);
        c.edit(*p);
        EXPECT_EQ(failureOf([&] { binaryTestRepo().mapper(251)->exportImage(*p); }), c.message) << c.name;
    }
}

// Damages a copy of one good image at places found through its own pointers: the device block at
// 60 leads to the beam blob and the outputs, and the first output record at 124 to its name,
// limiters and FIR.
TEST(GxMapper, DamagedImagesFailWithTheirReason)
{
    const auto mapper = binaryTestRepo().mapper(251);
    const QByteArray good = mapper->exportImage(*editedGx(251));
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *message;
    };
    // The two offsets past the end are off by a single byte: a 32-byte output record placed at
    // size - 31, and a FIR of 512 * 4 = 2048 bytes placed at size - 2047. A limiter of unknown
    // kind is passed over without an error, unlike the rest.
    const Case cases[] = {
        {"59 bytes", [](QByteArray &b) { b.truncate(59); }, "Filesize too small (59, expected >60)"},
        {"beam blob without 0 byte",
         [](QByteArray &b) { b.replace(int(u32(b, 60 + 16)), 256, QByteArray(256, 'b')); },
         "Name misses 0 termination"},
        {"output name without 0 byte",
         [](QByteArray &b) { b.replace(int(u32(b, 124)), 24, QByteArray(24, 'o')); },
         "Name misses 0 termination"},
        {"output records one byte past the end",
         [](QByteArray &b) { qToLittleEndian<quint32>(quint32(b.size() - 31), b.data() + 60 + 12); },
         "pointer<tOutput> out of bounds"},
        {"output FIR one byte past the end",
         [](QByteArray &b) { qToLittleEndian<quint32>(quint32(b.size() - 2047), b.data() + 124 + 12); },
         "arrayPointer<float> out of bounds"},
        {"unknown band-limiter kinds are skipped",
         [](QByteArray &b) { b[int(u32(b, 124 + 8)) + 10] = char(0x80); }, ""},
        {"band limiter reading 255 biquads", [](QByteArray &b) { b[60 + 34] = char(255); },
         "Failed to build tree."},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        // The caller owns the imported preset, so the case that succeeds has to delete it.
        EXPECT_EQ(failureOf([&] { delete mapper->importImage(bytes); }), c.message) << c.name;
    }
}
