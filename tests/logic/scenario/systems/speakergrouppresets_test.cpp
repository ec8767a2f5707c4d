// A speaker group over beam systems with presets: input gain, the input EQ copied to all and kept in step,
// the beam (FIR sets and algorithm) copied to all, and the two synchronisation states.

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/scenario/systems/speakergroupobject.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using OstTest::builtInRepository;
using OstTest::LogCapture;

namespace {

constexpr int kPresetGroupId = 60;

Ost::TIAddr addr(const QString &text)
{
    return Ost::TIAddr::fromString(text);
}

// Bands count from 0: band(9, "gain") is "/device/input[0]/eq[9]/gain", the last of ten.
Ost::TIAddr band(int b, const QString &field)
{
    return addr(QString("/device/input[0]/eq[%1]/%2").arg(b).arg(field));
}

class GroupPresetTest : public OstTest::SpeakerSystemTest
{
protected:
    // Beam systems with presets of the type (none for type 0), grouped, then connected.
    Tav::SpeakerGroupObject *addBeams(const QList<int> &types)
    {
        QVector<int> ids;
        for (int i = 0; i < types.size(); ++i)
            ids << devices->addSpeakerSystem("acme.line.arr3", QString("B%1").arg(i));
        exec(QString("INSERT INTO device(id, category, name) VALUES (%1, 3, 'Group');").arg(kPresetGroupId));
        for (int id : ids)
            exec("INSERT INTO device_group_devices(group_id, member_id) VALUES (?, ?);", {kPresetGroupId, id});
        manager->reloadAll();
        // The presets are attached after the reload, when the group already exists. Tests of the
        // group preset therefore call connectMembers() once the presets are prepared.
        for (int i = 0; i < types.size(); ++i) {
            auto *beam = qobject_cast<OstTest::FiltersetCountingBeam *>(systemOf(ids.at(i)));
            EXPECT_TRUE(beam);
            if (beam && types.at(i))
                beam->preset = builtInRepository().createPreset(types.at(i), beam);
        }
        return qobject_cast<Tav::SpeakerGroupObject *>(devices->objectAt(devices->rowOfId(kPresetGroupId)));
    }
    static void setBands(Ost::DPreset *preset, int n)
    {
        preset->setChildCount(addr("/device/input[0]"), "eq", n);
    }
    static int bands(Ost::DPreset *preset) { return preset->childCount(addr("/device/input[0]"), "eq"); }
};

} // namespace

// The group has a preset of its own that stands for the input EQ of its members. A whole EQ can be
// written to the group, and a change to the group preset is passed on to the members.
TEST_F(GroupPresetTest, InputEqIsCopiedToAllAndKeptInStep)
{
    Tav::SpeakerGroupObject *group = addBeams({6502, 6502});
    QList<Ost::DPreset *> presets = group->memberPresets();
    ASSERT_EQ(presets.size(), 2);
    setBands(presets[0], 10);
    setBands(presets[1], 12);
    // Active in a band the first member does not have, which puts the two out of step.
    presets[1]->setValue(band(11, "active"), true);
    QSignalSpy changed(group, &Tav::AbstractPersistentObject::somethingChanged);
    group->connectMembers();
    // The members have 10 and 12 bands, and the group preset gets 10.
    EXPECT_EQ(bands(group->groupPreset()), 10);
    EXPECT_FALSE(group->value("calc.eq_sync_state").toBool());
    EXPECT_TRUE(changed.count() >= 2);

    std::unique_ptr<Ost::DPreset> source(builtInRepository().createPreset(6502));
    setBands(source.get(), 10);
    source->setValue(band(3, "gain"), 6.0);
    group->setValue("calc.in.eq", QVariant::fromValue(source.get()));
    // The source has reached the group preset as well as both members.
    for (Ost::DPreset *p : {group->groupPreset(), presets[0], presets[1]})
        EXPECT_EQ(p->value(band(3, "gain")).toDouble(), 6.0);
    // Bands 10 and 11 lie beyond the ten of the source. They are switched off in the longer
    // preset, so they no longer stand in the way of the synchronous state.
    EXPECT_FALSE(presets[1]->value(band(10, "active")).toBool());
    EXPECT_FALSE(presets[1]->value(band(11, "active")).toBool());
    group->connectMembers();
    EXPECT_TRUE(group->value("calc.eq_sync_state").toBool());

    // A shorter source leaves the group's further bands alone.
    group->groupPreset()->setValue(band(9, "gain"), -3.0);
    // The shorter source has bands 0 to 7, so the gain just set in band 9 is out of its reach.
    std::unique_ptr<Ost::DPreset> shorter(builtInRepository().createPreset(6502));
    setBands(shorter.get(), 8);
    shorter->setValue(band(3, "gain"), 2.0);
    {
        LogCapture log;
        group->setValue("calc.in.eq", QVariant::fromValue(shorter.get()));
    }
    EXPECT_EQ(presets[0]->value(band(3, "gain")).toDouble(), 2.0);
    EXPECT_EQ(group->groupPreset()->value(band(9, "gain")).toDouble(), -3.0);
    // The edit of the group preset itself was mirrored.
    EXPECT_EQ(presets[1]->value(band(9, "gain")).toDouble(), -3.0);
}

// With a preset missing there is nothing to compare. Both states read true, no change of the EQ
// state is announced and the group preset has no bands, although the first member has four.
TEST_F(GroupPresetTest, AMemberWithoutPresetMakesBothStatesTrue)
{
    Tav::SpeakerGroupObject *group = addBeams({6502, 0});
    setBands(group->memberPresets().at(0), 4);
    QSignalSpy changed(group, &Tav::AbstractPersistentObject::somethingChanged);
    group->connectMembers();
    EXPECT_TRUE(group->value("calc.eq_sync_state").toBool());
    EXPECT_TRUE(group->value("calc.beam_sync_state").toBool());
    for (const QList<QVariant> &call : changed)
        EXPECT_NE(call.at(0).toString(), "calc.eq_sync_state");
    EXPECT_EQ(bands(group->groupPreset()), 0);
}

TEST_F(GroupPresetTest, BeamIsCopiedWithItsAlgorithm)
{
    Tav::SpeakerGroupObject *group = addBeams({252, 252});
    const QList<Ost::DPreset *> presets = group->memberPresets();
    const QList<Ost::TIAddr> firs = presets[0]->addressesOf(Ost::TIAddr::patternsFromString("/device/output[*]/fir"));
    ASSERT_FALSE(firs.isEmpty());
    std::unique_ptr<Ost::DPreset> source(builtInRepository().createPreset(252));
    // These fractions are exact in binary, so the copied taps can be compared without a tolerance.
    const QVector<float> taps{0.5f, -0.25f, 0.125f};
    const struct
    {
        int algorithm;
        int expected;
        int filterState;
    } cases[] = {{3, 3, 0}, {5, 4, 3}};
    // Algorithm 3 is taken over as it is, while 5 arrives as 4 and gives another filter state. The
    // second round also shows that a later beam replaces the earlier one.
    for (const auto &c : cases) {
        source->setValue(addr("/device/algorithm-id"), c.algorithm);
        source->setValue(firs.first(), QVariant::fromValue(taps));
        group->setValue("calc.beam", QVariant::fromValue(source.get()));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(presets[i]->value(firs.first()).value<QVector<float>>(), taps);
            EXPECT_EQ(presets[i]->value(addr("/device/algorithm-id")).toInt(), c.expected);
            EXPECT_EQ(presets[i]->value(addr("/device/algorithm-version")).toInt(), 0);
            EXPECT_EQ(group->memberSystems().at(i)->filterState(), c.filterState);
        }
    }
    EXPECT_TRUE(group->computeBeamSyncState());
    // A NaN is not equal even to itself. The beams therefore count as out of step with a NaN in
    // one member, and still do when both hold the same taps.
    presets[1]->setValue(firs.first(), QVariant::fromValue(QVector<float>{0.5f, std::nanf(""), 0.125f}));
    EXPECT_FALSE(group->computeBeamSyncState());
    presets[0]->setValue(firs.first(), QVariant::fromValue(QVector<float>{0.5f, std::nanf(""), 0.125f}));
    EXPECT_FALSE(group->computeBeamSyncState());
}

TEST_F(GroupPresetTest, InputGainOfAllMembers)
{
    Tav::SpeakerGroupObject *group = addBeams({252, 252});
    const Ost::TIAddr gain = addr("/device/input[0]/gain");
    // Makes sure that this preset type has an input gain, without which the checks below would say
    // nothing.
    ASSERT_TRUE(group->memberPresets().at(0)->contains(gain));
    group->setValue("calc.in.gain", -4.0);
    for (Ost::DPreset *p : group->memberPresets())
        EXPECT_EQ(p->value(gain).toDouble(), -4.0);
    EXPECT_EQ(group->value("calc.in.gain").toDouble(), -4.0);
    // Members at -4 and -2 have no common gain, so the group reports an invalid value and not one
    // of the two.
    group->memberPresets().at(1)->setValue(gain, -2.0);
    EXPECT_FALSE(group->value("calc.in.gain").isValid());
}
