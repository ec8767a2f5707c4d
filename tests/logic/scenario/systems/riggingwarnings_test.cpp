// The rigging checks of a loudspeaker system: source conflict, count limits of the frame, working load per
// pin against forces solved independently by numpy, and the gravity centre against the chosen pin point.

#include "logic/scenario/systems/componentplacements.h"
#include "tests/core/dsp/radiatortestsupport.h"
#include "tests/logic/scenario/speakersystemfixture.h"

using OstTest::frameF;
using OstTest::LogCapture;
using OstTest::partA;
using OstTest::partB;

namespace {

const QString kConflict = "Speaker System gets signal from source<br/>readily associated with another "
                          "Subsystem.<br/>Simulation will fail.";
const QString kGravity = "Gravity centre out of pinpoint range<br/>Additional flying hardware required";

// numbers is the joined list of component numbers, such as "1, 3": one message covers several
// links.
QString overloadText(const QString &numbers)
{
    return QString("Working load per pin exceeded at component %1.<br/>Additional rigging hardware required")
        .arg(numbers);
}

QString unverifiedText(const QString &numbers)
{
    return QString("Working load per pin could not be verified at component %1.").arg(numbers);
}

// The helpers edit the speaker library tables directly, and warnings() is read again after an
// edit. A test can thus change limits, anchors or weights on a system that already exists and see
// the effect without rebuilding it.
class RiggingWarningsTest : public OstTest::SpeakerSystemTest
{
protected:
    void SetUp() override
    {
        SpeakerSystemTest::SetUp();
        // With the pin point at x = 0 the gravity check stays silent, so the other tests see just
        // the messages they provoke. The gravity test moves it.
        frame().pinPoints = {{0.0, 0.0, 1.0}};
        cabinet(partA).mechanics.name = "Cab A";
        cabinet(partB).mechanics.name = "Cab B";
    }
    void TearDown() override
    {
        // The hook is set through a free function, not on a system, so it would outlast the test
        // and place the components of later ones if it were not cleared.
        Tav::setComponentPlacementsHook({});
        SpeakerSystemTest::TearDown();
    }
    // F with n cabinets A.
    Tav::LoudspeakerSystemObject *addArray(int n)
    {
        Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
        system->setValue("calc.n_components_wo_baseframe", n);
        // The frame is component 0 and is not part of n: three cabinets give a count of 4, with
        // the cabinets at 1 to 3.
        EXPECT_EQ(system->componentCount(), n + 1);
        return system;
    }
    // Component i hanging at (0, 0, -i), not turned.
    static void hangInALine()
    {
        // The hook supplies the placements, so the loads follow from known positions: component 3
        // sits at (0, 0, -3).
        Tav::setComponentPlacementsHook([](Tav::LoudspeakerSystemObject *system) {
            QVector<Ost::Placement> placements;
            for (int i = 0; i < system->componentCount(); ++i)
                placements.append(Ost::Placement(0.0, 0.0, 0.0, {0.0, 0.0, -1.0 * i}, false));
            return placements;
        });
    }
    Tav::FrameDescription &frame() { return OstTest::SpeakerLibraryTables::frames(*speakers)[frameF]; }
    Tav::SpeakerComponentDescription &cabinet(const QString &id)
    {
        return OstTest::SpeakerLibraryTables::components(*speakers)[id];
    }
    // The link is stored with the upper part and keyed by the part that hangs from it. The result
    // is a reference into the table, so writing to it changes the library entry.
    static Tav::MechanicsDescription::Connection &connection(Tav::MechanicsDescription &from, const QString &to)
    {
        return from.connections[{to, QString()}];
    }
    // Puts the level before the text and keeps the order, so one list comparison checks severity,
    // wording and sequence.
    static QStringList texts(const Tav::DeviceWarnings &warnings)
    {
        QStringList out;
        for (const Tav::DeviceWarning &w : warnings)
            out << QString("%1 %2").arg(w.level).arg(w.text);
        return out;
    }
};

} // namespace

// The total leaves out the frame: with a limit of 4, four cabinets pass although the system then
// has five components, and five cabinets fail. When both limits are broken, the total is reported
// before the single part.
TEST_F(RiggingWarningsTest, CountLimitsOfTheFrame)
{
    const QString total = "2 Total number of components allowed for <b>Frame F</b> exceeded";
    const QString perPart = "2 Number of <b>Cab A</b>s allowed for <b>Frame F</b> exceeded";
    const struct
    {
        QMap<QString, int> limits;
        int cabinets;
        QStringList expected;
    } cases[] = {
        {{{"total", 4}}, 5, {total}},
        {{{"total", 4}}, 4, {}},
        {{{partA, 2}}, 3, {perPart}},
        {{{partA, 3}}, 3, {}},
        {{{"total", 2}, {partA, 2}}, 3, {total, perPart}},
        // The frame counts like any other part.
        {{{frameF, 0}}, 1, {"2 Number of <b>Frame F</b>s allowed for <b>Frame F</b> exceeded"}},
    };
    for (const auto &c : cases) {
        // The limits belong to the shared frame entry, so they are replaced for each case. The
        // systems of earlier cases stay in the model, but just the new one is asked.
        frame().limits = c.limits;
        Tav::LoudspeakerSystemObject *system = addArray(c.cabinets);
        system->choosePinpoint();
        EXPECT_EQ(texts(system->warnings()), c.expected) << c.cabinets;
    }
}

// F, A, B, B hanging in a line: the links F-A and B-B are overloaded, A-B is not limited or is safe.
TEST_F(RiggingWarningsTest, OverloadedConnectionsAreListedTogether)
{
    hangInALine();
    cabinet(partA).mechanics.gravityCentre = {0.0, 0.0, -0.2};
    cabinet(partB).mechanics.gravityCentre = {0.0, 0.0, -0.2};
    Tav::LoudspeakerSystemObject *system = addArray(3);
    // Changing component 2 also turns component 3 into B, as the assertion below confirms. This
    // gives the three links F-A, A-B and B-B.
    system->componentAt(2)->setValue("component_type", partB);
    ASSERT_EQ(system->componentAt(3)->componentType(), partB);
    Tav::MechanicsDescription::Connection &top = connection(frame().mechanics, partA);
    Tav::MechanicsDescription::Connection &middle = connection(cabinet(partA).mechanics, partB);
    Tav::MechanicsDescription::Connection &bottom = connection(cabinet(partB).mechanics, partB);
    // The load calculation needs a rear anchor other than zero. Without one a limited link would
    // be reported as unverified instead of overloaded.
    for (auto *c : {&top, &middle, &bottom})
        c->rearAnchor = {0.5, 0.0, 0.0};
    // A limit of 1.0 is below the load of both links. A link is named by its lower component, so
    // F-A is 1 and B-B is 3, and the A-B link, still without a limit, is left out.
    top.loadLimit = 1.0;
    bottom.loadLimit = 1.0;
    EXPECT_EQ(texts(system->warnings()), QStringList{"1 " + overloadText("1, 3")});
    // Now A-B has a limit too, but one far above its load, so the message stays the same.
    middle.loadLimit = 1e6;
    EXPECT_EQ(texts(system->warnings()), QStringList{"1 " + overloadText("1, 3")});
    // No limit (the reader keeps none for 0 or below): never reported.
    top.loadLimit.reset();
    bottom.loadLimit.reset();
    EXPECT_TRUE(system->warnings().isEmpty());
}

// One turned cabinet under the frame: the two pin forces solved by numpy, the limit just above and below.
TEST_F(RiggingWarningsTest, WorkingLoadAgainstNumpy)
{
    // The script below repeats this placement by hand. The first angle, 0.3, appears there as -0.3
    // about the y axis, and the offset is the same.
    Tav::setComponentPlacementsHook([](Tav::LoudspeakerSystemObject *) {
        return QVector<Ost::Placement>{Ost::Placement(),
                                       Ost::Placement(0.3, 0.0, 0.0, {0.1, 0.0, -0.5}, false)};
    });
    cabinet(partA).mechanics.gravityCentre = {0.2, 0.0, -0.3};
    // Without pin points no gravity message can join the list, which must be empty at the end.
    frame().pinPoints.clear();
    Tav::LoudspeakerSystemObject *system = addArray(1);
    Tav::MechanicsDescription::Connection &top = connection(frame().mechanics, partA);
    top.rearAnchor = {-0.3, 0.0, 0.1};
    // Balances the cabinet in the x-z plane. G is the gravity centre, P the pin at the cabinet
    // origin and A the rear anchor. The two forces act along the lines from G to the pins and must
    // add up to 10 upwards. G comes to about (0.380, -0.728), and the forces to about 30.7 at P
    // and 25.6 at A. They have opposite signs, hence the absolute values.
    const QString script = QStringLiteral(
        "import numpy as np\n"
        "from scipy.spatial.transform import Rotation\n"
        "R=Rotation.from_euler('ZYX',[0,-0.3,0])\n"
        "o=np.array([0.1,0,-0.5])\n"
        "G=R.apply([0.2,0,-0.3])+o; A=R.apply([-0.3,0,0.1])+o; P=o\n"
        "u=lambda q:(q-G)[[0,2]]/np.linalg.norm((q-G)[[0,2]])\n"
        "f=np.linalg.solve(np.column_stack([u(P),u(A)]),[0,10.0])\n"
        "print(*np.abs(f))\n");
    const std::vector<double> forces = RadiatorTest::numbers(RadiatorTest::python(script));
    // Stops here if the script did not print both forces, as the next line indexes them.
    ASSERT_EQ(forces.size(), 2u);
    const double largest = std::max(forces[0], forces[1]);
    // The pin with the larger force decides. Limits 0.1 % below and above it, about 30.66 and
    // 30.72, must fall on different sides of the check, so a small error in the computed force
    // shows up.
    top.loadLimit = largest * 0.999;
    EXPECT_EQ(texts(system->warnings()), QStringList{"1 " + overloadText("1")});
    top.loadLimit = largest * 1.001;
    EXPECT_TRUE(system->warnings().isEmpty());
}

// A link with a limit whose load cannot be worked out gets its own message instead of being passed
// over. It does not hide an overload found on another link.
TEST_F(RiggingWarningsTest, LoadsThatCannotBeComputedAreReportedUnverified)
{
    hangInALine();
    cabinet(partA).mechanics.gravityCentre = {0.0, 0.0, -0.2};
    Tav::LoudspeakerSystemObject *system = addArray(2);
    Tav::MechanicsDescription::Connection &top = connection(frame().mechanics, partA);
    Tav::MechanicsDescription::Connection &lower = connection(cabinet(partA).mechanics, partA);
    top.loadLimit = 1.0;
    top.rearAnchor = {0.5, 0.0, 0.0};
    // The lower link gets a limit but no rear anchor yet, so its load is unknown, while the top
    // link is complete and overloaded.
    lower.loadLimit = 1.0;
    {
        LogCapture log;
        EXPECT_EQ(texts(system->warnings()),
                  (QStringList{"1 " + overloadText("1"), "1 " + unverifiedText("2")}));
        // The log names the parts by the names given in SetUp, and the reason is logged once for
        // the one link concerned.
        EXPECT_EQ(log.count(QtWarningMsg, "WLL calculation fail: rear_anchor undefined (or 0) for Cab A -> Cab A"),
                  1);
    }
    // Weightless cabinets: no hang to compute at all.
    lower.rearAnchor = {0.0, 0.0, 0.5};
    // Both links now have a limit and an anchor, so the zero weight alone makes them unverifiable.
    // They share one message, and the former overload of link 1 is gone.
    cabinet(partA).mechanics.weight = 0.0;
    EXPECT_EQ(texts(system->warnings()), QStringList{"1 " + unverifiedText("1, 2")});
}

// Offsets of 0.05 and 0.09 are tolerated and 0.2 is not, so the allowed range ends somewhere
// between. The same 0.2 gives no warning once the pin point is marked as manual.
TEST_F(RiggingWarningsTest, GravityCentreAgainstTheChosenPinPoint)
{
    const struct
    {
        double pinX;
        bool manual;
        QStringList expected;
    } cases[] = {
        {0.05, false, {}},
        {0.2, false, {"1 " + kGravity}},
        {0.2, true, {}},
        {0.09, false, {}},
    };
    for (const auto &c : cases) {
        frame().pinPoints = {{c.pinX, 0.0, 1.0}};
        Tav::LoudspeakerSystemObject *system = addArray(2);
        system->choosePinpoint();
        system->setValue("ls.is_manual_pinpoint", c.manual);
        EXPECT_EQ(texts(system->warnings()), c.expected) << c.pinX << c.manual;
    }
}

// The array has two causes for a warning, the conflict and two cabinets against a total of 1, and
// the conflict must come first.
TEST_F(RiggingWarningsTest, ConflictComesFirstAndIsAllASetupSystemShows)
{
    frame().limits = {{"total", 1}};
    Tav::LoudspeakerSystemObject *array = addArray(2);
    Tav::LoudspeakerSystemObject *setups = systemOf(devices->addSpeakerSystem("acme.line.setups", "Set"));
    simulation->conflicting = {array, setups};
    // The list of conflicting systems is set directly on the simulation, so it has to be announced
    // after each change, here and after the clearing below.
    simulation->announceAudioSystem();
    EXPECT_EQ(texts(array->warnings()),
              (QStringList{"2 " + kConflict, "2 Total number of components allowed for <b>Frame F</b> exceeded"}));
    EXPECT_EQ(texts(setups->warnings()), QStringList{"2 " + kConflict});
    simulation->conflicting.clear();
    simulation->announceAudioSystem();
    EXPECT_TRUE(setups->warnings().isEmpty());
}
