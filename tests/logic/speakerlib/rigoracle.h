/*
 * Recomputes rig placements, centres of gravity and the hanging tilt in Python, so that the C++
 * results are checked by a separate calculation. rigJson() reduces a rig to plain numbers,
 * rigOracle() sends them through the script as JSON, and expectPlacement() compares one placement
 * with the object that comes back. The keys written here and those read in the script have to
 * change together, as no compiler ties them to each other.
 */
#pragma once

// numpy transcription of the rig placements, the placement transform, the float32 centre of gravity and the
// hanging tilt, for checking the rig geometry and the speaker assembly.

#include "core/dsp/placement.h"
#include "logic/speakerlib/riggeometry.h"

#include "tests/logic/speakerlib/pythonoracle.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace OstTest {

// In rig(), A is the running angle and X, Y, Z the running pivot. A part takes its own angle off
// A, is placed, and then moves the pivot along its connection vector turned by A. Stacked parts
// are set down by their ground position with z reversed. cog() adds in float32 and in part order,
// because another order or precision would round differently. The tilt is folded into the range
// above -180 up to 180: -45 becomes 315 and then -45 again. A tiny negative angle can round to
// exactly 360, which is set to 0.
constexpr const char *rigOracleScript = R"PY(
import json, math, sys
import numpy as np
d = json.load(sys.stdin)
rad = math.pi / 180

def rig(parts, stacked):
    A = 0.0; X = Y = Z = 0.0; out = []
    for i, p in enumerate(parts):
        r, g, v = p['rotate'], p['ground'], p['move']
        A = A - p['angle'] * rad
        if stacked:
            off = (X - (g[2] * math.sin(A) + g[0] * math.cos(A)), Y - g[1], -Z - (g[2] * math.cos(A) - g[0] * math.sin(A)))
            psi = r[2] * rad + (math.pi if p['turned'] else 0.0)
            theta = r[1] * rad - A
        else:
            off = (X, Y, Z); psi = r[2] * rad; theta = r[1] * rad + A
        out.append({'theta': theta, 'phi': r[0] * rad, 'psi': psi, 'pos': [v[k] + off[k] for k in range(3)]})
        if i + 1 < len(parts):
            q = p['pivot']
            X += q[2] * math.sin(A) + q[0] * math.cos(A); Y += q[1]; Z += q[2] * math.cos(A) - q[0] * math.sin(A)
    return out

def apply(pl, point):
    st, ct = math.sin(pl['theta']), math.cos(pl['theta'])
    sp, cp = math.sin(pl['phi']), math.cos(pl['phi'])
    ss, cs = math.sin(pl['psi']), math.cos(pl['psi'])
    m = np.array([[ct * cp, cs * sp + ss * cp * st, sp * ss - cs * cp * st],
                  [-ct * sp, cs * cp - st * ss * sp, cs * st * sp + ss * cp],
                  [st, -ct * ss, ct * cs]])
    return m @ np.array(point, dtype=np.float64) + np.array(pl['pos'])

def cog(parts, placements, first):
    if len(parts) < first + 1:
        return [0.0, 0.0, 0.0]
    acc = np.zeros(3, dtype=np.float32); w = 0.0
    for p, pl in zip(parts[first:], placements[first:]):
        acc += np.float32(p['weight']) * apply(pl, p['gc']).astype(np.float32)
        w += p['weight']
    return [float(x) for x in acc / np.float32(w)]

parts = d['parts']
placements = rig(parts, d['stacked'])
result = {'placements': placements, 'cog0': cog(parts, placements, 0), 'cog1': cog(parts, placements, 1)}
if 'pin' in d:
    hung = [dict(p) for p in parts]
    for k, a in enumerate(d['angles']):
        hung[k]['angle'] = a
    pls = rig(hung, d['stacked'])
    c = np.array(cog(hung, pls, 0), dtype=np.float32)
    q = apply(pls[0], d['pin']).astype(np.float32)
    a = math.degrees(math.atan2(-(float(q[0]) - float(c[0])), float(q[2]) - float(c[2])))
    if a < 0: a += 360.0
    if a == 360.0: a = 0.0
    if a > 180: a -= 360.0
    result['tilt'] = a
print(json.dumps(result))
)PY";

inline QJsonArray vecJson(const Tav::Vec3 &v)
{
    return QJsonArray{v[0], v[1], v[2]};
}

// The rig as the oracle reads it; pin and angles ask for the tilt of a hung frame.
inline QJsonObject rigJson(const Tav::RigGeometry &rig)
{
    QJsonArray parts;
    for (int i = 0; i < rig.parts.size(); ++i) {
        const Tav::MechanicsDescription &m = rig.parts[i].mechanics;
        // The pivot depends on which part comes next, so it is asked for with that part's id. The
        // last part has no next one and gets zeros, which the script does not read, since it moves
        // the pivot on only while another part follows.
        const Tav::Vec3 pivot = i + 1 < rig.parts.size()
                                    ? m.connectionPivot(rig.parts[i + 1].mechanics.partId, rig.topFrame)
                                    : Tav::Vec3{0.0, 0.0, 0.0};
        parts.append(QJsonObject{{"rotate", vecJson(m.rotate)},   {"ground", vecJson(m.groundPosition)},
                                 {"move", vecJson(m.move)},       {"turned", m.isTurnedOnGround},
                                 {"angle", rig.parts[i].angle},   {"pivot", vecJson(pivot)},
                                 {"weight", m.weight},            {"gc", vecJson(m.gravityCentre)}});
    }
    return QJsonObject{{"parts", parts}, {"stacked", rig.isStacked}};
}

// The result has "tilt" only if the input has "pin"; "angles" must then be there too and replaces
// the angles of the parts from the front. Without a pin the result has just the placements and the
// two centres.
inline QJsonObject rigOracle(const QJsonObject &input)
{
    return runPython(rigOracleScript, QJsonDocument(input)).object();
}

// Positions to 1e-9 m, angles (through their sines and cosines) to 1e-12.
inline void expectPlacement(const Ost::Placement &p, const QJsonObject &o, const std::string &what)
{
    const QJsonArray pos = o["pos"].toArray();
    EXPECT_NEAR(p.position.x, pos[0].toDouble(), 1e-9) << what;
    EXPECT_NEAR(p.position.y, pos[1].toDouble(), 1e-9) << what;
    EXPECT_NEAR(p.position.z, pos[2].toDouble(), 1e-9) << what;
    const double theta = o["theta"].toDouble(), phi = o["phi"].toDouble(), psi = o["psi"].toDouble();
    // This angle is also compared as a number, so a result that is off by a full turn fails here,
    // while the other two are compared by sine and cosine alone, where a full turn does not show.
    EXPECT_NEAR(p.rotY, theta, 1e-12) << what;
    EXPECT_NEAR(p.sinY, std::sin(theta), 1e-12) << what;
    EXPECT_NEAR(p.cosY, std::cos(theta), 1e-12) << what;
    EXPECT_NEAR(p.sinZ, std::sin(phi), 1e-12) << what;
    EXPECT_NEAR(p.cosZ, std::cos(phi), 1e-12) << what;
    EXPECT_NEAR(p.sinX, std::sin(psi), 1e-12) << what;
    EXPECT_NEAR(p.cosX, std::cos(psi), 1e-12) << what;
    EXPECT_FALSE(p.mirrored) << what;
}

} // namespace OstTest
