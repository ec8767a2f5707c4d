#pragma once

// The controller-window factory of the manager window: amplifiers of preset type 6500 are offered a
// controller, firmware older than 1.0.3.3 needs an update, and the preset-library operations answer no.
//
// The input-priority dialog comes from the maker that the manager window installs.

#include "ui/controller/abstractconwindowfactory.h"

#include <QObject>
#include <QPointer>
#include <QString>

class MockDeviceDialog;

namespace Tav {
class DCRUniversal;
class DeviceManager;
namespace Cus {
class Manager;
}
} // namespace Tav

class ZoConWindowFactory : public QObject, public AbstractConWindowFactory
{
    Q_OBJECT
public:
    // The repository and the custom-control manager are not owned and are handed to every controller window;
    // the device manager is not kept. The parent is the manager window, which also becomes the parent of the
    // mock-device manager (made hidden here).
    ZoConWindowFactory(const Tav::DCRUniversal *repository, Tav::Cus::Manager *cusManager,
                       Tav::DeviceManager *deviceManager, bool developerMode, QObject *parent = nullptr);
    ~ZoConWindowFactory() override;

    // A shown KyrCon::ControllerWindow with the stored style sheet, kept on close; null unless the sync
    // manager is an amplifier's.
    QWidget *createControllerWindow(Tav::AbstractSyncManager *syncManager,
                                    QAction *userPresetAction) override;
    // "%1 Controller" with the device's display name.
    QString controllerTitle(const Ost::Device *device) const override;
    // Firmware of the first data entry below 1.0.3.3; false for no device.
    bool needsFirmwareUpdate(const Ost::Device *device) const override;
    bool needsPresetLibraryUpdate(const Ost::Device *device) const override;
    // The first entry's device type is of preset type 6500; the model information is not looked at.
    bool supportsController(const Ost::DeviceData &deviceData, const Ost::DdeList &modelInfo) const override;
    void setWindowStyleSheet(const QString &styleSheet) override;
    bool developerMode() const override;
    // Input-selection scheme 1: the maker's dialog; other schemes are logged and give none.
    QDialog *openInputConfiguration(Tav::AbstractSyncManager *syncManager, QWidget *parent) override;
    void setInputConfigurationDialogMaker(InputConfigurationDialogMaker maker) override;
    QDialog *createPresetLibraryUploadDialog(Ost::Device *device, QWidget *parent) override;
    QDialog *createPresetLibraryUpdateDialog(Ost::Device *device, QWidget *parent) override;
    // Shown normal, neither minimised nor maximised.
    void showMockDeviceManager() override;
    MockDeviceDialog *mockDeviceManager() const;

private:
    const Tav::DCRUniversal *m_repository;
    Tav::Cus::Manager *m_cusManager;
    QPointer<MockDeviceDialog> m_mockDeviceDialog;
    QString m_windowStyleSheet;
    bool m_developerMode;
    InputConfigurationDialogMaker m_inputConfigurationMaker;
};
