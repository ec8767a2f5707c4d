#pragma once

// The device table of the manager window: one row per device the device manager has reported, rows never
// removed (a device that goes away stays as an offline row), and the hub of the request signals through which
// the rows' actions and cells ask the window to do something to a device. GUI thread.

#include "core/device/requests/abstractrequest.h"
#include "core/preset/presetinfolist.h"
#include "logic/persistence/xoverpresetmimedata.h"
#include "ui/manager/table/abstractdeviceoverviewmodel.h"
#include "ui/manager/table/managerdeviceentry.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class AbstractConWindowFactory;
class QAction;
class QWidget;

namespace Ost {
class Device;
}

namespace Tav {
class AbstractSyncManager;
class DeviceManager;
class DeviceTypeExpert;
class FirmwareRepositoryUniversal;
class ScenarioConfiguration;
} // namespace Tav

class DeviceOverviewModel : public Tav::AbstractDeviceOverviewModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn = 0,
        TypeColumn = 1,
        ConnectionColumn = 2,
        PresetColumn = 3,
        InputColumn = 4,
        ControllerColumn = 5,
        MenuColumn = 6,
        ColumnCount = 7
    };

    enum Role
    {
        ConnectionInfoRole = Qt::UserRole, // Ost::ConnectionInfo
        CellKindRole,                      // "warning", "connection", "valuelist", "pseudobutton", "button",
                                           // "menu" or ""
        EditorItemsRole,                   // QStringList, one QAction* or QList<QAction*>
        EditorDataRole,                    // QList<Ost::PresetInfoList::Index> or QList<int>
        BusyRole,                          // bool
        SyncAvailableRole,                 // DeviceOverviewModel::SyncAvailable
        SyncManagerRole,                   // Tav::AbstractSyncManager*, null when none
        StatusTextRole,                    // QString
        CustomFirmwareVisibleRole,         // bool
        FirmwareUpdateVisibleRole          // bool
    };

    enum class SyncAvailable
    {
        No = 0,
        MayRetry = 1,   // out of sync, can be resynced
        MayTakeOver = 2 // another control unit holds the connection
    };
    Q_ENUM(SyncAvailable)

    // None of the pointers is owned; the firmware repository may be null. The parent widget is also the
    // parent of the entries' reset menus.
    DeviceOverviewModel(Tav::DeviceManager *deviceManager, Tav::ScenarioConfiguration *configuration,
                        Tav::FirmwareRepositoryUniversal *firmwareRepository, QWidget *parent = nullptr);
    ~DeviceOverviewModel() override;

    // Before the first device is reported.
    void setDeviceTypeExpert(std::shared_ptr<Tav::DeviceTypeExpert> expert);

    Ost::Device *deviceAt(int row) const override;
    int rowOf(const Ost::Device *device) const override;
    // Null for a device without one.
    Tav::AbstractSyncManager *syncManagerFor(const Ost::Device *device) const;
    // Throws std::out_of_range for a device not listed or an index outside 0..31.
    QAction *actionFor(const Ost::Device *device, int actionIndex) const;
    // Throws std::out_of_range for a row outside the table.
    const ManagerDeviceEntry *entryAt(int row) const;

    // The texts, icons, fonts and states of the entry's actions, from the device as it is now.
    void updateEntry(ManagerDeviceEntry *entry);

    SyncAvailable syncAvailable(const Ost::Device *device) const;
    bool isPresetListInconsistent(const Ost::Device *device) const;
    static bool hasFirmwareVersion(const Ost::Device *device);
    bool hasControllerWindow(const Ost::Device *device) const;
    QString activePresetName(const Ost::Device *device, bool markDirty) const;
    QString statusText(const Ost::Device *device) const;
    bool isCellEnabled(int column, const Ost::Device *device) const;

    Tav::DeviceManager *deviceManager() const { return m_deviceManager; }
    AbstractConWindowFactory *conWindowFactory() const { return m_conWindowFactory; }
    int projectDeviceType() const { return m_projectDeviceType; }
    QWidget *parentWidget() const { return m_parentWidget; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;

public Q_SLOTS:
    void setConWindowFactory(AbstractConWindowFactory *factory);
    void setProjectDeviceType(int deviceTypeId);
    void onDeviceFound(Ost::Device *device);
    void onOnlineStateChanged(Ost::Device *device);
    void onDeviceDataChanged(Ost::Device *device);
    void onPresetListRetrieved(Ost::Device *device);
    void updatePresetSelector(Ost::Device *device);
    // The port by its system location.
    void onPortBusyStateChanged(const QString &portLocation);

Q_SIGNALS:
    void setPasswordRequested(const ManagerDeviceEntry *mbDev);
    void removePasswordRequested(const ManagerDeviceEntry *mbDev);
    void toggleLockingStateRequested(const ManagerDeviceEntry *mbDev);
    void deviceDoctorRequested(const ManagerDeviceEntry *mbDev);
    void showDeviceInfoRequested(const ManagerDeviceEntry *mbDev);
    void guidedFirmwareUpdateRequested(const ManagerDeviceEntry *mbDev);
    void guidedFirmwareUploadRequested(const ManagerDeviceEntry *mbDev);
    void switchToFirmwareUploadRequested(const ManagerDeviceEntry *mbDev);
    void updatePresetLibRequested(const ManagerDeviceEntry *mbDev);
    void uploadPresetLibRequested(const ManagerDeviceEntry *mbDev);
    void uploadDddRequested(const ManagerDeviceEntry *mbDev);
    void uploadDeveloperProjectRequested(const ManagerDeviceEntry *mbDev);
    void eraseFlashRequested(const ManagerDeviceEntry *mbDev, bool keepVendorData);
    void eraseCusConsRequested(const ManagerDeviceEntry *mbDev);
    void resetLivePresetRequested(const ManagerDeviceEntry *mbDev);
    void resetDeviceRequested(const ManagerDeviceEntry *mbDev);
    void rebootRequested(const ManagerDeviceEntry *mbDev);
    void refreshDeviceRequested(const ManagerDeviceEntry *mbDev);
    void openVendorIdDialogRequested(const ManagerDeviceEntry *mbDev);
    void openVendorDataDialogRequested(const ManagerDeviceEntry *mbDev);
    void openModelInfoDialogRequested(const ManagerDeviceEntry *mbDev);
    void openInputConfigurationRequested(const ManagerDeviceEntry *mbDev);
    void toggleControllerRequested(const ManagerDeviceEntry *mbDev, bool isToBeShown);
    void showUserPresetManagerRequested(const ManagerDeviceEntry *mbDev);
    void sendIdentifyRequested(const ManagerDeviceEntry *mbDev);
    void monitorRequested(const ManagerDeviceEntry *mbDev);
    void returnToEncoderSettingRequested(const ManagerDeviceEntry *mbDev);
    void encoderSimulationRequested(const ManagerDeviceEntry *mbDev);
    void uploadSelectionRequested(const ManagerDeviceEntry *mbDev, const Tav::XoverPresetMimeData *xpmd);
    void setInputFailed(Ost::AbstractRequest *req, Ost::AbstractRequest::FailureReason reason);
    void presetRecallRequested(Ost::Device *mbDev, Ost::PresetInfoList::Index presetIdx);
    void deviceOnlineStateChanged(Ost::Device *dev);

private:
    ManagerDeviceEntry *entryOf(const Ost::Device *device) const;
    void emitRowChanged(int row, int firstColumn, int lastColumn);
    QVariant displayData(const ManagerDeviceEntry &entry, int column, int role) const;
    QVariant toolTipData(const ManagerDeviceEntry &entry, int column) const;
    QVariant foregroundData(const ManagerDeviceEntry &entry, int column) const;
    QVariant editorItems(const ManagerDeviceEntry &entry, int column) const;
    QVariant editorData(const ManagerDeviceEntry &entry, int column) const;
    bool selectInput(const ManagerDeviceEntry &entry, const QVariant &value);

    Tav::DeviceManager *m_deviceManager;
    Tav::ScenarioConfiguration *m_configuration;
    Tav::FirmwareRepositoryUniversal *m_firmwareRepository;
    AbstractConWindowFactory *m_conWindowFactory = nullptr;
    std::shared_ptr<Tav::DeviceTypeExpert> m_deviceTypeExpert;
    QPointer<QWidget> m_parentWidget;
    std::vector<std::unique_ptr<ManagerDeviceEntry>> m_entries;
    QIcon m_syncIcon;
    QIcon m_lockIcon;
    QIcon m_unlockIcon;
    int m_projectDeviceType = 0;
};

Q_DECLARE_METATYPE(const ManagerDeviceEntry *)
Q_DECLARE_METATYPE(const Tav::XoverPresetMimeData *)
