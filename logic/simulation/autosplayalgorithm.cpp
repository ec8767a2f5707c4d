/*
 * Searches the joint angles of a loudspeaker system for the set that best covers the given
 * listener areas, and signals when those areas change. run() either aims each part geometrically
 * or hands over to the exhaustive search, which lists the allowed angle combinations and narrows
 * them in up to two optional prefilters before a final rating picks the lowest score. One
 * calculation context carries the angles through the whole search, so the order in which it is
 * configured, read and changed matters. The work blocks the caller; the futures returned are
 * already finished.
 */
#include "logic/simulation/autosplayalgorithm.h"

#include "core/preset/exception.h"
#include "core/preset/readyfutures.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/listeners/listenerobjectsmodel.h"
#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/loudspeakercomponentobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/riggeometry.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureInterface>

#include <cmath>

using Tav::LoudspeakerSystemObject;

namespace {

void splayAlgoRequirePositive(double value, const char *name)
{
    // The negated form also refuses NaN, which a plain test for value <= 0 would let through.
    if (!(std::isfinite(value) && value > 0.0))
        throw Ost::Exception(QStringLiteral("%1 %2 must be above 0").arg(QLatin1String(name)).arg(value));
}

} // namespace

AutoSplayAlgorithm::AutoSplayAlgorithm(Tav::ScenarioDbManager *manager, QObject *parent)
    : QObject(parent), m_listenerModel(manager ? manager->listenerObjectsModel() : nullptr)
{
    // Without a model the object can still run searches; it just never emits
    // availabilityMayHaveChanged().
    if (!m_listenerModel)
        return;
    connect(m_listenerModel, &QAbstractItemModel::rowsInserted, this,
            &AutoSplayAlgorithm::availabilityMayHaveChanged);
    connect(m_listenerModel, &QAbstractItemModel::rowsRemoved, this,
            &AutoSplayAlgorithm::availabilityMayHaveChanged);
    connect(m_listenerModel, &QAbstractItemModel::modelReset, this,
            &AutoSplayAlgorithm::availabilityMayHaveChanged);
    connect(m_listenerModel, &Tav::ListenerObjectsModel::objectChanged, this,
            &AutoSplayAlgorithm::onObjectChanged);
}

void AutoSplayAlgorithm::onObjectChanged(int row, const QString &field)
{
    // Only fields that shift or turn an object count, so other edits such as a rename emit
    // nothing.
    static const QStringList moving{QStringLiteral("pos_x"), QStringLiteral("pos_y"),
                                    QStringLiteral("rect.pos_x"), QStringLiteral("rect.pos_y"),
                                    QStringLiteral("dir_phi")};
    if (!moving.contains(field) || !m_listenerModel)
        return;
    // Rows holding other kinds of listener fail the cast and are ignored.
    if (qobject_cast<Tav::ListenerAreaObject *>(m_listenerModel->listenerAt(row)))
        emit availabilityMayHaveChanged();
}

void AutoSplayAlgorithm::resetAngles(LoudspeakerSystemObject *system)
{
    system->setValue(QStringLiteral("ls.is_manual_pinpoint"), false);
    for (int i = 0; i < system->componentCount(); ++i)
        system->setComponentMountAngle(0.0, i);
}

QFuture<AutoSplayAlgorithm::Result> AutoSplayAlgorithm::run(LoudspeakerSystemObject *system,
                                                            const Areas &areas, int optimise)
{
    QVector<QString> names;
    for (Tav::ListenerObject *area : areas)
        names.append(area->valueAt(2).toString());
    qDebug() << "Running AutoSplay for" << names;
    if (optimise)
        return bruteForceAutoSplay(system, areas, m_parameters);
    return Ost::finishedFuture<AutoSplayAlgorithm::Result>({aimedRigging(system, areas, false), Tav::Qem::AutoSplayOptimInfo()});
}

// Counts in double because the product can exceed an int long before it reaches the limit. A joint
// with an empty choice list counts as 1, since 0 would wipe out the product: 3 pin points with
// choices of 5, 0 and 4 give 3 * 5 * 1 * 4 = 60.
double AutoSplayAlgorithm::splayOptionCount(const Tav::SplayAngleTable &table)
{
    double count = table.usePinPoints ? double(table.geometry.topFrame.pinPoints.size()) : 1.0;
    for (const QVector<double> &choice : table.choices)
        count *= double(std::max(choice.size(), 1));
    return count;
}

QFuture<AutoSplayAlgorithm::Result> AutoSplayAlgorithm::bruteForceAutoSplay(LoudspeakerSystemObject *system,
                                                                            const Areas &areas,
                                                                            const Parameters &parameters)
{
    // Refused before anything is listed: such values would never end a list or overflow a count.
    splayAlgoRequirePositive(parameters.thetaStep, "thetaStep");
    splayAlgoRequirePositive(parameters.sampleSpacing, "sampleSpacing");

    QElapsedTimer timer;
    timer.start();
    Tav::Qem::AutoSplayOptimInfo info;
    const QVector<Tav::AreaLineCutSegment> cuts = sampleCuts(system, areas, parameters.targetKind);
    Tav::RiggingSummary summary = system->riggingSummary();
    // These aimed angles are the common yardstick: they go into the context here and into both
    // raters below, so loudness is judged against the same setup in the coarse and the final
    // round.
    const std::vector<double> referenceAngles = aimedRigging(system, areas, true).partAngles();

    Tav::SystemCalcContext context;
    system->configureAssembly(context);
    // The rating sets the reference angles before it reads the joint table, so joints without a choice are
    // rated at them: the winner is applied from a table read the same way, so that what comes back is what
    // won.
    context.setPartAngles(referenceAngles);
    QVector<double> thetas;
    // In pin-point mode the theta list stays empty, and the check for a winner at the end of the
    // list is skipped below.
    if (parameters.thetaMode == 2) {
        context.setUsePinPoints(true);
    } else {
        context.setUsePinPoints(false);
        if (parameters.thetaMode == 0)
            thetas = thetaList(parameters.thetaMin, parameters.thetaMax, parameters.thetaStep);
        else if (parameters.thetaMode == 1)
            thetas = thetasAroundAim(system, areas, parameters);
        context.setThetas(thetas);
        qDebug() << "Setting thetas to" << thetas;
    }

    Tav::SplayAngleTable table = context.jointAngleChoices();
    // The count is taken from the table before splayOptions() builds the list, so a huge search
    // fails without allocating it. Without pin points, 11 joints of 5 choices give 48,828,125 and
    // pass; 12 give 244,140,625 and are refused.
    const double count = splayOptionCount(table);
    if (count > splayOptionLimit)
        throw Ost::Exception(QStringLiteral("Splay search of %1 options refused (at most %2)")
                                 .arg(QString::number(count, 'f', 0))
                                 .arg(QString::number(splayOptionLimit, 'f', 0)));
    QVector<SplayingOption> options = context.splayOptions();
    info.options = options.size();
    qDebug() << "Trying total of" << options.size() << "options...";

    if (parameters.prefilterGeom) {
        // Shrinks options in place, so the acoustic rounds rate only the survivors, while
        // info.options keeps the full count.
        const GeometricRange range = geometricPrefilter(options, table, system, areas, parameters, &timer);
        info.geomScoreBest = range.best;
        info.geomScoreWorst = range.worst;
    }

    BestOption coarse;
    const bool coarseRan = parameters.octavePrefilter != 0;
    if (coarseRan) {
        const Ost::LogBandAxis bands =
            parameters.octavePrefilter == 1 ? Ost::LogBandAxis(2, 48, 24) : Ost::LogBandAxis(8, -3, 1);
        RatingSettings settings;
        settings.loudnessWeight = parameters.loudnessWeight;
        settings.deviationWeight = 1.0;
        // The coarse round samples at fixed spacings, so the sampleSpacing parameter does not
        // affect which options survive it.
        OptionRater rater(cuts, settings, bands, Tav::SampleSpacing{0.15, 15.0});
        coarse = evaluateOptions(rater, options, context, referenceAngles);
        // Lower scores are better and the tolerance is absolute: with a best of 2.0 and a
        // tolerance of 0.5, an option at 2.5 stays and one at 2.6 goes.
        const double limit = coarse.rating.score + parameters.prefilterTolerance;
        QVector<SplayingOption> rest;
        for (const SplayingOption &option : qAsConst(options)) {
            // The lookup throws for an option without a rating, so this must run over the same
            // list that was just rated.
            if (!(coarse.ratings.at(option).score > limit))
                rest.append(option);
        }
        options = std::move(rest);
    }
    // Measured from the start of the search, so it includes the setup and the listing of options
    // as well as the prefilters.
    info.duration_prefilter_ms = int(timer.elapsed());
    qDebug() << options.size() << "options left after prefiltering";
    info.optionsPrefiltered = options.size();

    OptionRater rater = mainRater(cuts, parameters);
    const BestOption best = evaluateOptions(rater, options, context, referenceAngles);
    // With no winner the summary keeps the system's present rigging and the scores stay 0.
    const bool found = best.option != noOption();

    // Byte 0 is the theta index only when the thetas were a choice.
    if (found && parameters.thetaMode != 2 && thetas.size() > 1 &&
        (best.option[0] == 0 || best.option[0] == thetas.size() - 1)) {
        // A winner at either end, such as index 0 or 30 of 31 thetas, hints that a better angle
        // may lie outside the range. A single theta would be both ends at once, hence the size
        // test.
        info.thetaHitsLimit = true;
        qWarning() << "thetaIdx hits limit:" << best.option[0];
    }
    if (coarseRan && found) {
        const auto it = coarse.ratings.find(best.option);
        // How far the final winner lay behind the coarse round's own best, in coarse score: 2.3
        // against 2.0 gives 0.3, and 0 means the coarse round rated it equally good.
        info.topSolPreFiltDev = (it != coarse.ratings.end() ? it->second.score : 0.0) - coarse.rating.score;
    }
    if (found) {
        context.setPartAngles(table.anglesForOption(best.option));
        // Angles are read back from the context rather than from the table, and parts beyond the
        // shorter of the two lists keep their present angle.
        for (int i = 0; i < summary.parts.size() && i < context.partCount(); ++i)
            summary.parts[i].mount_angle = context.partAngle(i);
        info.scoreL = best.rating.loudness;
        info.scoreD = best.rating.deviation;
        info.scoreT = best.rating.score;
    }

    info.duration_ms = int(timer.elapsed());
    qDebug().noquote() << "Stats for bruteForceAutoSplay:" << info.duration_ms
                       << "ms = " << info.duration_prefilter_ms << "ms (prefilter) +"
                       << (info.duration_ms - info.duration_prefilter_ms)
                       << "ms (main run); preoptim_score_dev=" << info.topSolPreFiltDev << ", best score"
                       << QStringLiteral("BS %1(L=%2, D=%3)")
                              .arg(best.rating.score, 0, 'f', 2)
                              .arg(best.rating.loudness, 0, 'f', 2)
                              .arg(best.rating.deviation, 0, 'f', 2);
    return Ost::finishedFuture<AutoSplayAlgorithm::Result>({summary, info});
}
