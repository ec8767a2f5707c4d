#pragma once

// The libraries a scenario draws on: the DSP library, the speaker library model and the two
// speaker-definition facades. Made by the main window and by scripted design runs. GUI thread only.

#include "logic/scenario/project/scenariodbmanager.h"
#include "logic/scenario/systems/abstractbeamsystem.h"

#include <QFileInfoList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class DspLibrary;
class ProperSpeakerLibrary;
class SpeakerLibraryModel;
class WbxDddFacade;
class WbxPresetLibFacade;

class ScenarioConfiguration : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *presetLibraryId = "generic.preset_lib";

    // The repository must outlive the configuration; demo projects lie in "demo-projects" of appDir.
    ScenarioConfiguration(const Ost::DeviceConfigRepo *repository, const QString &appDataDir,
                          const QString &appDir, QObject *parent = nullptr);
    ~ScenarioConfiguration() override;

    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    DspLibrary *dspLibrary() const { return m_dspLibrary; }
    SpeakerLibraryModel *speakerLibraryModel() const { return m_speakerLibraryModel; }
    ProperSpeakerLibrary *speakerLibrary() const;
    std::shared_ptr<WbxPresetLibFacade> presetLibFacade() const { return m_presetLibFacade; }
    std::shared_ptr<WbxDddFacade> builtInLibFacade() const { return m_builtInLibFacade; }
    // The maker of the simulation of every scenario database made from this configuration; none by default.
    void setSimulationMaker(const SimulationMaker &maker) { m_simulationMaker = maker; }
    const SimulationMaker &simulationMaker() const { return m_simulationMaker; }
    // The maker of the beam systems of those scenario databases; none by default.
    void setBeamSystemMaker(const BeamSystemMaker &maker) { m_beamSystemMaker = maker; }
    const BeamSystemMaker &beamSystemMaker() const { return m_beamSystemMaker; }

private:
    const Ost::DeviceConfigRepo *m_repository;
    DspLibrary *m_dspLibrary;
    SpeakerLibraryModel *m_speakerLibraryModel;
    std::shared_ptr<WbxPresetLibFacade> m_presetLibFacade;
    std::shared_ptr<WbxDddFacade> m_builtInLibFacade;
    SimulationMaker m_simulationMaker;
    BeamSystemMaker m_beamSystemMaker;
};

// The absolute path of each entry, in the list's order.
QStringList absoluteFilePaths(const QFileInfoList &list);

} // namespace Tav
