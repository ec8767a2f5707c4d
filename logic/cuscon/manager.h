#pragma once

// The owner of the custom controllers that the devices hold: one per manager window. It reads the controller
// list of every device that supports custom controllers whenever the list may have changed or the device
// comes online, retries reads the device was too busy for or that timed out, and keeps one syncer per
// controller id, telling it which devices list the id. GUI thread.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace Ost {
class Device;
class RetrieveCusconListRequest;
} // namespace Ost

namespace Tav {
class DCRUniversal;
class DeviceManager;
} // namespace Tav

namespace Tav::Cus {

class DeviceSyncer;

class Manager : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultRetryIntervalMs = 5000;
    // Failures in a row after which a device's list is no longer retried.
    static constexpr int MaxRetries = 10;

    // Neither the device manager nor the repository is owned; both outlive the manager. GUI thread.
    Manager(Tav::DeviceManager *deviceManager, const Tav::DCRUniversal *repository,
            QObject *parent = nullptr);
    ~Manager() override;

    // Reads the device's list now, whatever the firmware gate says.
    void requestCusConList(Ost::Device *device);
    // True for a device past the firmware gate, whose list is read on the device's own triggers; the lists
    // of other devices are read only when asked for.
    bool follows(Ost::Device *device) const { return m_followed.contains(device); }
    void requestCusConLists(const QSet<Ost::Device *> &devices);
    // Null for an id without a syncer, and for one whose syncer has ended (Erased) but is not yet deleted.
    DeviceSyncer *syncer(const QByteArray &cusConId) const;
    // The ids the device listed last, in list order.
    QList<QByteArray> cusConIds(Ost::Device *device) const { return m_cusConIds.value(device); }
    // Failures counted for the device's next retry; 0 when it is not retried.
    int retryCount(Ost::Device *device) const { return m_retryCounts.value(device); }

    void setRetryInterval(int ms) { m_retryTimer.setInterval(ms); }
    int retryInterval() const { return m_retryTimer.interval(); }

public Q_SLOTS:
    // Reads again the list of every online device whose last read failed in a way that is retried.
    void retryLists();

Q_SIGNALS:
    void cusConFound(QByteArray cusConId);
    void cusConRemoved(QByteArray cusConId);
    void receivedListFromDevice(Ost::Device *device);

private:
    void onDeviceFound(Ost::Device *device);
    void onListReceived(Ost::RetrieveCusconListRequest *request, Ost::Device *device);
    void onListFailed(Ost::RetrieveCusconListRequest *request, Ost::Device *device, int reason);
    DeviceSyncer *syncerForEntry(const QByteArray &entry);
    void forget(const QByteArray &id, const DeviceSyncer *syncer);
    void forgetWhenDestroyed(Ost::Device *device);

    Tav::DeviceManager *m_deviceManager;
    const Tav::DCRUniversal *m_repository;
    QHash<Ost::Device *, int> m_retryCounts;
    QHash<QByteArray, DeviceSyncer *> m_syncers;
    QHash<Ost::Device *, QList<QByteArray>> m_cusConIds;
    QSet<Ost::Device *> m_followed;
    // Every device the manager holds anything of, followed or only asked for.
    QSet<Ost::Device *> m_known;
    QTimer m_retryTimer;
};

// The id of a 64-byte controller list entry: bytes 7-29 up to the first zero byte.
QByteArray cusConIdOfEntry(const QByteArray &entry);

} // namespace Tav::Cus
