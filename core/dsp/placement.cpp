/*
 * Converts points between world and local coordinates: toLocal subtracts the position, rotates,
 * then mirrors z; toGlobal undoes these steps in reverse order with the same cached sines and
 * cosines.
 */
#include "core/dsp/placement.h"

#include <cmath>

namespace Ost {

Placement::Placement(double rotY_, double rotZ, double rotX, const Point &position_, bool mirrored_)
    : position(position_), rotY(rotY_), mirrored(mirrored_), sinX(std::sin(rotX)), cosX(std::cos(rotX)),
      sinY(std::sin(rotY_)), cosY(std::cos(rotY_)), sinZ(std::sin(rotZ)), cosZ(std::cos(rotZ))
{
}

Point Placement::toLocal(const Point &p) const
{
    const double dx = p.x - position.x;
    const double dy = p.y - position.y;
    const double dz = p.z - position.z;
    // M = Rx(rotX) * Ry(rotY) * Rz(rotZ), written out.
    Point l;
    // With rotY at 90 degrees and the other angles 0, sinY is 1 and cosY about 0, so a point 1 m
    // along world z from position gets l.x = 1.
    l.x = cosY * cosZ * dx - cosY * sinZ * dy + sinY * dz;
    l.y = (sinX * sinY * cosZ + cosX * sinZ) * dx + (cosX * cosZ - sinX * sinY * sinZ) * dy - sinX * cosY * dz;
    l.z = (sinX * sinZ - cosX * sinY * cosZ) * dx + (cosX * sinY * sinZ + sinX * cosZ) * dy + cosX * cosY * dz;
    if (mirrored)
        l.z = -l.z;
    return l;
}

void Placement::toGlobal(Point &p) const
{
    const double z = mirrored ? -p.z : p.z;
    // The transpose of toLocal's M: Rz(-rotZ) * Ry(-rotY) * Rx(-rotX).
    const Point g{cosY * cosZ * p.x + (cosX * sinZ + sinX * cosZ * sinY) * p.y +
                      (sinZ * sinX - cosX * cosZ * sinY) * z + position.x,
                  -cosY * sinZ * p.x + (cosX * cosZ - sinY * sinX * sinZ) * p.y +
                      (cosX * sinY * sinZ + sinX * cosZ) * z + position.y,
                  sinY * p.x - cosY * sinX * p.y + cosY * cosX * z + position.z};
    // Assigned only once g is complete, since its coordinates are formed from the old p.
    p = g;
}

} // namespace Ost
