#pragma once

// Where the manager window decides how firmware reaches a device: whether it can be updated, which file fits,
// whether the image goes over the network or through the USB drive of an older serial device, and the
// questions before a downgrade or reinstall. Every operation is modal and keeps no state behind.

#include "core/device/firmware/firmwareuploader.h"
#include "core/preset/devicedata.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DeviceOverviewModel;
class QWidget;

namespace Ost {
class Device;
struct FirmwareVersionNumber;
} // namespace Ost

namespace Tav {
class DeviceManager;
class FirmwareRepositoryUniversal;
} // namespace Tav

using FirmwareFamily = Ost::FirmwareUploader::FirmwareFamily;

// The family of firmware a device runs, from the type and firmware of its first entry.
FirmwareFamily expectedFirmwareFamily(const Ost::DeviceData &deviceData, bool serialPort);
// A file of the family suits a device expecting the other: the same, or CMD where CME is expected.
bool firmwareFamilySuits(int fileFamily, int expectedFamily);

class FirmwareUpdateUIHelper : public QObject
{
    Q_OBJECT
public:
    // Tells whether the device's firmware is good enough for what the caller wants to do.
    using FirmwareCheck = std::function<bool(QObject *device)>;

    // Waiting for a device after its transfer and through its restart.
    static constexpr int DefaultUploadTimeoutMs = 60000;

    // None of the references is owned; the parent is every dialog's parent too.
    FirmwareUpdateUIHelper(Tav::FirmwareRepositoryUniversal *repository, Tav::DeviceManager *deviceManager,
                           DeviceOverviewModel *deviceOverview, bool acceptQibFirmware, QWidget *parent);
    ~FirmwareUpdateUIHelper() override;

    void setUploadTimeout(int ms) { m_uploadTimeoutMs = ms; }
    int uploadTimeout() const { return m_uploadTimeoutMs; }

    // The newest firmware of the repository onto the device. True only when the update went through.
    bool guidedFirmwareUpdate(QObject *device);
    // The file onto the device, after a downgrade or reinstall question when the version (all parts -1 when
    // unknown) says so. True only when the uploader finished with success.
    bool uploadFirmware(Ost::Device *device, const QString &path, const Ost::FirmwareVersionNumber &version);
    // The image of a ".sfwu" or ".bin" file through the USB drive of the device on the serial port at
    // portLocation (empty: none). True only when the image was copied onto the drive.
    bool updateThroughSerialDrive(const QString &portLocation, const QString &path);
    // An uploader (a child of the helper) that identified the file, or none after a refusal box.
    std::unique_ptr<Ost::FirmwareUploader> identifyFirmwareFile(const QString &path);
    // The "Firmware Update Needed" prompt: true when the caller may go on.
    bool ensureFirmware(QObject *device, const FirmwareCheck &check, const QString &text, bool offerIgnore);

    // The batch dialogs over the device table, modal: the repository's firmware, or a file chosen here.
    void updateFirmwareOnMultipleDevices();
    void uploadCustomFirmwareOnMultipleDevices();

    static bool supportsAutomaticUpdate(const Ost::DeviceData &deviceData, bool serialPort);
    // Older serial devices take their firmware through their USB drive.
    static bool updatesThroughDrive(const Ost::DeviceData &deviceData, bool serialPort);

private:
    void critical(const QString &title, const QString &text);

    QWidget *m_parent;
    Tav::FirmwareRepositoryUniversal *m_repository;
    Tav::DeviceManager *m_deviceManager;
    DeviceOverviewModel *m_deviceOverview;
    bool m_acceptQibFirmware;
    int m_uploadTimeoutMs = DefaultUploadTimeoutMs;
};
