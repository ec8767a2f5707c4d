#pragma once

// The geometry of a line array's rig: where each part hangs for its angles, the rig's centre of gravity, and the
// angles a splay option stands for, with the tilt a frame hung from a pin point takes. Pure values; a table's
// rig is rewritten by anglesForOption, so one table serves one thread at a time.

#include "core/dsp/placement.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/systemcalccontext.h"

#include <QVector3D>
#include <QVector>

#include <vector>

namespace Tav {

struct RigGeometry
{
    struct Part
    {
        MechanicsDescription mechanics;
        double angle = 0.0; // degrees, against the part above
    };

    // One placement per part, in part order, the angles accumulating down the array.
    QVector<Ost::Placement> placements() const;
    // Weighted mean of the parts' centres of gravity from index first on, in single precision; (0, 0, 0) when the
    // rig has no such part or their weights do not sum above 0.
    QVector3D centreOfGravity(const QVector<Ost::Placement> &placements, int first) const;

    FrameDescription topFrame;
    bool isStacked = false;
    QVector<Part> parts;
};

// The context's top frame, whether it stands or is fixed, and every part's mechanics with its angle.
RigGeometry rigGeometry(const SystemCalcContext &context);

struct SplayAngleTable
{
    // The angle of every part (degrees) for an option. Throws std::out_of_range for an option that needs a ninth
    // byte, a choice beyond its joint's candidates or a pin point the top frame lacks.
    std::vector<double> anglesForOption(const SplayingOption &option);

    QVector<QVector<double>> choices; // per joint position; one value: fixed, more: indexed by a slot
    bool usePinPoints = false;
    RigGeometry geometry;
};

} // namespace Tav
