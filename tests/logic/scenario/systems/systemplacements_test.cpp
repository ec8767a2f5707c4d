// The placements a loudspeaker system's rigging works on, computed from its calculation context: a hung array
// whose parts are turned by their mount angles, its centre of gravity, pin choice, warning and hanging turn,
// against an independent numpy transcription.

#include "logic/scenario/systems/componentplacements.h"
#include "tests/core/dsp/radiatortestsupport.h"
#include "tests/logic/scenario/speakersystemfixture.h"

using OstTest::frameF;
using OstTest::partA;

namespace {

const QString kPinRange = "Gravity centre out of pinpoint range<br/>Additional flying hardware required";

// Angles of F, A, A, A in degrees; F hangs (category 0).
const QString kHungArrayScript = QStringLiteral(
    "import numpy as np\n"
    "d=np.pi/180\n"
    "def place(ang):\n"
    "  A=0;X=Y=Z=0;out=[]\n"
    "  piv=[(0.1,0,-0.15)]+[(0.02,0,-0.4)]*3\n"
    "  for i,a in enumerate(ang):\n"
    "    A-=a*d;out.append((A,np.array([X,Y,Z])))\n"
    "    if i+1<len(ang):\n"
    "      p=piv[i];X+=p[2]*np.sin(A)+p[0]*np.cos(A);Y+=p[1];Z+=p[2]*np.cos(A)-p[0]*np.sin(A)\n"
    "  return out\n"
    "def g(pl,q):\n"
    "  t,pos=pl;c,s=np.cos(t),np.sin(t);x,y,z=q\n"
    "  return (np.array([c*x-s*z,y,s*x+c*z])+pos).astype(np.float32)\n"
    "w=[20,10,10,10];gc=[(0.05,0,0.1)]+[(0.3,0,-0.2)]*3\n"
    "pins=[(-0.3,0,0.2),(0.35,0,0.2),(0,0,0.25)]\n"
    "def state(ang,pin):\n"
    "  P=place(ang)\n"
    "  c=sum(np.float32(w[i])*g(P[i],gc[i]) for i in range(4))/np.float32(sum(w))\n"
    "  dist=[np.hypot(*(g(P[0],p)-c)[:2]) for p in pins]\n"
    "  q=g(P[0],pins[pin])\n"
    "  return P,c,dist,-np.degrees(np.arctan2(float(q[0])-float(c[0]),float(q[2])-float(c[2])))\n"
    "ang=[3.0,0.0,4.0,2.0]\n"
    "P,c,dist,h1=state(ang,1)\n"
    "h0=state([3.0+h1]+ang[1:],0)[3]\n"
    "print(*[v for t,pos in P for v in "
    "(t,*pos)],*c,*dist,3.0+h1,3.0+h1+h0,state([3.0+h1+h0]+ang[1:],0)[3])\n");

class SystemPlacementsTest : public OstTest::SpeakerSystemTest
{
protected:
    Tav::FrameDescription &frame() { return OstTest::SpeakerLibraryTables::frames(*speakers)[frameF]; }
    Tav::SpeakerComponentDescription &cabinetA()
    {
        return OstTest::SpeakerLibraryTables::components(*speakers)[partA];
    }
};

} // namespace

TEST_F(SystemPlacementsTest, HungArrayRiggingFollowsThePartPlacements)
{
    frame().frameCategory = 0;
    frame().mechanics.gravityCentre = {0.05, 0.0, 0.1};
    frame().mechanics.nextPivot = {0.1, 0.0, -0.15};
    frame().pinPoints = {{-0.3, 0.0, 0.2}, {0.35, 0.0, 0.2}, {0.0, 0.0, 0.25}};
    cabinetA().mechanics.gravityCentre = {0.3, 0.0, -0.2};
    cabinetA().mechanics.nextPivot = {0.02, 0.0, -0.4};
    Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
    ASSERT_EQ(system->componentCount(), 4);
    // Placements stay in the system's own frame: moving and turning the system changes none of them.
    system->setValue("ls.pos_x", 5.0);
    system->setValue("ls.dir_phi", 30.0);
    const double angles[] = {3.0, 0.0, 4.0, 2.0};
    for (int i = 0; i < 4; ++i)
        system->componentAt(i)->setMountAngle(angles[i]);

    const std::vector<double> ref = RadiatorTest::numbers(RadiatorTest::python(kHungArrayScript));
    ASSERT_EQ(ref.size(), 16u + 3u + 3u + 3u);
    const QVector<Ost::Placement> placements = Tav::systemComponentPlacements(system);
    ASSERT_EQ(placements.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(placements[i].rotY, ref[4 * i], 1e-12) << i;
        EXPECT_NEAR(placements[i].position.x, ref[4 * i + 1], 1e-9) << i;
        EXPECT_NEAR(placements[i].position.y, ref[4 * i + 2], 1e-9) << i;
        EXPECT_NEAR(placements[i].position.z, ref[4 * i + 3], 1e-9) << i;
    }
    const QVector3D centre = system->centreOfGravity(0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(centre[k], ref[16 + k], 1e-6) << k;

    // Unplaced, pin 1 would lie 0.15 m beside the centre and warn; placed, it lies within range.
    system->choosePinpoint();
    EXPECT_EQ(system->pinpoint(), 1);
    EXPECT_NEAR(system->pinpointDistance(), ref[20], 1e-6);
    ASSERT_LT(ref[20], 0.1);
    const Tav::DeviceWarnings warnings = system->warnings();
    EXPECT_TRUE(std::none_of(warnings.cbegin(), warnings.cend(),
                             [](const Tav::DeviceWarning &w) { return w.text == kPinRange; }));

    // Hung by hand, the frame turns by the hanging angle of the placed rig, first from pin 1, then from pin 0
    // of the turned rig; the turned rig then hangs at the angle its new placements give.
    system->setValue("ls.is_manual_pinpoint", true);
    EXPECT_NEAR(system->componentAt(0)->mountAngle(), ref[22], 1e-4);
    system->setValue("ls.pinpoint", 0);
    EXPECT_NEAR(system->componentAt(0)->mountAngle(), ref[23], 1e-4);
    EXPECT_NEAR(system->hangingAngle(), ref[24], 1e-4);
}
