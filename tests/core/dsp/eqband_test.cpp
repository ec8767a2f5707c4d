/*
 * Tests reading, writing, comparing and binary decoding of equaliser bands, where a band is a pair
 * of filter parameters and an active flag. Tree items go through readBiquadParam and
 * writeBiquadParam, which store values at the item's step size; binary records go through
 * biquadsFromBinary, which scales raw integers with the item properties of frequency, quality and
 * gain. Both paths refuse a type above 10. The fixture supplies two presets, one with the usual
 * item rules and one that also stores values out of range, so that the readers' own checks can be
 * reached.
 */
#include "core/dsp/biquadrecord.h"
#include "core/dsp/eqband.h"

#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"

#include "tests/core/dsp/itemfixture.h"
#include "tests/core/preset/pybytes.h"

#include <gtest/gtest.h>

using namespace Ost;
using OstTest::pyBytes;
using OstTest::setChildren;

namespace {

// The descriptions are built once for the suite and shared; the presets are new for each test, so
// changes to the tree do not leak from one test into the next.
class EqBandTest : public ::testing::Test
{
protected:
    // release() hands ownership to the static pointers, which TearDownTestSuite deletes.
    static void SetUpTestSuite()
    {
        s_kyr = OstTest::kyrDescription().release();
        s_loose = descriptionFrom(OstTest::looseItemsXml()).release();
    }
    // Runs after the last fixture object is gone, so no preset still points at a description when
    // it is deleted.
    static void TearDownTestSuite()
    {
        delete s_kyr;
        delete s_loose;
    }

    void SetUp() override
    {
        kyr = std::make_unique<DPreset>(s_kyr);
        loose = std::make_unique<DPreset>(s_loose);
    }

    // Adds bands until index n exists, so kyrEq(1) on an output without bands creates two and
    // returns the second.
    TreeItem *kyrEq(int n = 0)
    {
        TreeItem *out = kyr->item({"device", 0, "output", 0});
        while (out->childCount("eq") <= n)
            out->addChild("eq");
        return out->child("eq", n);
    }
    // Returns the first band and creates it only when there is none, so repeated calls give the
    // same item.
    TreeItem *looseEq()
    {
        TreeItem *out = loose->item({"device", 0, "output", 0});
        return out->childCount("eq") ? out->child("eq") : out->addChild("eq");
    }

    static PresetDescription *s_kyr;
    static PresetDescription *s_loose;
    std::unique_ptr<DPreset> kyr;
    std::unique_ptr<DPreset> loose;
};

PresetDescription *EqBandTest::s_kyr = nullptr;
PresetDescription *EqBandTest::s_loose = nullptr;

} // namespace

TEST_F(EqBandTest, DefaultBandIsAnInactiveBell)
{
    const EqBand band;
    EXPECT_EQ(band.first.frequency, 1000.0);
    EXPECT_EQ(band.first.type, 4);
    EXPECT_EQ(band.first.quality, 0.577315);
    EXPECT_EQ(band.first.gain, 0.0);
    // Inactive by default matters further down: a band that the decoder has not touched can be
    // recognised by this flag.
    EXPECT_FALSE(band.second);
}

TEST_F(EqBandTest, QualityAndGainUsedByType)
{
    // type: quality used, gain used
    const bool qualityUsed[11] = {false, true, false, true, true, false, true, false, true, false, true};
    // The index is the type number: 4, 6 and 8 use both values, 1, 3 and 10 quality alone, 5 and 7
    // gain alone, and 0, 2 and 9 neither.
    const bool gainUsed[11] = {false, false, false, false, true, true, true, true, true, false, false};
    TreeItem *eq = kyrEq();
    for (int t = 0; t <= 10; ++t) {
        // The answer follows the sibling eqtype at the time of the call, so the same quality and
        // gain items change their answer in this loop.
        eq->setChildValue("eqtype", t);
        EXPECT_EQ(isEqParameterUsed(eq->child("quality")), qualityUsed[t]) << "type " << t;
        EXPECT_EQ(isEqParameterUsed(eq->child("gain")), gainUsed[t]) << "type " << t;
        EXPECT_TRUE(isEqParameterUsed(eq->child("frequency")));
        EXPECT_TRUE(isEqParameterUsed(eq->child("eqtype")));
    }
    // A gain outside an "eq" (the channel gain) is always used.
    EXPECT_TRUE(isEqParameterUsed(kyr->item({"device", 0, "output", 0, "gain", 0})));
}

TEST_F(EqBandTest, TypeOutsideTheListIsRefused)
{
    // The loose preset accepts 11 and −1 as stored values, which leaves the refusal to the
    // functions under test.
    TreeItem *eq = looseEq();
    for (int t : {11, -1}) {
        eq->setChildValue("eqtype", t);
        try {
            readBiquadParam(eq);
            ADD_FAILURE() << "no error for type " << t;
        } catch (const TreeItemDataOutOfRange &e) {
            EXPECT_EQ(QString(e.what()), QString("Illegal value %1 on item of tag eqtype").arg(t));
        }
        EXPECT_THROW(eqType(eq), TreeItemDataOutOfRange);
        EXPECT_THROW(isEqParameterUsed(eq->child("quality")), TreeItemDataOutOfRange);
        // Frequency is used by every type, so the bad type is not even looked at and nothing is
        // thrown.
        EXPECT_TRUE(isEqParameterUsed(eq->child("frequency")));
    }
}

TEST_F(EqBandTest, WriteStoresAtTheItemStepsAndReadsBack)
{
    TreeItem *eq = kyrEq();
    int changes = 0;
    QObject::connect(kyr.get(), &DPreset::valueChanged, [&changes](const TIAddr &) { ++changes; });
    writeBiquadParam(EqBand{BiquadParam{1000.3, 4, 0.7, -3.25}, true}, eq);
    const EqBand back = readBiquadParam(eq);
    // Frequency has steps of 0.5 Hz: 1000.3 is nearer to 1000.5 than to 1000.0.
    EXPECT_EQ(back.first.frequency, 1000.5);
    // −3.25 lies midway between two steps of 0.1 and goes up: (−3.25 + 80) · 10 = 767.5 becomes
    // 768, which is −3.2.
    EXPECT_DOUBLE_EQ(back.first.gain, -3.2);
    EXPECT_DOUBLE_EQ(back.first.quality, 0.7);
    EXPECT_EQ(back.first.type, 4);
    EXPECT_TRUE(back.second);
    // frequency, gain and active changed; eqtype and quality held these values already.
    EXPECT_EQ(changes, 3);

    writeBiquadParam(EqBand{BiquadParam{63.0, 9, 2.5, 0.0}, false}, eq);
    const EqBand again = readBiquadParam(eq);
    EXPECT_EQ(again.first.type, 9);
    EXPECT_EQ(again.first.frequency, 63.0);
    // Quality is stored even though type 9 does not use it, so it survives a later change of type.
    EXPECT_DOUBLE_EQ(again.first.quality, 2.5);
    EXPECT_FALSE(again.second);
}

TEST_F(EqBandTest, MissingChildIsReported)
{
    TreeItem *eq = kyrEq();
    // Deleting a child also detaches it from its parent, so the read finds it missing and does not
    // follow a dangling pointer.
    delete eq->child("quality");
    EXPECT_THROW(readBiquadParam(eq), ChildNotFoundError);
}

TEST_F(EqBandTest, ParametersCompareByBinaryForm)
{
    TreeItem *a = kyrEq(0);
    TreeItem *b = kyrEq(1);
    writeBiquadParam(EqBand{BiquadParam{250.0, 4, 2.0, -3.0}, true}, a);
    // −3.04 gives 769.6 and rounds to 770, the same raw value as −3.0, so the two bands are equal.
    writeBiquadParam(EqBand{BiquadParam{250.0, 4, 2.0, -3.04}, true}, b);
    EXPECT_TRUE(eqParametersEqual(a, b));
    // −3.06 gives 769.4 and rounds to 769, one step away from −3.0.
    b->setChildValue("gain", -3.06);
    EXPECT_FALSE(eqParametersEqual(a, b));
    b->setChildValue("gain", -3.0);
    b->setChildValue("active", false);
    EXPECT_FALSE(eqParametersEqual(a, b));

    // The first argument is the source and the second the target; only the named child is copied.
    copyChildValue(a, b, "active");
    EXPECT_TRUE(eqParametersEqual(a, b));
    a->setChildValue("frequency", 400.0);
    copyChildValue(a, b, "frequency");
    EXPECT_EQ(b->childValue("frequency").toDouble(), 400.0);
    EXPECT_THROW(copyChildValue(a, b, "no-such-tag"), ChildNotFoundError);
}

// Records are built by Python's struct module: <i (quality), <H flags, <H gain, <H frequency, <H spare.
TEST_F(EqBandTest, BinaryRecordsDecode)
{
    const ItemProperties &f = *s_kyr->itemProperties("frequency");
    const ItemProperties &q = *s_kyr->itemProperties("quality");
    const ItemProperties &g = *s_kyr->itemProperties("gain");
    // A record takes 12 bytes. In the flags, bit 15 marks it valid, bit 12 active, and bits 8 to
    // 11 hold the type: 0x9400 is valid, active, type 4. Scaling gives 280 / 400 = 0.7, (770 −
    // 800) / 10 = −3.0 dB and 2000 / 2 = 1000 Hz.
    const QByteArray bytes = pyBytes("struct.pack('<iHHHH', 280, 0x9400, 770, 2000, 0xFFFF)"
                                     " + struct.pack('<iHHHH', 40, 0x8A00 | 0x00FF, 800, 40, 0)"
                                     " + struct.pack('<iHHHH', 400000, 0xF100, 1000, 48000, 7)");
    // The caller sizes the list; the decoder fills it and expects exactly one record per band.
    EqBands bands(3);
    biquadsFromBinary(bytes, f, q, g, bands);
    EXPECT_EQ(bands[0].first.type, 4);
    EXPECT_EQ(bands[0].first.frequency, 1000.0);
    EXPECT_DOUBLE_EQ(bands[0].first.gain, -3.0);
    EXPECT_DOUBLE_EQ(bands[0].first.quality, 0.7);
    EXPECT_TRUE(bands[0].second);
    // Type 10, inactive; the low flag bits are not read.
    EXPECT_EQ(bands[1].first.type, 10);
    // 0x8A00 has bit 15 set but not bit 12: a valid record of a band that is switched off.
    EXPECT_FALSE(bands[1].second);
    EXPECT_EQ(bands[1].first.frequency, 20.0);
    EXPECT_DOUBLE_EQ(bands[1].first.quality, 0.1);
    EXPECT_EQ(bands[1].first.gain, 0.0);
    // Bits 13 and 14 are not read either.
    EXPECT_EQ(bands[2].first.type, 1);
    EXPECT_TRUE(bands[2].second);
    EXPECT_DOUBLE_EQ(bands[2].first.quality, 1000.0);
    EXPECT_EQ(bands[2].first.frequency, 24000.0);
    EXPECT_DOUBLE_EQ(bands[2].first.gain, 20.0);

    EqBands none;
    // No bytes for no bands is a match, not an error.
    biquadsFromBinary(QByteArray(), f, q, g, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(EqBandTest, BadRecordsAreRefused)
{
    const ItemProperties &f = *s_kyr->itemProperties("frequency");
    const ItemProperties &q = *s_kyr->itemProperties("quality");
    const ItemProperties &g = *s_kyr->itemProperties("gain");
    struct Case
    {
        const char *second; // struct.pack arguments of the second record
        const char *message;
    };
    // Without bit 15 a record is invalid, whether active or not, and so is a negative quality.
    // 0x0F00 lacks bit 15 too but reports its type, which shows that the type is checked first.
    const Case cases[] = {
        {"280, 0x1400, 770, 2000, 0", "IllegalCusConValue: tBiquad invalid"},
        {"280, 0x0400, 770, 2000, 0", "IllegalCusConValue: tBiquad invalid"},
        {"280, 0x8B00, 770, 2000, 0", "IllegalCusConValue: Unsupported EqType 11"},
        {"280, 0x0F00, 770, 2000, 0", "IllegalCusConValue: Unsupported EqType 15"},
        {"-280, 0x9400, 770, 2000, 0", "IllegalCusConValue: tBiquad invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second);
        const QByteArray bytes =
            pyBytes(QString("struct.pack('<iHHHH', 280, 0x9400, 770, 2000, 0) + struct.pack('<iHHHH', %1)")
                        .arg(c.second));
        EqBands bands(2);
        try {
            biquadsFromBinary(bytes, f, q, g, bands);
            ADD_FAILURE() << "no error";
        } catch (const IllegalCusConValue &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The record before the bad one is filled already.
        EXPECT_TRUE(bands[0].second);
        EXPECT_EQ(bands[0].first.frequency, 1000.0);
    }
}

TEST_F(EqBandTest, LengthThatIsNotTheBandsIsRefusedBeforeWriting)
{
    const ItemProperties &f = *s_kyr->itemProperties("frequency");
    const ItemProperties &q = *s_kyr->itemProperties("quality");
    const ItemProperties &g = *s_kyr->itemProperties("gain");
    // The record is active, so any band filled from it would show up in the loop below.
    const QByteArray record = pyBytes("struct.pack('<iHHHH', 280, 0x9400, 770, 2000, 0)");
    struct Case
    {
        QByteArray bytes;
        std::size_t bands;
    };
    const Case cases[] = {
        {record + record.left(6), 2}, // half a record at the end
        {record + record.left(6), 1}, // trailing bytes
        {record + record, 3},         // fewer records than bands
        {record + record, 1},         // more records than bands
        {record.left(11), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes for " << c.bands << " bands");
        EqBands bands(c.bands);
        // The length is compared with the number of bands before the first record is decoded,
        // unlike a bad record, which leaves the earlier bands filled.
        EXPECT_THROW(biquadsFromBinary(c.bytes, f, q, g, bands), SplitOffParseFailed);
        for (const EqBand &b : bands)
            EXPECT_FALSE(b.second);
    }
    // The second argument is a byte offset. From 1 only 11 bytes remain, −1 lies before the start
    // and 13 beyond the end; only 0 leaves a whole record.
    EXPECT_THROW(tBiquad::read(record, 1), SplitOffParseFailed);
    EXPECT_THROW(tBiquad::read(record, -1), SplitOffParseFailed);
    EXPECT_THROW(tBiquad::read(record, 13), SplitOffParseFailed);
    // read returns raw integers: 2000 is still in half hertz, as scaling needs the item
    // properties.
    EXPECT_EQ(tBiquad::read(record, 0).frequency, 2000);
}
