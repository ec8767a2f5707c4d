/*
 * Builds the scene that the splay tests share and gives them an independent answer to compare
 * with. SetUp() adjusts the library entries first, then array() and rect() create the system and
 * the areas from them. For a comparison, systemJson() and areasJson() flatten these objects to
 * plain numbers, and splayPython() hands the numbers to a script and returns what it prints. The
 * geometry script cuts each area along the aim line, spans the audience line between the extreme
 * points and derives angles and thetas from it. C++ and Python share only the JSON keys, so a
 * renamed key has to change on both sides.
 */
#pragma once

// A line array over listener areas for the splay search: the test library's frame F with six cabinets A
// hung below it (pivots 0.35 m apart, joints of 0, 2 and 4 degrees), flown 8 m up or stacked on the ground,
// and rectangular areas ahead of it. Python with numpy is the oracle: scripts read JSON on stdin, print JSON.

#include "logic/scenario/listeners/listenerarearect.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/simulation/autosplayalgorithm.h"
#include "tests/logic/scenario/speakersystemfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace OstTest {

// Runs a script in a separate Python process. The input is wrapped under "in" because a JSON
// document needs an object or array at its top, and the script answers with an object whose "out"
// member is returned. The checks are EXPECT and not ASSERT, since ASSERT can only be used in
// functions that return void. After a failed run the result is an undefined value, which callers
// read as an empty object or list.
inline QJsonValue splayPython(const QString &script, const QJsonValue &input)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    py.write(QJsonDocument(QJsonObject{{"in", input}}).toJson());
    // Sends the end of input. The script's json.load reads until then and would otherwise wait
    // until the timeout.
    py.closeWriteChannel();
    // Two minutes in milliseconds. Qt collects the output of the process while it waits, so a
    // large answer does not block the script.
    EXPECT_TRUE(py.waitForFinished(120000)) << "python3 did not finish";
    // Adds the script's stderr to the failure, which is where a Python traceback ends up.
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object().value("out");
}

// Extends the speaker system fixture with listener areas and with converters that describe the
// scene to the Python scripts.
class AutoSplayTest : public SpeakerSystemTest
{
protected:
    void SetUp() override
    {
        // Creates the manager and the speaker library that the following lines use.
        SpeakerSystemTest::SetUp();
        listeners = manager->listenerObjectsModel();
        auto &components = SpeakerLibraryTables::components(*speakers);
        Tav::SpeakerComponentDescription &a = components[partA];
        a.inputs = {{0}};
        // Each further cabinet hangs 0.35 m below the one before, so the last of six sits 5 × 0.35
        // = 1.75 m below the first while the array is straight.
        a.mechanics.nextPivot = {0.0, 0.0, -0.35};
        // Lies slightly ahead of the pivot and about halfway down to the next one.
        a.referencePoint = {0.1, 0.0, -0.17};
        Tav::FrameDescription &f = SpeakerLibraryTables::frames(*speakers)[frameF];
        f.mechanics.nextPivot = {0.0, 0.0, -0.1};
        // Category 0 is the flown frame. array() writes 1 here for a stacked one.
        f.frameCategory = 0;
    }

    // Frame F and n cabinets A.
    Tav::LoudspeakerSystemObject *array(int n, double z = 8.0, bool stacked = false)
    {
        // The category belongs to the shared library entry and not to one system. It is therefore
        // written on every call, also back to 0, and before the system is created.
        SpeakerLibraryTables::frames(*speakers)[frameF].frameCategory = stacked ? 1 : 0;
        Tav::LoudspeakerSystemObject *system = systemOf(devices->addSpeakerSystem("acme.line.arr", "Arr"));
        system->setValue("calc.n_components_wo_baseframe", n);
        system->setValue("ls.pos_z", z);
        return system;
    }
    // A flat or rising rectangle ahead along x: front edge at x, depth, width, floor height z, rise.
    Tav::ListenerAreaRect *rect(double x, double depth, double width, double z, double rise = 0.0,
                                const QString &name = "Area")
    {
        // The model hands out an id, while listenerAt() wants a row, so the id is translated
        // before the object can be fetched.
        const int id = listeners->addListenerObject(Tav::Qem::ListenerObjectType::RectangleArea);
        auto *area = qobject_cast<Tav::ListenerAreaRect *>(listeners->listenerAt(listeners->rowOfId(id)));
        EXPECT_NE(area, nullptr);
        area->setValue("name", name);
        area->setValue("pos_x", x);
        area->setValue("pos_y", 0.0);
        area->setValue("pos_z", z);
        // The rect.* values are extents from the front edge and not positions. A call with x 5,
        // depth 20 and rise 1.5 gives a floor that climbs from z at x = 5 to z + 1.5 at x = 25.
        area->setValue("rect.pos_x", depth);
        area->setValue("rect.pos_y", width);
        area->setValue("rect.pos_z", rise);
        return area;
    }

    // What the oracle needs of a system: position, components with offsets, descriptions and joint angles.
    static QJsonObject systemJson(Tav::LoudspeakerSystemObject *system)
    {
        QJsonArray components;
        for (int i = 0; i < system->componentCount(); ++i) {
            Tav::LoudspeakerComponentObject *c = system->componentAt(i);
            const QVector3D o = system->componentOffset(i);
            QJsonArray allowed;
            // The frame has no joint above it, so its list stays empty. For the others the angles
            // come from the part above, because a connection is described by the upper part and
            // looked up by the type of the lower one.
            if (i > 0) {
                for (double angle : system->componentAt(i - 1)
                                        ->geometry()
                                        .connection(c->componentType(), system->baseFrameDescription())
                                        .allowedAngles)
                    allowed.append(angle);
            }
            // The offset is stored in single precision and only widened here, so the script starts
            // from the same rounded numbers as the C++ code. The flag "described" tells cabinets
            // from the frame and drives the script's count of segments.
            components.append(QJsonObject{{"offset", QJsonArray{double(o.x()), double(o.y()), double(o.z())}},
                                          {"described", c->hasDescription()},
                                          {"mount", c->mountAngle()},
                                          {"allowed", allowed}});
        }
        const QVector3D p = system->position();
        return QJsonObject{{"pos", QJsonArray{double(p.x()), double(p.y()), double(p.z())}},
                           {"phi", double(system->dirPhi())},
                           {"ground", system->isGroundStacked()},
                           {"components", components}};
    }
    // Rectangles facing along x: outline and the plane of their floor.
    static QJsonArray areasJson(const QList<Tav::ListenerObject *> &areas)
    {
        QJsonArray json;
        for (Tav::ListenerObject *listener : areas) {
            auto *area = qobject_cast<Tav::ListenerAreaRect *>(listener);
            QJsonArray outline;
            for (const QPointF &p : area->outline())
                outline.append(QJsonArray{p.x(), p.y()});
            json.append(QJsonObject{{"outline", outline},
                                    {"x0", area->value("pos_x").toDouble()},
                                    {"z0", area->value("pos_z").toDouble()},
                                    {"depth", area->value("rect.pos_x").toDouble()},
                                    {"rise", area->value("rect.pos_z").toDouble()}});
        }
        return json;
    }

    // Belongs to the manager and is fetched anew in SetUp(), so it must not be used once the scene
    // is taken down.
    Tav::ListenerObjectsModel *listeners = nullptr;
};

// The geometric rules in numpy: sections, audience line, aimed rigging, thetas, angle guess.
inline const char *splayGeometryOracle = R"PY(
import json, sys, math
import numpy as np
d = json.load(sys.stdin)["in"]
s = d["system"]; comps = s["components"]; ground = s["ground"]
px, py, pz = s["pos"]; phi = math.radians(s["phi"])
aim = (np.array([px, py]), np.array([px + 5000 * math.cos(phi), py - 5000 * math.sin(phi)]))
f32 = np.float32
def height(a, q):
    return a["z0"] + (q[0] - a["x0"]) * a["rise"] / a["depth"] if a["depth"] > 0 else a["z0"]
def hit(p, r, q, t):
    den = r[0] * t[1] - r[1] * t[0]
    if den == 0: return None
    w = q - p
    u = (w[0] * t[1] - w[1] * t[0]) / den; v = (w[0] * r[1] - w[1] * r[0]) / den
    return p + u * r if 0 <= u <= 1 and 0 <= v <= 1 else None
def spoint(a, q):
    return [float(f32(math.hypot(q[0] - px, q[1] - py))), float(f32(f32(height(a, q)) - f32(pz)))]
def section(a):
    o = [np.array(v) for v in a["outline"]]; hits = []
    for i in range(len(o) - 1):
        h = hit(aim[0], aim[1] - aim[0], o[i], o[i + 1] - o[i])
        if h is not None: hits.append(spoint(a, h))
        if len(hits) == 2: return hits
    st = spoint(a, aim[0])
    return [[0.0, st[1]], hits[0] if hits else [0.0, 0.0]]
pts = []
for a in d["areas"]: pts += section(a)
def ang(p):
    g = math.degrees(math.atan2(-p[1], p[0]))
    return g
pts.sort(key=ang)
line = [pts[0], pts[-1]] if pts else [[0, 0], [0, 0]]
def nearest(angle, i):
    if i <= 0: return angle
    al = sorted(comps[i]["allowed"])
    if not al: return angle
    best = al[0]
    for v in al[1:]:
        if abs(v - angle) < abs(best - angle): best = v
    return best
def aimfrom(o, m):
    along = math.hypot(o[0], o[1])
    return math.degrees(math.atan2(-(m[1] - o[2]), m[0] - along))
def at(t):
    return [line[0][0] + t * (line[1][0] - line[0][0]), line[0][1] + t * (line[1][1] - line[0][1])]
n = sum(1 for c in comps if c["described"])
def aimed(fix):
    segs = [(at(k / n), at((k + 1) / n)) for k in range(n)]
    if ground: segs.reverse()
    mf = ground and not fix
    angles = [c["mount"] for c in comps]
    tot = 0.0; j = 0
    for i, c in enumerate(comps):
        if j >= len(segs): break
        m = [(segs[j][0][0] + segs[j][1][0]) / 2, (segs[j][0][1] + segs[j][1][1]) / 2]
        u = aimfrom(c["offset"], m)
        if ground: u = -u
        if j > 0:
            a = nearest(u - tot, i); angles[i] = a; tot += a
            if c["described"]: j += 1
        elif not c["described"]:
            if mf and i == 0: tot += comps[0]["mount"]
        else:
            for idx in range(i, 0 if mf else -1, -1):
                a = nearest(u - tot, idx); angles[idx] = a; tot += a
            j += 1
    return angles
p = d["parameters"]
def thetas():
    if ground: return [0.0]
    tot = 0.0
    for i, c in enumerate(comps):
        tot += nearest(0.0, i)
        if c["described"]: break
    a = aimfrom(comps[i]["offset"], line[0])
    c = (a - tot) / p["step"]; c = math.floor(c + 0.5) if c >= 0 else -math.floor(-c + 0.5)
    g = c * p["step"] + p["min"]; out = []
    while True:
        out.append(g); g += p["step"]
        if not g <= c * p["step"] + p["max"]: break
    return out
k = d["coefficients"]
def guess():
    if n == 0: return []
    near = min(line[0][0], line[1][0]); far = max(line[0][0], line[1][0]); y1 = line[0][1]
    f = len(comps) - n; h = comps[f]["offset"][2]; pitch = d["pitch"] * (-1 if ground else 1)
    start = (far - near) * k[2] + (k[1] + near); end = (far - near) * k[5] + far; step = (end - start) / n
    decay = math.exp(-k[6] * n) * k[4]; out = []
    for i in range(n):
        dz = i * pitch + (h - y1); wid = i * k[0] / n + k[3] + decay
        if not ground: out.append(math.degrees(math.atan2(dz, end - i * step)) + wid)
        else: out.append(-math.degrees(math.atan2(dz, (i + 1) * step + start)) + wid)
    return out
print(json.dumps({"out": {"points": pts, "line": line, "fixed": aimed(True), "free": aimed(False),
                          "thetas": thetas(), "guess": guess()}}))
)PY";

} // namespace OstTest
