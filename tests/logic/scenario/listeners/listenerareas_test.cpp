/*
 * Checks the geometry of listener areas: outlines, drag handles, value limits, sample grids,
 * storage, and the pieces a line cuts out of them. Most tests let the model create a default
 * shape, change it through setValue() or dragHandle(), and compare it with numbers worked out by
 * hand. Three tests instead collect a batch of cases and have a Python script compute the same
 * results independently. Values are clamped when they are set, so the order in which a shape's
 * values are set can matter.
 */
#include "logic/scenario/listeners/arealinecut.h"
#include "logic/scenario/listeners/listenerarearect.h"
#include "logic/scenario/listeners/listenerareasector.h"
#include "logic/scenario/listeners/listenerareatrapezium.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <map>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::Qem::ListenerObjectType;

namespace {

// Debian's python3 with numpy and shapely: the script reads JSON on stdin and prints JSON.
QJsonValue python(const QString &script, const QJsonValue &input)
{
    // Runs the script once for a whole batch of cases. A failed expectation here does not stop the
    // test; the empty result does, because the callers assert the number of results.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    // The input is wrapped under "in" because a JSON document needs an object or array at its top
    // level. The answer comes back under "out" in the same way.
    py.write(QJsonDocument(QJsonObject{{"in", input}}).toJson());
    // The script's json.load reads until end of input, so without this it would wait until the
    // timeout.
    py.closeWriteChannel();
    EXPECT_TRUE(py.waitForFinished(60000)) << "python3 did not finish";
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object().value("out");
}

QJsonArray pointsJson(const QPolygonF &polygon)
{
    QJsonArray points;
    for (const QPointF &p : polygon)
        points.append(QJsonArray{p.x(), p.y()});
    return points;
}

void expectNear(const QPointF &actual, const QPointF &expected, double tolerance, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
}

// Needs a closed polygon whose last point repeats the first, otherwise the closing edge is left
// out. The absolute value makes the winding irrelevant: the default 10 by 10 rectangle sums to
// -200 and gives 100.
double shoelace(const QPolygonF &polygon)
{
    double twice = 0.0;
    for (int i = 0; i + 1 < polygon.size(); ++i)
        twice += polygon[i].x() * polygon[i + 1].y() - polygon[i + 1].x() * polygon[i].y();
    return std::abs(twice) / 2;
}

class ListenerAreasTest : public OstTest::ScenarioModelsTest
{
protected:
    void SetUp() override
    {
        ScenarioModelsTest::SetUp();
        listeners = manager->listenerObjectsModel();
    }
    // T has to fit the type, as the cast gives null otherwise. A common base class is allowed too.
    template<typename T> T *add(ListenerObjectType type)
    {
        const int id = listeners->addListenerObject(type);
        EXPECT_GT(id, 0);
        auto *area = qobject_cast<T *>(listeners->listenerAt(listeners->rowOfId(id)));
        EXPECT_NE(area, nullptr);
        // Puts the base at height zero, so that the heights in the tests come from the rise alone.
        area->setValue("pos_z", 0.0);
        return area;
    }
    static double num(Tav::AbstractPersistentObject *o, const char *key) { return o->value(key).toDouble(); }

    Tav::ListenerObjectsModel *listeners = nullptr;
};

} // namespace

TEST_F(ListenerAreasTest, RotationNoOpDragsColourAndWeights)
{
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    // Saved first, so that the later check for unsaved changes speaks of the drags alone.
    rect->save();
    // Onto the handles' own places: nothing changes, nothing is saved.
    const QVector<QPointF> handles = rect->handlePositions();
    for (int i = 0; i < handles.size(); ++i)
        EXPECT_TRUE(rect->dragHandle(i, handles[i]).isEmpty()) << i;
    // A rectangle has the handles 0 to 8, so an index just outside either end does nothing.
    EXPECT_TRUE(rect->dragHandle(9, QPointF(50, 50)).isEmpty());
    EXPECT_TRUE(rect->dragHandle(-1, QPointF(50, 50)).isEmpty());
    EXPECT_FALSE(rect->hasUnsavedChanges());

    // Handle 0 turns the area about its base point (0, 0). The pointer at (-3, -3) lies at 225
    // degrees. The corners move with the turn, but the length does not change and is not reported.
    EXPECT_EQ(rect->dragHandle(0, QPointF(-3, -3)),
              QSet<QString>({"dir_phi", "calc.fl_x", "calc.fl_y", "calc.br_x", "calc.br_y"}));
    EXPECT_DOUBLE_EQ(num(rect, "dir_phi"), 225.0);
    EXPECT_TRUE(rect->hasUnsavedChanges());

    // QIcon's cache key changes when the content is replaced, which shows that setting the colour
    // draws a new icon. Text that names no colour is stored as it is.
    const qint64 iconKey = rect->icon().cacheKey();
    EXPECT_EQ(rect->setValue("colour", "no such colour").toString(), "no such colour");
    EXPECT_NE(rect->icon().cacheKey(), iconKey);
    EXPECT_EQ(rect->icon().pixmap(32, 15).size(), QSize(32, 15));

    // L = W = 10 at 0.01 samples per metre: 3 x 3.
    const Tav::WeightedSamples nine = rect->weightedSamples(0.01);
    // The weights are equal and add up to 1 whatever the number of samples.
    ASSERT_EQ(nine.size(), 9);
    for (const Tav::WeightedSample &s : nine)
        EXPECT_DOUBLE_EQ(s.weight, 1.0 / 9);
    auto *sector = add<Tav::ListenerAreaSector>(ListenerObjectType::SectorArea);
    // A negative opening encloses nothing, so the sample list is empty.
    sector->setValue("geom.pos_y", -90.0);
    EXPECT_TRUE(sector->weightedSamples(1.0).isEmpty());
}

TEST_F(ListenerAreasTest, MissingGeometryRowReadsAsZeroAndSamplesAtTheBase)
{
    // Only the main row is written. The listener_object_geometry rows that hold the dimensions are
    // left out on purpose.
    const int id =
        exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
             "VALUES ('bare', 1, 0, 2, 3, 1.25, '#00ff00');");
    const int sectorId =
        exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
             "VALUES ('bare sector', 5, 0, 2, 3, 1.25, '#00ff00');");
    // Set up before the reload, so that warnings from loading are captured too.
    LogCapture log;
    listeners->reload();
    auto *rect = qobject_cast<Tav::ListenerAreaRect *>(listeners->listenerAt(listeners->rowOfId(id)));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(num(rect, "rect.pos_x"), 0.0);
    EXPECT_EQ(num(rect, "rect.pos_y"), 0.0);
    // Still one warning after two values have been read.
    EXPECT_EQ(log.count(QtWarningMsg, QString("id %1 not found in listener_object").arg(id)), 1);
    // Without a length there is no slope to follow, so the height is that of the base.
    EXPECT_EQ(rect->heightAt(QPointF(7, 7)), 1.25);
    for (const QVector3D &p : rect->samplePoints(1.0))
        EXPECT_EQ(p, QVector3D(2, 3, 1.25f));
    auto *annular =
        qobject_cast<Tav::ListenerAreaAnnularSector *>(listeners->listenerAt(listeners->rowOfId(sectorId)));
    EXPECT_EQ(annular->heightAt(QPointF(7, 7)), 1.25);
    // Both radii are missing too, and the area must still not become infinite or NaN.
    EXPECT_TRUE(std::isfinite(annular->surfaceArea()));
    // A save writes the main row and leaves the missing rows alone.
    rect->setValue("name", "still bare");
    rect->save();
    EXPECT_FALSE(rect->hasUnsavedChanges());
    // The name reached the file although there was no geometry row to update.
    EXPECT_EQ(sqlite(file, QString("SELECT name FROM listener_object WHERE id = %1;").arg(id)), "still bare");
}

TEST_F(ListenerAreasTest, RowsAreSavedAndDeleted)
{
    auto *annular = add<Tav::ListenerAreaAnnularSector>(ListenerObjectType::AnnularSectorArea);
    const int id = annular->id();
    // Vertex 0 holds the inner radius 5 and the opening of 90 degrees, vertex 1 the outer radius
    // 10. The keys geom and geom2 address these two vertices.
    EXPECT_EQ(annular->vertexPositions(), QVector<QVector3D>({QVector3D(5, 90, 0), QVector3D(10, 0, 0)}));
    EXPECT_EQ(annular->geometryRecords().size(), 2);
    annular->setValue("geom.pos_y", 120.0);
    annular->setValue("geom2.pos_x", 12.5);
    annular->setValue("dir_phi", 30.0);
    annular->save();
    EXPECT_EQ(sqlite(file, QString("SELECT vertex_no, pos_x, pos_y, pos_z FROM listener_object_geometry "
                                   "WHERE listener_object_id = %1 ORDER BY vertex_no;")
                               .arg(id)),
              "0|5.0|120.0|0.0\n1|12.5|0.0|0.0");
    // The direction belongs to the main row, not to a vertex, so one save has to write both
    // tables.
    EXPECT_EQ(sqlite(file, QString("SELECT dir_phi FROM listener_object WHERE id = %1;").arg(id)), "30.0");
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    EXPECT_EQ(rect->geometryRecords().size(), 1);
    // Has to take the vertex rows along with the main row.
    annular->remove();
    EXPECT_EQ(
        sqlite(
            file,
            QString("SELECT count(*) FROM listener_object_geometry WHERE listener_object_id = %1;").arg(id)),
        "0");
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM listener_object WHERE id = %1;").arg(id)), "0");
    // The removed object must also be gone from the model's list of areas, where only the
    // rectangle is left.
    EXPECT_EQ(listeners->listenerAreas(), QList<Tav::ListenerAreaObject *>({rect}));
}

TEST_F(ListenerAreasTest, DefaultRectangle)
{
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    // The base point is the middle of the front edge: with length 10 and width 10 the corners lie
    // at x 0 and 10 and y -5 and 5. The first point is repeated to close the outline.
    EXPECT_EQ(rect->outline(),
              QPolygonF({QPointF(0, -5), QPointF(0, 5), QPointF(10, 5), QPointF(10, -5), QPointF(0, -5)}));
    const std::map<const char *, double> keys{
        {"calc.fl_x", 0}, {"calc.fl_y", -5}, {"calc.br_x", 10}, {"calc.br_y", 5}, {"calc.l_total", 10}};
    for (const auto &[key, expected] : keys)
        EXPECT_NEAR(num(rect, key), expected, 1e-12) << key;
    EXPECT_DOUBLE_EQ(rect->surfaceArea(), 100.0);
    EXPECT_EQ(rect->centre(), QPointF(5, 0));
    EXPECT_TRUE(rect->isPlanar());
    EXPECT_EQ(rect->boundingRect(), QRectF(0, -5, 10, 10));
    const QVector<QVector3D> grid = rect->samplePoints(1.0);
    // 13 by 13 points. Each lies in the middle of its cell, so the first is half a step of 10/13
    // from the front edge and from the side at y = 5.
    ASSERT_EQ(grid.size(), 169);
    EXPECT_NEAR(grid[0].x(), 5.0 / 13, 1e-6);
    EXPECT_NEAR(grid[0].y(), 5 - 5.0 / 13, 1e-6);
    EXPECT_EQ(grid[0].z(), 0.0f);
    const QVector<QPointF> handles = rect->handlePositions();
    // Handle 0 turns the area, 1 to 4 are the corners, and 5 to 8 the middles of the edges,
    // starting with the front one. Handles 0 and 7 share the place (10, 0) but act differently.
    EXPECT_EQ(handles, QVector<QPointF>({QPointF(10, 0), QPointF(0, -5), QPointF(0, 5), QPointF(10, 5),
                                         QPointF(10, -5), QPointF(0, 0), QPointF(5, 5), QPointF(10, 0),
                                         QPointF(5, -5)}));

    QSignalSpy changes(rect, &Tav::AbstractPersistentObject::somethingChanged);
    rect->setValue("dir_phi", 10.0);
    QSet<QString> announced;
    for (const QList<QVariant> &c : changes)
        announced << c.at(0).toString();
    // A turn moves the corners, so their derived keys are announced along with the direction. The
    // total length stays the same and is not.
    EXPECT_EQ(announced, QSet<QString>({"dir_phi", "calc.fl_x", "calc.fl_y", "calc.br_x", "calc.br_y"}));

    // A grid past what one vector holds is refused, not overflowed.
    LogCapture log;
    EXPECT_TRUE(rect->weightedSamples(1e6).isEmpty());
    EXPECT_EQ(log.count(QtWarningMsg, "Listener area grid too large:"), 1);
}

TEST_F(ListenerAreasTest, RectangleDragsCornersAndRanges)
{
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    // The opposite corner P1 at (0, -5) is the fixed point. The length becomes 20, the width 10 -
    // (-5) = 15, and the base moves to the middle of the new front edge, y = (-5 + 10) / 2 = 2.5.
    rect->dragHandle(3, QPointF(20, 10));
    EXPECT_DOUBLE_EQ(num(rect, "rect.pos_x"), 20);
    EXPECT_DOUBLE_EQ(num(rect, "rect.pos_y"), 15);
    EXPECT_EQ(QPointF(num(rect, "pos_x"), num(rect, "pos_y")), QPointF(0, 2.5));
    expectNear(rect->handlePositions().at(1), QPointF(0, -5), 1e-12, "P1 stays");

    // Pulls P1 past the opposite corner at (20, 10). Both dimensions would turn negative and stop
    // at the smallest size instead.
    rect->dragHandle(1, QPointF(40, 40));
    EXPECT_DOUBLE_EQ(num(rect, "rect.pos_x"), 0.01);
    EXPECT_DOUBLE_EQ(num(rect, "rect.pos_y"), 0.01);

    // The corner keys move their corner, the opposite one stays.
    rect->setValue("rect.pos_x", 10.0);
    rect->setValue("rect.pos_y", 10.0);
    rect->setValue("pos_x", 0.0);
    rect->setValue("pos_y", 0.0);
    // The front edge moves from 0 to -2 while the far edge stays at 10, so the length grows to 12.
    rect->setValue("calc.fl_x", -2.0);
    expectNear(rect->handlePositions().at(1), QPointF(-2, -5), 1e-12, "P1 moved");
    expectNear(rect->handlePositions().at(3), QPointF(10, 5), 1e-12, "P3 stays");
    EXPECT_DOUBLE_EQ(num(rect, "calc.fl_x"), -2.0);
    EXPECT_DOUBLE_EQ(rect->setValue("calc.br_y", 9.0).toDouble(), 9.0);
    expectNear(rect->handlePositions().at(1), QPointF(-2, -5), 1e-12, "P1 stays");

    // With a rise, the total length is measured along the slope. A total of 5 over a rise of 3
    // gives a length of 4.
    rect->setValue("rect.pos_z", 3.0);
    EXPECT_DOUBLE_EQ(rect->setValue("calc.l_total", 5.0).toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(num(rect, "rect.pos_x"), 4.0);
    // The total cannot be shorter than the rise of 3. The length stops at 0.01, and the total read
    // back is the root of 0.0001 + 9.
    EXPECT_DOUBLE_EQ(rect->setValue("calc.l_total", 2.0).toDouble(), std::sqrt(9.0001));
    EXPECT_DOUBLE_EQ(num(rect, "rect.pos_x"), 0.01);
    // Here the upper limit of 5000 for the length decides, and the total follows from it.
    EXPECT_DOUBLE_EQ(rect->setValue("calc.l_total", 9000.0).toDouble(), std::sqrt(5000.0 * 5000 + 9));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *key;
        double value, stored;
    } ranges[] = {{"rect.pos_x", 0, 0.01}, {"rect.pos_x", 6000, 5000}, {"rect.pos_y", nan, 0.01},
                  {"rect.pos_z", -1, 0},   {"rect.pos_z", 1001, 1000}, {"pos_x", 12000, 10000},
                  {"pos_z", -2000, -1000}};
    // setValue() returns what was really stored, so the limits show in its result. NaN ends at the
    // lower limit.
    for (const auto &r : ranges)
        EXPECT_EQ(rect->setValue(r.key, r.value).toDouble(), r.stored) << r.key << " " << r.value;
}

TEST_F(ListenerAreasTest, RectangleAgainstShapely)
{
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    // The fixed seed gives the same cases on every run, so a failing index can be reproduced.
    QRandomGenerator random(7);
    QJsonArray cases;
    QVector<QPolygonF> outlines;
    QVector<QPointF> centres;
    QVector<double> areas;
    for (int i = 0; i < 20; ++i) {
        const double x = random.bounded(200.0) - 100, y = random.bounded(200.0) - 100,
                     phi = random.bounded(720.0) - 360;
        // At least 0.5 and below 51, well inside the limits, so no value is clamped before the
        // comparison.
        const double length = 0.5 + random.bounded(50.0), width = 0.5 + random.bounded(50.0);
        rect->setValue("pos_x", x);
        rect->setValue("pos_y", y);
        rect->setValue("dir_phi", phi);
        rect->setValue("rect.pos_x", length);
        rect->setValue("rect.pos_y", width);
        cases.append(QJsonArray{x, y, phi, length, width});
        outlines << rect->outline();
        centres << rect->centre();
        areas << rect->surfaceArea();
    }
    // The script builds the box with its front edge centred on the origin, turns it there and only
    // then moves it. That is the same meaning of base point and direction as in the area.
    const QJsonArray expected = python(R"(
import json, sys
from shapely.geometry import box
from shapely import affinity
out = []
for x, y, phi, l, w in json.load(sys.stdin)['in']:
    r = affinity.translate(affinity.rotate(box(0, -w / 2, l, w / 2), phi, origin=(0, 0)), x, y)
    out.append([r.area, r.centroid.x, r.centroid.y, list(r.exterior.coords)])
print(json.dumps({'out': out}))
)",
                                       cases)
                                    .toArray();
    ASSERT_EQ(expected.size(), outlines.size());
    for (int i = 0; i < outlines.size(); ++i) {
        const QJsonArray e = expected[i].toArray();
        // The tolerance scales with the expected area, as the areas range from under one to
        // thousands.
        EXPECT_NEAR(areas[i], e[0].toDouble(), 1e-9 * e[0].toDouble()) << i;
        expectNear(centres[i], QPointF(e[1].toDouble(), e[2].toDouble()), 1e-9, "centre");
        // Checks the outline by itself, since surfaceArea() could be right while the corners are
        // wrong.
        EXPECT_NEAR(shoelace(outlines[i]), e[0].toDouble(), 1e-9 * e[0].toDouble()) << i;
        // The same corners, each within a nanometre of one of shapely's.
        for (const QPointF &corner : outlines[i]) {
            // Looks for the nearest corner because the two outlines may start at different corners
            // or run in opposite directions.
            double best = 1e9;
            for (const QJsonValue &v : e[3].toArray())
                best = std::min(best, QLineF(corner, QPointF(v[0].toDouble(), v[1].toDouble())).length());
            EXPECT_LT(best, 1e-9) << i;
        }
    }
}

TEST_F(ListenerAreasTest, DefaultTrapezia)
{
    auto *trapezium = add<Tav::ListenerAreaTrapezium>(ListenerObjectType::TrapeziumArea);
    auto *right = add<Tav::ListenerAreaRightTrapezium>(ListenerObjectType::RightTrapeziumArea);
    // Front width 7, far width 11 and length 10, each edge centred on the axis.
    EXPECT_EQ(trapezium->outline(), QPolygonF({QPointF(0, -3.5), QPointF(0, 3.5), QPointF(10, 5.5),
                                               QPointF(10, -5.5), QPointF(0, -3.5)}));
    // The same dimensions with a straight side at y = 4.5, a quarter of 7 + 11. This offset keeps
    // the centre at (5, 0).
    EXPECT_EQ(right->outline(), QPolygonF({QPointF(0, -2.5), QPointF(0, 4.5), QPointF(10, 4.5),
                                           QPointF(10, -6.5), QPointF(0, -2.5)}));
    for (Tav::ListenerAreaObject *area :
         {static_cast<Tav::ListenerAreaObject *>(trapezium), static_cast<Tav::ListenerAreaObject *>(right)}) {
        // Mean width 9 times length 10, the same for both shapes.
        EXPECT_DOUBLE_EQ(area->surfaceArea(), 90.0);
        EXPECT_DOUBLE_EQ(shoelace(area->outline()), 90.0);
        EXPECT_EQ(area->centre(), QPointF(5, 0));
        EXPECT_EQ(area->geometryRecords().size(), 2);
        // The shapes are flat, so the total length equals the length and meets the same limit of
        // 5000. The length is set back afterwards for the checks below.
        EXPECT_DOUBLE_EQ(area->setValue("calc.l_total", 8000.0).toDouble(), 5000.0);
        EXPECT_DOUBLE_EQ(num(area, "geom.pos_x"), 5000.0);
        area->setValue("geom.pos_x", 10.0);
    }
    // Rows along the depth: row i at x = 10 (i + 0.5) / 13.
    std::map<int, int> perRow;
    // Recovers the row number from x by reversing the formula above.
    for (const QVector3D &p : trapezium->samplePoints(1.0))
        ++perRow[int(std::lround(p.x() * 13 / 10 - 0.5))];
    ASSERT_EQ(perRow.size(), 13u);
    // A row gets one point per started metre of its width. Row 0 is 7.15 wide and has 8 points,
    // row 12 is 10.85 wide and has 11.
    for (const auto &[row, count] : perRow)
        EXPECT_EQ(count, int(std::ceil(7 + 4 * (row + 0.5) / 13))) << row;
    for (const QVector3D &p : right->samplePoints(1.0))
        EXPECT_LE(p.y(), 4.5f);

    // Handle 8 onto the straight side: t = -9.
    EXPECT_FALSE(right->dragHandle(8, QPointF(5, 4.5)).isEmpty());
    // Handle 8 sits at (5, -4.5), so the drag is 9 towards the straight side and both widths lose
    // 9. The front would become 7 - 9 = -2 and stops at 0.01, while the far one becomes 2.
    EXPECT_DOUBLE_EQ(num(right, "geom.pos_y"), 0.01);
    EXPECT_DOUBLE_EQ(num(right, "geom2.pos_y"), 2.0);

    right->setValue("geom.pos_z", 2.0);
    // Halfway along the length of 10, half of the rise of 2 is reached.
    EXPECT_NEAR(right->heightAt(QPointF(5, 0)), 1.0, 1e-6);
    EXPECT_NEAR(right->heightAt(QPointF(-5, 3)), 1.0, 1e-6); // in front of the front edge it rises too
}

TEST_F(ListenerAreasTest, TheRiseOfTrapeziaAndSectorsKeepsItsRange)
{
    // The limits are 0 and 1000. The middle case lies just inside and must come back unchanged.
    const struct
    {
        double value, stored;
    } rises[] = {{1001.0, 1000.0}, {999.5, 999.5}, {-1.0, 0.0}};
    for (ListenerObjectType type : {ListenerObjectType::TrapeziumArea, ListenerObjectType::RightTrapeziumArea,
                                    ListenerObjectType::SectorArea, ListenerObjectType::AnnularSectorArea}) {
        auto *area = add<Tav::ListenerAreaObject>(type);
        for (const auto &r : rises) {
            EXPECT_EQ(area->setValue("geom.pos_z", r.value).toDouble(), r.stored)
                << int(type) << " " << r.value;
            // The value read back must agree with the one setValue() returned.
            EXPECT_EQ(num(area, "geom.pos_z"), r.stored) << int(type) << " " << r.value;
        }
    }
}

TEST_F(ListenerAreasTest, TrapeziumDragsAgainstTheTable)
{
    auto *trapezium = add<Tav::ListenerAreaTrapezium>(ListenerObjectType::TrapeziumArea);
    auto *right = add<Tav::ListenerAreaRightTrapezium>(ListenerObjectType::RightTrapeziumArea);
    // A seed of its own, again fixed so that the cases repeat.
    QRandomGenerator random(11);
    QJsonArray cases;
    QVector<QVector<double>> results;
    for (int shape = 0; shape < 2; ++shape) {
        Tav::ListenerAreaObject *area =
            shape == 0 ? static_cast<Tav::ListenerAreaObject *>(trapezium) : right;
        for (int i = 0; i < 48; ++i) {
            // Runs through the handles 1 to 8 six times per shape. Handle 0 only turns the area
            // and is left out.
            const int handle = 1 + i % 8;
            const double x = random.bounded(40.0) - 20, y = random.bounded(40.0) - 20,
                         phi = random.bounded(360.0);
            const double length = 1 + random.bounded(30.0), front = 1 + random.bounded(30.0),
                         far = 1 + random.bounded(30.0);
            // The target can lie anywhere, also beyond the opposite edge, so many drags end in a
            // clamped size.
            const QPointF q(random.bounded(80.0) - 40, random.bounded(80.0) - 40);
            // Each case sets position, direction and dimensions afresh, so nothing remains from
            // the drag before.
            area->setValue("pos_x", x);
            area->setValue("pos_y", y);
            area->setValue("dir_phi", phi);
            area->setValue("geom.pos_x", length);
            area->setValue("geom.pos_y", front);
            area->setValue("geom2.pos_y", far);
            area->dragHandle(handle, q);
            // Shape and handle go along with the starting values, because the script chooses its
            // formula by them.
            cases.append(QJsonArray{shape, handle, x, y, phi, length, front, far, q.x(), q.y()});
            results.append({num(area, "pos_x"), num(area, "pos_y"), num(area, "geom.pos_x"),
                            num(area, "geom.pos_y"), num(area, "geom2.pos_y")});
        }
    }
    // In the script P is the base point, a the unit vector along the depth, and n and m the two
    // sideways directions. Handles 5 and 7 move the front and far edge; 6 and 8 change both widths
    // by t and shift the base by t / 2, so the other side stays. The corner formulas differ by
    // shape, as the right trapezium keeps its straight side. Clamping comes last and separately
    // for each value, so the base follows from the unclamped size.
    const QJsonArray expected = python(R"(
import json, sys
import numpy as np
def clamp(v, lo, hi):
    return max(min(v, hi), lo)
out = []
for shape, i, x, y, phi, L, W1, W2, qx, qy in json.load(sys.stdin)['in']:
    f = np.radians(phi)
    a = np.array([np.cos(f), np.sin(f)]); n = np.array([np.sin(f), -np.cos(f)]); m = -n
    P = np.array([x, y]); Q = np.array([qx, qy]); F = P + L * a
    mid = P + L / 2 * a; s = (W1 + W2) / 4
    M6 = mid + s * m; M8 = mid + s * n
    P2, L2, A2, B2 = P, L, W1, W2
    if shape == 1:
        q = (W1 + W2) / 4
        A = P + (W1 - q) * n; B = P + q * m; C = F + q * m; D = F + (W2 - q) * n
    if i in (5,):
        L2 = (F - Q) @ a; P2 = F - L2 * a
    elif i == 7:
        L2 = (Q - P) @ a
    elif i == 6:
        t = (Q - M6) @ m; A2 = W1 + t; B2 = W2 + t; P2 = P + t / 2 * m
    elif i == 8:
        t = (Q - M8) @ n; A2 = W1 + t; B2 = W2 + t; P2 = P + t / 2 * n
    elif shape == 0:
        if i in (1, 2):
            L2 = (F - Q) @ a; P2 = F - L2 * a; A2 = 2 * ((Q - P) @ (n if i == 1 else m))
        else:
            L2 = (Q - P) @ a; B2 = 2 * ((Q - P) @ (m if i == 3 else n))
    else:
        if i == 1:
            L2 = (D - Q) @ a; A2 = (Q - C) @ n; P2 = C - L2 * a + (A2 + B2) / 4 * n
        elif i == 2:
            L2 = (D - Q) @ a; B2 = (D - Q) @ n; A2 = W1 + (B2 - W2); P2 = D - L2 * a - (B2 - (A2 + B2) / 4) * n
        elif i == 3:
            L2 = (Q - A) @ a; A2 = (A - Q) @ n; B2 = W2 + (A2 - W1); P2 = A - (A2 - (A2 + B2) / 4) * n
        else:
            L2 = (Q - A) @ a; B2 = (Q - B) @ n; P2 = B - (A2 + B2) / 4 * m
    out.append([clamp(P2[0], -1e4, 1e4), clamp(P2[1], -1e4, 1e4), clamp(L2, 0.01, 5000),
                clamp(A2, 0.01, 5000), clamp(B2, 0.01, 5000)])
print(json.dumps({'out': out}))
)",
                                       cases)
                                    .toArray();
    ASSERT_EQ(expected.size(), results.size());
    // The names follow the order in which the results were stored above.
    const char *names[] = {"pos_x", "pos_y", "L", "W1", "W2"};
    for (int i = 0; i < results.size(); ++i) {
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(results[i][k], expected[i].toArray()[k].toDouble(), 1e-9)
                << "case " << i << " handle " << cases[i].toArray()[1].toInt() << " " << names[k];
    }
}

TEST_F(ListenerAreasTest, DefaultSectors)
{
    auto *sector = add<Tav::ListenerAreaSector>(ListenerObjectType::SectorArea);
    // Radius 7 and an opening of 90 degrees. The edges end at 7 cos 45 = 4.9497, and the last two
    // handles lie halfway along them at 2.4749. Handle 0 for turning and handle 3 for the radius
    // share one place.
    const QVector<QPointF> expectedHandles{QPointF(7, 0), QPointF(4.9497, 4.9497), QPointF(4.9497, -4.9497),
                                           QPointF(7, 0), QPointF(2.4749, 2.4749), QPointF(2.4749, -2.4749)};
    const QVector<QPointF> handles = sector->handlePositions();
    ASSERT_EQ(handles.size(), 6);
    for (int i = 0; i < 6; ++i)
        expectNear(handles[i], expectedHandles[i], 1e-4, "sector handle");
    // A quarter of the circle, pi * 49 / 4. The centre is the point at half the radius on the
    // axis, not the centre of gravity.
    EXPECT_NEAR(sector->surfaceArea(), 38.4845, 1e-4);
    expectNear(sector->centre(), QPointF(3.5, 0), 1e-12, "sector centre");
    EXPECT_FALSE(sector->isPlanar());
    std::map<int, int> rings;
    // Ten rings of 0.7 each, with points in the middle of a ring; this recovers the ring number
    // from the distance.
    for (const QVector3D &p : sector->samplePoints(1.0))
        ++rings[int(std::lround(std::hypot(p.x(), p.y()) / 0.7 - 0.5))];
    std::vector<int> counts;
    for (const auto &[ring, count] : rings)
        counts.push_back(count);
    // One point per started metre of arc. The innermost arc has radius 0.35 and length 0.55, hence
    // 1 point; the outermost has radius 6.65 and length 10.45, hence 11.
    EXPECT_EQ(counts, std::vector<int>({1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));

    auto *annular = add<Tav::ListenerAreaAnnularSector>(ListenerObjectType::AnnularSectorArea);
    EXPECT_DOUBLE_EQ(num(annular, "calc.l_total"), 5.0);
    // A quarter of the ring between the radii 5 and 10, pi * 75 / 4.
    EXPECT_NEAR(annular->surfaceArea(), 58.9049, 1e-4);
    expectNear(annular->centre(), QPointF(7.5, 0), 1e-12, "annular centre");
    EXPECT_EQ(annular->handlePositions().size(), 9);
    std::map<int, int> annularRings;
    // Eight rings of 0.625, counted from the inner radius 5.
    for (const QVector3D &p : annular->samplePoints(1.0))
        ++annularRings[int(std::lround((std::hypot(p.x(), p.y()) - 5) / 0.625 - 0.5))];
    counts.clear();
    for (const auto &[ring, count] : annularRings)
        counts.push_back(count);
    // The same rule as for the sector: the first arc is 8.34 long and gets 9 points, the last 15.2
    // and gets 16.
    EXPECT_EQ(counts, std::vector<int>({9, 10, 11, 12, 13, 14, 15, 16}));

    // The radii limit each other with a gap of 0.01, so the inner one stops at 9.99 and, below,
    // the outer one at 5.01.
    EXPECT_DOUBLE_EQ(annular->setValue("geom.pos_x", 12.0).toDouble(), 9.99);
    annular->setValue("geom.pos_x", 5.0);
    EXPECT_DOUBLE_EQ(annular->setValue("geom2.pos_x", 3.0).toDouble(), 5.01);
    annular->setValue("geom2.pos_x", 10.0);
    annular->setValue("geom.pos_z", 4.0);
    // A total of 3 is less than the rise of 4, so the ring shrinks to its smallest width of 0.01.
    // The total read back is the root of 16 + 0.0001.
    EXPECT_NEAR(annular->setValue("calc.l_total", 3.0).toDouble(), 4.0000125, 1e-7);
    EXPECT_DOUBLE_EQ(num(annular, "geom2.pos_x"), 5.01);
    EXPECT_DOUBLE_EQ(sector->setValue("geom.pos_x", 6000.0).toDouble(), 5000.0);
}

TEST_F(ListenerAreasTest, SectorDrags)
{
    auto *sector = add<Tav::ListenerAreaSector>(ListenerObjectType::SectorArea);
    // Moves the upper edge from 45 to 90 degrees while the lower one stays at -45. The opening
    // becomes 135 and the direction its middle, 22.5. The radius is not touched.
    EXPECT_EQ(sector->dragHandle(1, QPointF(0, 7)), QSet<QString>({"dir_phi", "geom.pos_y"}));
    EXPECT_DOUBLE_EQ(num(sector, "geom.pos_y"), 135.0);
    EXPECT_DOUBLE_EQ(num(sector, "dir_phi"), 22.5);
    EXPECT_DOUBLE_EQ(num(sector, "geom.pos_x"), 7.0);
    expectNear(sector->handlePositions().at(2), QPointF(4.9497, -4.9497), 1e-4, "the other edge stays");
    // The radius becomes the pointer's distance from the base, whatever its angle.
    EXPECT_EQ(sector->dragHandle(3, QPointF(0, 3)), QSet<QString>({"geom.pos_x", "calc.l_total"}));
    EXPECT_DOUBLE_EQ(num(sector, "geom.pos_x"), 3.0);
    // Any other index moves the lower edge: the upper one stays at 90 degrees.
    sector->dragHandle(17, QPointF(1, 0));
    EXPECT_DOUBLE_EQ(num(sector, "geom.pos_y"), 90.0);
    // The lower edge is now at 0 degrees and the upper one at 90, so the direction lies halfway
    // between them.
    EXPECT_DOUBLE_EQ(num(sector, "dir_phi"), 45.0);

    // A direction far outside one turn: the opening still lands in range and the area samples.
    auto *annular = add<Tav::ListenerAreaAnnularSector>(ListenerObjectType::AnnularSectorArea);
    // 800 is two full turns and 80 degrees. The drag compares this stored direction with a pointer
    // angle from a single turn.
    annular->setValue("dir_phi", 800.0);
    annular->dragHandle(1, QPointF(5, 5));
    const double alpha = num(annular, "geom.pos_y");
    EXPECT_GE(alpha, 0.0);
    EXPECT_LT(alpha, 360.0);
    EXPECT_FALSE(annular->samplePoints(1.0).isEmpty());
    EXPECT_EQ(Tav::wrapDegrees(-10.0), 350.0);
    EXPECT_EQ(Tav::wrapDegrees(370.0), 10.0);
    EXPECT_EQ(Tav::wrapDegrees(-710.0), 10.0);
    // A full circle stays 360 and does not become 0, which would close the opening.
    EXPECT_EQ(Tav::wrapDegrees(360.0), 360.0);

    annular->setValue("dir_phi", 0.0);
    annular->setValue("geom.pos_y", 90.0);
    // Handle 6 sets the outer radius and handle 5 the inner one, each from the pointer's distance.
    annular->dragHandle(6, QPointF(20, 0));
    EXPECT_DOUBLE_EQ(num(annular, "geom2.pos_x"), 20.0);
    annular->dragHandle(5, QPointF(30, 0));
    // A distance of 30 would pass the outer radius, so the inner one stops 0.01 short of 20.
    EXPECT_DOUBLE_EQ(num(annular, "geom.pos_x"), 19.99);
    annular->dragHandle(6, QPointF(1, 0));
    // The outer radius cannot go below 19.99 + 0.01. The sum is rounded, hence the tolerance.
    EXPECT_NEAR(num(annular, "geom2.pos_x"), 20.0, 1e-12);
    // The annular sector ignores an index past its nine handles, unlike the plain sector above.
    EXPECT_TRUE(annular->dragHandle(9, QPointF(1, 0)).isEmpty());
}

TEST_F(ListenerAreasTest, FlattenedOutlineKeepsTheArea)
{
    auto *annular = add<Tav::ListenerAreaAnnularSector>(ListenerObjectType::AnnularSectorArea);
    auto *sector = add<Tav::ListenerAreaSector>(ListenerObjectType::SectorArea);
    const struct
    {
        double r1, r2, alpha, phi;
    } shapes[] = {{5, 10, 90, 0}, {0.5, 40, 200, 33}, {100, 600, 120, -75}, {0, 12, 359, 180}};
    for (const auto &s : shapes) {
        // Opens the outer radius to its limit first. Otherwise the new inner radius would be
        // clamped against the previous shape: 100 would become 39.99 after an outer radius of 40.
        annular->setValue("geom2.pos_x", 5000.0);
        annular->setValue("geom.pos_x", s.r1);
        annular->setValue("geom2.pos_x", s.r2);
        annular->setValue("geom.pos_y", s.alpha);
        annular->setValue("dir_phi", s.phi);
        const QPolygonF outline = annular->outline();
        // The closed outline is also what shoelace() depends on.
        EXPECT_EQ(outline.first(), outline.last());
        const double ring = M_PI * s.alpha / 360 * (s.r2 * s.r2 - s.r1 * s.r1);
        // Arcs are approximated by straight edges, so the area may differ by a thousandth. The
        // shapes run from small to large radii and up to almost a full circle.
        EXPECT_NEAR(shoelace(outline), ring, 1e-3 * ring) << s.r2;
        sector->setValue("geom.pos_x", s.r2);
        sector->setValue("geom.pos_y", s.alpha);
        sector->setValue("dir_phi", s.phi);
        const double pie = M_PI * s.alpha / 360 * s.r2 * s.r2;
        EXPECT_NEAR(shoelace(sector->outline()), pie, 1e-3 * pie) << s.r2;
    }
}

TEST_F(ListenerAreasTest, LineCutAgainstShapely)
{
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    auto *annular = add<Tav::ListenerAreaAnnularSector>(ListenerObjectType::AnnularSectorArea);
    // The inner arc's outline has a vertex at (5, 0), where the line x = 5 touches it once.
    ASSERT_TRUE(annular->outline().contains(QPointF(5, 0)));
    const struct
    {
        const char *what;
        Tav::ListenerAreaObject *area;
        QLineF line;
        // The number of pieces expected. Touching a corner yields none, and crossing the hole of
        // the ring yields two.
        int pieces;
    } cases[] = {
        {"misses", rect, QLineF(-5, 20, 20, 20), 0},
        {"touches a corner", rect, QLineF(-5, 0, 5, -10), 0},
        {"crosses", rect, QLineF(-5, 1, 20, 2), 1},
        {"starts inside", rect, QLineF(5, -1, 20, 3), 1},
        {"through the hole", annular, QLineF(4, -20, 4, 20), 2},
        {"grazes the inner arc", annular, QLineF(5, -20, 5, 20), 1},
    };
    // Two crossings of the outer arc and one touch at (5, 0). With an odd number, taking the
    // crossings in pairs would give wrong pieces. The start at y = -60 is that of the last case,
    // moved back by its own length.
    EXPECT_EQ(Tav::sortedIntersectionPoints(QLineF(5, -60, 5, 20), annular->outline()).size(), 3);
    QJsonArray input;
    // The script gets each line extended backwards by its own length, as the pieces also cover the
    // part before the start. In "starts inside" the line begins at x = 5, but its piece begins at
    // the front edge, x = 0.
    for (const auto &c : cases)
        input.append(
            QJsonObject{{"polygon", pointsJson(c.area->outline())},
                        {"line", QJsonArray{2 * c.line.x1() - c.line.x2(), 2 * c.line.y1() - c.line.y2(),
                                            c.line.x2(), c.line.y2()}}});
    // The script joins pieces that meet in one point, so that a touch does not split them. It then
    // sorts them along the line and turns each to run the same way, because shapely promises
    // neither order.
    const QJsonArray expected = python(R"(
import json, sys
from shapely.geometry import LineString, Polygon
from shapely.ops import linemerge
out = []
for c in json.load(sys.stdin)['in']:
    x1, y1, x2, y2 = c['line']
    cut = LineString([(x1, y1), (x2, y2)]).intersection(Polygon(c['polygon']))
    parts = [g for g in getattr(cut, 'geoms', [cut]) if g.geom_type == 'LineString' and g.length > 1e-9]
    if len(parts) > 1:
        merged = linemerge(parts)
        parts = list(getattr(merged, 'geoms', [merged]))
    key = lambda g: (g.coords[0][0] - x1) * (x2 - x1) + (g.coords[0][1] - y1) * (y2 - y1)
    pieces = []
    for g in sorted(parts, key=key):
        a, b = g.coords[0], g.coords[-1]
        if (a[0] - x1) * (x2 - x1) + (a[1] - y1) * (y2 - y1) > (b[0] - x1) * (x2 - x1) + (b[1] - y1) * (y2 - y1):
            a, b = b, a
        pieces.append([a[0], a[1], b[0], b[1]])
    out.append(pieces)
print(json.dumps({'out': out}))
)",
                                       input)
                                    .toArray();
    ASSERT_EQ(expected.size(), int(std::size(cases)));
    for (int i = 0; i < expected.size(); ++i) {
        const auto &c = cases[i];
        const QVector<Tav::AreaLineSegment> pieces = Tav::areaLineSegments(c.area, c.line);
        const QJsonArray want = expected[i].toArray();
        // Both sides are compared with the number in the table, so a mistake shared by area and
        // script would still show.
        ASSERT_EQ(pieces.size(), c.pieces) << c.what;
        ASSERT_EQ(want.size(), c.pieces) << c.what << " (shapely)";
        for (int k = 0; k < pieces.size(); ++k) {
            const QJsonArray w = want[k].toArray();
            expectNear(pieces[k].a, QPointF(w[0].toDouble(), w[1].toDouble()), 1e-6, c.what);
            expectNear(pieces[k].b, QPointF(w[2].toDouble(), w[3].toDouble()), 1e-6, c.what);
            // The height at an end has to be that of the area itself at this point.
            EXPECT_DOUBLE_EQ(pieces[k].heightA, c.area->heightAt(pieces[k].a));
        }
    }
    // No area means no pieces.
    EXPECT_TRUE(Tav::areaLineSegments(nullptr, QLineF(0, 0, 1, 1)).isEmpty());
}

TEST_F(ListenerAreasTest, LineCutLevelsByLineType)
{
    auto *rect = add<Tav::ListenerAreaRect>(ListenerObjectType::RectangleArea);
    // Tilts the area, so that the distance to the end of the piece includes a height.
    rect->setValue("rect.pos_z", 2.0);
    // The piece runs from (0, 0, 0) to (10, 0, 2); the source stands 2 m before its start.
    const QVector3D source(-2, 0, 0);
    // The factor for each line type. Types 0 and 7 share the factor 3, and type 1 has factor 0 and
    // gives no level at all.
    const double k[] = {3, 0, 1, 2, 4, 5, 6, 3};
    // Distances below 3 m count as 3 m. The start is only 2 m from the source, which is why 3.0
    // appears in both formulas below.
    const double dB = std::max(3.0, double(source.distanceToPoint(QVector3D(10, 0, 2))));
    for (int type = 0; type < 8; ++type) {
        // The line begins before the area and ends behind it, so the piece is bounded by the
        // area's edges at x = 0 and 10.
        const QVector<Tav::AreaLineCutSegment> cut =
            Tav::lineCutThroughListenerAreas(rect, source, QLineF(-1, 0, 20, 0), type);
        ASSERT_EQ(cut.size(), 1) << type;
        EXPECT_EQ(cut[0].a, QPointF(0, 0));
        EXPECT_EQ(cut[0].b, QPointF(10, 0));
        // Sample coordinates and distances pass through QVector3D, which stores floats, hence the
        // wider tolerance than for the level at the start.
        EXPECT_NEAR(cut[0].heightB, 2.0, 1e-6);
        EXPECT_NEAR(cut[0].levelA, k[type] * std::log2(5.0 / 3.0), 1e-12) << type;
        // The end is 12.17 m away, the root of 148. With factor 3 the drop is 3 * log2(12.17 / 3),
        // about 6.06.
        EXPECT_NEAR(cut[0].drop, k[type] * std::log2(dB / 3.0), 1e-6) << type;
    }
    // Type 3 once more with its factor written out, independent of the table above.
    EXPECT_NEAR(2 * std::log2(5.0 / 3.0),
                Tav::lineCutThroughListenerAreas(rect, source, QLineF(-1, 0, 20, 0), 3).first().levelA,
                1e-12);
}
