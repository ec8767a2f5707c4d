#include "logic/simulation/autosplayalgorithm.h"

#include "core/dsp/parallelwork.h"
#include "core/dsp/responseinterpolation.h"
#include "core/preset/exception.h"
#include "core/process/stoprequest.h"
#include "logic/scenario/listeners/listenerareaobject.h"
#include "logic/scenario/systems/loudspeakersystemobject.h"
#include "logic/speakerlib/riggeometry.h"
#include "logic/speakerlib/speakerassembly.h"

#include <QDebug>

#include <armadillo>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <memory>

using Tav::LoudspeakerSystemObject;

namespace {

// Which part each radiator of a speaker stands for, so that a new set of angles only moves them. Empty when
// the speaker is not one radiator group per input of each speaker component (own DSP, setups).
std::vector<int> splayRateRadiatorParts(const Tav::SystemCalcContext &context, std::size_t radiators)
{
    if (!context.description().isComponentArray() || context.description().hasOwnDsp())
        return {};
    std::vector<int> parts;
    for (int i = 0; i < context.partCount(); ++i) {
        const Tav::SpeakerComponentDescription component = context.componentAt(i);
        if (component.mechanics.partId.isEmpty())
            continue;
        const int n = component.inputs.isEmpty() ? 1 : component.inputs.size();
        parts.insert(parts.end(), std::size_t(n), i);
    }
    if (parts.size() != radiators)
        return {};
    return parts;
}

// The bits of a placement: equal keys give equal radiator responses.
using SplayRatePlacementKey = std::array<quint64, 11>;

SplayRatePlacementKey splayRatePlacementKey(int radiator, const Ost::Placement &p)
{
    const double values[] = {p.position.x, p.position.y, p.position.z, p.rotY, p.sinX,
                             p.cosX,       p.sinY,       p.cosY,       p.sinZ, p.cosZ};
    SplayRatePlacementKey key;
    std::memcpy(key.data(), values, sizeof(values));
    key[10] = quint64(radiator) * 2 + (p.mirrored ? 1 : 0);
    return key;
}

} // namespace

SplayingOption AutoSplayAlgorithm::noOption()
{
    SplayingOption option;
    option.fill(255);
    return option;
}

QVector<Tav::AreaLineCutSegment> AutoSplayAlgorithm::sampleCuts(LoudspeakerSystemObject *system,
                                                                const Areas &areas, int targetKind)
{
    const QLineF aim = system->pointInFront(5000.0);
    const QVector3D reference = system->transform().map(system->meanReferencePoint());
    QVector<Tav::AreaLineCutSegment> cuts;
    for (Tav::ListenerObject *listener : areas) {
        if (auto *area = qobject_cast<Tav::ListenerAreaObject *>(listener))
            cuts += Tav::lineCutThroughListenerAreas(area, reference, aim, targetKind);
    }
    return cuts;
}

Ost::LogBandAxis AutoSplayAlgorithm::bandSet(int type, int index)
{
    switch (type) {
    case 0:
        return Ost::LogBandAxis(241, index - 132, 24);
    case 1:
        return Ost::LogBandAxis(73, 72 * index - 108, 24);
    case 2:
        return Ost::LogBandAxis(25, 24 * index - 132, 24);
    case 3:
        return Ost::LogBandAxis(9, 8 * index - 132, 24);
    case 4:
        return Ost::LogBandAxis(5, 4 * index - 128, 24);
    case 5:
        return Ost::LogBandAxis(3, 2 * index - 130, 24);
    case 6:
        return Ost::LogBandAxis(2, index - 131, 24);
    default:
        return Ost::LogBandAxis(0, index - 132, 24);
    }
}

AutoSplayAlgorithm::OptionRater::OptionRater(QVector<Tav::AreaLineCutSegment> cuts,
                                             const RatingSettings &settings, const Ost::LogBandAxis &bands,
                                             const Tav::SampleSpacing &spacing)
    : m_cuts(std::move(cuts)), m_spacing(spacing), m_settings(settings), m_bands(bands)
{
    qDebug() << "Rating for set of" << int(m_bands.edges.size()) << "frequencies";
}

AutoSplayAlgorithm::OptionRater AutoSplayAlgorithm::mainRater(QVector<Tav::AreaLineCutSegment> cuts,
                                                              const Parameters &parameters)
{
    RatingSettings settings;
    settings.loudnessWeight = parameters.loudnessWeight;
    settings.deviationWeight = 1.0;
    return OptionRater(std::move(cuts), settings, bandSet(parameters.bandSetType, parameters.bandSetIndex),
                       Tav::SampleSpacing{parameters.sampleSpacing, parameters.sampleAngle});
}

void AutoSplayAlgorithm::OptionRater::prepare(const Ost::AudioSystem &speakers)
{
    Ost::Point apex;
    if (!speakers.speakers.empty())
        apex = speakers.speakers.front().internal->placement.position;
    const Tav::SamplePointsAndTarget sampled =
        Tav::samplePointsAndTarget(Tav::countSamplePoints(m_cuts, apex, m_spacing));
    m_samplePoints = sampled.points;
    m_settings.target = sampled.target;
    const std::vector<std::vector<double>> powers = pointPowers(speakers, m_bands, m_samplePoints);
    m_reference.assign(m_bands.edges.size(), 0.0);
    for (std::size_t b = 0; b < powers.size(); ++b)
        m_reference[b] = Ost::meanPower(arma::vec(powers[b]));
}

AutoSplayAlgorithm::Rating AutoSplayAlgorithm::OptionRater::rate(const Ost::AudioSystem &speakers) const
{
    return ratePowers(pointPowers(speakers, m_bands, m_samplePoints));
}

AutoSplayAlgorithm::Rating
AutoSplayAlgorithm::OptionRater::ratePowers(const std::vector<std::vector<double>> &powers) const
{
    Ost::ResponseRating rating;
    rating.levelWeight = m_settings.loudnessWeight;
    rating.flatnessWeight = m_settings.deviationWeight;
    rating.referenceShape =
        arma::vec(std::vector<double>(m_settings.target.cbegin(), m_settings.target.cend()));
    std::vector<Rating> perBand;
    perBand.reserve(powers.size());
    for (std::size_t b = 0; b < powers.size(); ++b) {
        const Ost::ResponseRating::Result r =
            rating.rate(arma::vec(powers[b]), b < m_reference.size() ? m_reference[b] : 0.0);
        perBand.push_back(Rating{r.levelTerm, r.flatnessTerm, r.total});
    }
    return combineRatings(perBand, m_bands);
}

std::vector<std::vector<double>> AutoSplayAlgorithm::pointPowers(const Ost::AudioSystem &speakers,
                                                                 const Ost::LogBandAxis &bands,
                                                                 const QVector<Ost::Point> &points)
{
    const std::size_t n = std::size_t(points.size());
    std::vector<std::vector<double>> rows(n);
    // The filters ahead of the radiators are the same at every point: their responses are formed once.
    const Ost::AudioSystemCore::AxisPaths paths = speakers.axisPaths(bands);
    // A slot per point, joined in point order: the same numbers on any number of threads.
    Ost::ParallelWork::forEach(
        n, [&](std::size_t i) { rows[i] = speakers.powerAt(bands, points[int(i)], paths); });
    std::vector<std::vector<double>> columns(bands.edges.size(), std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t b = 0; b < columns.size() && b < rows[i].size(); ++b)
            columns[b][i] = rows[i][b];
    }
    return columns;
}

double AutoSplayAlgorithm::bandWeight(double omega, int n)
{
    const double f = omega * 0.5 * 0.3183098861837907;
    const double f2 = f * f;
    return f2 * 148693636.0 / ((f2 + 424.36) * (f2 + 148693636.0)) / n;
}

AutoSplayAlgorithm::Rating AutoSplayAlgorithm::combineRatings(const std::vector<Rating> &perBand,
                                                              const Ost::LogBandAxis &bands)
{
    Rating total;
    const int n = int(bands.edges.size());
    for (std::size_t b = 0; b < perBand.size() && b < bands.edges.size(); ++b) {
        const double w = bandWeight(bands.edges[b], n);
        total.loudness += w * perBand[b].loudness;
        total.deviation += w * perBand[b].deviation;
        total.score += w * perBand[b].score;
    }
    return total;
}

Ost::AudioSystem AutoSplayAlgorithm::waitForSpeakers(const Tav::SystemCalcContext &context)
{
    const QFuture<Ost::AudioSystem::Speaker> future = Tav::buildSpeaker(context);
    const auto refuse = []() {
        qCritical() << "SpeakerPromise not running";
        return Ost::Exception(QStringLiteral("SpeakerPromise not running"));
    };
    // A build that could not start is finished already, without a speaker: waiting would never end well.
    if (!future.isRunning() && !(future.isFinished() && future.resultCount() > 0))
        throw refuse();
    Ost::waitDeliveringEvents(future, QEventLoop::ExcludeUserInputEvents);
    if (future.isCanceled() || future.resultCount() == 0)
        throw refuse();
    Ost::AudioSystem speakers;
    speakers.addSpeaker(future.result());
    return speakers;
}

AutoSplayAlgorithm::BestOption AutoSplayAlgorithm::evaluateOptions(OptionRater &rater,
                                                                   const QVector<SplayingOption> &options,
                                                                   Tav::SystemCalcContext &context,
                                                                   const std::vector<double> &referenceAngles,
                                                                   bool rebuildSpeakers)
{
    context.setPartAngles(referenceAngles);
    Ost::AudioSystem speakers = waitForSpeakers(context);
    rater.prepare(speakers);
    Tav::SplayAngleTable table = context.jointAngleChoices();
    // The reference speaker's radiators serve every option: only their placements follow the angles, exactly
    // as a new build would place them, and the measurements stay loaded for the whole evaluation.
    const std::vector<int> parts =
        rebuildSpeakers ? std::vector<int>()
                        : splayRateRadiatorParts(context, speakers.speakers.front().radiators.size());
    BestOption best;
    const auto record = [&best](const SplayingOption &option, const Rating &rating) {
        best.ratings[option] = rating;
        if (rating.score < best.rating.score) {
            best.rating = rating;
            best.option = option;
        }
    };
    if (parts.empty()) {
        for (const SplayingOption &option : options) {
            Ost::stopIfRequested(QStringLiteral("Stopped during the splay search"));
            context.setPartAngles(table.anglesForOption(option));
            record(option, rater.rate(waitForSpeakers(context)));
        }
        return best;
    }

    // The rig's mechanics are looked up once; an option only changes its angles. Neighbouring options share
    // most of their boxes' placements (a joint moves only the boxes below it), so within a block of options
    // each radiator's response at the sample points is formed once per placement, read only from the
    // reference speaker, and the options are summed from those responses in radiator order, as the audio
    // system sums them.
    Tav::RigGeometry rig = Tav::rigGeometry(context);
    const Ost::AudioSystem::Speaker &reference = speakers.speakers.front();
    const Ost::LogBandAxis &bands = rater.bands();
    const Ost::AudioSystemCore::AxisPaths axisPaths = speakers.axisPaths(bands);
    const std::vector<Ost::CxDoubleVector> &paths = axisPaths.paths.front();
    const std::vector<Ost::CxDoubleVector> &filters = axisPaths.filters.front();
    const std::size_t nb = bands.edges.size();
    const std::size_t np = std::size_t(rater.samplePoints().size());
    const std::size_t nr = parts.size();
    std::vector<Ost::Point> locals(np);
    for (std::size_t p = 0; p < np; ++p)
        locals[p] = reference.internal->placement.toLocal(rater.samplePoints()[int(p)]);
    // Blocks small enough that their responses stay within some hundred megabytes.
    const std::size_t entryBytes = std::max<std::size_t>(1, np * nb * sizeof(std::complex<double>));
    const std::size_t optionBytes = entryBytes * std::max<std::size_t>(1, nr);
    const int block = int(std::clamp<std::size_t>((std::size_t(128) << 20) / optionBytes, 16, 1024));
    constexpr std::size_t pointsPerPart = 16;
    const std::size_t pointParts = (np + pointsPerPart - 1) / pointsPerPart;
    std::map<SplayRatePlacementKey, std::size_t> known;
    std::vector<std::pair<std::size_t, Ost::Placement>> entries; // radiator, placement
    std::vector<Ost::CxDoubleVector> responses;                  // per entry: point by point, band by band
    std::vector<std::size_t> entryOf;                            // per option of the block and radiator
    std::vector<Rating> ratings;
    for (int first = 0; first < options.size(); first += block) {
        // A block takes a fraction of a second.
        Ost::stopIfRequested(QStringLiteral("Stopped during the splay search"));
        const int n = std::min(block, options.size() - first);
        known.clear();
        entries.clear();
        entryOf.assign(std::size_t(n) * nr, 0);
        for (int i = 0; i < n; ++i) {
            context.setPartAngles(table.anglesForOption(options[first + i]));
            for (int k = 0; k < rig.parts.size(); ++k)
                rig.parts[k].angle = context.partAngle(k);
            const QVector<Ost::Placement> placed = rig.placements();
            for (std::size_t r = 0; r < nr; ++r) {
                const Ost::Placement placement = placed.value(parts[r]);
                const auto [at, added] =
                    known.try_emplace(splayRatePlacementKey(int(r), placement), entries.size());
                if (added)
                    entries.emplace_back(r, placement);
                entryOf[std::size_t(i) * nr + r] = at->second;
            }
        }
        responses.resize(std::max(responses.size(), entries.size()));
        // Every value is written below: kept vectors are not cleared.
        for (std::size_t e = 0; e < entries.size(); ++e)
            responses[e].resize(np * nb);
        Ost::ParallelWork::forEach(entries.size() * pointParts, [&](std::size_t part) {
            const std::size_t e = part / pointParts;
            const std::size_t r = entries[e].first;
            Ost::CxDoubleVector &out = responses[e];
            // The reference radiator, read only, at the entry's placement, the transform its response makes.
            const Ost::Radiator &radiator = *reference.radiators[r];
            const Ost::Placement &placement = entries[e].second;
            const Ost::CxDoubleVector &f = filters[r];
            for (std::size_t p = (part % pointParts) * pointsPerPart;
                 p < std::min(np, (part % pointParts + 1) * pointsPerPart); ++p) {
                Ost::CxDoubleVector q = radiator.localResponse(bands, placement.toLocal(locals[p]));
                const std::size_t m = std::min(q.size(), f.size());
                for (std::size_t j = 0; j < m; ++j)
                    q[j] *= f[j];
                // Bands a radiator does not answer add nothing.
                q.resize(nb);
                std::copy(q.begin(), q.end(), out.begin() + std::ptrdiff_t(p * nb));
            }
        });
        ratings.assign(std::size_t(n), Rating());
        Ost::ParallelWork::forEach(std::size_t(n), [&](std::size_t i) {
            std::vector<std::vector<double>> powers(nb, std::vector<double>(np, 0.0));
            const std::size_t *mine = entryOf.data() + i * nr;
            std::vector<const std::complex<double> *> from(nr);
            for (std::size_t r = 0; r < nr; ++r)
                from[r] = responses[mine[r]].data();
            // Each band sums the radiators in their order, as the audio system does; a radiator's bands are
            // added side by side, reading its responses in a row.
            std::vector<std::complex<double>> s(nb);
            for (std::size_t p = 0; p < np; ++p) {
                std::fill(s.begin(), s.end(), std::complex<double>(0.0, 0.0));
                for (std::size_t r = 0; r < nr; ++r) {
                    const std::complex<double> *path = paths[r].data();
                    const std::complex<double> *at = from[r] + p * nb;
                    for (std::size_t j = 0; j < nb; ++j)
                        s[j] += path[j] * at[j];
                }
                // The audio system's power over its one speaker: below and above the coherence limit alike the
                // norm of that speaker's sum.
                for (std::size_t j = 0; j < nb; ++j)
                    powers[j][p] = std::norm(s[j]);
            }
            ratings[i] = rater.ratePowers(powers);
        });
        for (int i = 0; i < n; ++i)
            record(options[first + i], ratings[std::size_t(i)]);
    }
    return best;
}
