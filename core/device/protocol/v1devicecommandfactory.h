#pragma once

#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/v1header.h"

namespace Ost {

// The 16-bit value a V1 device checks before it leaves normal operation for a firmware update. No value is
// given for it by the devices' documentation; this one is the program's choice. It travels in clear.
constexpr quint16 V1FirmwareUpdateGuard = 0xA55A;

// Commands of protocol version 1 (wire version 0). Every record takes the next number of the counter all V1
// factories share; an operation that sends one record to several components reuses its number.
class V1DeviceCommandFactory : public AbstractDeviceCommandFactory
{
public:
    V1DeviceCommandFactory(int componentCount, const ConnectionInfo &connection);

    void setConnectionInfo(const ConnectionInfo &connection) override { m_connection = connection; }
    void setComponentCount(int count) override { m_componentCount = count; }
    ConnectionInfo connectionInfo() const override { return m_connection; }
    int protocolVersion() const override;

    QList<DeviceCommand> retrievePreset(quint8 index, std::optional<quint8> component, quint8 up) override;
    DeviceCommand submitPreset(const Index &index, const QByteArray &preset, quint8 component) override;
    DeviceCommand deletePreset(const Index &index, quint8 component) override;
    DeviceCommand recallPreset(const Index &index, quint8 mode) override;
    QList<DeviceCommand> submitDeviceData(const QByteArray &entry, const QByteArray &extra, bool selector,
                                          quint8 component) override;
    QList<DeviceCommand> retrieveDeviceData() override;
    QList<DeviceCommand> reorderPresets(const QByteArray &order, bool flag) override;
    DeviceCommand activePresetId() override;
    QList<DeviceCommand> retrievePresetList(int flags) override;
    QList<DeviceCommand> erase(int flags) override;
    DeviceCommand pulse(quint16 timeoutMs, quint8 monitoringPeriod, bool forceTakeOver) override;
    DeviceCommand switchToFirmwareUpdate(bool on) override;

    // The value field becomes the data length when data follows; devices of fewer than two components are
    // addressed as a whole (254).
    DeviceCommand makeV1Command(tV1Record record, const QByteArray &data, quint8 component) const;

private:
    QList<DeviceCommand> forEachComponent(const tV1Record &record, const QByteArray &data) const;

    int m_componentCount;
    ConnectionInfo m_connection;
};

} // namespace Ost
