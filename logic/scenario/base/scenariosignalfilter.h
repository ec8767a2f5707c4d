#pragma once

// Reduces the change signals of the scenario's devices, routing, speaker library and scenario row to one
// signal for the changes that alter what the simulation computes. While the scenario database reloads or is
// inside a transition the changes are held back and delivered as one when the transition finishes, their
// flags OR-ed. The database's child. GUI thread only; the signals are direct.

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Tav {

class AbstractScenarioDb;
class LoudspeakerSystemObject;

// No flag and no system: something audio-relevant changed without further detail.
struct AudioChangeInfo
{
    // The excitation spectrum or the system input voltage.
    bool excitationChanged = false;
    // Temperature, humidity or air absorption.
    bool airChanged = false;
    // Every scenario model was reloaded.
    bool reloaded = false;
    // The system whose change caused the signal; null for any other cause.
    LoudspeakerSystemObject *system = nullptr;
};

// What a change of the device in a row of "device" is about: the loudspeaker system it is, null for any other
// device; nothing for a row whose changes alter nothing the simulation computes (no device there, a speaker
// group).
using AudioDeviceOfRow = std::function<std::optional<LoudspeakerSystemObject *>(int row)>;

class ScenarioSignalFilter : public QObject
{
    Q_OBJECT

public:
    // Connects to the database's tables, which must exist already; their devices are told apart by
    // deviceOfRow.
    ScenarioSignalFilter(AbstractScenarioDb *db, AudioDeviceOfRow deviceOfRow);
    ~ScenarioSignalFilter() override;

    // A change is held back.
    bool isPending() const { return m_pending; }

Q_SIGNALS:
    void audioRelevantChange(Tav::AudioChangeInfo info);

private:
    void onDeviceChanged(int row, const QString &field);
    void onScenarioChanged(const QString &column);
    void onTransitionFinished();
    void onModelsReloaded();
    void deliver(const AudioChangeInfo &info);

    AbstractScenarioDb *m_db;
    AudioDeviceOfRow m_deviceOfRow;
    bool m_pending = false;
    // What the held-back changes say together.
    AudioChangeInfo m_held;
};

} // namespace Tav

Q_DECLARE_METATYPE(Tav::AudioChangeInfo)
