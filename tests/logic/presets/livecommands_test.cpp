/*
 * Checks which live commands a changed preset item turns into. A plain item gives one command, but
 * a change in a user preset can fan out: its filters are rewritten as EQ slots of the output, and
 * its delay is combined with that of the base preset. Such expansions are marked to be sent as a
 * group. The tests flatten the commands to address, value and flag, and compare them in order.
 */
#include "logic/presets/livecommands.h"

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"
#include "logic/presets/userpresetcontext.h"
#include "logic/presets/userpresets.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/userpresetfixture.h"

#include <ostream>
#include <vector>

using Ost::TIAddr;
using OstTest::in;
using OstTest::outAt;

namespace {

// Holds the parts of a command the tests compare. Equality and stream output let the test library
// compare whole lists and print them readably.
struct Sent
{
    QString address;
    quint32 value;
    bool flag;
    bool operator==(const Sent &o) const
    {
        return address == o.address && value == o.value && flag == o.flag;
    }
};

// It has to stay in the namespace of Sent to be found when a failure is printed. A set flag shows
// as a trailing "+".
std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    return os << qPrintable(s.address) << "=" << s.value << (s.flag ? "+" : "");
}

std::vector<Sent> sent(const Ost::LiveCmdGroup &commands)
{
    std::vector<Sent> out;
    for (const Ost::LiveCmd &c : commands)
        out.push_back({Ost::LiveCmd::address(c).toString(), c.value(), c.flag()});
    return out;
}

class LiveCommands : public OstTest::UserPreset
{
protected:
    // A user preset of the base fixture, its output 3 with four user EQs: user filter 0 on slots 4 and 5.
    std::unique_ptr<Ost::DPreset> makeLinkedUser()
    {
        auto u = makeUser(1);
        u->setPresetTypeId(6501);
        // The context is attached and given its base before adapting, because adaptUserPreset
        // dereferences the base preset.
        userContext = std::make_shared<Tav::UserPresetContext>();
        u->setContext(userContext);
        userContext->setBasePreset(makeBase());
        Tav::Rux::adaptUserPreset(*u, *userContext->basePreset());
        // The four user EQs take slots 0 to 3, which is why the first filter begins at slot 4.
        u->setChildCount(outAt(3), QStringLiteral("eq"), 4);
        return u;
    }
    // Set by makeLinkedUser and kept here so that a test can change or remove the base preset
    // afterwards.
    std::shared_ptr<Tav::UserPresetContext> userContext;
};

} // namespace

TEST_F(LiveCommands, PlainValuesAreOneCommandTextsAGroup)
{
    auto p = makePreset(6500, 1);
    p->setPresetTypeId(6500);
    p->setChildCount(in(0), QStringLiteral("eq"), 4);
    const TIAddr gainAddress = in(0, "eq", 3).child("gain");
    const Tav::DeviceValueList gain = Tav::buildDeviceValueList(gainAddress, *p, true);
    ASSERT_EQ(gain.commands.size(), 1);
    // The last argument has to reach the command unchanged, so both calls pass true.
    EXPECT_EQ(gain.commands.first(), Ost::LiveCmd::fromTreeItem(gainAddress, p.get(), true));
    EXPECT_FALSE(gain.sendAsGroup);

    auto g = makePreset(250, 1);
    const Tav::DeviceValueList name = Tav::buildDeviceValueList(outAt(0, "name"), *g, false);
    ASSERT_EQ(name.commands.size(), 1);
    EXPECT_FALSE(name.commands.first().payload().isEmpty());
    // A text is marked as a group even though it is a single command.
    EXPECT_TRUE(name.sendAsGroup);
}

TEST_F(LiveCommands, UserFiltersBecomeEqSlotCommands)
{
    auto u = makeLinkedUser();
    const TIAddr f = outAt(3, "filter", 0);
    u->setValue(f.child("characteristic"), 2);
    // Order 4 needs two second-order sections and so two slots. With four commands each, plus the
    // changed item's own, that makes nine.
    u->setValue(f.child("order"), 4);
    u->setValue(f.child("active"), true);
    const TIAddr changed = f.child("frequency");
    const Tav::DeviceValueList r = Tav::buildDeviceValueList(changed, *u, false);
    const QString eq4 = QStringLiteral("/device[0]/output[3]/eq[4]/");
    const QString eq5 = QStringLiteral("/device[0]/output[3]/eq[5]/");
    std::vector<Sent> got = sent(r.commands);
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0].address, changed.toString());
    const QStringList tags{"eqtype", "frequency", "quality", "active"};
    for (int i = 0; i < 8; ++i) {
        const Sent &s = got[size_t(i) + 1];
        EXPECT_EQ(s.address, (i < 4 ? eq4 : eq5) + tags.at(i % 4) + "[0]");
        // The flag is set on the commands of a slot except its last one, active.
        EXPECT_EQ(s.flag, i % 4 != 3) << i;
    }
    EXPECT_EQ(got[4].value, 1u);
    EXPECT_EQ(got[8].value, 1u);
    EXPECT_TRUE(r.sendAsGroup);

    // An inactive filter sends no parameters, just active = 0 for both of its slots after the item
    // itself.
    u->setValue(f.child("active"), false);
    got = sent(Tav::buildDeviceValueList(changed, *u, false).commands);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], (Sent{eq4 + "active[0]", 0, false}));
    EXPECT_EQ(got[2], (Sent{eq5 + "active[0]", 0, false}));

    // One first-order section: no quality, the surplus slot switched off.
    u->setValue(f.child("active"), true);
    u->setValue(f.child("order"), 1);
    got = sent(Tav::buildDeviceValueList(changed, *u, false).commands);
    // The item itself, three commands for slot 4 and one for slot 5.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1].address, eq4 + "eqtype[0]");
    EXPECT_TRUE(got[1].value == 0 || got[1].value == 2) << got[1].value;
    EXPECT_TRUE(got[1].flag);
    EXPECT_EQ(got[2].address, eq4 + "frequency[0]");
    EXPECT_EQ(got[3], (Sent{eq4 + "active[0]", 1, false}));
    EXPECT_EQ(got[4], (Sent{eq5 + "active[0]", 0, false}));
}

TEST_F(LiveCommands, PostFirDelayCarriesTheBasePreFirDelay)
{
    const struct
    {
        bool base;
        // The delay is the sum of both parts, capped at 65534: 24 + 48 = 72, while 65534 + 10 is
        // cut. 65000 + 534 hits the cap exactly and must not warn.
        int preFir, postFir, delay;
        bool warned;
    } cases[] = {{true, 24, 48, 72, false},
                 {true, 65534, 10, 65534, true},
                 {true, 65000, 534, 65534, false},
                 {false, 0, 48, 48, false}};
    for (const auto &c : cases) {
        // A new preset and context per case, since the last case removes the base preset.
        auto u = makeLinkedUser();
        if (c.base)
            userContext->basePreset()->item(outAt(2, "pre-fir-delay"))->setValue(c.preFir);
        else
            userContext->setBasePreset(nullptr);
        // Without a base preset the user's delay stands alone, so 48 stays 48.
        u->setValue(outAt(2, "post-fir-delay"), c.postFir);
        OstTest::LogCapture log;
        const Tav::DeviceValueList r = Tav::buildDeviceValueList(outAt(2, "post-fir-delay"), *u, false);
        const std::vector<Sent> got = sent(r.commands);
        ASSERT_EQ(got.size(), 2u);
        // The combined delay goes first; the changed item follows with the user's own value,
        // uncapped and without the base part.
        EXPECT_EQ(got[0], (Sent{"/device[0]/output[2]/delay[0]", quint32(c.delay), false})) << c.preFir;
        EXPECT_EQ(got[1], (Sent{"/device[0]/output[2]/post-fir-delay[0]", quint32(c.postFir), false}));
        EXPECT_EQ(log.count(QStringLiteral("limited")), c.warned ? 1 : 0);
        EXPECT_TRUE(r.sendAsGroup);
    }
}

TEST_F(LiveCommands, EqBandsAddedAndRemoved)
{
    auto p = makePreset(4001);
    p->setChildCount(TIAddr{"device"}, QStringLiteral("input"), 1);
    p->setChildCount(in(0), QStringLiteral("eq"), 2);
    p->setValue(in(0, "eq", 1).child("frequency"), 500.0);
    // The band is addressed relative to its input, and the function joins both parts to the full
    // address.
    const TIAddr child{"eq", 1};
    const QString b = QStringLiteral("/device[0]/input[0]/eq[1]");
    // Any change type other than Add that is tried here sends a single 0 to the band's own address
    // and no values.
    for (Ost::ChangeType removal : {Ost::ChangeType::Remove, Ost::ChangeType::Other})
        EXPECT_EQ(sent(Tav::readEqBand(in(0), removal, child, *p)), (std::vector<Sent>{{b, 0, false}}));
    const std::vector<Sent> added = sent(Tav::readEqBand(in(0), Ost::ChangeType::Add, child, *p));
    ASSERT_EQ(added.size(), 6u);
    // Adding starts with a 1 to the band itself, then sends its five values. The flag stays set
    // until the last command, active.
    EXPECT_EQ(added[0], (Sent{b, 1, true}));
    const QStringList tags{"eqtype", "frequency", "quality", "gain", "active"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(added[size_t(i) + 1].address, b + "/" + tags.at(i) + "[0]");
        EXPECT_EQ(added[size_t(i) + 1].flag, i != 4);
    }
    // Values travel in the encoded form of the item's properties, not as the plain number 500.
    EXPECT_EQ(added[2].value, quint32(p->itemProperties(QStringLiteral("frequency"))->binaryValue(500.0)));
}
