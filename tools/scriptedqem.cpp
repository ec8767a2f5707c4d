/*
 * Runs a scripted series of splay and EQ designs on one design project and writes the results as
 * files. The script is checked in full, first against fixed ranges, then against the speaker
 * library, before the first set clears the project. Each set builds its system once; each step
 * pairs one height with one audience, moves the objects, searches or reloads the splay angles,
 * fits an EQ and writes an EQ file, then a result entry. The project is the shared state: angles
 * and positions are left there and read back from it. Failures and stops leave as exceptions.
 */
#include "tools/scriptedqem.h"

#include "core/dsp/serialfilter.h"
#include "core/dsp/spkfile.h"
#include "core/dsp/targetresponse.h"
#include "core/preset/deviceconfigrepo.h"
#include "core/preset/exception.h"
#include "core/preset/filenames.h"
#include "core/preset/itemproperties.h"
#include "core/preset/outsidefile.h"
#include "core/preset/presetdescription.h"
#include "core/process/stoprequest.h"
#include "logic/persistence/durablefile.h"
#include "logic/presets/devicetypes.h"
#include "logic/scenario/autoeq/autoeqobject.h"
#include "logic/scenario/autoeq/autoeqsmodel.h"
#include "logic/scenario/base/scenario.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenarioconfiguration.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/devicesmodel.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/simulation/scenariomakers.h"
#include "logic/speakerlib/properspeakerlibrary.h"
#include "logic/speakerlib/wbxid.h"
#include "tools/resultfilewriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace Zos {

namespace {

// Waits for a task; a future that ends without a value (cancelled) is a failure of the step. A stop that came
// meanwhile is what ends the step, whether the task got to its end or was cut short by it.
template<typename T, typename StopCheck>
T qemResultOf(QFuture<T> future, const char *what, const StopCheck &stopIfRequested)
{
    // waitForFinished rethrows what the task threw. With a stop pending, stopIfRequested throws in
    // its place; otherwise the task's own exception goes on unchanged.
    try {
        future.waitForFinished();
    } catch (...) {
        stopIfRequested();
        throw;
    }
    stopIfRequested();
    // A cancelled future may hold no value, so result() below is reached only with at least one
    // stored.
    if (future.isCanceled() || future.resultCount() < 1)
        throw Ost::Exception(QStringLiteral("%1 ended without a result").arg(QLatin1String(what)));
    return future.result();
}

// The components a system takes: n_max_components of an array, the elements of its largest setup, or one.
int componentLimit(const Tav::SpeakerSystemDescription &system)
{
    if (system.isComponentArray())
        return system.nMaxComponents;
    if (system.setups.isEmpty())
        return 1;
    // Setups of 2 and 4 elements give a limit of 4. If every setup is empty the limit is 0, and
    // checkAgainstLibrary then refuses any component.
    int largest = 0;
    for (const Tav::SetupDescription &setup : system.setups)
        largest = qMax(largest, setup.elements.size());
    return largest;
}

// The counts and ranges of a set that need no library; the first fault throws at its member.
void checkRanges(const Ost::JpObject &object, const ScriptedQem::RunParameters &set)
{
    // The path tells the user which member of the script is at fault. As refuse throws, each check
    // can rely on those before it.
    const auto refuse = [](const Ost::JsonPath &at, const QString &text) {
        throw Ost::ConfigurationErrorJP(at, text);
    };
    // Both bounds are included. NaN and the infinities fail isfinite, so a test written as !within
    // refuses them too.
    const auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    const Ost::JsonPath eq = object.path.child(QStringLiteral("auto_eq"));
    const ScriptedQem::AutoEqSettings &e = set.autoEq;
    if (e.biquadCount < 0)
        refuse(eq.child(QStringLiteral("n_biquads")), QStringLiteral("%1 is below 0").arg(e.biquadCount));
    for (const auto &order : {qMakePair(QStringLiteral("lf_order"), e.lowOrder),
                              qMakePair(QStringLiteral("hf_order"), e.highOrder)}) {
        if (order.second < 0 || order.second > ScriptedQem::maxFilterOrder)
            refuse(eq.child(order.first), QStringLiteral("Order %1 out of range (0 to %2)")
                                              .arg(order.second)
                                              .arg(ScriptedQem::maxFilterOrder));
    }
    for (const auto &limit : {qMakePair(QStringLiteral("lf_limit"), e.lowLimit),
                              qMakePair(QStringLiteral("hf_limit"), e.highLimit)}) {
        // A limit of 0 Hz needs its own test because within accepts its lower bound.
        if (!within(limit.second, 0.0, ScriptedQem::maxFrequency) || limit.second == 0.0)
            refuse(eq.child(limit.first), QStringLiteral("Frequency %1 Hz out of range (above 0 to %2)")
                                              .arg(limit.second)
                                              .arg(ScriptedQem::maxFrequency));
    }
    // Equal limits are refused as well, since they would leave no band between them.
    if (!(e.lowLimit < e.highLimit))
        refuse(eq.child(QStringLiteral("hf_limit")),
               QStringLiteral("%1 Hz is not above lf_limit %2 Hz").arg(e.highLimit).arg(e.lowLimit));

    for (const auto &theta : {qMakePair(QStringLiteral("theta_min"), set.thetaMin),
                              qMakePair(QStringLiteral("theta_max"), set.thetaMax)}) {
        if (!within(theta.second, -ScriptedQem::maxTheta, ScriptedQem::maxTheta))
            refuse(object.path.child(theta.first), QStringLiteral("Angle %1 out of range (%2 to %3)")
                                                       .arg(theta.second)
                                                       .arg(-ScriptedQem::maxTheta)
                                                       .arg(ScriptedQem::maxTheta));
    }
    // Equal angles pass. They have to, because readRunParameters sets both to 0 when the script
    // gives neither.
    if (set.thetaMin > set.thetaMax)
        refuse(object.path.child(QStringLiteral("theta_max")),
               QStringLiteral("%1 is below theta_min %2").arg(set.thetaMax).arg(set.thetaMin));

    const Ost::JsonPath heights = object.path.child(QStringLiteral("delta_zs"));
    // The index goes into the path, so the error names the one height at fault. An empty list
    // passes and gives a set without steps.
    for (int i = 0; i < set.heights.size(); ++i) {
        if (!within(set.heights[i], -ScriptedQem::maxDistance, ScriptedQem::maxDistance))
            refuse(heights.child(i), QStringLiteral("Height %1 m out of range (%2 to %3)")
                                         .arg(set.heights[i])
                                         .arg(-ScriptedQem::maxDistance)
                                         .arg(ScriptedQem::maxDistance));
    }
    const Ost::JsonPath audiences = object.path.child(QStringLiteral("audiences"));
    for (int i = 0; i < set.spans.size(); ++i) {
        const QPair<double, double> &span = set.spans[i];
        // A span runs from start to end: 5 to 30 passes, while 30 to 5 and 5 to 5 are refused. The
        // length that runParameterSet derives from it is therefore above 0.
        if (!within(span.first, -ScriptedQem::maxDistance, ScriptedQem::maxDistance) ||
            !within(span.second, -ScriptedQem::maxDistance, ScriptedQem::maxDistance) ||
            !(span.first < span.second))
            refuse(audiences.child(i),
                   QStringLiteral("Audience from %1 m to %2 m refused: it must end beyond its "
                                  "start, both within %3 m")
                       .arg(span.first)
                       .arg(span.second)
                       .arg(ScriptedQem::maxDistance));
    }
    if (!(set.spacingDistance > 0.0) || !within(set.spacingDistance, 0.0, ScriptedQem::maxDistance))
        refuse(object.path.child(QStringLiteral("sound_area_spacing_dist")),
               QStringLiteral("Spacing %1 m out of range (above 0 to %2)")
                   .arg(set.spacingDistance)
                   .arg(ScriptedQem::maxDistance));
    // The weight has no range, so negative values pass; only NaN and the infinities are refused.
    if (!std::isfinite(set.loudnessWeight))
        refuse(object.path.child(QStringLiteral("loudness_weight")), QStringLiteral("Not a finite number"));
    // The score counts are compared only while the prefilter is on. Equal counts pass.
    if (set.prefilterGeom && (set.geomScoresMin < 0 || set.geomScoresMin > set.geomScoresMax))
        refuse(object.path.child(QStringLiteral("pf_geom_n_scores_max")),
               QStringLiteral("Score counts %1 to %2 out of order")
                   .arg(set.geomScoresMin)
                   .arg(set.geomScoresMax));
}

qint64 qemRoundedMs(const QElapsedTimer &timer)
{
    // Rounds to the nearest millisecond: 1,499,999 ns gives 1 and 1,500,000 ns gives 2.
    return std::llround(double(timer.nsecsElapsed()) / 1e6);
}

// The position in this table is the biquad's type number, so entries must not be reordered. The
// names go into the result file, and the bound in sectionTypeName has to match the eleven entries.
const char *const qemSectionTypeNames[] = {"Low Pass 6",    "Low Pass 12",   "High Pass 6", "High Pass 12",
                                           "Bell",          "Low Shelf 6",   "Low Shelf 12", "High Shelf 6",
                                           "High Shelf 12", "Allpass 6",     "Allpass 12"};

} // namespace

QemEngine::~QemEngine() = default;

QFuture<AutoSplayAlgorithm::Result> QemEngine::searchSplay(AutoSplayAlgorithm &algorithm,
                                                           Tav::LoudspeakerSystemObject *system,
                                                           const AutoSplayAlgorithm::Areas &areas)
{
    return algorithm.run(system, areas, 1);
}

QFuture<Tav::Qem::AutoEqCurves> QemEngine::autoEqCurves(Tav::ScenarioDbManager &manager, Tav::AutoEqObject *autoEq)
{
    // This throws from the call itself and not through the future, so fitAutoEq is left before it
    // waits for anything.
    if (!manager.simulation())
        throw Ost::Exception(QStringLiteral("The design project has no simulation for the auto-EQ curves"));
    return manager.simulation()->computeAutoEqCurves(autoEq);
}

QFuture<BiquadList> QemEngine::fitEq(const Ost::EqOptimizationInput &input)
{
    return Ost::startEqOptimization(input);
}

// Without an engine from the caller a plain QemEngine does the computing. The configuration gets
// this object as its parent, so it is deleted only after the destructor's body has run and the
// manager is gone.
ScriptedQem::ScriptedQem(const Ost::DeviceConfigRepo &repository, const QString &appDataDir,
                         const QString &appDir, std::unique_ptr<QemEngine> engine, QObject *parent)
    : QObject(parent),
      m_engine(engine ? std::move(engine) : std::make_unique<QemEngine>()),
      m_configuration(new Tav::ScenarioConfiguration(&repository, appDataDir, appDir, this))
{
    // Each step builds on the one before: the makers are set on the configuration, the manager is
    // created from the configuration, and the search takes the manager.
    Tav::setScenarioMakers(*m_configuration);
    m_manager = Tav::ScenarioDbManager::create(*m_configuration);
    m_autoSplay = new AutoSplayAlgorithm(m_manager.get(), this);
}

ScriptedQem::~ScriptedQem()
{
    // The search watches the manager's models, and the manager draws on the configuration's libraries.
    delete m_autoSplay;
    m_manager.reset();
    // Carries out the deleteLater calls still pending, for all receivers, while the configuration
    // exists. Left to a later event loop, those objects would be deleted after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ScriptedQem::run(const Ost::JpObject &script)
{
    // The empty folder tells runSets that this is a fresh run.
    runSets(script, QString());
}

void ScriptedQem::recompute(const Ost::JpObject &script, const QString &folder)
{
    // An empty folder would mean a fresh run to runSets and start new searches, so it is turned
    // into the current directory first.
    runSets(script, folder.isEmpty() ? QStringLiteral(".") : folder);
}

void ScriptedQem::runSets(const Ost::JpObject &script, const QString &recomputeFolder)
{
    // All sets are read and checked before any of them runs, so a fault in the third set ends the
    // script before the first has written a file.
    const QVector<RunParameters> sets = readScript(script);
    for (const RunParameters &set : sets)
        checkAgainstLibrary(set);
    checkManager();
    for (int i = 0; i < sets.size(); ++i) {
        if (recomputeFolder.isEmpty()) {
            runParameterSet(sets[i], i, nullptr);
        } else {
            EarlierResults earlier;
            // The name is formed as in the fresh run, from the set's name and its position. A
            // recompute therefore needs each set under the same name at the same place: the set at
            // index 2 looks for a file starting with "result-002-".
            earlier.file = QDir(recomputeFolder).filePath(resultFileName(sets[i].name, i));
            earlier.entries = readResultEntries(Ost::readJsonFile(earlier.file, Ost::maxResultFileBytes));
            runParameterSet(sets[i], i, &earlier);
        }
        // Asked again after each set, so that a failed database write stops the run before the
        // next set starts. The files of the set just finished are on the disk by then.
        checkManager();
    }
    qInfo().noquote() << "ScriptedQem run finished.";
}

void ScriptedQem::checkManager() const
{
    if (m_manager->openState() != Tav::ScenarioDbManager::Open)
        throw Ost::Exception(QStringLiteral("The design project's database did not open"));
    if (m_manager->hadWriteFailure())
        throw Ost::Exception(QStringLiteral("Changes of the design project did not reach its database"));
}

QVector<ScriptedQem::RunParameters> ScriptedQem::readScript(const Ost::JpObject &script)
{
    // The type comes first, so that a script of another type is not read as if it had this layout.
    const int type = Ost::jsonInt(script, QStringLiteral("scripttype"));
    if (type != 0)
        throw Ost::Exception(QStringLiteral("Unsupported scripttype: %1").arg(type));
    QVector<RunParameters> sets;
    const Ost::JpArray parameters = Ost::jsonArray(script, QStringLiteral("parameters"));
    qint64 steps = 0;
    for (const Ost::JpObject &set : Ost::toObjectList(parameters)) {
        sets.append(readRunParameters(set));
        // The first factor is widened before the multiplication, so long lists cannot overflow an
        // int. A set with 3 heights and 4 audiences adds 12 steps.
        steps += qint64(sets.back().heights.size()) * sets.back().spans.size();
    }
    // The bound holds for the sum over all sets, so splitting a large set into several does not
    // get past it. A sum equal to maxSteps passes.
    if (steps > maxSteps)
        throw Ost::ConfigurationErrorJP(
            parameters.path, QStringLiteral("%1 steps (heights times audiences over all sets) refused "
                                            "(at most %2)")
                                 .arg(steps)
                                 .arg(maxSteps));
    return sets;
}

void ScriptedQem::checkAgainstLibrary(const RunParameters &set) const
{
    const Ost::JsonPath hardware = set.path.child(QStringLiteral("speaker_hardware"));
    // Without a library an empty description is used. Its empty id is refused just below, so from
    // there on the library pointer is not null.
    const Tav::ProperSpeakerLibrary *library = m_configuration->speakerLibrary();
    const Tav::SpeakerSystemDescription system =
        library ? library->speakerSystem(set.systemId) : Tav::SpeakerSystemDescription();
    if (system.id.isEmpty())
        throw Ost::Exception(QStringLiteral("Speaker system %1 is not defined").arg(set.systemId));
    // A package whose load failed part way (its presets, say) leaves what it defined before: a run on that
    // would go on without what the package failed to give.
    const auto requireLoaded = [library](const QString &packageId, const QString &partId) {
        // Refusal needs both a package id and a failed load; a description with an empty id is let
        // through.
        const Tav::WbxDescription package = library->packageInfo(packageId);
        if (!package.wbxId.isEmpty() && !package.loaded)
            throw Ost::Exception(
                QStringLiteral("%1 needs package %2 (%3), which did not load: %4")
                    .arg(partId, packageId, library->packageFilePath(packageId), package.failure));
    };
    requireLoaded(system.packageId, set.systemId);
    const Ost::JsonPath parts = hardware.child(QStringLiteral("component_ids"));
    if (set.partIds.isEmpty())
        throw Ost::ConfigurationErrorJP(parts,
                                        QStringLiteral("No components given for %1").arg(set.systemId));
    // Counted before the system is built from them.
    const int limit = componentLimit(system);
    int components = 0;
    int frames = 0;
    // Every occurrence of an id counts, also a repeated one: with a limit of 2, the list A, A
    // passes and A, A, A is refused at its third entry.
    for (int i = 0; i < set.partIds.size(); ++i) {
        const QString &id = set.partIds[i];
        if (library->hasComponent(id)) {
            requireLoaded(library->component(id).packageId, id);
            ++components;
        } else if (library->hasFrame(id)) {
            ++frames;
        } else {
            throw Ost::ConfigurationErrorJP(parts.child(i),
                                            QStringLiteral("Component or frame %1 is not defined").arg(id));
        }
        // Tested inside the loop, so the lookups end with the first entry over the limit. The
        // error names the whole list, because it is the number of parts that is wrong and not a
        // single one.
        if (components > limit || frames > 1)
            throw Ost::ConfigurationErrorJP(
                parts,
                QStringLiteral("%1 takes at most %2 components and one frame").arg(set.systemId).arg(limit));
    }
    // checkRanges has only ruled out negative counts, as the upper bound depends on the system.
    // With 8 sections, 8 biquads pass and 9 are refused; when no description is found the bound is
    // 0, and only a set without biquads passes.
    const int sections = eqSectionsFor(set.systemId);
    if (set.autoEq.biquadCount > sections)
        throw Ost::ConfigurationErrorJP(
            set.path.child(QStringLiteral("auto_eq")).child(QStringLiteral("n_biquads")),
            QStringLiteral("%1 refused: the EQ of %2 has %3 sections")
                .arg(set.autoEq.biquadCount)
                .arg(set.systemId)
                .arg(sections));
}

int ScriptedQem::eqSectionsFor(const QString &systemId) const
{
    const Ost::DeviceConfigRepo *repository = m_configuration->repository();
    const Tav::ProperSpeakerLibrary *library = m_configuration->speakerLibrary();
    // A missing description and a description without an "output" both give 0, which serves as
    // "nothing found here".
    const auto outputSections = [](const Ost::PresetDescription *description) {
        const Ost::ItemProperties *output =
            description ? description->itemProperties(QStringLiteral("output")) : nullptr;
        return output ? output->childRule(QStringLiteral("eq")).maxElements : 0;
    };
    // A system's own DSP takes its EQ; every other one takes it from the virtual matrix's output.
    if (library) {
        const Tav::SpeakerSystemDescription system = library->speakerSystem(systemId);
        if (system.hasOwnDsp()) {
            // A count of 0 does not return but falls through, so a system whose own DSP yields no
            // EQ sections is measured by the virtual matrix as well.
            if (const int own =
                    outputSections(Tav::userPresetDescriptionForDeviceType(repository, system.dspTypeId)))
                return own;
        }
    }
    return outputSections(
        repository ? repository->description(Tav::ScenarioDbManager::virtualMatrixPresetType) : nullptr);
}

ScriptedQem::RunParameters ScriptedQem::readRunParameters(const Ost::JpObject &object)
{
    RunParameters set;
    set.name = Ost::jsonString(object, QStringLiteral("name"));
    const Ost::JpObject hardware = Ost::jsonObject(object, QStringLiteral("speaker_hardware"));
    set.systemId = Ost::jsonString(hardware, QStringLiteral("system_id"));
    set.partIds = Tav::readGlobalIdList(Ost::jsonArray(hardware, QStringLiteral("component_ids")), QString());
    set.heights = Ost::jsonNumbers(object, QStringLiteral("delta_zs"));
    const Ost::JpObject autoEq = Ost::jsonObject(object, QStringLiteral("auto_eq"));
    set.autoEq.lowLimit = Ost::jsonDouble(autoEq, QStringLiteral("lf_limit"));
    set.autoEq.highLimit = Ost::jsonDouble(autoEq, QStringLiteral("hf_limit"));
    set.autoEq.lowOrder = Ost::jsonInt(autoEq, QStringLiteral("lf_order"));
    set.autoEq.highOrder = Ost::jsonInt(autoEq, QStringLiteral("hf_order"));
    set.autoEq.biquadCount = Ost::jsonInt(autoEq, QStringLiteral("n_biquads"));
    // Readers with "Or" in their name carry the fallback for an absent member: here the area is
    // shortened unless the script says otherwise. The plain readers are given no fallback.
    set.autoEq.shortenArea = Ost::jsonBoolOr(autoEq, QStringLiteral("shorten_area"), true);
    set.thetaMin = Ost::jsonDoubleOr(object, QStringLiteral("theta_min"), 0.0);
    set.thetaMax = Ost::jsonDoubleOr(object, QStringLiteral("theta_max"), 0.0);
    set.fixToPinpoints = Ost::jsonBoolOr(object, QStringLiteral("fix_to_pinpoints"), false);
    set.prefilterGeom = Ost::jsonBool(object, QStringLiteral("prefilter_geom"));
    set.loudnessWeight = Ost::jsonDoubleOr(object, QStringLiteral("loudness_weight"), 10.0);
    set.prefilterOctaves = Ost::jsonBool(object, QStringLiteral("prefilter_octaves"));
    set.spacingDistance = Ost::jsonDouble(object, QStringLiteral("sound_area_spacing_dist"));
    // Each audience becomes a pair of its start and end. Their order is not tested here but in
    // checkRanges.
    for (const Ost::JpArray &span : Ost::toArrayList(Ost::jsonArray(object, QStringLiteral("audiences")))) {
        const Ost::JsonPoint2 pair = Ost::toPoint2(span);
        set.spans.append({pair[0], pair[1]});
    }
    if (set.prefilterGeom) {
        // The threshold only switches the prefilter; the search keeps its own.
        if (Ost::jsonDouble(object, QStringLiteral("pf_geom_threshold")) == 0.0)
            set.prefilterGeom = false;
        // The counts are read even when a threshold of 0 has just turned the prefilter off;
        // checkRanges then leaves them uncompared. With prefilter_geom false none of the pf_geom
        // members is looked at.
        set.geomScoresMin = Ost::jsonInt(object, QStringLiteral("pf_geom_n_scores_min"));
        set.geomScoresMax = Ost::jsonInt(object, QStringLiteral("pf_geom_n_scores_max"));
    }
    // checkAgainstLibrary gets the set without its JSON object, so the path is kept for the errors
    // it reports.
    set.path = object.path;
    // Comes last because some checks compare two members, and all fields must be filled by then.
    checkRanges(object, set);
    return set;
}

QVector<Ost::JpObject> ScriptedQem::readResultEntries(const Ost::JpObject &resultFile)
{
    return Ost::toObjectList(Ost::jsonArray(resultFile, QStringLiteral("results")));
}

QVector<double> ScriptedQem::entryAngles(const Ost::JpObject &entry)
{
    return Ost::jsonNumbers(entry, QStringLiteral("angles"));
}

Tav::Qem::AutoSplayOptimInfo ScriptedQem::entryOptimInfo(const Ost::JpObject &entry)
{
    // The keys are those resultJson writes, mixed spelling included; renaming one on one side only
    // would break the recompute. The values pass unchanged into the new entry, so a recomputed
    // file still shows the durations of the earlier search.
    Tav::Qem::AutoSplayOptimInfo info;
    info.duration_ms = Ost::jsonInt(entry, QStringLiteral("optim_duration_ms"));
    info.duration_prefilter_ms = Ost::jsonInt(entry, QStringLiteral("optim_duration_prefilter_ms"));
    info.options = Ost::jsonInt(entry, QStringLiteral("optim_options"));
    info.optionsPrefiltered = Ost::jsonInt(entry, QStringLiteral("optim_optionsPrefiltered"));
    info.topSolPreFiltDev = Ost::jsonDouble(entry, QStringLiteral("optim_topSolPreFiltDev"));
    info.thetaHitsLimit = Ost::jsonBool(entry, QStringLiteral("optim_thetaHitsLimit"));
    info.geomScoreBest = Ost::jsonDouble(entry, QStringLiteral("optim_geomScoreBest"));
    info.geomScoreWorst = Ost::jsonDouble(entry, QStringLiteral("optim_geomScoreWorst"));
    info.scoreL = Ost::jsonDouble(entry, QStringLiteral("optim_scoreL"));
    info.scoreD = Ost::jsonDouble(entry, QStringLiteral("optim_scoreD"));
    info.scoreT = Ost::jsonDouble(entry, QStringLiteral("optim_scoreT"));
    return info;
}

AutoSplayAlgorithm::Parameters ScriptedQem::splayParameters(const RunParameters &set)
{
    // The script supplies some of these values; the plain numbers are fixed here and are the same
    // for each set.
    AutoSplayAlgorithm::Parameters p;
    p.loudnessWeight = set.loudnessWeight;
    p.sampleSpacing = set.spacingDistance;
    p.sampleAngle = 15.0;
    p.targetKind = 0;
    p.bandSetType = 0;
    p.bandSetIndex = 0;
    p.octavePrefilter = set.prefilterOctaves ? 2 : 0;
    p.prefilterTolerance = 0.5;
    p.thetaMin = set.thetaMin;
    p.thetaMax = set.thetaMax;
    p.thetaStep = 0.2;
    p.thetaMode = set.fixToPinpoints ? 2 : 1;
    p.prefilterGeom = set.prefilterGeom;
    // A script threshold of 5 and one of 50 give the same search, since this value is used for
    // both.
    p.geomThreshold = 20.0;
    p.geomScoresMin = set.geomScoresMin;
    p.geomScoresMax = set.geomScoresMax;
    return p;
}

Tav::ListenerAreaObject *ScriptedQem::area() const
{
    // Looked up at each call and not kept, because clearProject runs at the start of each set. The
    // answer is null when the project has no area; runParameterSet tests for that before the steps
    // begin.
    const QList<Tav::ListenerAreaObject *> areas = m_manager->listenerObjectsModel()->listenerAreas();
    return areas.isEmpty() ? nullptr : areas.first();
}

Tav::LoudspeakerSystemObject *ScriptedQem::system() const
{
    // The same rule as in area(): runParameterSet tests for null once, right after adding the
    // system, and the later calls within the set rely on it.
    const QList<Tav::LoudspeakerSystemObject *> systems = m_manager->devicesModel()->loudspeakerSystems();
    return systems.isEmpty() ? nullptr : systems.first();
}

Tav::AutoEqObject *ScriptedQem::autoEq() const
{
    // Unlike the area and the system, the auto-EQ is not added by runParameterSet. It has to be
    // there after clearProject, and a null answer ends the set.
    Tav::AutoEqsModel *model = m_manager->autoEqsModel();
    return model && model->rowCount() > 0 ? model->autoEqAt(0) : nullptr;
}

void ScriptedQem::stopIfRequested(const QString &message) const
{
    // The callback is optional; without one no stop is ever seen here. It is polled, so a stop
    // takes effect at the next call: before a set, after a step, or when a task that was waited
    // for has ended.
    if (m_stopRequested && m_stopRequested())
        throw Ost::StopRequested(message);
}

void ScriptedQem::runParameterSet(const RunParameters &set, int index, const EarlierResults *earlier)
{
    stopIfRequested(QStringLiteral("Stopped before set #%1").arg(index));
    qInfo().noquote() << QStringLiteral("%1%2: %3")
                             .arg(earlier ? QStringLiteral("Recompute EQs for #") : QStringLiteral("Run #"))
                             .arg(index)
                             .arg(set.name);
    // Each set starts from a cleared project. The pointers to the area, the system and the auto-EQ
    // must therefore be fetched after this line.
    m_manager->clearProject();
    m_manager->scenario()->setValue(QStringLiteral("air_absorption"), true);
    m_manager->scenario()->setValue(QStringLiteral("name"), QStringLiteral("ScriptedQem Project"));

    const int areaId =
        m_manager->listenerObjectsModel()->addListenerObject(Tav::Qem::ListenerObjectType::TrapeziumArea);
    Tav::AutoEqObject *eq = autoEq();
    Tav::ListenerAreaObject *audience = area();
    if (!eq || !audience)
        throw Ost::Exception(QStringLiteral("The design project has no auto-EQ or no listener area"));
    // Only the band limits and the orders come from the script. fitAutoEq reads these parameters
    // back from the object to form its target, so they must be set before the first step.
    Tav::AutoEqParameters eqParameters;
    eqParameters.lowCutOffFilterChar = 2;
    eqParameters.lowCutOffFreq = set.autoEq.lowLimit;
    eqParameters.lowCutOffOrder = set.autoEq.lowOrder;
    eqParameters.highCutOffFilterChar = 2;
    eqParameters.highCutOffFreq = set.autoEq.highLimit;
    eqParameters.highCutOffOrder = set.autoEq.highOrder;
    eqParameters.slopeDbOctave = 0.0;
    eqParameters.logSmoothBwOctFraction = 10.0;
    eqParameters.maxBoostDb = 20.0;
    eq->setParameters(eqParameters);
    // The auto-EQ refers to its area by id, which is why the area is added first.
    eq->setValue(QStringLiteral("listener_object_id"), areaId);
    // The area's height of 1.0 is the zero point of the script's heights. Each step sets the
    // speaker to dz + 1.0, so a dz of 2.5 puts it at 3.5; changing one of the two numbers means
    // changing the other.
    audience->setValue(QStringLiteral("pos_z"), 1.0);
    audience->setValue(QStringLiteral("geom.pos_y"), 1.0);

    // A set without its system cannot go on.
    if (m_manager->devicesModel()->addSpeakerSystem(set.systemId, QStringLiteral("speaker")) < 0 || !system())
        throw Ost::Exception(QStringLiteral("Speaker system %1 is not defined").arg(set.systemId));
    Tav::LoudspeakerSystemObject *speaker = system();
    Tav::RiggingSummary summary = speaker->riggingSummary();
    // Only the parts are replaced; the rest of the summary stays as the newly added system
    // reported it.
    summary.parts.clear();
    // checkAgainstLibrary has found every id as a component or a frame.
    Tav::ProperSpeakerLibrary *library = m_configuration->speakerLibrary();
    // The order of the ids in the script becomes the order of the parts. It matters later, since
    // resultJson looks up each part's joint with the one before it.
    for (const QString &id : set.partIds) {
        Tav::SystemPart part;
        if (library->hasComponent(id)) {
            part.description = library->component(id);
            part.filter_setting = 0;
        } else {
            part.description = library->frameDescription(id);
        }
        summary.parts.append(part);
    }
    speaker->applySetup(summary);
    // Done after applySetup, because the parts have to be on the speaker before their angles can
    // be reset. The steps do not reset them again.
    AutoSplayAlgorithm::resetAngles(speaker);
    m_autoSplay->setParameters(splayParameters(set));

    const int steps = set.heights.size() * set.spans.size();
    // Tested before the first step, so a file that is too short writes nothing. Two heights and
    // three audiences need 6 entries; entries beyond those are ignored.
    if (earlier && earlier->entries.size() < steps)
        throw Ost::Exception(QStringLiteral("Result file %1 has %2 entries, %3 needed")
                                 .arg(earlier->file)
                                 .arg(earlier->entries.size())
                                 .arg(steps));

    // One writer serves the whole set and gets one entry per step. If step 4 fails before its
    // entry is appended, the file holds steps 0 to 3.
    ResultFileWriter results(QDir(m_outputDirectory).filePath(resultFileName(set.name, index)), set.name);
    int step = 0;
    // Heights form the outer loop: with 2 heights and 3 audiences, step 4 is the second height
    // with the second audience. Earlier entries are matched by this number alone, so a recompute
    // needs both lists in the order of the run that wrote the file.
    for (double dz : set.heights) {
        for (const QPair<double, double> &span : set.spans) {
            try {
                const double x0 = span.first;
                const double length = span.second - span.first;
                qInfo() << "dz =" << dz << ", aud =" << span;
                speaker->setValue(QStringLiteral("ls.pos_z"), dz + 1.0);
                audience->setValue(QStringLiteral("pos_x"), x0);
                audience->setValue(QStringLiteral("geom.pos_x"), length);
                // Half the distance of the far end, but at most 10: an audience ending at 12 gives
                // 6, one ending at 30 gives 10.
                audience->setValue(QStringLiteral("geom2.pos_y"), qMin(span.second * 0.5, 10.0));

                // Either way the angles are on the speaker afterwards, and the EQ below is
                // computed for them. The index is in range because the number of entries was
                // compared with the number of steps.
                const Tav::Qem::AutoSplayOptimInfo info =
                    earlier ? applyPreviousResult(earlier->entries[step]) : runAutoSplay();

                bool shorten = set.autoEq.shortenArea;
                // Shortening takes 2 m off, so a length of exactly 2 would leave nothing. The
                // local copy of the setting changes this step only.
                if (shorten && !(length > 2.0)) {
                    qWarning() << "Listener area too short to shorten:" << length;
                    shorten = false;
                }
                if (shorten) {
                    // The near edge moves and the far end stays: 5 to 30 becomes 7 to 30, with a
                    // length of 23. The splay angles were already settled on the full area, so
                    // only the EQ fit sees the shorter one.
                    audience->setValue(QStringLiteral("pos_x"), x0 + 2.0);
                    audience->setValue(QStringLiteral("geom.pos_x"), length - 2.0);
                    qInfo() << "Shortening listener area to:" << audience->outline();
                }
                const AutoEqResult fitted = fitAutoEq(set.autoEq);
                // Put back before resultJson reads the area from the project; otherwise the entry
                // would give the audience as 7 to 30 in place of 5 to 30.
                if (shorten) {
                    audience->setValue(QStringLiteral("pos_x"), x0);
                    audience->setValue(QStringLiteral("geom.pos_x"), length);
                }

                // The EQ file first: a step in the result file has its EQ file.
                writeEqSpk(fitted.biquads, eqFileName(index, step));
                results.append(
                    resultJson(info, fitted.biquads, fitted.curveDurationMs, fitted.fitDurationMs));
            } catch (const Ost::StopRequested &e) {
                // The deeper methods know only what they were waiting for. The position is added
                // here, as in "Stopped during the EQ fit in step 2 of set #0"; other exceptions
                // pass through as they are.
                throw Ost::StopRequested(QStringLiteral("%1 in step %2 of set #%3")
                                             .arg(QString::fromUtf8(e.what()))
                                             .arg(step)
                                             .arg(index));
            }
            // Also after the last step: a signal that came during it is reported.
            stopIfRequested(QStringLiteral("Stopped after step %1 of set #%2").arg(step).arg(index));
            ++step;
        }
    }
}

Tav::Qem::AutoSplayOptimInfo ScriptedQem::runAutoSplay()
{
    Tav::LoudspeakerSystemObject *speaker = system();
    const AutoSplayAlgorithm::Areas areas{area()};
    QFuture<AutoSplayAlgorithm::Result> future = m_engine->searchSplay(*m_autoSplay, speaker, areas);
    // Events already queued are delivered once here, because the wait in qemResultOf blocks this
    // thread without delivering any.
    QCoreApplication::processEvents();
    const AutoSplayAlgorithm::Result result = qemResultOf(future, "The splay search", [this] {
        stopIfRequested(QStringLiteral("Stopped during the splay search"));
    });
    // The result pairs the setup found with the figures about the search. The setup must be
    // applied here, since fitAutoEq and resultJson take the angles from the project.
    speaker->applySetup(result.first);
    return result.second;
}

Tav::Qem::AutoSplayOptimInfo ScriptedQem::applyPreviousResult(const Ost::JpObject &entry)
{
    Tav::LoudspeakerSystemObject *speaker = system();
    const QVector<double> angles = entryAngles(entry);
    Tav::RiggingSummary summary = speaker->riggingSummary();
    // Angles are matched to parts by position, and resultJson writes one for each part, so a
    // different count means the entry belongs to another setup.
    if (angles.size() != summary.parts.size())
        throw Ost::Exception(QStringLiteral("Unexpected nAngles in result: %1 (expected %2)")
                                 .arg(angles.size())
                                 .arg(summary.parts.size()));
    // The summary is a local copy; the angles reach the speaker only with applySetup.
    for (int k = 0; k < angles.size(); ++k)
        summary.parts[k].mount_angle = angles[k];
    speaker->applySetup(summary);
    return entryOptimInfo(entry);
}

ScriptedQem::AutoEqResult ScriptedQem::fitAutoEq(const AutoEqSettings &settings)
{
    Tav::AutoEqObject *eq = autoEq();
    QElapsedTimer timer;
    timer.start();
    // The simulation finishes the curves from the GUI thread once the system copy is built, so this wait must
    // deliver events; a plain wait would never end.
    QFuture<Tav::Qem::AutoEqCurves> pending = m_engine->autoEqCurves(*m_manager, eq);
    Ost::waitDeliveringEvents(pending);
    // The waiting is done above. qemResultOf adds the stop check and refuses a future that has no
    // value.
    const Tav::Qem::AutoEqCurves curves = qemResultOf(pending, "The auto-EQ curves", [this] {
        stopIfRequested(QStringLiteral("Stopped during the auto-EQ curves"));
    });
    AutoEqResult result;
    // The time includes the events handled during the wait. The restart follows at once, so the
    // second duration also covers building the target and the weighting, not the fit alone.
    result.curveDurationMs = qemRoundedMs(timer);
    timer.restart();

    const Ost::TargetResponse target(eq->parameters().toTargetResponseSettings(), Ost::FrequencyGrid::defaultGrid());
    Ost::EqOptimizationInput input;
    input.desiredMagnitude.assign(curves.correctionCurve.cbegin(), curves.correctionCurve.cend());
    input.weighting.reserve(size_t(curves.grid.binCount));
    // Bin i lies at i times the grid step: with a step of 0.5 Hz, bin 200 is at 100 Hz. The weight
    // is the squared target magnitude, so a magnitude of 0.5 counts as 0.25 and bins where the
    // target is low have little influence.
    for (quint64 i = 0; i < curves.grid.binCount; ++i) {
        const double m = target.magnitudeAt(double(i) * curves.grid.step);
        input.weighting.push_back(m * m);
    }
    input.grid = curves.grid;
    input.filterCount = settings.biquadCount;
    input.typeSet = 3;
    // The minimum lies 10 Hz below the band: a lower limit of 60 Hz gives 50 Hz.
    input.minFrequency = settings.lowLimit - 10.0;
    result.biquads = qemResultOf(m_engine->fitEq(input), "The EQ fit",
                                 [this] { stopIfRequested(QStringLiteral("Stopped during the EQ fit")); });
    result.fitDurationMs = qemRoundedMs(timer);
    return result;
}

QString ScriptedQem::resultFileName(const QString &name, int index)
{
    // Index 7 becomes "007", which also keeps two sets of the same name apart. The name is filled
    // in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("result-%1-%2.json").arg(index, 3, 10, QLatin1Char('0')).arg(Ost::sanitizedFileName(name));
}

QString ScriptedQem::eqFileName(int index, int step)
{
    // Set 2 and step 14 give "eq-002-014.spk". The set's name is not part of it, so the two
    // numbers alone link the file to its result entry.
    return QStringLiteral("eq-%1-%2.spk").arg(index, 3, 10, QLatin1Char('0')).arg(step, 3, 10, QLatin1Char('0'));
}

QString ScriptedQem::nominalAngle(const QVector<double> &allowed, const QStringList &names, double angle)
{
    // The comparison is exact: only an angle equal to an allowed one gets that one's name. Any
    // other is written with two decimals, 2.5 as "2.50" and the degree sign, and so is an allowed
    // angle for which the list of names is too short.
    const int j = allowed.indexOf(angle);
    if (j >= 0 && j < names.size())
        return names[j];
    return QStringLiteral("%1\u00B0").arg(angle, 0, 'f', 2);
}

QJsonObject ScriptedQem::resultJson(const Tav::Qem::AutoSplayOptimInfo &info, const BiquadList &biquads,
                                    qint64 curveDurationMs, qint64 fitDurationMs)
{
    // The area, the positions and the angles are read from the project as it stands at the call;
    // only the search figures, the biquads and the two durations are handed in.
    Tav::ListenerAreaObject *audience = area();
    Tav::LoudspeakerSystemObject *speaker = system();
    const QVector3D areaPosition = audience->position();
    const double depth = audience->value(QStringLiteral("geom.pos_x")).toDouble();
    const Tav::RiggingSummary summary = speaker->riggingSummary();
    const Tav::FrameDescription baseFrame = speaker->baseFrameDescription();
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);

    // The first list holds the plain numbers, which applyPreviousResult reads back in a recompute.
    // The second holds the same angles as text.
    QJsonArray angles;
    QJsonArray nominal;
    for (int k = 0; k < summary.parts.size(); ++k) {
        const double a = summary.parts[k].mount_angle;
        angles.append(a);
        // The first part has no part before it and so no joint to take names from; with empty
        // lists nominalAngle writes the number.
        if (k == 0) {
            nominal.append(nominalAngle({}, {}, a));
            continue;
        }
        // The allowed angles belong to the joint of two parts, so they are asked of the part
        // before, for the id of this one.
        const Tav::MechanicsDescription::Connection link =
            summary.parts[k - 1].mechanics().connection(summary.parts[k].id(), baseFrame);
        nominal.append(nominalAngle(link.allowedAngles, link.allowedAngleNames, a));
    }
    QJsonArray eqs;
    eqsJson(biquads, eqs);

    QJsonObject entry;
    // QJsonObject keeps its keys sorted, so the order of these inserts does not show in the file.
    entry.insert(QStringLiteral("datetime"), now);
    entry.insert(QStringLiteral("optim_duration_ms"), info.duration_ms);
    entry.insert(QStringLiteral("optim_duration_prefilter_ms"), info.duration_prefilter_ms);
    entry.insert(QStringLiteral("optim_options"), info.options);
    entry.insert(QStringLiteral("optim_optionsPrefiltered"), info.optionsPrefiltered);
    entry.insert(QStringLiteral("optim_topSolPreFiltDev"), info.topSolPreFiltDev);
    entry.insert(QStringLiteral("optim_thetaHitsLimit"), info.thetaHitsLimit);
    entry.insert(QStringLiteral("optim_geomScoreBest"), info.geomScoreBest);
    entry.insert(QStringLiteral("optim_geomScoreWorst"), info.geomScoreWorst);
    entry.insert(QStringLiteral("optim_scoreL"), info.scoreL);
    entry.insert(QStringLiteral("optim_scoreD"), info.scoreD);
    entry.insert(QStringLiteral("optim_scoreT"), info.scoreT);
    entry.insert(QStringLiteral("autoeq_duration_crv_ms"), curveDurationMs);
    entry.insert(QStringLiteral("autoeq_duration_bq_ms"), fitDurationMs);
    // The area's position is a QVector3D, which holds floats, so a height such as 0.1 may come
    // back slightly different in its late digits.
    entry.insert(QStringLiteral("delta_z"), double(speaker->position().z() - areaPosition.z()));
    // Start and end, as in the script: a start of 5 and a depth of 25 give 5 and 30.
    entry.insert(QStringLiteral("audience"), QJsonArray{double(areaPosition.x()), double(areaPosition.x()) + depth});
    entry.insert(QStringLiteral("angles"), angles);
    entry.insert(QStringLiteral("nominal_angles"), nominal);
    entry.insert(QStringLiteral("pinpoint"), summary.pinpoint);
    entry.insert(QStringLiteral("eqs"), eqs);
    return entry;
}

QString ScriptedQem::sectionTypeName(int type)
{
    // The table has no entry beyond index 10, so the type is tested before it is used as an index.
    // A new name needs a new bound here.
    if (type < 0 || type > 10)
        throw std::out_of_range("Biquad type " + std::to_string(type) + " has no name");
    return QString::fromLatin1(qemSectionTypeNames[type]);
}

void ScriptedQem::eqsJson(const BiquadList &biquads, QJsonArray &array)
{
    for (const std::shared_ptr<Ost::BiquadFilter> &biquad : biquads) {
        const Ost::BiquadParam &p = biquad->param();
        const Ost::BiquadCoefficients &c = biquad->coefficients();
        // The coefficients are written without names, so their order a1, a2, b0, b1, b2 is part of
        // the file's form and must stay.
        array.append(QJsonObject{{QStringLiteral("freq"), p.frequency},
                                 {QStringLiteral("gain"), p.gain},
                                 {QStringLiteral("q"), p.quality},
                                 {QStringLiteral("type"), sectionTypeName(p.type)},
                                 {QStringLiteral("coeffs"), QJsonArray{c.a1, c.a2, c.b0, c.b1, c.b2}}});
    }
}

void ScriptedQem::writeEqSpk(const BiquadList &biquads, const QString &fileName)
{
    // The file holds the response of the whole chain on its grid; the single biquads are found
    // only in the result entry.
    const std::unique_ptr<Ost::SerialFilter> chain = Ost::SerialFilter::fromBiquads(biquads);
    const QString path = QDir(m_outputDirectory).filePath(fileName);
    const QByteArray bytes = Ost::spkBytes(chain->grid(), chain->responseOnGrid());
    QString error;
    // Throwing here keeps runParameterSet from appending the step's entry when its EQ file could
    // not be written.
    if (!Tav::writeFileDurably(path, bytes, &error))
        throw Ost::SpkWriteError(QStringLiteral("Could not open %1. %2").arg(path, error));
}

} // namespace Zos
