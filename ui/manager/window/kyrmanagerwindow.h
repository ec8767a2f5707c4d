#pragma once

// The main window: the device table with its per-device actions, the Designer and scenario boxes, the menus
// and the device count. It owns the long-lived services of the interactive program.

#include "core/device/requests/abstractrequest.h"
#include "core/preset/presetinfolist.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>

#include <memory>
#include <vector>

class AbstractConWindowFactory;
class AbstractControllerWindow;
class DevTools;
class FirmwareUpdateUIHelper;
class DeviceOverviewModel;
class LogFileView;
class ManagerDeviceEntry;
class PresetManager;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QModelIndex;
class SoftwareUpdateNotificationDialog;
class SystemUpdateChecker;
class ZoConWindowFactory;

namespace Ost {
class Device;
struct DeviceModelKey;
} // namespace Ost

namespace Tav {
class DCRUniversal;
class DemoDeviceController;
class DbManager;
class DeviceManager;
class FirmwareRepositoryUniversal;
class ScenarioConfiguration;
struct VendorTable;
enum class SyncFail;
class XoverPresetMimeData;
namespace Cus {
class Manager;
}
namespace Qem {
class DeviceTypeExpert;
}
} // namespace Tav

struct KyrManagerWindowForm;

class KyrManagerWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Shows the rows of devices that are online, or every row.
    class DeviceSortFilterModel : public QSortFilterProxyModel
    {
    public:
        explicit DeviceSortFilterModel(QObject *parent = nullptr);
        void setShowAll(bool showAll);
        bool showAll() const { return m_showAll; }

    protected:
        bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

    private:
        bool m_showAll = true;
    };

    // Thrown by the constructor when the application state could not be put aside: the program stops with the
    // code and leaves the state in place.
    struct StartupStopped
    {
        int exitCode;
    };

    // vendors is not owned and may be null; interfaceAddress is null when none was given.
    KyrManagerWindow(Tav::DCRUniversal &repository, const Tav::VendorTable *vendors, int flashSizeMbit,
                     const QHostAddress &interfaceAddress, QWidget *parent = nullptr);
    ~KyrManagerWindow() override;

    // "%1 Manager" with the application name.
    static QString managerTitle();

    // "raise" brings the window to the front; "open:" carries a UTF-8 path; anything else is ignored.
    void handleApplicationMessage(const QByteArray &message);
    void openFile(const QString &path);

    // True when the Designer window or a per-device window is visible.
    bool hasOpenSubWindows() const;

    // The per-device windows, at most one of each kind per device, and the Designer
    // (kyrmanagerwindowwindows.cpp).
    void toggleController(const ManagerDeviceEntry *entry, bool isToBeShown);
    void showControllerWindow(const ManagerDeviceEntry *entry);
    void showUserPresetManager(Ost::Device *device);
    void showMonitoring(Ost::Device *device);
    void showDesigner();

    // Definition databases, the Designer project and dropped presets onto devices
    // (kyrmanagerwindowfiles.cpp).
    struct DddFit
    {
        bool compatible = false;
        quint32 missingFeatures = 0;
    };
    static DddFit dddFit(const Ost::DeviceModelKey &ddd, quint32 requiredFeatures,
                         const Ost::DeviceModelKey &device, quint32 deviceFeatures);
    // The opened database when it is readable, signed and names a model; none after a box.
    std::unique_ptr<Tav::DbManager> openDdd(const QString &path);
    void uploadDdd(const ManagerDeviceEntry *entry);
    void createDemoDeviceFromDdd();
    void uploadDesignerProject(const ManagerDeviceEntry *entry);
    void uploadPresetSelection(const ManagerDeviceEntry *entry, const Tav::XoverPresetMimeData *data);

    // For tests and the developer tools: the services the window owns.
    Tav::DeviceManager *deviceManager() const { return m_deviceManager; }
    DeviceOverviewModel *deviceOverviewModel() const { return m_deviceModel; }
    DeviceSortFilterModel *deviceFilterModel() const { return m_deviceFilter; }
    PresetManager *presetManager() const { return m_presetManager; }
    FirmwareUpdateUIHelper *firmwareHelper() const { return m_firmwareHelper; }
    Tav::DbManager *database() const { return m_database.get(); }

    // The application state: the start-up marker, the rescue offer after an unfinished start, the working
    // project, and a fresh one when this version cannot read it.
    std::unique_ptr<Tav::DbManager> openAppStateDatabase();
    void offerStartupRescue(QWidget *parent);
    // False when the state could not be moved aside (the user was told).
    bool resetApplicationState(QWidget *parent);
    // Moves the file or folder to "rescue/<tag>-<time>"; a taken name takes the next free second. False,
    // after a critical box, when the folder or the move fails.
    bool createRescuePoint(QWidget *parent, const QString &path, const QString &tag);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend struct KyrManagerWindowTestAccess;

    void createMenus();
    void updateCentralBoxes();
    void updateDesignerSummary();
    void updateDeviceCountLabel();
    void showAbout();
    void showLog();
    void refreshApplicationStyle();
    void connectWindowRequests();
    void writeStartupMarker(const QString &tag);

    // The device table's per-device actions (kyrmanagerwindowactions.cpp).
    void connectDeviceActions();
    void identifyDevice(const ManagerDeviceEntry *entry);
    void rebootDevice(const ManagerDeviceEntry *entry);
    void resetAudioState(const ManagerDeviceEntry *entry);
    void eraseCustomControllers(const ManagerDeviceEntry *entry);
    void eraseFlash(const ManagerDeviceEntry *entry, bool keepVendorData);
    void resetDeviceToGeneric(const ManagerDeviceEntry *entry);
    void toggleScreenLock(const ManagerDeviceEntry *entry);
    void removePin(const ManagerDeviceEntry *entry);
    void recallPreset(Ost::Device *device, Ost::PresetInfoList::Index presetIndex);
    void returnToEncoderSetting(const ManagerDeviceEntry *entry);
    void showInputSwitchFailure(Ost::AbstractRequest *request, Ost::AbstractRequest::FailureReason reason);
    void refreshDevice(const ManagerDeviceEntry *entry);
    void switchToFirmwareUpdateMode(const ManagerDeviceEntry *entry);
    void updateFirmwareFromFile(const ManagerDeviceEntry *entry);
    void onSyncFailed(Ost::Device *device, Tav::SyncFail code, Ost::AbstractRequest::FailureReason reason);
    void onDeviceTableClicked(const QModelIndex &index);

    std::unique_ptr<KyrManagerWindowForm> m_ui;
    std::vector<double> m_deviceColumnFractions;
    Tav::DCRUniversal &m_repository;
    const Tav::VendorTable *m_vendors;
    int m_flashSizeMbit;
    std::shared_ptr<Tav::DbManager> m_database;
    PresetManager *m_presetManager = nullptr;
    Tav::DeviceManager *m_deviceManager = nullptr;
    Tav::FirmwareRepositoryUniversal *m_firmwareRepository = nullptr;
    Tav::ScenarioConfiguration *m_scenarioConfiguration = nullptr;
    DeviceOverviewModel *m_deviceModel = nullptr;
    DeviceSortFilterModel *m_deviceFilter = nullptr;
    Tav::DemoDeviceController *m_demoController = nullptr;
    FirmwareUpdateUIHelper *m_firmwareHelper = nullptr;
    QPointer<QWidget> m_designerWindow; // the Designer window, top-level, made on first use
    QMap<Ost::Device *, std::shared_ptr<AbstractControllerWindow>> m_controllerWindows;
    QMap<Ost::Device *, QPointer<QWidget>> m_userPresetWindows;
    QMap<Ost::Device *, QPointer<QWidget>> m_monitoringWindows;
    DevTools *m_devTools = nullptr;
    SystemUpdateChecker *m_updateChecker = nullptr;
    LogFileView *m_logView = nullptr;
    SoftwareUpdateNotificationDialog *m_updateNotification = nullptr;
    QLabel *m_statusLabel = nullptr;
    QMenu *m_devicesMenu = nullptr;
    QAction *m_updateFirmwareAction = nullptr;
    QAction *m_uploadFirmwareAction = nullptr;
    QMenu *m_developerMenu = nullptr;
    Tav::Cus::Manager *m_cusManager = nullptr;
    std::shared_ptr<Tav::Qem::DeviceTypeExpert> m_deviceTypeExpert;
    ZoConWindowFactory *m_conWindowFactory = nullptr;
};
