// DA crossover presets to images and back: layout, round trips, speaker texts, filters at the preset's sample
// rate, refusals and damaged images.

#include "core/binary/daxover/presetbinaryfilemapper.h"
#include "core/dsp/iirfilter.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"
#include "tests/core/binary/mappertesthelpers.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;
using OstTest::failureOf;
using OstTest::loggedBy;
using OstTest::put16;
using OstTest::put32;
using OstTest::pyBytes;
using OstTest::set;
using OstTest::setEnum;
using OstTest::sortedXml;
using OstTest::u16;
using OstTest::u32;
using OstTest::u8;

namespace {

// Type id under which the repo hands out the preset, description and mapper used here. The header
// test expects the same number in the image, at byte 28.
constexpr int kXover = 4000;

// Appends another eq at each call, on an output or on a band limiter alike. An eq takes one biquad
// of its parent's area in the image, which the limit cases below count on.
TreeItem *addXoverEq(TreeItem *parent, double frequency)
{
    TreeItem *eq = parent->addChild("eq");
    set(eq, "frequency", frequency);
    set(eq, "gain", 1.5);
    set(eq, "quality", 0.7);
    eq->child("eqtype")->setBinaryValue(2);
    set(eq, "active", true);
    return eq;
}

// The order decides how many biquads an active filter takes: two orders share one, rounded up, so
// order 4 takes 2 while orders 7 and 8 both take 4.
TreeItem *addXoverFilter(TreeItem *output, double frequency, int order, bool active)
{
    TreeItem *f = output->addChild("filter");
    set(f, "frequency", frequency);
    set(f, "order", QString::number(order));
    set(f, "active", active);
    return f;
}

// Builds a two-output preset that the tests below index by position. Output 0 gets one eq and an
// order 4 filter, so its biquad 0 is the eq and biquads 1 and 2 are the filter. Changing the order
// or number of these additions moves the places and counts expected further down.
std::unique_ptr<DPreset> editedXover()
{
    auto p = binaryTestRepo().preset(kXover);
    TreeItem *d = p->deviceItem();
    // Must come before output 1 is fetched, since the repo's preset starts with a single output.
    p->setChildCount(TIAddr{"device"}, "output", 2);
    set(d, "name", QStringLiteral("Xover two-way"));
    set(d, "auto-pre-delay", true);
    d->child("xover-type")->setBinaryValue(3);
    TreeItem *meta = d->child("speaker-meta");
    set(meta, "product-line-id", QStringLiteral("PL-7"));
    set(meta, "product-line-name", QStringLiteral("Line Seven"));
    set(meta, "speaker-component-name", QStringLiteral("Top"));
    set(meta, "preset-display-name", QStringLiteral("Top · wide"));
    set(meta, "description", QStringLiteral("Two-way top with a wide dispersion"));
    meta->child("nominal-band", 1)->setBinaryValue(1200);
    TreeItem *o0 = d->child("output", 0);
    set(o0, "delay", 2.5);
    set(o0, "mute", true);
    set(o0, "fir", QVariant::fromValue(FloatVector{0.5f, -0.5f, 0.25f}));
    o0->child("speaker-channel-meta")->child("speaker-channel-category")->setBinaryValue(1);
    addXoverEq(o0, 300.0);
    addXoverFilter(o0, 1200.0, 4, true);
    TreeItem *o1 = d->child("output", 1);
    set(o1, "phase-inversion", true);
    set(o1, "fir", QVariant::fromValue(FloatVector(200, 0.125f)));
    addXoverFilter(o1, 1200.0, 3, true);
    // Switched off, so it takes no biquads, yet the round trip still expects it back.
    addXoverFilter(o1, 80.0, 2, false);
    // The second of the two peak limiters. Its two eqs are the ones the damage test counts after
    // import.
    TreeItem *peak = o1->child("band-peaklimiter", 1);
    addXoverEq(peak, 2000.0);
    addXoverEq(peak, 4000.0);
    set(peak, "lookahead", true);
    set(peak, "active", true);
    addXoverEq(o1->child("band-rmslimiter", 0), 90.0);
    return p;
}

QByteArray exportXover(const DPreset &p)
{
    return binaryTestRepo().mapper(kXover)->exportImage(p);
}

// importImage returns a raw pointer that the caller owns; wrapping it here frees the preset in the
// tests.
std::unique_ptr<DPreset> importXover(const QByteArray &image)
{
    return std::unique_ptr<DPreset>(binaryTestRepo().mapper(kXover)->importImage(image));
}

// Of the bytes with the CRC field itself 0, as the writer computes it.
QString pyCrc(QByteArray bytes, bool header = false)
{
    // The array came by value, so clearing the two CRC bytes leaves the caller's image as it was.
    if (header)
        bytes[44] = bytes[45] = 0;
    // Python's crc_hqx, started at 0xFFFF, gives a second opinion that shares no code with the
    // writer. The '04x' format is why hex4 pads to four digits.
    return QString::fromLatin1(pyBytes(
        QStringLiteral("format(__import__('binascii').crc_hqx(bytes.fromhex('%1'), 0xFFFF), '04x').encode()")
            .arg(QString::fromLatin1(bytes.toHex()))));
}

QString hex4(quint16 v)
{
    return QString::number(v, 16).rightJustified(4, '0');
}

} // namespace

// Checks the offsets for two outputs with 200 and 300 coefficients. Those take 500 * 4 = 2000
// bytes at the end, so the image runs from 1940 to 3940 and output 1's coefficients start at 1940
// + 200 * 4 = 2740. The checksummed part stops where the coefficients begin.
TEST(DAXoverLayout, WorkedExample)
{
    const DAXoverBin::AddressSchemer s(*binaryTestRepo().description(kXover), {200, 300});
    // The areas follow from record sizes times counts. A biquad has 12 bytes, so the output EQs
    // take 2 * 32 * 12 = 768 bytes, from 644 to 1412. A band limiter has 4 biquads, or 48 bytes,
    // and is numbered limiter + output * 2: the second one of output 1 is slot 3, 144 bytes in.
    const std::pair<quint32, quint32> rows[] = {
        {s.deviceBlockOffset(), 60},
        {s.outputsOffset(), 100},
        {s.speakerMetaOffset(), 204},
        {s.channelMetaOffset(0), 612},
        {s.namesOffset(), 620},
        {s.outputEqOffset(0), 644},
        {s.outputFilterOffset(0), 1412},
        {s.outputPeakOffset(0), 1460},
        {s.outputRmsOffset(0), 1508},
        {s.peakSlotEqOffset(0), 1556},
        {s.rmsSlotEqOffset(0), 1748},
        {s.firOffset(), 1940},
        {s.size, 3940},
        {s.outputFirOffset(1), 2740},
        {s.checksummedLength(), 1940},
        {s.outputCount(), 2},
        {s.inputCount(), 0},
        {s.outputEqCount(), 32},
        {s.limiterCount(), 4},
        {s.peakSlotEqOffset(1 + 1 * 2), 1556 + 144},
        {s.firTotal(), 500},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
    // Without coefficients the FIR area has no length, so the start of output 1's part coincides
    // with the end of the image.
    const DAXoverBin::AddressSchemer empty(*binaryTestRepo().description(kXover), {0, 0});
    EXPECT_EQ(empty.outputFirOffset(1), empty.size);
}

// Gives the outputs FIRs of 200 and 300 values, so that the image has the sizes and offsets of the
// worked example, then compares it piece by piece with bytes packed by Python.
TEST(DAXoverLayout, ImageMatchesPythonStruct)
{
    auto p = editedXover();
    set(p->deviceItem()->child("output", 0), "fir", QVariant::fromValue(FloatVector(200, 0.5f)));
    set(p->deviceItem()->child("output", 1), "fir", QVariant::fromValue(FloatVector(300, 0.5f)));
    const QByteArray image = exportXover(*p);
    // An assertion rather than an expectation, because the fixed offsets read below need an image
    // of this length.
    ASSERT_EQ(image.size(), 3940);
    // The CRC is taken from the image itself here and checked separately at the end. The second
    // word is the length behind the 60-byte header, 3940 - 60 = 3880.
    const QByteArray header =
        pyBytes(QStringLiteral(
                    "struct.pack('<IIII III I 12x H x B H H 8B', 0, 3880, 0, 0, 620, 0, 60, 4000, %1, 0, 0, "
                    "0x8000, 0, 32, 0, 4, 0, 2, 1, 0)")
                    .arg(u16(image, 44)));
    EXPECT_EQ(image.left(60).toHex(), header.toHex());
    // Device: pointers, coefficient total, auto-pre-delay and crossover type 3, sample rate.
    EXPECT_EQ(image.mid(60, 40).toHex(),
              pyBytes(QStringLiteral("struct.pack('<4I 16x HH B 3x', 620, 204, 100, 1940, 500, 0x0007, %1)")
                          .arg(u8(image, 96)))
                  .toHex());
    // Output records are 52 bytes long, so output 1 starts at 100 + 52 = 152. Its six pointers are
    // the area starts moved by one output's share, for example 644 + 32 * 12 = 1028 for the EQs.
    EXPECT_EQ(image.mid(152, 24).toHex(),
              pyBytes("struct.pack('<6I', 2740, 616, 1028, 1436, 1484, 1532)").toHex());
    EXPECT_EQ(u32(image, 152 + 16 + 0), 1484u);
    // Limiter records are 12 bytes long and begin with the pointer to their biquads, so this
    // follows the second limiter of output 1 to slot 3.
    EXPECT_EQ(u32(image, 1484 + 12), 1556u + 48 * 3);
    EXPECT_EQ(hex4(u16(image, 44)), pyCrc(image.left(1940), true));
    // The coefficients lie outside the header's checksum; an output's record carries a CRC of its
    // own, here over 300 * 4 = 1200 bytes.
    EXPECT_EQ(hex4(u16(image, 152 + 40)), pyCrc(image.mid(2740, 1200)));
}

// Runs the untouched and the edited preset through export and import, then exports again. The tree
// comparison shows what was lost, and the byte comparison shows that the imported preset writes
// the identical image.
TEST(DAXoverMapper, RoundTripsKeepThePreset)
{
    for (bool edited : {false, true}) {
        std::unique_ptr<DPreset> p = edited ? editedXover() : binaryTestRepo().preset(kXover);
        const QByteArray first = exportXover(*p);
        const std::unique_ptr<DPreset> back = importXover(first);
        // Not in the image: the input and the output tags without a field.
        std::unique_ptr<DPreset> expected(p->clone());
        // Import leaves these tags at their defaults, so the expected tree is brought to the same
        // state. An output may lack one of them, hence the null check.
        for (TreeItem *o : expected->deviceItem()->children("output"))
            for (const char *tag : {"pre-fir-delay", "post-fir-delay", "measurement-id", "extgain",
                                    "limiter-type", "is-eq-pre-fir"})
                if (TreeItem *c = o->findChild(tag))
                    c->setValue(c->itemProperties()->defaultValue());
        EXPECT_EQ(sortedXml(*back).toStdString(), sortedXml(*expected).toStdString()) << "edited " << edited;
        const QByteArray second = exportXover(*back);
        EXPECT_EQ(second, first) << "edited " << edited;
    }
}

TEST(DAXoverMapper, EdgeCasesOfTheWriter)
{
    auto p = editedXover();
    TreeItem *meta = p->deviceItem()->child("speaker-meta");
    set(meta, "description", QString(300, 'd'));
    set(meta, "preset-id", QStringLiteral("0123456789abcdef"));
    QByteArray image = exportXover(*p);
    // The device block at 60 holds the speaker metadata offset as its second pointer.
    const int at = int(u32(image, 60 + 4));
    // The description field has 281 bytes: 300 characters are cut to 280 to leave room for the
    // closing 0 byte.
    EXPECT_EQ(image.mid(at + 124, 281), QByteArray(280, 'd') + QByteArray(1, '\0'));
    // The length of 16 takes in the literal's own 0 byte, so this expects 15 characters and a
    // terminator; the sixteenth character is dropped.
    EXPECT_EQ(image.mid(at + 84, 16), QByteArray("0123456789abcde", 16));
    auto back = importXover(image);
    EXPECT_EQ(back->value(TIAddr{"device", "speaker-meta", "preset-id"}).toString(), "0123456789abcde");
    EXPECT_EQ(u32(image, 8), 0u);
    EXPECT_EQ(u8(image, 56), 0);

    // Unstored tags pass silently, an unknown one is named.
    TreeItem *o0 = p->deviceItem()->child("output", 0);
    const QStringList quiet = loggedBy([&] { exportXover(*p); });
    EXPECT_TRUE(quiet.filter("Ignoring").isEmpty()) << quiet.join('\n').toStdString();
    // A clone is appended, so the device keeps its own name item while the output gains a tag it
    // has no place for.
    o0->appendChild(p->deviceItem()->child("name")->clone());
    const QStringList named = loggedBy([&] { exportXover(*p); });
    EXPECT_EQ(named.filter("Ignoring").join('|'), "Ignoring item with tag \"name\" (child of output)");

    // Filters are realised at the preset's sample rate, 48000 without one.
    const PresetDescription &d = *binaryTestRepo().description(kXover);
    const ItemProperties *frequencyType = d.itemProperties("frequency");
    for (const char *rate : {"96000", "48000", ""}) {
        auto q = editedXover();
        if (*rate)
            set(q->deviceItem(), "samplerate", QString::fromLatin1(rate));
        else {
            // The item is taken out of the tree before it is deleted. This name hides the loop's
            // rate inside these braces only; the line after them uses the loop's again.
            TreeItem *rate = q->deviceItem()->child("samplerate");
            rate->detachFromParent();
            delete rate;
        }
        const double fs = *rate ? QByteArray(rate).toDouble() : 48000.0;
        TreeItem *filter = q->deviceItem()->child("output", 0)->child("filter");
        // The expected sections come from the same item and rate the writer should use. The
        // frequency then goes through the item type's binary coding, since the image holds coded
        // values.
        const auto iir = makeIirFilterFromItem(filter, fs);
        const QByteArray bytes = exportXover(*q);
        const DAXoverBin::File file(bytes);
        const DAXoverBin::OutputBlock out = file.deviceBlock().output(0);
        for (int j = 0; j < 2; ++j) {
            // Biquad 0 belongs to the eq, so the two sections of the order 4 filter are found at 1
            // and 2.
            const BiquadBlock b = out.biquadAt(DAXoverBin::tOutput::EqPointer, 1 + j);
            EXPECT_EQ(b.frequency(),
                      frequencyType->binaryValue(iir->sections().at(size_t(j)).param().frequency))
                << rate << " " << j;
            // Bit 0x8000 marks a valid biquad and 0x4000 an EQ; a filter section must have the
            // first without the second.
            EXPECT_EQ(b.flags() & 0xF000, 0x9000) << rate << " " << j;
        }
    }
}

// Pairs limits with the first value beyond them. An empty message means the export must succeed.
// Impedance is scaled by 100 before the range check, which is why 70000 is reported as 7000000.
TEST(DAXoverMapper, RefusesWhatTheImageCannotHold)
{
    struct Case
    {
        const char *name;
        std::function<void(DPreset &)> edit;
        const char *message;
    };
    // Adds one eq and clones it n - 1 times, so n must be at least 1.
    auto eqs = [](TreeItem *parent, int n) {
        TreeItem *eq = addXoverEq(parent, 100.0);
        for (int i = 1; i < n; ++i)
            parent->appendChild(eq->clone());
    };
    const Case cases[] = {
        {"32 biquads",
         [&](DPreset &p) {
             TreeItem *o = p.deviceItem()->child("output");
             // 20 EQs plus 4 biquads for each of the three filters make exactly 32; the order 7
             // filter rounds up to 4.
             eqs(o, 20);
             addXoverFilter(o, 100.0, 8, true);
             addXoverFilter(o, 200.0, 7, true);
             addXoverFilter(o, 300.0, 8, true);
         },
         ""},
        {"33 biquads",
         [&](DPreset &p) {
             TreeItem *o = p.deviceItem()->child("output");
             eqs(o, 21);
             addXoverFilter(o, 100.0, 8, true);
             addXoverFilter(o, 200.0, 7, true);
             addXoverFilter(o, 300.0, 8, true);
         },
         "/device[0]/output[0] needs 33 biquads, more than the 32 of its area"},
        {"inactive filters take none",
         [&](DPreset &p) {
             TreeItem *o = p.deviceItem()->child("output");
             eqs(o, 32);
             addXoverFilter(o, 100.0, 8, false);
         },
         ""},
        {"5 EQs on a band limiter",
         [&](DPreset &p) { eqs(p.deviceItem()->child("output")->child("band-rmslimiter"), 5); },
         "/device[0]/output[0]/band-rmslimiter[0]/eq[4] does not fit the 4 biquads of a band limiter"},
        {"4 EQs on a band limiter",
         [&](DPreset &p) { eqs(p.deviceItem()->child("output")->child("band-rmslimiter"), 4); }, ""},
        {"a third band peak limiter",
         [](DPreset &p) {
             // The preset already has two peak limiters, so the clone gets index 2.
             TreeItem *o = p.deviceItem()->child("output");
             o->appendChild(o->child("band-peaklimiter")->clone());
         },
         "/device[0]/output[0]/band-peaklimiter[2] does not fit the 2 band-peaklimiter records"},
        {"65536 coefficients",
         [](DPreset &p) {
             // The total over the outputs counts, not the single FIR: 65535 and 1 give 65536, one
             // more than 16 bits hold.
             p.setChildCount(TIAddr{"device"}, "output", 2);
             set(p.deviceItem()->child("output", 0), "fir", QVariant::fromValue(FloatVector(65535)));
             set(p.deviceItem()->child("output", 1), "fir", QVariant::fromValue(FloatVector(1)));
         },
         "/device[0]/output[1]/fir[0] takes the coefficients to 65536, more than 65535"},
        {"65535 coefficients",
         [](DPreset &p) {
             set(p.deviceItem()->child("output", 0), "fir", QVariant::fromValue(FloatVector(65535)));
         },
         ""},
        {"256 outputs",
         [](DPreset &p) {
             TreeItem *d = p.deviceItem();
             // Starts at 1 because one output is there already; the last clone has index 255, the
             // first that does not fit.
             for (int i = 1; i < 256; ++i)
                 d->appendChild(d->child("output")->clone());
         },
         "/device[0]/output[255] does not fit the 255 outputs of the image"},
        {"one nominal band",
         [](DPreset &p) {
             TreeItem *meta = p.deviceItem()->child("speaker-meta");
             TreeItem *band = meta->child("nominal-band", 1);
             band->detachFromParent();
             delete band;
         },
         "ChildNotFoundError: Speaker Metadata has not enough children named nominal-band"},
        {"impedance beyond 16 bits",
         [](DPreset &p) { set(p.deviceItem()->child("output"), "impedance", 70000.0); },
         "Value 7000000 of impedance does not fit 16 bits"},
    };
    for (const Case &c : cases) {
        auto p = binaryTestRepo().preset(kXover);
        c.edit(*p);
        EXPECT_EQ(failureOf([&] { exportXover(*p); }).toStdString(), c.message) << c.name;
    }
}

// Each case damages a copy of one good image without renewing its checksum, so the expected
// messages come from the checks on structure and contents.
TEST(DAXoverMapper, DamagedImagesFailWithTheirReason)
{
    const QByteArray good = exportXover(*editedXover());
    const int meta = int(u32(good, 60 + 4));
    // Output 1's second band peak limiter and its first biquad.
    const int peak = int(u32(good, 152 + 16)) + 12;
    // The limiter record's first word is the offset of its biquads.
    const int biquad = int(u32(good, peak));
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *message;
        // Looked at only when the import succeeds, so the failing cases carry 0.
        int peakEqs;
    };
    // Clearing a biquad's valid bit merely drops that EQ, leaving 1 of 2, whereas a valid biquad
    // without the EQ bit fails the import. The last case puts the 52-byte output records at size -
    // 51, so that the first one ends one byte past the image.
    const Case cases[] = {
        {"as written", [](QByteArray &) {}, "", 2},
        {"59 bytes", [](QByteArray &b) { b.truncate(59); }, "Filesize too small (59, expected >60)", 0},
        {"cut in the coefficients", [](QByteArray &b) { b.truncate(b.size() - 4); },
         "arrayPointer<float> out of bounds", 0},
        {"description without 0 byte",
         [&](QByteArray &b) { b.replace(meta + 124, 281, QByteArray(281, 'x')); },
         "Name misses 0 termination", 0},
        {"preset id without 0 byte", [&](QByteArray &b) { b.replace(meta + 84, 16, QByteArray(16, 'x')); },
         "Name misses 0 termination", 0},
        {"band-limiter biquad not valid",
         [&](QByteArray &b) { put16(b, biquad + 4, u16(b, biquad + 4) & 0x7FFF); }, "", 1},
        {"band-limiter biquad valid but no EQ",
         [&](QByteArray &b) { put16(b, biquad + 4, u16(b, biquad + 4) & 0xBFFF); },
         "EQ is not marked as an EQ", 0},
        {"7 outputs", [](QByteArray &b) { b[57] = char(7); }, "Failed to build tree.", 0},
        {"outputs past the end", [](QByteArray &b) { put32(b, 60 + 8, quint32(b.size() - 51)); },
         "pointer<DAXoverBin::tOutput> out of bounds", 0},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        std::unique_ptr<DPreset> back;
        EXPECT_EQ(failureOf([&] { back = importXover(bytes); }).toStdString(), c.message) << c.name;
        // A failed import leaves back empty, and there is no tree to count in.
        if (back) {
            EXPECT_EQ(back->childCount(TIAddr{"device", "output", 1, "band-peaklimiter", 1}, "eq"), c.peakEqs)
                << c.name;
        }
    }
}
