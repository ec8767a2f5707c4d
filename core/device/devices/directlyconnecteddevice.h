#pragma once

#include "core/device/devices/device.h"
#include "core/device/devices/livecmd.h"
#include "core/device/protocol/basicheader.h"
#include "core/device/transport/devicecommunicator.h"

#include <QPointer>

#include <memory>

namespace Ost {

class DeviceNotificationProcessor;
class RetrieveDeviceDataRequest;

// The decoded payload of a preset-recall notification (and of a V2 active-preset answer).
struct PresetRecall
{
    enum Error
    {
        None,
        TooSmall,
        BanksTooSmall
    };
    Error error = None;
    int size = 0;
    PresetInfoList::Index index;
    PresetInfoList::Index baseIndex;
    bool dirty = false;
};
PresetRecall readPresetRecall(const QByteArray &payload);

// A real device the program reaches itself over a serial line or the network through one communicator. It
// owns its command factory and notification processor; communicator, converter, preprocessor and syncer are
// not owned. GUI thread.
class DirectlyConnectedDevice : public Device
{
    Q_OBJECT
public:
    static constexpr int LivePresetSubmitTimeoutMs = 2000;

    DirectlyConnectedDevice(DeviceCommunicator *communicator, const ConnectionInfo &connection,
                            quint32 uniqueId, int protocolVersion, QObject *parent = nullptr);
    ~DirectlyConnectedDevice() override;

    // With more than one component the data of every component is read at once.
    void init(const DeviceData &data, BinaryConverter *converter, AbstractPresetPreprocessor *preprocessor,
              int componentCount, const DdeList &extensions, PresetListSyncer *syncer);
    void setDeviceData(const DeviceData &data, const DdeList &extensions, int componentCount);
    void setConnection(const ConnectionInfo &connection, int protocolVersion);
    void setCommunicator(DeviceCommunicator *communicator);
    void setOnline(bool online);
    void setNotificationProcessor(DeviceNotificationProcessor *processor);
    int protocolVersion() const;

    ConnectionInfo connectionInfo() const override { return m_connection; }
    DeviceData deviceData() const override { return m_deviceData; }
    DdeList deviceDataExtensions() const override { return m_extensions; }
    QBitArray onlineStates() const override { return QBitArray(1, m_online); }
    int componentCount() const override { return m_componentCount; }
    QList<AbstractDeviceCommandFactory *> commandFactories() const override;
    quint32 uniqueId() const override { return m_uniqueId; }
    ActivePresetIdRequest *createActivePresetIdRequest() override;
    SubmitPresetRequest *createSubmitPresetRequest(const QVector<QByteArray> &images,
                                                   const Index &index) override;
    RetrievePresetRequest *createRetrievePresetRequest(const Index &index, int flags) override;
    SubmitDeviceDataRequest *createSubmitDeviceDataRequest(const DeviceData &data, const QByteArray &bytes,
                                                           bool raw, quint8 component) override;
    DeviceCommunicator *communicator() const override { return m_communicator; }
    void handleAncillaryNotification(const AbstractHeaderPtr &header) override;
    QByteArray deviceDataEntryForSubmission(const QByteArray &entry, int componentIndex) const override;

    AbstractDeviceCommandFactory *commandFactory() const { return m_factory.get(); }

Q_SIGNALS:
    void liveCmdGroupReceived(Ost::LiveCmdGroup liveCmds);

private:
    friend class Device;
    void connectCommunicator();
    // A message of the device: its unique id, from its connection when the communicator names one.
    bool isOwnMessage(const BasicHeader &header) const;
    void onNonResponse(const BasicHeader &header);
    void onActionGlitch(const BasicHeader &header);
    void dispatchNotification(quint16 type, quint8 component, const QByteArray &payload);
    void adoptQueriedData(RetrieveDeviceDataRequest *request);

    QPointer<DeviceCommunicator> m_communicator;
    ConnectionInfo m_connection;
    quint32 m_uniqueId;
    DeviceData m_deviceData;
    DdeList m_extensions;
    std::unique_ptr<AbstractDeviceCommandFactory> m_factory;
    std::unique_ptr<DeviceNotificationProcessor> m_processor;
    int m_componentCount = 0;
    bool m_online = true;
    // Reset on every online change; read by nothing yet.
    qint32 m_onlineCache = -1;
};

} // namespace Ost
