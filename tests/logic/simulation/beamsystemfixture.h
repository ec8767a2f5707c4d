/*
 * Gives each test a speaker library and a scenario database on disk with one beam system in it.
 * SetUp writes the package, loads the library, opens the manager and adds the system, in that
 * order, because each step needs the one before. Tests reach the system through the devices model,
 * which looks it up anew on each call and so stays right after a reload. Stored data can be
 * changed or read behind the model's back, to test loading and saving apart from each other. A
 * blob that fits the current system is made by a Python script from a fingerprint the system
 * computes.
 */
#pragma once

// Beam systems of a scenario database on a temporary file, made by the devices model with the beam maker from
// a package written at test time: a top cabinet with two DSP channels (a library chain and a filterset alias)
// and a sub with one channel whose alias names a filter the package lacks, in the systems "own" (DSP type 273) and "gx" (257), set up from their setups, and the
// flown array "arr" (273) of a frame, the top and the sub.


#include "core/preset/dpreset.h"
#include "core/preset/floatvector.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/base/scenariorecords.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/filterstate.h"
#include "logic/simulation/beamloudspeakersystemobject.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/speakerlibrarymodel.h"
#include "tests/logic/scenario/scenariomodelsfixture.h"
#include "tests/logic/speakerlib/rigfixture.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

namespace OstTest {

// Frequency, gain and q are all doubles, so swapped arguments compile without a word; the order is
// the one of the JSON keys.
inline QJsonObject beamEq(int type, double freq, double gain, double q)
{
    return {{"strategy", "eq"}, {"type", type}, {"freq", freq}, {"gain", gain}, {"q", q}};
}

// The type ends up in the preset as it is: the 1 of filter "f2" is the filtertype a test reads on
// output 1.
inline QJsonObject beamIir(int type, double freq, const char *characteristic, int order)
{
    return {{"strategy", "iir"}, {"type", type}, {"freq", freq}, {"char", characteristic}, {"order", order}};
}

inline QJsonObject beamDspFilter(const QString &id, const QJsonArray &members)
{
    return {{"filter_id", id}, {"class", "dsp"}, {"strategy", "serial"}, {"filters", members}};
}

// The filter is either an id or a name with a leading "$", which the filterset's filtermap
// resolves: "$x" becomes "f2" under "~.fs" and "big" under "~.big".
inline QJsonObject beamChannel(const QString &filter)
{
    return {{"filter", filter}, {"limiter", "lim"}, {"route", 0}, {"dac_out_dbu", 10.0}, {"amp_gain", 30.0}};
}

// Depends on OST_TEST_DATA. Without it the path is taken from the working directory and the script
// will hardly be found.
inline QString beamScript()
{
    return QDir(qEnvironmentVariable("OST_TEST_DATA")).filePath("../../fuzz/corpus/beam_blob.py");
}

// A stored blob with the areas and fingerprint, written by Python.
inline QString beamBlobText(const QVector<QPair<int, int>> &areas, const QByteArray &fingerprint)
{
    QJsonArray rows;
    for (const auto &a : areas)
        rows.append(QJsonArray{a.first, a.second});
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {beamScript(), QStringLiteral("make")});
    py.write(QJsonDocument(QJsonObject{{"areas", rows}, {"fingerprint", QString::fromLatin1(fingerprint)}}).toJson());
    // Ends the script's input; a script that reads up to the end would otherwise wait until the
    // timeout.
    py.closeWriteChannel();
    EXPECT_TRUE(py.waitForFinished(30000));
    return QString::fromLatin1(py.readAllStandardOutput());
}

// Holds the library, the manager and the id of the one system under test. Tests may add more
// systems and listeners through the same models.
class BeamSystemTest : public OstTest::LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The folder has to exist before the package file is written into it.
        ASSERT_TRUE(QDir().mkpath(path("data/speaker_library")));
        const QJsonObject piston{{"type", "single_radiator"}, {"element", OstTest::pistonElement()}};
        // Chosen to fall between samples: 1.2345 ms is 59.256 samples at 48 kHz, so rounding shows
        // in the preset.
        const QJsonObject gainDelay{{"strategy", "gain_delay"}, {"gain_db", -3.0}, {"delay_ms", 1.2345}};
        // "big" has four crossovers, one more than an output of the 273 preset takes, for the test
        // of a filterset that cannot be written.
        const QJsonArray filters{
            beamDspFilter("f1", {gainDelay, beamIir(0, 800.0, "linkwitz-riley", 4), beamEq(4, 2000.0, -3.0, 1.4)}),
            beamDspFilter("f2", {beamIir(1, 800.0, "butterworth", 2)}),
            beamDspFilter("big", {beamIir(1, 50.0, "butterworth", 2), beamIir(1, 60.0, "butterworth", 2),
                                  beamIir(0, 900.0, "butterworth", 2), beamIir(0, 1000.0, "butterworth", 2)})};
        // The band's 400 W lies below the amplifier's 1000 W, so the band's threshold is the one
        // that decides the limit.
        const QJsonArray limiters{QJsonObject{
            {"limiter_id", "lim"},
            {"amp_max_power", 1000.0},
            {"speaker_impedance", 8.0},
            {"bands", QJsonArray{QJsonObject{{"power_threshold", 400.0}, {"eqs", QJsonArray{beamEq(3, 60.0, 0.0, 0.7)}}}}},
            {"rms_bands", QJsonArray()}}};
        QJsonObject top = OstTest::componentObject("~.top", piston);
        top["dsps"] = QJsonArray{QJsonObject{{"model_id", 7}, {"channels", QJsonArray{beamChannel("f1"), beamChannel("$x")}}}};
        top["connections"] = QJsonArray{rigLink("~.bot", {0.0})};
        QJsonObject bot = OstTest::componentObject("~.bot", piston);
        bot["is_sub"] = true;
        // "$y" leads to "nope", which no filter is called, so the sub's channel comes out muted.
        bot["dsps"] = QJsonArray{
            QJsonObject{{"model_id", 9}, {"adc_in_dbu", 10.0}, {"channels", QJsonArray{beamChannel("$y")}}}};
        // The top stands first, which gives the model ids the order 7, 9. The flown array starts
        // from the bottom and gets 9, 7.
        const QJsonObject setup{
            {"setup_id", "pair"},
            {"name", "Pair"},
            {"elements", QJsonArray{QJsonObject{{"component_id", "~.top"}, {"position", vec(0.0, 0.0, 1.0)},
                                                {"direction", vec(0.0, 0.0, 0.0)}},
                                    QJsonObject{{"component_id", "~.bot"}, {"position", vec(0.0, 0.0, 0.0)},
                                                {"direction", vec(0.0, 0.0, 0.0)}}}}};
        // The "~" in ids stands for the package: "~.own" is added below as "acme.line.own".
        const QJsonObject system{{"speaker_system_id", "~.own"}, {"name", "own"},          {"manufacturer", "Acme"},
                                 {"system_category", 4},         {"dsp_type_id", 273},     {"component_ids", QJsonArray{"~.top", "~.bot"}},
                                 {"frame_ids", QJsonArray()},    {"filterset_ids", QJsonArray{"~.fs", "~.big"}},
                                 {"setups", QJsonArray{setup}}};
        // A flown array routed from the bottom whose rules pick "big" only for two subs.
        const QJsonObject fly = withKeys(partObject("~.fly"), {{"frame_category", 0},
                                                               {"pin_points", QJsonArray{vec(0.0, 0.0, 0.1), vec(0.4, 0.0, 0.1)}},
                                                               {"connections", QJsonArray{rigLink("~.top", {0.0})}}});
        // A copy of the system with some keys replaced. By default it hangs one top and one sub,
        // so the rule for two subs does not apply and the one without a condition picks
        // "acme.line.fs".
        const QJsonObject array = withKeys(
            system, {{"speaker_system_id", "~.arr"},
                     {"system_category", 3},
                     {"frame_ids", QJsonArray{"~.fly"}},
                     {"n_max_components", 3},
                     {"n_default_components", 2},
                     {"is_flying_routed_from_bottom", true},
                     {"setups", QJsonArray()},
                     {"filterset_rules",
                      QJsonArray{QJsonObject{{"if_contains", QJsonObject{{"acme.line.bot", 2}}},
                                             {"use_filterset", "acme.line.big"}},
                                 QJsonObject{{"use_filterset", "acme.line.fs"}}}}});
        const auto filterset = [](const char *id, const char *x) {
            return QJsonObject{{"filterset_id", id}, {"name", id}, {"filtermap", QJsonObject{{"x", x}, {"y", "nope"}}}};
        };
        writePackage("data/speaker_library/acme.wbx",
                     {{"filters", filters},
                      {"limiters", limiters},
                      {"filtersets", QJsonArray{filterset("~.fs", "f2"), filterset("~.big", "big")}},
                      {"speaker_components", QJsonArray{top, bot}},
                      {"frames", QJsonArray{fly}},
                      {"speaker_systems", QJsonArray{system, withKeys(system, {{"speaker_system_id", "~.gx"},
                                                                               {"dsp_type_id", 257}}),
                                                     array}}});
        libraryModel = std::make_unique<Tav::SpeakerLibraryModel>(path("data"), &OstTest::builtInRepository());
        // A package that was not accepted shows here, not as a puzzling failure in a later step.
        ASSERT_TRUE(libraryModel->speakerLibrary()->hasComponent("acme.line.top"));
        // The maker passed last decides the class of the systems the devices model creates.
        // Without it the cast in beam() would give null.
        manager = Tav::ScenarioDbManager::open(&OstTest::builtInRepository(), nullptr, libraryModel.get(),
                                               Tav::SimulationMaker(), Tav::BeamLoudspeakerSystemObject::maker());
        ASSERT_EQ(manager->openState(), Tav::ScenarioDbManager::Open);
        devices = manager->devicesModel();
        file = manager->databaseFilePath();
        deviceId = devices->addSpeakerSystem("acme.line.own", "Beam");
        ASSERT_GT(deviceId, 0);
        ASSERT_NE(beam(), nullptr);
    }
    void TearDown() override
    {
        // The manager was given a plain pointer to the library model, so it goes first. Objects
        // waiting for deleteLater are then deleted by hand, since no event loop runs any more, and
        // only after that may the library go.
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        libraryModel.reset();
        LibraryTest::TearDown();
    }
    // Looked up by id each time, because a reload can replace the object. Do not keep the pointer
    // across reloadError().
    Tav::BeamLoudspeakerSystemObject *beam() const
    {
        return qobject_cast<Tav::BeamLoudspeakerSystemObject *>(devices->objectAt(devices->rowOfId(deviceId)));
    }
    Ost::DPreset *preset() const { return beam()->dspPreset(); }
    Ost::TreeItem *device() const { return preset()->deviceItem(); }
    // The state as recorded, which can differ from filterState(): with algorithm version 5 the
    // latter says OldAlgorithm while this one stays UpToDate.
    int storedState() { return beam()->value("dsp.filter_state").toInt(); }
    void exec(const QString &sql)
    {
        QSqlQuery query(manager->database());
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }
    // Writes to the row directly, so the loaded preset knows nothing of it until reloadError()
    // reads the database again.
    void storeUserPreset(const QByteArray &stored)
    {
        QSqlQuery query(manager->database());
        ASSERT_TRUE(query.prepare("UPDATE dsp SET user_preset = ? WHERE id = (SELECT dsp_id FROM device WHERE id = ?);"));
        query.addBindValue(stored);
        query.addBindValue(deviceId);
        ASSERT_TRUE(query.exec());
    }
    // An empty string means that the reload went through. Exceptions of other types are passed on
    // and fail the test.
    QString reloadError()
    {
        try {
            devices->resetAndReload();
        } catch (const Tav::ScenarioDataInconsistency &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    // Reads the file itself, not the model, so pending edits must be flushed and saved first. The
    // bytes travel as hex because the tool's output is text.
    QByteArray storedXml()
    {
        const QString hex = OstTest::sqlite(file, QString("SELECT hex(user_preset) FROM dsp WHERE id = "
                                                          "(SELECT dsp_id FROM device WHERE id = %1);")
                                                      .arg(deviceId))
                                .trimmed();
        return Tav::presetXmlFromStored(QByteArray::fromHex(hex.toLatin1()));
    }
    // Makes the preset carry a blob of the areas that fits the system now.
    void setMatchingBlob(const QVector<QPair<int, int>> &areas, int algorithm = 5, int version = 6)
    {
        Tav::Mom::BeamBlob blob;
        for (const auto &a : areas)
            blob.areaTypes.insert(a.first, a.second);
        // Taken from the system as it is at this moment. Moving the system or a listed area
        // afterwards makes the blob stale, which is what several tests do.
        const QByteArray fingerprint = beam()->optimizerInputHash(blob, manager->listenerObjectsModel());
        device()->setChildValue("algorithm-id", algorithm);
        device()->setChildValue("algorithm-version", version);
        device()->setChildValue("beam-blob", beamBlobText(areas, fingerprint));
        // Last, since the state is judged from the algorithm, version and blob set just above.
        beam()->refreshPresetState();
    }

    std::unique_ptr<Tav::SpeakerLibraryModel> libraryModel;
    std::shared_ptr<Tav::ScenarioDbManager> manager;
    // Belongs to the manager and is not valid after TearDown.
    Tav::DevicesModel *devices = nullptr;
    QString file;
    int deviceId = -1;
};

} // namespace OstTest
