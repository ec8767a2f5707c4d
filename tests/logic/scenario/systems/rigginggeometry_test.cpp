// The rigging geometry of a loudspeaker system: mapped points, centre of gravity, pin-point choice, hanging
// angle, and how they follow count changes; placements come from a hook.

#include "logic/scenario/systems/componentplacements.h"
#include "tests/core/dsp/radiatortestsupport.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <cmath>

using OstTest::frameF;
using OstTest::partA;

namespace {

// The tests shape their case from two sides: they edit the library's descriptions in place, and
// they replace the computed placements by a hook, so that the expected geometry can be worked out
// by hand.
class RiggingGeometryTest : public OstTest::SpeakerSystemTest
{
protected:
    void TearDown() override
    {
        // The hook is set through a free function and not held by the fixture, so it would stay in
        // force for later tests. It is emptied before the base class takes down the objects it is
        // called with.
        Tav::setComponentPlacementsHook({});
        SpeakerSystemTest::TearDown();
    }
    // An array F, A, A, A.
    Tav::LoudspeakerSystemObject *addArray() { return systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr")); }
    // Component i at (step * i, 0, 0), not turned.
    static void placeInARow(double step)
    {
        // The step is captured by value because the hook runs long after this function has
        // returned. The loop asks for the current component count on each call, so the row stays
        // complete when a test changes that count.
        Tav::setComponentPlacementsHook([step](Tav::LoudspeakerSystemObject *system) {
            QVector<Ost::Placement> placements;
            for (int i = 0; i < system->componentCount(); ++i)
                placements.append(Ost::Placement(0.0, 0.0, 0.0, {step * i, 0.0, 0.0}, false));
            return placements;
        });
    }
    // This is a reference into the library's own table, so an edit is seen by systems that already
    // exist as well as by those added later.
    Tav::FrameDescription &frame() { return OstTest::SpeakerLibraryTables::frames(*speakers)[frameF]; }
    Tav::SpeakerComponentDescription &cabinetA()
    {
        return OstTest::SpeakerLibraryTables::components(*speakers)[partA];
    }
};

} // namespace

TEST_F(RiggingGeometryTest, PointInFrontAndTransformFollowPositionAndDirection)
{
    Tav::LoudspeakerSystemObject *system = addArray();
    system->setValue("ls.pos_x", 1.0);
    system->setValue("ls.pos_y", 1.0);
    system->setValue("ls.dir_phi", 90.0);
    // QLineF counts angles counter-clockwise with y pointing down, so 90 degrees lead to smaller
    // y: from (1, 1) a length of 2 ends at (1, -1).
    const QLineF line = system->pointInFront(2.0);
    EXPECT_EQ(line.p1(), QPointF(1.0, 1.0));
    EXPECT_NEAR(line.p2().x(), 1.0, 1e-12);
    EXPECT_NEAR(line.p2().y(), -1.0, 1e-12);
    // The transform turns the other way in y. The point one unit ahead is turned to (0, 1) and
    // then moved by the position, which gives (1, 2).
    const QVector3D front = system->transform().map(QVector3D(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(front.x(), 1.0f, 1e-6f);
    EXPECT_NEAR(front.y(), 2.0f, 1e-6f);
}

// Centre of gravity at x = 0, the pin relative to it: the QLineF rule gives (-180, 180].
TEST_F(RiggingGeometryTest, HangingAngleAndTheTurnOfTheFrame)
{
    // Every part at the origin whatever its angle, so each pin gives its angle unturned.
    placeInARow(0.0);
    frame().pinPoints = {{0.5, 0.0, 1.0}, {-0.5, 0.0, 1.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}};
    Tav::LoudspeakerSystemObject *system = addArray();
    system->setValue("ls.is_manual_pinpoint", true);
    // A pin at x 0.5 and height 1 gives -atan(0.5), about -26.57 degrees, and its mirror image the
    // positive angle. A pin straight above gives 0 and one straight below 180. Indexes 4 and -1
    // name no pin and give 0.
    const struct
    {
        int pin;
        double angle;
    } cases[] = {{0, -26.565051177}, {1, 26.565051177}, {2, 0.0}, {3, 180.0}, {4, 0.0}, {-1, 0.0}};
    for (const auto &c : cases) {
        // Each choice of a pin adds its angle to what the frame already has, so the angles pile up
        // over the cases and only the difference within one round can be checked.
        const double before = system->componentAt(0)->mountAngle();
        system->setValue("ls.pinpoint", c.pin);
        EXPECT_NEAR(system->hangingAngle(), c.angle, 1e-6) << c.pin;
        EXPECT_NEAR(system->value("calc.delta").toDouble(), c.angle, 1e-6) << c.pin;
        // The manual pin point turns the frame by the angle (placements here ignore mount angles).
        EXPECT_NEAR(system->componentAt(0)->mountAngle() - before, c.angle, 1e-6) << c.pin;
    }
}

TEST_F(RiggingGeometryTest, NearestPinPointTakesTheFirstOfEqualDistances)
{
    // Only the horizontal distance counts. In the second case the pins lie 0.3 and 0.2 away
    // whatever their heights, and in the last the pins at z 3 and -3 are both at distance 0, so
    // the earlier one, index 1, wins.
    const struct
    {
        QVector<Tav::Vec3> pins;
        int index;
        float distance;
    } cases[] = {
        {{{0.0, 0.1, 0.0}, {0.0, 0.2, 0.0}}, 0, 0.1f},
        {{{0.0, 0.3, 5.0}, {0.2, 0.0, -1.0}}, 1, 0.2f},
        {{{1.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 0, 1.0f},
        {{{2.0, 0.0, 0.0}, {0.0, 0.0, 3.0}, {0.0, 0.0, -3.0}}, 1, 0.0f},
    };
    for (const auto &c : cases) {
        frame().pinPoints = c.pins;
        Tav::LoudspeakerSystemObject *system = addArray();
        // No case expects index 2, so a choice that left the pin as it was would fail.
        system->setValue("ls.pinpoint", 2);
        const std::pair<int, float> nearest = system->nearestPinpoint();
        EXPECT_EQ(nearest.first, c.index);
        EXPECT_NEAR(nearest.second, c.distance, 1e-6f);
        system->choosePinpoint();
        EXPECT_EQ(system->pinpoint(), c.index);
        EXPECT_NEAR(system->pinpointDistance(), c.distance, 1e-6f);
    }
}

TEST_F(RiggingGeometryTest, ACountChangeMovesTheAutomaticPinOrTurnsAManualFrame)
{
    // F (20 kg) at x 0, the cabinets A (10 kg each) at x 1, 2, 3 ...
    placeInARow(1.0);
    frame().pinPoints = {{0.0, 0.0, 1.0}, {1.0, 0.0, 1.0}, {2.0, 0.0, 1.0}};
    Tav::LoudspeakerSystemObject *automatic = addArray();
    // The centre lies at (10 * 1 + 10 * 2 + 10 * 3) / 50 = 1.2, nearest to the pin at x 1. One
    // cabinet gives 10 / 30, nearest to 0, and five give 150 / 70, nearest to 2. In this mode the
    // pin moves and the frame keeps its angle.
    automatic->choosePinpoint();
    EXPECT_EQ(automatic->pinpoint(), 1); // centre 1.2
    automatic->setValue("calc.n_components_wo_baseframe", 1);
    EXPECT_EQ(automatic->pinpoint(), 0); // centre 1/3
    EXPECT_NEAR(automatic->pinpointDistance(), 1.0f / 3.0f, 1e-6f);
    automatic->setValue("calc.n_components_wo_baseframe", 5);
    EXPECT_EQ(automatic->pinpoint(), 2); // centre 15/7
    EXPECT_NEAR(automatic->centreOfGravity().x(), 15.0f / 7.0f, 1e-6f);
    EXPECT_EQ(automatic->componentAt(0)->mountAngle(), 0.0);

    Tav::LoudspeakerSystemObject *manual = addArray();
    manual->setValue("ls.is_manual_pinpoint", true);
    manual->setValue("ls.pinpoint", 0);
    // Read only now, because choosing the manual pin has already turned the frame for the centre
    // at 1.2. The difference below then holds just the turn caused by the new count.
    const double before = manual->componentAt(0)->mountAngle();
    manual->setValue("calc.n_components_wo_baseframe", 1);
    EXPECT_EQ(manual->pinpoint(), 0);
    // Centre (1/3, 0, 0), pin (0, 0, 1): the pin lies toward -x.
    const double expected = std::atan2(1.0 / 3.0, 1.0) * 180.0 / M_PI;
    EXPECT_NEAR(manual->componentAt(0)->mountAngle() - before, expected, 1e-4);
}

// Weightless parts and no found description give no point: nothing turns, nothing moves, nothing is NaN.
TEST_F(RiggingGeometryTest, WeightlessPartsHangFromNothing)
{
    // The second pin lies straight above the origin. If the zero vector returned for weightless
    // parts were taken as a real centre, the choice would move from pin 0 to pin 1, and pin 0
    // would give an angle other than zero.
    frame().pinPoints = {{1.0, 0.0, 1.0}, {0.0, 0.0, 1.0}};
    frame().mechanics.weight = 0.0;
    cabinetA().mechanics.weight = 0.0;
    Tav::LoudspeakerSystemObject *system = addArray();
    system->setValue("ls.pinpoint", 0);
    EXPECT_EQ(system->totalWeight(), 0.0);
    EXPECT_EQ(system->centreOfGravity(), QVector3D());
    system->choosePinpoint();
    EXPECT_EQ(system->pinpoint(), 0);
    EXPECT_EQ(system->value("calc.delta").toDouble(), 0.0);
    system->setValue("ls.is_manual_pinpoint", true);
    EXPECT_EQ(system->componentAt(0)->mountAngle(), 0.0);

    // Without a part id the cabinets count as not found, so there is no reference point to
    // average. The result is the zero vector and not a division by zero.
    cabinetA().mechanics.partId.clear();
    EXPECT_EQ(system->meanReferencePoint(), QVector3D());
}

TEST_F(RiggingGeometryTest, ComponentOffsetWalksThePivotsDownTheChain)
{
    frame().mechanics.nextPivot = {0.0, 0.0, -0.2};
    cabinetA().mechanics.nextPivot = {0.0, 0.0, -0.5};
    cabinetA().referencePoint = {0.1, 0.0, -0.25};
    Tav::LoudspeakerSystemObject *system = addArray();
    // The frame's category makes it ground stacked: parts turned on the ground count z negated.
    ASSERT_TRUE(system->isGroundStacked());
    // The z values add up as 0.2 for the frame's pivot, 0.5 for the cabinet before and 0.25 for
    // the reference point, all negated, which gives 0.95. The x value keeps its sign.
    const QVector3D offset = system->componentOffset(2);
    EXPECT_NEAR(offset.x(), 0.1f, 1e-6f);
    EXPECT_NEAR(offset.z(), 0.95f, 1e-6f);
    // Now only the frame's pivot is still negated: 0.2 - 0.5 - 0.25 = -0.55. The sign is decided
    // for each part and not once for the whole chain.
    cabinetA().mechanics.isTurnedOnGround = false;
    EXPECT_NEAR(system->componentOffset(2).z(), 0.2f - 0.5f - 0.25f, 1e-6f);
    EXPECT_EQ(system->componentOffset(4), QVector3D());
    EXPECT_EQ(system->componentOffset(-1), QVector3D());

    // The mean of the cabinets' reference points, the frame being no speaker component.
    placeInARow(1.0);
    // The cabinets stand at x 1, 2 and 3, so their reference points lie at 1.1, 2.1 and 3.1, with
    // a mean of 2.1. The placements are not flipped, so z stays at -0.25.
    const QVector3D mean = system->meanReferencePoint();
    EXPECT_NEAR(mean.x(), 2.1f, 1e-6f);
    EXPECT_NEAR(mean.z(), -0.25f, 1e-6f);
}

// Turned placements: centre of gravity and pin distances against numpy.
TEST_F(RiggingGeometryTest, CentreOfGravityAndPinDistancesMatchNumpy)
{
    const double angles[4][3] = {{0.1, 0.7, -0.3}, {-0.4, 0.2, 0.5}, {0.9, -1.2, 0.05}, {0.3, 0.3, 0.3}};
    // The component at index 2 is flipped as well as turned, so that the order of the two steps
    // matters. The hook returns four placements whatever the system, which fits the array used
    // here.
    Tav::setComponentPlacementsHook([angles](Tav::LoudspeakerSystemObject *) {
        QVector<Ost::Placement> placements;
        for (int i = 0; i < 4; ++i)
            placements.append(
                Ost::Placement(angles[i][0], angles[i][1], angles[i][2], {0.5 * i, -0.2 * i, -1.0 * i}, i == 2));
        return placements;
    });
    frame().mechanics.gravityCentre = {0.1, 0.2, -0.1};
    cabinetA().mechanics.gravityCentre = {0.3, -0.1, -0.4};
    frame().pinPoints = {{0.4, 0.1, 0.3}, {-0.6, 0.0, 0.2}};
    Tav::LoudspeakerSystemObject *system = addArray();
    // The script works out the same points independently: it negates z for the flipped part, then
    // rotates, then shifts. Angles, offsets, weights and pins are repeated in it as text and have
    // to be changed together with the values above.
    const QString script = QStringLiteral(
        "import numpy as np\n"
        "from scipy.spatial.transform import Rotation\n"
        "A=[[0.1,0.7,-0.3],[-0.4,0.2,0.5],[0.9,-1.2,0.05],[0.3,0.3,0.3]]\n"
        "def g(i,p):\n"
        "  q=np.array(p,float)\n"
        "  if i==2: q[2]=-q[2]\n"
        "  return Rotation.from_euler('ZYX',[-A[i][1],-A[i][0],-A[i][2]]).apply(q)+[0.5*i,-0.2*i,-1.0*i]\n"
        "w=[20,10,10,10]\n"
        "gc=[[0.1,0.2,-0.1]]+[[0.3,-0.1,-0.4]]*3\n"
        "c=sum(w[i]*g(i,gc[i]) for i in range(4))/sum(w)\n"
        "c1=sum(w[i]*g(i,gc[i]) for i in range(1,4))/sum(w[1:])\n"
        "d=[np.hypot(*(g(0,p)-c)[:2]) for p in [[0.4,0.1,0.3],[-0.6,0,0.2]]]\n"
        "print(*c,*c1,*d)\n");
    const std::vector<double> ref = RadiatorTest::numbers(RadiatorTest::python(script));
    // The eight numbers are the centre of all parts, the centre without the frame, three each, and
    // the two pin distances.
    ASSERT_EQ(ref.size(), 8u);
    const QVector3D c = system->centreOfGravity(0);
    // The argument is the first component that counts, so 1 leaves out the frame. Starting at 4
    // leaves no part and no weight, which gives the zero vector below.
    const QVector3D c1 = system->centreOfGravity(1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(c[k], ref[k], 1e-5);
        EXPECT_NEAR(c1[k], ref[3 + k], 1e-5);
    }
    EXPECT_EQ(system->centreOfGravity(4), QVector3D());
    // The pins are given in the frame's own coordinates, so the distances need the placement of
    // component 0 to bring them to the centre's.
    const QVector<float> d = system->pinPointDistances(c, Tav::systemComponentPlacements(system).at(0));
    ASSERT_EQ(d.size(), 2);
    EXPECT_NEAR(d[0], ref[6], 1e-5);
    EXPECT_NEAR(d[1], ref[7], 1e-5);
    EXPECT_EQ(system->nearestPinpoint().first, ref[6] <= ref[7] ? 0 : 1);
}
