/*
 * Tests the way from a package's measurement entry to a shared measurement object, both through
 * the library's requests and through the readers called directly. A request looks up the entry by
 * package and id, picks a reader by symmetry and file kind, and returns a future that a background
 * task fills. Bad entries are thrown from the call itself, while missing or oversized files turn
 * up only in the future, so the tests use one helper for each kind of error. Signal and log counts
 * then show how many builds really ran.
 */
#include "core/dsp/radiatormeasurement2d.h"
#include "core/dsp/radiatormeasurementballoon.h"
#include "core/dsp/radiatormeasurementdat.h"
#include "logic/speakerlib/measurementreaders.h"
#include "logic/speakerlib/zipentry.h"

#include "tests/logic/speakerlib/libraryfixture.h"

#include <quazip/quazip.h>

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using OstTest::fileError;
using OstTest::LogCapture;
using OstTest::ZipEntries;
using Tav::MeasurementPtr;
using Tav::MeasurementSymmetry;

namespace {

// The spies are null until loadMeasurements has run, so a test that reads started or finished must
// call it first. Tests that call the readers directly use the fixture only for its temporary
// folder and package writer.
class MeasurementFactoryTest : public OstTest::LibraryTest
{
protected:
    // Loads a package of these measurements; the spies listen from then on.
    void loadMeasurements(const QJsonArray &measurements, const ZipEntries &files)
    {
        // A failed assertion here leaves only this helper and not the calling test, and the spies
        // then stay null. They are created after the load so that the counts start at zero for the
        // requests that follow.
        ASSERT_EQ(load(writePackage("m.wbx", {{"measurements", measurements}}, files)), QString());
        started = std::make_unique<QSignalSpy>(&library, &Tav::SpeakerLibrary::startedLoadingSpeakers);
        finished = std::make_unique<QSignalSpy>(&library, &Tav::SpeakerLibrary::finishedLoadingSpeakers);
    }

    // Returns only what the call itself throws. An error held by the returned future is not seen
    // here and gives "", which is how a test tells a refusal at once from a build that fails
    // later.
    QString requestError(const QString &id, bool testOnly = false)
    {
        try {
            library.measurement("acme.line", id, testOnly);
            return QString();
        } catch (const Ost::Exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> finished;
};

// The entry's keys that the readers check, over a right-half .dat entry at 30°.
Ost::JpObject datEntry(const QJsonObject &changes, const QString &symmetry = "right-half")
{
    // At 30° the right half has 180 / 30 + 1 = 7 vertical and 7 horizontal angles. The changes go
    // in afterwards and the counts are not computed again, so a test that changes a step leaves
    // counts that no longer fit it.
    QJsonObject entry = OstTest::datMeasurement("m", symmetry, 30, 30, "m.dat");
    for (auto it = changes.begin(); it != changes.end(); ++it)
        entry[it.key()] = it.value();
    // The path becomes the start of parse errors, as in "speaker_library::$.n_freqs".
    return {entry, Ost::JsonPath("speaker_library")};
}

// The entry has no symmetry key. The readers take the symmetry as an argument, but a request
// through the library reads it from the entry, so tests that go that way must add it to the
// changes.
Ost::JpObject spkEntry(const QJsonObject &changes)
{
    QJsonObject entry{{"measurement_id", "s"}, {"spk_dir", "bal"},          {"angle_step_v_deg", 90},
                      {"angle_step_h_deg", 90}, {"angle_v_deg", 0},         {"measurement_voltage", 2.0}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        entry[it.key()] = it.value();
    return {entry, Ost::JsonPath("speaker_library")};
}

// The per-angle files of a quarter balloon at 90° in "bal".
ZipEntries quarterBalloonFiles()
{
    // Steps of 90° over a quarter need the vertical angles 0 and 90 and the horizontal angles 0,
    // 90 and 180, so 2 · 3 = 6 files. The order matters, since one test removes a file by its
    // index.
    ZipEntries files;
    for (const char *name : {"V000H000", "V000H090", "V000H180", "V090H000", "V090H090", "V090H180"})
        files.append({QStringLiteral("bal/%1.spk").arg(name), OstTest::spkFileBytes()});
    return files;
}

// Catches what the reader throws before it returns a future. Errors of the task it starts stay in
// that future and have to be fetched with futureError.
template <typename Build> QString buildError(Build build)
{
    try {
        build();
        return QString();
    } catch (const Ost::Exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

TEST_F(MeasurementFactoryTest, OneBuildWhileInFlightOrHeldAndANewOneAfterTheLastHolder)
{
    loadMeasurements({OstTest::datMeasurement("m", "right-half", 30, 30, "m.dat")},
                     {{"m.dat", OstTest::datFileFor("right-half", 30, 30)}});
    LogCapture log;
    QFuture<MeasurementPtr> first = library.measurement("acme.line", "m", false);
    QFuture<MeasurementPtr> second = library.measurement("acme.line", "m", false);
    // No event has been processed yet, so the signal was emitted inside the first call. The second
    // request joined the running build and announced nothing.
    EXPECT_EQ(started->count(), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "building DAT meas"), 1);
    ASSERT_TRUE(OstTest::waitFinished(first));
    ASSERT_TRUE(OstTest::waitFinished(second));
    // The finished signal may come after the futures are done, so it needs its own wait with
    // events running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }, 60000));
    MeasurementPtr held = first.result();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(second.result(), held);
    // The right half is the reader type over -90 to 90. The extra parentheses keep the comma
    // between the template arguments from splitting the macro's arguments.
    EXPECT_NE((dynamic_cast<const Ost::RadiatorMeasurementDat<-90, 90> *>(held.get())), nullptr);

    // The build is over, but held and the two futures still own its result, so this request is
    // answered at once with the same object, without a log line or a signal.
    QFuture<MeasurementPtr> third = library.measurement("acme.line", "m", false);
    EXPECT_TRUE(third.isFinished());
    EXPECT_EQ(third.result(), held);
    EXPECT_EQ(log.count(QtDebugMsg, "building DAT meas"), 1);
    EXPECT_EQ(started->count(), 1);

    // Futures keep their results: every holder lets go.
    held.reset();
    // Assigning empty futures releases their stored results, and dropDeferred then clears the
    // pool's tasks and the watchers awaiting deletion. With any of these left, the old object
    // would still be alive and the next request would return it instead of building again.
    first = second = third = QFuture<MeasurementPtr>();
    OstTest::dropDeferred();
    QFuture<MeasurementPtr> again = library.measurement("acme.line", "m", false);
    EXPECT_EQ(started->count(), 2);
    EXPECT_EQ(log.count(QtDebugMsg, "building DAT meas"), 2);
    ASSERT_TRUE(OstTest::waitFinished(again));
    EXPECT_NE(again.result(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 2; }, 60000));
}

TEST_F(MeasurementFactoryTest, UnknownMeasurementsAndSymmetriesFailAtOnceWithoutSignals)
{
    // This entry comes first in the array, which is why the expected path below says
    // measurements[0]. The package loads in spite of these entries: their symmetry is checked only
    // when they are requested.
    QJsonObject noSymmetry = OstTest::datMeasurement("none", "quarter", 10, 10, "m.dat");
    noSymmetry.remove("symmetry");
    // The symmetry "axial" is valid for a directory of .spk files, as the next test shows, but not
    // for a .dat file.
    QJsonObject axialDat = OstTest::datMeasurement("axialdat", "quarter", 10, 10, "m.dat");
    axialDat["symmetry"] = "axial";
    const Ost::JpObject sideways = spkEntry({{"measurement_id", "sideways"}, {"symmetry", "sideways"}});
    loadMeasurements({noSymmetry, axialDat, sideways.object}, {});
    const struct
    {
        const char *id;
        QString error;
    } cases[] = {
        {"unknown", fileError("measurement::unknown", "Measurement is unknown")},
        {"none", OstTest::jpError(".measurements[0].symmetry", "Expected a string.")},
        {"axialdat", fileError("symmetry", "axial is not known")},
        {"sideways", fileError("symmetry", "sideways is not known")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(requestError(c.id), c.error) << c.id;
    // A started signal without its finished partner would leave listeners waiting, so a request
    // refused in the call must send neither.
    EXPECT_EQ(started->count(), 0);
    EXPECT_EQ(finished->count(), 0);
}

TEST_F(MeasurementFactoryTest, SpkDirectoriesBuildBalloonsAndAxialPlanes)
{
    // The entry names both sources, but x.dat is not in the package. The balloon can be built only
    // if spk_dir takes precedence over dat_file.
    const Ost::JpObject both = spkEntry({{"measurement_id", "both"}, {"symmetry", "quarter"}, {"dat_file", "x.dat"}});
    const Ost::JpObject axial = spkEntry({{"measurement_id", "axial"}, {"symmetry", "axial"}});
    loadMeasurements({both.object, axial.object}, quarterBalloonFiles());
    const QFuture<MeasurementPtr> balloon = library.measurement("acme.line", "both", false);
    const QFuture<MeasurementPtr> plane = library.measurement("acme.line", "axial", false);
    ASSERT_TRUE(OstTest::waitFinished(balloon));
    ASSERT_TRUE(OstTest::waitFinished(plane));
    // This is checked before result(), which would throw the stored error of a failed build. The
    // error text is fetched only when the assertion fails.
    ASSERT_FALSE(balloon.isCanceled()) << OstTest::futureError(balloon).toStdString();
    ASSERT_FALSE(plane.isCanceled()) << OstTest::futureError(plane).toStdString();
    EXPECT_NE((dynamic_cast<const Ost::RadiatorMeasurementBalloon<0, 90> *>(balloon.result().get())), nullptr);
    EXPECT_NE(dynamic_cast<const Ost::RadiatorMeasurement2D *>(plane.result().get()), nullptr);
}

TEST_F(MeasurementFactoryTest, TestOnlyRequestsReadDatFilesButNoSpkFiles)
{
    // The package has no "bal" directory, so the .spk request below can succeed only by not
    // reading it.
    loadMeasurements({OstTest::datMeasurement("d", "quarter", 30, 30, "d.dat"), spkEntry({{"symmetry", "full"}}).object},
                     {{"d.dat", OstTest::datFileFor("quarter", 30, 30)}});
    LogCapture log;
    const QFuture<MeasurementPtr> spk = library.measurement("acme.line", "s", true);
    EXPECT_EQ(started->count(), 0);
    ASSERT_TRUE(OstTest::waitFinished(spk));
    // A null measurement in a future without an error means that the entry passed its checks and
    // nothing was read. The .dat request further down does run a build, with its started signal,
    // and returns a real object.
    EXPECT_EQ(spk.result(), nullptr);
    EXPECT_EQ(log.count(QtDebugMsg, "building raw 3D meas"), 0);

    const QFuture<MeasurementPtr> dat = library.measurement("acme.line", "d", true);
    EXPECT_EQ(started->count(), 1);
    ASSERT_TRUE(OstTest::waitFinished(dat));
    EXPECT_NE(dat.result(), nullptr);
}

TEST_F(MeasurementFactoryTest, AFailedBuildEndsTheBatchWarnsOnceAndFailsLaterRequestsAtOnce)
{
    loadMeasurements({OstTest::datMeasurement("m", "quarter", 30, 30, "gone.dat")}, {});
    LogCapture log;
    const QFuture<MeasurementPtr> failed = library.measurement("acme.line", "m", false);
    // The missing file is noticed only inside the task, so the batch has already been announced
    // and must be closed by a finished signal although the build fails.
    EXPECT_EQ(started->count(), 1);
    ASSERT_TRUE(OstTest::waitFinished(failed));
    // Qt marks a future that holds an exception as canceled, so this means failed here and not
    // that somebody stopped it.
    EXPECT_TRUE(failed.isCanceled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->count() == 1; }, 60000));
    EXPECT_EQ(log.count(QtWarningMsg, "Measurement build failed:"), 1);
    EXPECT_EQ(log.count(QtWarningMsg, fileError("gone.dat", "cannot be opened")), 1);

    // The failure is remembered: the second request gets a finished future with the same error,
    // and the log still shows one build.
    const QFuture<MeasurementPtr> later = library.measurement("acme.line", "m", false);
    EXPECT_TRUE(later.isFinished());
    EXPECT_TRUE(later.isCanceled());
    EXPECT_EQ(OstTest::futureError(later), fileError("gone.dat", "cannot be opened"));
    EXPECT_EQ(log.count(QtDebugMsg, "building DAT meas"), 1);
    // Gives signals still in the event queue the chance to arrive, since otherwise the unchanged
    // counts below would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(started->count(), 1);
    EXPECT_EQ(finished->count(), 1);
    EXPECT_EQ(log.count(QtWarningMsg, "Measurement build failed:"), 1);
}

TEST_F(MeasurementFactoryTest, TheSameIdInTwoPackagesNamesTwoMeasurements)
{
    const QJsonObject entry = OstTest::datMeasurement("m", "quarter", 30, 30, "m.dat");
    const QByteArray data = OstTest::datFileFor("quarter", 30, 30);
    // writePackage writes the package "acme.line", so the second package is put together by hand.
    // Both hold the same entry and the same bytes, and only the package id tells the two requests
    // apart.
    QJsonObject other = OstTest::minimalDefinition("acme.other");
    other["measurements"] = QJsonArray{entry};
    const QString otherFile = path("other.wbx");
    OstTest::writeZip(otherFile, {{"speaker_library", OstTest::encipheredDefinition(other)}, {"m.dat", data}});
    ASSERT_EQ(load(otherFile), QString());
    loadMeasurements({entry}, {{"m.dat", data}});
    const QFuture<MeasurementPtr> a = library.measurement("acme.line", "m", false);
    const QFuture<MeasurementPtr> b = library.measurement("acme.other", "m", false);
    ASSERT_TRUE(OstTest::waitFinished(a));
    ASSERT_TRUE(OstTest::waitFinished(b));
    ASSERT_NE(a.result(), nullptr);
    ASSERT_NE(b.result(), nullptr);
    // Compares the pointers: equal content must still give two objects, so the id alone cannot be
    // the key under which builds are shared.
    EXPECT_NE(a.result(), b.result());
}

TEST(MeasurementReaders, DatAngleCountsFollowTheSymmetryAndSteps)
{
    // The right half at 5° has 180 / 5 + 1 = 37 vertical angles and the quarter at 10° has 90 / 10
    // + 1 = 10. The full range has 360 / 5 = 72 without the extra one, because 360° is 0° again.
    // Horizontal angles run from 0° to 180° in each symmetry, so 10° gives 19.
    const struct
    {
        const char *symmetry;
        int vStep, hStep, nV, nH;
        QString error;
    } cases[] = {
        {"right-half", 5, 10, 37, 19, ""},
        {"right-half", 5, 10, 36, 19, fileError("measurements", "n_v_angles unlike expected for symmetry in m")},
        {"full", 5, 10, 72, 19, ""},
        {"full", 5, 10, 73, 19, fileError("measurements", "n_v_angles unlike expected for symmetry in m")},
        {"quarter", 10, 10, 10, 19, ""},
        {"quarter", 10, 10, 10, 18, fileError("measurements", "n_h_angles unlike expected in m")},
    };
    for (const auto &c : cases) {
        const Ost::JpObject entry = datEntry({{"angle_step_v_deg", c.vStep},
                                              {"angle_step_h_deg", c.hStep},
                                              {"n_v_angles", c.nV},
                                              {"n_h_angles", c.nH}},
                                             c.symmetry);
        const MeasurementSymmetry symmetry = QString(c.symmetry) == "full"      ? MeasurementSymmetry::Full
                                             : QString(c.symmetry) == "quarter" ? MeasurementSymmetry::Quarter
                                                                                : MeasurementSymmetry::RightHalf;
        QFuture<MeasurementPtr> future;
        // With correct counts the call returns normally and its task fails later on the
        // nonexistent package. Only the error thrown by the call is compared, so "" means that the
        // counts were accepted.
        EXPECT_EQ(buildError([&] { future = Tav::buildDatMeasurement(symmetry, entry, "/nonexistent.wbx"); }),
                  c.error)
            << c.symmetry << " " << c.nV << " " << c.nH;
        // Waits for the task and discards its error, so no task runs on into the next case. After
        // a refused call the future is still the empty one and there is nothing to wait for.
        OstTest::futureError(future);
    }
}

// Values that would divide by zero, allocate gigabytes or scale every magnitude to infinity are refused before
// any task starts.
TEST(MeasurementReaders, OutOfRangeStepsAxesAndVoltagesAreRefused)
{
    const auto refused = [](const QString &what) { return fileError("measurements", what); };
    // The cases sit just outside the limits where they can: 181 for a vertical range of 180°, 1
    // and 10001 for n_freqs. The value 2147483648 is one more than an int holds, so the JSON
    // reader refuses it with its own message before the range check. Voltages are printed with up
    // to 17 significant digits, hence the long form of 1e300.
    const struct
    {
        QJsonObject changes;
        QString error;
    } datCases[] = {
        {{{"angle_step_h_deg", 0}}, refused("angle step 0 out of range in m")},
        {{{"angle_step_h_deg", 200}}, refused("angle step 200 out of range in m")},
        {{{"angle_step_v_deg", 0}}, refused("angle step 0 out of range in m")},
        {{{"angle_step_v_deg", 181}}, refused("angle step 181 out of range in m")},
        {{{"n_freqs", 2147483648.0}},
         "ConfigurationError: Couldn't parse \"speaker_library::$.n_freqs\": Expected a whole number from "
         "-2147483648 to 2147483647."},
        {{{"n_freqs", -1}}, refused("n_freqs -1 out of range in m")},
        {{{"n_freqs", 1}}, refused("n_freqs 1 out of range in m")},
        {{{"n_freqs", 10001}}, refused("n_freqs 10001 out of range in m")},
        {{{"freqs_per_oct", 0}}, refused("freqs_per_oct 0 out of range in m")},
        {{{"measurement_voltage", 0}}, refused("measurement_voltage 0 out of range in m")},
        {{{"measurement_voltage", -2}}, refused("measurement_voltage -2 out of range in m")},
        {{{"measurement_voltage", 1e300}},
         refused("measurement_voltage 1.0000000000000001e+300 out of range in m")},
    };
    // The entry keeps its angle counts for 30°, so a changed step also makes them wrong. Expecting
    // the step's message fixes the order: ranges are checked before the counts, whose computation
    // divides by the step.
    for (const auto &c : datCases) {
        EXPECT_EQ(buildError([&] {
                      Tav::buildDatMeasurement(MeasurementSymmetry::RightHalf, datEntry(c.changes), "/nonexistent.wbx");
                  }),
                  c.error);
    }
    // The full range takes vertical steps up to 360°, the quarter up to 90°.
    EXPECT_EQ(buildError([&] {
                  Tav::buildDatMeasurement(MeasurementSymmetry::Quarter,
                                           datEntry({{"angle_step_v_deg", 91}}, "quarter"), "/nonexistent.wbx");
              }),
              refused("angle step 91 out of range in m"));

    const struct
    {
        QJsonObject changes;
        QString error;
    } spkCases[] = {
        {{{"angle_step_h_deg", 0}}, refused("angle step 0 out of range in s")},
        {{{"angle_step_h_deg", 181}}, refused("angle step 181 out of range in s")},
        {{{"angle_step_v_deg", 0}}, refused("angle step 0 out of range in s")},
        {{{"measurement_voltage", 0}}, refused("measurement_voltage 0 out of range in s")},
    };
    // The last argument asks for a test build, which reads no files. The entry's values are
    // refused all the same, so a test build still finds bad steps and voltages.
    for (const auto &c : spkCases) {
        EXPECT_EQ(buildError([&] {
                      Tav::buildBalloonMeasurement(MeasurementSymmetry::Full, spkEntry(c.changes), "/nonexistent.wbx",
                                                   true);
                  }),
                  c.error);
    }
    EXPECT_EQ(buildError([&] { Tav::build2DMeasurement(spkEntry({{"angle_step_h_deg", 0}}), "/nonexistent.wbx", true); }),
              refused("angle step 0 out of range in s"));
    EXPECT_EQ(
        buildError([&] { Tav::build2DMeasurement(spkEntry({{"measurement_voltage", 0}}), "/nonexistent.wbx", true); }),
        refused("measurement_voltage 0 out of range in s"));
}

TEST(MeasurementReaders, OnlyANonDefaultAxisWarns)
{
    // 24 bands per octave is the default and 12 is accepted with a warning. The warning is counted
    // right after the call, so it has to be logged before the reader returns and not by the task.
    for (int perOctave : {24, 12}) {
        LogCapture log;
        QFuture<MeasurementPtr> future = Tav::buildDatMeasurement(
            MeasurementSymmetry::RightHalf, datEntry({{"freqs_per_oct", perOctave}}), "/nonexistent.wbx");
        EXPECT_EQ(log.count(QtWarningMsg, "Non-default resolution of"), perOctave == 24 ? 0 : 1) << perOctave;
        // Lets the task end while the log capture still exists.
        OstTest::futureError(future);
    }
}

TEST_F(MeasurementFactoryTest, AMissingDatFileFailsTheTaskUnderItsName)
{
    // The package exists and opens but has no m.dat. Unlike a bad value, this does not throw from
    // the call: the error arrives through the future and names the entry, not the package.
    const QFuture<MeasurementPtr> future =
        Tav::buildDatMeasurement(MeasurementSymmetry::RightHalf, datEntry({}), writePackage("p.wbx", {}));
    ASSERT_TRUE(OstTest::waitFinished(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(OstTest::futureError(future), fileError("m.dat", "cannot be opened"));
}

// Measurement files above their limit fail under their names before anything is inflated or allocated.
TEST_F(MeasurementFactoryTest, MeasurementFilesAboveTheirLimitFailUnderTheirNames)
{
    const QString package = writePackage("p.wbx", {}, quarterBalloonFiles());
    // The limit is 67108864 bytes, so one byte more is the smallest size refused. mdAdd appends to
    // the package written above instead of replacing it.
    OstTest::writeZeroZip(package, "m.dat", Tav::maxMeasurementEntryBytes + 1, QuaZip::mdAdd);
    // "big" holds this one file only. The expected message shows that the build stops at its size,
    // and not at the other angles, which would fail with the header error of an empty stream.
    OstTest::writeZeroZip(package, "big/V000H000.spk", Tav::maxMeasurementEntryBytes + 1, QuaZip::mdAdd);
    const QString detail = "holds more than 67108864 bytes";
    const QFuture<MeasurementPtr> dat =
        Tav::buildDatMeasurement(MeasurementSymmetry::RightHalf, datEntry({}), package);
    const QFuture<MeasurementPtr> balloon = Tav::buildBalloonMeasurement(
        MeasurementSymmetry::Quarter, spkEntry({{"spk_dir", "big"}}), package, false);
    ASSERT_TRUE(OstTest::waitFinished(dat));
    ASSERT_TRUE(OstTest::waitFinished(balloon));
    EXPECT_EQ(OstTest::futureError(dat), fileError("m.dat", detail));
    EXPECT_EQ(OstTest::futureError(balloon), fileError("big/V000H000.spk", detail));
}

TEST(MeasurementReaders, TestBuildsOfSpkDirectoriesTouchNoZip)
{
    LogCapture log;
    for (const QFuture<MeasurementPtr> &future :
         {Tav::buildBalloonMeasurement(MeasurementSymmetry::Full, spkEntry({}), "/nonexistent.wbx", true),
          Tav::build2DMeasurement(spkEntry({}), "/nonexistent.wbx", true)}) {
        EXPECT_TRUE(future.isFinished());
        EXPECT_FALSE(future.isCanceled());
        EXPECT_EQ(future.result(), nullptr);
    }
    // Two builds ran, but only one of the two readers logs this line.
    EXPECT_EQ(log.count(QtDebugMsg, "tested successfully"), 1);
    EXPECT_EQ(log.count(QtDebugMsg, "spk @ angles"), 0);
}

TEST_F(MeasurementFactoryTest, PerAngleEntryNamesAndMissingFiles)
{
    // Each angle takes three characters filled with zeros, and a minus sign counts as one of them:
    // 45 becomes 045 and -5 becomes -05.
    EXPECT_EQ(Tav::ZipSpkGetter::entryName("d", 0, 45), "d/V000H045.spk");
    EXPECT_EQ(Tav::ZipSpkGetter::entryName("d", -5, 90), "d/V-05H090.spk");
    EXPECT_EQ(Tav::ZipSpkGetter::entryName("d", -90, 180), "d/V-90H180.spk");
    EXPECT_EQ(Tav::ZipSpkGetter::entryName("d", 270, 5), "d/V270H005.spk");

    const QString file = path("angles.zip");
    // The second name differs from the one asked for only in the case of its directory. It must
    // not be found, so entry names are compared with case.
    OstTest::writeZip(file, {{"d/V-05H090.spk", "minus five"}, {"D/V000H045.spk", "other case"}});
    auto zip = std::make_shared<Tav::ZipPackage>(file);
    ASSERT_TRUE(zip->isOpen());
    const Tav::ZipSpkGetter getter("d", zip);
    const auto text = [](std::unique_ptr<std::istream> in) {
        return std::string(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
    };
    LogCapture log;
    EXPECT_EQ(text(getter(-5, 90)), "minus five");
    // A missing entry gives an empty stream and a debug line, not a null pointer or an exception.
    // The failure is left to whoever parses the stream.
    EXPECT_EQ(text(getter(0, 45)), "");
    EXPECT_EQ(log.count(QtDebugMsg, "is missing"), 1);
}

TEST_F(MeasurementFactoryTest, AMissingPerAngleFileFailsTheBuild)
{
    ZipEntries files = quarterBalloonFiles();
    files.removeAt(4); // V090H090
    const QString package = writePackage("p.wbx", {}, files);
    const QFuture<MeasurementPtr> balloon =
        Tav::buildBalloonMeasurement(MeasurementSymmetry::Quarter, spkEntry({}), package, false);
    // A plane reads the files of the one vertical angle in angle_v_deg, so with 90 it needs
    // V090H090 as well. At the default 0 it would not meet the gap.
    const QFuture<MeasurementPtr> plane =
        Tav::build2DMeasurement(spkEntry({{"angle_v_deg", 90}}), package, false);
    ASSERT_TRUE(OstTest::waitFinished(balloon));
    ASSERT_TRUE(OstTest::waitFinished(plane));
    EXPECT_TRUE(balloon.isCanceled());
    EXPECT_TRUE(plane.isCanceled());
    // The missing file is a stream over no bytes, which the readers refuse at its header.
    EXPECT_EQ(OstTest::futureError(balloon), "Could not read spk header.");
    EXPECT_EQ(OstTest::futureError(plane), "Could not read spk header.");
}

TEST_F(MeasurementFactoryTest, TheFactorysMeasurementAnswersAsOneReadDirectly)
{
    // The same bytes go to the factory and to the reader built below, so a difference can come
    // only from the arguments the factory derives from the entry.
    const QByteArray data = OstTest::datFileFor("right-half", 30, 30);
    loadMeasurements({OstTest::datMeasurement("m", "right-half", 30, 30, "m.dat")}, {{"m.dat", data}});
    const QFuture<MeasurementPtr> built = library.measurement("acme.line", "m", false);
    ASSERT_TRUE(OstTest::waitFinished(built));
    ASSERT_NE(built.result(), nullptr);
    // These arguments repeat the values of datMeasurement: steps of 30°, 2 V, 242 bands from index
    // -133 at 24 per octave, and no delay. A change there has to be made here too.
    const Ost::RadiatorMeasurementDat<-90, 90> direct(
        std::make_unique<std::istringstream>(data.toStdString()), 30, 30, 2.0f, Ost::LogBandAxis(242, -133, 24), 0.0);
    for (float omega : {200.0f, 6283.0f, 60000.0f})
        for (float theta : {0.0f, 0.4f, 2.0f})
            for (float phi : {-2.5f, 0.0f, 1.0f}) {
                // Both objects do the same arithmetic on the same data, so the samples are
                // compared for exact equality, without a tolerance.
                const Ost::MeasurementSample a = built.result()->sample(omega, theta, phi);
                const Ost::MeasurementSample b = direct.sample(omega, theta, phi);
                EXPECT_EQ(a.magnitude, b.magnitude);
                EXPECT_EQ(a.phase, b.phase);
            }
}
