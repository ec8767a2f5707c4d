#pragma once

// Turns a scenario's speakers, amplifier and beam-system DSP models and its virtual matrix into one routed
// audio system: the scenario's air and coherence settings, the own DSP of every beam system wired to its
// radiators, the refusal of systems that share an amplifier input across subsystems, one connection per
// routing row and channel. With an excitation spectrum the headroom of every loudspeaker system is computed
// in one pool task; the input level of each subsystem is then set on the matrix's gain stages so that its
// weakest system just reaches its limit, and the headrooms are given relative to that level. Everything but
// the headroom task runs on the GUI thread, where the scenario objects live.

#include "core/dsp/audiosystem.h"
#include "logic/simulation/dspmodels.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

namespace Ost {
class DPreset;
struct ExcitationSpectrum;
} // namespace Ost

namespace Tav {

class AmplifierGenericObject;
class BeamLoudspeakerSystemObject;
class LoudspeakerSystemObject;
class RoutingObject;
class ScenarioDbManager;
struct SpeakerComponentDescription;

class AudioSystemRoutingBuilder
{
public:
    struct HeadroomInfo
    {
        enum LimitedBy
        {
            OutputLimiter = 0,
            SpeakerPower = 1,
            InputClipping = 2
        };

        double headroomDb = 0.0; // relative to the subsystem's input level once normalised
        int limitedBy = OutputLimiter;
    };
    using HeadroomHash = QHash<const LoudspeakerSystemObject *, HeadroomInfo>;
    using SpeakerHash = QHash<const LoudspeakerSystemObject *, Ost::AudioSystem::Speaker>;
    using DspHash = QHash<const DeviceObject *, DeviceDsp>;

    // A value: copies share the audio system's models (Ost::AudioSystem::sharedCopy).
    struct ExtendedSystem
    {
        ExtendedSystem() = default;
        ExtendedSystem(const ExtendedSystem &other);
        ExtendedSystem &operator=(const ExtendedSystem &other);
        ExtendedSystem(ExtendedSystem &&) = default;
        ExtendedSystem &operator=(ExtendedSystem &&) = default;

        Ost::AudioSystem system;
        HeadroomHash headroom;
        SpeakerHash speakers;
        std::vector<std::optional<double>> analogInputLevels;  // dB per subsystem
        std::vector<std::optional<double>> digitalInputLevels; // dB per subsystem
        std::vector<const LoudspeakerSystemObject *> conflictingSpeakers;
    };

    struct NormalizationInfo
    {
        HeadroomHash headroom;
        std::vector<std::optional<double>> analogInputLevels;
        std::vector<std::optional<double>> digitalInputLevels;
    };

    // Analog and digital dB; when either is given both replace the computed levels.
    struct FixedLevels
    {
        std::optional<double> analog;
        std::optional<double> digital;
    };

    struct Claims
    {
        QMap<Ost::AudioSystem::Input, int> map; // DSP input to the subsystem that claimed it
        std::vector<const LoudspeakerSystemObject *> conflicts;
    };

    struct Connection
    {
        Ost::AudioSystem::Output source;
        Ost::AudioSystem::Input destination;
    };

    struct PortChannels
    {
        QList<quint64> channels;
        int signalClass = 0;
    };

    struct HeadroomTaskEntry
    {
        Ost::AudioSystem::Speaker speaker;
        int subsystem = -1;
        const LoudspeakerSystemObject *object = nullptr;
    };
    using SubsystemHeadrooms = std::vector<HeadroomHash>;

    // The builder, assembled at once; a refused build, or one without excitation or speakers, is finished on
    // return. GUI thread.
    static QFuture<ExtendedSystem> build(ScenarioDbManager *db, SpeakerHash speakers, DspHash dsps,
                                         VirtualMatrixDsp matrix,
                                         std::shared_ptr<const Ost::ExcitationSpectrum> excitation,
                                         FixedLevels fixedLevels = {});

    AudioSystemRoutingBuilder(ScenarioDbManager *db, SpeakerHash speakers, DspHash dsps,
                              VirtualMatrixDsp matrix);

    void assemble(std::shared_ptr<const Ost::ExcitationSpectrum> excitation);
    void wireOwnDsps();
    // DSP output k feeds the k-th route of the components' DSP entries, counted from the last component when
    // the system routes from the bottom; each component keeps its channel offset.
    static void connectOwnDsp(Ost::AudioSystem &system, const DeviceDsp &dsp,
                              const Ost::AudioSystem::Speaker &speaker, BeamLoudspeakerSystemObject *beam);
    static void connectOwnDsp(Ost::AudioSystem &system, const DeviceDsp &dsp,
                              const Ost::AudioSystem::Speaker &speaker,
                              const QVector<SpeakerComponentDescription> &components, bool fromBottom,
                              const QString &systemName);
    // The systems refused for sharing a DSP input with another subsystem; empty when routed.
    std::vector<const LoudspeakerSystemObject *> route();
    static Claims claimInputs(const SpeakerHash &speakers, const DspHash &dsps);
    static QList<Ost::AudioSystem::Input> systemInputs(const DspHash &dsps,
                                                       const QMultiMap<AmplifierGenericObject *, int> &types);
    static QList<Ost::AudioSystem::Input> amplifierInputs(const DspHash &dsps,
                                                          AmplifierGenericObject *amplifier, int inputType);
    // The inputs of the preset whose type, resolved under the device's user input, is the given one.
    static QList<quint64> inputIndicesOfType(int inputType, DeviceObject *device, const Ost::DPreset *preset);
    QList<Connection> routeConnections(RoutingObject *row,
                                       const QMap<Ost::AudioSystem::Input, int> &claims) const;
    // "hwi.<type>" with a type of 0-25; anything else gives no channels.
    static PortChannels portChannel(const QString &inPortId, DeviceObject *device,
                                    const Ost::DPreset *preset);

    static QFuture<NormalizationInfo>
    startNormalization(const std::shared_ptr<AudioSystemRoutingBuilder> &builder, FixedLevels fixedLevels);
    static QFuture<SubsystemHeadrooms>
    startHeadroomTask(const std::shared_ptr<AudioSystemRoutingBuilder> &builder);
    // On a pool thread: reads only its copies and the shared models.
    static SubsystemHeadrooms resolveSubsystems(const std::vector<HeadroomTaskEntry> &entries,
                                                const Ost::AudioSystem &system, int subsystemCount);
    static NormalizationInfo normalize(const std::shared_ptr<AudioSystemRoutingBuilder> &builder,
                                       FixedLevels fixedLevels, const SubsystemHeadrooms &headrooms);
    void inputLevel(int subsystem, const FixedLevels &levels, HeadroomHash &headroom);
    static ExtendedSystem finishExtendedSystem(const std::shared_ptr<AudioSystemRoutingBuilder> &builder,
                                               const QFuture<NormalizationInfo> &future);

    // Some scenario object of the build was destroyed.
    bool anyWatchedGone() const;

    ScenarioDbManager *db = nullptr;
    DspHash dsps;
    VirtualMatrixDsp matrix;
    QList<QPointer<QObject>> watched;
    bool hasExcitation = false;
    ExtendedSystem extended;
};

} // namespace Tav
