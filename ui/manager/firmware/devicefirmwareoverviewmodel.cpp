/*
 * Presents the devices of a source table with columns for installed firmware, latest firmware and
 * update status, and runs firmware updates on them. Rows match the source one to one, and the
 * first two columns are read from it, while the others are computed on request from the device,
 * the repository and the device's uploader. Writing to a row through setData() creates that
 * uploader, which is kept after it ends so that its result can still be shown. Updates run side by
 * side, except those needing the V1 server, which take turns through a single running slot and a
 * waiting list. Uploader signals come back as dataChanged for the status column.
 */
#include "ui/manager/firmware/devicefirmwareoverviewmodel.h"

#include "core/device/devices/directlyconnecteddevice.h"
#include "core/device/firmware/firmwareuploader.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/transport/tftpserver.h"
#include "logic/look/itemroles.h"
#include "logic/persistence/firmwarerepositoryuniversal.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"
#include "ui/manager/firmware/firmwareupdateuihelper.h"
#include "ui/manager/table/abstractdeviceoverviewmodel.h"

#include <QBrush>
#include <QDebug>

#include <mutex>
#include <stdexcept>

namespace {

// Stands for "no version known". All parts are negative, so isInvalidVersion() recognises it and
// toolTip() reports the firmware as unknown.
const Ost::FirmwareVersionNumber noFirmware(-1, -1, -1, -1);

// One negative part is enough: 1.0.-1.0 is as invalid as the marker above.
bool isInvalidVersion(const Ost::FirmwareVersionNumber &v)
{
    return v.major < 0 || v.minor < 0 || v.patch < 0 || v.build < 0;
}

// Makes the types known to Qt's meta-type system by name at run time, as queued signal arguments
// need. Every model constructed calls this, and call_once lets the registration run only the first
// time.
void registerOverviewTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Ost::DirectlyConnectedDevice *>("Ost::DirectlyConnectedDevice*");
        qRegisterMetaType<Ost::FirmwareVersionNumber>("Ost::FirmwareVersionNumber");
    });
}

} // namespace

DeviceFirmwareOverviewModel::DeviceFirmwareOverviewModel(Tav::AbstractDeviceOverviewModel *source,
                                                         Tav::FirmwareRepositoryUniversal *repository,
                                                         bool offerUpdates, QObject *parent)
    : QAbstractProxyModel(parent), m_source(source), m_repository(repository), m_offerUpdates(offerUpdates),
      m_tftpPort(Ost::Tftp::ServerPort)
{
    registerOverviewTypes();
    QAbstractProxyModel::setSourceModel(source);
    // Row changes are relayed in begin/end pairs. rowCount() reads straight from the source, so
    // the begin call has to come from the "about to" signal, while the old count still holds, and
    // the end call after the change. Row numbers pass unchanged because the proxy neither sorts
    // nor filters.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // The change is widened to all columns, since the firmware and status cells depend on the same
    // device but have no source column that could announce them.
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles) {
                Q_EMIT dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), ColumnCount - 1), roles);
            });
}

DeviceFirmwareOverviewModel::~DeviceFirmwareOverviewModel()
{
    // The model owns the uploaders. Each is disconnected before deletion so that a signal sent
    // while it goes down cannot reach the lambdas, which would use a model that is itself being
    // destroyed.
    for (Ost::FirmwareUploader *uploader : qAsConst(m_uploaders)) {
        disconnect(uploader, nullptr, this, nullptr);
        delete uploader;
    }
}

// Gives null for a row outside the table and also when the source throws out_of_range, so callers
// need only one null check.
Ost::Device *DeviceFirmwareOverviewModel::deviceOf(int row) const
{
    if (row < 0 || row >= m_source->rowCount())
        return nullptr;
    try {
        return m_source->deviceAt(row);
    } catch (const std::out_of_range &) {
        return nullptr;
    }
}

Ost::DirectlyConnectedDevice *DeviceFirmwareOverviewModel::directDeviceOf(int row) const
{
    // The cast yields null both for a missing device and for one that is not directly connected.
    return qobject_cast<Ost::DirectlyConnectedDevice *>(deviceOf(row));
}

QModelIndex DeviceFirmwareOverviewModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex DeviceFirmwareOverviewModel::parent(const QModelIndex &) const
{
    return {};
}

int DeviceFirmwareOverviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->rowCount();
}

int DeviceFirmwareOverviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QModelIndex DeviceFirmwareOverviewModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // Only columns 0 and 1 have a counterpart in the source. Row 3, column 4 therefore maps to an
    // invalid index, and mapFromSource() applies the same limit in the other direction.
    if (!proxyIndex.isValid() || proxyIndex.column() > 1)
        return {};
    return m_source->index(proxyIndex.row(), proxyIndex.column());
}

QModelIndex DeviceFirmwareOverviewModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.column() > 1)
        return {};
    return index(sourceIndex.row(), sourceIndex.column());
}

Ost::FirmwareVersionNumber DeviceFirmwareOverviewModel::latestFirmwareVersion(int row) const
{
    Ost::Device *device = deviceOf(row);
    if (!device)
        return noFirmware;
    const Ost::DeviceData data = device->deviceData();
    const bool serial = device->connectionInfo().hasSerialPort();
    // Such devices cannot be brought to newer firmware automatically.
    if (expectedFirmwareFamily(data, serial) == Ost::FirmwareUploader::KYR &&
        device->firmwareVersion() < Ost::FirmwareVersionNumber(1, 0, 2, 0))
        return noFirmware;
    return m_repository ? m_repository->latestFirmwareVersion(data) : noFirmware;
}

bool DeviceFirmwareOverviewModel::isWaiting(const Ost::DirectlyConnectedDevice *device) const
{
    // The list holds non-const pointers, so the cast is needed for the lookup; the device is only
    // compared, not changed.
    return m_v1Waiting.contains(const_cast<Ost::DirectlyConnectedDevice *>(device));
}

DeviceFirmwareOverviewModel::UpdateStatus DeviceFirmwareOverviewModel::updateStatus(int row) const
{
    const Ost::DirectlyConnectedDevice *device = directDeviceOf(row);
    const Ost::FirmwareUploader *uploader = device ? m_uploaders.value(device) : nullptr;
    if (!uploader)
        return NotStarted;
    // Has to come before the state check: a queued uploader has not been started, so its idle
    // state would otherwise be taken for an ended update.
    if (isWaiting(device))
        return Running;
    switch (uploader->state()) {
    case Ost::FirmwareUploader::BackingUp:
    case Ost::FirmwareUploader::Uploading:
    case Ost::FirmwareUploader::Finishing:
        return Running;
    // With waiting devices already handled, idle here means the update has ended, and the
    // uploader's status tells success from failure.
    case Ost::FirmwareUploader::Idle:
        return uploader->status() == Ost::FirmwareUploader::Succeeded ? Succeeded : Failed;
    default:
        return Failed;
    }
}

bool DeviceFirmwareOverviewModel::isUpdateRunning() const
{
    // Queued devices count as running even though their uploaders have not started yet.
    if (!m_v1Waiting.isEmpty())
        return true;
    for (const Ost::FirmwareUploader *uploader : m_uploaders)
        if (uploader->state() != Ost::FirmwareUploader::Idle)
            return true;
    return false;
}

QVariant DeviceFirmwareOverviewModel::toolTip(const Ost::FirmwareVersionNumber &d,
                                              const Ost::FirmwareVersionNumber &l) const
{
    if (isInvalidVersion(l))
        return tr("Firmware unknown");
    if (l < d)
        return m_offerUpdates
                   ? tr("The firmware provided by this software package is older than the one found "
                        "on the device. Select to downgrade.")
                   : tr("Firmware on device is newer than the one provided with this software");
    if (l == d)
        return m_offerUpdates
                   ? tr("The device has already installed the same firmware as delivered with this "
                        "software. Select to reinstall it.")
                   : tr("Firmware on device is up-to-date");
    return m_offerUpdates ? tr("The device can be upgraded to firmware version %1").arg(l.toDisplayString())
                          : tr("Firmware on device is out-of-date");
}

QVariant DeviceFirmwareOverviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row(), column = index.column();
    Ost::Device *device = deviceOf(row);
    auto *direct = qobject_cast<Ost::DirectlyConnectedDevice *>(device);
    // The two roles for device and status are answered before the columns are told apart, so they
    // work on any cell of the row. The device is null if it is not directly connected.
    if (role == FwDeviceRole)
        return QVariant::fromValue(direct);
    if (role == FwStatusRole)
        return int(updateStatus(row));
    // The source is not asked for this model's own sort role; its display text serves as the sort
    // key instead.
    if (column <= 1)
        return m_source->index(row, column).data(role == FwSortRole ? int(Qt::DisplayRole) : role);

    const Ost::FirmwareUploader *uploader = direct ? m_uploaders.value(direct) : nullptr;
    const Ost::FirmwareVersionNumber d = device ? device->firmwareVersion() : noFirmware;
    // The repository is asked here only for column 3. Other cells that need the latest version
    // look it up themselves, so l must not be used for them.
    const Ost::FirmwareVersionNumber l = column == 3 ? latestFirmwareVersion(row) : noFirmware;
    auto shown = [&]() -> QVariant {
        if (column == 2)
            return d.toDisplayString();
        if (column == 3)
            return latestFirmwareVersion(row).toDisplayString();
        if (!device)
            return {};
        if (!uploader)
            return device->isOnline() ? tr("Ready") : tr("Offline");
        // Checked before the uploader's own title, which knows nothing of the queue.
        if (isWaiting(direct))
            return tr("Waiting...");
        return uploader->statusTitle();
    };
    switch (role) {
    case Qt::DisplayRole:
        return shown();
    // Versions sort by toWord() and not by their text, where 1.10 would come before 1.9.
    case FwSortRole:
        if (column == 2)
            return d.toWord();
        if (column == 3)
            return l.toWord();
        return shown();
    case FwVersionRole:
        if (column == 2)
            return QVariant::fromValue(d);
        if (column == 3)
            return QVariant::fromValue(l);
        return {};
    case Qt::ToolTipRole:
        if (column == 4)
            return uploader ? QVariant(m_lastLog.value(direct)) : QVariant();
        return toolTip(d, latestFirmwareVersion(row));
    case Qt::ForegroundRole: {
        const GlobalStyleParams *style = GlobalStyleParams::instance();
        if (column == 4) {
            const UpdateStatus status = updateStatus(row);
            if (status == Failed)
                return QBrush(style->alertFontColor());
            if (status == Running)
                return QBrush(style->semiAlertFontColor());
            return {};
        }
        const Ost::FirmwareVersionNumber latest = latestFirmwareVersion(row);
        if (latest < d)
            return QBrush(style->alertFontColor());
        if (latest == d)
            return QBrush(style->tableFontColourWeak());
        return {};
    }
    case Qt::SizeHintRole:
        return OstGui::itemSizeForChars(column == 4 ? 20 : 15);
    case OstGui::ProgressRole:
        // The value -1.0 means there is no progress to show: no uploader, one still queued, or one
        // that has ended.
        return uploader && uploader->state() != Ost::FirmwareUploader::Idle ? uploader->progress() : -1.0;
    default:
        return {};
    }
}

QVariant DeviceFirmwareOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // Both arrays are indexed by column and must keep one entry per column in column order.
    // QT_TR_NOOP only marks the strings for translation; tr() translates them at each call.
    static const char *const titles[] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Type"),
                                         QT_TR_NOOP("Device Firmware"), QT_TR_NOOP("Latest Firmware"),
                                         QT_TR_NOOP("Status")};
    static const char *const tips[] = {QT_TR_NOOP("Name of device"), QT_TR_NOOP("Type or model of device"),
                                       QT_TR_NOOP("Firmware currently installed on device"),
                                       QT_TR_NOOP("Latest firmware delivered with this software package"),
                                       QT_TR_NOOP("Current update status")};
    if (role == Qt::DisplayRole)
        return tr(titles[section]);
    if (role == Qt::ToolTipRole)
        return tr(tips[section]);
    return {};
}

Qt::ItemFlags DeviceFirmwareOverviewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Ost::Device *device = deviceOf(index.row());
    // Online rows can be selected only until the first uploader exists. onFinished() leaves the
    // uploaders in place, so the end of an update does not make rows selectable again. For offline
    // devices just the status cell stays enabled.
    if (device && device->isOnline())
        return m_uploaders.isEmpty() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    return index.column() == 4 ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Starts an update instead of storing a value. The value is the firmware file path, and an empty
// one selects the repository's file for this device. Column and role are ignored, and true is
// returned even if startUpdate() turns the request down because the device already has an
// uploader.
bool DeviceFirmwareOverviewModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (!index.isValid())
        return false;
    Ost::DirectlyConnectedDevice *device = directDeviceOf(index.row());
    // Only directly connected devices take firmware.
    if (!device)
        return false;
    const QString text = value.toString();
    const QString path =
        text.isEmpty() && m_repository ? m_repository->firmwareFilePath(device->deviceData()) : text;
    startUpdate(device, path);
    return true;
}

// True if the command factory found under 0 speaks protocol version 0, or if the file is a V1
// image. The second test needs a file that the uploader has already identified.
bool DeviceFirmwareOverviewModel::usesV1Server(const Ost::DirectlyConnectedDevice *device,
                                               const Ost::FirmwareUploader *uploader) const
{
    const Ost::AbstractDeviceCommandFactory *factory = device->commandFactories().value(0);
    return (factory && factory->protocolVersion() == 0) ||
           uploader->format() == Ost::FirmwareUploader::V1Image;
}

void DeviceFirmwareOverviewModel::startUpdate(Ost::DirectlyConnectedDevice *device, const QString &path)
{
    if (!device)
        return;
    // An ended update keeps its entry too, so a device is not updated a second time while that
    // entry exists.
    if (m_uploaders.contains(device)) {
        qDebug().noquote() << "FWU already started on" << device->toString();
        return;
    }
    qDebug().noquote() << "Starting FWU on" << device->toString();
    // Must be read before the insert below, after which the map is no longer empty.
    const bool first = m_uploaders.isEmpty();
    auto *uploader = new Ost::FirmwareUploader(QStringLiteral("batch_tftp_tmp"), m_repository);
    uploader->setTimeout(m_uploadTimeoutMs);
    uploader->setTftpPort(m_tftpPort);
    // Has to precede usesV1Server(), which asks the uploader for its format.
    uploader->identifyFirmware(path);
    m_uploaders.insert(device, uploader);
    const QString name = device->name();
    connect(uploader, &Ost::FirmwareUploader::finished, this, [this, device, name](int status) {
        qDebug().noquote() << "Finished FWU on" << name << ":" << status;
        onFinished(device, status);
    });
    connect(uploader, &Ost::FirmwareUploader::logOutputAvailable, this,
            [this, device, name](const QString &text) {
                qDebug().noquote() << name << ":" << text;
                m_lastLog.insert(device, text);
                statusChanged(device);
            });
    connect(uploader, &Ost::FirmwareUploader::transferProgressed, this,
            [this, device] { statusChanged(device); });
    // Only one V1 update runs at a time; all others begin at once. If A and B need the V1 server
    // and C does not, A and C begin now and B waits until A has finished.
    if (usesV1Server(device, uploader) && m_v1Running)
        m_v1Waiting.append(device);
    else
        begin(device);
    // Rows stop being selectable once the batch has begun.
    if (first && rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    else
        statusChanged(device);
}

void DeviceFirmwareOverviewModel::begin(Ost::DirectlyConnectedDevice *device)
{
    Ost::FirmwareUploader *uploader = m_uploaders.value(device);
    // The slot is taken before start(), so that a finish reported from within start() would still
    // be recognised by onFinished() and pass the turn on.
    if (usesV1Server(device, uploader))
        m_v1Running = device;
    uploader->start(device, nullptr, true);
}

void DeviceFirmwareOverviewModel::onFinished(Ost::DirectlyConnectedDevice *device, int)
{
    // The turn passes on whether the update succeeded or failed. The slot is cleared before
    // begin(), which fills it again for the next device; clearing it afterwards would lose that
    // entry. takeFirst() also removes the device from the queue, so it no longer shows as waiting.
    if (device == m_v1Running) {
        m_v1Running = nullptr;
        if (!m_v1Waiting.isEmpty())
            begin(m_v1Waiting.takeFirst());
    }
    statusChanged(device);
    // Sent once per finished device, not once per batch; isUpdateRunning() tells whether others
    // are still busy.
    Q_EMIT fwUpdateFinished();
}

void DeviceFirmwareOverviewModel::statusChanged(const Ost::DirectlyConnectedDevice *device)
{
    // The row is looked up each time because rows may have shifted since the update began. A
    // negative row means the source does not list the device, and then there is no cell to
    // refresh.
    const int row = m_source->rowOf(device);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 4), index(row, 4));
}
