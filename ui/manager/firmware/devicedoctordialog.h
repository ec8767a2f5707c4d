#pragma once

// The device doctor: what disagrees between the components of one device, one repair chosen per kind of
// disagreement, and the repairs run in a fixed order (firmware, preset library, device name). The checks are
// also asked by the device table before it offers the doctor. GUI thread.

#include "core/device/requests/abstractrequest.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/presetinfolist.h"
#include "ui/kit/waitcursor.h"

#include <QDialog>
#include <QFlags>
#include <QPointer>

class InconsistentDeviceInfoModel;
class InconsistentFirmwareModel;
class InconsistentPresetListModel;
class InconsistentPresetsByStateModel;
class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTableView;
class RowWiseHoverTableView;

namespace Ost {
class Device;
}

namespace Tav {
class FirmwareRepositoryUniversal;
}

class DeviceDoctorDialog : public QDialog
{
    Q_OBJECT
public:
    enum InconsistencyFlag
    {
        PresetLibrary = 1, // the components' preset lists differ
        DeviceName = 2,    // the components carry different names
        Firmware = 4       // the components run different firmware (directly connected devices only)
    };
    Q_DECLARE_FLAGS(Inconsistency, InconsistencyFlag)

    // Waiting for the device after the firmware transfer and through its restart.
    static constexpr int DefaultUploadTimeoutMs = 60000;

    // Neither the device nor the repository is owned; both outlive the dialog.
    DeviceDoctorDialog(Ost::Device *device, Tav::FirmwareRepositoryUniversal *repository,
                       QWidget *parent = nullptr);
    ~DeviceDoctorDialog() override;

    static Inconsistency inconsistencies(const Ost::Device *device);
    // False for a null device.
    static bool needsRepair(const Ost::Device *device);

    void setUploadTimeout(int ms) { m_uploadTimeoutMs = ms; }
    int uploadTimeout() const { return m_uploadTimeoutMs; }

public Q_SLOTS:
    // Starts the repair; the dialog closes when it has ended.
    void accept() override;
    void updatePresetFilters();
    void updateRepairButton();
    void onDeviceDataChanged();

private:
    void buildForm();
    void fillPresetSection();
    void fillNameSection();
    void fillFirmwareSection();
    bool runFirmwareStep();
    bool updateFirmware(const QString &path);
    void runPresetLibraryStep();
    void runDeviceNameStep();
    void endRepair();
    void failStep(Ost::AbstractRequest::FailureReason reason, const QString &what);
    void showRepairFailure(int reason, const QString &what);
    void critical(const QString &title, const QString &text);
    bool firmwareWork() const;
    bool presetWork() const;
    bool nameWork() const;

    QPointer<Ost::Device> m_device;
    Tav::FirmwareRepositoryUniversal *m_repository;
    Ost::DeviceModelKey m_modelKey;
    Inconsistency m_inconsistencies;
    // The lists the removals were chosen from.
    Ost::PresetInfoList m_presetSnapshot;
    InconsistentPresetListModel *m_presetModel = nullptr;
    InconsistentPresetsByStateModel *m_keptModel = nullptr;
    InconsistentPresetsByStateModel *m_removedModel = nullptr;
    InconsistentDeviceInfoModel *m_nameModel = nullptr;
    InconsistentFirmwareModel *m_firmwareModel = nullptr;
    QButtonGroup *m_presetOptions;
    QButtonGroup *m_nameOptions;
    QButtonGroup *m_firmwareOptions;
    bool m_repairStarted = false;
    int m_uploadTimeoutMs = DefaultUploadTimeoutMs;
    OstGui::WaitCursor m_waitCursor;

    QGroupBox *m_presetLibBox;
    QGroupBox *m_deviceNameBox;
    QGroupBox *m_firmwareBox;
    QTableView *m_presetsKeptTable;
    QTableView *m_presetsRemovedTable;
    RowWiseHoverTableView *m_deviceNameTable;
    QTableView *m_firmwareTable;
    QRadioButton *m_optPresetOnlyIncomplete;
    QRadioButton *m_optPresetIncompleteAndIncompat;
    QRadioButton *m_optPresetResetFlash;
    QRadioButton *m_optPresetDoNothing;
    QRadioButton *m_optInfoUseName;
    QRadioButton *m_optInfoDoNothing;
    QRadioButton *m_optFWUpdate;
    QRadioButton *m_optFWDoNothing;
    QPushButton *m_okayButton;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DeviceDoctorDialog::Inconsistency)
