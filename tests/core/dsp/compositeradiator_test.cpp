/*
 * Compares CompositeRadiator with single PistonRadiators of the same size and with power ratios
 * worked out by hand. Responses of members add up after their own placement and filter are
 * applied, and the composite's gain scales the sum. Headroom is 10·log10 of the power limit over
 * the summed squared magnitudes of the filtered excitation. The remaining tests follow the
 * environment through nested composites and check who owns the members after cloning, moving and
 * taking.
 */
#include "core/dsp/compositeradiator.h"
#include "core/dsp/gaindelayphasefilter.h"
#include "core/dsp/measuredfilter.h"
#include "core/dsp/pistonradiator.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Ost;

namespace {
using boost::math::double_constants::two_pi;

std::shared_ptr<GainDelayPhaseFilter> gainFilter(double gain)
{
    auto f = std::make_shared<GainDelayPhaseFilter>();
    f->gain = gain;
    return f;
}

std::shared_ptr<MeasuredFilter> excitation(CxFloatVector values)
{
    FrequencyGrid g;
    // Read the size before values is moved from below. The step does not enter the expected
    // headrooms, which are plain sums over the bins.
    g.binCount = values.size();
    g.step = 10.0;
    return std::make_shared<MeasuredFilter>(std::move(values), g);
}

std::unique_ptr<PistonRadiator> piston(std::optional<double> limit = std::nullopt)
{
    // The size 0.1 must equal that of the reference pistons, or the response comparisons no longer
    // hold.
    auto p = std::make_unique<PistonRadiator>(0.1);
    p->powerLimit = limit;
    return p;
}

const std::vector<double> kRadiatorOmegas{two_pi * 100, two_pi * 1000, two_pi * 5000};
} // namespace

TEST(RadiatorHeadroom, PowerLimitAgainstExcitationAndFilter)
{
    auto x = excitation({{1.0f, 0.0f}, {0.0f, 2.0f}, {3.0f, 4.0f}}); // Σ|X|² = 30
    auto p = piston();
    EXPECT_FALSE(p->headroomDb(*x).has_value());
    p->powerLimit = 300.0;
    // 10·log10(300 / 30) = 10 dB.
    EXPECT_NEAR(*p->headroomDb(*x), 10.0, 1e-12);
    p->setFilter(gainFilter(2.0));
    // A linear gain of 2 quadruples the power to 120, which leaves about 3.98 dB.
    EXPECT_NEAR(*p->headroomDb(*x), 10.0 * std::log10(300.0 / 120.0), 1e-12);
    // An all-zero excitation leaves infinite headroom.
    EXPECT_EQ(*p->headroomDb(*excitation(CxFloatVector(4))), std::numeric_limits<double>::infinity());
}

TEST(CompositeRadiator, EmptyComposite)
{
    const CompositeRadiator c;
    EXPECT_EQ(c.gain(), 1.0);
    const CxDoubleVector r = c.response(kRadiatorOmegas, {1.0, 0.0, 0.0});
    ASSERT_EQ(r.size(), kRadiatorOmegas.size());
    for (const auto &v : r)
        EXPECT_EQ(v, std::complex<double>(0.0, 0.0));
    // Without members there is no minimum to give, so the result is empty, not infinite.
    EXPECT_FALSE(c.minimumOfMembers(*excitation({{1.0f, 0.0f}})).has_value());
    EXPECT_FALSE(c.headroomDb(*excitation({{1.0f, 0.0f}})).has_value());
}

TEST(CompositeRadiator, MembersAddAndGainScales)
{
    CompositeRadiator c;
    c.addRadiator(piston());
    c.addRadiator(piston());
    const PistonRadiator one(0.1);
    const Point at{3.0, 1.0, -0.5};
    const CxDoubleVector single = one.response(kRadiatorOmegas, at);
    CxDoubleVector both = c.response(kRadiatorOmegas, at);
    for (std::size_t i = 0; i < kRadiatorOmegas.size(); ++i)
        EXPECT_NEAR(std::abs(both[i] - 2.0 * single[i]), 0.0, 1e-12 * std::abs(single[i]));
    // -6.0206 dB is a factor of 0.5 to within rounding, so two equal members come out as loud as
    // one. The rounded decibel value is the reason for the wider tolerance of 1e-5.
    c.setGainDb(-6.0206);
    both = c.response(kRadiatorOmegas, at);
    for (std::size_t i = 0; i < kRadiatorOmegas.size(); ++i)
        EXPECT_NEAR(std::abs(both[i] / single[i]), 1.0, 1e-5);
    // The axis form gives the same at the axis' edges.
    const LogBandAxis axis(5, 0, 3);
    const CxDoubleVector onAxis = c.response(axis, at);
    const CxDoubleVector onList = c.response(axis.edges, at);
    EXPECT_EQ(onAxis, onList);
}

TEST(CompositeRadiator, MemberPlacementAndFilterApply)
{
    CompositeRadiator c;
    auto member = piston();
    member->placement = Placement(0.0, 0.0, 0.0, {1.0, 0.0, 0.0}, false);
    member->setFilter(gainFilter(3.0));
    c.addRadiator(std::move(member));
    // The composite itself is moved and its members follow.
    c.placement = Placement(0.0, 0.0, 0.0, {0.0, 2.0, 0.0}, false);
    const PistonRadiator ref(0.1);
    const CxDoubleVector r = c.response(kRadiatorOmegas, {3.0, 2.0, 0.0});
    // The offsets add up: the member sits at (1, 2, 0), so the point (3, 2, 0) is (2, 0, 0) as
    // seen from it.
    const CxDoubleVector expected = ref.response(kRadiatorOmegas, {2.0, 0.0, 0.0});
    for (std::size_t i = 0; i < kRadiatorOmegas.size(); ++i)
        EXPECT_NEAR(std::abs(r[i] - 3.0 * expected[i]), 0.0, 1e-12);
}

TEST(CompositeRadiator, MinimumOfMembers)
{
    auto x = excitation({{1.0f, 0.0f}}); // Σ|X|² = 1
    CompositeRadiator c;
    c.addRadiator(piston(100.0)); // 20 dB
    c.addRadiator(piston(10.0));  // 10 dB
    EXPECT_NEAR(*c.minimumOfMembers(*x), 10.0, 1e-12);
    // Without a limit of its own the composite falls back to the smallest member headroom.
    EXPECT_NEAR(*c.headroomDb(*x), 10.0, 1e-12);
    // A limit of its own takes precedence over the members.
    c.powerLimit = 1000.0;
    EXPECT_NEAR(*c.headroomDb(*x), 30.0, 1e-12);
    // Cleared again so that the composite's own limit plays no part in what follows.
    c.powerLimit.reset();
    // One member without a limit makes the whole minimum unknown.
    c.addRadiator(piston());
    EXPECT_FALSE(c.minimumOfMembers(*x).has_value());
    // Nested composites recurse.
    CompositeRadiator outer;
    auto inner = std::make_unique<CompositeRadiator>();
    inner->addRadiator(piston(1.0));
    outer.addRadiator(std::move(inner));
    outer.addRadiator(piston(1000.0));
    // The inner piston gives 10·log10(1) = 0 dB and the outer one 30 dB, so the nested value wins.
    EXPECT_NEAR(*outer.minimumOfMembers(*x), 0.0, 1e-12);
}

TEST(CompositeRadiator, EnvironmentReachesNestedMembers)
{
    CompositeRadiator outer;
    auto inner = std::make_unique<CompositeRadiator>();
    inner->addRadiator(piston());
    // Taken before the move, since inner is null afterwards; outer then owns the object and keeps
    // the pointer valid.
    auto *innerRaw = inner.get();
    outer.addRadiator(std::move(inner));
    EXPECT_EQ(innerRaw->environment(), outer.environment());
    EXPECT_EQ(innerRaw->members()[0]->environment(), outer.environment());

    auto air = std::make_shared<RadiatorEnvironment>(30.0);
    outer.setEnvironment(air);
    // Setting the environment later must also reach members that were added before.
    EXPECT_EQ(innerRaw->members()[0]->environment(), air);
}

TEST(CompositeRadiator, CopiesCloneMembersAndTakeEmpties)
{
    CompositeRadiator c;
    c.addRadiator(piston(5.0));
    c.setGainDb(6.0);
    const auto copy = c.clone();
    const auto *cc = dynamic_cast<const CompositeRadiator *>(copy.get());
    ASSERT_NE(cc, nullptr);
    ASSERT_EQ(cc->members().size(), 1u);
    // The clone has member objects of its own, while the environment checked next is shared.
    EXPECT_NE(cc->members()[0].get(), c.members()[0].get());
    EXPECT_EQ(cc->environment(), c.environment());
    EXPECT_EQ(cc->response(kRadiatorOmegas, {2.0, 0.0, 0.0}), c.response(kRadiatorOmegas, {2.0, 0.0, 0.0}));

    // The comparisons with c come before this line because its members are gone after the move.
    CompositeRadiator moved(std::move(c));
    EXPECT_EQ(moved.members().size(), 1u);
    EXPECT_NEAR(moved.gain(), std::pow(10.0, 6.0 / 20.0), 1e-12);
    // Ownership passes to the returned container and the composite is left empty.
    auto taken = moved.takeRadiators();
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_TRUE(moved.members().empty());
}
