/*
 * Turns device operations into DeviceCommand objects. Each method picks a message type, a
 * component and parameter bytes; header() assembles them, and makeCommand() adds the sequence
 * number and, if there is data, the announcement of a block transfer. Methods that return a list
 * either repeat the message for each component or wrap a single command. Sequence numbers are
 * taken when a command is built, so the order of calls fixes the numbering.
 */
#include "core/device/protocol/v2devicecommandfactory.h"

#include "core/device/protocol/protocolversion.h"

namespace Ost {

namespace {

constexpr quint8 AllComponents = 255;
constexpr quint8 WholeDevice = 254;
constexpr int NamePayloadSize = 34;
constexpr int CusConRecordSize = 32;

// One type can serve several operations, told apart by REQ and the first parameter bytes:
// PresetListMsg requests the preset list, reorders it, requests the CusCon list and uploads list
// data.
enum MessageType : quint8
{
    DeviceDataMsg = 2,
    PresetListMsg = 3,
    ActivePresetMsg = 4,
    DeletePresetMsg = 5,
    PresetMsg = 6,
    EraseMsg = 7,
    PulseMsg = 9,
    FirmwareMsg = 11,
    DeviceStateMsg = 12,
    CusConDefinitionMsg = 13,
    NameMsg = 15,
    CusConValuesMsg = 16,
    IdentifyMsg = 17,
    ParameterPairMsg = 18
};

// Operations that read from the device set REQ. Where the message is repeated per component, the
// component given here is a placeholder that gets overwritten.
BasicHeader header(quint8 type, quint8 component, bool request, const QByteArray &parameters)
{
    BasicHeader h;
    h.setType(type);
    h.setFlag(BasicHeader::EXP);
    h.setFlag(BasicHeader::REQ, request);
    h.setComponent(component);
    h.appendBytes(parameters);
    return h;
}

// Takes int so that expressions such as timeoutMs >> 8 need no cast; only the low 8 bits of each
// value are kept.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(quint8(v)));
    return b;
}

QByteArray indexBytes(const PresetInfoList::Index &index)
{
    // Any non-zero up becomes 1: up 3, index 5, bank 2 gives 01 00 05 02.
    return bytes({index.up != 0 ? 1 : 0, 0, index.index, index.bank});
}

// Nine zero bytes, the name, zeros up to 34 bytes.
QByteArray namePayload(const QString &name)
{
    QByteArray payload(NamePayloadSize, '\0');
    const QByteArray latin = name.left(V2DeviceCommandFactory::MaxNameLength).toLatin1();
    // As many bytes are replaced as are put in, so the payload stays at 34 bytes while the name
    // fits into the 25 after offset 9.
    payload.replace(9, latin.size(), latin);
    return payload;
}

QByteArray record32(const QByteArray &record)
{
    QByteArray r = record.left(CusConRecordSize);
    // left() has cut the record to at most 32 bytes, so the fill count cannot go below 0.
    r.append(QByteArray(CusConRecordSize - r.size(), '\0'));
    return r;
}

} // namespace

V2DeviceCommandFactory::V2DeviceCommandFactory(int componentCount, const ConnectionInfo &connection,
                                               quint16 firstSequenceNumber)
    : m_componentCount(componentCount), m_connection(connection), m_sequence(firstSequenceNumber)
{
}

int V2DeviceCommandFactory::protocolVersion() const
{
    return V2;
}

// Takes the header by value, so the caller's template stays unchanged and can serve several
// components.
DeviceCommand V2DeviceCommandFactory::makeCommand(BasicHeader h, const QByteArray &data)
{
    // Without data the command is a single message, so neither BLS nor a length is added.
    if (!data.isEmpty()) {
        h.setFlag(BasicHeader::BLS);
        h.insertLength(quint32(data.size()));
    }
    h.setSequenceNumber(m_sequence++);
    return DeviceCommand(m_connection, QSharedPointer<BasicHeader>::create(h), data);
}

// Each copy takes its own sequence number: with 2 components and the counter at 10, component 0
// gets 10 and component 1 gets 11. A component count of 0 gives an empty list.
QList<DeviceCommand> V2DeviceCommandFactory::makeForEachComponent(const BasicHeader &h,
                                                                  const QByteArray &data)
{
    QList<DeviceCommand> commands;
    for (int c = 0; c < m_componentCount; ++c) {
        BasicHeader copy = h;
        copy.setComponent(quint8(c));
        commands << makeCommand(copy, data);
    }
    return commands;
}

QList<DeviceCommand> V2DeviceCommandFactory::forComponent(const BasicHeader &h, quint8 component,
                                                          const QByteArray &data)
{
    // 255 is expanded here into separate commands; methods that call makeCommand() directly pass
    // it on in one message.
    if (component == AllComponents)
        return makeForEachComponent(h, data);
    BasicHeader copy = h;
    copy.setComponent(component);
    return {makeCommand(copy, data)};
}

QList<DeviceCommand> V2DeviceCommandFactory::retrievePreset(quint8 index, std::optional<quint8> component,
                                                            quint8 up)
{
    const BasicHeader h = header(PresetMsg, 0, true, bytes({up, 0, index, 0}));
    // No component and component 255 both end in one command per component.
    return component ? forComponent(h, *component, {}) : makeForEachComponent(h);
}

DeviceCommand V2DeviceCommandFactory::submitPreset(const Index &index, const QByteArray &preset,
                                                   quint8 component)
{
    return makeCommand(header(PresetMsg, component, false, indexBytes(index)), preset);
}

DeviceCommand V2DeviceCommandFactory::deletePreset(const Index &index, quint8 component)
{
    return makeCommand(header(DeletePresetMsg, component, false, indexBytes(index)));
}

DeviceCommand V2DeviceCommandFactory::recallPreset(const Index &index, quint8 mode)
{
    // The layout differs from indexBytes(): up sets bit 1 of the second byte, and a zero separates
    // index and bank. Mode 0, up 1, index 5, bank 2 gives 00 0A 05 00 02 00.
    return makeCommand(header(ActivePresetMsg, AllComponents, false,
                              bytes({mode, index.up != 0 ? 0x0A : 0x08, index.index, 0, index.bank, 0})));
}

QList<DeviceCommand> V2DeviceCommandFactory::submitDeviceData(const QByteArray &entry,
                                                              const QByteArray &extra, bool selector,
                                                              quint8 component)
{
    // With selector set, entry is left out and extra follows the two lead bytes directly.
    const QByteArray parameters = selector ? bytes({1, 0}) + extra : bytes({0, 0}) + entry + extra;
    return {makeCommand(header(DeviceDataMsg, component, false, parameters))};
}

QList<DeviceCommand> V2DeviceCommandFactory::retrieveDeviceData()
{
    return makeForEachComponent(header(DeviceDataMsg, 0, true, bytes({0, 0, 0, 0})));
}

QList<DeviceCommand> V2DeviceCommandFactory::reorderPresets(const QByteArray &order, bool flag)
{
    // The order travels as parameters, not as data, so no block transfer is announced; flag adds
    // bit 2 to the lead byte.
    return {makeCommand(header(PresetListMsg, AllComponents, false, bytes({flag ? 5 : 1, 0, 0, 0}) + order))};
}

DeviceCommand V2DeviceCommandFactory::activePresetId()
{
    return makeCommand(header(ActivePresetMsg, 0, true, bytes({0, 0, 0, 0})));
}

QList<DeviceCommand> V2DeviceCommandFactory::retrievePresetList(int flags)
{
    // Bits 0, 2 and 3 of flags are moved to their places and the others ignored: 13 gives 28 03,
    // and 0 gives 00 01.
    const int b0 = ((flags & 1) ? 0x08 : 0) + ((flags & 4) ? 0x20 : 0);
    const int b1 = 0x01 + ((flags & 8) ? 0x02 : 0);
    return makeForEachComponent(header(PresetListMsg, 0, true, bytes({b0, b1, 0, 0})));
}

QList<DeviceCommand> V2DeviceCommandFactory::erase(int flags)
{
    // The low three bits go into the first byte and bit 3 into the second, so flags 9 gives 01 01.
    return {
        makeCommand(header(EraseMsg, AllComponents, false, bytes({flags & 7, (flags & 8) ? 1 : 0, 0, 0})))};
}

DeviceCommand V2DeviceCommandFactory::pulse(quint16 timeoutMs, quint8 monitoringPeriod, bool forceTakeOver)
{
    // The timeout goes low byte first: 2500 is 0x09C4 and is sent as C4 09.
    return makeCommand(header(
        PulseMsg, AllComponents, false,
        bytes({0, forceTakeOver ? 1 : 0, timeoutMs & 0xFF, timeoutMs >> 8, monitoringPeriod, 0, 0, 0})));
}

DeviceCommand V2DeviceCommandFactory::switchToFirmwareUpdate(bool on)
{
    // Switching on addresses component 254, switching off 255; reboot() uses the same type with 2
    // in the first byte.
    return makeCommand(
        header(DeviceStateMsg, on ? WholeDevice : AllComponents, false, bytes({on ? 1 : 0, 0, 0, 0})));
}

QList<DeviceCommand> V2DeviceCommandFactory::sendFirmware(const QByteArray &image, bool flag,
                                                          quint8 component)
{
    // forComponent() sets the final component, so 255 produces one command with the full image for
    // each component.
    return forComponent(header(FirmwareMsg, component, false, bytes({flag ? 1 : 0, 0, 0, 0})), component,
                        image);
}

DeviceCommand V2DeviceCommandFactory::reboot()
{
    return makeCommand(header(DeviceStateMsg, AllComponents, false, bytes({2, 0, 0, 0})));
}

QList<DeviceCommand> V2DeviceCommandFactory::retrieveCusConList()
{
    return makeForEachComponent(header(PresetListMsg, 0, true, bytes({2, 0, 0, 0})));
}

DeviceCommand V2DeviceCommandFactory::submitCusConDefinition(quint8 value, const QByteArray &record,
                                                             const QByteArray &definition)
{
    // Two lead bytes and the 32-byte record make 34, the length of a name payload; the definition
    // itself follows as block data.
    return makeCommand(header(CusConDefinitionMsg, WholeDevice, false, bytes({0, value}) + record32(record)),
                       definition);
}

DeviceCommand V2DeviceCommandFactory::retrieveCusConDefinition(const QString &name)
{
    return makeCommand(header(CusConDefinitionMsg, WholeDevice, true, namePayload(name)));
}

DeviceCommand V2DeviceCommandFactory::retrieveCusConValues(const QString &name)
{
    return makeCommand(header(CusConValuesMsg, WholeDevice, true, namePayload(name)));
}

DeviceCommand V2DeviceCommandFactory::submitCusConValues(const QByteArray &record, const QByteArray &values)
{
    return makeCommand(header(CusConValuesMsg, WholeDevice, false, bytes({1, 0}) + record32(record)), values);
}

DeviceCommand V2DeviceCommandFactory::sendNameMessage(const QString &name)
{
    return makeCommand(header(NameMsg, AllComponents, false, namePayload(name)));
}

DeviceCommand V2DeviceCommandFactory::identify(quint8 component)
{
    return makeCommand(header(IdentifyMsg, component, false, bytes({0, 0, 0, 0})));
}

DeviceCommand V2DeviceCommandFactory::sendParameterPair(quint8 a, quint8 b)
{
    return makeCommand(header(ParameterPairMsg, AllComponents, false, bytes({0, 0, a, b})));
}

QList<DeviceCommand> V2DeviceCommandFactory::uploadListData(quint8 component, const QByteArray &list,
                                                            const QByteArray &leadBytes)
{
    // The lead bytes are part of the data, so the announced length counts them: 4 and a list of
    // 100 bytes make 104. Fewer than 4 are not padded.
    return forComponent(header(PresetListMsg, component, false, bytes({0x48, 0, 0, 0})), component,
                        leadBytes.left(4) + list);
}

DeviceCommand V2DeviceCommandFactory::returnToEncoderSetting()
{
    // Shares its type with recallPreset() but has four parameter bytes instead of six, with FF FF
    // in place of an index.
    return makeCommand(header(ActivePresetMsg, AllComponents, false, bytes({4, 0, 0xFF, 0xFF})));
}

} // namespace Ost
