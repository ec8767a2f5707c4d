#pragma once

#include "core/device/protocol/devicecommand.h"
#include "core/device/transport/connectioninfo.h"
#include "core/preset/presetinfolist.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Ost {

// Turns each device operation into the commands that carry it in one protocol version. Operations a version
// does not support log critical "Unimplemented protocol message for" and give an empty command or list.
class AbstractDeviceCommandFactory
{
public:
    using Index = PresetInfoList::Index;

    virtual void setConnectionInfo(const ConnectionInfo &connection) = 0;
    virtual void setComponentCount(int count) = 0;
    virtual ConnectionInfo connectionInfo() const = 0;
    virtual int protocolVersion() const = 0;

    // Without a component, one command per component.
    virtual QList<DeviceCommand> retrievePreset(quint8 index, std::optional<quint8> component, quint8 up);
    virtual DeviceCommand submitPreset(const Index &index, const QByteArray &preset, quint8 component);
    virtual DeviceCommand deletePreset(const Index &index, quint8 component);
    virtual DeviceCommand recallPreset(const Index &index, quint8 mode);
    // entry: one 68-byte device-data entry; selector: send the extra bytes alone.
    virtual QList<DeviceCommand> submitDeviceData(const QByteArray &entry, const QByteArray &extra,
                                                  bool selector, quint8 component);
    virtual QList<DeviceCommand> retrieveDeviceData();
    virtual QList<DeviceCommand> reorderPresets(const QByteArray &order, bool flag);
    virtual DeviceCommand activePresetId();
    virtual QList<DeviceCommand> retrievePresetList(int flags);
    virtual QList<DeviceCommand> erase(int flags);
    // timeoutMs 0, period 0 and flag false stop the pulse; period in units of 10 ms.
    virtual DeviceCommand pulse(quint16 timeoutMs, quint8 monitoringPeriod, bool forceTakeOver);
    virtual DeviceCommand switchToFirmwareUpdate(bool on);
    // Component 255: one command per component.
    virtual QList<DeviceCommand> sendFirmware(const QByteArray &image, bool flag, quint8 component);
    virtual DeviceCommand reboot();
    virtual QList<DeviceCommand> retrieveCusConList();
    virtual DeviceCommand submitCusConDefinition(quint8 value, const QByteArray &record,
                                                 const QByteArray &definition);
    virtual DeviceCommand retrieveCusConDefinition(const QString &name);
    virtual DeviceCommand retrieveCusConValues(const QString &name);
    virtual DeviceCommand submitCusConValues(const QByteArray &record, const QByteArray &values);
    virtual DeviceCommand sendNameMessage(const QString &name);
    virtual DeviceCommand identify(quint8 component);
    virtual DeviceCommand sendParameterPair(quint8 a, quint8 b);
    // Component 255: one command per component; the four lead bytes go ahead of the list bytes.
    virtual QList<DeviceCommand> uploadListData(quint8 component, const QByteArray &list,
                                                const QByteArray &leadBytes);
    virtual DeviceCommand returnToEncoderSetting();

    virtual ~AbstractDeviceCommandFactory();

protected:
    // The default of an operation this version lacks.
    void logUnimplemented() const;
};

// A V2 factory for protocol version 1, a V1 factory for any other; the first sequence number only counts for
// V2. The caller owns it.
AbstractDeviceCommandFactory *createCommandFactory(int protocolVersion, const ConnectionInfo &connection,
                                                   int componentCount, quint16 firstSequenceNumber);

} // namespace Ost
