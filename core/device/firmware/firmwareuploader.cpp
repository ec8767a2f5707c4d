/*
 * Drives one firmware update as a state machine that goes from Idle through BackingUp, Uploading
 * and Finishing back to Idle. start() holds the device's connection and saves presets if asked;
 * startUpload() then picks a strategy, which writes status and message into this object and calls
 * report(). A Succeeded status there is not yet the end: awaitDeviceReturn() and
 * onDeviceBackOnline() follow before reportDone(). Each ending emits finished, which also releases
 * the held connection. identifyFirmware() has to run before start(), because path and format
 * decide what is sent and by which strategy.
 */
#include "core/device/firmware/firmwareuploader.h"

#include "core/device/devices/device.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/firmware/abstractbootloaderrepository.h"
#include "core/device/firmware/firmwareuploadstrategies.h"
#include "core/device/firmware/presetbackup.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/preset/outsidefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace Ost {

namespace {

// Each tag's position is its FirmwareFamily value, since identifyHeader() takes the loop index as
// the family: ")KYR" at index 2 gives KYR = 2. Array and enum must keep the same order.
const char *const familyTags[] = {")QIB", ")WUN", ")KYR", ")ZEK", ")CMD", ")CME"};
const QByteArray v1Magic = QByteArray::fromHex("efbeadde");

} // namespace

FirmwareUploader::FirmwareUploader(const QString &tempDirName, AbstractBootloaderRepository *repository,
                                   QObject *parent)
    : QObject(parent), m_tempDirName(tempDirName), m_repository(repository),
      m_backOnlineTimer(new QTimer(this))
{
    m_backOnlineTimer->setSingleShot(true);
    m_backOnlineTimer->setInterval(m_timeout);
    connect(m_backOnlineTimer, &QTimer::timeout, this, &FirmwareUploader::onDeviceNotComingBack);
    // Connected before outside code can connect to finished, and Qt calls slots in connection
    // order, so directly connected listeners find the device's connection already released.
    connect(this, &FirmwareUploader::finished, this, &FirmwareUploader::releaseConnection);
}

FirmwareUploader::~FirmwareUploader()
{
    QObject::disconnect(m_deviceConnection);
    delete m_strategy;
    releaseConnection();
}

// Clearing the pointer makes a second call do nothing, so start(), the finished signal and the
// destructor can all call this without releasing one hold twice.
void FirmwareUploader::releaseConnection()
{
    if (m_heldDevice)
        m_heldDevice->releaseConnection();
    m_heldDevice = nullptr;
}

Device *FirmwareUploader::device() const
{
    return m_device;
}

// QTimer restarts an active timer when its interval is set, so a change during the wait begins the
// countdown anew.
void FirmwareUploader::setTimeout(int ms)
{
    m_timeout = ms;
    m_backOnlineTimer->setInterval(ms);
}

QByteArray FirmwareUploader::readFirmwareImage() const
{
    QByteArray bytes;
    QString why;
    if (!tryReadOutsideFile(m_firmwarePath, maxFirmwareFileBytes, &bytes, &why))
        qCritical().noquote() << "Firmware" << m_firmwarePath << "not read:" << why;
    // An Fwe file without a repository yields empty bytes, which the version-2 strategy reports as
    // a read error.
    if (m_format == Fwe)
        bytes = m_repository ? m_repository->readBootloaderFile(bytes) : QByteArray();
    return bytes;
}

void FirmwareUploader::setStatusMessage(const QString &title, const QString &text)
{
    m_statusTitle = title;
    // The texts are rich text; the name comes from the device.
    m_statusText = text.contains(QLatin1String("%1")) ? text.arg(m_deviceName.toHtmlEscaped()) : text;
    Q_EMIT logOutputAvailable(m_statusText);
}

// The 0.9 leaves a gap for the device's restart. With a backup share of 0.25, u = 1 gives 0.25 +
// 0.5 * 0.9 = 0.70, and onDeviceBackOnline() later moves on to 0.75.
void FirmwareUploader::setUploadProgress(double u)
{
    m_progress = m_backupShare + (1 - 2 * m_backupShare) * 0.9 * u;
    Q_EMIT transferProgressed(m_progress);
}

bool FirmwareUploader::hasBackup() const
{
    return m_presetBackup && !m_presetBackup->isEmpty();
}

// The caller sets m_status first. Success only opens the waiting phase; the other values end the
// update here, with finished emitted before this returns.
void FirmwareUploader::report()
{
    if (m_status == Succeeded) {
        awaitDeviceReturn();
        return;
    }
    m_state = Idle;
    Q_EMIT finished(m_status);
}

void FirmwareUploader::start(Device *device, PresetBackup *presetBackup, bool followDevice)
{
    m_state = BackingUp;
    m_device = device;
    m_followDevice = followDevice;
    m_deviceName = device ? device->name() : QString();
    m_presetBackup = presetBackup;
    if (!device) {
        qWarning() << "Firmware upload started without a device";
        m_status = Aborted;
        m_state = Idle;
        // Emitted from the event loop, so that start() has returned before a listener hears of the
        // end.
        QTimer::singleShot(0, this, [this] { Q_EMIT finished(Aborted); });
        return;
    }
    // Drops the link to the device of an earlier update, whose deletion would otherwise end this
    // one.
    QObject::disconnect(m_goneConnection);
    m_goneConnection = connect(device, &QObject::destroyed, this, &FirmwareUploader::onDeviceGone);
    // Until the update has ended, the device is not moved to an address that claims it.
    releaseConnection();
    device->holdConnection();
    m_heldDevice = device;
    if (!presetBackup) {
        m_backupShare = 0;
        startUpload();
        return;
    }
    connect(presetBackup, &PresetBackup::downloadFinished, this, &FirmwareUploader::startUpload);
    connect(presetBackup, &PresetBackup::downloadFailed, this, &FirmwareUploader::onBackupFailed);
    connect(presetBackup, &PresetBackup::restoreFinished, this, &FirmwareUploader::reportDone);
    connect(presetBackup, &PresetBackup::restoreFailed, this, &FirmwareUploader::onRestoreFailed);
    connect(presetBackup, &PresetBackup::operationProgressed, this,
            &FirmwareUploader::onPresetBackupProgressed);
    setStatusMessage(tr("Backup..."), tr("Downloading presets from device..."));
    PresetListSyncer *syncer = device ? device->presetListSyncer() : nullptr;
    const PresetInfoList list = syncer ? syncer->presetList() : PresetInfoList();
    const int n = list.componentCount() > 0 ? list.listSize(0) : -1;
    const int x = (n + 1) / 10;
    // The share grows with the preset count but stays below one half, so the upload keeps a
    // positive part. For 99 presets, x = 10 and the share is 10/21, about 0.48; without a
    // component n = -1, x = 0 and the share is 0.
    m_backupShare = double(x) / (2 * x + 1);
    if (!syncer) {
        // Nothing to back the presets up from: the upload does not begin.
        qWarning() << "No preset list syncer for the preset backup";
        QTimer::singleShot(0, this, &FirmwareUploader::onBackupFailed);
        return;
    }
    presetBackup->download(syncer, PresetListSyncer::WholeDevice);
}

// Protocol version 0 takes precedence over the file's format. Without a device or command factory
// the format alone decides between downgrade and version 2.
void FirmwareUploader::startUpload()
{
    qDebug() << "Starting upload of firmware file" << m_firmwarePath;
    m_state = Uploading;
    AbstractDeviceCommandFactory *factory = m_device ? m_device->commandFactories().value(0) : nullptr;
    AbstractUploadStrategy *strategy = nullptr;
    if (factory && factory->protocolVersion() == 0)
        strategy = new V1UploadStrategy(this);
    else if (m_format == V1Image)
        strategy = new V2toV1DowngradeStrategy(this);
    else
        strategy = new V2UploadStrategy(this);
    if (m_strategy)
        m_strategy->deleteLater();
    // Stored before run(), which can fail and emit finished before it returns.
    m_strategy = strategy;
    strategy->run();
}

// Backup fills the bar's start and restore its end. With a share of 0.25, backup runs from 0 to
// 0.25 and restore from 0.75 to 1.
void FirmwareUploader::onPresetBackupProgressed(double prog)
{
    if (m_state == BackingUp)
        m_progress = m_backupShare * prog;
    else if (m_state == Finishing)
        m_progress = (prog - 1) * m_backupShare + 1;
    else {
        qCritical() << "Backup progressed (" << prog << ") in unexpected state" << m_state;
        return;
    }
    Q_EMIT transferProgressed(m_progress);
}

void FirmwareUploader::awaitDeviceReturn()
{
    m_state = Finishing;
    if (!m_followDevice) {
        reportDone();
        return;
    }
    if (m_device && m_device->isOnline()) {
        qDebug() << "Device is already online, finishing update immediately.";
        onDeviceBackOnline();
        return;
    }
    setStatusMessage(tr("Processing..."),
                     tr("%1 is busy carrying out the update. I'm waiting for it to come back online..."));
    // The version-2 strategy uses the same member for its restart wait, so an old connection is
    // cut before the member is overwritten.
    QObject::disconnect(m_deviceConnection);
    // A data change while the device is still away keeps the wait running; the timer bounds it.
    m_deviceConnection = connect(m_device, &Device::deviceDataChanged, this, [this] {
        qDebug() << "Device is back online, finishing update.";
        if (!m_device->isOnline())
            return;
        // Timer and connection both end before the restore begins: a late timeout would report the
        // device missing, and another data change would start a second restore.
        m_backOnlineTimer->stop();
        QObject::disconnect(m_deviceConnection);
        onDeviceBackOnline();
    });
    m_backOnlineTimer->start();
}

// When a restore starts, the update ends later through the backup's restoreFinished or
// restoreFailed signal; otherwise it is done at once.
void FirmwareUploader::onDeviceBackOnline()
{
    m_progress = 1 - m_backupShare;
    Q_EMIT transferProgressed(m_progress);
    if (hasBackup() && m_device && m_device->presetListSyncer()) {
        setStatusMessage(tr("Restoring Presets..."), tr("Uploading Presets back to device..."));
        m_presetBackup->restore(m_device->presetListSyncer());
        return;
    }
    reportDone();
}

void FirmwareUploader::onDeviceNotComingBack()
{
    QObject::disconnect(m_deviceConnection);
    qDebug() << m_deviceName << "is not coming back. Giving up waiting.";
    if (hasBackup())
        setStatusMessage(
            tr("Preset Restore Failed"),
            tr("<b>Error:</b> Presets on device cannot be restored. The firmware update seems to "
               "have worked, but the device cannot be found back on the network."));
    else
        setStatusMessage(tr("Device Missing"), tr("<b>Warning:</b> The firmware update seems to have worked, "
                                                  "but the device cannot be found back on the network."));
    m_status = Incomplete;
    m_state = Idle;
    Q_EMIT finished(Incomplete);
}

// Runs on the device's destroyed signal, when m_device is already null, hence the stored name in
// the messages.
void FirmwareUploader::onDeviceGone()
{
    if (m_state == Idle)
        return;
    const int state = m_state;
    // Set before the strategy is deleted: a version-1 strategy waits for its thread to end, and
    // that thread's queued finished signal must find the state Idle, so that
    // reportUploadFinished() ignores it.
    m_state = Idle;
    qWarning().noquote() << m_deviceName << "was deleted during its firmware update";
    QObject::disconnect(m_deviceConnection);
    m_backOnlineTimer->stop();
    // A late backup result would otherwise start an upload or report a second end.
    if (m_presetBackup)
        disconnect(m_presetBackup, nullptr, this, nullptr);
    // Nothing of the strategy may act any more; the requests it started end by themselves.
    delete m_strategy;
    m_strategy = nullptr;
    // Needs the state saved above, as m_state is already Idle: a deletion while Uploading gives
    // Failed, one while Finishing gives Incomplete.
    m_status = state == BackingUp ? Aborted : state == Uploading ? Failed : Incomplete;
    // Listeners are told from the event loop, not in the middle of the device's destruction.
    QTimer::singleShot(0, this, [this] {
        setStatusMessage(tr("Disappeared"),
                         tr("<b>Error:</b> %1 was removed while the update ran; its outcome is unknown."));
        Q_EMIT finished(m_status);
    });
}

void FirmwareUploader::reportDone()
{
    m_state = Idle;
    // Without following, nothing shows that the device runs the new firmware, so the strategy's
    // last message stays.
    if (m_followDevice)
        setStatusMessage(tr("Done"), tr("%1 is now up and running with the new firmware."));
    m_status = Succeeded;
    Q_EMIT finished(Succeeded);
}

// As the status is Aborted, report() goes straight to finished and no firmware is sent.
void FirmwareUploader::onBackupFailed()
{
    m_state = Idle;
    setStatusMessage(tr("Preset Backup Fail"), tr("<b>Error:</b> Securing presets from device failed."));
    m_status = Aborted;
    report();
}

void FirmwareUploader::onRestoreFailed()
{
    m_state = Idle;
    setStatusMessage(
        tr("Preset Restore Fail"),
        tr("<b>Error:</b> The firmware update worked, but not all Presets on %1 could be restored."));
    m_status = Incomplete;
    report();
}

void FirmwareUploader::reportUploadFinished()
{
    // The version-1 server's thread may end after the upload was given up.
    if (m_state == Uploading)
        report();
}

// Bytes 0 to 3 hold the family tag and 4 to 7 the format tag: ")WUN)FWU" gives Fwu and WUN. An
// unlisted family tag that starts with ')' still gets its format, with family Other. Without these
// tags the magic at byte 32 decides; in a shorter header that slice is empty or cut and cannot
// match.
FirmwareUploader::Identity FirmwareUploader::identifyHeader(const QByteArray &header)
{
    Identity id;
    const QByteArray h = header.left(HeaderSize);
    if (h.size() < TagHeaderSize) {
        qCritical() << "Firmware file way too small:" << h.size();
        return id;
    }
    const QByteArray formatTag = h.mid(4, 4);
    if (h.at(0) == ')' && (formatTag == ")FWU" || formatTag == ")FWE")) {
        id.format = formatTag == ")FWE" ? Fwe : Fwu;
        for (int f = QIB; f <= CME; ++f)
            if (h.startsWith(familyTags[f])) {
                id.family = f;
                break;
            }
        return id;
    }
    if (h.mid(32, 4) == v1Magic) {
        id.format = V1Image;
        // Slices cut to the header: two empty ones are equal, slices of different lengths differ.
        id.family = h.mid(128, 4) == h.mid(132, 4) ? QIB : WUN;
        return id;
    }
    qWarning() << "No magic header found, file remains unidentified.";
    return id;
}

void FirmwareUploader::identifyFirmware(const QString &path)
{
    m_firmwarePath = path;
    // Reset first, so that a file that cannot be opened does not keep the previous file's format
    // and family.
    m_format = Unidentified;
    m_family = Other;
    QFile file(path);
    QString why;
    if (!openOutsideFile(file, maxFirmwareFileBytes, &why)) {
        qCritical().noquote() << "Firmware" << path << "could not be opened:" << why;
        return;
    }
    const Identity id = identifyHeader(file.read(HeaderSize));
    m_format = id.format;
    m_family = id.family;
}

int FirmwareUploader::identifyFile(const QString &path)
{
    // Identifying does not touch the repository, so null will do here.
    FirmwareUploader uploader(QString(), nullptr);
    uploader.identifyFirmware(path);
    return uploader.format();
}

bool FirmwareUploader::copyWithoutHeader(const QString &source, const QString &target)
{
    QByteArray whole;
    if (!tryReadOutsideFile(source, maxFirmwareFileBytes, &whole))
        return false;
    const QByteArray rest = whole.mid(TagHeaderSize);
    if (rest.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(); an earlier
    // return drops the data and leaves the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(rest) != rest.size() || !out.commit()) {
        qWarning() << "Could not write" << target << ":" << out.errorString();
        return false;
    }
    return true;
}

QString FirmwareUploader::firmwareFileName() const
{
    return QFileInfo(m_firmwarePath).fileName();
}

} // namespace Ost
