#pragma once

// Scripted design runs: for every parameter set of a JSON script, one loudspeaker system above one listener
// area; for every height and span the splay angles are searched (or taken from an earlier run's result file)
// and an equaliser is fitted for the area. Results go to "result-NNN-name.json" and "eq-NNN-SSS.spk" in the
// output folder: each step writes its EQ file, then adds its entry to the result file (ResultFileWriter),
// both on the disk before the next step starts. GUI thread only; it blocks while it waits.

#include "core/dsp/biquadfilter.h"
#include "core/dsp/eqoptimization.h"
#include "core/preset/jsonreaders.h"
#include "logic/scenario/base/autoeqcurves.h"
#include "logic/simulation/autosplayalgorithm.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {
class AutoEqObject;
class ListenerAreaObject;
class LoudspeakerSystemObject;
class ScenarioConfiguration;
class ScenarioDbManager;
} // namespace Tav

namespace Zos {

using BiquadList = std::vector<std::shared_ptr<Ost::BiquadFilter>>;

// The three long computations of a step. The default is the real search, simulation and fit; every call
// returns a future that the run waits on (a finished future is fine).
class QemEngine
{
public:
    virtual ~QemEngine();
    virtual QFuture<AutoSplayAlgorithm::Result> searchSplay(AutoSplayAlgorithm &algorithm,
                                                            Tav::LoudspeakerSystemObject *system,
                                                            const AutoSplayAlgorithm::Areas &areas);
    virtual QFuture<Tav::Qem::AutoEqCurves> autoEqCurves(Tav::ScenarioDbManager &manager,
                                                         Tav::AutoEqObject *autoEq);
    virtual QFuture<BiquadList> fitEq(const Ost::EqOptimizationInput &input);
};

class ScriptedQem : public QObject
{
    Q_OBJECT

public:
    struct AutoEqSettings
    {
        double lowLimit = 0.0;  // Hz
        double highLimit = 0.0; // Hz
        int lowOrder = 0;
        int highOrder = 0;
        int biquadCount = 0;
        bool shortenArea = true;
    };

    struct RunParameters
    {
        QString name;
        QString systemId;
        QStringList partIds; // top to bottom
        QVector<double> heights;
        QVector<QPair<double, double>> spans; // (x0, x1)
        AutoEqSettings autoEq;
        double thetaMin = 0.0;
        double thetaMax = 0.0;
        bool fixToPinpoints = false;
        bool prefilterGeom = false;
        double geomThreshold = 20.0; // the search's, whatever the script says
        int geomScoresMin = 1000;
        int geomScoresMax = 10000;
        double loudnessWeight = 10.0;
        bool prefilterOctaves = false;
        double spacingDistance = 0.0;
        Ost::JsonPath path; // of the set's object, for the checks against the library
    };

    // What a script may ask, checked before any work. Orders: the devices' filters go up to 16. Frequencies:
    // inside the 48 kHz grid the target is computed on. Distances: no venue is a kilometre long or high.
    // Theta: no system tilts beyond vertical. Steps: a run of every set, height and audience takes some
    // seconds per step, the largest studies a few thousand steps; each step writes its EQ file (about 64 kB)
    // and about 3 kB of result file, so the largest run writes some 700 MB.
    static constexpr int maxFilterOrder = 16;
    static constexpr double maxFrequency = 24000.0; // Hz
    static constexpr double maxDistance = 1000.0;   // m
    static constexpr double maxTheta = 90.0;        // degrees
    static constexpr qint64 maxSteps = 10000;

    // The entries of an earlier run's result file, for a recompute.
    struct EarlierResults
    {
        QString file;
        QVector<Ost::JpObject> entries;
    };

    struct AutoEqResult
    {
        BiquadList biquads;
        qint64 curveDurationMs = 0;
        qint64 fitDurationMs = 0;
    };

    // The configuration loads the packages of appDataDir's speaker library; engine null: the real one.
    ScriptedQem(const Ost::DeviceConfigRepo &repository, const QString &appDataDir, const QString &appDir,
                std::unique_ptr<QemEngine> engine = nullptr, QObject *parent = nullptr);
    ~ScriptedQem() override;

    // Where the result and EQ files go; "out" of the current folder by default.
    void setOutputDirectory(const QString &directory) { m_outputDirectory = directory; }
    // Asked before every set, after every step and after each wait of a step; true ends the run there with an
    // Ost::StopRequested that names the step (the files written stay).
    void setStopCheck(std::function<bool()> check) { m_stopRequested = std::move(check); }
    const QString &outputDirectory() const { return m_outputDirectory; }

    // Every parameter set is read before the first runs. Throws Ost::Exception (and std::exception for
    // what the file writers and the section names throw).
    void run(const Ost::JpObject &script);
    void recompute(const Ost::JpObject &script, const QString &folder);

    // Ost::ConfigurationErrorJP at the member for a count or range outside the limits above.
    static RunParameters readRunParameters(const Ost::JpObject &object);
    // Against the speaker library and the devices, before any set runs: the system is defined, every part id
    // names a component or frame, the components stay within the system's n_max_components with one frame at
    // most, and "n_biquads" within the EQ sections of the device that takes the EQ. Ost::ConfigurationErrorJP
    // at the member (Ost::Exception for an unknown system).
    void checkAgainstLibrary(const RunParameters &set) const;
    // The EQ sections an output of the device that takes the system's EQ holds.
    int eqSectionsFor(const QString &systemId) const;
    // "scripttype" 0 and every set of "parameters".
    static QVector<RunParameters> readScript(const Ost::JpObject &script);
    // The "results" objects of an earlier result file.
    static QVector<Ost::JpObject> readResultEntries(const Ost::JpObject &resultFile);
    // The angles and the search statistics of an earlier entry.
    static QVector<double> entryAngles(const Ost::JpObject &entry);
    static Tav::Qem::AutoSplayOptimInfo entryOptimInfo(const Ost::JpObject &entry);
    // The search settings of a set, over the algorithm's defaults.
    static AutoSplayAlgorithm::Parameters splayParameters(const RunParameters &set);

    // earlier null: the splay angles are searched; else each step takes its earlier entry, which must exist.
    void runParameterSet(const RunParameters &set, int index, const EarlierResults *earlier);
    Tav::Qem::AutoSplayOptimInfo runAutoSplay();
    Tav::Qem::AutoSplayOptimInfo applyPreviousResult(const Ost::JpObject &entry);
    AutoEqResult fitAutoEq(const AutoEqSettings &settings);

    // The set's name made safe for a file name, so that no name reaches outside its folder.
    static QString resultFileName(const QString &name, int index);
    static QString eqFileName(int index, int step);
    QJsonObject resultJson(const Tav::Qem::AutoSplayOptimInfo &info, const BiquadList &biquads,
                           qint64 curveDurationMs, qint64 fitDurationMs);
    // std::out_of_range for a section type outside 0 to 10.
    static void eqsJson(const BiquadList &biquads, QJsonArray &array);
    static QString sectionTypeName(int type);
    // "%1°" with two decimals unless the connection names the angle.
    static QString nominalAngle(const QVector<double> &allowed, const QStringList &names, double angle);
    // Throws Ost::SpkWriteError.
    void writeEqSpk(const BiquadList &biquads, const QString &fileName);

    Tav::ScenarioDbManager *manager() const { return m_manager.get(); }
    Tav::ScenarioConfiguration *configuration() const { return m_configuration; }
    AutoSplayAlgorithm *autoSplay() const { return m_autoSplay; }

private:
    void stopIfRequested(const QString &message) const;
    void runSets(const Ost::JpObject &script, const QString &recomputeFolder);
    void checkManager() const;
    Tav::ListenerAreaObject *area() const;
    Tav::LoudspeakerSystemObject *system() const;
    Tav::AutoEqObject *autoEq() const;

    std::unique_ptr<QemEngine> m_engine;
    std::function<bool()> m_stopRequested;
    Tav::ScenarioConfiguration *m_configuration;
    std::shared_ptr<Tav::ScenarioDbManager> m_manager;
    AutoSplayAlgorithm *m_autoSplay;
    QString m_outputDirectory = QStringLiteral("out");
};

} // namespace Zos
