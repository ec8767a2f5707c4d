/*
 * Checks the two directions of Placement against hand-worked points and against numpy and scipy
 * run in a Python process. toLocal subtracts the position, turns the result about z, then y, then
 * x, and finally negates z if mirrored. toGlobal undoes this in reverse order and overwrites its
 * argument, whereas toLocal returns a new point. The angles go to the constructor as rotY, rotZ,
 * rotX, which is neither the order of the axes nor that of the turns.
 */
#include "core/dsp/placement.h"

#include "tests/core/dsp/radiatortestsupport.h"

#include <boost/math/constants/constants.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace Ost;

namespace {
using boost::math::double_constants::pi;

// A tolerance of 0 demands exact equality; the tests without a turn use it because their
// coordinates and sums are exact in binary.
void expectPoint(const Point &p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}
} // namespace

TEST(Placement, NeutralAndMirroredOnlyShift)
{
    const Placement neutral;
    expectPoint(neutral.toLocal({1.5, -2.0, 3.0}), 1.5, -2.0, 3.0, 0.0);

    const Placement shifted(0.0, 0.0, 0.0, {1.0, 2.0, 3.0}, false);
    expectPoint(shifted.toLocal({1.5, -2.0, 3.0}), 0.5, -4.0, 0.0, 0.0);

    // The flip follows the shift: z = 4 - 3 = 1 becomes -1, whereas flipping first would give -4 -
    // 3 = -7.
    const Placement mirrored(0.0, 0.0, 0.0, {1.0, 2.0, 3.0}, true);
    expectPoint(mirrored.toLocal({1.5, -2.0, 4.0}), 0.5, -4.0, -1.0, 0.0);
}

TEST(Placement, SingleRotations)
{
    // The second argument is rotZ: a quarter turn takes +y to -x. The default tolerance is needed
    // here, since the cosine of the rounded π/2 is not exactly 0.
    const Placement rz(0.0, pi / 2, 0.0, {}, false);
    expectPoint(rz.toLocal({0.0, 1.0, 0.0}), -1.0, 0.0, 0.0);
    EXPECT_EQ(rz.rotY, 0.0);

    const Placement ry(pi / 2, 0.0, 0.0, {}, false);
    EXPECT_EQ(ry.rotY, pi / 2);
    expectPoint(ry.toLocal({0.0, 0.0, 1.0}), 1.0, 0.0, 0.0);

    const Placement rx(0.0, 0.0, pi / 2, {}, false);
    expectPoint(rx.toLocal({0.0, 1.0, 0.0}), 0.0, 0.0, 1.0);
}

// The composed rotation against numpy's product Rx(rotX)·Ry(rotY)·Rz(rotZ) of the three plain matrices.
TEST(Placement, ComposedRotationMatchesMatrixProduct)
{
    struct Case
    {
        double rotY, rotZ, rotX;
        Point position, point;
        bool mirrored;
    };
    // Several angles lie beyond a quarter turn, where the cosine is negative, and both mirror
    // settings occur.
    const Case cases[] = {
        {0.3, -1.1, 0.7, {1.0, -2.0, 0.5}, {4.0, 3.0, -2.0}, false},
        {-2.5, 0.4, 3.0, {0.0, 0.0, 0.0}, {-1.0, 0.25, 7.0}, true},
        {1.2, 2.9, -0.6, {10.0, 5.0, -3.0}, {-4.0, 8.0, 1.0}, false},
    };
    for (const Case &c : cases) {
        // Rz stands next to the vector and so acts first. The mirror negates z of the turned
        // point, not of the input.
        const QString script = QStringLiteral(
            "import numpy as np, sys\n"
            "y,z,x,px,py,pz,qx,qy,qz,m=map(float,sys.argv[1:])\n"
            "Rx=np.array([[1,0,0],[0,np.cos(x),-np.sin(x)],[0,np.sin(x),np.cos(x)]])\n"
            "Ry=np.array([[np.cos(y),0,np.sin(y)],[0,1,0],[-np.sin(y),0,np.cos(y)]])\n"
            "Rz=np.array([[np.cos(z),-np.sin(z),0],[np.sin(z),np.cos(z),0],[0,0,1]])\n"
            "l=Rx@Ry@Rz@(np.array([qx,qy,qz])-np.array([px,py,pz]))\n"
            "l[2]*= -1 if m else 1\n"
            "print(' '.join(repr(v) for v in l))\n");
        QStringList args;
        // The order must match the unpacking in the script. Seventeen significant digits carry a
        // double through text unchanged.
        for (double v : {c.rotY, c.rotZ, c.rotX, c.position.x, c.position.y, c.position.z, c.point.x, c.point.y,
                         c.point.z, c.mirrored ? 1.0 : 0.0})
            args << QString::number(v, 'g', 17);
        const std::vector<double> ref = RadiatorTest::numbers(RadiatorTest::python(script, args));
        ASSERT_EQ(ref.size(), 3u);
        const Placement p(c.rotY, c.rotZ, c.rotX, c.position, c.mirrored);
        expectPoint(p.toLocal(c.point), ref[0], ref[1], ref[2], 1e-12);
    }
}

TEST(Placement, ToGlobalWithoutTurnOnlyShifts)
{
    Point p{1.5, -2.0, 4.0};
    Placement(0.0, 0.0, 0.0, {1.0, 2.0, 3.0}, false).toGlobal(p);
    expectPoint(p, 2.5, 0.0, 7.0, 0.0);

    // The first toGlobal call has overwritten p, so it is set again.
    p = {1.5, -2.0, 4.0};
    // Here the flip precedes the shift: z = 4 becomes -4, then -4 + 3 = -1.
    Placement(0.0, 0.0, 0.0, {1.0, 2.0, 3.0}, true).toGlobal(p);
    expectPoint(p, 2.5, 0.0, -1.0, 0.0);
}

// Against scipy's intrinsic rotation Rz(-rotZ)·Ry(-rotY)·Rx(-rotX), and back through toLocal.
TEST(Placement, ToGlobalMatchesScipyAndInvertsToLocal)
{
    struct Case
    {
        double rotY, rotZ, rotX;
        Point position, point;
        bool mirrored;
    };
    const Case cases[] = {
        {0.3, -1.1, 0.7, {1.0, -2.0, 0.5}, {4.0, 3.0, -2.0}, false},
        {-2.5, 0.4, 3.0, {0.0, 0.0, 0.0}, {-1.0, 0.25, 7.0}, true},
        {1.2, 2.9, -0.6, {10.0, 5.0, -3.0}, {-4.0, 8.0, 1.0}, false},
        {-0.05, -3.1, 1.9, {-0.5, 0.0, 2.0}, {0.3, -0.7, -1.1}, true},
    };
    for (const Case &c : cases) {
        // Uppercase 'ZYX' means intrinsic turns in scipy, so the matrix is Rz(-z)·Ry(-y)·Rx(-x),
        // the inverse of the product used by toLocal. The mirror, its own inverse, therefore
        // applies to q before the turn.
        const QString script = QStringLiteral(
            "import numpy as np, sys\n"
            "from scipy.spatial.transform import Rotation\n"
            "y,z,x,px,py,pz,qx,qy,qz,m=map(float,sys.argv[1:])\n"
            "q=np.array([qx,qy,qz*(-1 if m else 1)])\n"
            "g=Rotation.from_euler('ZYX',[-z,-y,-x]).apply(q)+np.array([px,py,pz])\n"
            "print(' '.join(repr(v) for v in g))\n");
        QStringList args;
        for (double v : {c.rotY, c.rotZ, c.rotX, c.position.x, c.position.y, c.position.z, c.point.x, c.point.y,
                         c.point.z, c.mirrored ? 1.0 : 0.0})
            args << QString::number(v, 'g', 17);
        const std::vector<double> ref = RadiatorTest::numbers(RadiatorTest::python(script, args));
        ASSERT_EQ(ref.size(), 3u);
        const Placement placement(c.rotY, c.rotZ, c.rotX, c.position, c.mirrored);
        Point g = c.point;
        placement.toGlobal(g);
        expectPoint(g, ref[0], ref[1], ref[2], 1e-12);
        // The round trip needs no reference: it fails if the two directions disagree in the order
        // of turns, the signs or the place of the mirror.
        Point back = placement.toLocal(c.point);
        placement.toGlobal(back);
        expectPoint(back, c.point.x, c.point.y, c.point.z, 1e-12);
    }
}
