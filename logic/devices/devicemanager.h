#pragma once

// Finds the devices on the network and on serial ports, initialises them and keeps one device object per
// device for the whole run, each with its companions: sync manager, resource state, notification processor
// and, once asked for, its user-preset list model. GUI thread.

#include "core/device/requests/basicrequest.h"
#include "logic/devices/syncinterest.h"
#include "logic/devices/syncmanageramp.h"

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace Ost {
class BinaryConverter;
class ConnectionInfo;
class Device;
class DeviceConfigRepo;
class DeviceData;
class DirectlyConnectedDevice;
class IpDataExchanger;
class RetrieveDeviceDataRequest;
class SlipDataExchanger;
class V2DeviceCommandFactory;
class DdeList;
} // namespace Ost

namespace Tav {

class AbstractSyncManager;
class DeviceResourceState;
class SyncManagerBase;
class UserPresetListModel;

class DeviceManager : public QObject
{
    Q_OBJECT
public:
    // A heard device whose device-data query fails is asked again after RetryIntervalMs, each further wait
    // twice the last up to RetryCeilingMs; after MaxFailedQueries failures it is dropped until heard anew.
    static constexpr int RetryIntervalMs = 3000;
    static constexpr int RetryCeilingMs = 48000;
    static constexpr int MaxFailedQueries = 8;
    // Heard devices not yet initialised, per sender address; the oldest goes for a new one.
    static constexpr int MaxUninitializedPerAddress = 4;
    // The first sequence number of the manager's own command factory (serial port queries).
    static constexpr quint16 FirstSequenceNumber = 5000;

    // Makes the user-preset list model of a device: (sync manager, repository, parent). The manager window
    // installs it, because the model lives in a library above this one.
    using UserPresetModelFactory =
        std::function<UserPresetListModel *(SyncManagerBase *, Ost::DeviceConfigRepo *, QObject *)>;

    // The repository is not owned and outlives the manager. The IP exchanger serves the interface of
    // localAddress (a null address: every broadcast-capable interface); nothing is sent before initIpPolling.
    DeviceManager(Ost::DeviceConfigRepo *repository, const QHostAddress &localAddress,
                  QObject *parent = nullptr);
    // The same with the exchanger's device port and poll interval (ms) given, for devices on test ports.
    DeviceManager(Ost::DeviceConfigRepo *repository, const QHostAddress &localAddress, quint16 devicePort,
                  int pollIntervalMs, QObject *parent = nullptr);
    ~DeviceManager() override;

    // Connects the IP exchanger's reports and starts its poll. Called once.
    void initIpPolling();

    // Registers a device: its sync manager by device type, its resource state where supported, then
    // deviceFound. Demo devices come this way too; the device is not owned.
    void addDevice(Ost::Device *device);
    // Asks whatever is on the serial port (its system location) for its device data. The request is started
    // and deletes itself; deviceInitFailed reports its failure.
    Ost::RetrieveDeviceDataRequest *queryDeviceOnPort(const QString &portLocation);
    bool isConnectionBusy(const Ost::ConnectionInfo &connection) const;
    // Null when the device has none.
    AbstractSyncManager *syncManagerForDevice(Ost::Device *device) const;
    DeviceResourceState *resourceStateForDevice(Ost::Device *device) const;
    // Made once per device through the factory and kept (child of the manager); null for a device without a
    // sync manager, or while no factory is set.
    UserPresetListModel *userPresetListModel(Ost::Device *device);
    void setUserPresetModelFactory(UserPresetModelFactory factory);
    Ost::SlipDataExchanger *slipDataExchanger() const { return m_slip; }
    Ost::IpDataExchanger *ipDataExchanger() const { return m_ip; }
    // Wait before a failed device-data query of a heard device is first repeated, and the longest wait, ms;
    // RetryIntervalMs and RetryCeilingMs by default.
    void setRetryInterval(int ms) { m_retryIntervalMs = ms; }
    void setRetryCeiling(int ms) { m_retryCeilingMs = ms; }
    // Failed queries after which a heard device is dropped; MaxFailedQueries by default.
    void setMaxFailedQueries(int count) { m_maxFailedQueries = count; }

public Q_SLOTS:
    void stopConnectionPulses();

Q_SIGNALS:
    void deviceFound(Ost::Device *device);
    void syncFailed(Ost::Device *device, Tav::SyncFail errorCode, Ost::BasicRequest::FailureReason reason);
    void activeSerialPortsChanged();
    void deviceInitFailed(QString portLocation);
    void portBusyStateChanged(QString portLocation);

private Q_SLOTS:
    void registerNewProtocol(QHostAddress ip, uint uniqueId, int version);
    void onlineStateChanged(QHostAddress ip, uint uniqueId, int version, bool online);

protected:
    // What a finished or failed device-data query hands in; the queries' own signals end here.
    void initNetworkDevice(quint32 uniqueId, const Ost::DeviceData &data, const Ost::DdeList &extensions);
    void retryNetworkDevice(quint32 uniqueId, const QHostAddress &target);
    void initSerialDevice(const QString &portLocation, quint32 uniqueId, const Ost::DeviceData &data,
                          const Ost::DdeList &extensions);

private:
    void prepareDevice(const QHostAddress &ip, quint32 uniqueId);
    void relocateDevice(const QHostAddress &ip, quint32 uniqueId);
    // Moves an offline device to an address that claims it and still answers: the first such claimant when
    // nobody holds its connection; when an update or upload holds it, the one claimant that answers, once
    // the device data there carry the device's serial number.
    void moveIfHeardElsewhere(Ost::Device *device);
    void moveDevice(Ost::DirectlyConnectedDevice *device, const QHostAddress &ip);
    void addClaimant(Ost::DirectlyConnectedDevice *device, const QHostAddress &ip);
    void dropClaimant(Ost::Device *device, const QHostAddress &ip);
    // Whether the address's engine is online with the id.
    bool answersFor(const QHostAddress &ip, quint32 uniqueId) const;
    QList<QHostAddress> answeringClaimants(Ost::Device *device) const;
    // For a held, offline device: asks the one answering claimant for its device data.
    void checkHeldClaim(Ost::DirectlyConnectedDevice *device);
    void onClaimChecked(Ost::DirectlyConnectedDevice *device, const QHostAddress &ip,
                        Ost::RetrieveDeviceDataRequest *request, bool finished);
    void dropClaimCheck(Ost::Device *device);
    // The IP exchanger keeps the addresses of initialised network devices, and forgets the others once
    // silent.
    void updateKeptAddresses();
    void queryDeviceData(Ost::DirectlyConnectedDevice *device);
    // The count the data claim, at least 1.
    int checkedComponentCount(quint32 uniqueId, const Ost::DeviceData &data) const;
    // Initialises the device, gives it its notification processor and registers it.
    void completeDevice(Ost::DirectlyConnectedDevice *device, const Ost::DeviceData &data,
                        const Ost::DdeList &extensions, int componentCount);
    void dropRetryTimer(Ost::Device *device);
    // The wait before the next query after that many failures.
    int retryInterval(int failures) const;
    // Takes a heard device out of the manager, aborts its query and deletes it later.
    void dropUninitializedDevice(Ost::DirectlyConnectedDevice *device, const QString &why);
    // Makes room for one more heard device at the address (keep: one already counted there).
    void boundUninitializedAt(const QHostAddress &ip, Ost::DirectlyConnectedDevice *keep);

    Ost::DeviceConfigRepo *m_repository;
    Ost::BinaryConverter *m_converter;
    std::unique_ptr<Ost::V2DeviceCommandFactory> m_factory;
    Ost::SlipDataExchanger *m_slip;
    Ost::IpDataExchanger *m_ip;
    QMap<quint32, Ost::DirectlyConnectedDevice *> m_uninitializedDevices;
    QMap<quint32, Ost::DirectlyConnectedDevice *> m_devices;
    QMap<Ost::Device *, QTimer *> m_retryTimers;
    // What the manager keeps of a heard device until it is initialised or dropped.
    struct Heard
    {
        quint64 order = 0;
        int failedQueries = 0;
        QPointer<Ost::RetrieveDeviceDataRequest> query;
    };
    QHash<Ost::Device *, Heard> m_heard;
    // The same devices by the address they were last heard under.
    QMultiHash<QHostAddress, Ost::DirectlyConnectedDevice *> m_heardAt;
    Heard takeHeard(Ost::DirectlyConnectedDevice *device);
    quint64 m_heardCount = 0;
    QHash<Ost::Device *, AbstractSyncManager *> m_syncManagers;
    QHash<Ost::Device *, DeviceResourceState *> m_resourceStates;
    QHash<Ost::Device *, UserPresetListModel *> m_userPresetModels;
    std::vector<SyncInterest> m_interests;
    QMap<Ost::Device *, QString> m_serialPorts;
    // Other addresses that claim an initialised device while the device still answers where it is (or its
    // connection is held), in the order they claimed, each named once; a claimant leaves when it falls
    // silent.
    QHash<Ost::Device *, QList<QHostAddress>> m_claimants;
    // The check of a held device's one answering claimant: its device-data query, its failures, and whether
    // the claimant's serial number was found to differ.
    struct ClaimCheck
    {
        QHostAddress address;
        QPointer<Ost::RetrieveDeviceDataRequest> query;
        int failures = 0;
        bool refused = false;
    };
    QHash<Ost::Device *, ClaimCheck> m_claimChecks;
    UserPresetModelFactory m_userPresetModelFactory;
    int m_retryIntervalMs = RetryIntervalMs;
    int m_retryCeilingMs = RetryCeilingMs;
    int m_maxFailedQueries = MaxFailedQueries;
};

} // namespace Tav
