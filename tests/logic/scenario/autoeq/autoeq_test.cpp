// Auto-EQs of a scenario: the model's new rows and row loader, the object's bands, removal and linked systems,
// and the model curve that follows the scenario through the simulation while a view demands it.

#include "logic/scenario/autoeq/autoeqobject.h"
#include "logic/scenario/devices/deviceobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/scenario/devices/presetobject.h"
#include "tests/logic/scenario/fakesimulation.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

using OstTest::LogCapture;
using OstTest::sqlite;
using Tav::AutoEqBand;
using Tav::AutoEqObject;
using Tav::AutoEqParameters;
using Tav::Qem::AutoEqCurves;

namespace {

// Takes the first argument of every recorded somethingChanged, in the order of emission and with
// repeats kept, so callers ask for a key with contains rather than compare the whole list.
QStringList changedKeys(const QSignalSpy &spy)
{
    QStringList keys;
    for (const QList<QVariant> &call : spy)
        keys << call.at(0).toString();
    return keys;
}

// A flat response with a deep dip from 4.4 to 8.8 kHz; its correction is the given level everywhere.
AutoEqCurves dippedCurves(double correction, int points = 8193)
{
    // With 8193 points up to 24 kHz a step is about 2.93 Hz, so indices 1500 to 2999 are the dip,
    // and 0.01 puts it 40 dB below the rest. With 100 points the loop never runs and the response
    // is simply flat.
    AutoEqCurves curves;
    curves.modelCurve = QVector<double>(points, 1.0);
    for (int i = 1500; i < std::min(points, 3000); ++i)
        curves.modelCurve[i] = 0.01;
    curves.correctionCurve = QVector<double>(points, correction);
    return curves;
}

// Opens a scenario whose simulation is a fake that records requests and answers them only when a
// test says so. The helpers that insert rows write straight to the database and, apart from
// addBand, reload the model afterwards. A tracked curve goes through three steps: demand or
// change, runDebounce, deliver.
class AutoEqTest : public OstTest::ScenarioModelsTest
{
protected:
    void SetUp() override
    {
        // Skips the SetUp of the direct base, because the manager has to be opened here with a
        // simulation factory. The members that the tests share, such as manager, db and file, are
        // therefore filled below.
        PersistenceTest::SetUp();
        // The factory is the only place where the fake can be caught. It is created with the
        // manager as its argument, and the fixture keeps just a plain pointer to it.
        manager = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, nullptr,
                                               [this](Tav::ScenarioDbManager *m) -> Tav::AbstractSimulation * {
                                                   simulation = new OstTest::FakeSimulation(m);
                                                   return simulation;
                                               });
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        db = manager->database();
        file = manager->databaseFilePath();
        autoEqs = manager->autoEqsModel();
        devices = manager->devicesModel();
        // A fresh scenario already holds one auto-EQ, in row 0. Most tests work on it.
        mainEq = autoEqs->autoEqAt(0);
        ASSERT_NE(mainEq, nullptr);
    }

    int addAutoEq(const QString &name)
    {
        // The insert goes past the model, so without the reload the new id would have no row and
        // autoEqOfId could not find the object.
        QSqlQuery query(db);
        const int id = Tav::AutoEqsModel::insertAutoEq(query, name, QVariant(), Qt::red);
        autoEqs->reload();
        return id;
    }
    AutoEqObject *autoEqOfId(int id) const { return autoEqs->autoEqAt(autoEqs->rowOfId(id)); }
    // A loudspeaker system naming the auto-EQ (NULL for an invalid id).
    Tav::LoudspeakerSystemObject *addSystem(int id, const QVariant &autoEqId)
    {
        // A system needs both rows, the device and its loudspeaker part, before the model reloads.
        // An invalid auto-EQ id is bound as a null integer, which SQL stores as NULL.
        exec("INSERT INTO device(id, category, name) VALUES (?, 1, ?);", {id, QString("System %1").arg(id)});
        exec("INSERT INTO device_loudspeaker_system(device_id, system_type, pos_x, pos_y, pos_z, dir_phi, gain, "
             "auto_eq_id) VALUES (?, 'acme.line.single', 0, 0, 0, 0, 0, ?);",
             {id, autoEqId.isValid() ? autoEqId : QVariant(QVariant::Int)});
        devices->reload();
        // The cast gives null when the row did not become a loudspeaker system, so callers that go
        // on to use the result check it first.
        return qobject_cast<Tav::LoudspeakerSystemObject *>(devices->deviceAt(devices->rowOfId(id)));
    }
    Tav::DeviceObject *addAmplifier(int id)
    {
        exec("INSERT INTO device(id, category, name) VALUES (?, 0, 'Amp');", {id});
        devices->reload();
        return devices->deviceAt(devices->rowOfId(id));
    }
    void addBand(int autoEqId, double freq, int type, double q, double gain, bool active)
    {
        // Nothing is reloaded here. An object loads its bands when its parameters are first asked
        // for and then keeps them, so bands must be added before that call to be seen.
        exec("INSERT INTO auto_eq_biquad(auto_eq_id, freq, type, q, gain, is_active) VALUES (?, ?, ?, ?, ?, ?);",
             {autoEqId, freq, type, q, gain, active});
    }
    QString bandRows(int autoEqId) const
    {
        // Reads the file and not the object, which lets a test tell bands that are written from
        // bands that are only edited in memory.
        return sqlite(file, QString("SELECT freq, type, q, gain, is_active FROM auto_eq_biquad WHERE auto_eq_id = "
                                    "%1 ORDER BY id;")
                                .arg(autoEqId));
    }

    // Lets the debounce run out; false when it was not running.
    static bool runDebounce(AutoEqObject *eq)
    {
        // Asking first saves the five seconds that a wait on an idle timer would take.
        if (!eq->recomputeTimer()->isActive())
            return false;
        QSignalSpy fired(eq->recomputeTimer(), &QTimer::timeout);
        // The wait ends only once the timeout emission has finished, so whatever the object does
        // directly in response, such as asking the simulation, can be checked right after the
        // return.
        return fired.wait(5000);
    }
    // Finishes a request of the simulation and waits until the object took its curves.
    void deliver(AutoEqObject *eq, int request, const AutoEqCurves &curves)
    {
        // The spy has to exist before the request is finished, or an early announcement would be
        // missed. The curves may arrive through the event loop, hence the wait that keeps
        // processing events.
        QSignalSpy changes(eq, &Tav::AbstractPersistentObject::somethingChanged);
        simulation->finishAutoEq(request, curves);
        EXPECT_TRUE(QTest::qWaitFor([&] { return changedKeys(changes).contains("calc.model_curve"); }, 5000));
    }
    // Demand raised, the first curves computed: nothing pending.
    void startTracking(AutoEqObject *eq)
    {
        // Call this before any other request is made: it expects exactly one and finishes number
        // 0. A failed ASSERT in here leaves only this helper, and the calling test carries on.
        eq->addModelCurveDemand();
        ASSERT_TRUE(runDebounce(eq));
        ASSERT_EQ(simulation->autoEqsAsked.size(), 1);
        deliver(eq, 0, dippedCurves(2.0));
        // From this state a change to the boost limit can be worked out from the held response,
        // while a change in the scenario needs a new request. Tests that count requests depend on
        // starting here.
        ASSERT_FALSE(eq->needsSystemCurves());
    }

    // Plain pointers to objects owned elsewhere. Reloading everything may replace the objects, so
    // a test that does so has to fetch mainEq again.
    OstTest::FakeSimulation *simulation = nullptr;
    Tav::AutoEqsModel *autoEqs = nullptr;
    Tav::DevicesModel *devices = nullptr;
    AutoEqObject *mainEq = nullptr;
};

} // namespace

TEST_F(AutoEqTest, NewAutoEqsHaveTheDefaultSettingsAndNoBand)
{
    EXPECT_EQ(autoEqs->rowCount(), 1);
    EXPECT_EQ(mainEq->value("name").toString(), "Main System");
    // Rows just past the end and below zero both answer null instead of failing.
    EXPECT_EQ(autoEqs->autoEqAt(1), nullptr);
    EXPECT_EQ(autoEqs->autoEqAt(-1), nullptr);

    QSqlQuery query(db);
    const int id = Tav::AutoEqsModel::insertAutoEq(query, "A", QVariant(), QColor(255, 0, 0));
    // quote() turns a NULL listener into the visible text NULL. The row is read from the file, so
    // no reload of the model is needed.
    EXPECT_EQ(sqlite(file, QString("SELECT name, quote(listener_object_id), low_cut_off_filter_char, "
                                   "low_cut_off_freq, low_cut_off_order, high_cut_off_filter_char, high_cut_off_freq, "
                                   "high_cut_off_order, slope_db_octave, log_smooth_bw_oct_fraction, max_boost_db, "
                                   "colour FROM auto_eq WHERE id = %1;")
                           .arg(id)),
              "A|NULL|2|100.0|4|2|20000.0|4|0.0|10.0|20.0|#ff0000");
    // Counts the bands of the whole table, so this holds for the main auto-EQ as well as the new
    // one.
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM auto_eq_biquad;"), "0");
}

TEST_F(AutoEqTest, OnlyTheObjectsLoaderReadsTheColourFromVersionThreeOn)
{
    // The versions on both sides of the boundary: 2 gives 12 columns, 3 gives 13 with the colour.
    // The column list of the model leaves the colour out in both, so that it can be used with
    // either version.
    for (int version : {2, 3}) {
        ASSERT_TRUE(manager->scenario()->setValue("file_version", version));
        const QSqlRecord row = mainEq->loadRecord(QString());
        EXPECT_EQ(row.contains("colour"), version >= 3) << version;
        EXPECT_EQ(row.count(), version >= 3 ? 13 : 12) << version;
        EXPECT_FALSE(autoEqs->selectColumns().contains("colour")) << version;
    }
    // An auto-EQ has only its main row, so an alias such as ls yields an empty record.
    EXPECT_TRUE(mainEq->loadRecord("ls").isEmpty());
}

TEST_F(AutoEqTest, ForgettingAListenerReloadsOnceWhenNamed)
{
    // The insert answers the id of the last of its two rows, so one less is the id of Seat: if it
    // answers 2, Seat is 1 and Other is 2.
    const int seat = exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
                          "VALUES ('Seat', 0, 0, 0, 0, 1.6, '#ffffff'), ('Other', 0, 0, 0, 0, 1.6, '#ffffff');") -
                     1;
    manager->listenerObjectsModel()->reload();
    addAutoEq("B");
    // Both auto-EQs name the seat. A reload for each auto-EQ that names it would count two below
    // instead of one.
    exec("UPDATE auto_eq SET listener_object_id = ?;", {seat});
    autoEqs->reload();
    Tav::ListenerObjectsModel *listeners = manager->listenerObjectsModel();
    Tav::ListenerObject *named = listeners->listenerAt(listeners->rowOfId(seat));
    Tav::ListenerObject *unnamed = listeners->listenerAt(listeners->rowOfId(seat + 1));
    ASSERT_NE(named, nullptr);
    ASSERT_NE(unnamed, nullptr);

    // Every reload finds one new row and leaves one more for the next.
    int reloads = 0;
    // rowsInserted only comes when a reload finds a new row, so a second reload would go unnoticed
    // if nothing were added in between. Inserting from within the slot makes each further reload
    // visible.
    QObject::connect(autoEqs, &QAbstractItemModel::rowsInserted, [&] {
        ++reloads;
        QSqlQuery query(db);
        Tav::AutoEqsModel::insertAutoEq(query, "next", QVariant(), Qt::red);
    });
    QSqlQuery query(db);
    Tav::AutoEqsModel::insertAutoEq(query, "first", QVariant(), Qt::red);

    // The row inserted above is still unknown to the model, so even one needless reload here would
    // raise the count.
    autoEqs->forgetListener(unnamed);
    EXPECT_EQ(reloads, 0);
    autoEqs->forgetListener(named);
    EXPECT_EQ(reloads, 1);
}

// The same bad data shows in two ways: parameters() throws to its caller, while the run started by
// the timer turns the exception into one warning and asks the simulation for nothing.
TEST_F(AutoEqTest, InconsistentBandsAreRefusedAndOnlyWarnedAboutByTheTimer)
{
    const struct
    {
        double freq;
        int type;
        double q;
        const char *text;
    } cases[] = {{0.0, 4, 1.0, "Illegal EQ freq 0"},
                 {100.0, 4, -1.0, "Illegal EQ quality -1"},
                 {100.0, 11, 1.0, "Unexpected EQ type 11"}};
    for (const auto &c : cases) {
        const int id = addAutoEq(c.text);
        // A valid band comes first, to show that one bad band refuses the whole set and not just
        // itself.
        addBand(id, 500.0, 4, 1.0, -2.0, true);
        addBand(id, c.freq, c.type, c.q, 0.0, true);
        AutoEqObject *eq = autoEqOfId(id);
        const QString expected = QString("Found inconsistent project data: %1").arg(c.text);
        try {
            eq->parameters();
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const Tav::ScenarioDataInconsistency &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), expected);
        }
        // A refused set must not count as loaded. If it did, a later save or computation could
        // take a partial list for the real one.
        EXPECT_EQ(eq->bandState(), AutoEqObject::BandsNotLoaded) << c.text;

        LogCapture log;
        eq->addModelCurveDemand();
        ASSERT_TRUE(runDebounce(eq));
        EXPECT_EQ(log.count(QtWarningMsg, expected), 1) << c.text;
        EXPECT_TRUE(simulation->autoEqsAsked.isEmpty()) << c.text;
        EXPECT_TRUE(eq->modelCurve().isEmpty());
        // Ends the tracking of this auto-EQ, so that it has no part in the cases that follow.
        eq->removeModelCurveDemand();
    }
}

TEST_F(AutoEqTest, BandsAreWrittenOnlyWhenChanged)
{
    const int id = mainEq->id();
    addBand(id, 500.0, 4, 1.5, -2.0, true);
    addBand(id, 4000.0, 8, 0.7, 3.0, false);
    exec("CREATE TABLE band_writes(n INTEGER);");
    // The trigger fires once for each deleted row. Bands are rewritten by deleting the old rows
    // first, so the count shows whether a save touched them even when the content ends up the
    // same.
    exec("CREATE TRIGGER count_band_writes AFTER DELETE ON auto_eq_biquad BEGIN "
         "INSERT INTO band_writes VALUES (1); END;");
    const QString bandWrites = "SELECT count(*) FROM band_writes;";
    const QString stored = "500.0|4|1.5|-2.0|1\n4000.0|8|0.7|3.0|0";

    // Never loaded.
    mainEq->setValue("name", "Front");
    // The object holds no bands yet although two are stored. A save that wrote its empty list
    // would delete both, so the state must keep it away from the table.
    mainEq->save();
    EXPECT_EQ(sqlite(file, "SELECT name FROM auto_eq;"), "Front");
    EXPECT_EQ(sqlite(file, bandWrites), "0");

    // Loaded, unchanged.
    AutoEqParameters p = mainEq->parameters();
    // Reading the parameters loads the bands, inactive ones included, but does not mark them as
    // changed.
    ASSERT_EQ(p.bands.size(), 2);
    EXPECT_EQ(p.bands[1], (AutoEqBand{4000.0, 8, 0.7, 3.0, false}));
    mainEq->setValue("max_boost_db", 12.0);
    mainEq->save();
    EXPECT_EQ(sqlite(file, "SELECT max_boost_db FROM auto_eq;"), "12.0");
    EXPECT_EQ(sqlite(file, bandWrites), "0");
    EXPECT_EQ(bandRows(id), stored);

    // Changed: all rows rewritten at the next save, which the change itself schedules.
    QSignalSpy changes(mainEq, &Tav::AbstractPersistentObject::somethingChanged);
    p.bands[0].gain = -4.5;
    mainEq->setParameters(p);
    EXPECT_TRUE(changedKeys(changes).contains("calc.biquads"));
    EXPECT_TRUE(mainEq->hasUnsavedChanges());
    EXPECT_EQ(mainEq->bandState(), AutoEqObject::BandsChanged);
    mainEq->save();
    // Only one gain differs, yet both old rows are deleted and written anew, which makes two.
    EXPECT_EQ(sqlite(file, bandWrites), "2");
    EXPECT_EQ(bandRows(id), "500.0|4|1.5|-4.5|1\n4000.0|8|0.7|3.0|0");
    EXPECT_EQ(mainEq->bandState(), AutoEqObject::BandsLoaded);

    // An empty list is an edit like any other: at the save it deletes all rows. Until then the
    // file keeps the former bands, although the object already answers the new ones.
    p.bands.clear();
    p.slopeDbOctave = -1.5;
    mainEq->setParameters(p);
    EXPECT_EQ(bandRows(id), "500.0|4|1.5|-4.5|1\n4000.0|8|0.7|3.0|0");
    mainEq->save();
    EXPECT_EQ(bandRows(id), "");
    EXPECT_EQ(sqlite(file, "SELECT slope_db_octave FROM auto_eq;"), "-1.5");
}

// A reader holding the file keeps the commit from taking place: the band edit stays to be saved.
TEST_F(AutoEqTest, BandEditOfARolledBackSaveIsWrittenByTheNextOne)
{
    const int id = mainEq->id();
    addBand(id, 500.0, 4, 1.5, -2.0, true);
    AutoEqParameters p = mainEq->parameters();
    p.bands[0].gain = -6.0;
    mainEq->setParameters(p);

    // Without a timeout the blocked commit fails at once instead of waiting for the reader.
    QSqlQuery(db).exec("PRAGMA busy_timeout=0;");
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", "reader");
        reader.setDatabaseName(file);
        ASSERT_TRUE(reader.open());
        QSqlQuery hold(reader);
        // BEGIN alone takes no lock in SQLite. The shared lock comes with the first row read and
        // lasts until the COMMIT below, so the select has to be stepped before the save.
        ASSERT_TRUE(hold.exec("BEGIN;"));
        ASSERT_TRUE(hold.exec("SELECT count(*) FROM auto_eq;") && hold.next());
        LogCapture log;
        mainEq->save();
        EXPECT_TRUE(mainEq->hasUnsavedChanges());
        EXPECT_TRUE(manager->hadWriteFailure());
        // The state may move to BandsLoaded only after a successful commit. Had it moved when the
        // rows were written, the rollback would have lost the edit and the next save would have
        // skipped the bands.
        EXPECT_EQ(mainEq->bandState(), AutoEqObject::BandsChanged);
        hold.finish();
        hold.exec("COMMIT;");
        reader.close();
    }
    // Qt wants no database or query object left that uses the connection when it is removed, which
    // is why the block above ends first.
    QSqlDatabase::removeDatabase("reader");
    EXPECT_EQ(bandRows(id), "500.0|4|1.5|-2.0|1");

    mainEq->save();
    EXPECT_FALSE(mainEq->hasUnsavedChanges());
    EXPECT_EQ(bandRows(id), "500.0|4|1.5|-6.0|1");
}

TEST_F(AutoEqTest, RemovalTakesTheOutputOfItsRowFromTheVirtualMatrix)
{
    const int b = addAutoEq("B");
    const int c = addAutoEq("C");
    Tav::PresetsSystemModel *presets = manager->presetsModel();
    // Gives the virtual matrix one output for each auto-EQ, in row order: Main, B and C are
    // outputs 0, 1 and 2.
    presets->fitVirtualMatrixPreset();
    // The outputs told apart by their EQ counts.
    presets->modifyVirtualMatrixPreset([](Ost::DPreset *preset) {
        for (int i = 0; i < 3; ++i)
            preset->setChildCount(Ost::TIAddr{"device", "output", i}, "eq", i + 1);
    });
    // Reads the counts from the preset anew at each call, so the list shows both how many outputs
    // there are and which ones remain.
    const auto eqCounts = [presets] {
        const Ost::DPreset *preset = presets->virtualMatrixPreset()->preset();
        QList<int> counts;
        for (int i = 0; i < preset->childCount(Ost::TIAddr{"device"}, "output"); ++i)
            counts << preset->childCount(Ost::TIAddr{"device", "output", i}, "eq");
        return counts;
    };
    ASSERT_EQ(eqCounts(), QList<int>({1, 2, 3}));

    // B is in row 1, so the output with two EQs has to go. Removing the last output instead would
    // leave 1, 2.
    autoEqOfId(b)->remove();
    EXPECT_EQ(sqlite(file, QString("SELECT count(*) FROM auto_eq WHERE id = %1;").arg(b)), "0");
    EXPECT_EQ(eqCounts(), QList<int>({1, 3}));
    // The changed preset is already stored when remove returns and does not wait for a later save.
    EXPECT_FALSE(presets->virtualMatrixPreset()->hasUnsavedChanges());

    // An output that is not there: the auto-EQ goes all the same.
    presets->modifyVirtualMatrixPreset(
        [](Ost::DPreset *preset) { preset->setChildCount(Ost::TIAddr{"device"}, "output", 1); });
    LogCapture log;
    autoEqOfId(c)->remove();
    // With B gone, C has moved up to row 1, but the preset was just cut to output 0. The mismatch
    // is logged and does not stop the removal.
    EXPECT_EQ(log.count(QtWarningMsg, "Virtual matrix output 1 not removed"), 1);
    EXPECT_EQ(autoEqs->rowCount(), 1);
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM auto_eq;"), "1");
    EXPECT_EQ(eqCounts(), QList<int>({1}));
}

TEST_F(AutoEqTest, OnlyAnUnusedAutoEqBesideAnotherIsRemovable)
{
    // The last auto-EQ has to stay, so the main one becomes removable only when B exists.
    EXPECT_FALSE(mainEq->isRemovable());
    AutoEqObject *b = autoEqOfId(addAutoEq("B"));
    EXPECT_TRUE(mainEq->isRemovable());
    EXPECT_TRUE(b->isRemovable());

    Tav::LoudspeakerSystemObject *system = addSystem(5, b->id());
    // A system without an auto-EQ must neither appear among the linked ones nor block a removal.
    addSystem(6, QVariant());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(b->linkedSystems(), QList<Tav::LoudspeakerSystemObject *>({system}));
    EXPECT_TRUE(mainEq->linkedSystems().isEmpty());
    EXPECT_TRUE(mainEq->isRemovable());
    EXPECT_FALSE(b->isRemovable());
}

TEST_F(AutoEqTest, ChangesRestartTheModelCurveByWhatTheyTouch)
{
    const int seat = exec("INSERT INTO listener_object(name, object_type, dir_phi, pos_x, pos_y, pos_z, colour) "
                          "VALUES ('Seat', 0, 0, 0, 0, 1.6, '#ffffff');");
    manager->listenerObjectsModel()->reload();
    Tav::ListenerObject *listener = manager->listenerObjectsModel()->listenerAt(0);
    mainEq->setValue("listener_object_id", seat);
    EXPECT_EQ(mainEq->listener(), listener);
    // Systems, amplifier and listener are all in place before the demand is raised, so that adding
    // them does not count as a change to be followed.
    Tav::LoudspeakerSystemObject *linked = addSystem(5, mainEq->id());
    Tav::LoudspeakerSystemObject *unlinked = addSystem(6, QVariant());
    Tav::DeviceObject *amp = addAmplifier(7);
    ASSERT_TRUE(linked && unlinked && amp);
    startTracking(mainEq);
    EXPECT_EQ(mainEq->recomputeTimer()->interval(), 10);
    EXPECT_TRUE(mainEq->recomputeTimer()->isSingleShot());

    // Nothing leaves the timer idle. Rederived works out the curve from the system response
    // already held. Asked needs a new request to the simulation.
    enum Outcome
    {
        Nothing,
        Rederived,
        Asked
    };
    // The cases build on each other and must keep their order: the former listener is only a
    // former one because the case before dropped it, and the system that joins stays linked
    // afterwards.
    const struct
    {
        const char *what;
        std::function<void()> change;
        Outcome outcome;
        bool speakersAnnounced;
    } cases[] = {
        {"name", [&] { mainEq->setValue("name", "Front"); }, Nothing, false},
        {"colour", [&] { mainEq->setValue("colour", "#00ff00"); }, Nothing, false},
        {"max boost", [&] { mainEq->setValue("max_boost_db", 6.0); }, Rederived, false},
        {"max boost after a scenario change",
         [&] {
             // The boost limit alone would only re-derive. With a scenario change pending in the
             // same burst, the held response is out of date, so the stronger outcome has to win.
             Q_EMIT amp->somethingChanged("dsp.master_gain");
             mainEq->setValue("max_boost_db", 7.0);
         },
         Asked, false},
        {"amplifier", [&] { Q_EMIT amp->somethingChanged("dsp.master_gain"); }, Asked, false},
        {"device renamed", [&] { amp->setValue("name", "Amp 2"); }, Nothing, false},
        {"linked system moved", [&] { linked->setValue("ls.pos_x", 1.0); }, Asked, false},
        {"unlinked system moved", [&] { unlinked->setValue("ls.pos_x", 1.0); }, Nothing, false},
        {"system joins", [&] { unlinked->setValue("ls.auto_eq_id", mainEq->id()); }, Asked, true},
        {"listener changed", [&] { listener->setValue("name", "Seat 2"); }, Asked, false},
        {"listener dropped", [&] { mainEq->setValue("listener_object_id", QVariant(QVariant::Int)); }, Asked, false},
        {"former listener changed", [&] { listener->setValue("name", "Seat 3"); }, Nothing, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int asked = simulation->autoEqsAsked.size();
        QSignalSpy changes(mainEq, &Tav::AbstractPersistentObject::somethingChanged);
        c.change();
        EXPECT_EQ(mainEq->recomputeTimer()->isActive(), c.outcome != Nothing) << c.what;
        EXPECT_EQ(changedKeys(changes).contains("calc.speakers"), c.speakersAnnounced) << c.what;
        if (!runDebounce(mainEq))
            continue;
        // In the Asked case the curve is not announced yet at this point, since it comes only with
        // the delivery below.
        EXPECT_EQ(changedKeys(changes).contains("calc.model_curve"), c.outcome == Rederived) << c.what;
        EXPECT_EQ(simulation->autoEqsAsked.size(), asked + (c.outcome == Asked ? 1 : 0)) << c.what;
        // Answering the request brings the object back to a current response. Otherwise a
        // following Rederived case would ask the simulation too.
        if (simulation->autoEqsAsked.size() > asked)
            deliver(mainEq, simulation->autoEqsAsked.size() - 1, dippedCurves(2.0));
    }
    EXPECT_EQ(simulation->autoEqsAsked.count(mainEq), simulation->autoEqsAsked.size());
}

TEST_F(AutoEqTest, ARederivedModelCurveKeepsTheGridAndTheBoostLimit)
{
    startTracking(mainEq);
    // Delivered curves are taken as they are: the level of 2.0 stays although the response has a
    // dip.
    EXPECT_EQ(mainEq->modelCurve(), QVector<double>(8193, 2.0));
    EXPECT_EQ(mainEq->systemResponse(), dippedCurves(2.0).modelCurve);
    for (double boost : {6.0, 12.0}) {
        mainEq->setValue("max_boost_db", boost);
        ASSERT_TRUE(runDebounce(mainEq));
        const QVector<double> &curve = mainEq->modelCurve();
        // The limit acts as a linear factor: 6 dB gives about 2.0 and 12 dB about 3.98, while the
        // dip of 40 dB would need 100.
        ASSERT_EQ(curve.size(), 8193);
        // The dip asks for far more than the limit.
        EXPECT_DOUBLE_EQ(*std::max_element(curve.cbegin(), curve.cend()), std::pow(10.0, boost / 20.0));
    }
    // The one request is that of startTracking, so both curves came from the held response.
    EXPECT_EQ(simulation->autoEqsAsked.size(), 1);
}

TEST_F(AutoEqTest, WithoutDemandNothingIsComputedButSpeakerChangesAreAnnounced)
{
    QSignalSpy changes(mainEq, &Tav::AbstractPersistentObject::somethingChanged);
    QSignalSpy started(mainEq, &AutoEqObject::modelCurveComputationStarted);
    // Again the order counts: device 7 and system 5 are added first, then linked, and removed
    // further down. The system is announced even while it is linked to nothing, the amplifier not
    // at all.
    const struct
    {
        const char *what;
        std::function<void()> change;
        bool announced;
    } cases[] = {
        {"amplifier added", [&] { addAmplifier(7); }, false},
        {"system added", [&] { addSystem(5, QVariant()); }, true},
        {"system linked", [&] { devices->deviceAt(devices->rowOfId(5))->setValue("ls.auto_eq_id", mainEq->id()); },
         true},
        {"settings", [&] { mainEq->setValue("max_boost_db", 3.0); }, false},
        {"amplifier removed", [&] { devices->deviceAt(devices->rowOfId(7))->remove(); }, false},
        {"system removed", [&] { devices->deviceAt(devices->rowOfId(5))->remove(); }, true},
        {"devices reset", [&] { devices->resetAndReload(); }, true},
    };
    for (const auto &c : cases) {
        changes.clear();
        c.change();
        EXPECT_EQ(changedKeys(changes).contains("calc.speakers"), c.announced) << c.what;
        // Without demand a change must not even start the timer, so no work is left waiting for
        // later.
        EXPECT_FALSE(mainEq->recomputeTimer()->isActive()) << c.what;
    }
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(simulation->autoEqsAsked.isEmpty());
    EXPECT_TRUE(mainEq->modelCurve().isEmpty());
}

TEST_F(AutoEqTest, InvalidCutOffPairsComputeNothing)
{
    Tav::DeviceObject *amp = addAmplifier(7);
    startTracking(mainEq);
    // Whether an order is allowed depends on the characteristic: 10 is the highest accepted here
    // for 1, while 3 accepts 2 but not 3. An order of 0 is refused for 2.
    const struct
    {
        const char *characteristicColumn;
        int characteristic;
        const char *orderColumn;
        int order;
        bool computed;
    } cases[] = {
        {"low_cut_off_filter_char", 1, "low_cut_off_order", 11, false},
        {"low_cut_off_filter_char", 1, "low_cut_off_order", 10, true},
        {"high_cut_off_filter_char", 3, "high_cut_off_order", 3, false},
        {"high_cut_off_filter_char", 3, "high_cut_off_order", 2, true},
        {"low_cut_off_filter_char", 2, "low_cut_off_order", 0, false},
    };
    for (const auto &c : cases) {
        mainEq->setValue(c.characteristicColumn, c.characteristic);
        mainEq->setValue(c.orderColumn, c.order);
        // The settings alone might be met by re-deriving, which leaves the number of requests
        // unchanged. The amplifier's change forces a request, so the count tells whether the pair
        // was accepted.
        Q_EMIT amp->somethingChanged("dsp.master_gain");
        const int asked = simulation->autoEqsAsked.size();
        ASSERT_TRUE(runDebounce(mainEq));
        EXPECT_EQ(simulation->autoEqsAsked.size(), asked + (c.computed ? 1 : 0)) << c.order;
        if (c.computed) {
            // The order doubles as the level of the curve, for example 10.0 for order 10, which
            // proves that the curve is the one of this case.
            deliver(mainEq, asked, dippedCurves(double(c.order)));
            EXPECT_EQ(mainEq->modelCurve().value(0), double(c.order));
        }
        // Restores a valid pair for the next case. The reset may start a run and a request of its
        // own, so its result is ignored and the requests are counted afresh in each round.
        mainEq->setParameters(AutoEqParameters());
        runDebounce(mainEq);
    }
}

TEST_F(AutoEqTest, OnlyTheComputationStartedLastDelivers)
{
    Tav::DeviceObject *amp = addAmplifier(7);
    QSignalSpy started(mainEq, &AutoEqObject::modelCurveComputationStarted);
    mainEq->addModelCurveDemand();
    // The start is announced as soon as the demand is raised, before the timer has run and before
    // the simulation is asked.
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(runDebounce(mainEq));
    ASSERT_EQ(simulation->autoEqsAsked.size(), 1);

    // The running computation is cancelled; no new burst while it winds down.
    Q_EMIT amp->somethingChanged("dsp.master_gain");
    // The cancelling happens with the change itself and does not wait for the timer.
    EXPECT_TRUE(simulation->autoEqRequests[0].isCanceled());
    // The cancelled request still finishes, with a level of 5.0 that must not turn up. The curve
    // compared below has to be the 3.0 of the second request.
    simulation->finishAutoEq(0, dippedCurves(5.0));
    ASSERT_TRUE(runDebounce(mainEq));
    ASSERT_EQ(simulation->autoEqsAsked.size(), 2);
    // Both requests belong to one burst, since no curve was delivered between them.
    EXPECT_EQ(started.count(), 1);
    deliver(mainEq, 1, dippedCurves(3.0));
    EXPECT_EQ(mainEq->modelCurve(), QVector<double>(8193, 3.0));

    // A burst of changes starts once.
    mainEq->setValue("max_boost_db", 8.0);
    Q_EMIT amp->somethingChanged("dsp.master_gain");
    mainEq->setValue("slope_db_octave", -1.0);
    EXPECT_EQ(started.count(), 2);
    ASSERT_TRUE(runDebounce(mainEq));
    EXPECT_EQ(simulation->autoEqsAsked.size(), 3);
    // This time the simulation gives up, not the object. The events are processed so that the
    // object can learn of it.
    simulation->cancelAutoEq(2);
    // A cancelled computation never delivers: the next change asks again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(mainEq->needsSystemCurves());
    EXPECT_EQ(mainEq->modelCurve(), QVector<double>(8193, 3.0));
    // A boost limit normally re-derives, but the cancelled run left the system curves outstanding,
    // so this change asks a fourth time.
    mainEq->setValue("max_boost_db", 9.0);
    EXPECT_EQ(started.count(), 3);
    ASSERT_TRUE(runDebounce(mainEq));
    EXPECT_EQ(simulation->autoEqsAsked.size(), 4);
}

TEST_F(AutoEqTest, WithoutAUsableSystemResponseTheOldCurveStays)
{
    mainEq->addModelCurveDemand();
    ASSERT_TRUE(runDebounce(mainEq));
    // Nothing to evaluate: empty curves.
    deliver(mainEq, 0, AutoEqCurves());
    // Empty curves are a valid answer. They settle the request, so the object does not keep asking
    // on its own.
    EXPECT_FALSE(mainEq->needsSystemCurves());

    // Nothing to re-derive from: the simulation is asked instead.
    mainEq->setValue("max_boost_db", 7.0);
    ASSERT_TRUE(runDebounce(mainEq));
    ASSERT_EQ(simulation->autoEqsAsked.size(), 2);

    // A response that ends inside the reference band does not re-derive.
    deliver(mainEq, 1, dippedCurves(4.0, 100));
    LogCapture log;
    QSignalSpy changes(mainEq, &Tav::AbstractPersistentObject::somethingChanged);
    mainEq->setValue("max_boost_db", 8.0);
    // Here a response exists but is too short to use. Unlike the empty one it leads to no new
    // request, only to a warning, and the 100 points of the old curve stay without being
    // announced.
    ASSERT_TRUE(runDebounce(mainEq));
    EXPECT_EQ(log.count(QtWarningMsg, "keeps its model curve"), 1);
    EXPECT_FALSE(changedKeys(changes).contains("calc.model_curve"));
    EXPECT_EQ(mainEq->modelCurve(), QVector<double>(100, 4.0));
    EXPECT_EQ(simulation->autoEqsAsked.size(), 2);
}

TEST_F(AutoEqTest, ParametersBecomeTargetSettings)
{
    // The names cross over: the low cut-off becomes the high pass and the high cut-off the low
    // pass. The settings other than the bands are expected at their defaults in every call.
    const auto check = [](const Ost::TargetResponseSettings &s, const std::vector<Ost::TargetEq> &eqs) {
        EXPECT_EQ(s.highPassCharacteristic, 2);
        EXPECT_EQ(s.highPassFrequency, 100.0);
        EXPECT_EQ(s.highPassOrder, 4);
        EXPECT_EQ(s.lowPassCharacteristic, 2);
        EXPECT_EQ(s.lowPassFrequency, 20000.0);
        EXPECT_EQ(s.lowPassOrder, 4);
        EXPECT_EQ(s.tilt, 0.0);
        EXPECT_EQ(s.smoothingFraction, 10.0);
        EXPECT_EQ(s.maxBoostDb, 20.0);
        EXPECT_EQ(s.tapCount, 1024);
        ASSERT_EQ(s.eqs.size(), eqs.size());
        for (size_t i = 0; i < eqs.size(); ++i) {
            EXPECT_EQ(s.eqs[i].param.frequency, eqs[i].param.frequency) << i;
            EXPECT_EQ(s.eqs[i].param.type, eqs[i].param.type) << i;
            EXPECT_EQ(s.eqs[i].param.quality, eqs[i].param.quality) << i;
            EXPECT_EQ(s.eqs[i].param.gain, eqs[i].param.gain) << i;
            EXPECT_EQ(s.eqs[i].active, eqs[i].active) << i;
        }
    };
    check(AutoEqParameters().toTargetResponseSettings(), {});
    // The stored defaults read back the same.
    check(mainEq->parameters().toTargetResponseSettings(), {});

    addBand(mainEq->id(), 250.0, 4, 2.0, -3.0, true);
    addBand(mainEq->id(), 8000.0, 7, 0.7, 4.0, false);
    AutoEqObject *b = autoEqOfId(addAutoEq("B"));
    // The main auto-EQ already loaded its empty list in the check above and would not see the new
    // rows. B has not loaded any bands yet, so the rows are handed to it.
    exec("UPDATE auto_eq_biquad SET auto_eq_id = ?;", {b->id()});
    const AutoEqParameters p = b->parameters();
    EXPECT_EQ(p.count, 1024);
    // The inactive band is passed on with its flag and not dropped, and the order of the rows is
    // kept.
    check(p.toTargetResponseSettings(), {{{250.0, 4, 2.0, -3.0}, true}, {{8000.0, 7, 0.7, 4.0}, false}});
}

TEST_F(AutoEqTest, CurvesAndSpeakerListsAreNoUserChanges)
{
    QSignalSpy user(manager.get(), &Tav::ScenarioDbManager::userChange);
    manager->reloadAll();
    // The reload may have replaced the objects, so the pointer from SetUp must not be used any
    // longer.
    mainEq = autoEqs->autoEqAt(0);
    EXPECT_EQ(user.count(), 0);
    // The system's own row counts once.
    addSystem(5, QVariant());
    EXPECT_EQ(user.count(), 1);
    // Raising the demand, computing and taking the curves all send somethingChanged, but none of
    // it may count as an edit by the user.
    startTracking(mainEq);
    EXPECT_EQ(user.count(), 1);
    // Edited bands are.
    AutoEqParameters p = mainEq->parameters();
    p.bands << AutoEqBand{};
    mainEq->setParameters(p);
    EXPECT_EQ(user.count(), 2);
}
