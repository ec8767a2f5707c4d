#pragma once

// The transfers of a firmware upload: by the device protocol for version-2 devices, by TFTP from a server in
// a worker thread for version-1 devices, and the downgrade of a version-2 device to a version-1 image. Each
// writes progress and status into its uploader and ends with the uploader's report step. GUI thread.

#include "core/device/firmware/firmwareuploader.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

class QThread;
class QTimer;

namespace Ost {

class AbstractRequest;
class FirmwareVersionRequest;
class SimpleCommandRequest;
class TftpServer;

class V2UploadStrategy : public FirmwareUploader::AbstractUploadStrategy
{
    Q_OBJECT
public:
    explicit V2UploadStrategy(FirmwareUploader *uploader);
    void run() override;

private:
    void requestVersions(bool afterRestart);
    void bootloaderPass(const FirmwareVersionRequest *versions, bool afterRestart);
    void componentDone(bool afterRestart);
    void transferFirmware();
    void awaitRestart();
    void onRestartTimeout();
    void reportFailure(const QString &text, bool disappeared = false);
    void track(AbstractRequest *request);

    FirmwareUploader *m_uploader;
    QTimer *m_restartTimer;
    int m_pending = -1;
    bool m_failed = false;
    // Started and not yet ended; aborted when the upload fails.
    QList<QPointer<AbstractRequest>> m_running;
};

class V1UploadStrategy : public FirmwareUploader::AbstractUploadStrategy
{
    Q_OBJECT
public:
    explicit V1UploadStrategy(FirmwareUploader *uploader);
    ~V1UploadStrategy() override;
    void run() override;

private:
    bool prepareFirmwareFile(const QString &path);
    // Only transfers to the device's own address tell how its update goes.
    bool isDevice(const QHostAddress &destination) const;
    void stopServer();
    void onServerStarted();
    void onTransferStarting(const QHostAddress &destination);
    void onTransferFinished(const QHostAddress &destination);
    void onTransferFailed(const QHostAddress &destination);
    void onStartFailed();
    void onInitialisationTimeout();

    FirmwareUploader *m_uploader;
    QTimer *m_initialisationTimer;
    QPointer<SimpleCommandRequest> m_switchRequest;
    QPointer<TftpServer> m_server;
    QPointer<QThread> m_thread;
    bool m_stopRequested = false;
    QTemporaryDir m_tempDir;
};

class V2toV1DowngradeStrategy : public FirmwareUploader::AbstractUploadStrategy
{
    Q_OBJECT
public:
    explicit V2toV1DowngradeStrategy(FirmwareUploader *uploader);
    ~V2toV1DowngradeStrategy() override;
    void run() override;

private:
    void reportFailure(const QString &text);

    FirmwareUploader *m_uploader;
    std::unique_ptr<V1UploadStrategy> m_v1Strategy;
};

} // namespace Ost
