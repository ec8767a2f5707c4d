#pragma once

// The splay-angle search of a line array over listener areas. Everything geometric works in the vertical
// plane through the system's aiming direction, a point there being (horizontal distance from the system,
// height above it) in metres. Static parts are plain functions of the scenario objects; the object only
// watches the listener areas. GUI thread only.

#include "core/dsp/audiosystem.h"
#include "core/dsp/logbandaxis.h"
#include "logic/scenario/listeners/arealinecut.h"
#include "logic/scenario/systems/riggingsummary.h"
#include "logic/speakerlib/systemcalccontext.h"

#include <QFuture>
#include <QLineF>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QVector>

#include <array>
#include <limits>
#include <map>
#include <set>
#include <utility>

class QElapsedTimer;

namespace Tav {
class ListenerAreaObject;
class ListenerObject;
class ListenerObjectsModel;
class LoudspeakerSystemObject;
class ScenarioDbManager;
struct SplayAngleTable;

namespace Qem {
// Statistics of one splay search; the scripted runs write each field under "optim_" and its name.
struct AutoSplayOptimInfo
{
    int duration_ms = 0;
    int duration_prefilter_ms = 0;
    int options = 0;
    int optionsPrefiltered = 0;
    double topSolPreFiltDev = 0.0;
    bool thetaHitsLimit = false;
    double geomScoreBest = 0.0;
    double geomScoreWorst = 0.0;
    double scoreL = 0.0;
    double scoreD = 0.0;
    double scoreT = 0.0;
};
} // namespace Qem
} // namespace Tav

Q_DECLARE_METATYPE(Tav::Qem::AutoSplayOptimInfo)

class AutoSplayAlgorithm : public QObject
{
    Q_OBJECT

public:
    using Areas = QList<Tav::ListenerObject *>;
    using Result = QPair<Tav::RiggingSummary, Tav::Qem::AutoSplayOptimInfo>;

    // Settings of one search, copied into it.
    struct Parameters
    {
        double loudnessWeight = 10.0;
        double sampleSpacing = 0.15; // metres
        double sampleAngle = 15.0;   // milliradians
        int targetKind = 0; // level drop per doubling of distance: 0 3 dB, 1 0 dB, 2 1 dB, … 6 6 dB
        int bandSetType = 0;
        int bandSetIndex = 0;
        int octavePrefilter = 2; // 0 off, 1 two bands near 4 kHz, else eight octave bands
        double prefilterTolerance = 0.5;
        double thetaMin = -4.0; // degrees
        double thetaMax = 2.0;
        double thetaStep = 0.2;
        int thetaMode = 1; // 0 fixed grid, 1 grid around the aim, 2 pin points
        bool prefilterGeom = false;
        double geomThreshold = 20.0;
        int geomScoresMin = 10;
        int geomScoresMax = 10000;
    };

    struct AngleGuessCoefficients
    {
        std::array<double, 7> c{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    };
    // (score, option index), by score, then by index.
    using GeometricScores = std::set<std::pair<double, int>>;
    struct GeometricRange
    {
        double best = 0.0;
        double worst = 0.0;
    };

    // Theta lists longer than this are refused.
    static constexpr int thetaListLimit = 10000;
    // Searches over more options than this are refused before any is listed.
    static constexpr double splayOptionLimit = 50e6;

    // Watches the manager's listener objects; the manager must outlive the object.
    explicit AutoSplayAlgorithm(Tav::ScenarioDbManager *manager, QObject *parent = nullptr);

    const Parameters &parameters() const { return m_parameters; }
    void setParameters(const Parameters &parameters) { m_parameters = parameters; }

    // Leaves the pin point to the rigging and every joint at its allowed angle nearest to 0.
    static void resetAngles(Tav::LoudspeakerSystemObject *system);
    // optimise: the searched rigging with its statistics, else the aimed one with zero statistics. Runs here,
    // blocking; the future has finished with one result. Throws Ost::Exception for refused parameters or a
    // search too large, and when a speaker cannot be built.
    QFuture<Result> run(Tav::LoudspeakerSystemObject *system, const Areas &areas, int optimise);
    static QFuture<Result> bruteForceAutoSplay(Tav::LoudspeakerSystemObject *system, const Areas &areas,
                                               const Parameters &parameters);
    // The product of the candidate counts of the table's choosable joints.
    static double splayOptionCount(const Tav::SplayAngleTable &table);

    // The two points where the aim line enters and leaves the area's outline.
    static QPair<QPointF, QPointF> areaSection(Tav::ListenerAreaObject *area,
                                               Tav::LoudspeakerSystemObject *system);
    // From the section point seen highest to the one seen lowest; the zero line without sections.
    static QLineF audienceLine(Tav::LoudspeakerSystemObject *system, const Areas &areas);
    static int describedComponentCount(Tav::LoudspeakerSystemObject *system);
    // Each described component aimed at its own equal share of the audience line.
    static Tav::RiggingSummary aimedRigging(Tav::LoudspeakerSystemObject *system, const Areas &areas,
                                            bool fixLeading);
    // Throws Ost::Exception for a step that is no finite number above 0 or a list over thetaListLimit.
    static QVector<double> thetasAroundAim(Tav::LoudspeakerSystemObject *system, const Areas &areas,
                                           const Parameters &parameters);
    // first, first + step, … while at most last; the first always. Throws as thetasAroundAim does.
    static QVector<double> thetaList(double first, double last, double step);
    static AngleGuessCoefficients angleGuessCoefficients(Tav::LoudspeakerSystemObject *system);
    // One absolute angle per described component, degrees.
    static QVector<double> guessAngles(Tav::LoudspeakerSystemObject *system, const Areas &areas);
    // The sum of squared departures of an option's running angles from the guess.
    static double geometricScore(const std::vector<double> &angles, const QVector<double> &guess, int lead);
    // Keeps the options whose scores enter the score set; returns the set's range. timer: for the log line.
    static GeometricRange geometricPrefilter(QVector<SplayingOption> &options, Tav::SplayAngleTable &table,
                                             Tav::LoudspeakerSystemObject *system, const Areas &areas,
                                             const Parameters &parameters,
                                             const QElapsedTimer *timer = nullptr);
    // The score-set rule alone: which of the scores, in order, pass.
    static QVector<bool> geometricSelection(const QVector<double> &scores, const Parameters &parameters,
                                            GeometricScores *kept = nullptr);

    // Acoustic rating of options.

    struct RatingSettings
    {
        double loudnessWeight = 10.0;
        double deviationWeight = 1.0;
        QVector<double> target; // dB around its mean, one per sample point; empty until prepared
    };
    // Loudness against the reference (1: as loud), departure from the target shape (dB²), their weighted sum.
    struct Rating
    {
        double loudness = 0.0;
        double deviation = 0.0;
        double score = 0.0;
    };
    struct BestOption
    {
        Rating rating{0.0, 0.0, std::numeric_limits<double>::max()};
        SplayingOption option = noOption();
        std::map<SplayingOption, Rating> ratings; // every option rated
    };

    // Rates speaker sets on one band set at the sample points of the listener-area cuts.
    class OptionRater
    {
    public:
        OptionRater(QVector<Tav::AreaLineCutSegment> cuts, const RatingSettings &settings,
                    const Ost::LogBandAxis &bands, const Tav::SampleSpacing &spacing);

        // Sample points from the apex of the (reference) speaker set, the centred target, the reference
        // powers.
        void prepare(const Ost::AudioSystem &speakers);
        Rating rate(const Ost::AudioSystem &speakers) const;
        // The rating of powers laid out as pointPowers gives them.
        Rating ratePowers(const std::vector<std::vector<double>> &powers) const;

        const QVector<Tav::AreaLineCutSegment> &cuts() const { return m_cuts; }
        const RatingSettings &settings() const { return m_settings; }
        const Ost::LogBandAxis &bands() const { return m_bands; }
        const QVector<Ost::Point> &samplePoints() const { return m_samplePoints; }
        const std::vector<double> &reference() const { return m_reference; }

    private:
        QVector<Tav::AreaLineCutSegment> m_cuts;
        Tav::SampleSpacing m_spacing;
        RatingSettings m_settings;
        Ost::LogBandAxis m_bands;
        QVector<Ost::Point> m_samplePoints;
        std::vector<double> m_reference;
    };

    static SplayingOption noOption();
    // The cuts of every listener area by the aim line, with the target levels of the kind.
    static QVector<Tav::AreaLineCutSegment> sampleCuts(Tav::LoudspeakerSystemObject *system,
                                                       const Areas &areas, int targetKind);
    // On the 24-per-octave axis; a type outside 0..6 has no band.
    static Ost::LogBandAxis bandSet(int type, int index);
    static OptionRater mainRater(QVector<Tav::AreaLineCutSegment> cuts, const Parameters &parameters);
    // One column per band, one entry per point, in point order whatever the threads.
    static std::vector<std::vector<double>> pointPowers(const Ost::AudioSystem &speakers,
                                                        const Ost::LogBandAxis &bands,
                                                        const QVector<Ost::Point> &points);
    // The C-weighting magnitude (poles at 20.6 Hz and 12194 Hz, unnormalised) of a band over n bands.
    static double bandWeight(double omega, int n);
    static Rating combineRatings(const std::vector<Rating> &perBand, const Ost::LogBandAxis &bands);
    // Rates every option with the rater prepared on the reference angles. The component radiators are built
    // once and re-placed for each option, unless rebuildSpeakers asks for a new speaker each time.
    static BestOption evaluateOptions(OptionRater &rater, const QVector<SplayingOption> &options,
                                      Tav::SystemCalcContext &context,
                                      const std::vector<double> &referenceAngles,
                                      bool rebuildSpeakers = false);
    // The context's speaker in an audio system of its own, the event loop run until it is built. Throws
    // Ost::Exception when the build is not running or ends without a speaker.
    static Ost::AudioSystem waitForSpeakers(const Tav::SystemCalcContext &context);

signals:
    void availabilityMayHaveChanged();

private slots:
    void onObjectChanged(int row, const QString &field);

private:
    Tav::ListenerObjectsModel *m_listenerModel = nullptr;
    Parameters m_parameters;
};
