#pragma once

namespace Ost {

// A point in metres (world or local coordinates).
struct Point
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Where a radiator stands and how it is turned. Only the cached sines and cosines enter the transform, so
// setting them directly (as a speaker's rotation does) is enough to turn it.
class Placement
{
public:
    Placement() = default; // neutral: at the origin, not turned, not mirrored
    // Angles in radians: rotY about y, rotZ about z, rotX about x.
    Placement(double rotY, double rotZ, double rotX, const Point &position, bool mirrored);

    // World coordinates into the radiator's own coordinates (acoustic axis +x).
    Point toLocal(const Point &point) const;
    // The radiator's own coordinates into world coordinates, in place: the exact inverse of toLocal.
    void toGlobal(Point &point) const;

    Point position;
    double rotY = 0.0;
    bool mirrored = false;
    double sinX = 0.0, cosX = 1.0;
    double sinY = 0.0, cosY = 1.0;
    double sinZ = 0.0, cosZ = 1.0;
};

} // namespace Ost
