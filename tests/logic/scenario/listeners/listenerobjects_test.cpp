/*
 * Exercises the listener objects of a scenario (positions, areas and averaging groups) through a
 * manager opened on a database with a fake simulation and fake beam systems. Tests create rows
 * through the model or write them straight into the database and reload, then change the objects
 * and compare their values, signals and log output with what the file holds. The level of a
 * position travels from a setter over a short timer to the simulation, and comes back through a
 * future that the test resolves by hand. Averaging groups are checked for their weights, nesting
 * and membership rows, and beam systems for the areas they are told about.
 */
#include "logic/scenario/base/abstractsimulation.h"
#include "logic/scenario/base/apoactionmanager.h"
#include "logic/scenario/listeners/listenerarearect.h"
#include "logic/scenario/listeners/listeneraverage.h"
#include "logic/scenario/listeners/listenerlook.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/listeners/listenerposition.h"
#include "tests/logic/scenario/fakesimulation.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QAction>
#include <QFutureInterface>
#include <QImage>
#include <QSignalSpy>

#include <cmath>
#include <limits>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::Qem::ListenerObjectType;

namespace {

// Hands out futures that the test finishes or cancels.
class ResponseSimulation : public OstTest::FakeSimulation
{
    Q_OBJECT

public:
    using OstTest::FakeSimulation::FakeSimulation;
    // A request that was never resolved is finished here without a result, so that nothing is left
    // waiting on its future. The second request in the position level test is such a case: only
    // the ones after it are finished or cancelled.
    ~ResponseSimulation() override
    {
        for (auto &pending : m_pending) {
            if (!pending.isFinished())
                pending.reportFinished();
        }
    }

    // Records the arguments and returns a future in the started state. Copies of a
    // QFutureInterface share their state, so what is later reported through the entry in m_pending
    // reaches the future handed out here.
    QFuture<QVector<QPointF>> computeResponseAt(const QVector3D &point, int flags) override
    {
        points << point;
        flagsSeen << flags;
        m_pending.append(QFutureInterface<QVector<QPointF>>());
        m_pending.last().reportStarted();
        return m_pending.last().future();
    }
    // Needs at least one earlier computeResponseAt, as last() on an empty list is invalid. The
    // result goes in before the finish, because a finished future takes no more results.
    void finishLast(const QVector<QPointF> &curve)
    {
        m_pending.last().reportResult(curve);
        m_pending.last().reportFinished();
    }
    // Cancelling alone does not finish a future; the second call is what lets a watcher see the
    // end. The future then holds no result to read.
    void cancelLast()
    {
        m_pending.last().cancel();
        m_pending.last().reportFinished();
    }
    void announceSystem() { Q_EMIT audioSystemChanged(); }

    // Grows by one entry per request, in step with flagsSeen, so its size serves as the request
    // counter.
    QVector<QVector3D> points;
    QVector<int> flagsSeen;

private:
    // Entries are not removed when they finish. last() is therefore the newest request, and older
    // ones stay open unless they were resolved in their turn.
    QList<QFutureInterface<QVector<QPointF>>> m_pending;
};

// A beam system that records which areas it is told about.
class AreaBeam : public Tav::AbstractBeamSystem
{
    Q_OBJECT

public:
    using AbstractBeamSystem::AbstractBeamSystem;
    // Does nothing, as does selectFilterset, so invalidateForArea is the one override that leaves
    // a trace.
    void recheckWbxCompatibility(const QStringList &) override {}
    void invalidateForArea(Tav::ListenerAreaObject *area) override { areas << area; }
    void selectFilterset(bool) override {}

    // One entry per call, repeats included, not owned. An area may be gone by the time a test
    // looks, so entries are good for comparing addresses, not for access.
    QList<Tav::ListenerAreaObject *> areas;
};

class ListenerObjectsTest : public OstTest::ScenarioModelsTest
{
protected:
    // Calls the SetUp of PersistenceTest instead of that of the direct base, then opens the
    // manager itself so that it can pass its own factories for the simulation and the beam
    // systems.
    void SetUp() override
    {
        OstTest::PersistenceTest::SetUp();
        manager = Tav::ScenarioDbManager::open(
            &OstTest::builtInRepository(), nullptr, nullptr,
            [this](Tav::ScenarioDbManager *m) -> Tav::AbstractSimulation * {
                // The manager passed in becomes the parent; the fixture keeps a plain pointer,
                // which is valid only as long as that manager lives.
                simulation = new ResponseSimulation(m);
                return simulation;
            },
            [](Tav::DevicesModel *model, const QSqlRecord &row) -> Tav::AbstractBeamSystem * {
                // Beam systems made by this manager are AreaBeam objects, which the static_cast in
                // BeamSystemsHearOfAreaChanges relies on.
                return new AreaBeam(model, row);
            });
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // model pointers without checking them.
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        db = manager->database();
        file = manager->databaseFilePath();
        listeners = manager->listenerObjectsModel();
    }

    // Goes through the model, so the object is available at once without a reload. The check on
    // the id is an EXPECT because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    Tav::ListenerObject *add(ListenerObjectType type)
    {
        const int id = listeners->addListenerObject(type);
        EXPECT_GT(id, 0);
        return listeners->listenerAt(listeners->rowOfId(id));
    }
    // A listener row written directly; its id.
    int insertListener(int type, double x = 0, double y = 0)
    {
        // Bypasses the model: the object can be found only after a reload. The type is bound as a
        // plain number, which lets a test store one that the enum does not have.
        return exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
                    "VALUES ('l', ?, 0, ?, ?, 1.6, '#ff0000');",
                    {type, x, y});
    }
    // Looks the row up afresh on each call, so it also serves after a reload, when pointers taken
    // earlier should not be relied on.
    Tav::ListenerObject *listenerOfId(int id) { return listeners->listenerAt(listeners->rowOfId(id)); }
    Tav::ListenerAverage *averageOfId(int id)
    {
        // Null when the listener is of another type.
        return qobject_cast<Tav::ListenerAverage *>(listenerOfId(id));
    }
    // One line per membership, such as "4|1|1.0", in a fixed order so that two snapshots can be
    // compared as strings. Without rows the string is empty.
    QString averageRows()
    {
        return sqlite(file, "SELECT average_id, member_id, weight FROM listener_object_average "
                            "ORDER BY average_id, member_id;");
    }

    // Set by the factory in SetUp and owned by the manager it was created for. Opening another
    // manager without that factory leaves it pointing at the earlier fake.
    ResponseSimulation *simulation = nullptr;
    Tav::ListenerObjectsModel *listeners = nullptr;
};

QColor pixelAt(const QPixmap &pixmap, int x, int y)
{
    return pixmap.toImage().pixelColor(x, y);
}

} // namespace

// setValue returns the value as stored, so the limit has to take effect on setting and not only on
// saving. The horizontal coordinates stop at 10000 either way and pos_z at 1000, NaN lands on the
// lower limit, and dir_phi takes 12000 unchanged.
TEST_F(ListenerObjectsTest, PositionsAreKeptWithinTheirLimits)
{
    Tav::ListenerObject *seat = add(ListenerObjectType::Position);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *key;
        double value;
        double stored;
    } cases[] = {
        {"pos_x", 12000, 10000},   {"pos_y", -12000, -10000}, {"pos_z", -2000, -1000},
        {"pos_z", 999.5, 999.5},   {"pos_x", nan, -10000},    {"pos_z", nan, -1000},
        {"dir_phi", 12000, 12000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(seat->setValue(c.key, c.value).toDouble(), c.stored) << c.key << " " << c.value;
        EXPECT_EQ(seat->value(c.key).toDouble(), c.stored) << c.key;
    }
    // The cases ran on one object, so the row holds the last value of each column: pos_x and pos_z
    // come from the NaN cases, pos_y from -12000 and dir_phi from 12000.
    seat->save();
    EXPECT_EQ(sqlite(file, QString("SELECT pos_x, pos_y, pos_z, dir_phi FROM listener_object WHERE id = %1;")
                               .arg(seat->id())),
              "-10000.0|-10000.0|-1000.0|12000.0");
}

TEST_F(ListenerObjectsTest, IsComputedIsReadFromVersionEightOn)
{
    const int id = insertListener(0);
    for (int version : {7, 8}) {
        ASSERT_TRUE(manager->scenario()->setValue("file_version", version));
        // The version decides which columns an object reads, so the objects are loaded anew after
        // each change. At version 7 there are 8 values and index 8 is invalid; at version 8
        // is_computed is the ninth, at index 8.
        manager->reloadAll();
        Tav::ListenerObject *seat = listenerOfId(id);
        ASSERT_NE(seat, nullptr);
        EXPECT_EQ(seat->loadRecord(QString()).count(), version == 7 ? 8 : 9);
        EXPECT_EQ(seat->valueAt(8).isValid(), version == 8) << version;
    }
    // The scenario stands at version 8 after the loop, yet the model still selects the column set
    // of version 0.
    EXPECT_EQ(listeners->selectColumns(), Tav::ListenerObject::columnNames(0));
    EXPECT_EQ(Tav::ListenerObject::columnNames(8).last(), "is_computed");
}

TEST_F(ListenerObjectsTest, RemovalDeletesTheRowAndTellsTheScenario)
{
    Tav::ListenerObject *seat = add(ListenerObjectType::Position);
    const int id = seat->id();
    exec("UPDATE auto_eq SET listener_object_id = ?;", {id});
    // The reference was written behind the model's back and has to be loaded first; otherwise the
    // null check at the end would pass without proving anything.
    manager->autoEqsModel()->reload();
    seat->remove();
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM listener_object WHERE id = %1;").arg(id)), "0");
    EXPECT_EQ(listeners->rowCount(), 0);
    // Nothing is reloaded by the test after remove(), so the removal itself must bring the loaded
    // object up to date, not just the database.
    EXPECT_TRUE(manager->autoEqsModel()->objectAt(0)->value("listener_object_id").isNull());
}

TEST_F(ListenerObjectsTest, PositionLevelIsComputedOnceAfterMoves)
{
    auto *seat = qobject_cast<Tav::ListenerPosition *>(add(ListenerObjectType::Position));
    ASSERT_NE(seat, nullptr);
    auto *timer = seat->findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_FALSE(timer->isActive());
    // This is the lowest finite double and stands for "no level". Zero would not do, being a
    // possible level.
    EXPECT_EQ(seat->value("calc.spl_total").toDouble(), -1.7976931348623157e308);

    QSignalSpy changes(seat, &Tav::AbstractPersistentObject::somethingChanged);
    seat->setValue("pos_x", 1.0);
    seat->setValue("pos_y", 2.0);
    seat->setValue("pos_z", 3.0);
    ASSERT_TRUE(timer->isActive());
    // Stopping the timer and emitting its timeout by hand runs the computation right away and
    // rules out a second, real timeout. The three moves before it must give a single request, at
    // (1, 2, 3).
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
    ASSERT_EQ(simulation->points.size(), 1);
    EXPECT_EQ(simulation->points.first(), QVector3D(1, 2, 3));
    EXPECT_EQ(simulation->flagsSeen.first(), 0);

    changes.clear();
    simulation->finishLast({QPointF(20, 93.5), QPointF(40, 80)});
    // wait() counts only signals that arrive while it runs, so the result has to come through the
    // event loop and not from within finishLast.
    ASSERT_TRUE(changes.wait());
    EXPECT_EQ(changes.last().at(0).toString(), "calc.spl_total");
    // 93.5 is the first and also the largest y of the curve; a mean of the two points would give
    // 86.75.
    EXPECT_EQ(seat->value("calc.spl_total").toDouble(), 93.5);

    // A new audio system drops the level at once and asks again after the debounce.
    changes.clear();
    simulation->announceSystem();
    // Counted without running the event loop: the drop is announced synchronously, and exactly
    // once.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(seat->value("calc.spl_total").toDouble(), -1.7976931348623157e308);
    ASSERT_TRUE(timer->isActive());
    // Here the real timer is left to fire, which covers the path that the manual timeouts skip.
    EXPECT_TRUE(OstTest::processUntil([this] { return simulation->points.size() == 2; }));

    // A cancelled computation and an empty curve leave no level and are announced all the same.
    for (const bool cancel : {false, true}) {
        // Each round needs a request of its own, since finishLast and cancelLast act on the newest
        // one. The spy is cleared after the request so that the signal awaited below belongs to
        // its completion and not to the invalidation.
        seat->invalidateSpl();
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout");
        changes.clear();
        if (cancel)
            simulation->cancelLast();
        else
            simulation->finishLast({});
        ASSERT_TRUE(changes.wait()) << cancel;
        EXPECT_EQ(changes.last().at(0).toString(), "calc.spl_total") << cancel;
        EXPECT_EQ(seat->value("calc.spl_total").toDouble(), -1.7976931348623157e308) << cancel;
    }
}

TEST_F(ListenerObjectsTest, WithoutSimulationNothingIsAsked)
{
    // The first manager's simulation stays to count what is asked.
    const std::shared_ptr<Tav::ScenarioDbManager> first = manager;
    // Opened without a simulation factory, so `simulation` still points at the fake of the first
    // manager. Holding `first` keeps that fake alive; without it, the assignment could destroy the
    // object whose requests are counted below.
    manager = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, nullptr);
    listeners = manager->listenerObjectsModel();
    auto *seat = qobject_cast<Tav::ListenerPosition *>(add(ListenerObjectType::Position));
    ASSERT_NE(seat, nullptr);
    const int asked = simulation->points.size();
    seat->setValue("pos_x", 4.0);
    auto *timer = seat->findChild<QTimer *>();
    timer->stop();
    // Even a timeout that does come must end without a request and leave the level unset.
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(simulation->points.size(), asked);
    EXPECT_EQ(seat->value("calc.spl_total").toDouble(), -1.7976931348623157e308);
}

TEST_F(ListenerObjectsTest, PositionIconFollowsTheColourOnly)
{
    auto *seat = qobject_cast<Tav::ListenerPosition *>(add(ListenerObjectType::Position));
    ASSERT_NE(seat, nullptr);
    QColor centreSeen;
    // The icon is read inside the signal handler, so it must already be repainted when the colour
    // change is announced; a view that redraws on the signal would otherwise show the old colour.
    QObject::connect(seat, &Tav::AbstractPersistentObject::somethingChanged, seat, [&](const QString &key) {
        if (key == "colour")
            centreSeen = pixelAt(seat->icon().pixmap(23, 32), 11, 11);
    });
    seat->setValue("colour", "#0000ff");
    EXPECT_EQ(centreSeen, QColor(0, 0, 255));
    // An equal cache key later on shows that the icon was kept and not rebuilt in the same colour.
    // The idle timer shows that neither colour nor name asks for a new level.
    const qint64 iconKey = seat->icon().cacheKey();
    auto *timer = seat->findChild<QTimer *>();
    seat->setValue("name", "Front row");
    EXPECT_EQ(seat->icon().cacheKey(), iconKey);
    EXPECT_FALSE(timer->isActive());

    // A position yields one sample at its own coordinates with full weight, whatever spacing of
    // samples an area might need. The height is compared as 1.6f because QVector3D stores floats.
    EXPECT_EQ(seat->weightedSamples(3.0).size(), 1);
    EXPECT_EQ(seat->weightedSamples(3.0).first().weight, 1.0);
    EXPECT_EQ(seat->weightedSamples(3.0).first().point, QVector3D(0, 0, 1.6f));
    // A point is given a small extent of 0.1 by 0.1, so its rectangle is not null and still counts
    // when rectangles are united.
    EXPECT_EQ(seat->boundingRect(), QRectF(0, 0, 0.1, 0.1));
    EXPECT_TRUE(seat->geometryRecords().isEmpty());
    EXPECT_TRUE(seat->isEvaluable());
    QAction *compute = seat->actionManager()->actionFor("is_computed");
    ASSERT_NE(compute, nullptr);
    EXPECT_EQ(compute->text(), "Compute Field in Simulation");
}

// The first colour paints the rim and the tip, the second the centre. Column 11 is the middle of
// the 23 columns, so the three coloured samples lie on the axis of the marker.
TEST_F(ListenerObjectsTest, MarkerPixmap)
{
    const QPixmap marker = Tav::ListenerPosition::markerPixmap(QColor(255, 0, 0), QColor(0, 0, 255));
    EXPECT_EQ(marker.size(), QSize(23, 32));
    for (const QPoint corner : {QPoint(0, 0), QPoint(22, 0), QPoint(0, 31), QPoint(22, 31)})
        EXPECT_EQ(pixelAt(marker, corner.x(), corner.y()).alpha(), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(pixelAt(marker, 11, 11), QColor(0, 0, 255));
    const QColor tip = pixelAt(marker, 11, 30);
    // Thresholds instead of exact colours leave room for blended pixels at the edge.
    EXPECT_GT(tip.red(), 200);
    EXPECT_LT(tip.blue(), 60);
    const QColor rim = pixelAt(marker, 11, 1);
    EXPECT_GT(rim.red(), 200);
}

TEST_F(ListenerObjectsTest, NewObjectsTakeConsecutiveColoursAndTheirRows)
{
    // Starting from 5, the rectangle takes colour 5 and the position colour 6, and the stored
    // index moves on to 7. It is checked before the loop below adds further objects.
    ASSERT_TRUE(manager->scenario()->setValue("listener_colour_index", 5));
    Tav::ListenerObject *rect = add(ListenerObjectType::RectangleArea);
    Tav::ListenerObject *seat = add(ListenerObjectType::Position);
    EXPECT_EQ(rect->value("colour").toString(), Tav::listenerCycleColour(5).name());
    EXPECT_EQ(seat->value("colour").toString(), Tav::listenerCycleColour(6).name());
    EXPECT_NE(Tav::listenerCycleColour(5), Tav::listenerCycleColour(6));
    EXPECT_EQ(sqlite(file, "SELECT listener_colour_index FROM scenario;"), "7");

    // The geometry text has one line per vertex row as number|x|y|z. It is empty for the position
    // and the group, which get no geometry rows.
    const struct
    {
        ListenerObjectType type;
        const char *name;
        const char *toolTip;
        const char *geometry;
    } types[] = {
        {ListenerObjectType::Position, "Position", "Position", ""},
        {ListenerObjectType::RectangleArea, "Rectangle", "Rectangular Area", "0|10.0|10.0|0.0"},
        {ListenerObjectType::TrapeziumArea, "Trapezium", "Trapezoidal Area",
         "0|10.0|7.0|0.0\n1|0.0|11.0|0.0"},
        {ListenerObjectType::RightTrapeziumArea, "Right Trapezium", "Right Trapezoidal Area",
         "0|10.0|7.0|0.0\n1|0.0|11.0|0.0"},
        {ListenerObjectType::SectorArea, "Circular Sector", "Circular Sector Area", "0|7.0|90.0|0.0"},
        {ListenerObjectType::AnnularSectorArea, "Annular Sector", "Annular Sector Area",
         "0|5.0|90.0|0.0\n1|10.0|0.0|0.0"},
        {ListenerObjectType::Average, "Averaging Group", "Averaging Group", ""},
    };
    for (const auto &t : types) {
        const int id = listeners->addListenerObject(t.type);
        ASSERT_GT(id, 0) << t.name;
        EXPECT_EQ(
            sqlite(file,
                   QString("SELECT object_type, name, pos_x, pos_y, pos_z, dir_phi FROM listener_object "
                           "WHERE id = %1;")
                       .arg(id)),
            QString("%1|%2|0.0|0.0|1.6|0.0").arg(int(t.type)).arg(t.name));
        EXPECT_EQ(sqlite(file, QString("SELECT vertex_no, pos_x, pos_y, pos_z FROM listener_object_geometry "
                                       "WHERE listener_object_id = %1 ORDER BY vertex_no;")
                                   .arg(id)),
                  t.geometry)
            << t.name;
        // Column 2 is the name cell; tooltip, icon and the object pointer are all read from it
        // through different roles.
        const QModelIndex nameCell = listeners->index(listeners->rowOfId(id), 2);
        EXPECT_EQ(listeners->data(nameCell, Qt::ToolTipRole).toString(), t.toolTip);
        EXPECT_EQ(listeners->defaultName(int(t.type)), t.name);
        Tav::ListenerObject *object = listenerOfId(id);
        EXPECT_EQ(listeners->data(nameCell, Qt::UserRole + 2).value<Tav::ListenerObject *>(), object);
        EXPECT_EQ(object->objectType(), int(t.type));
        // The area types occupy the numbers 1 to 5, between Position at 0 and Average at 6. A new
        // type has to respect this range or the check must change.
        EXPECT_EQ(qobject_cast<Tav::ListenerAreaObject *>(object) != nullptr,
                  int(t.type) >= 1 && int(t.type) <= 5)
            << t.name;
    }
    // The position's marker, centred in 18 x 18.
    const QPixmap decoration =
        listeners->data(listeners->index(listeners->rowOfId(seat->id()), 2), Qt::DecorationRole)
            .value<QPixmap>();
    EXPECT_EQ(decoration.size(), QSize(18, 18));
    // Five areas from the table plus the rectangle added before the loop; positions and the group
    // are left out.
    EXPECT_EQ(listeners->listenerAreas().size(), 6);
    EXPECT_EQ(listeners->columnCount(), 8);
}

TEST_F(ListenerObjectsTest, UnknownTypeFailsTheReloadAndKeepsTheModel)
{
    add(ListenerObjectType::Position);
    // The highest known type is 6. The valid row from before stays in the table, so a reload meets
    // both a good and a bad one.
    insertListener(7);
    try {
        listeners->reload();
        ADD_FAILURE() << "no throw";
    } catch (const Tav::ScenarioDataInconsistency &e) {
        EXPECT_STREQ(e.what(), "Found inconsistent project data: Unknown ListenerObject type 7");
    }
    // The old content survives the exception: the model is neither emptied nor left with part of
    // the new rows.
    EXPECT_EQ(listeners->rowCount(), 1);
}

TEST_F(ListenerObjectsTest, FailedInsertAddsNothing)
{
    // Makes the geometry insert fail. A sector is used below because it writes a geometry row; a
    // position has none and would never reach the trigger.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON listener_object_geometry BEGIN SELECT RAISE(ABORT, 'no'); "
         "END;");
    LogCapture log;
    EXPECT_EQ(listeners->addListenerObject(ListenerObjectType::SectorArea), -1);
    EXPECT_EQ(log.count(QtCriticalMsg, "Add op failed:"), 1);
    // The listener row and the colour index must be undone together with the failed geometry, so a
    // failed attempt uses up no colour and leaves no area without its vertices.
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM listener_object;"), "0");
    EXPECT_EQ(sqlite(file, "SELECT listener_colour_index FROM scenario;"), "0");
    EXPECT_EQ(listeners->rowCount(), 0);
}

TEST_F(ListenerObjectsTest, AreaExportRequestIsRelayed)
{
    auto *area = qobject_cast<Tav::ListenerAreaObject *>(add(ListenerObjectType::AnnularSectorArea));
    ASSERT_NE(area, nullptr);
    QSignalSpy relayed(listeners, &Tav::ListenerObjectsModel::distributionExportRequestedFor);
    const QList<QAction *> actions = area->actionManager()->actions();
    // The export action is addressed by its position, so adding or reordering the actions of an
    // area affects this check.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(1)->text(), "Export Distribution...");
    actions.at(1)->trigger();
    ASSERT_EQ(relayed.count(), 1);
    // The model's signal carries the area itself, so one connection to the model can serve the
    // areas in it.
    EXPECT_EQ(relayed.first().at(0).value<Tav::ListenerAreaObject *>(), area);
}

TEST_F(ListenerObjectsTest, AverageWeighsItsMembers)
{
    const int a = insertListener(0, 1, 2);
    const int b = insertListener(0, 5, 6);
    const int other = insertListener(0, 9, 9);
    const int group = insertListener(6);
    const int empty = insertListener(6);
    exec("INSERT INTO listener_object_average(average_id, member_id, weight) VALUES (?, ?, 1), (?, ?, 3);",
         {group, a, group, b});
    manager->reloadAll();
    Tav::ListenerAverage *average = averageOfId(group);
    ASSERT_NE(average, nullptr);
    const Tav::WeightedSamples samples = average->weightedSamples(1.0);
    ASSERT_EQ(samples.size(), 2);
    EXPECT_EQ(samples[0].point, QVector3D(1, 2, 1.6f));
    // Weights are normalised by their sum: 1 / (1 + 3) = 0.25 and 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(samples[0].weight, 0.25);
    EXPECT_DOUBLE_EQ(samples[1].weight, 0.75);
    EXPECT_TRUE(average->isEvaluable());
    // The members sit at (1, 2) and (5, 6), each with an extent of 0.1, so the union runs from 1
    // to 5.1 and from 2 to 6.1.
    EXPECT_EQ(average->boundingRect(), QRectF(1, 2, 4.1, 4.1));
    EXPECT_TRUE(average->geometryRecords().isEmpty());

    Tav::ListenerAverage *none = averageOfId(empty);
    EXPECT_FALSE(none->isEvaluable());
    EXPECT_TRUE(none->weightedSamples(1.0).isEmpty());
    EXPECT_TRUE(none->boundingRect().isNull());

    // A group passes on changes of its members with their key. The change to `other`, which
    // belongs to no group, must leave the count at 1.
    QSignalSpy onMember(average, &Tav::ListenerObject::somethingChangedOnMember);
    listenerOfId(a)->setValue("pos_x", 1.5);
    ASSERT_EQ(onMember.count(), 1);
    EXPECT_EQ(onMember.first().at(0).toString(), "pos_x");
    listenerOfId(other)->setValue("pos_x", 1.5);
    EXPECT_EQ(onMember.count(), 1);

    const QString before = averageRows();
    // Saving twice without a change to the members must neither duplicate their rows nor write the
    // normalised weights back: the file keeps 1 and 3.
    average->save();
    average->save();
    EXPECT_EQ(averageRows(), before);
    EXPECT_EQ(before, QString("%1|%2|1.0\n%1|%3|3.0").arg(group).arg(a).arg(b));

    listenerOfId(a)->remove();
    // The group drops the removed member without a reload. With b alone the weight becomes 3 / 3 =
    // 1.
    EXPECT_EQ(Tav::toIdVector(average->value("m2m.members")), QVector<int>({b}));
    ASSERT_EQ(average->weightedSamples(1.0).size(), 1);
    EXPECT_DOUBLE_EQ(average->weightedSamples(1.0).first().weight, 1.0);

    // A group goes with its membership rows.
    average->remove();
    // The table is empty because a's row went with a, b's goes with the group, and `empty` never
    // had any.
    EXPECT_EQ(averageRows(), "");
    EXPECT_EQ(listeners->rowOfId(group), -1);
}

TEST_F(ListenerObjectsTest, MembersWrittenByKeyCarryWeightsThatSave)
{
    const int a = insertListener(0, 0, 0);
    const int b = insertListener(0, 4, 0);
    const int c = insertListener(0, 8, 0);
    const int fresh = insertListener(6);
    const int weighted = insertListener(6);
    exec("INSERT INTO listener_object_average(average_id, member_id, weight) VALUES (?, ?, 2);",
         {weighted, a});
    manager->reloadAll();

    // New members count equally.
    Tav::ListenerAverage *group = averageOfId(fresh);
    // Writing the ids alone gives each new member the weight 1, hence 0.5 apiece after
    // normalising.
    group->setValue("m2m.members", QVariant::fromValue(QVector<int>{a, b}));
    EXPECT_EQ(group->value("m2m.members.0.weight").toDouble(), 1.0);
    EXPECT_EQ(group->value("m2m.members.1.weight").toDouble(), 1.0);
    EXPECT_TRUE(group->isEvaluable());
    const Tav::WeightedSamples even = group->weightedSamples(1.0);
    ASSERT_EQ(even.size(), 2);
    EXPECT_DOUBLE_EQ(even[0].weight, 0.5);
    EXPECT_DOUBLE_EQ(even[1].weight, 0.5);

    // A member that stays keeps its weight; weights are read and set by row index.
    Tav::ListenerAverage *other = averageOfId(weighted);
    // The number in a weight key is the row in the member list, not an object id: row 0 is a with
    // its stored weight 2, row 1 is the new member c.
    other->setValue("m2m.members", QVariant::fromValue(QVector<int>{a, c}));
    EXPECT_EQ(other->value("m2m.members.0.weight").toDouble(), 2.0);
    QSignalSpy changed(other, &Tav::AbstractPersistentObject::somethingChanged);
    {
        const LogCapture log;
        other->setValue("m2m.members.1.weight", 6.0);
        EXPECT_EQ(log.count(QtWarningMsg, "no such member row"), 0);
    }
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toString(), "m2m.members.1.weight");
    EXPECT_EQ(other->value("m2m.members.1.weight").toDouble(), 6.0);
    // Two members give rows 0 and 1; reading past the end yields an invalid value instead of a
    // weight of zero.
    EXPECT_FALSE(other->value("m2m.members.2.weight").isValid());

    {
        const LogCapture log;
        group->save();
        other->save();
        // Saves once more with only the name changed, so that the member rows must survive a save
        // that does not concern them.
        group->setValue("name", "Stalls");
        group->save();
        // SQLite refuses a row that lacks a required value with this wording, so a member saved
        // without its weight would show up here.
        EXPECT_EQ(log.count(QtCriticalMsg, "NOT NULL"), 0) << log.lines().join('\n').toStdString();
    }
    EXPECT_EQ(
        averageRows(),
        QString("%1|%2|1.0\n%1|%3|1.0\n%4|%2|2.0\n%4|%5|6.0").arg(fresh).arg(a).arg(b).arg(weighted).arg(c));
    EXPECT_EQ(sqlite(file, QString("SELECT name FROM listener_object WHERE id = %1;").arg(fresh)), "Stalls");
}

TEST_F(ListenerObjectsTest, UnreadMembersAreNotOverwritten)
{
    const int a = insertListener(0);
    const int b = insertListener(0);
    const int group = insertListener(6);
    exec("INSERT INTO listener_object_average(average_id, member_id, weight) VALUES (?, ?, 2), (?, ?, 1);",
         {group, a, group, b});
    manager->reloadAll();
    Tav::ListenerAverage *average = averageOfId(group);
    // Taken before the table is renamed, as the query needs it under its usual name.
    const QString rows = averageRows();
    // Makes reading the members fail. It works after the reload because a group fetches its
    // members only when they are first asked for.
    exec("ALTER TABLE listener_object_average RENAME TO average_away;");
    {
        LogCapture log;
        EXPECT_TRUE(Tav::toIdVector(average->value("m2m.members")).isEmpty());
        EXPECT_FALSE(average->isEvaluable());
        EXPECT_GE(log.count(QtCriticalMsg, "SELECT average-members failed for id"), 1);
        average->setValue("name", "Stalls");
        // The member list in memory is empty only because it could not be read. Writing it out
        // would delete the real memberships, so the save must leave them alone and log a warning.
        average->save();
        EXPECT_GE(log.count(QtWarningMsg, "Keeping the member rows of averaging group"), 1);
    }
    exec("ALTER TABLE average_away RENAME TO listener_object_average;");
    EXPECT_EQ(averageRows(), rows);
    average->setValue("name", "Balcony");
    average->save();
    EXPECT_EQ(averageRows(), rows);
    // The members are found again without a reload: a failed read is not remembered as an empty
    // group but tried again later.
    EXPECT_EQ(Tav::toIdVector(average->value("m2m.members")), QVector<int>({a, b}));
    EXPECT_EQ(sqlite(file, QString("SELECT name FROM listener_object WHERE id = %1;").arg(group)), "Balcony");
}

TEST_F(ListenerObjectsTest, GroupsContainingThemselvesAndWeightsSummingToZero)
{
    const int a = insertListener(0, 0, 0);
    const int b = insertListener(0, 10, 0);
    const int g1 = insertListener(6);
    const int g2 = insertListener(6);
    const int self = insertListener(6);
    const int zero = insertListener(6);
    const int gone = insertListener(6);
    // A member id without its object.
    exec("PRAGMA foreign_keys=OFF;");
    // The pairs are: g1 holds a and g2; g2 holds g1 and b; self holds itself; zero holds a with 1
    // and b with -1; gone holds 999 and a.
    exec("INSERT INTO listener_object_average(average_id, member_id, weight) VALUES "
         "(?, ?, 1), (?, ?, 1), (?, ?, 1), (?, ?, 1), (?, ?, 1), (?, ?, 1), (?, ?, -1), (?, 999, 1), (?, ?, "
         "1);",
         {g1, a, g1, g2, g2, g1, g2, b, self, self, zero, a, zero, b, gone, gone, a});
    manager->reloadAll();
    LogCapture log;
    const Tav::WeightedSamples cyclic = averageOfId(g1)->weightedSamples(1.0);
    ASSERT_EQ(cyclic.size(), 2);
    // In g1, a has 1/2. The other half goes to g2, where b has 1/2 of it, 0.25. The way back to g1
    // is cut off, but its share still counts in g2's sum, so the weights add up to 0.75 and not 1.
    EXPECT_DOUBLE_EQ(cyclic[0].weight, 0.5);
    EXPECT_DOUBLE_EQ(cyclic[1].weight, 0.25);
    EXPECT_EQ(cyclic[1].point.x(), 10.0f);
    // Counted before the other groups are evaluated; the cycle is reported once, under the group
    // where the evaluation began.
    EXPECT_EQ(log.count(QtWarningMsg, QString("Averaging group contains itself: %1").arg(g1)), 1);
    EXPECT_EQ(averageOfId(g1)->boundingRect(), QRectF(0, 0, 10.1, 0.1));
    EXPECT_TRUE(averageOfId(self)->weightedSamples(1.0).isEmpty());
    EXPECT_TRUE(averageOfId(self)->boundingRect().isNull());

    // 1 + (-1) = 0 leaves nothing to divide by, so the group counts as not evaluable and gives no
    // samples.
    EXPECT_FALSE(averageOfId(zero)->isEvaluable());
    EXPECT_TRUE(averageOfId(zero)->weightedSamples(1.0).isEmpty());
    // A member whose object is no longer there is skipped.
    ASSERT_EQ(averageOfId(gone)->weightedSamples(1.0).size(), 1);
    // Unlike the cut-off cycle, a missing object does not count in the sum: a gets 1 and not 0.5.
    EXPECT_DOUBLE_EQ(averageOfId(gone)->weightedSamples(1.0).first().weight, 1.0);
    exec("PRAGMA foreign_keys=ON;");
}

TEST_F(ListenerObjectsTest, BeamSystemsHearOfAreaChanges)
{
    exec("INSERT INTO dsp(id, device_type_id, vendor_id, model_id) VALUES (11, 300, 3, 0);");
    exec("INSERT INTO device(id, category, name, dsp_id) VALUES (2, 1, 'beam', 11), (3, 1, 'beam 2', 11);");
    manager->reloadAll();
    const QList<Tav::AbstractBeamSystem *> beams = manager->devicesModel()->beamSystems();
    ASSERT_EQ(beams.size(), 2);
    // Gives the number of notifications per beam system, so each expected list has one entry for
    // each of the two devices.
    auto told = [&beams] {
        QList<int> counts;
        for (Tav::AbstractBeamSystem *beam : beams)
            counts << static_cast<AreaBeam *>(beam)->areas.size();
        return counts;
    };
    auto *area = qobject_cast<Tav::ListenerAreaObject *>(add(ListenerObjectType::RectangleArea));
    Tav::ListenerObject *seat = add(ListenerObjectType::Position);
    ASSERT_NE(area, nullptr);
    area->setValue("name", "Floor");
    area->setValue("colour", "#123456");
    area->setValue("is_computed", 0);
    seat->setValue("pos_x", 3.0);
    // Adding the area, renaming or recolouring it, switching is_computed and moving a mere
    // position tell the beam systems nothing; only the move of the area below does.
    EXPECT_EQ(told(), QList<int>({0, 0}));
    area->setValue("pos_x", 3.0);
    EXPECT_EQ(told(), QList<int>({1, 1}));
    area->remove();
    // Removing an area notifies each beam system once more. The pointer is then compared by
    // address only.
    EXPECT_EQ(told(), QList<int>({2, 2}));
    EXPECT_EQ(static_cast<AreaBeam *>(beams.first())->areas.last(), area);
    seat->remove();
    EXPECT_EQ(told(), QList<int>({2, 2}));
}

#include "listenerobjects_test.moc"
