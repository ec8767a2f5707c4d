#pragma once

// The open Designer project and its working preset: the one preset the editors, plots, simulation and exports
// work on. It is written back into its row of the project's preset list only when something needs the stored
// state, and that write waits until the simulation has computed the working preset's FIRs. GUI thread only.

#include "ui/designer/toollocator.h"
#include "ui/editing/abstractpresetmanager.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

class QAbstractItemModel;
class QProcess;
class QTemporaryDir;

namespace Ost {
class DeviceConfigRepo;
class PresetContext;
class TIAddr;
} // namespace Ost
namespace Tav {
class DbManager;
class DemoDeviceSingletonTable;
class ProjectSettings;
struct VendorTable;
} // namespace Tav

// The eight built-in default presets, read once from the program's resources and bound to the project's
// context.
class DefaultPresetTemplates
{
public:
    enum Slot
    {
        OneWay,
        TwoWay,
        ThreeWay,
        FourWay,
        Kvorn,
        Vt9,
        Murn,
        Xover,
        SlotCount
    };

    DefaultPresetTemplates(std::shared_ptr<Ost::PresetContext> context,
                           const Ost::DeviceConfigRepo *repository);
    ~DefaultPresetTemplates();

    // Null when the resource did not read.
    const Ost::DPreset *templateFor(int deviceTypeId, int outputCount) const;
    const Ost::DPreset *preset(Slot slot) const { return m_presets.at(slot).get(); }
    static QString resourcePath(Slot slot);

private:
    std::shared_ptr<Ost::PresetContext> m_context;
    const Ost::DeviceConfigRepo *m_repository;
    std::array<std::unique_ptr<Ost::DPreset>, SlotCount> m_presets;
};

class PresetManager : public AbstractPresetManager
{
    Q_OBJECT

public:
    // The simulation of the working preset, parented to the manager; tests hand in a fake.
    using SimulationFactory = std::function<Tav::SignalFlowSim *(
        Ost::DPreset *preset, Tav::MeasurementListModel *measurements, QObject *parent)>;

    // The database must outlive the manager; the vendor table may be null (an empty one).
    PresetManager(const Ost::DeviceConfigRepo *repository, std::shared_ptr<Tav::DbManager> database,
                  const Tav::VendorTable *vendors, int flashSizeMbit, QObject *parent = nullptr,
                  const SimulationFactory &makeSimulation = {});
    ~PresetManager() override;

    // project_settings.device_type_id; 0 without a settings table.
    int deviceTypeId() const;
    int presetTypeId() const;
    int presetCount() const;
    QAbstractItemModel *presetListModel() const;
    int flashSizeMbit() const { return m_flashSizeMbit; }
    std::unique_ptr<Ost::DPreset> presetAt(int row, bool withName) const;
    QString workingPresetName() const;
    const DefaultPresetTemplates &defaultPresets() const { return *m_defaultPresets; }
    bool isWorkingPresetDirty() const { return m_workingPresetDirty; }
    Tav::DbManager *database() const { return m_database.get(); }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    const Tav::VendorTable *vendors() const { return m_vendors; }

    Ost::DPreset *workingPreset() const override { return m_workingPreset.get(); }
    Tav::PresetListSqlModel *presetList() const override { return m_presets; }
    Kyr::PresetAddr workingPresetAddr() const override { return m_workingPresetAddr; }
    Tav::SignalFlowSim *signalFlowSim() const override { return m_signalFlowSim; }
    Tav::MeasurementListModel *measurements() const override;
    Ost::AmplifierCharacteristic *projectComponent() const override;

    // Runs onSaved once the stored list holds the working preset's state: at once when nothing waits, else
    // after the write that follows the FIR computations. When that write fails, the user is shown why and
    // onFailed runs instead, with the text shown; exactly one of the two runs (none when onFailed is empty).
    void afterWorkingPresetSaved(const std::function<void()> &onSaved,
                                 const std::function<void(const QString &reason)> &onFailed);
    void afterWorkingPresetSaved(const std::function<void()> &callback) override;
    // Returns once no write of the working preset is scheduled, running a local event loop meanwhile.
    void waitUntilWorkingPresetSaved();
    void writeWorkingPreset();
    // The simulation's FIRs into the outputs whose crossover FIR has algorithm id 0.
    void commitComputedFirs();
    void setWorkingPresetAddr(const Kyr::PresetAddr &addr, bool omitLoading = false);
    void loadWorkingPreset();
    // A new row of the working preset; false, with the list as it was and the refusal shown, when refused.
    bool addUnnamedPreset();
    // A row added, renamed, moved, deleted or imported by the user: the project no longer matches its file.
    // The manager's own deletes, moves and imports say so themselves.
    void notePresetListEdited();
    // False, shown to the user, when the row could not be deleted; the rows and the working address stay.
    bool removePreset(int row);
    // Swaps the two rows once the stored list holds the working preset. done learns when the swap ran, or
    // could not: false after a refused swap or a failed write of the working preset, each shown to the user.
    void movePreset(int from, int to, const std::function<void(bool moved)> &done = {});
    std::unique_ptr<Ost::DPreset> makeDefaultPreset() const;
    void resetWorkingPresetToDefault();
    // The working preset with its FIRs and the working row's name.
    std::unique_ptr<Ost::DPreset> presetForExport();

    // A write of the working project that failed, as the user is told of it: what, the folder and the cause.
    QString writeFailureText(const QString &what, const QSqlError &error) const;

    // Project operations. A write that fails is shown to the user by writeFailureText, and the operation
    // answers false with the project as it was. With a device type other than the project's, or a device
    // configuration, the new project is one of them, written with the clear: a refused clear keeps them too.
    bool clearProject(int deviceTypeId = -1, const QJsonObject &deviceConfiguration = QJsonObject());
    bool loadProject(const QString &path);
    // True when presets were repaired.
    bool afterProjectLoaded();
    void saveProjectAs(const QString &path, const std::function<void()> &onSuccess,
                       const std::function<void()> &onFailure);
    void exportProject(const QString &path, const std::function<void(int)> &done);
    void importPresets(Tav::DbManager *source, const QSet<int> &presetIds);
    QMap<int, int> importMeasurements(const QSqlDatabase &source, Tav::MeasurementListModel *target,
                                      const QSet<int> &ids, int sourceFileVersion);
    // The number of presets stored; a refused write ends the copy, leaving the list as the stored rows are.
    int copyPresets(Tav::PresetListSqlModel *source, const QSet<int> &presetIds, const QMap<int, int> &idMap,
                    QSqlError *refused = nullptr);
    static void remapMeasurementIds(Ost::DPreset &preset, const QMap<int, int> &idMap);
    static QSet<int> measurementIdsOfPreset(const Ost::DPreset &preset);
    void findUnusedMeasurements(const std::function<void(QList<int>)> &callback) override;
    bool switchDeviceTypeId(int deviceTypeId);
    bool setDeviceConfiguration(const QJsonObject &configuration);
    bool isSameFamily(int deviceTypeId) const;
    void repairAll();
    void repairWorkingPreset();
    bool repairPresets();
    static void resetDeviceSettings(Tav::ProjectSettings *settings,
                                    Tav::DemoDeviceSingletonTable *demoDevices, int deviceTypeId);
    void resetCurrentDeviceSettings();
    // False when a file could not be written or the converter refused the preset.
    bool exportBinary(const QString &path);
    bool savePresetFile(const QString &path);

    // The boot loader and the binary images of all rows into one flash image at path, built by srec_cat
    // (waited for, up to 30 s); exactly one of the callbacks runs. Hardware version 0: DSP v1..v3, 1: DSP v4.
    // onFailure gets the text of missingFlashLoader when the loader is missing, an empty one otherwise.
    void exportFlashImage(const QString &path, int hardwareVersion, const std::function<void()> &onSuccess,
                          const std::function<void(const QString &reason)> &onFailure);
    // Empty when the boot loader of the image is at hand; otherwise the text naming the missing loader file
    // and the folder it was looked for in. The image is not built without it.
    QString missingFlashLoader(int hardwareVersion) const;
    // The image as "project.flash" in the manager's temporary folder, written by flashrom; the outcome
    // arrives once as flashProjectFinished (-1: not started or crashed), the output as logOutputAvailable.
    void flashProject(int hardwareVersion);
    // Kills a running flashrom, whose end then ends the run; before it was started, the run ends at once and
    // flashrom is never started for it.
    void abortFlashing();
    void setToolLocator(const ToolLocator &locator) { m_tools = locator; }
    const ToolLocator &toolLocator() const { return m_tools; }

Q_SIGNALS:
    void currentVendoIdChanged();
    void workingPresetAddrChanged(Kyr::PresetAddr addr);
    void projectSmudged();
    void projectStateChanged();
    void logOutputAvailable(QString logOutput);
    void flashProjectFinished(int errorCode);
    void savingPreset(QString name);
    void finishedSavingPreset();
    void downloadingPreset(QString name);
    void finishedDownloadingPreset(bool success);
    void finishedImportingPresets();

private:
    // A new row of the list; false, the list as it was, with the refusal in error, when refused.
    bool appendPreset(const QString &name, const Ost::DPreset &preset, QSqlError *error);
    void onWorkingPresetValueChanged(const Ost::TIAddr &addr);
    void onWorkingPresetStructureChanged();
    void onSettingChanged(const QString &column);
    void onAllFirsCompleted();
    void onAboutToQuit();
    void markWorkingPresetChanged();
    // The project settings of a type: the type, and the required hardware features that it keeps.
    QVariantMap typeSettings(int deviceTypeId) const;
    // Logs and shows the text of writeFailureText under the title; answers the text.
    QString reportWriteFailure(const QString &title, const QString &what, const QSqlError &error);
    void performWrite();
    // The working row when the working preset belongs to the project's list, else -1.
    int ownWorkingRow() const;
    void takePreset(const Ost::DPreset &other);
    void startFlashing(const QString &image);
    void onFlashOutput();
    void onFlashFinished(int exitCode, int exitStatus);
    // Kills and forgets the flash process without reporting.
    void dropFlashProcess();

    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<Tav::DbManager> m_database;
    Tav::PresetListSqlModel *m_presets = nullptr;
    const Tav::VendorTable *m_vendors;
    int m_flashSizeMbit;
    std::unique_ptr<DefaultPresetTemplates> m_defaultPresets;
    std::unique_ptr<Ost::DPreset> m_workingPreset;
    Tav::SignalFlowSim *m_signalFlowSim = nullptr;
    Kyr::PresetAddr m_workingPresetAddr;
    bool m_workingPresetDirty = false;
    bool m_writeScheduled = false;
    struct PendingStep
    {
        std::function<void()> onSaved;
        std::function<void(const QString &reason)> onFailed;
    };
    QList<PendingStep> m_pendingCallbacks;
    bool m_repairing = false;
    ToolLocator m_tools;
    QProcess *m_flashProcess = nullptr;
    // A flash run whose flashrom has not been started yet; steps queued for an earlier run see another
    // number.
    bool m_flashPending = false;
    int m_flashRun = 0;
    std::unique_ptr<QTemporaryDir> m_tempFolder;
};
