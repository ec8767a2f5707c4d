/*
 * Holds the three ways to bring firmware onto a device; each reports through the uploader's
 * status, message and report(). Version 2 checks bootloader versions, sends the image by request,
 * switches the device over, waits for its restart and checks the versions again. The downgrade
 * replaces the bootloader and then hands over to the version-1 strategy. Version 1 serves the file
 * over TFTP from a worker thread, and once that thread runs, its end triggers the report, so the
 * status must be set before the server is stopped. The strategies themselves live in the
 * uploader's thread.
 */
#include "core/device/firmware/firmwareuploadstrategies.h"

#include "core/preset/outsidefile.h"

#include "core/device/devices/device.h"
#include "core/device/firmware/abstractbootloaderrepository.h"
#include "core/device/firmware/firmwarerequests.h"
#include "core/device/requests/simplecommandrequest.h"
#include "core/device/transport/tftpserver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

namespace Ost {

namespace {

// The prefix length 16 compares the first two bytes only, so the last two may have any value.
bool isLinkLocal(const QHostAddress &address)
{
    return address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16);
}

// The source is read whole, within the size limit, before the target is opened. QSaveFile replaces
// the target only on commit(), so a failed write leaves no partial copy under that name.
bool copyWholeFile(const QString &source, const QString &target)
{
    QByteArray bytes;
    if (!tryReadOutsideFile(source, maxFirmwareFileBytes, &bytes))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        qWarning() << "Could not write" << target << ":" << out.errorString();
        return false;
    }
    return true;
}

} // namespace

// ---- version 2 ----

V2UploadStrategy::V2UploadStrategy(FirmwareUploader *uploader)
    : m_uploader(uploader), m_restartTimer(new QTimer(this))
{
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &V2UploadStrategy::onRestartTimeout);
}

// Has to be called before other handlers are connected to the request. Qt runs slots in connection
// order, so an ended request has left m_running before a later handler calls reportFailure(),
// which then does not abort it.
void V2UploadStrategy::track(AbstractRequest *request)
{
    m_running << request;
    connect(request, &AbstractRequest::finished, this, [this, request] { m_running.removeAll(request); });
    connect(request, &AbstractRequest::failed, this, [this, request] { m_running.removeAll(request); });
}

void V2UploadStrategy::reportFailure(const QString &text, bool disappeared)
{
    // One report per upload; what still runs is of no use any more.
    if (m_failed)
        return;
    // Set before the aborts below, so that failed signals they may cause find the flag and do not
    // report again.
    m_failed = true;
    m_restartTimer->stop();
    // Works on a copy, because a request that signals its end during abort() would change
    // m_running while it is being walked. The QPointer check skips requests deleted meanwhile.
    const QList<QPointer<AbstractRequest>> running = m_running;
    m_running.clear();
    for (const QPointer<AbstractRequest> &r : running)
        if (r)
            r->abort();
    m_uploader->setStatus(FirmwareUploader::Failed);
    m_uploader->setStatusMessage(disappeared ? tr("Disappeared") : tr("Failed"),
                                 QStringLiteral("<b>Error:</b> %1").arg(text));
    m_uploader->report();
}

void V2UploadStrategy::run()
{
    requestVersions(false);
}

// Used twice: before the transfer with false, and after the restart with true. The flag travels
// through bootloaderPass() to componentDone(), which decides there what comes next.
void V2UploadStrategy::requestVersions(bool afterRestart)
{
    auto *request = new FirmwareVersionRequest(m_uploader->device());
    track(request);
    connect(request, &AbstractRequest::finished, this,
            [this, request, afterRestart] { bootloaderPass(request, afterRestart); });
    connect(request, &AbstractRequest::failed, this, [this](AbstractRequest::FailureReason reason) {
        if (m_failed)
            return;
        qWarning() << "Firmware version request failed, reason =" << int(reason);
        reportFailure(tr("The bootloader version could not be determined."));
    });
    request->send();
}

// Compares each component's bootloader with the one the firmware requires and uploads where
// needed. The uploads are sent without waiting for each other; m_pending counts the components
// still open.
void V2UploadStrategy::bootloaderPass(const FirmwareVersionRequest *versions, bool afterRestart)
{
    Device *device = m_uploader->device();
    // A deleted device ends the update in the uploader.
    if (m_failed || !device)
        return;
    AbstractBootloaderRepository *repository = m_uploader->bootloaderRepository();
    const int components = device->componentCount();
    // Set to the full count before the loop, as componentDone() may be called inside it. With
    // three components and the first needing nothing, the count drops from 3 to 2 and the pass
    // goes on; counting up in the loop could reach zero too early.
    m_pending = components;
    if (components <= 0) {
        // Nothing to wait for: the pass would never end otherwise.
        m_pending = 1;
        componentDone(afterRestart);
        return;
    }
    for (int i = 0; i < components && !m_failed; ++i) {
        const FirmwareVersionNumber current = versions->currentBootloaderVersion(i);
        const FirmwareVersionNumber required = versions->requiredBootloaderVersion(i);
        // Without a repository, or when it answers false, no upload takes place and the component
        // counts as done.
        if (!repository || !repository->matchesBootloader(device->deviceData(), required, current)) {
            componentDone(afterRestart);
            continue;
        }
        const QString path = repository->bootloaderFilePath(device->deviceData(), required);
        // One component without a bootloader file ends the whole update; reportFailure() also
        // aborts uploads already started for earlier components.
        if (path.isEmpty()) {
            const QString firmware = device->firmwareVersion().toString();
            qWarning().noquote() << "No appropriate bootloader available: Current is" << current.toString()
                                 << ", we require" << required.toString() << "for firmware" << firmware;
            reportFailure(tr("No bootloader available for firmware %1.").arg(firmware));
            return;
        }
        qDebug().noquote() << "Starting upload of bootloader" << path << "to component #" << i
                           << "(current is" << current.toString() << ")";
        FirmwareUploadRequest *request =
            FirmwareUploadRequest::fromFile(device, path, FirmwareUploadRequest::BootloaderMode, i);
        track(request);
        m_uploader->setStatusMessage(tr("Updating BL..."), tr("Updating the bootloader..."));
        connect(request, &AbstractRequest::failed, this, [this](AbstractRequest::FailureReason reason) {
            if (m_failed)
                return;
            qWarning() << "Bootloader update failed, reason =" << int(reason);
            reportFailure(tr("Bootloader update failed."));
        });
        connect(request, &AbstractRequest::finished, this,
                [this, afterRestart] { componentDone(afterRestart); });
        request->send();
    }
}

// Only the call that brings m_pending to zero goes on: with two components the first call leaves 1
// and returns, the second reaches 0. After the first pass the firmware follows, after the second
// the update has succeeded. A failed update stops here without counting.
void V2UploadStrategy::componentDone(bool afterRestart)
{
    if (m_failed || --m_pending > 0)
        return;
    if (!afterRestart) {
        transferFirmware();
        return;
    }
    m_uploader->setStatus(FirmwareUploader::Succeeded);
    m_uploader->setStatusMessage(tr("Done"), tr("%1 is now up and running with the new firmare"));
    m_uploader->report();
}

void V2UploadStrategy::transferFirmware()
{
    const QByteArray image = m_uploader->readFirmwareImage();
    // Empty stands for an unreadable file as well as for an Fwe file the repository made nothing
    // of, so neither reaches the device.
    if (image.isEmpty()) {
        reportFailure(tr("Error when reading firmware file"));
        return;
    }
    Device *device = m_uploader->device();
    auto *request = new FirmwareUploadRequest(device, FirmwareUploadRequest::FirmwareMode, image,
                                              FirmwareUploadRequest::AllComponents);
    track(request);
    m_uploader->setStatusMessage(tr("Preparing..."),
                                 tr("%1 is preparing for firmware update. This may take a minute..."));
    connect(request, &AbstractRequest::progressed, this, [this](double u) {
        // A progress of 0 keeps the preparing message; the text changes once data has moved.
        if (u > 0)
            m_uploader->setStatusMessage(tr("Uploading..."), tr("Uploading firmware to device..."));
        m_uploader->setUploadProgress(u);
    });
    connect(request, &AbstractRequest::failed, this, [this](AbstractRequest::FailureReason reason) {
        if (m_failed)
            return;
        qWarning() << "Firmware update failed, reason =" << int(reason);
        reportFailure(tr("The firmware update could not be completed."));
    });
    // The transferred image alone does not end the update: the device still has to be switched
    // over, and only when that request has finished does the wait for its restart begin.
    connect(request, &AbstractRequest::finished, this, [this] {
        Device *device = m_uploader->device();
        if (m_failed || !device)
            return;
        m_uploader->setStatusMessage(tr("Initiating..."), tr("Upload complete. Triggering update..."));
        SimpleCommandRequest *sw = device->switchToFirmwareUpdateRequest(false);
        track(sw);
        connect(sw, &AbstractRequest::failed, this, [this](AbstractRequest::FailureReason reason) {
            if (m_failed)
                return;
            qWarning() << "Switch to bootloader failed, reason =" << int(reason);
            reportFailure(tr("Could not switch the device to bootloader."));
        });
        connect(sw, &AbstractRequest::finished, this, &V2UploadStrategy::awaitRestart);
        sw->send();
    });
    request->send();
}

// Follows the device through going offline and coming back. One timer covers both and is not
// restarted when the device goes offline.
void V2UploadStrategy::awaitRestart()
{
    Device *device = m_uploader->device();
    if (m_failed || !device)
        return;
    m_uploader->setStatusMessage(tr("Initiating..."), tr("%1 is initiating the update..."));
    // With the default values a link-local device gets 30000 + 30000 = 60000 ms, any other 30000
    // ms.
    int wait = m_uploader->timeout();
    if (isLinkLocal(device->connectionInfo().address()))
        wait += m_uploader->linkLocalGrace();
    qDebug() << "Waiting up to" << wait << "ms for the device to restart";
    m_restartTimer->start(wait);
    // The connection is kept in the uploader, which cuts it when the device is deleted or the
    // uploader itself is destroyed. onRestartTimeout() also uses it to tell whether the wait is
    // still on.
    QObject::disconnect(m_uploader->m_deviceConnection);
    // The device may still be online when the wait begins, so the change of state is what counts.
    // Going offline only changes the message; coming back online cuts the connection, so that
    // further changes cannot start another version check.
    m_uploader->m_deviceConnection = connect(device, &Device::onlineStateChanged, this, [this, device] {
        if (device->isOnline()) {
            qDebug() << "Device is back online, continuing v2 update procedure.";
            QObject::disconnect(m_uploader->m_deviceConnection);
            requestVersions(true);
            return;
        }
        qDebug() << "Device detected going offline...";
        m_uploader->setStatusMessage(tr("Processing..."),
                                     tr("%1 is updating itself, waiting for it to come back online..."));
    });
}

void V2UploadStrategy::onRestartTimeout()
{
    // After the device came back the connection is cut, and an expiry means nothing.
    if (!QObject::disconnect(m_uploader->m_deviceConnection) || !m_uploader->device())
        return;
    // Tells the two failures apart: a device still online was not seen leaving, while one that is
    // offline left and did not return, which gets the "Disappeared" title.
    const bool online = m_uploader->device()->isOnline();
    qWarning() << "Device stays" << (online ? "online" : "offline");
    const QString name = m_uploader->deviceName();
    if (online)
        reportFailure(tr("%1 cannot be detected going offline.").arg(name));
    else
        reportFailure(tr("%1 is not coming back online.").arg(name), true);
}

// ---- downgrade ----

V2toV1DowngradeStrategy::V2toV1DowngradeStrategy(FirmwareUploader *uploader)
    : m_uploader(uploader), m_v1Strategy(std::make_unique<V1UploadStrategy>(uploader))
{
}

// Destroys the held version-1 strategy too, whose destructor ends a server thread that is still
// running.
V2toV1DowngradeStrategy::~V2toV1DowngradeStrategy() = default;

// Has no requests to abort, unlike version 2: it is called before the only request is made or
// after that request has failed.
void V2toV1DowngradeStrategy::reportFailure(const QString &text)
{
    m_uploader->setStatus(FirmwareUploader::Failed);
    m_uploader->setStatusMessage(tr("Failed"), QStringLiteral("<b>Error:</b> %1").arg(text));
    m_uploader->report();
}

// Asks the repository for the bootloader file of version 0.0.0.0. A missing repository gives an
// empty path and so the same failure as a missing file.
void V2toV1DowngradeStrategy::run()
{
    Device *device = m_uploader->device();
    AbstractBootloaderRepository *repository = m_uploader->bootloaderRepository();
    const QString path =
        repository ? repository->bootloaderFilePath(device->deviceData(), FirmwareVersionNumber(0, 0, 0, 0))
                   : QString();
    if (path.isEmpty()) {
        qWarning() << "No v1 compatible bootloader available.";
        reportFailure(tr("No downgrade compatible bootloader available."));
        return;
    }
    qDebug().noquote() << "Starting upload of bootloader" << path;
    // One request covers all components, where version 2 sends one for each component.
    FirmwareUploadRequest *request = FirmwareUploadRequest::fromFile(
        device, path, FirmwareUploadRequest::BootloaderMode, FirmwareUploadRequest::AllComponents);
    m_uploader->setStatusMessage(tr("Downgrading BL..."), tr("Downgrading the bootloader..."));
    // From here on the version-1 strategy does the reporting, so success of the bootloader upload
    // is not reported separately.
    connect(request, &AbstractRequest::finished, this, [this] { m_v1Strategy->run(); });
    connect(request, &AbstractRequest::failed, this, [this](AbstractRequest::FailureReason reason) {
        qWarning() << "Bootloader downgrade failed, reason =" << int(reason);
        reportFailure(tr("Bootloader downgrade failed."));
    });
    request->send();
}

// ---- version 1 ----

V1UploadStrategy::V1UploadStrategy(FirmwareUploader *uploader)
    : m_uploader(uploader), m_initialisationTimer(new QTimer(this)),
      m_tempDir(QDir(QDir::tempPath()).filePath(uploader->tempDirName()))
{
    // The server's signals carry a QHostAddress from its thread to this one, and queued
    // connections can only pass registered types.
    qRegisterMetaType<QHostAddress>("QHostAddress");
    m_initialisationTimer->setSingleShot(true);
    connect(m_initialisationTimer, &QTimer::timeout, this, &V1UploadStrategy::onInitialisationTimeout);
}

V1UploadStrategy::~V1UploadStrategy()
{
    // The server's socket must not outlive its thread's event loop unattended.
    if (m_thread && m_thread->isRunning()) {
        // Asks the server to stop, then blocks until its thread has ended, because the QThread is
        // a child of this object and must not be destroyed while running.
        stopServer();
        m_thread->quit();
        m_thread->wait();
    }
    // Deletes only a request that was not sent; one already started is left to end by itself.
    if (m_switchRequest && !m_switchRequest->isStarted())
        delete m_switchRequest;
}

// Filters the server's signals, so that another host's transfer does not change status or
// progress. The conversion lets an IPv4 address match its IPv4-mapped IPv6 form, and a device
// without an address matches nothing.
bool V1UploadStrategy::isDevice(const QHostAddress &destination) const
{
    const Device *target = m_uploader->device();
    const QHostAddress device = target ? target->connectionInfo().address() : QHostAddress();
    if (!device.isNull() && destination.isEqual(device, QHostAddress::ConvertV4MappedToIPv4))
        return true;
    qDebug() << "TFTP transfer to another host than the device ignored:" << destination;
    return false;
}

bool V1UploadStrategy::prepareFirmwareFile(const QString &path)
{
    if (!m_tempDir.isValid())
        return false;
    // Removed first, so that a failed copy cannot leave an older firmware file under the served
    // name.
    QFile::remove(path);
    // Fwu files lose their 8-byte tag header; other formats are copied whole.
    if (m_uploader->format() == FirmwareUploader::Fwu) {
        qDebug().noquote() << "Copying SFWU file without header to" << path;
        return FirmwareUploader::copyWithoutHeader(m_uploader->firmwarePath(), path);
    }
    qDebug().noquote() << "Copying FWU file to" << path;
    return copyWholeFile(m_uploader->firmwarePath(), path);
}

void V1UploadStrategy::run()
{
    Device *device = m_uploader->device();
    // Created before the server, which binds to this request's local address, but sent only from
    // onServerStarted().
    m_switchRequest = device->switchToFirmwareUpdateRequest(true);
    // A null local address would bind the server to every interface.
    const QHostAddress local = m_switchRequest->localAddress();
    if (local.isNull()) {
        m_switchRequest->deleteLater();
        m_uploader->setStatus(FirmwareUploader::Aborted);
        qWarning() << "No IP to retain: no local address leads to the device, the firmware is not served.";
        m_uploader->setStatusMessage(tr("Init Fail"), tr("<b>Error:</b> No IP to retain."));
        // No thread exists yet whose end could report, so the two early exits report themselves.
        m_uploader->report();
        return;
    }
    const QString path = m_tempDir.isValid() ? m_tempDir.filePath(QStringLiteral("firmware.bin")) : QString();
    if (!prepareFirmwareFile(path)) {
        // A failed or partial copy is never served as the firmware.
        m_switchRequest->deleteLater();
        m_uploader->setStatus(FirmwareUploader::Aborted);
        qWarning() << "The firmware file could not be prepared for the update.";
        m_uploader->setStatusMessage(
            tr("Init Fail"), tr("<b>Error:</b> The firmware file could not be prepared for the update."));
        m_uploader->report();
        return;
    }
    // Created without a parent, as QObject refuses to move an object that has one to another
    // thread.
    auto *server = new TftpServer(path, local, device->connectionInfo().address(), m_uploader->tftpPort());
    server->setResendInterval(m_uploader->tftpResendInterval());
    m_server = server;
    auto *thread = new QThread(this);
    m_thread = thread;
    connect(thread, &QThread::started, server, &TftpServer::start);
    connect(server, &TftpServer::finished, thread, &QThread::quit);
    connect(server, &TftpServer::started, this, &V1UploadStrategy::onServerStarted);
    // The way the result gets out: the server's finished signal quits the thread, and the thread's
    // end makes the uploader report the status set by the slots below.
    connect(thread, &QThread::finished, m_uploader, &FirmwareUploader::reportUploadFinished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Qt still carries out deferred deletions for a thread's objects when that thread finishes, so
    // the server is deleted although its event loop is over.
    connect(thread, &QThread::finished, server, &QObject::deleteLater);
    connect(server, &TftpServer::startingTransfer, this, &V1UploadStrategy::onTransferStarting);
    connect(server, &TftpServer::transferFinished, this, &V1UploadStrategy::onTransferFinished);
    connect(server, &TftpServer::transferFailed, this, &V1UploadStrategy::onTransferFailed);
    connect(server, &TftpServer::transferProgressed, this,
            [this](double progress, const QHostAddress &destination) {
                if (isDevice(destination))
                    m_uploader->setUploadProgress(progress);
            });
    connect(server, &TftpServer::startFailed, this, &V1UploadStrategy::onStartFailed);
    // Must come before the thread starts, so that TftpServer::start runs there. The connections
    // above may be made earlier, because Qt chooses between direct and queued delivery when a
    // signal is emitted.
    server->moveToThread(thread);
    thread->start(QThread::LowPriority);
    // Limits the time from here until the device begins its transfer, including the server's start
    // and the switch to the bootloader.
    m_initialisationTimer->start(m_uploader->initialisationTimeout());
}

void V1UploadStrategy::stopServer()
{
    // Once: after "stop" the server ends its thread and is deleted there.
    if (m_stopRequested || !m_server)
        return;
    m_stopRequested = true;
    // Queued because the server lives in the worker thread; a direct call would run its code in
    // this one.
    QMetaObject::invokeMethod(m_server, "stop", Qt::QueuedConnection);
}

// The device is switched only once the server runs, so that it finds the firmware when it asks for
// it. A failed switch is just logged; if no transfer follows, the initialisation timer ends the
// upload.
void V1UploadStrategy::onServerStarted()
{
    qDebug() << "Switching device to bootloader mode...";
    m_uploader->setStatusMessage(
        tr("Preparing..."),
        tr("The firmware upload server is running, now switching device to bootloader mode..."));
    if (m_switchRequest) {
        connect(m_switchRequest, &AbstractRequest::failed, this, [](AbstractRequest::FailureReason reason) {
            qWarning() << "Switch to bootloader failed, reason =" << int(reason);
        });
        m_switchRequest->send();
    }
}

void V1UploadStrategy::onTransferStarting(const QHostAddress &destination)
{
    if (!isDevice(destination))
        return;
    // The time limit applies only up to this point; afterwards the server's finished or failed
    // signal for this device decides.
    m_initialisationTimer->stop();
    qDebug() << "Upload of firmware has started...";
    m_uploader->setStatusMessage(tr("Uploading..."), tr("Uploading firmware to device..."));
}

void V1UploadStrategy::onTransferFinished(const QHostAddress &destination)
{
    if (!isDevice(destination))
        return;
    // Set before stopServer(), because the report follows when the thread ends and reads this
    // status. Succeeded then makes the uploader wait for the device rather than finish.
    m_uploader->setStatus(FirmwareUploader::Succeeded);
    stopServer();
    qDebug() << "The firmware upload is complete. Shutting down the server...";
    m_uploader->setStatusMessage(tr("Upload Complete"), tr("The firmware upload is finished."));
}

void V1UploadStrategy::onTransferFailed(const QHostAddress &destination)
{
    if (!isDevice(destination))
        return;
    // Nothing is reported here directly; the update ends with Failed when the server's thread
    // does.
    m_uploader->setStatus(FirmwareUploader::Failed);
    stopServer();
    qWarning() << "The firmware upload could not be completed. Shutting down the server...";
    m_uploader->setStatusMessage(tr("Upload Fail"),
                                 tr("<b>Error:</b> The firmware update could not be completed."));
}

void V1UploadStrategy::onStartFailed()
{
    if (m_switchRequest)
        m_switchRequest->deleteLater();
    // A later timeout would otherwise replace this message with its own.
    m_initialisationTimer->stop();
    m_uploader->setStatus(FirmwareUploader::Aborted);
    stopServer();
    qWarning() << "The TFTP server for the firmware update could not be initialized.";
    m_uploader->setStatusMessage(tr("Init Fail"),
                                 tr("<b>Error:</b> Failed to initialize the server for firmware update."));
}

// Reached when the device began no transfer in time. The status is Aborted rather than Failed, as
// no firmware was sent, and the report comes with the end of the server's thread.
void V1UploadStrategy::onInitialisationTimeout()
{
    m_uploader->setStatus(FirmwareUploader::Aborted);
    stopServer();
    qWarning() << "The firmware upload could not be initialized. Shutting down the server...";
    m_uploader->setStatusMessage(
        tr("Init Fail"),
        tr("<b>Error:</b> The firmware update could not be initialized.\nThis may have happened "
           "because of a conflict with your system's firewall."));
}

} // namespace Ost
