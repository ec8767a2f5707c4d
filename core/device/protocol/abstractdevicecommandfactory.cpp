/*
 * Gives every optional device operation a fallback, so a version's factory overrides just what its
 * protocol can carry. A call that lands here logs one critical line and returns an empty result,
 * so callers have to cope with emptiness. The fallbacks keep no state and ignore their arguments.
 * createCommandFactory picks the concrete class, and from then on virtual dispatch decides between
 * an override and a fallback.
 */
#include "core/device/protocol/abstractdevicecommandfactory.h"

#include "core/device/protocol/protocolversion.h"
#include "core/device/protocol/v1devicecommandfactory.h"
#include "core/device/protocol/v2devicecommandfactory.h"

#include <QDebug>

namespace Ost {

// Virtual, so the owner of a factory from createCommandFactory can delete it through this base
// type.
AbstractDeviceCommandFactory::~AbstractDeviceCommandFactory() = default;

// protocolVersion() is pure virtual here and resolves to the concrete factory, so the log names
// that version's number. For the same reason this must not run from a constructor or destructor of
// this class, where no override is active.
void AbstractDeviceCommandFactory::logUnimplemented() const
{
    qCritical() << "Unimplemented protocol message for" << protocolVersion();
}

// Parameters stay unnamed because the fallback reads none of them. The returned list holds no
// command, so a loop over it sends nothing.
QList<DeviceCommand> AbstractDeviceCommandFactory::retrievePreset(quint8, std::optional<quint8>, quint8)
{
    logUnimplemented();
    return {};
}

// A single-command operation has no empty list to return: its caller gets a default-constructed
// DeviceCommand, which is still an object and has to be told apart from a real command.
DeviceCommand AbstractDeviceCommandFactory::submitPreset(const Index &, const QByteArray &, quint8)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::deletePreset(const Index &, quint8)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::recallPreset(const Index &, quint8)
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::submitDeviceData(const QByteArray &, const QByteArray &,
                                                                    bool, quint8)
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::retrieveDeviceData()
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::reorderPresets(const QByteArray &, bool)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::activePresetId()
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::retrievePresetList(int)
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::erase(int)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::pulse(quint16, quint8, bool)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::switchToFirmwareUpdate(bool)
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::sendFirmware(const QByteArray &, bool, quint8)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::reboot()
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::retrieveCusConList()
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::submitCusConDefinition(quint8, const QByteArray &,
                                                                   const QByteArray &)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::retrieveCusConDefinition(const QString &)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::retrieveCusConValues(const QString &)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::submitCusConValues(const QByteArray &, const QByteArray &)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::sendNameMessage(const QString &)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::identify(quint8)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::sendParameterPair(quint8, quint8)
{
    logUnimplemented();
    return {};
}

QList<DeviceCommand> AbstractDeviceCommandFactory::uploadListData(quint8, const QByteArray &,
                                                                  const QByteArray &)
{
    logUnimplemented();
    return {};
}

DeviceCommand AbstractDeviceCommandFactory::returnToEncoderSetting()
{
    logUnimplemented();
    return {};
}

AbstractDeviceCommandFactory *createCommandFactory(int protocolVersion, const ConnectionInfo &connection,
                                                   int componentCount, quint16 firstSequenceNumber)
{
    // V2 is the one value tested, so an unknown number, say 7, ends up as V1 rather than as an
    // error or null.
    if (protocolVersion == V2)
        return new V2DeviceCommandFactory(componentCount, connection, firstSequenceNumber);
    // V1 takes no first sequence number; the argument is dropped here.
    return new V1DeviceCommandFactory(componentCount, connection);
}

} // namespace Ost
