/*
 * Holds the state of one device reached through a communicator and turns its incoming messages
 * into signals. Unsolicited messages pass an ownership check first, notifications carried by an
 * answer skip it, and both end in dispatchNotification. The stored data changes through
 * setDeviceData, an installed notification processor or a finished query. The constructor starts
 * with a component count of 1, so init must follow to supply the real count, the data and the
 * helper objects. Requests created here are already sent when returned.
 */
#include "core/device/devices/directlyconnecteddevice.h"

#include "core/device/devices/devicenotificationprocessor.h"
#include "core/device/devices/presetlistsyncer.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/monitoringdata.h"
#include "core/device/requests/devicedatarequests.h"
#include "core/device/requests/presetrequests.h"
#include "core/device/transport/devicecommunicator.h"

#include <QDebug>

namespace Ost {

namespace {

// Message types that dispatchNotification acts on; other types are logged and dropped.
enum NotificationType : quint16
{
    LiveCmdsMsg = 1,
    DeviceDataMsg = 2,
    PresetRecallMsg = 4,
    MonitoringMsg = 10
};

// Bytes 4 to 7 of a device data entry, the part deviceDataEntryForSubmission keeps at the device's
// own value.
constexpr int FirmwareWordOffset = 4;
constexpr int FirmwareWordSize = 4;
// A preset submitted to this index gets its own timeout in createSubmitPresetRequest.
const PresetInfoList::Index LivePresetIndex{255, 0, 0};

QString hexType(quint16 type)
{
    return QStringLiteral("0x%1").arg(type, 0, 16);
}

} // namespace

DeviceNotificationProcessor::~DeviceNotificationProcessor() = default;

// Byte 1 holds the flags, byte 2 the preset number, byte 3 the base preset number, and bytes 4 and
// 5 their banks. For example, 00 0F 07 03 01 02 gives index {7, 1, 1}, base index {3, 0, 2} and
// dirty true. On an error only size and error are filled in, so callers must check error before
// using the indexes.
PresetRecall readPresetRecall(const QByteArray &payload)
{
    PresetRecall recall;
    recall.size = payload.size();
    if (payload.size() < 4) {
        recall.error = PresetRecall::TooSmall;
        return recall;
    }
    const quint8 flags = quint8(payload.at(1));
    const bool banks = flags & 0x08;
    // Six bytes are required only when the bank flag is set. Without it, four are enough, both
    // banks are 0 and any further bytes are ignored.
    if (banks && payload.size() < 6) {
        recall.error = PresetRecall::BanksTooSmall;
        return recall;
    }
    const quint8 up = (flags & 0x02) ? 1 : 0;
    const quint8 bank = banks ? quint8(payload.at(4)) : 0;
    const quint8 baseBank = banks ? quint8(payload.at(5)) : 0;
    recall.index = {quint8(payload.at(2)), up, bank};
    // Without flag 0x04 the base repeats the recalled preset and byte 3 is ignored: 00 02 05 09
    // gives {5, 1, 0} for both. The base bank still comes from its own byte when banks are
    // present.
    recall.baseIndex = (flags & 0x04) ? PresetInfoList::Index{quint8(payload.at(3)), 0, baseBank}
                                      : PresetInfoList::Index{quint8(payload.at(2)), up, baseBank};
    recall.dirty = flags & 0x01;
    return recall;
}

DirectlyConnectedDevice::DirectlyConnectedDevice(DeviceCommunicator *communicator,
                                                 const ConnectionInfo &connection, quint32 uniqueId,
                                                 int protocolVersion, QObject *parent)
    : Device(parent), m_communicator(communicator), m_connection(connection), m_uniqueId(uniqueId),
      m_factory(createCommandFactory(protocolVersion, connection, 1, 0))
{
    connectCommunicator();
}

DirectlyConnectedDevice::~DirectlyConnectedDevice() = default;

void DirectlyConnectedDevice::connectCommunicator()
{
    // A device may exist without a communicator; it then hears nothing until setCommunicator
    // supplies one.
    if (!m_communicator)
        return;
    connect(m_communicator.data(), &DeviceCommunicator::receivedNonResponse, this,
            &DirectlyConnectedDevice::onNonResponse);
    // Renewed with every communicator, so that a device that moved keeps its glitch notifications.
    connect(m_communicator.data(), &DeviceCommunicator::actionGlitch, this,
            &DirectlyConnectedDevice::onActionGlitch);
}

void DirectlyConnectedDevice::init(const DeviceData &data, BinaryConverter *converter,
                                   AbstractPresetPreprocessor *preprocessor, int componentCount,
                                   const DdeList &extensions, PresetListSyncer *syncer)
{
    qDebug().noquote() << "Init device: uniqueId" << QStringLiteral("0x%1").arg(m_uniqueId, 0, 16) << ", FW"
                       << data.firmwareVersion().toString();
    // The helpers are installed before setDeviceData, which may already start a query.
    setBinaryConverter(converter);
    setPresetPreprocessor(preprocessor);
    setPresetListSyncer(syncer);
    setDeviceData(data, extensions, componentCount);
}

// Stores the values without emitting a signal. With several components a query follows, and its
// result replaces the data stored here and is announced by adoptQueriedData; with one component
// nothing is announced.
void DirectlyConnectedDevice::setDeviceData(const DeviceData &data, const DdeList &extensions,
                                            int componentCount)
{
    if (!(data == m_deviceData))
        m_deviceData = data;
    if (!(extensions == m_extensions))
        m_extensions = extensions;
    m_componentCount = componentCount;
    m_factory->setComponentCount(componentCount);
    if (componentCount > 1)
        queryDeviceData(this);
}

void DirectlyConnectedDevice::setConnection(const ConnectionInfo &connection, int protocolVersion)
{
    // A changed protocol needs another factory even if the connection is the same. The old one is
    // destroyed, so pointers obtained earlier from commandFactories() must not be used after this
    // call. The new one takes over the current component count.
    if (protocolVersion != m_factory->protocolVersion())
        m_factory.reset(createCommandFactory(protocolVersion, connection, m_componentCount, 0));
    if (connection == m_connection)
        return;
    m_connection = connection;
    // The factory learns the new connection before the signal, so a handler that sends a request
    // at once builds it for the new address.
    m_factory->setConnectionInfo(connection);
    Q_EMIT deviceDataChanged(this);
}

void DirectlyConnectedDevice::setCommunicator(DeviceCommunicator *communicator)
{
    if (communicator == m_communicator)
        return;
    // Drops every connection from the old communicator to this device; otherwise its messages
    // would still arrive here beside those of the new one.
    if (m_communicator)
        disconnect(m_communicator.data(), nullptr, this, nullptr);
    m_communicator = communicator;
    connectCommunicator();
}

void DirectlyConnectedDevice::setOnline(bool online)
{
    if (online == m_online)
        return;
    // The new state is in place before the signal, so handlers do not see the old one.
    m_online = online;
    m_onlineCache = -1;
    Q_EMIT onlineStateChanged(this);
}

// Takes ownership and deletes the previous processor. With null, device data notifications are
// logged and ignored.
void DirectlyConnectedDevice::setNotificationProcessor(DeviceNotificationProcessor *processor)
{
    m_processor.reset(processor);
}

int DirectlyConnectedDevice::protocolVersion() const
{
    return m_factory->protocolVersion();
}

QList<AbstractDeviceCommandFactory *> DirectlyConnectedDevice::commandFactories() const
{
    // The device keeps ownership of the factory.
    return {m_factory.get()};
}

ActivePresetIdRequest *DirectlyConnectedDevice::createActivePresetIdRequest()
{
    auto *request = new ActivePresetIdRequest(this);
    request->send();
    return request;
}

SubmitPresetRequest *DirectlyConnectedDevice::createSubmitPresetRequest(const QVector<QByteArray> &images,
                                                                        const Index &index)
{
    auto *request = new SubmitPresetRequest(this, images, index);
    if (index == LivePresetIndex)
        request->setTimeout(LivePresetSubmitTimeoutMs);
    request->send();
    return request;
}

RetrievePresetRequest *DirectlyConnectedDevice::createRetrievePresetRequest(const Index &index, int flags)
{
    auto *request = new RetrievePresetRequest(this, index, flags, false);
    request->send();
    return request;
}

SubmitDeviceDataRequest *DirectlyConnectedDevice::createSubmitDeviceDataRequest(const DeviceData &data,
                                                                                const QByteArray &bytes,
                                                                                bool raw, quint8 component)
{
    SubmitDeviceDataRequest *request = nullptr;
    if (raw) {
        request = new SubmitDeviceDataRequest(this, bytes, component);
    } else {
        // The first entry of the data is the one sent, whatever the component number. Invalid data
        // is replaced by an entry of zeros so that the request still gets a full-size entry.
        const QByteArray entry = data.isValid() ? data.entry(0) : QByteArray(DeviceData::EntrySize, '\0');
        request = new SubmitDeviceDataRequest(this, entry, bytes, component);
    }
    // The device is queried again after success and failure alike, so the stored data ends up as
    // what the device reports, not as what was submitted. The query is handed to the request as
    // its follow-up. Using the device as the connection context keeps the lambda from running once
    // the device is gone.
    const auto followUp = [this, request] { request->setFollowUpQuery(queryDeviceData(this)); };
    connect(request, &AbstractRequest::finished, this, followUp);
    connect(request, &AbstractRequest::failed, this, followUp);
    request->send();
    return request;
}

// Overwrites the firmware word with the one last known from the device, so an entry prepared
// elsewhere does not carry a different version. An entry shorter than 8 bytes, or a device without
// valid data, leaves the entry as it was. The component index plays no part.
QByteArray DirectlyConnectedDevice::deviceDataEntryForSubmission(const QByteArray &entry, int) const
{
    QByteArray copy = entry;
    if (m_deviceData.isValid() && copy.size() >= FirmwareWordOffset + FirmwareWordSize)
        copy.replace(FirmwareWordOffset, FirmwareWordSize,
                     m_deviceData.entry(0).mid(FirmwareWordOffset, FirmwareWordSize));
    return copy;
}

// Sender and unique id are not compared here, so the caller must pass only headers that belong to
// answers of this device.
void DirectlyConnectedDevice::handleAncillaryNotification(const AbstractHeaderPtr &header)
{
    if (!header)
        return;
    qDebug().noquote() << "Received ancillary notification from" << toString() << ":"
                       << hexType(header->messageType());
    QByteArray payload = header->payload();
    dispatchNotification(header->messageType(), header->component(), payload);
}

bool DirectlyConnectedDevice::isOwnMessage(const BasicHeader &header) const
{
    if (header.uniqueId() != m_uniqueId)
        return false;
    // Anyone may name the device's unique id: only what comes from the device's connection is the device's.
    const ConnectionInfo from = m_communicator ? m_communicator->reportedConnection() : ConnectionInfo();
    // A default connection, which also stands in for a missing communicator, means that no origin
    // is known; the unique id then decides alone.
    return from == ConnectionInfo() || from == m_connection;
}

void DirectlyConnectedDevice::onNonResponse(const BasicHeader &header)
{
    if (!isOwnMessage(header))
        return;
    // Monitoring messages are accepted without the notification flag; other types need it.
    if (header.flag(BasicHeader::NTF) || header.messageType() == MonitoringMsg) {
        dispatchNotification(header.messageType(), header.component(), header.payload());
        return;
    }
    qDebug().noquote() << "Ignoring non-response non-notification from" << name() << ":"
                       << hexType(header.messageType());
}

void DirectlyConnectedDevice::onActionGlitch(const BasicHeader &header)
{
    if (isOwnMessage(header))
        Q_EMIT actionGlitch();
}

void DirectlyConnectedDevice::dispatchNotification(quint16 type, quint8 component, const QByteArray &payload)
{
    switch (type) {
    case LiveCmdsMsg: {
        const LiveCmdGroup group = LiveCmdGroup::fromBytes(payload);
        if (group.isEmpty()) {
            qDebug().noquote() << "Ignoring unsupported live cmd from" << name();
            return;
        }
        // The preset is marked dirty before the group is announced, so receivers of the signal
        // find the syncer up to date. A device without a syncer still emits the signal.
        if (PresetListSyncer *syncer = presetListSyncer())
            syncer->markActivePresetDirty();
        Q_EMIT liveCmdGroupReceived(group);
        return;
    }
    case DeviceDataMsg:
        if (!m_processor) {
            qDebug() << "Ignoring MsgDeviceData notification: no processor installed";
            return;
        }
        // The processor edits the stored data and extensions directly, so a true result needs
        // nothing more than the signal.
        if (m_processor->apply(payload, m_deviceData, m_extensions))
            Q_EMIT deviceDataChanged(this);
        else
            qDebug().noquote() << "Ignoring unsupported Ost::DeviceData notification from" << name();
        return;
    case PresetRecallMsg: {
        // A payload that is too short is reported and dropped before its default indexes could
        // reach the signal.
        const PresetRecall recall = readPresetRecall(payload);
        if (recall.error == PresetRecall::TooSmall) {
            qWarning() << "Received presetRecall notification too small" << recall.size;
            return;
        }
        if (recall.error == PresetRecall::BanksTooSmall) {
            qWarning() << "Received presetRecallWithBanks notification too small" << recall.size;
            return;
        }
        Q_EMIT recallNotificationReceived(recall.index, recall.baseIndex, recall.dirty);
        return;
    }
    case MonitoringMsg: {
        const MonitoringData data(payload);
        if (!data.isValid()) {
            qWarning().noquote() << "Received invalid MonitoringData from" << name();
            return;
        }
        Q_EMIT receivedMonitoringData(this, data, component);
        return;
    }
    default:
        qDebug().noquote() << "Ignoring unsupported notification from" << name() << ":" << hexType(type);
    }
}

// Assigns the members directly because setDeviceData would start another query for a device with
// several components, and each answer would then trigger the next. The component count stays as it
// was. Both signals follow once data and extensions are replaced, so handlers see a matching pair.
void DirectlyConnectedDevice::adoptQueriedData(RetrieveDeviceDataRequest *request)
{
    m_deviceData = request->deviceData();
    m_extensions = request->deviceDataExtensions();
    Q_EMIT deviceDataChanged(this);
    Q_EMIT receivedDeviceData(this);
}

// Defined here because it needs the concrete class. The cast also yields null for a null device,
// so callers must expect a null result.
RetrieveDeviceDataRequest *Device::queryDeviceData(Device *device)
{
    auto *direct = qobject_cast<DirectlyConnectedDevice *>(device);
    if (!direct)
        return nullptr;
    auto *request = new RetrieveDeviceDataRequest(direct);
    // Connected before sending, and only to success, so a failed query leaves the old data in
    // place. The device as context prevents adoption after it has been destroyed.
    connect(request, &AbstractRequest::finished, direct,
            [direct, request] { direct->adoptQueriedData(request); });
    request->send();
    return request;
}

} // namespace Ost
