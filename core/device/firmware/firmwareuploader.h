#pragma once

// Carries one firmware file to one device and follows the device until it runs the new firmware: identifies
// the file by its header, optionally saves the presets first, hands the transfer to the upload strategy of
// the device's protocol version and the file's format, waits for the device to come back, restores the
// presets and reports one final status. GUI thread; only the version-1 strategy runs a worker thread.

#include "core/device/transport/tftpserver.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

namespace Ost {

class AbstractBootloaderRepository;
class Device;
class PresetBackup;
class V1UploadStrategy;
class V2UploadStrategy;
class V2toV1DowngradeStrategy;

class FirmwareUploader : public QObject
{
    Q_OBJECT
public:
    enum FirmwareFormat
    {
        Fwe = 0,
        Fwu = 1,
        V1Image = 2,
        Unidentified = 3
    };
    Q_ENUM(FirmwareFormat)

    enum FirmwareFamily
    {
        QIB = 0,
        WUN = 1,
        KYR = 2,
        ZEK = 3,
        CMD = 4,
        CME = 5,
        Other = 6
    };
    Q_ENUM(FirmwareFamily)

    enum UploadState
    {
        Idle = 0,
        BackingUp = 1,
        Uploading = 2,
        Finishing = 3
    };
    Q_ENUM(UploadState)

    // How far an update came: Aborted (it did not begin), Failed (a step of the upload or update failed),
    // Incomplete (firmware sent, but presets not restored or the device did not come back), Succeeded.
    enum Status
    {
        Aborted = 0,
        Failed = 1,
        Incomplete = 2,
        Succeeded = 3
    };
    Q_ENUM(Status)

    // Carries the firmware itself; created without a parent, released by the uploader with deleteLater.
    class AbstractUploadStrategy : public QObject
    {
    public:
        virtual void run() = 0;
    };

    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr int DefaultInitialisationTimeoutMs = 10000;
    static constexpr int DefaultLinkLocalGraceMs = 30000;

    // What a header tells; only the first HeaderSize bytes of a file are read.
    struct Identity
    {
        int format = Unidentified;
        int family = Other;
    };
    static constexpr int HeaderSize = 255;
    static constexpr int TagHeaderSize = 8;

    // The repository is not owned; null only for a throw-away uploader that identifies files.
    FirmwareUploader(const QString &tempDirName, AbstractBootloaderRepository *repository,
                     QObject *parent = nullptr);
    ~FirmwareUploader() override;

    // Waiting for the device after the transfer and through its restart, ms.
    void setTimeout(int ms);
    int timeout() const { return m_timeout; }
    // The version-1 strategy: time for the device to begin its TFTP transfer, ms; the server's port and
    // resend interval.
    void setInitialisationTimeout(int ms) { m_initialisationTimeoutMs = ms; }
    int initialisationTimeout() const { return m_initialisationTimeoutMs; }
    void setTftpPort(quint16 port) { m_tftpPort = port; }
    quint16 tftpPort() const { return m_tftpPort; }
    void setTftpResendInterval(int ms) { m_tftpResendIntervalMs = ms; }
    int tftpResendInterval() const { return m_tftpResendIntervalMs; }
    // Added to the restart wait of devices on link-local addresses (169.254.0.0/16), ms.
    void setLinkLocalGrace(int ms) { m_linkLocalGraceMs = ms; }
    int linkLocalGrace() const { return m_linkLocalGraceMs; }

    // Starts the upload of the identified file; the backup (may be null, not owned) saves the presets first.
    // With device-following off the upload ends once the device took the firmware. A device deleted during
    // the upload ends it at once (its strategy and whatever it runs are dropped): Aborted while the presets
    // are saved, Failed during the transfer, Incomplete while waiting for the device or restoring presets.
    void start(Device *device, PresetBackup *presetBackup, bool followDevice);

    // Stores the path and sets format and family from the file's header (Unidentified and Other when the file
    // cannot be read or is not recognised, with a log line).
    void identifyFirmware(const QString &path);
    static int identifyFile(const QString &path);
    // The header bytes alone; never reads past them.
    static Identity identifyHeader(const QByteArray &header);
    // The source without its first 8 bytes replaces the target only when every byte is written; false (and
    // no target created or changed) otherwise, also for a source of 8 bytes or fewer.
    static bool copyWithoutHeader(const QString &source, const QString &target);
    // The firmware path's file name, without directory.
    QString firmwareFileName() const;

    QString firmwarePath() const { return m_firmwarePath; }
    int format() const { return m_format; }
    int family() const { return m_family; }
    QString tempDirName() const { return m_tempDirName; }
    AbstractBootloaderRepository *bootloaderRepository() const { return m_repository; }
    // Null once the device is deleted.
    Device *device() const;
    QString deviceName() const { return m_deviceName; }
    QString statusTitle() const { return m_statusTitle; }
    // Rich text, the device name escaped.
    QString statusText() const { return m_statusText; }
    Status status() const { return m_status; }
    double progress() const { return m_progress; }
    int state() const { return m_state; }
    // The share of the progress bar given to the backup, and again to the restore; 0 without one.
    double backupShare() const { return m_backupShare; }
    // The file's bytes; for Fwe files what the repository makes of them. Empty when unreadable.
    QByteArray readFirmwareImage() const;

Q_SIGNALS:
    void finished(Ost::FirmwareUploader::Status status);
    void transferProgressed(double progress);
    void logOutputAvailable(QString output);

private Q_SLOTS:
    void reportUploadFinished();
    void onPresetBackupProgressed(double prog);
    void onDeviceBackOnline();
    void onDeviceNotComingBack();
    void onDeviceGone();

private:
    friend class V1UploadStrategy;
    friend class V2UploadStrategy;
    friend class V2toV1DowngradeStrategy;

    // Title and text together, then logOutputAvailable(text); %1 is the device name.
    void setStatusMessage(const QString &title, const QString &text);
    void setStatus(Status status) { m_status = status; }
    // Upload progress u of a strategy, mapped past the backup's share, stored and emitted.
    void setUploadProgress(double u);
    void report();
    void releaseConnection();
    void startUpload();
    void awaitDeviceReturn();
    void reportDone();
    void onBackupFailed();
    void onRestoreFailed();
    bool hasBackup() const;

    int m_timeout = DefaultTimeoutMs;
    QString m_tempDirName;
    QPointer<Device> m_device;
    // The device whose connection the running update holds.
    QPointer<Device> m_heldDevice;
    AbstractBootloaderRepository *m_repository;
    QString m_deviceName;
    QTimer *m_backOnlineTimer;
    QMetaObject::Connection m_deviceConnection;
    QMetaObject::Connection m_goneConnection;
    QObject *m_strategy = nullptr;
    int m_state = Idle;
    Status m_status = Succeeded;
    double m_backupShare = 0;
    double m_progress = 0;
    QString m_statusText;
    QString m_statusTitle;
    QString m_firmwarePath;
    int m_format = Unidentified;
    int m_family = Other;
    bool m_followDevice = true;
    QPointer<PresetBackup> m_presetBackup;
    int m_initialisationTimeoutMs = DefaultInitialisationTimeoutMs;
    int m_linkLocalGraceMs = DefaultLinkLocalGraceMs;
    quint16 m_tftpPort = Tftp::ServerPort;
    int m_tftpResendIntervalMs = Tftp::ResendIntervalMs;
};

} // namespace Ost
