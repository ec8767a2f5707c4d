// Record mappers shared by the families: EQ biquads, filters, limiters, band limiters, the routing word and
// the tree helpers.

#include "core/binary/binarymapperbase.h"
#include "core/binary/presettreeutils.h"
#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/presetitemutils.h"
#include "core/preset/treeitem.h"

#include "tests/core/binary/binarytestrepo.h"
#include "tests/core/binary/failuretext.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;
using OstTest::failureOf;

namespace {

// A zero-filled scratch image for record views.
struct Scratch
{
    QByteArray bytes = QByteArray(256, '\0');
    // The span borrows the buffer, so what a record writes shows up in bytes; the array must not
    // be resized while a record on it is in use.
    ImageSpan span() { return ImageSpan{reinterpret_cast<uchar *>(bytes.data()), bytes.size(), 0}; }
    quint16 u16(int at) const { return qFromLittleEndian<quint16>(bytes.constData() + at); }
};

class SharedRecords : public ::testing::Test
{
protected:
    std::unique_ptr<DPreset> preset = binaryTestRepo().preset(6500);
    // Points into the tree of the preset above, which therefore has to be declared first.
    TreeItem *output = preset->deviceItem()->child("output");
    Scratch image;
};

} // namespace

TEST_F(SharedRecords, EqBiquadFlagsAndValues)
{
    TreeItem *eq = output->addChild("eq");
    eq->child("eqtype")->setBinaryValue(3);
    eq->child("active")->setValue(true);
    eq->child("is-special")->setValue(false);
    eq->child("gain")->setValue(-6.0);
    BiquadBlock b(image.span(), 0);
    BinaryMapperBase::writeEq(eq, b);
    // 0xD300 is the valid bit 0x8000, the EQ mark 0x4000, 0x1000 for active and the type 3 in bits
    // 8 to 11. The special flag adds bit 0, giving 0xD301 below.
    EXPECT_EQ(b.flags(), 0xD300);
    EXPECT_EQ(b.gain(), 740); // binary value of -6 dB in dsp.zox
    eq->child("is-special")->setValue(true);
    BinaryMapperBase::writeEq(eq, b);
    EXPECT_EQ(b.flags(), 0xD301);

    TreeItem *back = output->addChild("eq");
    BinaryMapperBase::readEq(back, b);
    EXPECT_TRUE(itemsEqual(back, eq));
}

TEST_F(SharedRecords, EqListTakesOnlyMarkedBiquads)
{
    // Record 0 carries only the valid bit (a filter section), record 1 is a marked EQ.
    BandLimiterBlock band(image.span(), 0);
    // Biquads are 12 bytes long, so record 0 lies at 12 and record 1 at 24.
    band.setBiquadPointer(12);
    BiquadBlock(image.span(), 12).setFlags(0x8000);
    BiquadBlock(image.span(), 24).setFlags(0xC400);
    TreeItem *limiter = output->child("band-peaklimiter");
    // The list reader passes over a record without the EQ mark and adds no child for it, whereas
    // readEq, called directly on that same record, throws.
    BinaryMapperBase::readEqList(2, band, limiter);
    ASSERT_EQ(limiter->childCount("eq"), 1);
    EXPECT_EQ(BinaryMapperBase::binaryOf(limiter->child("eq")->child("eqtype")), 4);
    EXPECT_EQ(failureOf([&] { BinaryMapperBase::readEq(limiter->child("eq"), band.biquad(0)); }),
              "EQ is not marked as an EQ");
    BiquadBlock(image.span(), 12).setFlags(0x4000);
    EXPECT_EQ(failureOf([&] { BinaryMapperBase::readEq(limiter->child("eq"), band.biquad(0)); }),
              "EQ is not marked valid");
    // Biquad 20 would take bytes 252 to 263 of an image of 256, so the bounds check looks at the
    // end of the record and not just at its start.
    EXPECT_EQ(failureOf([&] { band.biquad(20); }), "pointer<tBiquad> out of bounds");
}

TEST_F(SharedRecords, FilterRecord)
{
    TreeItem *f = output->addChild("filter");
    f->child("frequency")->setValue(250.0);
    f->child("order")->setBinaryValue(3);
    f->child("max-order")->setBinaryValue(2);
    f->child("characteristic")->setBinaryValue(2);
    f->child("active")->setValue(true);
    f->child("is-special")->setValue(true);
    FilterBlock r(image.span(), 0);
    BinaryMapperBase::writeFilter(f, r);
    // The frequency is stored in half steps, low byte first: 250 becomes 500, which is 0x01F4 and
    // appears as f4 01.
    EXPECT_EQ(image.bytes.left(8).toHex(), QByteArray("f401020000020307"));
    TreeItem *back = output->addChild("filter");
    BinaryMapperBase::readFilter(back, r);
    EXPECT_TRUE(itemsEqual(back, f));
    // The frequency field is 16 bits wide.
    f->child("frequency")->setValue(70000.0);
    // Doubling applies before the range check, so 70000 is reported as 140000 and the largest
    // value that fits is 32767.5.
    EXPECT_EQ(failureOf([&] { BinaryMapperBase::writeFilter(f, r); }),
              "Value 140000 of frequency does not fit 16 bits");
}

TEST_F(SharedRecords, LimiterKindsAndBandLimiters)
{
    // The Gx limiter record by the tag of the item.
    TreeItem *peak = output->child("band-peaklimiter");
    peak->child("attack-rate")->setValue(30.0);
    peak->child("lookahead")->setValue(true);
    peak->child("active")->setValue(true);
    BandLimiterBlock band(image.span(), 0);
    // The record itself takes 12 bytes, so its biquad is placed directly behind it. The other
    // records of this test sit at 100, 200 and 240, clear of each other.
    band.setBiquadPointer(12);
    BinaryMapperBase::writeBandLimiter(peak, band);
    EXPECT_EQ(band.flags(), 0x80 | 0x40 | 0x10 | 0x08);
    EXPECT_EQ(band.time(), 30);
    // The biquad of a band limiter gets both the valid bit and the EQ mark; without them it could
    // not be read back below. The mask leaves its other bits out of the check.
    EXPECT_EQ(BiquadBlock(image.span(), 12).flags() & 0xC000, 0xC000);
    TreeItem *copy = output->child("band-peaklimiter", 1);
    BinaryMapperBase::readBandLimiter(copy, band, 1);
    EXPECT_TRUE(itemsEqual(copy, peak));

    TreeItem *rms = output->child("band-rmslimiter");
    BandLimiterBlock rmsBand(image.span(), 100);
    rmsBand.setBiquadPointer(112);
    BinaryMapperBase::writeBandLimiter(rms, rmsBand);
    // The writer derives the kind from the item: 3 for this tag and 1 for the power limiter below.
    EXPECT_EQ(rmsBand.kind(), 3);

    LimiterBlock limiter(image.span(), 200);
    TreeItem *power = preset->deviceItem()->child("powerlimiter");
    BinaryMapperBase::writeLimiter(power, limiter);
    EXPECT_EQ(limiter.kind(), 1);
    EXPECT_EQ(limiter.flags() & 0x80, 0x80);
    // Nothing is read from a limiter without the valid bit.
    LimiterBlock blank(image.span(), 240);
    // A detached copy to compare with, which the test has to delete itself. The record at 240 is
    // still all zeros, so reading it must leave the item untouched.
    const TreeItem *before = power->clone();
    BinaryMapperBase::readLimiter(power, blank);
    EXPECT_TRUE(itemsEqual(power, before));
    delete before;
}

TEST_F(SharedRecords, FilterBiquadCountRoundsEachOrderUp)
{
    for (int order : {4, 3}) {
        TreeItem *f = output->addChild("filter");
        f->child("order")->setValue(QString::number(order));
    }
    // A biquad covers two orders: order 4 takes two, and order 3 is rounded up to two as well.
    EXPECT_EQ(BinaryMapperBase::filterBiquadCount(output), 4);
}

TEST(RoutingWord, PacksLevelDelayAndFlags)
{
    struct Case
    {
        RoutingItem item;
        quint16 before;
        quint16 after;
    };
    // Bits 0 to 5 hold the gain plus 63, bits 6 to 14 the delay in thousandths, and 0x8000 comes
    // from the first flag. In the first case -6 gives 57 and 0.0015 is cut to 1, so the word is
    // 0x8000 + 64 + 57 = 0x8079. The second flag fills the delay field with 511 whatever the delay
    // says, and that case also clears the 0x8000 held before.
    const Case cases[] = {
        {{true, false, -6.0, 0.0015}, 0x0000, 0x8079},
        {{false, true, 0.0, 0.0}, 0x8000, 0x7FFF & (63 | (511 << 6))},
        {{false, false, -63.0, 0.0}, 0x0000, 0x0000},
        {{true, false, 0.9, 0.5119}, 0x0000, 0x8000 | 63 | (511 << 6)},
        {{true, false, -6.0, 0.0}, 0x0001, 0x8039}, // ORed into what the word held
    };
    for (const Case &c : cases) {
        // The word is changed in place, so it starts from the content each case gives it.
        quint16 word = c.before;
        BinaryMapperBase::packRoutingWord(word, c.item);
        EXPECT_EQ(word, c.after) << c.item.gain << " " << c.item.delay;
    }
}

TEST_F(SharedRecords, TreeHelpers)
{
    EXPECT_EQ(inputPath(2), (TIAddr{"device", "input", 2}));
    preset->setChildCount(TIAddr{"device"}, "input", 3);
    preset->deviceItem()->setChildCount("stereo-link", 3);
    preset->deviceItem()->child("stereo-link", 1)->setValue(true);
    const TIAddr links = TIAddr::pattern({"device", "stereo-link", TIAddr::AnyIndex()}).first();
    // Each match gives one byte in index order. An address that matches nothing gives an empty
    // array and no failure.
    EXPECT_EQ(childValueBytes(*preset, links), QByteArray::fromHex("000100"));
    EXPECT_EQ(childValueBytes(*preset, TIAddr{"device", "nothing"}), QByteArray());
}
