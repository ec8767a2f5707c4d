/*
 * Builds the version 2 commands for device operations and sends none of them: requests call it
 * through the abstract interface and queue the results on a communicator themselves. The building
 * methods are not const because each command uses up a sequence number, so the order of calls
 * decides the numbering. Methods that return a list may yield several commands, and a request such
 * as RetrieveDeviceDataRequest then waits for as many answers as the list is long.
 */
#pragma once

#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/basicheader.h"

namespace Ost {

// Commands of protocol version 2. Every command takes the next number of the factory's own 16-bit counter.
class V2DeviceCommandFactory : public AbstractDeviceCommandFactory
{
public:
    V2DeviceCommandFactory(int componentCount, const ConnectionInfo &connection,
                           quint16 firstSequenceNumber = 0);

    // Replaces only the stored connection; the component count and the sequence counter carry on,
    // so a change of connection does not restart the numbering.
    void setConnectionInfo(const ConnectionInfo &connection) override { m_connection = connection; }
    // Lists that were already returned keep the number of commands they were built with.
    void setComponentCount(int count) override { m_componentCount = count; }
    ConnectionInfo connectionInfo() const override { return m_connection; }
    int protocolVersion() const override;

    QList<DeviceCommand> retrievePreset(quint8 index, std::optional<quint8> component, quint8 up) override;
    DeviceCommand submitPreset(const Index &index, const QByteArray &preset, quint8 component) override;
    DeviceCommand deletePreset(const Index &index, quint8 component) override;
    DeviceCommand recallPreset(const Index &index, quint8 mode) override;
    // SubmitDeviceDataRequest passes its raw flag as the selector: true goes with an entry that
    // starts out zero-filled, false with the caller's own entry.
    QList<DeviceCommand> submitDeviceData(const QByteArray &entry, const QByteArray &extra, bool selector,
                                          quint8 component) override;
    QList<DeviceCommand> retrieveDeviceData() override;
    QList<DeviceCommand> reorderPresets(const QByteArray &order, bool flag) override;
    DeviceCommand activePresetId() override;
    QList<DeviceCommand> retrievePresetList(int flags) override;
    QList<DeviceCommand> erase(int flags) override;
    DeviceCommand pulse(quint16 timeoutMs, quint8 monitoringPeriod, bool forceTakeOver) override;
    DeviceCommand switchToFirmwareUpdate(bool on) override;
    QList<DeviceCommand> sendFirmware(const QByteArray &image, bool flag, quint8 component) override;
    DeviceCommand reboot() override;
    QList<DeviceCommand> retrieveCusConList() override;
    // SubmitCusConDefinitionRequest passes 0, the definition's list entry and the serialized
    // definition, in this order.
    DeviceCommand submitCusConDefinition(quint8 value, const QByteArray &record,
                                         const QByteArray &definition) override;
    DeviceCommand retrieveCusConDefinition(const QString &name) override;
    DeviceCommand retrieveCusConValues(const QString &name) override;
    DeviceCommand submitCusConValues(const QByteArray &record, const QByteArray &values) override;
    DeviceCommand sendNameMessage(const QString &name) override;
    DeviceCommand identify(quint8 component) override;
    DeviceCommand sendParameterPair(quint8 a, quint8 b) override;
    QList<DeviceCommand> uploadListData(quint8 component, const QByteArray &list,
                                        const QByteArray &leadBytes) override;
    DeviceCommand returnToEncoderSetting() override;

    // "BLS" and the length word ahead of the parameters when data follows; the next sequence number.
    DeviceCommand makeCommand(BasicHeader header, const QByteArray &data = {});
    // One command per component, each with its own sequence number.
    QList<DeviceCommand> makeForEachComponent(const BasicHeader &header, const QByteArray &data = {});

    // Names go as Latin-1, at most this many characters, into payload bytes 9-31 of a 34-byte payload.
    static constexpr int MaxNameLength = 23;

private:
    QList<DeviceCommand> forComponent(const BasicHeader &header, quint8 component, const QByteArray &data);

    // Sets how many commands makeForEachComponent returns: with 3 components one call uses up
    // three sequence numbers.
    int m_componentCount;
    ConnectionInfo m_connection;
    // Unsigned, so 65535 is followed by 0 and a number comes round again after 65536 commands.
    quint16 m_sequence;
};

} // namespace Ost
