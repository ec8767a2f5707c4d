#pragma once

// The firmware state of every device of the device table and the firmware updates of one batch: one uploader
// per device, kept until the model goes. Version-2 uploads run side by side; uploads through the version-1
// TFTP server (fixed port of the local address) run one after another, in the order of their starts. GUI
// thread.

#include "core/preset/firmwareversionnumber.h"

#include <QAbstractProxyModel>
#include <QHash>
#include <QList>
#include <QString>

namespace Ost {
class Device;
class DirectlyConnectedDevice;
class FirmwareUploader;
} // namespace Ost

namespace Tav {
class AbstractDeviceOverviewModel;
class FirmwareRepositoryUniversal;
} // namespace Tav

class DeviceFirmwareOverviewModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    enum Role
    {
        FwDeviceRole = 320,  // Ost::DirectlyConnectedDevice*, null for other devices
        FwStartRole = 321,   // written only: a firmware path, empty for the repository's file
        FwStatusRole = 322,  // UpdateStatus as int
        FwVersionRole = 323, // Ost::FirmwareVersionNumber of columns 2 and 3
        FwSortRole = 324     // display text, the version word in columns 2 and 3
    };

    enum UpdateStatus
    {
        NotStarted = 0,
        Failed = 1,
        Succeeded = 2,
        Running = 3
    };
    Q_ENUM(UpdateStatus)

    static constexpr int ColumnCount = 5;
    static constexpr int DefaultUploadTimeoutMs = 60000;

    // Neither the source nor the repository is owned; both outlive the model.
    DeviceFirmwareOverviewModel(Tav::AbstractDeviceOverviewModel *source,
                                Tav::FirmwareRepositoryUniversal *repository, bool offerUpdates,
                                QObject *parent = nullptr);
    ~DeviceFirmwareOverviewModel() override;

    // For uploads started afterwards: the wait for a device's return, ms, and the version-1 server's port.
    void setUploadTimeout(int ms) { m_uploadTimeoutMs = ms; }
    int uploadTimeout() const { return m_uploadTimeoutMs; }
    void setTftpPort(quint16 port) { m_tftpPort = port; }
    quint16 tftpPort() const { return m_tftpPort; }

    Ost::FirmwareVersionNumber latestFirmwareVersion(int row) const;
    UpdateStatus updateStatus(int row) const;
    // Any upload of the batch busy or waiting for its turn.
    bool isUpdateRunning() const;
    // A device keeps its first upload; a second start changes nothing.
    void startUpdate(Ost::DirectlyConnectedDevice *device, const QString &path);
    Ost::FirmwareUploader *uploaderOf(const Ost::DirectlyConnectedDevice *device) const
    {
        return m_uploaders.value(device);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // Each time one upload of the batch has finished.
    void fwUpdateFinished();

private:
    Ost::Device *deviceOf(int row) const;
    Ost::DirectlyConnectedDevice *directDeviceOf(int row) const;
    bool isWaiting(const Ost::DirectlyConnectedDevice *device) const;
    bool usesV1Server(const Ost::DirectlyConnectedDevice *device,
                      const Ost::FirmwareUploader *uploader) const;
    void begin(Ost::DirectlyConnectedDevice *device);
    void onFinished(Ost::DirectlyConnectedDevice *device, int status);
    void statusChanged(const Ost::DirectlyConnectedDevice *device);
    QVariant toolTip(const Ost::FirmwareVersionNumber &device,
                     const Ost::FirmwareVersionNumber &latest) const;

    Tav::AbstractDeviceOverviewModel *m_source;
    Tav::FirmwareRepositoryUniversal *m_repository;
    bool m_offerUpdates;
    QHash<const Ost::DirectlyConnectedDevice *, Ost::FirmwareUploader *> m_uploaders;
    QHash<const Ost::DirectlyConnectedDevice *, QString> m_lastLog;
    // Version-1 uploads in the order of their starts, waiting for the server.
    QList<Ost::DirectlyConnectedDevice *> m_v1Waiting;
    Ost::DirectlyConnectedDevice *m_v1Running = nullptr;
    int m_uploadTimeoutMs = DefaultUploadTimeoutMs;
    quint16 m_tftpPort;
};
