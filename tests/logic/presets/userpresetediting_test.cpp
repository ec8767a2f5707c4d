/*
 * Runs the user-preset editing helpers on small trees: copying EQs, filters, channel values and
 * limiters between channels, comparing and levelling linked inputs, filling an EQ from a base
 * preset, and passing a whole preset through its binary form. The tests set child counts first,
 * because a value needs an existing node, then write start values, call the helper and read back
 * single values or the whole XML. Missing nodes are used on purpose to provoke exceptions.
 */
#include "logic/presets/userpresetediting.h"

#include "core/binary/binaryconverter.h"
#include "core/binary/kyr/userpresetbinaryfilemapper.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/treeitem.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresets.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/presetfixture.h"

using Ost::TIAddr;

namespace {

TIAddr inputAt(int i)
{
    return TIAddr{"device", "input", i};
}

TIAddr outputAt(int i)
{
    return TIAddr{"device", "output", i};
}

class UserPresetEditing : public OstTest::PresetFixture
{
protected:
    // Neighbouring inputs share one stereo link, so 2 inputs get 1 link. At least one input is
    // needed, or the link count would be negative.
    std::unique_ptr<Ost::DPreset> makeUser(int inputs, int outputs)
    {
        auto u = makePreset(6501);
        u->setChildCount(TIAddr{"device"}, QStringLiteral("input"), inputs);
        u->setChildCount(TIAddr{"device"}, QStringLiteral("stereo-link"), inputs - 1);
        u->setChildCount(TIAddr{"device"}, QStringLiteral("output"), outputs);
        return u;
    }
    // The wildcard index gathers the frequency of each EQ under the channel into one list, in EQ
    // order, so whole channels can be compared in one expectation.
    static QList<QVariant> frequencies(const Ost::DPreset &p, const TIAddr &channel)
    {
        return p.valuesAt(TIAddr::pattern({channel, "eq", TIAddr::AnyIndex{}, "frequency"}));
    }
    // Writes straight to the tree items, not through DPreset::setValue, so a start state can be
    // laid down without the handling that an edit through the preset gets.
    static void setFilter(Ost::DPreset &p, const TIAddr &f, int type, bool active, double frequency)
    {
        p.item(f.child("filtertype"))->setValue(type);
        p.item(f.child("active"))->setValue(active);
        p.item(f.child("frequency"))->setValue(frequency);
    }
};

} // namespace

TEST_F(UserPresetEditing, EqsCopyPairwise)
{
    auto u = makeUser(1, 2);
    u->setChildCount(outputAt(0), QStringLiteral("eq"), 5);
    u->setChildCount(outputAt(1), QStringLiteral("eq"), 3);
    // The source frequencies become 100, 200, 300, 400 and 500, all different, so a copy to the
    // wrong index would show.
    for (int i = 0; i < 5; ++i)
        u->setValue(outputAt(0).child("eq", i).child("frequency"), 100.0 * (i + 1));
    const QList<QVariant> before = frequencies(*u, outputAt(1));
    Tav::Rux::copyEqValues(*u, outputAt(0), *u, outputAt(1));
    // Five source EQs meet three at the destination: 100, 200 and 300 arrive and the surplus two
    // are dropped, without an exception.
    EXPECT_EQ(frequencies(*u, outputAt(1)), frequencies(*u, outputAt(0)).mid(0, 3));
    // Guards against a destination that already held the expected values, where a copy doing
    // nothing would pass.
    EXPECT_NE(before, frequencies(*u, outputAt(1)));
    u->setValue(outputAt(1).child("eq", 0).child("frequency"), 40.0);
    // The reverse direction has fewer sources than targets. The first three EQs are overwritten
    // with 40, 200 and 300, while 400 and 500 stay as they were.
    Tav::Rux::copyEqValues(*u, outputAt(1), *u, outputAt(0));
    EXPECT_EQ(frequencies(*u, outputAt(0)), (QList<QVariant>{40.0, 200.0, 300.0, 400.0, 500.0}));
}

TEST_F(UserPresetEditing, FiltersCopyByType)
{
    auto u = makeUser(1, 2);
    u->setChildCount(outputAt(0), QStringLiteral("filter"), 2);
    u->setChildCount(outputAt(1), QStringLiteral("filter"), 2);
    setFilter(*u, outputAt(0).child("filter", 0), 1, true, 80.0);
    setFilter(*u, outputAt(0).child("filter", 1), 0, false, 5000.0);
    // The destination holds the two types in the opposite order from the source, so a copy by
    // index would put the values into the wrong filters.
    setFilter(*u, outputAt(1).child("filter", 0), 0, true, 3000.0);
    setFilter(*u, outputAt(1).child("filter", 1), 1, false, 40.0);
    Tav::Rux::copyFilters(*u, outputAt(0), *u, outputAt(1));
    // Source filter 0 has type 1, as has destination filter 1, which therefore takes its active
    // flag and the frequency 80.
    EXPECT_TRUE(u->value(outputAt(1).child("filter", 1).child("active")).toBool());
    EXPECT_DOUBLE_EQ(u->value(outputAt(1).child("filter", 1).child("frequency")).toDouble(), 80.0);
    EXPECT_FALSE(u->value(outputAt(1).child("filter", 0).child("active")).toBool());
    // The inactive type 0 filter hands over its false flag but not its frequency: 3000 remains
    // instead of 5000.
    EXPECT_DOUBLE_EQ(u->value(outputAt(1).child("filter", 0).child("frequency")).toDouble(), 3000.0);

    // No high pass at the destination: the write fails on the missing filter.
    setFilter(*u, outputAt(1).child("filter", 1), 0, false, 40.0);
    EXPECT_THROW(Tav::Rux::copyFilters(*u, outputAt(0), *u, outputAt(1)), Ost::ChildNotFoundError);
}

TEST_F(UserPresetEditing, ChannelAndLimiterValues)
{
    auto u = makeUser(2, 2);
    u->setChildCount(outputAt(0), QStringLiteral("rmslimiter"), 1);
    u->setChildCount(outputAt(0), QStringLiteral("peaklimiter"), 1);
    // These children need a count of 1 on both outputs before their values can be read from one
    // and written to the other.
    for (const char *t : {"impedance", "maxw", "extgain"}) {
        u->setChildCount(outputAt(0), t, 1);
        u->setChildCount(outputAt(1), t, 1);
    }
    u->setChildCount(outputAt(1), QStringLiteral("rmslimiter"), 1);
    u->setChildCount(outputAt(1), QStringLiteral("peaklimiter"), 1);
    u->setValue(outputAt(0).child("gain"), -5.0);
    u->setValue(outputAt(0).child("post-fir-delay"), 96);
    u->setValue(outputAt(0).child("extgain"), 32.0);
    Tav::Rux::copyChannelValues(*u, outputAt(0), *u, outputAt(1));
    Tav::Rux::copyLimiterValues(*u, outputAt(0), *u, outputAt(1));
    EXPECT_DOUBLE_EQ(u->value(outputAt(1).child("gain")).toDouble(), -5.0);
    EXPECT_EQ(u->value(outputAt(1).child("post-fir-delay")).toInt(), 96);
    EXPECT_DOUBLE_EQ(u->value(outputAt(1).child("extgain")).toDouble(), 32.0);
    // An input has no post-FIR delay: skipped.
    Tav::Rux::copyChannelValues(*u, outputAt(0), *u, inputAt(1));
    EXPECT_DOUBLE_EQ(u->value(inputAt(1).child("gain")).toDouble(), -5.0);
    // Unlike the post-FIR delay above, missing limiter nodes are not skipped: the input has none,
    // and the call throws.
    EXPECT_THROW(Tav::Rux::copyLimiterValues(*u, outputAt(0), *u, inputAt(0)), Ost::ChildNotFoundError);
}

TEST_F(UserPresetEditing, LinkedInputsCompareAndEqualise)
{
    auto u = makeUser(2, 1);
    const TIAddr link{"device", "stereo-link", 0};
    // Levels the gain first, so that the surplus EQ is what decides the comparisons that follow.
    u->item(inputAt(1).child("gain"))->setValue(u->value(inputAt(0).child("gain")));
    u->setChildCount(inputAt(0), QStringLiteral("eq"), 3);
    u->setChildCount(inputAt(1), QStringLiteral("eq"), 2);
    u->item(inputAt(0).child("eq", 2).child("active"))->setValue(false);
    u->item(link)->setValue(true);
    // Despite its name the helper returns a bool: true when the link is on and the two inputs
    // differ. A surplus EQ that is inactive does not count as a difference.
    EXPECT_FALSE(Tav::Rux::eqCountOfLinkedInputs(*u, 0));
    u->item(inputAt(0).child("eq", 2).child("active"))->setValue(true);
    // The same surplus EQ counts once it is active.
    EXPECT_TRUE(Tav::Rux::eqCountOfLinkedInputs(*u, 0));
    u->item(link)->setValue(false);
    // With the link off the answer is false, although the active surplus EQ is still there.
    EXPECT_FALSE(Tav::Rux::eqCountOfLinkedInputs(*u, 0));
    u->item(link)->setValue(true);
    u->item(inputAt(0).child("eq", 2).child("active"))->setValue(false);
    // The surplus EQ is inactive again, so the delay alone must turn the result to true.
    u->item(inputAt(1).child("delay"))->setValue(1);
    EXPECT_TRUE(Tav::Rux::eqCountOfLinkedInputs(*u, 0));

    // Input 1 with more EQs: its surplus is switched off.
    u->setChildCount(inputAt(0), QStringLiteral("eq"), 2);
    u->setChildCount(inputAt(1), QStringLiteral("eq"), 4);
    // Activates all four EQs of input 1, so the two beyond input 0's count have a flag that the
    // copy must clear.
    for (int i = 0; i < 4; ++i)
        u->item(inputAt(1).child("eq", i).child("active"))->setValue(true);
    u->item(inputAt(1).child("eq", 0).child("frequency"))->setValue(123.0);
    Tav::Rux::copyEqsBetweenInputs(*u, 0, 1);
    EXPECT_FALSE(u->value(inputAt(1).child("eq", 2).child("active")).toBool());
    EXPECT_FALSE(u->value(inputAt(1).child("eq", 3).child("active")).toBool());
    // The link is still on and input 1 was given a delay of 1 above, so a result of false needs
    // the delay levelled along with the EQs.
    EXPECT_FALSE(Tav::Rux::eqCountOfLinkedInputs(*u, 0));
}

TEST_F(UserPresetEditing, SpecialEqResetAndBaseFilters)
{
    auto b = makePreset(6500, 1);
    b->setChildCount(outputAt(0), QStringLiteral("eq"), 3);
    b->setChildCount(outputAt(0), QStringLiteral("filter"), 3);
    // EQ 2 is marked special and gets a frequency that can be recognised later.
    b->item(outputAt(0).child("eq", 2).child("is-special"))->setValue(true);
    b->item(outputAt(0).child("eq", 2).child("frequency"))->setValue(777.0);
    for (int k = 0; k < 3; ++k) {
        b->item(outputAt(0).child("filter", k).child("is-special"))->setValue(true);
        // The types become 0, 1, 0, so two filters compete for type 0.
        b->item(outputAt(0).child("filter", k).child("filtertype"))->setValue(k == 1 ? 1 : 0);
    }
    auto u = makeUser(1, 1);
    u->setChildCount(outputAt(0), QStringLiteral("eq"), 2);
    // User EQs count through the special EQs of the base, not through all of them: user EQ 0
    // belongs to base EQ 2 and takes its 777.
    Tav::Rux::copySpecialEqs(*u, *b, outputAt(0).child("eq", 0));
    EXPECT_DOUBLE_EQ(u->value(outputAt(0).child("eq", 0).child("frequency")).toDouble(), 777.0);
    const QByteArray before = u->toXml();
    OstTest::LogCapture log;
    // There is no second special EQ for user EQ 1. The call logs one line and leaves the tree as
    // it was, without throwing.
    Tav::Rux::copySpecialEqs(*u, *b, outputAt(0).child("eq", 1));
    EXPECT_EQ(u->toXml(), before);
    EXPECT_EQ(log.count(QStringLiteral("No special EQ")), 1);

    using Pair = QPair<Ost::TreeItem *, Ost::TreeItem *>;
    // Without a context there is no base preset to search, and both pointers are null.
    EXPECT_EQ(Tav::filterItemsUnder(*u, outputAt(0)), Pair(nullptr, nullptr));
    auto context = std::make_shared<Tav::UserPresetContext>();
    u->setContext(context);
    // The items are looked up before the move, which empties b. The pointers stay valid because
    // the move hands over the preset without relocating it.
    Ost::TreeItem *low = b->item(outputAt(0).child("filter", 0));
    Ost::TreeItem *high = b->item(outputAt(0).child("filter", 1));
    context->setBasePreset(std::move(b));
    // The pair holds type 0 first and type 1 second. Filter 2 also has type 0, but the earlier
    // filter 0 is chosen.
    EXPECT_EQ(Tav::filterItemsUnder(*u, outputAt(0)), qMakePair(low, high));
    EXPECT_EQ(Tav::Rux::filterTypeAt(high), 1);
}

namespace {

// The repository with the user-preset mapper, whatever the repository itself maps.
class UserMapperRepository : public Tav::DCRUniversal
{
public:
    using Tav::DCRUniversal::DCRUniversal;
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int presetTypeId) const override
    {
        // Hands out a new mapper for type 6501 and null for the rest, which is what makes the
        // export of type 6502 fail below.
        return presetTypeId == 6501 ? new KyrBin::UserPresetBinaryFileMapper(description(6501)) : nullptr;
    }
};

} // namespace

TEST_F(UserPresetEditing, BinaryRoundTripEqualsTheMappersResult)
{
    const UserMapperRepository repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    auto u = makeUser(2, 2);
    u->setPresetTypeId(6501);
    u->setValue(outputAt(1).child("gain"), -3.33);
    Ost::BinaryConverter converter(&repository);
    // The expected tree is itself a round trip, so whatever the binary form does to -3.33 appears
    // on both sides of the comparison.
    const std::unique_ptr<Ost::DPreset> expected(converter.importPreset(converter.exportPreset(*u)));
    Tav::Rux::setUserPresetType(*u, &repository);
    EXPECT_TRUE(sameTree(*u, *expected));
    // The values are replaced, but the preset keeps the context it had before.
    EXPECT_EQ(u->context(), context);

    auto bad = makePreset(6502);
    bad->setPresetTypeId(6502);
    const QByteArray before = bad->toXml();
    // The export has no mapper for 6502 and throws. The unchanged XML shows that the failure comes
    // before the preset is touched.
    EXPECT_THROW(Tav::Rux::setUserPresetType(*bad, &repository), Ost::TreeExportFailure);
    EXPECT_EQ(bad->toXml(), before);
}
