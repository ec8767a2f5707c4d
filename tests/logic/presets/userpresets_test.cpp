/*
 * Exercises the rules a user preset keeps while it is edited and its exchange with a base preset.
 * The first tests edit values and child counts and look at mirroring over stereo links, refused
 * values, adapted filter orders and start gains. The later ones follow one path: adaptUserPreset
 * gives the user tree the shape the base calls for, verifyStructure compares the two, and
 * applyToBasePreset and restoreDefaultValues carry values in opposite directions. Adapting has to
 * come first, since both copies reject trees whose structures do not match.
 */
#include "logic/presets/userpresets.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresetdescription.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/userpresetfixture.h"

#include <QRegularExpression>

using Ost::TIAddr;

using OstTest::in;
using OstTest::kDevice;
using OstTest::outAt;
using OstTest::UserPreset;

// Link i joins inputs i and i + 1. An edit through DPreset::setValue is repeated on the directly
// linked neighbours and goes no further.
TEST_F(UserPreset, StereoLinksMirrorInputEditsOneStepEachWay)
{
    struct Case
    {
        bool link0, link1;
        int edited;
        QList<bool> changed;
    };
    // With both links on, editing input 1 reaches 0 and 2, but editing input 0 stops at 1: the
    // mirrored write does not start another one. In the last case link 1 does not concern input 0,
    // so it changes alone.
    const Case cases[] = {{true, false, 1, {true, true, false}},
                          {true, true, 1, {true, true, true}},
                          {true, true, 0, {true, true, false}},
                          {false, true, 0, {true, false, false}}};
    for (const Case &c : cases) {
        auto u = makeUser(3);
        // The links are set on the items, and the edit under test below goes through the preset,
        // where mirroring takes place.
        u->item(TIAddr{"device", "stereo-link", 0})->setValue(c.link0);
        u->item(TIAddr{"device", "stereo-link", 1})->setValue(c.link1);
        const double before = u->value(in(2, "gain")).toDouble();
        EXPECT_TRUE(u->setValue(in(c.edited, "gain"), -6.0));
        // The exact comparison with -6.0 tells edited from untouched inputs, which relies on no
        // input starting at that gain.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(u->value(in(i, "gain")).toDouble() == -6.0, c.changed.at(i)) << c.edited << " " << i;
        Q_UNUSED(before);
    }

    // The neighbour lacks the EQ: only the edited input changes.
    auto u = makeUser(2);
    u->item(TIAddr{"device", "stereo-link", 0})->setValue(true);
    u->setChildCount(in(1), QStringLiteral("eq"), 3);
    EXPECT_TRUE(u->setValue(in(1, "eq", 2).child("frequency"), 250.0));
    EXPECT_DOUBLE_EQ(u->value(in(1, "eq", 2).child("frequency")).toDouble(), 250.0);
    // Once input 0 has an EQ 2 as well, the same kind of edit reaches it.
    u->setChildCount(in(0), QStringLiteral("eq"), 3);
    EXPECT_TRUE(u->setValue(in(1, "eq", 2).child("frequency"), 400.0));
    EXPECT_DOUBLE_EQ(u->value(in(0, "eq", 2).child("frequency")).toDouble(), 400.0);
}

TEST_F(UserPreset, RefusedValuesChangeNoInputAndNoOutput)
{
    auto u = makeUser(2);
    // The link is on so that a refused edit on one input would also show if it had reached the
    // other.
    u->item(TIAddr{"device", "stereo-link", 0})->setValue(true);
    u->setChildCount(in(0), QStringLiteral("eq"), 1);
    u->setChildCount(in(1), QStringLiteral("eq"), 1);
    u->setChildCount(outAt(0), QStringLiteral("eq"), 1);
    // The limit is read from the description, so the refused gain stays one above it if the range
    // changes.
    const double maxGain = u->description()->valueRange(QStringLiteral("gain")).second;
    const std::pair<TIAddr, QVariant> refused[] = {{in(1, "delay"), 70000},
                                                   {in(1, "delay"), 65535},
                                                   {in(0, "eq").child("eqtype"), 11},
                                                   {in(1, "gain"), maxGain + 1.0},
                                                   {outAt(0, "eq").child("eqtype"), 11},
                                                   {outAt(0, "post-fir-delay"), 70000}};
    for (const auto &r : refused) {
        const QByteArray before = u->toXml();
        EXPECT_THROW(u->setValue(r.first, r.second), Ost::IllegalItemData) << qPrintable(r.first.toString());
        // Comparing the whole XML proves that a refused value leaves neither the edited channel
        // nor its linked neighbour changed.
        EXPECT_EQ(u->toXml(), before);
    }
    // The highest delay accepted is 65534, as 65535 is in the refused list. The accepted value is
    // mirrored to input 0.
    EXPECT_TRUE(u->setValue(in(1, "delay"), 65534));
    EXPECT_EQ(u->value(in(0, "delay")).toInt(), 65534);
}

TEST_F(UserPreset, CharacteristicAdaptsTheOrderAndNewInputsStartLow)
{
    auto u = makeUser(2);
    u->setChildCount(outAt(0), QStringLiteral("filter"), 1);
    const TIAddr f = outAt(0, "filter");
    // Choosing a characteristic can move the order: 3 becomes 4 under characteristic 3, and 12
    // becomes 10 under characteristic 1. Orders that already fit, 3 under 2 and 10 under 1, are
    // kept.
    const struct
    {
        int order, characteristic, expected;
    } cases[] = {{3, 3, 4}, {12, 1, 10}, {3, 2, 3}, {10, 1, 10}};
    for (const auto &c : cases) {
        // The start order goes directly to the item. The following setValue on the characteristic
        // is the step that triggers the adaptation.
        u->item(f.child("order"))->setValue(c.order);
        u->setValue(f.child("characteristic"), c.characteristic);
        EXPECT_EQ(u->value(f.child("order")).toInt(), c.expected) << c.order << " " << c.characteristic;
    }

    // The stereo link is not on here, otherwise the second edit would overwrite -3 with -10.
    u->setValue(in(0, "gain"), -3.0);
    u->setValue(in(1, "gain"), -10.0);
    u->setChildCount(kDevice, QStringLiteral("input"), 4);
    EXPECT_EQ(u->valuesAt(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "gain"})),
              (QList<QVariant>{-3.0, -10.0, -48.0, -48.0}));
    // Input 3 gets a gain other than -48 before it is removed.
    u->setValue(in(3, "gain"), -1.0);
    u->setChildCount(kDevice, QStringLiteral("input"), 2);
    EXPECT_EQ(u->valuesAt(TIAddr::pattern({"device", "input", TIAddr::AnyIndex{}, "gain"})),
              (QList<QVariant>{-3.0, -10.0}));
    // A removed input leaves nothing behind: growing the list again gives the start gain of -48.
    u->setChildCount(kDevice, QStringLiteral("input"), 3);
    EXPECT_EQ(u->value(in(2, "gain")).toDouble(), -48.0);
}

TEST_F(UserPreset, BaseReferenceAndDefaultName)
{
    auto u = makeUser(1);
    Tav::Rux::setBasePresetName(*u, QStringLiteral("Venue"), 7);
    EXPECT_EQ(u->value(TIAddr{"device", "base", "name"}).toString(), QStringLiteral("Venue"));
    // Only the number 7 was given. The other two parts of the index read back as 0.
    const Ost::PresetInfoList::Index index = Tav::basePresetIndex(*u);
    EXPECT_EQ(index.index, 7);
    EXPECT_EQ(index.up, 0);
    EXPECT_EQ(index.bank, 0);
    // The digits vary, so just the shape is tested: three two-digit groups joined by dashes, a
    // space, then two joined by a colon.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Preset \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                    .match(Tav::Rux::defaultUserPresetName())
                    .hasMatch());
}

TEST_F(UserPreset, AdaptingGivesTheBasesShapeAndVerifies)
{
    auto b = makeBase();
    // Starts with three inputs against the base's two, so adapting must also remove channels.
    auto u = makeUser(3);
    Tav::Rux::adaptUserPreset(*u, *b);
    EXPECT_EQ(u->childCount(kDevice, QStringLiteral("input")), 2);
    EXPECT_EQ(u->childCount(kDevice, QStringLiteral("stereo-link")), 1);
    EXPECT_EQ(u->childCount(kDevice, QStringLiteral("output")), 4);
    // The user preset gets one EQ for each special EQ of the base: input 0 has two EQs there, one
    // of them special.
    EXPECT_EQ(u->childCount(in(0), QStringLiteral("eq")), 1);
    // Output 1 is not marked special in the base, which makes it inactive in the user preset. The
    // others are active.
    EXPECT_FALSE(u->value(outAt(1, "active")).toBool());
    EXPECT_TRUE(u->value(outAt(0, "active")).toBool());
    // These five children follow the base's limiter-configurable flag: none on output 1, one on
    // output 2.
    for (const char *tag : {"peaklimiter", "rmslimiter", "impedance", "maxw", "extgain"}) {
        EXPECT_EQ(u->childCount(outAt(1), tag), 0) << tag;
        EXPECT_EQ(u->childCount(outAt(2), tag), 1) << tag;
    }
    // Again the special ones are counted: two of three EQs on output 2, and two of three filters
    // on output 3.
    EXPECT_EQ(u->childCount(outAt(2), QStringLiteral("eq")), 2);
    EXPECT_EQ(u->childCount(outAt(3), QStringLiteral("filter")), 2);
    // An empty text means no mismatch. A null QString compares equal to an empty one.
    EXPECT_EQ(Tav::Rux::verifyStructure(*u, *b), QString());
}

TEST_F(UserPreset, VerifyReportsTheFirstMismatchInOrder)
{
    const QString o2 = QStringLiteral(" on /device[0]/output[2]");
    const struct
    {
        // Each damage is applied to a freshly adapted preset and breaks one rule, except the case
        // that removes two limiters at once.
        std::function<void(Ost::DPreset &)> damage;
        QString text;
    } cases[] = {
        {[](Ost::DPreset &u) { u.setChildCount(kDevice, QStringLiteral("input"), 3); },
         "Input number mismatch"},
        {[](Ost::DPreset &u) { u.setChildCount(kDevice, QStringLiteral("output"), 3); },
         "Output number mismatch"},
        {[](Ost::DPreset &u) { u.setChildCount(in(0), QStringLiteral("eq"), 0); },
         "EQ number mismatch on /device[0]/input[0]"},
        {[](Ost::DPreset &u) { u.item(outAt(2, "active"))->setValue(false); }, "active/user mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(2), QStringLiteral("eq"), 1); },
         "EQ number mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(2), QStringLiteral("filter"), 1); },
         "Filter number mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(2), QStringLiteral("rmslimiter"), 0); },
         "nRmslimiter mismatch" + o2},
        {[](Ost::DPreset &u) {
             // With both limiters missing the peak limiter is reported, which fixes the order of
             // the checks: peak before RMS, and just the first mismatch in the text.
             u.setChildCount(outAt(2), QStringLiteral("rmslimiter"), 0);
             u.setChildCount(outAt(2), QStringLiteral("peaklimiter"), 0);
         },
         "nPeaklimiter mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(2), QStringLiteral("impedance"), 0); },
         "nImpedance mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(2), QStringLiteral("maxw"), 0); },
         "nMaxw mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(2), QStringLiteral("extgain"), 0); },
         "nExtgain mismatch" + o2},
        {[](Ost::DPreset &u) { u.setChildCount(outAt(1), QStringLiteral("extgain"), 1); },
         "nExtgain mismatch on /device[0]/output[1]"},
    };
    auto b = makeBase();
    for (const auto &c : cases) {
        // A new user preset for each case keeps the damages from adding up. The base can be
        // shared.
        auto u = makeUser(1);
        Tav::Rux::adaptUserPreset(*u, *b);
        c.damage(*u);
        EXPECT_EQ(Tav::Rux::verifyStructure(*u, *b), "verifyStructure: " + c.text);
    }
}

// EQs and filters are matched by their rank among the special ones of the base. On output 2 the
// base EQs 0 and 2 are special, so user EQ 1 stands for base EQ 2.
TEST_F(UserPreset, ApplyAndRestoreCopyInTheirDirections)
{
    auto b = makeBase();
    auto u = makeUser(1);
    Tav::Rux::adaptUserPreset(*u, *b);
    u->setValue(outAt(2, "eq", 1).child("frequency"), 250.0);
    u->setValue(outAt(0, "gain"), -7.0);
    u->setValue(outAt(3, "filter", 1).child("frequency"), 3000.0);
    u->setValue(outAt(0, "impedance"), 8.0);
    // Kept to show that applying passes over base EQ 1, which is not special.
    const double secondBefore = b->value(outAt(2, "eq", 1).child("frequency")).toDouble();
    Tav::Rux::applyToBasePreset(*u, *b);
    EXPECT_DOUBLE_EQ(b->value(outAt(2, "eq", 2).child("frequency")).toDouble(), 250.0);
    EXPECT_DOUBLE_EQ(b->value(outAt(2, "eq", 1).child("frequency")).toDouble(), secondBefore);
    // The same matching for filters: on output 3 the base filters 0 and 2 are special, so user
    // filter 1 lands in base filter 2.
    EXPECT_DOUBLE_EQ(b->value(outAt(3, "filter", 2).child("frequency")).toDouble(), 3000.0);
    EXPECT_DOUBLE_EQ(b->value(outAt(0, "gain")).toDouble(), -7.0);
    EXPECT_DOUBLE_EQ(b->value(outAt(0, "impedance")).toDouble(), 8.0);

    // Restoring into a fresh user preset gives the values back.
    auto r = makeUser(1);
    // The fresh preset needs the base's shape before restoring, or the structure check would
    // throw.
    Tav::Rux::adaptUserPreset(*r, *b);
    Tav::Rux::restoreDefaultValues(*r, *b);
    EXPECT_DOUBLE_EQ(r->value(outAt(2, "eq", 1).child("frequency")).toDouble(), 250.0);
    EXPECT_DOUBLE_EQ(r->value(outAt(3, "filter", 1).child("frequency")).toDouble(), 3000.0);
    EXPECT_DOUBLE_EQ(r->value(outAt(0, "gain")).toDouble(), -7.0);
    EXPECT_DOUBLE_EQ(r->value(outAt(0, "impedance")).toDouble(), 8.0);
}

TEST_F(UserPreset, RestoreDoesNotMirrorWhileCopying)
{
    auto s = makeBase();
    // The two gains differ although the link is on. If the copy mirrored its writes, -20 for input
    // 1 would also replace the -10 of input 0.
    s->item(in(0, "gain"))->setValue(-10.0);
    s->item(in(1, "gain"))->setValue(-20.0);
    s->item(TIAddr{"device", "stereo-link", 0})->setValue(true);
    auto u = makeUser(1);
    Tav::Rux::adaptUserPreset(*u, *s);
    // The link is on before the restore starts, so mirroring would be possible from the first
    // value copied.
    u->item(TIAddr{"device", "stereo-link", 0})->setValue(true);
    Tav::Rux::restoreDefaultValues(*u, *s);
    EXPECT_DOUBLE_EQ(u->value(in(0, "gain")).toDouble(), -10.0);
    EXPECT_DOUBLE_EQ(u->value(in(1, "gain")).toDouble(), -20.0);
    // Whatever the restore does to avoid mirroring, the link must be on again afterwards.
    EXPECT_TRUE(u->value(TIAddr{"device", "stereo-link", 0}).toBool());
}

TEST_F(UserPreset, MismatchesFailApplyingAndRestoring)
{
    auto b = makeBase();
    auto u = makeUser(1);
    Tav::Rux::adaptUserPreset(*u, *b);
    // Three inputs against two in the base fail the check at the start of either call, before
    // applying has changed the base.
    u->setChildCount(kDevice, QStringLiteral("input"), 3);
    const QByteArray before = b->toXml();
    // A try block is used because the message is compared too. ADD_FAILURE is reached only if
    // nothing was thrown.
    try {
        Tav::Rux::applyToBasePreset(*u, *b);
        ADD_FAILURE();
    } catch (const Tav::Rux::UserPresetError &e) {
        EXPECT_STREQ(e.what(), "applyToBasePreset failed due to preset structure mismatch");
    }
    EXPECT_EQ(b->toXml(), before);
    try {
        Tav::Rux::restoreDefaultValues(*u, *b);
        ADD_FAILURE();
    } catch (const Tav::Rux::UserPresetError &e) {
        EXPECT_STREQ(e.what(), "restoreDefaultValues failed due to preset structure mismatch");
    }

    // With the input count right again, the EQ counts below get past that first check and fail
    // later, with other errors.
    u->setChildCount(kDevice, QStringLiteral("input"), 2);
    // One user EQ against two special ones in the base: the second has no partner, and the lookup
    // of the missing child throws.
    u->setChildCount(outAt(2), QStringLiteral("eq"), 1);
    EXPECT_THROW(Tav::Rux::applyToBasePreset(*u, *b), Ost::ChildNotFoundError);
    // One EQ too many is a UserPresetError with both counts in its text, which speaks of filters
    // although EQs are meant here.
    u->setChildCount(outAt(2), QStringLiteral("eq"), 3);
    try {
        Tav::Rux::applyToBasePreset(*u, *b);
        ADD_FAILURE();
    } catch (const Tav::Rux::UserPresetError &e) {
        EXPECT_STREQ(e.what(), "UP has 3 filters, 2 expected");
    }
}

TEST_F(UserPreset, BiquadSlotsOfUserFilters)
{
    auto u = makeUser(1);
    // Without a base preset in the context the result is empty.
    EXPECT_TRUE(Tav::Rux::userFilterBiquadSlots(*u, outAt(3, "filter", 0)).isEmpty());
    auto context = std::make_shared<Tav::UserPresetContext>();
    u->setContext(context);
    context->setBasePreset(makeBase());
    Tav::Rux::adaptUserPreset(*u, *context->basePreset());
    // Three user EQs occupy slots 0 to 2, so the filters begin at slot 3.
    u->setChildCount(outAt(3), QStringLiteral("eq"), 3);
    // One slot covers two orders. The first special filter has max-order 4 and takes slots 3 and
    // 4, the next has max-order 6 and takes 5 to 7. The third does not exist and gets none.
    EXPECT_EQ(Tav::Rux::userFilterBiquadSlots(*u, outAt(3, "filter", 0)), (QVector<int>{3, 4}));
    EXPECT_EQ(Tav::Rux::userFilterBiquadSlots(*u, outAt(3, "filter", 1)), (QVector<int>{5, 6, 7}));
    EXPECT_TRUE(Tav::Rux::userFilterBiquadSlots(*u, outAt(3, "filter", 2)).isEmpty());
}
